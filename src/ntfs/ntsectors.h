// Reading runs of sectors so that one bad sector spoils no more than itself.
// Engine-internal.
#pragma once
#include <cstdint>
#include <vector>

// Reads count sectors at absolute sector lba of drive into buf. When the
// whole read fails, the sectors are read again in pieces of 64 and then one
// by one, so that an unreadable sector does not hide its neighbours; the
// unreadable ones are zero. Returns how many could not be read; when
// `unreadable` is given, their numbers are appended to it too.
uint32_t NtReadSectorsPiecewise(uint8_t drive, uint64_t lba, uint32_t count, unsigned char *buf,
                                std::vector<uint64_t> *unreadable = nullptr);

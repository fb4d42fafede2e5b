// Little-endian integers read from byte buffers (on-disk structures: boot
// sectors, partition tables, MFT records, index entries). No alignment is
// needed.
#pragma once
#include <cstdint>

inline uint16_t LeGet16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LeGet32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t LeGet64(const unsigned char *p) { return LeGet32(p) | (uint64_t(LeGet32(p + 4)) << 32); }

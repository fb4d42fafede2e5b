// Sorting the explorer's list store: the tagNTDIR records of the directory
// shown in the list pane, back to back from offset 0 of one extended-memory
// block.
#pragma once
#include <cstdint>

// Sort keys.
constexpr uint8_t kSortName = 0;  // bFileName, byte order (strcmp), case-sensitive
constexpr uint8_t kSortExt = 1;   // bExt, the same
constexpr uint8_t kSortSize = 2;  // the file size (64-bit, NtEntrySize), unsigned
constexpr uint8_t kSortDate = 3;  // wDate (calendar order); the time is not looked at

// Orders the length / 44 records of the store by key, ascending, or
// descending when descending is non-zero; any other key leaves the order as
// it is. Directories are not grouped before files.
//
// The order is the one an exchange sort over the store gives: for each
// position i, every later record j is compared with the record now at i,
// and the two are exchanged when j's key comes strictly before it. Equal keys
// never exchange with each other, yet their order is not kept (B, B', A
// sorted by name gives A, B', B). The store is read once into working memory,
// ordered there in O(n log n) and written back once; when working memory is
// short, the exchange runs over the store itself.
void SortNtDirectory(uint16_t handle, uint32_t length, uint8_t key, signed char descending);

// The exchange sort itself, moving single records between the store and two
// record buffers (quadratic; what SortNtDirectory falls back to).
void SortNtDirectoryInStore(uint16_t handle, uint32_t length, uint8_t key,
                            signed char descending);

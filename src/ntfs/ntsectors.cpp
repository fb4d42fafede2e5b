/*
 * Tries one read for the whole run, so a healthy disk costs a single request, and falls back to
 * smaller reads only after a failure.
 */
#include "ntfs/ntsectors.h"

#include <algorithm>
#include <cstring>

#include "disk/diskclas.h"

uint32_t NtReadSectorsPiecewise(uint8_t drive, uint64_t lba, uint32_t count, unsigned char *buf,
                                std::vector<uint64_t> *unreadable)
{
    constexpr uint32_t kPiece = 64;
    constexpr size_t kSector = 512;
    // A read that succeeds fills the whole buffer; after one that fails,
    // every sector is read again or cleared below.
    if (DiskIO(drive, lba, 0, static_cast<int>(count), buf, 0))
        return 0;
    uint32_t bad = 0;
    for (uint32_t b = 0; b < count; b += kPiece) {
        // The last piece may be short: a count of 130 gives pieces of 64, 64 and 2.
        const uint32_t n = std::min(kPiece, count - b);
        unsigned char *p = buf + size_t(b) * kSector;
        std::memset(p, 0, size_t(n) * kSector);
        // A piece of one sector skips this read, which the loop below would only repeat.
        if (n > 1 && DiskIO(drive, lba + b, 0, static_cast<int>(n), p, 0))
            continue;
        for (uint32_t i = 0; i < n; ++i) {
            unsigned char *s = p + size_t(i) * kSector;
            if (!DiskIO(drive, lba + b + i, 0, 1, s, 0)) {
                // A failed read may have left partial data here.
                std::memset(s, 0, kSector);
                bad++;
                if (unreadable) unreadable->push_back(lba + b + i);
            }
        }
    }
    return bad;
}

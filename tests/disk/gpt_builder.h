// Hand-made GUID partition tables on a SparseImage: a protective MBR, the
// primary header at LBA 1 with its array at LBA 2, and the backup header in
// the last LBA with its array where the caller says (by default just before
// it), both sealed with their CRCs. LBAs count sectors of 512 bytes, or of
// 4096 for a table made for 4 KiB sectors.
#pragma once
#include <zlib.h>

#include <cstring>
#include <vector>

#include "disk/sparse_image.h"

// Type GUIDs as they lie on disk.
inline constexpr uint8_t kGuidBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                               0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
inline constexpr uint8_t kGuidRecovery[16] = {0xA4, 0xBB, 0x94, 0xDE, 0xD1, 0x06, 0x40, 0x4D,
                                              0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC};
inline constexpr uint8_t kGuidLinux[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                           0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

struct GptPart {
    const uint8_t *type;  // null: an unused entry
    uint64_t first, last;
};

inline uint32_t TestCrc(const uint8_t *p, size_t n)
{
    return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

inline std::vector<uint8_t> GptArray(const std::vector<GptPart> &parts, uint32_t count,
                                     uint32_t entrySize = 128)
{
    std::vector<uint8_t> a(size_t(count) * entrySize);
    for (size_t i = 0; i < parts.size() && i < count; ++i) {
        uint8_t *e = a.data() + i * entrySize;
        if (!parts[i].type)
            continue;
        std::memcpy(e, parts[i].type, 16);
        e[16] = static_cast<uint8_t>(i + 1);  // a unique GUID
        PutLe64(e + 32, parts[i].first);
        PutLe64(e + 40, parts[i].last);
    }
    return a;
}

// Recomputes the header CRC over the header's own size.
inline void SealGptHeader(uint8_t *s)
{
    uint32_t size = uint32_t(s[12]) | uint32_t(s[13]) << 8 | uint32_t(s[14]) << 16 |
                    uint32_t(s[15]) << 24;
    if (size > 512)
        size = 512;
    PutLe32(s + 16, 0);
    PutLe32(s + 16, TestCrc(s, size));
}

inline void PutGptHeader(uint8_t *s, uint64_t my, uint64_t alternate, uint64_t firstUsable,
                         uint64_t lastUsable, uint64_t entriesLba, uint32_t count,
                         uint32_t entrySize, uint32_t arrayCrc)
{
    std::memset(s, 0, 512);
    std::memcpy(s, "EFI PART", 8);
    PutLe32(s + 8, 0x00010000);
    PutLe32(s + 12, 92);
    PutLe64(s + 24, my);
    PutLe64(s + 32, alternate);
    PutLe64(s + 40, firstUsable);
    PutLe64(s + 48, lastUsable);
    s[56] = 0x5A;  // disk GUID
    PutLe64(s + 72, entriesLba);
    PutLe32(s + 80, count);
    PutLe32(s + 84, entrySize);
    PutLe32(s + 88, arrayCrc);
    SealGptHeader(s);
}

// The array from the 512-byte sector `sector` on.
inline void PutArray(SparseImage &img, uint64_t sector, const std::vector<uint8_t> &a)
{
    for (size_t off = 0; off < a.size(); off += 512)
        std::memcpy(img.Sector(sector + off / 512), a.data() + off,
                    std::min<size_t>(512, a.size() - off));
}

// The whole table on a disk of `diskSectors` 512-byte sectors, its LBAs (and
// those of `parts`) in sectors of `sectorBytes`. `backupParts` (when not
// empty) gives the backup array other contents; `backupArrayLba` 0 puts it
// just before the backup header.
inline void PutGpt(SparseImage &img, uint64_t diskSectors, const std::vector<GptPart> &parts,
                   const std::vector<GptPart> &backupParts = {}, uint64_t backupArrayLba = 0,
                   uint32_t sectorBytes = 512)
{
    const uint32_t units = sectorBytes / 512;
    const uint32_t count = 128;
    const uint64_t arraySectors = (count * 128 + sectorBytes - 1) / sectorBytes;
    const uint64_t last = diskSectors / units - 1;
    if (!backupArrayLba)
        backupArrayLba = last - arraySectors;
    const uint64_t firstUsable = 2 + arraySectors, lastUsable = backupArrayLba - 1;

    uint8_t *mbr = img.Sector(0);
    mbr[446 + 4] = 0xEE;
    PutLe32(mbr + 446 + 8, 1);
    PutLe32(mbr + 446 + 12, last > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(last));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    const std::vector<uint8_t> primary = GptArray(parts, count);
    const std::vector<uint8_t> backup = backupParts.empty() ? primary : GptArray(backupParts, count);
    PutArray(img, 2 * units, primary);
    PutArray(img, backupArrayLba * units, backup);
    PutGptHeader(img.Sector(units), 1, last, firstUsable, lastUsable, 2, count, 128,
                 TestCrc(primary.data(), primary.size()));
    PutGptHeader(img.Sector(last * units), last, 1, firstUsable, lastUsable, backupArrayLba, count,
                 128, TestCrc(backup.data(), backup.size()));
}

// An NTFS boot sector at the 512-byte sector `lba`: jump, OEM name, the boot
// signature and, when given, the bytes per sector.
inline void PutNtfsBootSector(SparseImage &img, uint64_t lba, uint16_t bytesPerSector = 0)
{
    uint8_t *s = img.Sector(lba);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::memcpy(s + 3, "NTFS    ", 8);
    s[0x0B] = static_cast<uint8_t>(bytesPerSector);
    s[0x0C] = static_cast<uint8_t>(bytesPerSector >> 8);
    s[510] = 0x55;
    s[511] = 0xAA;
}

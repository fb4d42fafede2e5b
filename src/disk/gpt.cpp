// The GUID partition table reader. The table is read through 64-bit extended
// reads, since on a disk above 2 TiB the backup header and the partitions at
// its end lie past every 32-bit sector number.
#include "disk/gpt.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "util/le.h"
#include "util/list.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kChunkSectors = 64;  // sectors per read of the entry array
constexpr int kAttempts = 3;
constexpr uint32_t kMinHeaderSize = 92;

// Type GUIDs as they lie on disk (the first three fields little-endian).
// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7: Microsoft basic data.
constexpr unsigned char kBasicDataGuid[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                              0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
// DE94BBA4-06D1-4D40-A16A-BFD50179D6AC: Windows recovery environment.
constexpr unsigned char kRecoveryGuid[16] = {0xA4, 0xBB, 0x94, 0xDE, 0xD1, 0x06, 0x40, 0x4D,
                                             0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC};



uint32_t Crc(const unsigned char *p, size_t n)
{
    return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

// Size of the disk in sectors, all 64 bits of it (the drive's 32-bit total
// stops at 2 TiB).
uint64_t DiskSectors(PhysDisk *disk)
{
    const uint64_t n = BiosDriveSectors(disk->GetDiskNo());
    return n ? n : disk->GetTotalSectors();
}

// `count` sectors at `lba` into buf: the extended read with the high half of
// the LBA filled in, three attempts; without the extensions only what a
// 32-bit sector number reaches.
bool ReadSectors(PhysDisk *disk, uint64_t lba, uint32_t count, unsigned char *buf)
{
    if (disk->ExtensionsPresent) {
        DiskAddressPacket packet{};
        packet.size = 0x10;
        packet.count = static_cast<uint16_t>(count);
        packet.buffer = buf;
        packet.lbaLow = static_cast<uint32_t>(lba);
        packet.lbaHigh = static_cast<uint32_t>(lba >> 32);
        for (int attempt = 0; attempt < kAttempts; ++attempt)
            if (BiosExtendedRead(disk->GetDiskNo(), &packet))
                return true;
        return false;
    }
    if (count == 0 || lba > 0xFFFFFFFFull || count - 1 > 0xFFFFFFFFull - lba)
        return false;
    return disk->DiskIO(static_cast<unsigned long>(lba), static_cast<int>(count), buf, 0) == 1;
}

// One copy of the table: its header at `lba` and the array that header names,
// both checked. `array` gets the whole array on success.
bool ReadCopy(PhysDisk *disk, uint64_t lba, uint64_t diskSectors, GptHeader &header,
              std::unique_ptr<unsigned char[]> &array)
{
    unsigned char sector[kSector];
    std::memset(sector, 0, sizeof sector);
    if (!ReadSectors(disk, lba, 1, sector))
        return false;
    if (GptCheckHeader(sector, lba, diskSectors, header) != kGptOk)
        return false;
    const uint32_t sectors = (header.dwArrayBytes + kSector - 1) / kSector;
    array.reset(new (std::nothrow) unsigned char[size_t(sectors) * kSector]);
    if (!array)
        return false;
    for (uint32_t done = 0; done < sectors;) {
        const uint32_t n = sectors - done < kChunkSectors ? sectors - done : kChunkSectors;
        if (!ReadSectors(disk, header.qwEntriesLba + done, n, array.get() + size_t(done) * kSector))
            return false;
        done += n;
    }
    return GptCheckEntries(header, array.get(), size_t(sectors) * kSector) == kGptOk;
}

bool NtfsAt(PhysDisk *disk, uint64_t lba)
{
    unsigned char sector[kSector];
    std::memset(sector, 0, sizeof sector);
    return ReadSectors(disk, lba, 1, sector) && IsNtfsBootSector(sector);
}

uint32_t Saturate32(uint64_t v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

bool IsNtfsBootSector(const unsigned char *s)
{
    return s[510] == 0x55 && s[511] == 0xAA && std::memcmp(s + 3, "NTFS    ", 8) == 0;
}

int GptCheckHeader(const unsigned char *s, uint64_t lba, uint64_t diskSectors, GptHeader &header)
{
    if (std::memcmp(s, "EFI PART", 8) != 0)
        return kGptBadSignature;
    const uint32_t size = LeGet32(s + 12);
    if (size < kMinHeaderSize || size > kSector)
        return kGptBadHeaderSize;
    // The CRC covers the header's own size with the CRC field taken as 0.
    unsigned char copy[kSector];
    std::memcpy(copy, s, size);
    std::memset(copy + 16, 0, 4);
    if (Crc(copy, size) != LeGet32(s + 16))
        return kGptBadHeaderCrc;

    GptHeader h{};
    h.qwMyLba = LeGet64(s + 24);
    h.qwAlternateLba = LeGet64(s + 32);
    h.qwFirstUsableLba = LeGet64(s + 40);
    h.qwLastUsableLba = LeGet64(s + 48);
    h.qwEntriesLba = LeGet64(s + 72);
    h.dwEntryCount = LeGet32(s + 80);
    h.dwEntrySize = LeGet32(s + 84);
    h.dwEntriesCrc = LeGet32(s + 88);
    if (h.qwMyLba != lba || lba >= diskSectors)
        return kGptBadLocation;
    if (h.dwEntrySize < 128 || h.dwEntrySize % 128 != 0)
        return kGptBadEntrySize;
    if (h.dwEntryCount == 0 || h.dwEntryCount > kGptMaxEntries)
        return kGptBadEntryCount;
    const uint64_t bytes = uint64_t(h.dwEntryCount) * h.dwEntrySize;
    if (bytes > kGptMaxArrayBytes)
        return kGptBadEntryCount;
    h.dwArrayBytes = static_cast<uint32_t>(bytes);

    // The array: on the disk, clear of the master boot record and the header.
    const uint64_t arraySectors = (bytes + kSector - 1) / kSector;
    if (h.qwEntriesLba == 0 || h.qwEntriesLba >= diskSectors ||
        arraySectors > diskSectors - h.qwEntriesLba)
        return kGptBadArrayPlace;
    const uint64_t arrayEnd = h.qwEntriesLba + arraySectors;  // the sector after it
    if (lba >= h.qwEntriesLba && lba < arrayEnd)
        return kGptBadArrayPlace;
    // The usable range: in order, on the disk, and holding neither the header
    // nor the array.
    if (h.qwFirstUsableLba > h.qwLastUsableLba || h.qwLastUsableLba >= diskSectors)
        return kGptBadUsableRange;
    if (lba >= h.qwFirstUsableLba && lba <= h.qwLastUsableLba)
        return kGptBadUsableRange;
    if (h.qwEntriesLba <= h.qwLastUsableLba && arrayEnd > h.qwFirstUsableLba)
        return kGptBadUsableRange;
    header = h;
    return kGptOk;
}

int GptCheckEntries(const GptHeader &header, const unsigned char *array, size_t bytes)
{
    if (!array || bytes < header.dwArrayBytes)
        return kGptBadArrayCrc;
    return Crc(array, header.dwArrayBytes) == header.dwEntriesCrc ? kGptOk : kGptBadArrayCrc;
}

int GptEntryKind(const unsigned char *entry)
{
    if (std::memcmp(entry, kBasicDataGuid, 16) == 0)
        return kGptBasicData;
    if (std::memcmp(entry, kRecoveryGuid, 16) == 0)
        return kGptRecovery;
    return kGptOther;
}

tagQuorvelDriveInfo *ReturnGptDrivesList(PhysDisk *disk, int *used)
{
    if (used)
        *used = kGptNoTable;
    if (!disk)
        return nullptr;
    const uint64_t diskSectors = DiskSectors(disk);
    if (diskSectors < 3)
        return nullptr;  // no room for the protective MBR and two headers

    GptHeader header{};
    std::unique_ptr<unsigned char[]> array;
    int copy = kGptPrimary;
    if (!ReadCopy(disk, 1, diskSectors, header, array)) {
        copy = kGptBackup;
        if (!ReadCopy(disk, diskSectors - 1, diskSectors, header, array))
            return nullptr;
    }
    if (used)
        *used = copy;

    tagQuorvelDriveInfo *head = nullptr, *tail = nullptr;
    for (uint32_t i = 0; i < header.dwEntryCount; ++i) {
        const unsigned char *entry = array.get() + size_t(i) * header.dwEntrySize;
        if (GptEntryKind(entry) == kGptOther)
            continue;
        const uint64_t first = LeGet64(entry + 32), last = LeGet64(entry + 40);  // last is inclusive
        if (first > last || last >= diskSectors)
            continue;
        if (!NtfsAt(disk, first) && !NtfsAt(disk, last))
            continue;
        tagQuorvelDriveInfo *node = AddToListOf<tagQuorvelDriveInfo>(tail);
        if (!node)
            return head;
        node->qwStartSector = first;
        node->qwNoOfSectors = last - first + 1;
        node->dwStartSector = Saturate32(first);
        node->dwNoOfSectors = Saturate32(node->qwNoOfSectors);
        node->bType = 0x07;
        if (!head)
            head = node;
        tail = node;
    }
    return head;
}

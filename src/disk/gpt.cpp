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
constexpr uint32_t kChunkSectors = 64;  // 512-byte sectors per read of the entry array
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

// `count` 512-byte sectors at `lba` into buf: the extended read with the high
// half of the LBA filled in, three attempts; without the extensions only what
// a 32-bit sector number reaches.
bool ReadSectors(PhysDisk *disk, uint64_t lba, uint32_t count, unsigned char *buf)
{
    if (count == 0 || count > 0xFFFF)
        return false;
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
    if (lba > 0xFFFFFFFFull || count - 1 > 0xFFFFFFFFull - lba)
        return false;
    return disk->DiskIO(lba, static_cast<int>(count), buf, 0) == 1;
}

// The disk as the table sees it: its sectors of `bytes` bytes, each `units`
// 512-byte units, `sectors` of them.
struct Geometry {
    uint32_t bytes;
    uint32_t units;
    uint64_t sectors;
};

Geometry DiskGeometry(PhysDisk *disk)
{
    Geometry g{};
    g.bytes = BiosDriveSectorBytes(disk->GetDiskNo());
    g.units = g.bytes / kSector;
    uint64_t n = BiosDriveSectors(disk->GetDiskNo());
    if (!n)
        n = disk->GetTotalSectors();
    g.sectors = n / g.units;
    return g;
}

// One copy of the table: its header at `lba` and the array that header names,
// both checked. `array` gets the whole array on success.
bool ReadCopy(PhysDisk *disk, uint64_t lba, const Geometry &g, GptHeader &header,
              std::unique_ptr<unsigned char[]> &array)
{
    std::unique_ptr<unsigned char[]> sector(new (std::nothrow) unsigned char[g.bytes]());
    if (!sector || !ReadSectors(disk, lba * g.units, g.units, sector.get()))
        return false;
    if (GptCheckHeader(sector.get(), lba, g.sectors, header, g.bytes) != kGptOk)
        return false;
    // The array in 512-byte units (the check put all of it on the disk).
    const uint32_t units = (header.dwArrayBytes + kSector - 1) / kSector;
    array.reset(new (std::nothrow) unsigned char[size_t(units) * kSector]);
    if (!array)
        return false;
    const uint64_t first = header.qwEntriesLba * g.units;
    for (uint32_t done = 0; done < units;) {
        const uint32_t n = units - done < kChunkSectors ? units - done : kChunkSectors;
        if (!ReadSectors(disk, first + done, n, array.get() + size_t(done) * kSector))
            return false;
        done += n;
    }
    return GptCheckEntries(header, array.get(), size_t(units) * kSector) == kGptOk;
}

bool NtfsAt(PhysDisk *disk, uint64_t lba)
{
    unsigned char sector[kSector];
    std::memset(sector, 0, sizeof sector);
    return ReadSectors(disk, lba, 1, sector) && IsNtfsBootSector(sector);
}

// An NTFS volume in the table sectors [first, last] (512-byte units per
// sector: `units`): its boot sector at the start, or its backup in the last
// sector of the partition, which is the start of the last table sector for a
// volume of the disk's sector size and its last 512 bytes for one of 512-byte
// sectors.
bool NtfsIn(PhysDisk *disk, uint64_t first, uint64_t last, uint32_t units)
{
    return NtfsAt(disk, first * units) || NtfsAt(disk, last * units) ||
           (units > 1 && NtfsAt(disk, last * units + units - 1));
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

int GptCheckHeader(const unsigned char *s, uint64_t lba, uint64_t diskSectors, GptHeader &header,
                   uint32_t sectorBytes)
{
    if (std::memcmp(s, "EFI PART", 8) != 0)
        return kGptBadSignature;
    const uint32_t size = LeGet32(s + 12);
    if (size < kMinHeaderSize || size > sectorBytes)
        return kGptBadHeaderSize;
    // The CRC covers the header's own size with the CRC field taken as 0.
    static const unsigned char kZero[4] = {};
    uLong crc = crc32(0L, s, 16);
    crc = crc32(crc, kZero, 4);
    crc = crc32(crc, s + 20, static_cast<uInt>(size - 20));
    if (static_cast<uint32_t>(crc) != LeGet32(s + 16))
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
    h.dwSectorBytes = sectorBytes;

    // The array: on the disk, clear of the master boot record and the header.
    const uint64_t arraySectors = (bytes + sectorBytes - 1) / sectorBytes;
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
    const Geometry g = DiskGeometry(disk);
    if (g.sectors < 3)
        return nullptr;  // no room for the protective MBR and two headers

    GptHeader header{};
    std::unique_ptr<unsigned char[]> array;
    int copy = kGptPrimary;
    if (!ReadCopy(disk, 1, g, header, array)) {
        copy = kGptBackup;
        if (!ReadCopy(disk, g.sectors - 1, g, header, array))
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
        if (first > last || last >= g.sectors)
            continue;
        if (!NtfsIn(disk, first, last, g.units))
            continue;
        tagQuorvelDriveInfo *node = AddToListOf<tagQuorvelDriveInfo>(tail);
        if (!node)
            return head;
        // In 512-byte units; within the disk, so no product overflows.
        node->qwStartSector = first * g.units;
        node->qwNoOfSectors = (last - first + 1) * g.units;
        node->dwStartSector = Saturate32(node->qwStartSector);
        node->dwNoOfSectors = Saturate32(node->qwNoOfSectors);
        node->bType = 0x07;
        if (!head)
            head = node;
        tail = node;
    }
    return head;
}

// The partition table walk: the master boot record, then the chain of
// extended boot records, collecting the entries of the asked types.
#include <cstring>

#include "disk/diskclas.h"
#include "disk/gpt.h"
#include "util/le.h"
#include "util/list.h"

namespace {

constexpr int kEntryOffsets[4] = {446, 462, 478, 494};
// Table sectors read at most (the master boot record included); a longer
// chain is cut.
constexpr int kMaxRecords = 256;

bool Asked(const unsigned char *types, unsigned char type)
{
    if (!types)
        return false;
    for (; *types; ++types)
        if (*types == type)
            return true;
    return false;
}

// A protective entry (type EEh) in the master boot record: the disk is
// partitioned by a GUID partition table.
bool HasProtectiveEntry(const unsigned char *mbr)
{
    for (int offset : kEntryOffsets)
        if (mbr[offset + 4] == 0xEE)
            return true;
    return false;
}

}  // namespace

bool DriveBeyond32Bit(const tagQuorvelDriveInfo *drive)
{
    if (!drive)
        return false;
    const uint64_t limit = 0x100000000ull;  // sectors a 32-bit number addresses
    return drive->qwStartSector >= limit || drive->qwNoOfSectors > limit - drive->qwStartSector;
}

uint32_t ReturnRelativeSector(const unsigned char *entry)
{
    return LeGet32(entry + 8);
}

void ReturnPartitionInformation(const unsigned char *entry, unsigned long &start, unsigned long &size)
{
    start = LeGet32(entry + 8);
    size = LeGet32(entry + 12);
}

namespace {

// A volume image: its boot sector at sector 0 offers the volume itself.
// NTFS counts its sectors without the backup boot sector that follows them,
// hence + 1. Null when memory is short.
tagQuorvelDriveInfo *VolumeImageDrive(const unsigned char *boot)
{
    uint64_t total = 0;
    for (int i = 7; i >= 0; --i)
        total = total << 8 | boot[0x28 + i];
    tagQuorvelDriveInfo *node = AddToListOf<tagQuorvelDriveInfo>(nullptr);
    if (!node)
        return nullptr;
    node->dwStartSector = 0;
    node->dwNoOfSectors = total >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total + 1);
    node->bType = 0x07;
    node->qwStartSector = 0;
    node->qwNoOfSectors = total == ~uint64_t(0) ? total : total + 1;
    return node;
}

// The walk over the master boot record and the chain of extended boot
// records: the list collected so far, the table sectors read, and the two
// links of the chain (the extended partition's start, and the next record
// relative to it).
class TableWalk {
public:
    TableWalk(PhysDisk *disk, const unsigned char *types) : m_disk(disk), m_types(types)
    {
        m_visited[m_records++] = 0;
    }

    // Collects the asked entries of the table sector read at m_base; true
    // when it links to a further record, false also when memory ran short
    // (the list then ends with what it holds).
    bool CollectEntries(const unsigned char *sector)
    {
        bool more = false;
        for (int offset : kEntryOffsets) {
            const unsigned char *entry = sector + offset;
            const unsigned char type = entry[4];
            if (type == 0)
                continue;
            if (type == 0x05 || type == 0x0F) {
                if (m_extStart == 0)
                    m_extStart = ReturnRelativeSector(entry);
                else
                    m_link = ReturnRelativeSector(entry);
                more = true;
                continue;
            }
            if (Asked(m_types, type) && !Append(entry, type))
                return false;
        }
        return more;
    }

    // Reads the next record of the chain into sector. False when the chain
    // ends: past a 32-bit sector number, too many records, back at a record
    // already read, or an unreadable table sector (which yields no entries).
    bool ReadNext(unsigned char *sector)
    {
        const uint64_t next = uint64_t(m_extStart) + m_link;
        if (next > 0xFFFFFFFFull || m_records >= kMaxRecords)
            return false;
        for (int i = 0; i < m_records; ++i)
            if (m_visited[i] == next)
                return false;
        m_visited[m_records++] = static_cast<uint32_t>(next);
        m_base = static_cast<uint32_t>(next);
        std::memset(sector, 0, 512);
        return m_disk->DiskIO(m_base, 1, sector, 0) != 0;
    }

    tagQuorvelDriveInfo *Head() const { return m_head; }

private:
    // One entry as a node at the end of the list; false when memory is short.
    bool Append(const unsigned char *entry, unsigned char type)
    {
        unsigned long rel, size;
        ReturnPartitionInformation(entry, rel, size);
        const uint64_t start = uint64_t(m_base) + rel;
        if (start > 0xFFFFFFFFull)
            return true;  // beyond a 32-bit sector number: not addressable
        tagQuorvelDriveInfo *node = AddToListOf<tagQuorvelDriveInfo>(m_tail);
        if (!node)
            return false;
        node->dwStartSector = static_cast<uint32_t>(start);
        node->dwNoOfSectors = static_cast<uint32_t>(size);
        node->bType = type;
        node->qwStartSector = start;
        node->qwNoOfSectors = size;
        if (!m_head)
            m_head = node;
        m_tail = node;
        return true;
    }

    PhysDisk *m_disk;
    const unsigned char *m_types;
    tagQuorvelDriveInfo *m_head = nullptr, *m_tail = nullptr;
    uint32_t m_visited[kMaxRecords];
    int m_records = 0;
    uint32_t m_base = 0, m_extStart = 0, m_link = 0;
};

}  // namespace

tagQuorvelDriveInfo *ReturnLogicalDrivesList(PhysDisk *disk, const unsigned char *types)
{
    if (!disk)
        return nullptr;
    unsigned char sector[512];
    std::memset(sector, 0, sizeof sector);
    if (!disk->DiskIO(0, 1, sector, 0))
        return nullptr;

    // Sector 0 of a partition or volume image is an NTFS boot sector, not a
    // master boot record.
    if (IsNtfsBootSector(sector))
        return Asked(types, 0x07) ? VolumeImageDrive(sector) : nullptr;
    if (HasProtectiveEntry(sector))
        return Asked(types, 0x07) ? ReturnGptDrivesList(disk) : nullptr;

    TableWalk walk(disk, types);
    bool more = walk.CollectEntries(sector);
    while (more && walk.ReadNext(sector))
        more = walk.CollectEntries(sector);
    return walk.Head();
}

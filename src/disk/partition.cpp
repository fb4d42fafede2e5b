// The partition table walk: the master boot record, then the chain of
// extended boot records, collecting the entries of the asked types; a GUID
// partition table instead when the master boot record protects one or is
// lost. Table LBAs count the disk's logical sectors and are converted to
// 512-byte units here.
#include <cstring>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "disk/gpt.h"
#include "util/le.h"
#include "util/list.h"

namespace {

constexpr int kEntryOffsets[4] = {446, 462, 478, 494};
// Table sectors read at most (the master boot record included); a longer
// chain is cut.
constexpr int kMaxRecords = 256;
constexpr uint32_t kSector = 512;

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

uint32_t Saturate32(uint64_t v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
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
// hence + 1, in its own sector size (bytes 0Bh-0Ch), which a volume made for
// 4 KiB sectors gives as 4096. Null when memory is short.
tagQuorvelDriveInfo *VolumeImageDrive(const unsigned char *boot)
{
    const uint64_t total = LeGet64(boot + 0x28);
    const uint32_t bps = LeGet16(boot + 0x0B);
    const uint64_t units = bps > kSector && bps <= 4096 && (bps & (bps - 1)) == 0 ? bps / kSector : 1;
    tagQuorvelDriveInfo *node = AddToListOf<tagQuorvelDriveInfo>(nullptr);
    if (!node)
        return nullptr;
    const uint64_t max = ~uint64_t(0);
    node->qwStartSector = 0;
    node->qwNoOfSectors = total >= max / units ? max : (total + 1) * units;
    node->dwStartSector = 0;
    node->dwNoOfSectors = Saturate32(node->qwNoOfSectors);
    node->bType = 0x07;
    return node;
}

// The walk over the master boot record and the chain of extended boot
// records: the list collected so far, the table sectors read, and the two
// links of the chain (the extended partition's start, and the next record
// relative to it). Positions are kept in the table's own sectors, each
// `units` 512-byte units.
class TableWalk {
public:
    TableWalk(PhysDisk *disk, const unsigned char *types, uint32_t units)
        : m_disk(disk), m_types(types), m_units(units)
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
    // ends: too many records, back at a record already read, or an
    // unreadable table sector (past the disk's end too), which yields no
    // entries.
    bool ReadNext(unsigned char *sector)
    {
        const uint64_t next = m_extStart + m_link;  // two 32-bit numbers: no overflow
        if (m_records >= kMaxRecords)
            return false;
        for (int i = 0; i < m_records; ++i)
            if (m_visited[i] == next)
                return false;
        m_visited[m_records++] = next;
        m_base = next;
        std::memset(sector, 0, kSector);
        return m_disk->DiskIO(m_base * m_units, 1, sector, 0) != 0;
    }

    tagQuorvelDriveInfo *Head() const { return m_head; }

private:
    // One entry as a node at the end of the list; false when memory is short.
    bool Append(const unsigned char *entry, unsigned char type)
    {
        unsigned long rel, size;
        ReturnPartitionInformation(entry, rel, size);
        tagQuorvelDriveInfo *node = AddToListOf<tagQuorvelDriveInfo>(m_tail);
        if (!node)
            return false;
        // A table position below 2^34 of at most 128 units: no overflow.
        node->qwStartSector = (m_base + rel) * m_units;
        node->qwNoOfSectors = uint64_t(size) * m_units;
        node->dwStartSector = Saturate32(node->qwStartSector);
        node->dwNoOfSectors = Saturate32(node->qwNoOfSectors);
        node->bType = type;
        if (!m_head)
            m_head = node;
        m_tail = node;
        return true;
    }

    PhysDisk *m_disk;
    const unsigned char *m_types;
    uint32_t m_units;
    tagQuorvelDriveInfo *m_head = nullptr, *m_tail = nullptr;
    uint64_t m_visited[kMaxRecords];
    int m_records = 0;
    uint64_t m_base = 0, m_extStart = 0, m_link = 0;
};

tagQuorvelDriveInfo *GptList(PhysDisk *disk, const unsigned char *types, int *gptCopy)
{
    return Asked(types, 0x07) ? ReturnGptDrivesList(disk, gptCopy) : nullptr;
}

}  // namespace

tagQuorvelDriveInfo *ReturnLogicalDrivesList(PhysDisk *disk, const unsigned char *types,
                                             int *gptCopy)
{
    if (gptCopy)
        *gptCopy = kGptNoTable;
    if (!disk)
        return nullptr;
    unsigned char sector[kSector];
    std::memset(sector, 0, sizeof sector);
    // An unreadable sector 0 holds no table; the GUID partition table's
    // backup may still list the disk.
    if (!disk->DiskIO(0, 1, sector, 0))
        return GptList(disk, types, gptCopy);

    // Sector 0 of a partition or volume image is an NTFS boot sector, not a
    // master boot record.
    if (IsNtfsBootSector(sector))
        return Asked(types, 0x07) ? VolumeImageDrive(sector) : nullptr;
    if (HasProtectiveEntry(sector))
        return GptList(disk, types, gptCopy);

    const uint32_t units = BiosDriveSectorBytes(disk->GetDiskNo()) / kSector;
    TableWalk walk(disk, types, units ? units : 1);
    bool more = walk.CollectEntries(sector);
    while (more && walk.ReadNext(sector))
        more = walk.CollectEntries(sector);
    if (walk.Head())
        return walk.Head();
    // Nothing in the master boot record and its chain: the record may be
    // lost (zeroed, overwritten) while a GUID partition table survives.
    return GptList(disk, types, gptCopy);
}

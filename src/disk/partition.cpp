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

tagQuorvelDriveInfo *ReturnLogicalDrivesList(PhysDisk *disk, const unsigned char *types)
{
    if (!disk)
        return nullptr;
    unsigned char sector[512];
    tagQuorvelDriveInfo *head = nullptr, *tail = nullptr;

    std::memset(sector, 0, sizeof sector);
    if (!disk->DiskIO(0, 1, sector, 0))
        return nullptr;

    // Sector 0 of a partition or volume image is an NTFS boot sector, not a
    // master boot record.
    if (IsNtfsBootSector(sector)) {
        // A volume image: offer the volume itself. NTFS counts its sectors
        // without the backup boot sector that follows them, hence + 1.
        if (!Asked(types, 0x07))
            return nullptr;
        uint64_t total = 0;
        for (int i = 7; i >= 0; --i)
            total = total << 8 | sector[0x28 + i];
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

    if (HasProtectiveEntry(sector))
        return Asked(types, 0x07) ? ReturnGptDrivesList(disk) : nullptr;

    uint32_t visited[kMaxRecords];
    int records = 0;
    visited[records++] = 0;
    uint32_t base = 0, extStart = 0, link = 0;
    for (;;) {
        bool more = false;
        for (int offset : kEntryOffsets) {
            const unsigned char *entry = sector + offset;
            const unsigned char type = entry[4];
            if (type == 0)
                continue;
            if (type == 0x05 || type == 0x0F) {
                if (extStart == 0)
                    extStart = ReturnRelativeSector(entry);
                else
                    link = ReturnRelativeSector(entry);
                more = true;
                continue;
            }
            if (!Asked(types, type))
                continue;
            unsigned long rel, size;
            ReturnPartitionInformation(entry, rel, size);
            const uint64_t start = uint64_t(base) + rel;
            if (start > 0xFFFFFFFFull)
                continue;  // beyond a 32-bit sector number: not addressable
            tagQuorvelDriveInfo *node = AddToListOf<tagQuorvelDriveInfo>(tail);
            if (!node)
                return head;
            node->dwStartSector = static_cast<uint32_t>(start);
            node->dwNoOfSectors = static_cast<uint32_t>(size);
            node->bType = type;
            node->qwStartSector = start;
            node->qwNoOfSectors = size;
            if (!head)
                head = node;
            tail = node;
        }
        if (!more)
            break;
        const uint64_t next = uint64_t(extStart) + link;
        if (next > 0xFFFFFFFFull || records >= kMaxRecords)
            break;
        bool seen = false;
        for (int i = 0; i < records; ++i)
            if (visited[i] == next)
                seen = true;
        if (seen)
            break;  // the chain comes back to a record already read
        visited[records++] = static_cast<uint32_t>(next);
        base = static_cast<uint32_t>(next);
        std::memset(sector, 0, sizeof sector);
        if (!disk->DiskIO(base, 1, sector, 0))
            break;  // an unreadable table sector yields no entries
    }
    return head;
}

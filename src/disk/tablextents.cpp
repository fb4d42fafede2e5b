/*
 * Gathers candidate volume extents by reading the disk's partition tables twice, once per assumed
 * sector size. One ExtentReader lives through both passes: Mbr, Chain and Gpt parse table sectors
 * fetched through Read and pass what they find to Add, which appends to one shared list. A table
 * that cannot be read or lacks its signature just adds nothing, so the other tables still count.
 * The list is taken out only after the last table, then sorted and stripped of duplicates.
 */
#include "disk/tablextents.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "disk/diskclas.h"
#include "util/le.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMaxLinks = 1024;        // extended boot records followed
constexpr uint32_t kMaxEntryBytes = 1u << 20;  // of a GUID entry array read

class ExtentReader {
public:
    explicit ExtentReader(PhysDisk &disk) : m_disk(disk), m_total(disk.GetTotalSectors()) {}

    void Add(uint64_t start, uint64_t size)
    {
        // An extent running past the end is shortened: on 1000 sectors, start 900 and size 200
        // become 900 and 100.
        if (size == 0 || start >= m_total) return;
        m_out.emplace_back(start, std::min(size, m_total - start));
    }

    bool Read(uint64_t lba, uint32_t count, unsigned char *buf)
    {
        // The order matters: once lba is below the total, the subtraction cannot wrap, while lba +
        // count could for a damaged position.
        return lba < m_total && count <= m_total - lba && m_disk.DiskIO(lba, int(count), buf, 0) == 1;
    }

    // The master boot record and the extended chain, with LBAs of `units`
    // 512-byte sectors each.
    void Mbr(uint64_t units)
    {
        unsigned char s[kSector];
        if (!Read(0, 1, s) || s[510] != 0x55 || s[511] != 0xAA) return;
        for (int i = 0; i < 4; ++i) {
            const unsigned char *e = s + 446 + 16 * i;
            const uint64_t start = uint64_t(LeGet32(e + 8)) * units;
            const uint64_t size = uint64_t(LeGet32(e + 12)) * units;
            Add(start, size);
            if (e[4] == 0x05 || e[4] == 0x0F || e[4] == 0x85) Chain(start, units);
        }
    }

    // A GUID table whose header lies at `lba` (512-byte units) of a disk of
    // `units` 512-byte sectors per LBA.
    void Gpt(uint64_t lba, uint64_t units)
    {
        unsigned char h[kSector];
        if (!Read(lba, 1, h) || std::memcmp(h, "EFI PART", 8) != 0) return;
        const uint64_t array = LeGet64(h + 0x48) * units;
        const uint32_t count = LeGet32(h + 0x50), size = LeGet32(h + 0x54);
        if (size < 128 || size > 4096 || count == 0) return;
        const uint64_t bytes = std::min<uint64_t>(uint64_t(count) * size, kMaxEntryBytes);
        std::vector<unsigned char> a(size_t((bytes + kSector - 1) / kSector * kSector));
        if (!Read(array, uint32_t(a.size() / kSector), a.data())) return;
        // The byte cap can split the last entry; only whole ones are parsed.
        for (uint64_t off = 0; off + size <= bytes; off += size) {
            const uint64_t first = LeGet64(&a[off + 0x20]), last = LeGet64(&a[off + 0x28]);
            // Bounding the span by the disk keeps a garbage length from wrapping when multiplied
            // by units.
            if (first == 0 || last < first || last - first >= m_total) continue;
            Add(first * units, (last - first + 1) * units);
        }
    }

    std::vector<std::pair<uint64_t, uint64_t>> Take() { return std::move(m_out); }

private:
    void Chain(uint64_t extended, uint64_t units)
    {
        std::set<uint64_t> seen;
        uint64_t at = extended;
        unsigned char s[kSector];
        // A link back to a visited record fails the insert and ends the walk.
        for (uint32_t n = 0; n < kMaxLinks && seen.insert(at).second; ++n) {
            if (!Read(at, 1, s) || s[510] != 0x55 || s[511] != 0xAA) return;
            const unsigned char *e = s + 446;
            // Counted from this record, whereas links count from the extended partition's start:
            // with that at 1000, a link of 500 leads to 1500, and an entry there at 63 starts at
            // 1563.
            Add(at + uint64_t(LeGet32(e + 8)) * units, uint64_t(LeGet32(e + 12)) * units);
            const unsigned char *link = s + 446 + 16;
            if (link[4] != 0x05 && link[4] != 0x0F && link[4] != 0x85) return;
            at = extended + uint64_t(LeGet32(link + 8)) * units;
        }
    }

    PhysDisk &m_disk;
    uint64_t m_total;
    std::vector<std::pair<uint64_t, uint64_t>> m_out;
};

}  // namespace

std::vector<std::pair<uint64_t, uint64_t>> PartitionTableExtents(PhysDisk &disk)
{
    ExtentReader r(disk);
    const uint64_t total = disk.GetTotalSectors();
    // An entry at 2048 is thus listed as 2048 and as 16384.
    for (uint64_t units : {1u, 8u}) {
        r.Mbr(units);
        r.Gpt(units, units);  // the header at LBA 1
        if (total >= units) r.Gpt(total - units, units);  // its backup in the last LBA
    }
    std::vector<std::pair<uint64_t, uint64_t>> out = r.Take();
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

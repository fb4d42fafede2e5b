/*
 * Builds partition tables, chains of extended records and NTFS boot sectors in sparse images, then
 * checks which volumes the partition walk lists. Each image is attached as a BIOS drive, a
 * PhysDisk is set to that drive, and the returned linked list is copied into plain values before
 * it is deleted and the drive detached. The attached drives are global state, so the helpers
 * detach them all before and after a walk. Expected positions and lengths are absolute and in
 * 512-byte sectors, whatever sector size the disk uses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "disk/sparse_image.h"
#include "util/list.h"

namespace {

struct Entry {
    uint64_t table;  // 512-byte sector of the table holding it
    int slot;        // 0-3
    uint8_t type;
    uint32_t rel, size;
};

struct Found {
    uint32_t start, size;
    uint8_t type;
    bool operator==(const Found &) const = default;
};

void PutEntry(SparseImage &img, const Entry &e)
{
    // The four 16-byte entries start at byte 446, so slot 3 begins at 494 and ends just before the
    // signature at 510. Within an entry the type is at byte 4, the start at 8 and the size at 12;
    // the bytes not set here stay as they were.
    uint8_t *entry = img.Sector(e.table) + 446 + 16 * e.slot;
    entry[4] = e.type;
    PutLe32(entry + 8, e.rel);
    PutLe32(entry + 12, e.size);
}

void Sign(SparseImage &img, uint64_t sector)
{
    img.Sector(sector)[510] = 0x55;
    img.Sector(sector)[511] = 0xAA;
}

// An NTFS boot sector at `sector` with the given 64-bit total and bytes per
// sector (0: the field left empty).
void PutNtfsBoot(SparseImage &img, uint64_t sector, uint64_t total, const char *oem = "NTFS    ",
                 uint16_t bytesPerSector = 0)
{
    uint8_t *s = img.Sector(sector);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    // Copies exactly 8 bytes with no terminator, so the name must be padded with spaces to that
    // length.
    std::memcpy(s + 3, oem, 8);
    s[0x0B] = static_cast<uint8_t>(bytesPerSector);
    s[0x0C] = static_cast<uint8_t>(bytesPerSector >> 8);
    for (int i = 0; i < 8; ++i)
        s[0x28 + i] = static_cast<uint8_t>(total >> (8 * i));
    Sign(img, sector);
}

// Takes over the image, lists its partitions of the given types and returns them in list order. On
// the way it checks that each node's prev points to the node before it, and that the 32-bit and
// 64-bit fields agree.
std::vector<Found> Walk(std::unique_ptr<SparseImage> img, const unsigned char *types)
{
    BiosDetachAll();
    uint8_t drive = BiosAttachDrive(std::move(img));
    PhysDisk disk;
    disk.SetDisk(drive);
    tagQuorvelDriveInfo *head = ReturnLogicalDrivesList(&disk, types);
    std::vector<Found> out;
    const tagQuorvelDriveInfo *prev = nullptr;
    int guard = 0;
    // The guard ends the loop after 1000 nodes, even if the list were to run in a circle.
    for (auto *n = head; n && guard < 1000; n = n->next, ++guard) {
        EXPECT_EQ(n->prev, prev);
        prev = n;
        // FFFFFFFFh is what a length too large for 32 bits is cut to, so the narrow and wide
        // fields may then differ and are not compared.
        if (n->dwNoOfSectors != 0xFFFFFFFFu) {
            EXPECT_EQ(n->qwStartSector, n->dwStartSector);
            EXPECT_EQ(n->qwNoOfSectors, n->dwNoOfSectors);
        }
        out.push_back({n->dwStartSector, n->dwNoOfSectors, n->bType});
    }
    DeleteList(head, nullptr);
    BiosDetachAll();
    return out;
}

constexpr uint32_t kDisk = 30000000;  // sectors

TEST(DiskPartitionWalk, Cases)
{
    const unsigned char onlyHidden[] = {0x86, 0};
    // A partition's start counts from the record that holds it, but a link counts from the first
    // extended record. In the extended chain, the link 4000000 in record 1000000 leads to 5000000,
    // and the partition there starts at 5000000 + 63. A link of 0 therefore leads back to the
    // first record. In the case past the disk's end, the link plus 1000000 is exactly 2^32, which
    // would wrap to sector 0 in 32 bits.
    struct Case {
        std::string name;
        std::vector<Entry> entries;
        std::vector<uint32_t> signedSectors;
        // Order matters: the partitions of the master boot record come first, even those in slots
        // after the extended entry, then those of the chain, record by record.
        std::vector<Found> expect;
        const unsigned char *types = kNtfsPartitionTypes;
        // Sectors that fail to read. What was found before the failing record is still expected in
        // the list.
        std::set<uint32_t> bad = {};
    } cases[] = {
        {"one NTFS", {{0, 0, 0x07, 63, 20000000}}, {0}, {{63, 20000000, 0x07}}},
        {"extended chain",
         {{0, 0, 0x05, 1000000, 8000000},
          {1000000, 0, 0x07, 63, 2000000},
          {1000000, 1, 0x05, 4000000, 3000000},
          {5000000, 0, 0x07, 63, 1500000}},
         {0, 1000000, 5000000},
         {{1000063, 2000000, 0x07}, {5000063, 1500000, 0x07}}},
        {"FAT between two NTFS",
         {{0, 0, 0x07, 63, 1000}, {0, 1, 0x0B, 2000, 1000}, {0, 2, 0x07, 4000, 500}},
         {0},
         {{63, 1000, 0x07}, {4000, 500, 0x07}}},
        {"no 55AA is still walked", {{0, 2, 0x07, 63, 20000000}}, {}, {{63, 20000000, 0x07}}},
        {"86h and 87h listed, 05h and 0Fh never",
         {{0, 0, 0x86, 63, 100},
          {0, 1, 0x0F, 2000000, 100000},
          {0, 2, 0x87, 500, 100},
          {2000000, 0, 0x07, 63, 1000},
          {2000000, 1, 0x05, 5000, 1000},
          {2005000, 0, 0x86, 63, 10}},
         {0, 2000000, 2005000},
         {{63, 100, 0x86}, {500, 100, 0x87}, {2000063, 1000, 0x07}, {2005063, 10, 0x86}}},
        {"only the asked types",
         {{0, 0, 0x07, 63, 100}, {0, 1, 0x86, 200, 100}},
         {0},
         {{200, 100, 0x86}},
         onlyHidden},
        {"chain linking back to its first record is cut",
         {{0, 0, 0x05, 1000000, 8000000},
          {1000000, 0, 0x07, 63, 10},
          {1000000, 1, 0x05, 4000000, 10},
          {5000000, 0, 0x07, 63, 20},
          {5000000, 1, 0x05, 0, 10}},
         {0, 1000000, 5000000},
         {{1000063, 10, 0x07}, {5000063, 20, 0x07}}},
        {"record linking to itself is cut",
         {{0, 0, 0x0F, 1000000, 10}, {1000000, 0, 0x07, 63, 10}, {1000000, 1, 0x05, 0, 10}},
         {0, 1000000},
         {{1000063, 10, 0x07}}},
        {"link past the disk's end ends the walk",
         {{0, 0, 0x07, 63, 10},
          {0, 1, 0x05, 1000000, 10},
          {1000000, 0, 0x07, 63, 10},
          {1000000, 1, 0x05, 0xFFFFFFFFu - 999999u, 10}},
         {0, 1000000},
         {{63, 10, 0x07}, {1000063, 10, 0x07}}},
        {"unreadable extended record ends the walk",
         {{0, 0, 0x07, 63, 10}, {0, 1, 0x05, 1000000, 10}, {1000000, 0, 0x07, 63, 10}},
         {0, 1000000},
         {{63, 10, 0x07}},
         kNtfsPartitionTypes,
         {1000000}},
        {"unreadable master boot record", {{0, 0, 0x07, 63, 10}}, {0}, {}, kNtfsPartitionTypes, {0}},
        {"empty table", {}, {0}, {}},
    };
    for (const Case &c : cases) {
        auto img = std::make_unique<SparseImage>(kDisk);
        for (const Entry &e : c.entries)
            PutEntry(*img, e);
        for (uint32_t s : c.signedSectors)
            Sign(*img, s);
        // Set after the tables are written, so an unreadable sector still holds a valid entry that
        // would be listed if the failure went unnoticed.
        img->bad = c.bad;
        EXPECT_EQ(Walk(std::move(img), c.types), c.expect) << c.name;
    }
}

TEST(DiskPartitionWalk, LongChainIsBounded)
{
    // Every record links to a new one: the walk stops after its record limit.
    auto img = std::make_unique<SparseImage>(kDisk);
    PutEntry(*img, {0, 0, 0x05, 1000, 0});
    // Record i sits at 1000 + 10 * i and holds one partition, so following the whole chain would
    // give 1000 entries and fail the upper bound below. The second one found is at 1010 + 1 =
    // 1011.
    for (uint32_t i = 0; i < 1000; ++i) {
        PutEntry(*img, {1000 + i * 10, 0, 0x07, 1, 1});
        PutEntry(*img, {1000 + i * 10, 1, 0x05, (i + 1) * 10, 1});
    }
    std::vector<Found> found = Walk(std::move(img), kNtfsPartitionTypes);
    EXPECT_GT(found.size(), 100u);
    EXPECT_LT(found.size(), 1000u);
    EXPECT_EQ(found[1], (Found{1011, 1, 0x07}));
}

TEST(DiskPartitionWalk, NtfsBootSectorAtSectorZeroIsOneVolume)
{
    // The expected length is the boot sector's total plus one, scaled to 512-byte units: (1000000
    // + 1) * 8 = 8000008 for 4 KiB sectors. An empty bytes-per-sector field counts as 512.
    struct Case {
        std::string name;
        uint64_t total;
        const char *oem;
        const unsigned char *types;
        std::vector<Found> expect;
        uint16_t bytesPerSector = 512;
    } cases[] = {
        {"volume image", 1000000, "NTFS    ", kNtfsPartitionTypes, {{0, 1000001, 0x07}}},
        {"bytes per sector not given", 1000000, "NTFS    ", kNtfsPartitionTypes,
         {{0, 1000001, 0x07}}, 0},
        // Its sectors counted in 512-byte units.
        {"4 KiB sectors", 1000000, "NTFS    ", kNtfsPartitionTypes, {{0, 8000008, 0x07}}, 4096},
        {"64-bit total saturates", 0x100000005ull, "NTFS    ", kNtfsPartitionTypes,
         {{0, 0xFFFFFFFFu, 0x07}}},
        {"07h not asked", 1000000, "NTFS    ", (const unsigned char *)"\x86", {}},
        // Not "NTFS    ": walked as a table (its entry at 446 is empty here,
        // so only the entry written below counts).
        {"other OEM name", 1000000, "NTFSX   ", kNtfsPartitionTypes, {{63, 77, 0x07}}},
    };
    for (const Case &c : cases) {
        // Some expected lengths exceed these 2000000 sectors: the length comes from the boot
        // sector and is not cut to the size of the image.
        auto img = std::make_unique<SparseImage>(2000000);
        PutNtfsBoot(*img, 0, c.total, c.oem, c.bytesPerSector);
        PutEntry(*img, {0, 3, 0x07, 63, 77});  // boot code that looks like an entry
        EXPECT_EQ(Walk(std::move(img), c.types), c.expect) << c.name;
    }
}

TEST(DiskPartitionWalk, FullLengthAndThe32BitLimit)
{
    // Reports the first listed volume through start and size, and returns whether it passes the
    // 32-bit limit. With an empty list both keep their earlier values and the result is false.
    auto first = [](std::unique_ptr<SparseImage> img, uint64_t &start, uint64_t &size) {
        BiosDetachAll();
        PhysDisk disk;
        disk.SetDisk(BiosAttachDrive(std::move(img)));
        tagQuorvelDriveInfo *head = ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes);
        bool beyond = false;
        if (head) {
            start = head->qwStartSector;
            size = head->qwNoOfSectors;
            // Must be asked before DeleteList, since it reads the node.
            beyond = DriveBeyond32Bit(head);
        }
        DeleteList(head, nullptr);
        BiosDetachAll();
        return beyond;
    };
    uint64_t start = 0, size = 0;
    // An entry whose last sector lies past FFFFFFFFh.
    auto img = std::make_unique<SparseImage>(kDisk);
    // FFFF0000h + 20000h - 1 = 10000FFFFh, past the limit; with 10000h below, the last sector is
    // exactly FFFFFFFFh. The start is already beyond this small image, yet the entry is listed.
    PutEntry(*img, {0, 0, 0x07, 0xFFFF0000u, 0x20000});
    EXPECT_TRUE(first(std::move(img), start, size));
    EXPECT_EQ(start, 0xFFFF0000u);
    EXPECT_EQ(size, 0x20000u);
    // One that ends exactly on it.
    img = std::make_unique<SparseImage>(kDisk);
    PutEntry(*img, {0, 0, 0x07, 0xFFFF0000u, 0x10000});
    EXPECT_FALSE(first(std::move(img), start, size));
    // A volume image counting more sectors than 32 bits hold.
    img = std::make_unique<SparseImage>(2000000);
    PutNtfsBoot(*img, 0, 0x100000005ull);
    EXPECT_TRUE(first(std::move(img), start, size));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(size, 0x100000006ull);
}

TEST(DiskPartitionWalk, EntryFields)
{
    // Both numbers are little-endian: 3F 00 00 00 is 63, and 00 2D 31 01 is 01312D00h, or
    // 20000000.
    const unsigned char entry[16] = {0x80, 1, 1, 0, 0x07, 0xFE, 0xFF, 0xFF,
                                     0x3F, 0, 0, 0, 0x00, 0x2D, 0x31, 0x01};
    EXPECT_EQ(ReturnRelativeSector(entry), 63u);
    unsigned long start = 0, size = 0;
    ReturnPartitionInformation(entry, start, size);
    EXPECT_EQ(start, 63u);
    EXPECT_EQ(size, 20000000u);
}

struct Found64 {
    uint64_t start, size;
    uint32_t dwStart, dwSize;
    bool operator==(const Found64 &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Found64 &f)
{
    return o << "{" << f.start << "," << f.size << "," << f.dwStart << "," << f.dwSize << "}";
}

Found64 Exact(uint64_t start, uint64_t size)
{
    // Too large a value becomes FFFFFFFFh instead of losing its high bits: 110000800h must not
    // turn into 10000800h.
    auto sat = [](uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); };
    return {start, size, sat(start), sat(size)};
}

std::vector<Found64> Walk64(std::unique_ptr<SparseImage> img)
{
    BiosDetachAll();
    PhysDisk disk;
    disk.SetDisk(BiosAttachDrive(std::move(img)));
    tagQuorvelDriveInfo *head = ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes);
    std::vector<Found64> out;
    for (auto *n = head; n; n = n->next)
        out.push_back({n->qwStartSector, n->qwNoOfSectors, n->dwStartSector, n->dwNoOfSectors});
    DeleteList(head, nullptr);
    BiosDetachAll();
    return out;
}

TEST(DiskPartitionWalk, ChainBeyond32BitSectors)
{
    // A 4 TiB disk: the extended partition starts below 2^32 sectors, its
    // second record and the partition there lie above, and a primary entry
    // reaches across the limit.
    auto img = std::make_unique<SparseImage>(1ull << 33);
    PutEntry(*img, {0, 0, 0x07, 0xFFFFF000u, 0x100000});
    PutEntry(*img, {0, 1, 0x0F, 0xF0000000u, 0x40000000});
    PutEntry(*img, {0xF0000000u, 0, 0x07, 63, 1000});
    PutEntry(*img, {0xF0000000u, 1, 0x05, 0x20000000, 0x10000000});
    // This record is reached through F0000000h + 20000000h = 110000000h, and its partition starts
    // 800h further on. The chain has to be added up in 64 bits, or it would continue at 10000000h.
    PutEntry(*img, {0x110000000ull, 0, 0x07, 2048, 0xFFFFFFFFu});
    EXPECT_EQ(Walk64(std::move(img)),
              (std::vector<Found64>{Exact(0xFFFFF000u, 0x100000), Exact(0xF000003Fu, 1000),
                                    Exact(0x110000800ull, 0xFFFFFFFFu)}));
}

TEST(DiskPartitionWalk, FourKibSectors)
{
    // Entries and the chain of extended records counted in 4 KiB sectors:
    // eight 512-byte units each. The size is what the image states, or what
    // the NTFS boot sector at the first entry's 4 KiB position says.
    for (bool statedByImage : {true, false}) {
        auto img = std::make_unique<SparseImage>(kDisk);
        // The table sector given to PutEntry is in 512-byte units, while the start and size are in
        // 4 KiB ones. The extended entry at 100000 thus leads to sector 800000, and the link 50000
        // to 800000 + 400000 = 1200000. There 256 and 10 become 1202048 and 80.
        PutEntry(*img, {0, 0, 0x07, 256, 4096});
        PutEntry(*img, {0, 1, 0x05, 100000, 200000});
        PutEntry(*img, {800000, 0, 0x07, 256, 1000});
        PutEntry(*img, {800000, 1, 0x05, 50000, 1000});
        PutEntry(*img, {1200000, 0, 0x86, 256, 10});
        // Lies at sector 2048, where the first entry points once its start is multiplied by 8. In
        // the second pass this is what reveals the sector size.
        PutNtfsBoot(*img, 256 * 8, 4095, "NTFS    ", 4096);
        if (statedByImage)
            img->statedSectorBytes = 4096;
        EXPECT_EQ(Walk64(std::move(img)),
                  (std::vector<Found64>{Exact(2048, 32768), Exact(802048, 8000),
                                        Exact(1202048, 80)}))
            << statedByImage;
    }
}

}  // namespace

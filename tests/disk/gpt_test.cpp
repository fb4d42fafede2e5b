// GUID partition tables: the checks of a header and its array on byte
// buffers, and the list made from hand-made tables on sparse images.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "disk/gpt.h"
#include "disk/gpt_builder.h"
#include "util/list.h"

namespace {

// Exercises the reading of GUID partition tables in two layers: the header and array checks on
// plain buffers, then the partition list and the sector size worked out from whole disks. The list
// tests build a sparse image, damage it where the case asks for it and pass it to Walk, which
// attaches it as a drive, copies the linked list into values and reports which copy of the table
// served. Attached drives are state shared between tests, so they are detached before and after
// use. With 512-byte sectors, a disk of the size below has its backup header in sector kDisk - 1.
constexpr uint64_t kDisk = 2000000;  // sectors

// Each case changes one good header and names the one result expected. The limits are tried from
// both sides: header sizes 91 and 513 fail while 512 passes, and 16384 entries pass while 16385
// fail.
TEST(DiskGptHeader, Checks)
{
    struct Case {
        std::string name;
        std::function<void(uint8_t *)> change;  // on a good header, resealed after
        int expect;
        // False leaves the old CRC in place, for the cases about what the CRC covers. The others
        // are resealed, since a stale CRC would be reported instead of the fault under test.
        bool reseal = true;
    } cases[] = {
        {"good", [](uint8_t *) {}, kGptOk},
        {"bytes past the header size are not covered", [](uint8_t *s) { s[200] = 0x77; }, kGptOk,
         false},
        {"header size 512", [](uint8_t *s) { PutLe32(s + 12, 512); }, kGptOk},
        {"signature", [](uint8_t *s) { s[7] = 'X'; }, kGptBadSignature},
        {"header size 91", [](uint8_t *s) { PutLe32(s + 12, 91); }, kGptBadHeaderSize},
        {"header size 513", [](uint8_t *s) { PutLe32(s + 12, 513); }, kGptBadHeaderSize},
        {"header CRC", [](uint8_t *s) { s[60] ^= 1; }, kGptBadHeaderCrc, false},
        {"says it lies elsewhere", [](uint8_t *s) { PutLe64(s + 24, 2); }, kGptBadLocation},
        {"entry size 64", [](uint8_t *s) { PutLe32(s + 84, 64); }, kGptBadEntrySize},
        {"entry size 129", [](uint8_t *s) { PutLe32(s + 84, 129); }, kGptBadEntrySize},
        {"entry size 256", [](uint8_t *s) { PutLe32(s + 84, 256); PutLe64(s + 40, 66); }, kGptOk},
        {"no entries", [](uint8_t *s) { PutLe32(s + 80, 0); }, kGptBadEntryCount},
        {"16385 entries", [](uint8_t *s) { PutLe32(s + 80, 16385); }, kGptBadEntryCount},
        {"16384 x 256 bytes (4 MiB)",
         [](uint8_t *s) {
             PutLe32(s + 80, 16384);
             PutLe32(s + 84, 256);
             // The array fills 4 MiB / 512 = 8192 sectors from sector 2 on, so the first usable
             // sector has to move up with it; at 34 the usable range would overlap the array.
             PutLe64(s + 40, 2 + 8192);
         },
         kGptOk},
        {"array above 4 MiB",
         [](uint8_t *s) {
             PutLe32(s + 80, 16384);
             PutLe32(s + 84, 384);
             // 16384 x 384 bytes is 6 MiB, or 12288 sectors. Moving the usable range clear of them
             // leaves the array's size as the only thing wrong.
             PutLe64(s + 40, 2 + 12288);
         },
         kGptBadEntryCount},
        // 16384 x 2^18 is 2^32: 0 in 32-bit arithmetic.
        {"count x size wraps 32 bits",
         [](uint8_t *s) {
             PutLe32(s + 80, 16384);
             PutLe32(s + 84, 1u << 18);
         },
         kGptBadEntryCount},
        {"entry size wraps 32 bits",
         [](uint8_t *s) {
             PutLe32(s + 80, 2);
             // 2 x 2^31 is 2^32 as well, this time with a tiny count and a huge entry size, so a
             // limit on the count alone would not catch it.
             PutLe32(s + 84, 0x80000000u);
         },
         kGptBadEntryCount},
        {"array at sector 0", [](uint8_t *s) { PutLe64(s + 72, 0); }, kGptBadArrayPlace},
        {"array over the header", [](uint8_t *s) { PutLe64(s + 72, 1); }, kGptBadArrayPlace},
        {"array past the end", [](uint8_t *s) { PutLe64(s + 72, kDisk - 16); }, kGptBadArrayPlace},
        {"array LBA near 2^64", [](uint8_t *s) { PutLe64(s + 72, ~uint64_t(0) - 3); },
         kGptBadArrayPlace},
        {"first usable after last", [](uint8_t *s) { PutLe64(s + 40, kDisk - 30); },
         kGptBadUsableRange},
        {"last usable past the end", [](uint8_t *s) { PutLe64(s + 48, kDisk); }, kGptBadUsableRange},
        {"usable range over the header", [](uint8_t *s) { PutLe64(s + 40, 1); }, kGptBadUsableRange},
        {"usable range over the array", [](uint8_t *s) { PutLe64(s + 40, 20); }, kGptBadUsableRange},
    };
    for (const Case &c : cases) {
        uint8_t s[512];
        // 128 entries of 128 bytes take 32 sectors, 2 to 33, hence 34 as the first usable one. The
        // array CRC is an arbitrary number: the header check has no array to compare it with.
        PutGptHeader(s, 1, kDisk - 1, 34, kDisk - 34, 2, 128, 128, 0x12345678);
        c.change(s);
        if (c.reseal)
            SealGptHeader(s);
        GptHeader h{};
        EXPECT_EQ(GptCheckHeader(s, 1, kDisk, h), c.expect) << c.name;
        if (c.expect == kGptOk) {
            EXPECT_EQ(h.qwEntriesLba, 2u) << c.name;
            // The product is taken in 64 bits, so that the expected value cannot wrap.
            EXPECT_EQ(h.dwArrayBytes, uint64_t(h.dwEntryCount) * h.dwEntrySize) << c.name;
        }
    }
    // Read from another sector than it names.
    uint8_t s[512];
    PutGptHeader(s, 1, kDisk - 1, 34, kDisk - 34, 2, 128, 128, 0);
    GptHeader h{};
    // The header is intact and names sector 1, but the caller says it was read from the last
    // sector. That alone must refuse it.
    EXPECT_EQ(GptCheckHeader(s, kDisk - 1, kDisk, h), kGptBadLocation);
}

TEST(DiskGptHeader, EntryArrayCrc)
{
    // Three entries: 384 bytes, so the CRC covers part of the last sector only.
    std::vector<uint8_t> array = GptArray({{kGuidBasicData, 2048, 4095}}, 3);
    // Fills the sector up with bytes other than zero. Were they taken into the CRC, the check
    // below would fail.
    array.resize(512, 0xCC);
    uint8_t s[512];
    PutGptHeader(s, 1, kDisk - 1, 34, kDisk - 34, 2, 3, 128, TestCrc(array.data(), 384));
    GptHeader h{};
    ASSERT_EQ(GptCheckHeader(s, 1, kDisk, h), kGptOk);
    EXPECT_EQ(GptCheckEntries(h, array.data(), array.size()), kGptOk);
    EXPECT_EQ(GptCheckEntries(h, array.data(), 383), kGptBadArrayCrc);  // shorter than the array
    // Byte 300 lies in the third entry (bytes 256 to 383), which holds no partition. Damage there
    // counts too, as the CRC covers the whole array.
    array[300] ^= 0x40;
    EXPECT_EQ(GptCheckEntries(h, array.data(), array.size()), kGptBadArrayCrc);
}

// One listed partition as plain values, which outlive the list they were copied from. The 64-bit
// start and size stand beside their 32-bit forms, because the two differ once a start no longer
// fits.
struct Found {
    uint64_t start, size;
    uint32_t dwStart, dwSize;
    uint8_t type;
    bool beyond;
    bool operator==(const Found &) const = default;
};

// Lets a failed comparison print its values. The type goes through int, as a uint8_t would be
// printed as a character.
std::ostream &operator<<(std::ostream &o, const Found &f)
{
    return o << "{" << f.start << "," << f.size << "," << f.dwStart << "," << f.dwSize << ","
             << int(f.type) << "," << f.beyond << "}";
}

// The expected entry for an NTFS partition lying wholly below 2^32 sectors, where the 32-bit
// fields equal the 64-bit ones.
Found Small(uint64_t start, uint64_t size)
{
    return {start, size, uint32_t(start), uint32_t(size), 0x07, false};
}

// The list of `img` and the copy of the table it came from.
std::vector<Found> Walk(std::unique_ptr<SparseImage> img, int *used = nullptr,
                        const unsigned char *types = kNtfsPartitionTypes)
{
    // Drives left by an earlier test would otherwise still be attached. The image is then moved
    // into the new drive, so a caller needs a fresh one for each walk.
    BiosDetachAll();
    PhysDisk disk;
    disk.SetDisk(BiosAttachDrive(std::move(img)));
    tagQuorvelDriveInfo *head = ReturnLogicalDrivesList(&disk, types, used);
    std::vector<Found> out;
    const tagQuorvelDriveInfo *prev = nullptr;
    for (auto *n = head; n; n = n->next) {
        // The list is doubly linked: each node must point back to the one just visited, and the
        // head to null.
        EXPECT_EQ(n->prev, prev);
        prev = n;
        out.push_back({n->qwStartSector, n->qwNoOfSectors, n->dwStartSector, n->dwNoOfSectors,
                       n->bType, DriveBeyond32Bit(n)});
    }
    // The nodes are freed only after their values are in `out`.
    DeleteList(head, nullptr);
    BiosDetachAll();
    return out;
}

// A table of every kind of entry: NTFS partitions of both offered types, one
// of another type, one of an offered type without NTFS, one found by its
// backup boot sector, an unused entry and two that cannot be right.
const std::vector<GptPart> kParts = {
    {kGuidBasicData, 2048, 10239},    // listed
    {kGuidLinux, 10240, 12287},       // NTFS, but not an offered type
    {kGuidRecovery, 12288, 20479},    // listed
    {kGuidBasicData, 20480, 22527},   // no NTFS boot sector
    {nullptr, 0, 0},                  // unused
    {kGuidBasicData, 22528, 24575},   // only the backup boot sector: listed
    {kGuidBasicData, 30000, 29000},   // ends before it begins
    {kGuidBasicData, 1999000, kDisk}, // reaches past the disk
};
// Both ends of an entry belong to the partition, so 2048 to 10239 gives 8192 sectors. The third
// partition keeps the start its entry names, although its boot sector was found at the far end.
const std::vector<Found> kListed = {Small(2048, 8192), Small(12288, 8192), Small(22528, 2048)};

// By default the backup describes the same partitions as the primary. Other parts or another place
// for its array make the two copies distinguishable.
std::unique_ptr<SparseImage> Disk(const std::vector<GptPart> &backupParts = {},
                                  uint64_t backupArrayLba = 0)
{
    auto img = std::make_unique<SparseImage>(kDisk);
    PutGpt(*img, kDisk, kParts, backupParts, backupArrayLba);
    // Sector 24575 is the last one of its partition. Sectors 10240, 30000 and 1999000 get a boot
    // sector as well, so that only the type or the bounds of the entry can keep those partitions
    // out.
    for (uint64_t lba : {2048u, 10240u, 12288u, 24575u, 30000u, 1999000u})
        PutNtfsBootSector(*img, lba);
    return img;
}

TEST(DiskGptList, EntryOrderAndSkippedEntries)
{
    int used = -1;
    EXPECT_EQ(Walk(Disk(), &used), kListed);
    EXPECT_EQ(used, kGptPrimary);
}

// One bad sector or flipped bit anywhere in a copy rules out that whole copy, even in a part of
// the array holding no partition: sector 3 byte 100 is in the empty fifth entry, and sector 33
// holds the last four of the 128.
TEST(DiskGptList, DamagedCopies)
{
    struct Case {
        std::string name;
        std::function<void(SparseImage &)> damage;
        int used;
        std::vector<Found> expect;
    } cases[] = {
        {"primary header", [](SparseImage &d) { d.Sector(1)[40] ^= 1; }, kGptBackup, kListed},
        {"primary header unreadable", [](SparseImage &d) { d.bad = {1}; }, kGptBackup, kListed},
        {"primary array", [](SparseImage &d) { d.Sector(3)[100] ^= 1; }, kGptBackup, kListed},
        {"primary array unreadable", [](SparseImage &d) { d.bad = {33}; }, kGptBackup, kListed},
        {"backup header only", [](SparseImage &d) { d.Sector(kDisk - 1)[40] ^= 1; }, kGptPrimary,
         kListed},
        {"both headers",
         [](SparseImage &d) {
             d.Sector(1)[0] = 0;
             d.Sector(kDisk - 1)[0] = 0;
         },
         kGptNoTable, {}},
        {"primary header and backup array",
         [](SparseImage &d) {
             d.Sector(1)[0] = 0;
             // The last sector of the backup array. Each copy now has one good half, and the
             // halves must not be combined into a table.
             d.Sector(kDisk - 2)[7] ^= 1;
         },
         kGptNoTable, {}},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so that damage does not add up and because Walk takes the
        // image away.
        auto img = Disk();
        c.damage(*img);
        int used = -1;
        EXPECT_EQ(Walk(std::move(img), &used), c.expect) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
    }
}

TEST(DiskGptList, BackupReadsTheArrayItsHeaderNames)
{
    // The backup array lies far from its header and lists other partitions.
    auto img = Disk({{kGuidRecovery, 12288, 20479}}, 1900000);
    // The primary array still lists three partitions. A single one in the result shows that the
    // array came from the place the backup header names.
    img->Sector(1)[0] = 0;
    int used = -1;
    EXPECT_EQ(Walk(std::move(img), &used), (std::vector<Found>{Small(12288, 8192)}));
    EXPECT_EQ(used, kGptBackup);
}

TEST(DiskGptList, ProtectiveEntryDecides)
{
    // A hybrid MBR: an NTFS entry beside the protective one is not listed
    // again, and a table that is gone leaves nothing to list (the search
    // is then offered).
    auto hybrid = [](bool gone) {
        auto img = Disk();
        // 446 + 16: the second entry of the master boot record, after the protective one. It
        // describes the same sectors as the first GUID partition, 2048 and 8192 long.
        uint8_t *e = img->Sector(0) + 462;
        e[4] = 0x07;
        PutLe32(e + 8, 2048);
        PutLe32(e + 12, 8192);
        if (gone) {
            std::memset(img->Sector(1), 0, 512);
            std::memset(img->Sector(kDisk - 1), 0, 512);
        }
        return img;
    };
    EXPECT_EQ(Walk(hybrid(false)), kListed);
    EXPECT_EQ(Walk(hybrid(true)), std::vector<Found>{});
    // Only types other than 07h asked for.
    const unsigned char hidden[] = {0x86, 0};
    // The NTFS partitions of the table are listed as type 07h, so a zero-ended type list without
    // 07h yields nothing.
    EXPECT_EQ(Walk(Disk(), nullptr, hidden), std::vector<Found>{});
}

// Partitions around the 2^32 sector mark, listed in entry order rather than by start. One that
// begins below the mark and ends above it keeps its true 32-bit start but is flagged; one that
// begins above it gets 0xFFFFFFFF as its 32-bit start.
TEST(DiskGptList, PartitionsBeyond32BitSectors)
{
    const uint64_t two32 = 1ull << 32, disk = two32 + 1000000;
    auto img = std::make_unique<SparseImage>(disk);
    PutGpt(*img, disk,
           {{kGuidBasicData, 2048, 4095},
            {kGuidBasicData, two32 - 4096, two32 + 4095},  // straddles the limit
            {kGuidBasicData, two32 + 2048, two32 + 10239},
            {kGuidBasicData, two32 - 8192, two32 - 4097}});  // ends on the last 32-bit sector
    for (uint64_t lba : {uint64_t(2048), two32 - 4096, two32 + 2048, two32 - 8192})
        PutNtfsBootSector(*img, lba);
    img->Sector(1)[0] = 0;  // the backup, past 2^32 sectors, must be read
    int used = -1;
    EXPECT_EQ(Walk(std::move(img), &used),
              (std::vector<Found>{Small(2048, 2048),
                                  {two32 - 4096, 8192, uint32_t(two32 - 4096), 8192, 0x07, true},
                                  {two32 + 2048, 8192, 0xFFFFFFFFu, 8192, 0x07, true},
                                  Small(two32 - 8192, 4096)}));
    EXPECT_EQ(used, kGptBackup);
}

// A drive is beyond the limit when start + size exceeds 2^32: 1 + (2^32 - 1) just fits, 1 + 2^32
// does not. The last two cases add up to 2^64, which wraps to 0 in 64-bit arithmetic and must
// still count as beyond.
TEST(DiskGptList, DriveBeyond32Bit)
{
    const uint64_t two32 = 1ull << 32;
    struct Case {
        uint64_t start, size;
        bool beyond;
    } cases[] = {
        {0, two32, false},          {1, two32 - 1, false},       {1, two32, true},
        {0xFFFFFFFFu, 1, false},    {0xFFFFFFFFu, 2, true},      {two32, 1, true},
        {2, ~uint64_t(0) - 1, true}, {~uint64_t(0), 1, true},
    };
    for (const Case &c : cases) {
        tagQuorvelDriveInfo n{};
        n.qwStartSector = c.start;
        n.qwNoOfSectors = c.size;
        EXPECT_EQ(DriveBeyond32Bit(&n), c.beyond) << c.start << " + " << c.size;
    }
    // A null drive is accepted and is not beyond the limit.
    EXPECT_FALSE(DriveBeyond32Bit(nullptr));
}

// `first` and `count` are in 512-byte units whatever the sector size of the table, so callers with
// 4 KiB sectors multiply by 8.
void Zero(SparseImage &d, uint64_t first, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        std::memset(d.Sector(first + i), 0, 512);
}

TEST(DiskGptList, LostMasterBootRecord)
{
    // Without the protective entry a table is still looked for when the
    // master boot record lists nothing; only a checked copy is used.
    struct Case {
        std::string name;
        std::function<void(SparseImage &)> damage;
        int used;
        std::vector<Found> expect;
    } cases[] = {
        {"first 34 sectors zeroed", [](SparseImage &d) { Zero(d, 0, 34); }, kGptBackup, kListed},
        {"master boot record zeroed", [](SparseImage &d) { Zero(d, 0, 1); }, kGptPrimary, kListed},
        {"master boot record unreadable, primary zeroed",
         [](SparseImage &d) {
             // Sectors 1 to 33 are the primary header and its array. Sector 0 is made unreadable
             // rather than zero, which must not end the search for the backup.
             Zero(d, 1, 33);
             d.bad = {0};
         },
         kGptBackup, kListed},
        {"another system's record, primary zeroed",
         [](SparseImage &d) {
             Zero(d, 0, 34);
             uint8_t *e = d.Sector(0) + 446;
             // A type that is neither protective nor NTFS, in a record closed by the 55 AA
             // signature: it lists nothing to offer, so the backup is still looked for.
             e[4] = 0x83;
             PutLe32(e + 8, 2048);
             PutLe32(e + 12, 8192);
             d.Sector(0)[510] = 0x55;
             d.Sector(0)[511] = 0xAA;
         },
         kGptBackup, kListed},
        {"backup header CRC wrong",
         [](SparseImage &d) {
             Zero(d, 0, 34);
             d.Sector(kDisk - 1)[60] ^= 1;
         },
         kGptNoTable, {}},
        {"backup header naming another sector",
         [](SparseImage &d) {
             Zero(d, 0, 34);
             PutLe64(d.Sector(kDisk - 1) + 24, kDisk - 2);
             // Sealed again so that the CRC holds and only the sector number is wrong.
             SealGptHeader(d.Sector(kDisk - 1));
         },
         kGptNoTable, {}},
        {"backup array CRC wrong",
         [](SparseImage &d) {
             Zero(d, 0, 34);
             // The backup array fills the 32 sectors kDisk - 33 to kDisk - 2; this is its first.
             d.Sector(kDisk - 33)[5] ^= 1;
         },
         kGptNoTable, {}},
        // A record listing an NTFS partition is the table in use.
        {"record with an NTFS entry",
         [](SparseImage &d) {
             Zero(d, 0, 34);
             uint8_t *e = d.Sector(0) + 446;
             e[4] = 0x07;
             // The NTFS volume at 10240 has a type in the GUID table that is not offered, so
             // finding it listed proves that the record was used. The backup is whole here and
             // must still be left alone.
             PutLe32(e + 8, 10240);
             PutLe32(e + 12, 2048);
         },
         kGptNoTable, {Small(10240, 2048)}},
    };
    for (const Case &c : cases) {
        auto img = Disk();
        c.damage(*img);
        int used = -1;
        EXPECT_EQ(Walk(std::move(img), &used), c.expect) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
    }
}

// A disk of 4 KiB sectors: 2,000,000 units of 512 bytes, 250,000 table LBAs.
constexpr uint64_t kLarge4k = kDisk / 8;
const std::vector<GptPart> kParts4k = {
    {kGuidBasicData, 256, 1279},      // boot sector at its start
    {kGuidRecovery, 2048, 4095},      // only the backup, in its last 4 KiB
    {kGuidBasicData, 5000, 5999},     // a volume of 512-byte sectors: backup in its last 512 bytes
    {kGuidBasicData, 8000, 8999},     // no NTFS
    {kGuidBasicData, 249990, kLarge4k},  // past the disk
};
// Table LBAs times 8: the first partition, 256 to 1279, is 1024 LBAs and becomes start 2048, size
// 8192.
const std::vector<Found> kListed4k = {Small(2048, 8192), Small(16384, 16384), Small(40000, 8000)};

std::unique_ptr<SparseImage> Disk4k()
{
    auto img = std::make_unique<SparseImage>(kDisk);
    PutGpt(*img, kDisk, kParts4k, {}, 0, 4096);
    PutNtfsBootSector(*img, 256 * 8, 4096);
    // The first 512-byte unit of the partition's last 4 KiB sector, where a volume of 4 KiB
    // sectors keeps its backup.
    PutNtfsBootSector(*img, 4095 * 8, 4096);
    // The last 512-byte unit of the partition, 7 units further into its last LBA. Both places have
    // to be tried.
    PutNtfsBootSector(*img, 5999 * 8 + 7, 512);
    // A valid boot sector, so that only the end of the entry, one LBA past the disk, keeps this
    // partition out.
    PutNtfsBootSector(*img, 249990 * 8, 4096);
    return img;
}

TEST(DiskGptList, FourKibSectors)
{
    // Header at byte 4096, entries in 4 KiB LBAs: the list in 512-byte units.
    struct Case {
        std::string name;
        std::function<void(SparseImage &)> damage;
        int used;
        std::vector<Found> expect;
    } cases[] = {
        {"intact", [](SparseImage &) {}, kGptPrimary, kListed4k},
        {"primary header CRC", [](SparseImage &d) { d.Sector(8)[40] ^= 1; }, kGptBackup, kListed4k},
        {"first 34 sectors zeroed", [](SparseImage &d) { Zero(d, 0, 34 * 8); }, kGptBackup,
         kListed4k},
        {"first 34 sectors zeroed, backup header CRC",
         [](SparseImage &d) {
             Zero(d, 0, 34 * 8);
             // The backup header is in the last 4 KiB sector, which begins 8 units before the end
             // of the disk.
             d.Sector(kDisk - 8)[40] ^= 1;
         },
         kGptNoTable, {}},
    };
    for (const Case &c : cases) {
        auto img = Disk4k();
        c.damage(*img);
        int used = -1;
        EXPECT_EQ(Walk(std::move(img), &used), c.expect) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
    }
}

TEST(DiskGptList, ThreeTebibyteDisk)
{
    // A partition at sector 5,000,000,000 of a 3 TiB disk, on tables of
    // either sector size, read from either copy.
    const uint64_t disk = 3ull << 31;  // 3 TiB in 512-byte sectors
    // The start is above 2^32 (4,294,967,296). Start and size are both multiples of 8, so the
    // division into 4 KiB LBAs below is exact.
    const uint64_t start = 5000000000ull, size = 2097152;
    // The size, 1 GiB, still fits 32 bits and is kept; only the start is replaced.
    const Found expect = {start, size, 0xFFFFFFFFu, uint32_t(size), 0x07, true};
    for (uint32_t bytes : {512u, 4096u}) {
        for (bool lost : {false, true}) {
            const uint32_t units = bytes / 512;
            auto img = std::make_unique<SparseImage>(disk);
            // The entry's end is inclusive, hence the - 1. With 4 KiB sectors the entry runs from
            // 625000000 to 625262143.
            PutGpt(*img, disk, {{kGuidBasicData, start / units, (start + size) / units - 1}}, {}, 0,
                   bytes);
            // Image positions stay in 512-byte units, so the start is not divided here.
            PutNtfsBootSector(*img, start, uint16_t(bytes));
            if (lost)
                Zero(*img, 0, 34 * units);
            int used = -1;
            EXPECT_EQ(Walk(std::move(img), &used), std::vector<Found>{expect}) << bytes << lost;
            EXPECT_EQ(used, lost ? kGptBackup : kGptPrimary) << bytes << lost;
        }
    }
}

// The order in which evidence counts: a table that passes its checks, in either copy, beats the
// size the drive states, and so does an NTFS boot sector found through the master boot record. The
// stated size decides when the disk holds neither, and 512 is the answer when nothing usable is
// left.
TEST(DiskSectorBytes, WorkedOutPerDrive)
{
    // An MBR entry at table LBA 256, with the NTFS boot sector where 512-byte
    // LBAs put it (sector 256), where 4 KiB LBAs do (2048), or both.
    auto mbr = [](uint32_t rel, int where, uint16_t bps) {
        auto img = std::make_unique<SparseImage>(kDisk);
        uint8_t *e = img->Sector(0) + 446;
        e[4] = 0x07;
        PutLe32(e + 8, rel);
        PutLe32(e + 12, 1000);
        // `where` is a pair of bits: 1 puts the boot sector at unit `rel`, 2 at `rel` x 8, and 3
        // at both.
        if (where & 1)
            PutNtfsBootSector(*img, rel, bps);
        if (where & 2)
            PutNtfsBootSector(*img, rel * 8, bps);
        return img;
    };
    auto stated = [](std::unique_ptr<SparseImage> img, uint32_t bytes) {
        img->statedSectorBytes = bytes;
        return img;
    };
    auto gpt = [](uint32_t bytes) {
        auto img = std::make_unique<SparseImage>(kDisk);
        PutGpt(*img, kDisk, {{kGuidBasicData, 256, 1279}}, {}, 0, bytes);
        return img;
    };
    auto damaged = [](std::unique_ptr<SparseImage> img, uint64_t sector) {
        // Byte 60 is covered by the header CRC, so one flipped bit rules out that header.
        img->Sector(sector)[60] ^= 1;
        return img;
    };
    struct Case {
        std::string name;
        std::unique_ptr<SparseImage> img;
        uint32_t expect;
    };
    // Filled by push_back, since a case owns its image and cannot be copied out of an initializer
    // list.
    std::vector<Case> cases;
    cases.push_back({"nothing on it", std::make_unique<SparseImage>(kDisk), 512});
    cases.push_back({"GPT of 512-byte sectors", gpt(512), 512});
    cases.push_back({"GPT of 4 KiB sectors", gpt(4096), 4096});
    cases.push_back({"4 KiB, primary damaged", damaged(gpt(4096), 8), 4096});
    cases.push_back({"512, primary damaged", damaged(gpt(512), 1), 512});
    cases.push_back({"4 KiB, both headers damaged", damaged(damaged(gpt(4096), 8), kDisk - 8), 512});
    cases.push_back({"stated 4096, nothing on it",
                     stated(std::make_unique<SparseImage>(kDisk), 4096), 4096});
    cases.push_back({"stated 4096, GPT of 512-byte sectors", stated(gpt(512), 4096), 512});
    // 1000 is not accepted as a sector size, so the default stands.
    cases.push_back({"stated 1000", stated(std::make_unique<SparseImage>(kDisk), 1000), 512});
    cases.push_back({"MBR, NTFS of 4 KiB sectors at 4 KiB LBAs", mbr(256, 2, 4096), 4096});
    // The place alone is not enough: the boot sector fits 4 KiB LBAs but says 512 bytes itself,
    // and its word counts.
    cases.push_back({"MBR, NTFS of 512-byte sectors at 4 KiB LBAs", mbr(256, 2, 512), 512});
    cases.push_back({"MBR, NTFS at 512-byte LBAs", stated(mbr(256, 1, 512), 4096), 512});
    // With boot sectors at both places the position settles nothing; both say 4096, as does the
    // drive.
    cases.push_back({"MBR, NTFS at both", stated(mbr(256, 3, 4096), 4096), 4096});
    for (Case &c : cases) {
        BiosDetachAll();
        // The image moves into the drive here, so each case can be run once only.
        const uint8_t drive = BiosAttachDrive(std::move(c.img));
        EXPECT_EQ(BiosDriveSectorBytes(drive), c.expect) << c.name;
    }
    BiosDetachAll();
    EXPECT_EQ(BiosDriveSectorBytes(0x80), 512u);  // no such drive
}

}  // namespace

// The logical drive search on disks whose partition table is gone: what the
// scan finds, and what it refuses.
#include "ntfs/search_fixture.h"

using namespace searchtest;

namespace {
using Search = SearchOn<::testing::Test>;
}  // namespace

// Each volume is listed once, at its first sector and with its boot sector's
// count, although its backup boot sector is seen too; a volume whose first
// sector is gone is found through the backup in its last sector.
TEST_F(Search, EachVolumeOnceInDiskOrder)
{
    struct Case {
        const char *name;
        std::vector<uint64_t> zero;
    } cases[] = {
        {"boot sectors intact", {}},
        {"first volume's boot sector destroyed", {kStart1}},
        {"second volume's boot sector destroyed", {kStart2}},
        {"both destroyed", {kStart1, kStart2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Attach(Damaged(c.zero));
        EXPECT_EQ(Scan(), kBoth);
    }
}

// A copy of a boot sector whose MFT is not at the distance it gives (as an
// image of a volume kept inside another one) is not a volume.
TEST_F(Search, BootSectorCopyWithoutItsMftIsNotListed)
{
    const std::string path = Damaged({});
    ASSERT_TRUE(PutSectors(path, 17000, ReadSectors(base, kStart1)));  // between the partitions
    // After both: its MFT would lie past the end of the disk, where nothing
    // can be read (the read before it found the second volume's MFT).
    ASSERT_TRUE(PutSectors(path, 40940, ReadSectors(base, kStart2)));
    Attach(path);
    EXPECT_EQ(Scan(), kBoth);
}

// A volume image (the volume at sector 0) whose boot sector is gone: the scan
// starts after the first track, so only the backup can tell where it is.
TEST_F(Search, VolumeAtSectorZeroFoundThroughItsBackup)
{
    std::string log;
    const std::string path = dir.path + "/bare.img";
    ASSERT_TRUE(MakeVolume(path, kSectors2, 0, log)) << log;
    ASSERT_TRUE(ZeroSectors(path, 0));
    Attach(path);
    EXPECT_EQ(Scan(), (Found{{0, kTotal2}}));
}

// Unreadable sectors beside a boot sector (in the same large read) hide
// neither it nor its MFT.
TEST_F(Search, UnreadableSectorsHideNothingElse)
{
    bad = {kStart1 + 1, kStart2 + 5, kStart2 + 100};
    Attach(Damaged({}));
    EXPECT_EQ(Scan(), kBoth);
}


// The quick pass alone: volumes at the first track and on a mebibyte
// boundary are found, one off every boundary only when a partition table
// entry (of any type, in a table otherwise useless) names its extent.
TEST_F(Search, QuickPassFindsTheUsualPlaces)
{
    // An MBR of one Linux entry for the shifted volume, and nothing else.
    auto withEntry = [&](const std::string &path) {
        std::vector<char> mbr(512, 0);
        mbr[446 + 4] = char(0x83);
        for (int i = 0; i < 4; ++i) {
            mbr[446 + 8 + i] = char((kOddStart2 >> (8 * i)) & 0xFF);
            mbr[446 + 12 + i] = char((uint64_t(kSectors2) >> (8 * i)) & 0xFF);
        }
        mbr[510] = char(0x55);
        mbr[511] = char(0xAA);
        EXPECT_TRUE(PutSectors(path, 0, mbr));
        return path;
    };
    struct Case {
        const char *name;
        std::string path;
        Found expect;
    } cases[] = {
        {"aligned volumes", Damaged({}), kBoth},
        {"one off every boundary", Shifted(), {{kStart1, kTotal1}}},
        {"named by a foreign entry", withEntry(Shifted()), kBothShifted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.path);
        EXPECT_EQ(Scan(NtSearchDepth::kQuick), c.expect);
        EXPECT_EQ(Scan(), c.expect.size() == 2 ? c.expect : kBothShifted);
    }
}

// The logical drive search as the user meets it: the scan's screen and its
// Esc question, the dialog of the volumes found and the opening of one pick
// after another.
#include "app/search.h"
#include "explorer/screen_reporter.h"
#include "ntfs/search_fixture.h"
#include "ui/screen.h"
#include "ui/uitest.h"

using namespace searchtest;

namespace {

// The search on the screen, as the program runs it.
class SearchDialog : public SearchOn<uitest::ScreenTest> {
protected:
    void SetUp() override
    {
        reporter = &ScreenReporter();
        SearchOn::SetUp();
    }
};

}  // namespace

// Esc during the scan asks whether to stop: " Yes " stops with what was
// found (the quick pass found the first volume, at the first track), " No "
// and Esc on the question go on to the second, off every boundary.
TEST_F(SearchDialog, EscAsksBeforeStopping)
{
    struct Case {
        const char *keys;
        Found expect;
    } cases[] = {
        {"~Esc Enter", {{kStart1, kTotal1}}},
        {"~Esc Right Enter", kBothShifted},
        {"~Esc Esc", kBothShifted},
    };
    const std::string path = Shifted();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Keys(c.keys);
        Attach(path);
        EXPECT_EQ(Scan(), c.expect);
        ExpectAllKeysUsedNoWait();
    }
}

// The opening screen while the scan runs: the caption, the sector counter,
// the bar and the last find; the question box; everything wiped at the end.
TEST_F(SearchDialog, ScreenWhileScanning)
{
    // The Esc check after the first chunk drops the space; the one after the
    // second chunk takes the snapshot, then finds Esc.
    Keys("~Space dump ~Esc dump Right Enter");
    Attach(Shifted());
    EXPECT_EQ(Scan(), kBothShifted);
    ExpectAllKeysUsedNoWait();
    const std::vector<std::string> &shots = HeadlessSnapshots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(ShotText(shots[0], 21, 10, 32), "Searching for Logical Drives... ");
    EXPECT_EQ(ShotText(shots[0], 22, 10, 34), "Sector No.       127 of     40960 ");
    EXPECT_EQ(ShotText(shots[0], 24, 10, 45), "Expected Partitions Found :  1 at         63 ");
    EXPECT_NE(shots[1].find("Are You Sure To Exit This Operation"), std::string::npos);
    for (int row = 21; row <= 24; row++) {
        EXPECT_EQ(uitest::Text(row, 10, 51), std::string(51, ' ')) << row;
        for (int col = 10; col <= 60; col++)
            EXPECT_EQ(uitest::At(row, col), 0x9F) << row << "," << col;
    }
}

// The volumes found, in a dialog: each pick is loaded in the same object
// (its end at position + size, where its backup lies) and explored; when the
// explorer is left the dialog comes back and another one opens; Cancel ends
// the search and releases the list.
TEST_F(SearchDialog, DialogOpensOnePickAfterAnother)
{
    Keys("Enter Down Enter Esc");
    Attach(Damaged({}));
    struct Seen {
        uint64_t start, end;
        bool loaded;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;
    NTFileSys *self = vol.get();
    SearchLogicalDrives(*vol, [&](NTFileSys &v) {
        EXPECT_EQ(&v, self);
        seen.push_back({v.GetStartOfPartition(), v.GetEndOfPartition(),
                        v.IfDirHandleOK() && v.PoolCount() > 10});
    });
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(seen, (std::vector<Seen>{{kStart1, kStart1 + kTotal1, true},
                                       {kStart2, kStart2 + kTotal2, true}}));
    EXPECT_FALSE(vol->HasSearchedDrives());
    EXPECT_TRUE(vol->GetSearchedDrives().empty());
}

TEST_F(SearchDialog, DialogListsTheVolumesInTheOrderFound)
{
    Attach(Damaged({}));
    int explored = 0;
    SearchLogicalDrives(*vol, [&](NTFileSys &) { explored++; });
    // The script ran out at the dialog: its screen was kept, Esc cancelled it.
    ASSERT_EQ(uitest::g_exhausted, 1);
    EXPECT_EQ(explored, 0);
    int title = 0, first = 0, second = 0, third = 0;
    for (int r = 1; r <= 25; r++) {
        const std::string row = uitest::Text(uitest::g_captured, r, 1, 80);
        if (row.find("Logical Drives") != std::string::npos) title = r;
        if (row.find("Logical Drive 1") != std::string::npos) first = r;
        if (row.find("Logical Drive 2") != std::string::npos) second = r;
        if (row.find("Logical Drive 3") != std::string::npos) third = r;
    }
    EXPECT_EQ(title, 7);
    EXPECT_GT(first, title);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, 0);
}

// A pick whose boot sectors can no longer be read gets the boot sector's box
// and no explorer, even right after another volume was open in the object.
TEST_F(SearchDialog, PickWhoseBootSectorsBecameUnreadable)
{
    UiSetReportMode(true);
    Keys("Down Enter Up Enter Esc");
    Attach(Damaged({}));
    std::vector<uint64_t> explored;
    testing::internal::CaptureStderr();
    SearchLogicalDrives(*vol, [&](NTFileSys &v) {
        explored.push_back(v.GetStartOfPartition());
        bad = {kStart1, kStart1 + kTotal1};
    });
    const std::string err = testing::internal::GetCapturedStderr();
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(explored, (std::vector<uint64_t>{kStart2}));
    EXPECT_EQ(err, "No Valid Boot Sector Found\n");
}

// Nothing found: no dialog.
TEST_F(SearchDialog, NothingFoundShowsNoDialog)
{
    const std::string path = dir.path + "/blank.img";
    ASSERT_TRUE(Sh("truncate -s 8M '" + path + "'"));
    Attach(path);
    SearchLogicalDrives(*vol, [](NTFileSys &) { ADD_FAILURE() << "explored"; });
    EXPECT_EQ(uitest::g_exhausted, 0);
    EXPECT_FALSE(vol->HasSearchedDrives());
}

// More volumes than the list's first kilobyte holds (113): every one is kept
// and the dialog offers them all.
TEST_F(SearchDialog, EveryVolumeFoundIsKeptAndOffered)
{
    // 120 copies of the first volume's boot sector, each with a copy of its
    // MFT record 0 where the boot sector says (32 sectors on).
    constexpr uint32_t kCopies = 120, kStep = 64;
    const std::vector<char> boot = ReadSectors(base, kStart1);
    const std::vector<char> mft0 = ReadSectors(base, kStart1 + 32, 2);
    ASSERT_EQ(std::string(mft0.data(), 4), "FILE");
    const std::string path = dir.path + "/many.img";
    ASSERT_TRUE(Sh("truncate -s " + std::to_string((kStart1 + kCopies * kStep + 64) * 512) + " '" +
                   path + "'"));
    Found expect;
    for (uint32_t i = 0; i < kCopies; i++) {
        const uint64_t b = kStart1 + i * kStep;
        ASSERT_TRUE(PutSectors(path, b, boot));
        ASSERT_TRUE(PutSectors(path, b + 32, mft0));
        expect.emplace_back(b, kTotal1);
    }
    Keys("End");
    Attach(path);
    vol->ScanForLogicalDrives();
    Found found;
    for (const tagSearchedDrive &d : vol->GetSearchedDrives())
        found.emplace_back(d.dwBootSectorPosition, d.dwPartitionSize);
    EXPECT_EQ(found, expect);
    MakeNShowSearchedDrivesList(*vol);
    ASSERT_EQ(uitest::g_exhausted, 1);
    int last = 0;
    for (int r = 1; r <= 25; r++) {
        const std::string row = uitest::Text(uitest::g_captured, r, 1, 80);
        if (row.find("Logical Drive 120") != std::string::npos) last = r;
    }
    EXPECT_NE(last, 0);
}

// The explorer in the program: a volume chosen in "Logical Drives" opens in
// the explorer, which gives the dialog back when the user leaves it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/run_binary.h"

namespace {

TEST(ExplorerRun, AVolumeOpensInTheExplorerAndLeavingGivesTheListBack)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    // Disk 1, partitions, volume 2 (DATA): walk into PHOTOS, then leave the
    // explorer with Esc and "  Ok  ".
    RunResult r = RunQuorvel({disk}, "Enter Enter Down Enter Home dump Down Down Down Down Tab Enter dump "
                                     "Esc dump Enter Home dump Esc Esc Esc Enter");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 5u) << r.err;
    const Snapshot &open = r.shots[0];
    EXPECT_EQ(open.Text(2, 1, 14), "Directory Tree");
    EXPECT_EQ(open.Text(3, 2, 6), "\u2514\u25c4Root");
    EXPECT_EQ(open.Text(7, 2, 9), " \u251c\u25baPHOTOS");
    EXPECT_EQ(open.Attr(3, 4), 0x0B);
    EXPECT_NE(open.FindRow("ARCHIVE      <dir>"), 0);
    EXPECT_TRUE(open.AllAttr(open.FindRow("ARCHIVE      <dir>"), 28, 52, 0x1C));  // compressed
    EXPECT_EQ(open.Text(25, 53, 27), "\u2502Brimlot Quorvel for (NTFS)");

    // PHOTOS, then Enter on SUMMER~1: its files, the tree cursor on it.
    const Snapshot &in = r.shots[1];
    EXPECT_NE(in.FindRow("BEACHD~1 JPG"), 0);
    EXPECT_NE(in.FindRow("SUNSET   JPG"), 0);
    EXPECT_EQ(in.Text(8, 3, 10), "\u2502\u2514SUMMER~1");
    EXPECT_EQ(in.Text(24, 27, 38), "\u2502   0 Dir(s)    2 File(s) Deleted 0   ");

    EXPECT_NE(r.shots[2].FindRow("Are You Sure to Exit"), 0);

    // The list of logical drives again, the explorer gone.
    const Snapshot &back = r.shots[3];
    EXPECT_NE(back.FindRow("Logical Drives"), 0);
    EXPECT_EQ(back.FindRow("Directory Tree"), 0);
    EXPECT_EQ(back.Text(10, 17, 24), "Logical Drive 1     20MB");
    for (int row : {21, 22, 23}) EXPECT_TRUE(back.AllAttr(row, 10, 51, 0x9F)) << row;
}

// --save-to DIR: F2's path dialog opens on DIR, as an absolute path without
// its "..", and lists it.
TEST(ExplorerRun, SaveToOpensTheSaveDialogOnItsDirectory)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/out/inner'").c_str()), 0);
    // Disk 1, partitions, volume 1; every root entry marked, F2.
    RunResult r = RunQuorvel({"--save-to", dir.path + "/out/inner/..", disk},
                             "Enter Enter Enter Tab C-A F2 dump");
    EXPECT_EQ(r.status, 3) << r.err;  // the script ran out
    ASSERT_GE(r.shots.size(), 1u) << r.err;
    const Snapshot &s = r.shots[0];
    EXPECT_NE(s.FindRow("Select Path for Saving Files"), 0);
    const std::string shown = dir.path + "/out/";
    EXPECT_EQ(s.Text(17, 21, int(shown.size()) + 1), shown + " ");
    EXPECT_EQ(s.Text(7, 22, 14), "..            ");
    EXPECT_EQ(s.Text(8, 22, 14), "inner         ");
    EXPECT_EQ(s.Text(19, 45, 9), " New Dir ");
}

}  // namespace

namespace {

TEST(ExplorerRun, LongNamesStartsThePanesInTheLongNameView)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/testvol/scripts.img.gz", dir.path);
    if (disk.empty()) GTEST_SKIP() << "scripts.img.gz absent";
    // With --long-names the tree and the list show long names at once; F6
    // goes back to the 8.3 names. Without it the explorer starts in 8.3.
    const std::string keys = "Enter Enter Enter Home dump F6 dump Esc Enter Esc Esc Esc Enter";
    RunResult on = RunQuorvel({"--long-names", disk}, keys);
    ASSERT_EQ(on.status, 0) << on.err;
    ASSERT_GE(on.shots.size(), 2u) << on.err;
    EXPECT_NE(on.shots[0].FindRow("\u5199\u771f"), 0);             // 写真
    EXPECT_NE(on.shots[0].FindRow("\u0424\u043e\u0442\u043e"), 0);  // Фото
    EXPECT_EQ(on.shots[0].FindRow("__~1"), 0);
    EXPECT_NE(on.shots[1].FindRow("__~1"), 0);
    EXPECT_EQ(on.shots[1].FindRow("\u5199\u771f"), 0);

    RunResult off = RunQuorvel({disk}, keys);
    ASSERT_EQ(off.status, 0) << off.err;
    ASSERT_GE(off.shots.size(), 2u) << off.err;
    EXPECT_NE(off.shots[0].FindRow("__~1"), 0);
    EXPECT_NE(off.shots[1].FindRow("\u5199\u771f"), 0);
}

// Tools, "Deep Scan" on a volume a quick format wrote over: its bar runs in
// the bottom row while it reads, Esc and " Yes " stop it with nothing added,
// and a second run goes to the end and shows the old tree.
TEST(ExplorerRun, DeepScanRunsWithItsBarAndEscStopsIt)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/testvol/formatted.img.gz", dir.path);
    if (disk.empty()) GTEST_SKIP() << "formatted volume absent";
    // (The script ends on the box of the second run: its last snapshot.)
    RunResult r = RunQuorvel({disk}, "Enter Enter Enter A-t \"s\" dump ~Esc dump Enter dump "
                                     "A-t \"s\"");
    ASSERT_EQ(r.shots.size(), 4u) << r.err;
    const std::string bar = "\u2588\u2588\u2588";
    EXPECT_NE(r.shots[0].Text(25, 1, 80).find(bar), std::string::npos) << r.shots[0].Text(25, 1, 80);
    EXPECT_NE(r.shots[1].FindRow("Are You Sure To Exit"), 0);
    // Stopped: the explorer as it was, the bar gone.
    const Snapshot &stopped = r.shots[2];
    EXPECT_EQ(stopped.FindRow("Entries Found by Deep Scan"), 0);
    EXPECT_EQ(stopped.FindRow("PHOTOS"), 0);
    EXPECT_EQ(stopped.Text(25, 53, 27), "\u2502Brimlot Quorvel for (NTFS)");
    EXPECT_EQ(stopped.Text(25, 1, 80).find(bar), std::string::npos);
    // Run to the end: the old directories in the tree behind its box.
    EXPECT_NE(r.shots[3].FindRow("Entries Found by Deep Scan"), 0);
    EXPECT_NE(r.shots[3].FindRow("\u251c\u25baPHOTOS"), 0);
}

}  // namespace

// The program as a user meets it: start-up, the opening screen, the disk and
// operation dialogs, "Logical Drives" and the way out, run headless.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include "app/run_binary.h"

namespace {

const char kBlock[] = "\u2588";

std::string DemoDisk(TempDir &dir)
{
    return Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
}

void ExpectOpeningScreen(const Snapshot &s)
{
    EXPECT_EQ(s.Text(2, 15, 36), "Brimlot Quorvel For NTFS File System");
    EXPECT_TRUE(s.AllAttr(2, 15, 36, 0x94));
    EXPECT_EQ(s.Text(2, 14, 1), " ");
    EXPECT_EQ(s.Text(3, 19, 27), "Supports Windows NT/2000/XP");
    EXPECT_TRUE(s.AllAttr(3, 19, 27, 0x9F));
    // The version mark ends one column before the right edge.
    EXPECT_EQ(s.Text(25, 69, 12), "Version 1.0 ");
    EXPECT_TRUE(s.AllAttr(25, 69, 8, 0x1E));
    EXPECT_TRUE(s.AllAttr(25, 77, 3, 0x1C));
    EXPECT_EQ(s.Attr(25, 80), 0x1B);
    EXPECT_TRUE(s.AllAttr(25, 1, 68, 0x1B));
    EXPECT_EQ(s.Text(25, 1, 68), std::string(68, ' '));
    // The blue field and the band on the right, outside the dialog.
    for (int r : {1, 4, 5, 6, 21, 22, 23, 24}) EXPECT_TRUE(s.AllAttr(r, 1, 65, 0x9F)) << r;
    int blocks[25] = {0};
    for (int r = 1; r <= 24; r++) {
        for (int c = 66; c <= 80; c++) {
            bool banner = c >= 72 && c <= 76;
            if (banner && s.Text(r, c, 1) == kBlock) {
                EXPECT_EQ(s.Attr(r, c), 0x0C) << r << "," << c;
                blocks[r]++;
            } else {
                EXPECT_EQ(s.Text(r, c, 1), " ") << r << "," << c;
                EXPECT_EQ(s.Attr(r, c), 0x1B) << r << "," << c;
            }
        }
    }
    // Seven glyphs with their top rows at 22, 18, 14, 10, 7, 4 and 1.
    for (int top : {22, 18, 14, 10, 7, 4, 1})
        EXPECT_GT(blocks[top] + blocks[top + 1] + blocks[top + 2], 0) << "glyph at row " << top;
    EXPECT_FALSE(s.cursorVisible);
}

void ExpectListDialog(const Snapshot &s, const std::string &heading,
                      const std::vector<std::string> &lines)
{
    int col = 14 + (36 - static_cast<int>(heading.size())) / 2;
    EXPECT_EQ(s.Text(7, col, static_cast<int>(heading.size())), heading);
    EXPECT_EQ(s.Attr(7, col), 0x70);
    for (size_t i = 0; i < lines.size(); i++) {
        int row = 10 + static_cast<int>(i);
        EXPECT_EQ(s.Text(row, 17, static_cast<int>(lines[i].size())), lines[i]) << "row " << row;
        // The first line is highlighted while the list has the focus.
        EXPECT_EQ(s.Attr(row, 17), i == 0 ? 0x0F : 0x1F) << "row " << row;
    }
    EXPECT_NE(s.Text(17, 23, 8).find("Ok"), std::string::npos);
    EXPECT_NE(s.Text(17, 33, 8).find("Cancel"), std::string::npos);
    EXPECT_EQ(s.Attr(17, 24), 0x4F);
}

void ExpectCleanExit(const RunResult &r)
{
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.shots.empty());
    const Snapshot &last = r.shots.back();
    for (int row = 1; row <= 25; row++) {
        EXPECT_EQ(last.Text(row, 1, 80), std::string(80, ' ')) << row;
        EXPECT_TRUE(last.AllAttr(row, 1, 80, 0x07)) << row;
    }
    EXPECT_TRUE(last.cursorVisible);
}

}  // namespace

TEST(Startup, OpeningScreenAndDiskDialogThenExit)
{
    TempDir dir;
    std::string disk = DemoDisk(dir);
    ASSERT_FALSE(disk.empty());
    RunResult r = RunQuorvel({disk, disk}, "dump Esc Enter");
    ASSERT_GE(r.shots.size(), 2u) << r.err;
    ExpectOpeningScreen(r.shots[0]);
    ExpectListDialog(r.shots[0], "Select Disk for Partition Info", {"Hard Disk   1", "Hard Disk   2"});
    ExpectCleanExit(r);
}

TEST(Startup, ExitQuestionNoAndEscReturnToTheDiskDialog)
{
    TempDir dir;
    std::string disk = DemoDisk(dir);
    // Esc: the question; Right + Enter: " No "; Esc again, then Esc on the box;
    // finally Esc and Enter on " Yes ".
    RunResult r = RunQuorvel({disk}, "Esc dump Right Enter dump Esc Esc dump Esc Enter");
    ASSERT_EQ(r.shots.size(), 4u) << r.err;
    const Snapshot &q = r.shots[0];
    // One line centred on the 80 x 25 screen, in the reversed box attribute.
    EXPECT_EQ(q.Text(11, 30, 20), "Are You Sure To Exit");
    EXPECT_EQ(q.Attr(11, 30), 0x07);
    EXPECT_NE(q.Text(14, 29, 24).find("Yes"), std::string::npos);
    EXPECT_NE(q.Text(14, 29, 24).find("No"), std::string::npos);
    for (int i : {1, 2}) {
        EXPECT_EQ(r.shots[i].FindRow("Are You Sure To Exit"), 0);
        ExpectListDialog(r.shots[i], "Select Disk for Partition Info", {"Hard Disk   1"});
        ExpectOpeningScreen(r.shots[i]);
    }
    ExpectCleanExit(r);
}

TEST(Startup, CancelButtonLeavesTheDialogs)
{
    TempDir dir;
    std::string disk = DemoDisk(dir);
    // Enter on "Cancel" in the operation dialog goes back to the disk dialog;
    // Enter on "Cancel" there leads to the exit question.
    RunResult r = RunQuorvel({disk}, "Enter Tab Tab dump Enter dump Tab Tab Enter dump Enter");
    ASSERT_EQ(r.shots.size(), 4u) << r.err;
    EXPECT_NE(r.shots[0].FindRow("Select Operation"), 0);
    EXPECT_NE(r.shots[1].FindRow("Select Disk for Partition Info"), 0);
    EXPECT_NE(r.shots[2].FindRow("Are You Sure To Exit"), 0);
    ExpectCleanExit(r);
}

TEST(Startup, LogicalDrivesOfTheDemoDisk)
{
    TempDir dir;
    std::string disk = DemoDisk(dir);
    // Disk 1, " Use Partition Information ", open the first partition (it
    // loads, the explorer is left with Esc and "  Ok  ", and the list comes
    // back), then the second, then leave. A plain key after each Enter keeps
    // the dump from being taken while the volume loads (only a blocking read
    // passes a plain key).
    RunResult r = RunQuorvel(
        {disk}, "Enter dump Enter dump Enter Esc Enter Down dump Enter Esc Enter Up dump Esc Esc Esc Enter");
    ASSERT_EQ(r.shots.size(), 5u) << r.err;
    ExpectListDialog(r.shots[0], "Select Operation",
                     {" Use Partition Information ", " Search Partition in HardDisk "});
    const Snapshot &ld = r.shots[1];
    EXPECT_NE(ld.FindRow("Logical Drives"), 0);
    EXPECT_EQ(ld.Text(10, 17, 16), "Logical Drive 1 ");
    EXPECT_EQ(ld.Text(11, 17, 16), "Logical Drive 2 ");
    EXPECT_EQ(ld.Text(12, 17, 1), " ");
    // After a volume is loaded, the same list comes back, nothing else left over.
    EXPECT_EQ(ld.Text(10, 17, 24), "Logical Drive 1     20MB");
    EXPECT_EQ(ld.Text(11, 17, 24), "Logical Drive 2     12MB");
    for (int i : {2, 3}) {
        EXPECT_EQ(r.shots[i].Text(10, 17, 24), ld.Text(10, 17, 24));
        EXPECT_EQ(r.shots[i].Text(11, 17, 24), ld.Text(11, 17, 24));
        for (int row : {21, 22, 23}) {
            EXPECT_TRUE(r.shots[i].AllAttr(row, 10, 51, 0x9F)) << row;
            EXPECT_EQ(r.shots[i].Text(row, 10, 51), std::string(51, ' ')) << row;
        }
    }
    EXPECT_EQ(r.shots[2].Attr(11, 17), 0x0F);
    EXPECT_EQ(r.shots[3].Attr(10, 17), 0x0F);
    EXPECT_EQ(r.err, "");
    ExpectCleanExit(r);
}

TEST(Startup, SamplesShowTheirNtfsPartition)
{
    std::string samples = SamplesDir();
    if (samples.empty()) GTEST_SKIP() << "no shared samples";
    struct Case {
        const char *image;
        const char *line;
    } cases[] = {
        {"ntfs-ptrn.raw.gz", "Logical Drive 1   1021MB"},
        {"ntfs-si-vs-fn.raw.gz", "Logical Drive 1   1021MB"},
        {"ntfs-lastaccess.raw.gz", "Logical Drive 1    253MB"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string disk = Gunzip(samples + "/" + c.image, dir.path);
        ASSERT_FALSE(disk.empty()) << c.image;
        RunResult r = RunQuorvel({disk}, "Enter Enter dump Esc Esc Esc Enter");
        ASSERT_EQ(r.shots.size(), 2u) << c.image << r.err;
        EXPECT_EQ(r.shots[0].Text(10, 17, 24), c.line) << c.image;
        EXPECT_EQ(r.shots[0].Text(11, 17, 16), std::string(16, ' ')) << c.image;
        EXPECT_EQ(r.status, 0) << c.image;
    }
}

TEST(Startup, VolumeImageIsOneLogicalDrive)
{
    TempDir dir;
    std::string vol = Gunzip(SourceDir() + "/data/testvol/modern.img.gz", dir.path);
    if (vol.empty()) GTEST_SKIP() << "test volume missing";
    struct stat st;
    ASSERT_EQ(stat(vol.c_str(), &st), 0);
    RunResult r = RunQuorvel({vol}, "Enter Enter dump Esc Esc Esc Enter");
    ASSERT_EQ(r.shots.size(), 2u) << r.err;
    EXPECT_EQ(r.shots[0].Text(10, 17, 16), "Logical Drive 1 ");
    EXPECT_EQ(r.status, 0);
}

TEST(Startup, ScriptRunningOutEndsWithStatus3)
{
    TempDir dir;
    std::string disk = DemoDisk(dir);
    RunResult r = RunQuorvel({disk}, "Enter");
    EXPECT_EQ(r.status, 3);
    ASSERT_EQ(r.shots.size(), 1u);
    EXPECT_NE(r.shots[0].FindRow("Select Operation"), 0);
}

TEST(Startup, UnusableDisksStopBeforeTheScreen)
{
    TempDir dir;
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {dir.path + "/missing.img", "No such file or directory"},
        {dir.path, "directory"},
    };
    for (const Case &c : cases) {
        RunResult r = RunQuorvel({c.path}, "Esc Enter");
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(r.shots.empty()) << "the screen was touched";
    }
}

// A plain file this user may not read is named with that reason, not with
// the hint meant for disk devices. (Run as another user, since root reads
// every file.)
TEST(Startup, UnreadableFileNamesTheRealReason)
{
    if (geteuid() != 0 || system("command -v runuser >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    TempDir dir;  // (made 0700: another user cannot even look inside)
    const std::string disk = DemoDisk(dir);
    // The other user runs a copy of the program from a directory open to
    // everyone: the build may lie where that user cannot go (a private
    // temporary directory, /root).
    TempDir bin;
    const std::string program = bin.path + "/quorvel";
    ASSERT_EQ(chmod(bin.path.c_str(), 0755), 0);
    ASSERT_EQ(system(("cp '" + std::string(QUORVEL_BINARY) + "' '" + program + "'").c_str()), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    if (system(("runuser -u nobody -- '" + program + "' --version >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "user nobody cannot run a program from " << bin.path;
    const std::string err = dir.path + "/err";
    const std::string cmd =
        "runuser -u nobody -- '" + program + "' --list '" + disk + "' >/dev/null 2>'" + err + "'";
    const int st = system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "quorvel: cannot open " + disk +
                        ": Permission denied (this user may not read the file)\n");
}

TEST(Startup, NoTerminalWithoutKeysIsAnError)
{
    TempDir dir;
    std::string disk = DemoDisk(dir);
    RunResult r = RunQuorvel({disk});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // A dump file for a run on the terminal is checked before the terminal.
    RunResult d = RunQuorvel({"--dump", dir.path + "/no/such/dir/dump", disk});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "quorvel: cannot write " + dir.path + "/no/such/dir/dump: No such file or directory\n");
}

// --disks: what the disk dialog would offer, one line per disk, with the
// dialog's name for it, the path, the format, the size and the model (none
// for images).
TEST(Startup, DisksListsWhatTheDialogOffers)
{
    TempDir dir;
    const std::string disk = DemoDisk(dir);
    const std::string small = dir.path + "/small.img";
    ASSERT_EQ(system(("head -c 1536 '" + disk + "' > '" + small + "'").c_str()), 0);
    RunResult r = RunQuorvel({"--disks", disk, small});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hard Disk   1\t" + disk + "\traw\t48.0 MiB (50331648 bytes)\t-\n" +
                         "Hard Disk   2\t" + small + "\traw\t1.5 KiB (1536 bytes)\t-\n");
    EXPECT_EQ(RunQuorvel({"--disks", "--list", disk}).status, 2);
}

TEST(Startup, CommandLine)
{
    RunResult help = RunQuorvel({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: quorvel"), std::string::npos);
    RunResult version = RunQuorvel({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("1.0"), std::string::npos);
    for (auto args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--keys"}, {"--list"}, {"--list", "a", "b"}, {"--volume", "0", "--list", "x"},
             {"--search", "x"}}) {
        RunResult r = RunQuorvel(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

TEST(Startup, SourcesAreOpenedReadOnly)
{
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace not installed";
    TempDir dir;
    std::string disk = DemoDisk(dir);
    std::string keys = dir.path + "/k";
    FILE *f = fopen(keys.c_str(), "w");
    fputs("Enter Enter Enter Down Enter Esc Esc Esc Enter", f);
    fclose(f);
    std::string trace = dir.path + "/trace";
    // (LeakSanitizer cannot work under ptrace; a sanitizer build of the
    // suite runs this test too.)
    std::string cmd = "export ASAN_OPTIONS=detect_leaks=0; strace -f -qq -e trace=open,openat,creat -o '" + trace + "' '" +
                      QUORVEL_BINARY + "' --keys '" + keys + "' '" + disk + "' >/dev/null 2>&1; " +
                      "strace -f -qq -e trace=open,openat,creat -o '" + trace + "2' '" +
                      QUORVEL_BINARY + "' --list '" + disk + "' >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    for (const char *suffix : {"", "2"}) {
        std::string grep = "grep -F '" + disk + "' '" + trace + suffix + "'";
        FILE *p = popen(grep.c_str(), "r");
        char line[1024];
        int opens = 0;
        while (fgets(line, sizeof line, p)) {
            opens++;
            std::string l = line;
            EXPECT_NE(l.find("O_RDONLY"), std::string::npos) << l;
            EXPECT_EQ(l.find("O_WRONLY"), std::string::npos) << l;
            EXPECT_EQ(l.find("O_RDWR"), std::string::npos) << l;
            EXPECT_EQ(l.find("O_CREAT"), std::string::npos) << l;
        }
        pclose(p);
        EXPECT_GT(opens, 0);
    }
}

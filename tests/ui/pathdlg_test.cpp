// The path and file chooser on a real directory tree, with the drives taken
// from a mount table made for the test: layout, focus, moving and scrolling,
// first-letter jumps, entering directories and drives, an unreadable or
// vanished directory, and choosing the save directory.
#include "ui/pathdlg.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/dosfiles.h"
#include "uitest.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// "ÜBER.txt" in UTF-8, and as the screen shows it (code page 437).
const char kUber[] = "\xc3\x9c" "BER.txt";
const char kUberShown[] = "\x9a" "BER.txt";
// Names and dirs of the tree, as they sort.
const char *const kFiles[] = {"Beta.doc", "alpha.txt", "name with spaces.txt", "pear.txt",
                              "plum.txt", "prune.txt", kUber};
const char *const kDirs[] = {"gone", "many", "mnt", "mnt2", "sub", "zeta dir"};

class PathChooser : public ScreenTest {
protected:
    std::string root;  // the temporary directory
    std::string tree;  // root + "/tree/": what the chooser browses
    std::string oldCwd;
    std::vector<std::string> drives;

    void SetUp() override
    {
        ScreenTest::SetUp();
        char tmpl[] = "/tmp/qvpathXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        tree = root + "/tree/";
        fs::create_directories(tree);
        for (const char *f : kFiles) std::ofstream(tree + f) << "x";
        for (const char *d : kDirs) fs::create_directories(tree + d);
        std::ofstream(tree + "mnt/mfile.txt") << "x";
        std::ofstream(tree + "sub/inner.txt") << "x";
        fs::create_directories(tree + "sub/deep");
        for (int i = 1; i <= 12; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "f%02d", i);
            std::ofstream(tree + "many/" + name) << "x";
        }
        // Drives: the root, /etc, /usr, /var and two mounts inside the tree;
        // a mount point that does not exist and a read-only one are left out.
        std::ofstream(root + "/mountinfo")
            << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
            << "2 1 8:2 / /var rw - ext4 /dev/sda2 rw\n"
            << "3 1 8:3 / /usr rw - ext4 /dev/sda3 rw\n"
            << "4 1 8:4 / /etc rw - ext4 /dev/sda4 rw\n"
            << "5 1 8:5 / " << tree << "mnt rw - ext4 /dev/sdb1 rw\n"
            << "6 1 8:6 / " << tree << "mnt2 rw - ext4 /dev/sdb2 rw\n"
            << "7 1 8:7 / /qv-no-such-mount rw - ext4 /dev/sdc1 rw\n"
            << "8 1 8:8 / /opt ro - ext4 /dev/sdc2 ro\n";
        DosSetMountTableFile(root + "/mountinfo");
        drives = {"/", "/etc", tree + "mnt", tree + "mnt2", "/usr", "/var"};
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd = buf;
        ASSERT_EQ(chdir(tree.c_str()), 0);
    }
    void TearDown() override
    {
        DosSetMountTableFile("");
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        fs::remove_all(root);
        ScreenTest::TearDown();
    }

    // Runs the chooser on start with the key script; the result code.
    int Choose(const std::string &keys, std::string &path, bool dirsOnly,
               const char *pattern = "*.*")
    {
        Keys(keys);
        return GetFileName(path, "Select Path", dirsOnly ? 1 : 0, pattern, nullptr, 0);
    }
    // The name shown on row `row` (0-7) of the pane whose text starts at col,
    // without the blanks after it.
    static std::string Entry(const VideoState &v, int row, int col)
    {
        std::string s = Text(v, 7 + row, col, 14);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

TEST_F(PathChooser, FileModeLayout)
{
    FillPattern();
    const VideoState before = g_video;
    std::string path = tree;
    EXPECT_EQ(Choose("", path, false), 27);
    EXPECT_TRUE(SameCells(before, g_video));
    const VideoState &v = g_captured;

    // Box rows 3-21, columns 10-70, shadowed; title centred in 07h.
    EXPECT_EQ(Ch(v, 3, 10), 0xDA);
    EXPECT_EQ(Ch(v, 21, 70), 0xD9);
    EXPECT_EQ(At(v, 4, 11), 0x70);
    EXPECT_EQ(At(v, 10, 72), 0x08);
    EXPECT_EQ(At(v, 22, 12), 0x08);
    EXPECT_EQ(Text(v, 3, 34, 11), "Select Path");
    EXPECT_EQ(At(v, 3, 34), 0x07);
    EXPECT_EQ(Text(v, 5, 13, 6), "Files:");
    EXPECT_EQ(Text(v, 5, 31, 12), "Directories:");
    EXPECT_EQ(Text(v, 5, 50, 7), "Drives:");
    EXPECT_EQ(At(v, 5, 31), 0x70);
    // The three panes, rows 6-15.
    for (auto [left, right] : {std::pair{12, 28}, {30, 46}, {49, 66}}) {
        EXPECT_EQ(Ch(v, 6, left), 0xDA);
        EXPECT_EQ(Ch(v, 15, right), 0xD9);
        EXPECT_EQ(At(v, 10, left), 0x1F);
    }
    // Files sorted, long names cut to the pane, UTF-8 shown in code page 437.
    const char *const files[] = {"Beta.doc", "alpha.txt", "name with spac", "pear.txt",
                                 "plum.txt", "prune.txt", kUberShown, ""};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(Entry(v, r, 13), files[r]) << r;
    const char *const dirs[] = {"..", "gone", "many", "mnt", "mnt2", "sub", "zeta dir", ""};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(Entry(v, r, 31), dirs[r]) << r;
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(Entry(v, r, 50), r < 6 ? drives[size_t(r)].substr(0, 14) : "") << r;
    // The bar: 14 cells on the first file; the cursor at its start.
    EXPECT_EQ(At(v, 7, 13), 0x0F);
    EXPECT_EQ(At(v, 7, 26), 0x0F);
    EXPECT_EQ(At(v, 7, 27), 0x1F);
    EXPECT_EQ(At(v, 8, 13), 0x1F);
    EXPECT_EQ(v.cursorRow + 1, 7);
    EXPECT_EQ(v.cursorCol + 1, 13);
    EXPECT_EQ(v.cursorStart, 8);
    // Path line and buttons.
    EXPECT_EQ(Text(v, 17, 12, int(tree.size())), tree);
    EXPECT_EQ(Text(v, 17, 12 + int(tree.size()), 58 - int(tree.size())),
              std::string(size_t(58 - int(tree.size())), ' '));
    EXPECT_EQ(At(v, 17, 12), 0x70);
    EXPECT_EQ(Text(v, 19, 31, 8), "   Ok   ");
    EXPECT_EQ(Text(v, 19, 41, 8), " Cancel ");
    EXPECT_EQ(At(v, 19, 31), 0x4F);
}

TEST_F(PathChooser, DirectoriesOnlyLayout)
{
    FillPattern();
    const VideoState before = g_video;
    std::string path = tree;
    EXPECT_EQ(Choose("", path, true), 27);
    EXPECT_TRUE(SameCells(before, g_video));
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 3, 19), 0xDA);
    EXPECT_EQ(Ch(v, 21, 61), 0xD9);
    EXPECT_EQ(At(v, 10, 63), 0x08);
    EXPECT_EQ(Text(v, 5, 22, 12), "Directories:");
    EXPECT_EQ(Text(v, 5, 41, 7), "Drives:");
    EXPECT_EQ(Ch(v, 6, 21), 0xDA);
    EXPECT_EQ(Ch(v, 15, 37), 0xD9);
    EXPECT_EQ(Ch(v, 6, 40), 0xDA);
    EXPECT_EQ(Ch(v, 15, 57), 0xD9);
    EXPECT_EQ(Entry(v, 0, 22), "..");
    EXPECT_EQ(At(v, 7, 22), 0x0F);  // the focus starts on the directories
    EXPECT_EQ(Entry(v, 0, 41), "/");
    EXPECT_EQ(Text(v, 19, 31, 8), "   Ok   ");
    EXPECT_EQ(Text(v, 19, 41, 8), " Cancel ");
}

TEST_F(PathChooser, FilesAreChosenByEnterOrOkAndCancelLeavesThePath)
{
    struct Case { const char *keys; int result; std::string path; };
    const std::string given = tree + "alpha.txt";  // opens on its directory
    const Case cases[] = {
        {"Enter", 13, tree + "Beta.doc"},
        {"Down Down Down Enter", 13, tree + "pear.txt"},
        {"Tab Tab Tab Enter", 13, tree + "Beta.doc"},  // Ok, after the two other panes
        {"S-Tab S-Tab Enter", 13, tree + "Beta.doc"},
        {"Tab Tab Tab Tab Enter", 27, given},          // Cancel
        {"S-Tab Enter", 27, given},                    // before the file pane: the last button
        {"Down Esc", 27, given},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string path = given;
        EXPECT_EQ(Choose(c.keys, path, false), c.result);
        EXPECT_EQ(path, c.path);
        ExpectAllKeysUsedNoWait();
    }
}

TEST_F(PathChooser, EnteringDirectoriesAndGoingUp)
{
    struct Case { const char *keys; bool dirsOnly; std::string start; int result; std::string path; };
    const Case cases[] = {
        {"Down Down Down Down Down Enter Tab Tab Enter", true, tree, 13, tree + "sub/"},
        {"Down Down Down Down Down Enter Enter Tab Tab Enter", true, tree, 13, tree},
        {"Down Down Down Down Down Down Enter Tab Tab Enter", true, tree, 13, tree + "zeta dir/"},
        {"Enter Tab Tab Enter", true, tree, 13, root + "/"},
        // No files: the focus starts on the directories; Ok without a file
        // sends it back there, and the file pane is skipped going back.
        {"Tab Tab Enter Enter Tab Tab Enter", false, tree + "sub/deep/", 13, tree + "sub/inner.txt"},
        {"S-Tab Enter", false, tree + "sub/deep/", 27, tree + "sub/deep/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string path = c.start;
        EXPECT_EQ(Choose(c.keys, path, c.dirsOnly), c.result);
        EXPECT_EQ(path, c.path);
        ExpectAllKeysUsedNoWait();
    }
}

TEST_F(PathChooser, TheRootHasNoWayUp)
{
    std::vector<std::string> files, dirs;
    MakeDirList("/*.*", files, dirs, 1);
    EXPECT_TRUE(files.empty());
    for (const std::string &n : dirs) {
        EXPECT_NE(n, "..");
        EXPECT_NE(n, ".");
    }
}

TEST_F(PathChooser, UpAndDownScrollThePaneAtItsEdges)
{
    struct Case { const char *keys; const char *top; int barRow; const char *bar; };
    const Case cases[] = {
        {"Down Down", "f01", 2, "f03"},
        {"Down Down Down Down Down Down Down Down Down", "f03", 7, "f10"},
        {"Down Down Down Down Down Down Down Down Down Down Down Down Down", "f05", 7, "f12"},
        {"Down Down Down Down Down Down Down Down Down Up Up Up Up Up Up Up Up", "f02", 0, "f02"},
        {"Up", "f01", 0, "f01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string path = tree + "many/";
        EXPECT_EQ(Choose(c.keys, path, false), 27);
        EXPECT_EQ(Entry(g_captured, 0, 13), c.top);
        EXPECT_EQ(Entry(g_captured, c.barRow, 13), c.bar);
        EXPECT_EQ(At(g_captured, 7 + c.barRow, 13), 0x0F);
        EXPECT_EQ(g_captured.cursorRow + 1, 7 + c.barRow);
        // The rows keep consecutive names.
        for (int r = 1; r < 8; ++r) {
            const std::string above = Entry(g_captured, r - 1, 13), here = Entry(g_captured, r, 13);
            EXPECT_EQ(std::stoi(here.substr(1)), std::stoi(above.substr(1)) + 1) << r;
        }
    }
}

TEST_F(PathChooser, FirstLetterJumps)
{
    struct Case { const char *keys; const char *file; };
    const Case cases[] = {
        {"\"p\" Enter", "pear.txt"},
        {"\"pr\" Enter", "prune.txt"},    // R in the second place, from pear on
        {"\"PL\" Enter", "plum.txt"},
        {"\"a\" Enter", "alpha.txt"},     // either case
        {"\"n\" Enter", "name with spaces.txt"},
        {"\"px\" Enter", "pear.txt"},     // no match leaves the entry
        {"Down Down Down Down \"p\" Enter", "plum.txt"},  // from the current entry on
        {"\"p\" Down \"r\" Enter", "plum.txt"},  // an extended key starts the word again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string path = tree;
        EXPECT_EQ(Choose(c.keys, path, false), 13);
        EXPECT_EQ(path, tree + c.file);
    }

    // The found entry is drawn on the top row, the cursor after the letters.
    std::string path = tree;
    EXPECT_EQ(Choose("\"pr\"", path, false), 27);
    EXPECT_EQ(Entry(g_captured, 0, 13), "prune.txt");
    EXPECT_EQ(Entry(g_captured, 1, 13), kUberShown);
    EXPECT_EQ(Entry(g_captured, 2, 13), "");
    EXPECT_EQ(At(g_captured, 7, 13), 0x0F);
    EXPECT_EQ(g_captured.cursorCol + 1, 15);
}

TEST_F(PathChooser, LettersTypedBeforeTabOrEnterDoNotCarryOver)
{
    struct Case { const char *keys; std::string path; };
    const Case cases[] = {
        // "s" finds sub; after going round with Tab, "z" is a first letter.
        {"\"s\" Tab Tab Tab Tab \"z\" Enter Tab Tab Enter", tree + "zeta dir/"},
        // After entering sub, "d" is a first letter again.
        {"\"s\" Enter \"d\" Enter Tab Tab Enter", tree + "sub/deep/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string path = tree;
        EXPECT_EQ(Choose(c.keys, path, true), 13);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(PathChooser, APaneRedrawnForAnotherKeepsItsBarOnItsEntry)
{
    // "many" is the third directory, on row 2; a jump in the file pane
    // redraws every pane.
    std::string path = tree;
    EXPECT_EQ(Choose("Tab Down Down S-Tab \"p\" Tab", path, false), 27);
    EXPECT_EQ(Entry(g_captured, 0, 31), "..");
    EXPECT_EQ(Entry(g_captured, 2, 31), "many");
    EXPECT_EQ(At(g_captured, 9, 31), 0x0F);
    EXPECT_EQ(Entry(g_captured, 0, 13), "pear.txt");
}

TEST_F(PathChooser, DrivesAreTheRootAndTheWritableMountsThatCanBeEntered)
{
    uint8_t count = 0;
    std::vector<std::string> got;
    NoOfDisks(count, got);
    EXPECT_EQ(got, drives);
    EXPECT_EQ(count, drives.size());
    const std::vector<const char *> s = GetLogicalDrivesStrings(count, got);
    ASSERT_EQ(s.size(), count);
    for (uint8_t k = 0; k < count; ++k) EXPECT_EQ(s[k], drives[k]);
}

TEST_F(PathChooser, DrivesAreEnteredAndFoundByTheirFirstLetter)
{
    struct Case { const char *keys; std::string start, path; };
    const Case cases[] = {
        {"Tab Enter Tab Enter", tree, "/"},
        {"Tab \"v\" Enter Tab Enter", tree, "/var/"},
        {"Tab \"E\" Enter Tab Enter", tree, "/etc/"},
        {"Tab \"t\" Enter Tab Enter", tree, tree + "mnt/"},
        {"Tab \"tt\" Enter Tab Enter", tree, tree + "mnt2/"},  // the same letter steps on
        {"Tab \"ttt\" Enter Tab Enter", tree, tree + "mnt/"},  // and goes round
        {"Tab \"q\" Enter Tab Enter", tree, "/"},              // no such drive
        // Inside a mount, that mount is the current drive.
        {"Tab Up Enter Tab Enter", tree + "mnt/", "/etc/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string path = c.start;
        EXPECT_EQ(Choose(c.keys, path, true), 13);
        EXPECT_EQ(path, c.path);
        ExpectAllKeysUsedNoWait();
    }
}

TEST_F(PathChooser, OpensOnTheCurrentDirectoryAndFallsBackToTheFirstDrive)
{
    std::string path;
    ASSERT_EQ(chdir((tree + "sub").c_str()), 0);
    EXPECT_EQ(Choose("Tab Tab Enter", path, true), 13);
    EXPECT_EQ(path, tree + "sub/");

    path = tree + "missing/";  // nothing to list
    EXPECT_EQ(Choose("Tab Tab Enter", path, true), 13);
    EXPECT_EQ(path, "/");

    ASSERT_EQ(chdir((tree + "gone").c_str()), 0);
    ASSERT_EQ(rmdir((tree + "gone").c_str()), 0);  // no current directory at all
    path.clear();
    EXPECT_EQ(Choose("Tab Tab Enter", path, true), 13);
    EXPECT_EQ(path, "/");
}

TEST_F(PathChooser, APatternFiltersTheFilesOnly)
{
    std::string path = tree;
    EXPECT_EQ(Choose("", path, false, "*.TXT"), 27);
    const char *const files[] = {"alpha.txt", "name with spac", "pear.txt", "plum.txt",
                                 "prune.txt", kUberShown, ""};
    for (int r = 0; r < 7; ++r) EXPECT_EQ(Entry(g_captured, r, 13), files[r]) << r;
    EXPECT_EQ(Entry(g_captured, 6, 31), "zeta dir");
}

struct CallbackArgs {
    int calls = 0;
    std::string file, dir, drive, path;
} g_cb;
void RecordCallback(const char *file, const char *dir, const char *drive, const char *path)
{
    ++g_cb.calls;
    g_cb.file = file ? file : "";
    g_cb.dir = dir ? dir : "";
    g_cb.drive = drive;
    g_cb.path = path;
}

TEST_F(PathChooser, AFurtherButtonRunsItsCallbackAndTheDialogGoesOn)
{
    const tagButtonInfo buttons[] = {
        {nullptr, "  Ok  "}, {nullptr, "Cancel"}, {RecordCallback, " View "}};
    g_cb = {};
    Keys("Tab Tab Tab Tab Tab Enter Esc");
    std::string path = tree;
    EXPECT_EQ(GetFileName(path, "Select Path", 0, "*.*", buttons, 3), 27);
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(g_cb.calls, 1);
    EXPECT_EQ(g_cb.file, "Beta.doc");
    EXPECT_EQ(g_cb.dir, "..");
    EXPECT_EQ(g_cb.drive, "/");
    EXPECT_EQ(g_cb.path, tree);
}

// ---------------------------------------------------------------------------
// Choosing the save directory

std::string g_doomed;
std::string g_thenKeys;
int g_phase = 0;
// When the script runs out the first time: removes g_doomed, then goes on
// with g_thenKeys.
int RemoveThenGoOn()
{
    if (g_phase++ == 0) {
        EXPECT_EQ(rmdir(g_doomed.c_str()), 0);
        std::string err;
        EXPECT_TRUE(HeadlessStartScript(g_thenKeys, "", err)) << err;
        return HeadlessGetch();
    }
    return CaptureAndEsc();
}

TEST_F(PathChooser, SavePathBecomesTheCurrentDirectory)
{
    Keys("Down Down Down Down Down Enter Tab Tab Enter");
    EXPECT_EQ(ChangeSavePath(), 1);
    std::string cwd;
    ASSERT_TRUE(DosGetCurrentDir(cwd));
    EXPECT_EQ(cwd, tree + "sub/");

    Keys("Esc");
    EXPECT_EQ(ChangeSavePath(), 0);
    ASSERT_TRUE(DosGetCurrentDir(cwd));
    EXPECT_EQ(cwd, tree + "sub/");
}

TEST_F(PathChooser, ADirectoryThatCannotBeEnteredIsRefused)
{
    // "gone" is found and then removed before Enter: its listing comes out
    // empty, the focus passes to the drives, Tab reaches Ok, and the chosen
    // directory cannot be made current.
    g_doomed = tree + "gone";
    g_thenKeys = "Enter Tab Enter";
    g_phase = 0;
    HeadlessSetExhaustedHook(RemoveThenGoOn);
    Keys("\"g\"");
    UiSetReportMode(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ChangeSavePath(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Can not select specified path\n");
    EXPECT_EQ(g_phase, 1);
    EXPECT_EQ(HeadlessKeysLeft(), 0);
    std::string cwd;
    ASSERT_TRUE(DosGetCurrentDir(cwd));
    EXPECT_EQ(cwd, tree);
}

// ---------------------------------------------------------------------------
// Making a directory from the save dialog (" New Dir ", the third button: from
// the directory pane, Tab goes to the drives, Ok, Cancel and then New Dir)

const char kToNewDir[] = "Tab Tab Tab Tab Enter ";

// The first row (1-based) of v whose text holds s, or 0.
int FindRow(const VideoState &v, const std::string &s)
{
    for (int r = 1; r <= 25; ++r)
        if (Text(v, r, 1, 80).find(s) != std::string::npos) return r;
    return 0;
}

// Every path under dir, links not followed.
std::set<std::string> Everything(const std::string &dir)
{
    std::set<std::string> all;
    for (const auto &e : fs::recursive_directory_iterator(dir)) all.insert(e.path().string());
    return all;
}

TEST_F(PathChooser, NewDirMakesTheDirectoryAndEntersItWithOkToChooseIt)
{
    // The dialog while the name is asked for, and after it was given.
    Keys(std::string(kToNewDir) + "\"fresh\"");
    EXPECT_EQ(ChangeSavePath(), 0);
    int row = FindRow(g_captured, " New Directory ");
    ASSERT_NE(row, 0);
    EXPECT_NE(Text(g_captured, row + 1, 1, 80).find("Enter the Name of the New Directory"),
              std::string::npos);
    EXPECT_NE(Text(g_captured, row + 2, 1, 80).find("fresh"), std::string::npos);
    EXPECT_FALSE(fs::exists(tree + "fresh"));  // nothing before Enter

    Keys(std::string(kToNewDir) + "\"fresh\" Enter");
    EXPECT_EQ(ChangeSavePath(), 0);  // the script runs out: Esc cancels
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tree + "fresh")));
    const VideoState &v = g_captured;
    EXPECT_EQ(Text(v, 17, 21, int(tree.size()) + 6), tree + "fresh/");
    EXPECT_EQ(Entry(v, 0, 22), "..");
    EXPECT_EQ(Entry(v, 1, 22), "");
    // Three buttons in the dialog's own layout, the focus on Ok.
    EXPECT_EQ(Text(v, 19, 25, 8), "\x10  Ok  \x11");
    EXPECT_EQ(Text(v, 19, 35, 8), " Cancel ");
    EXPECT_EQ(Text(v, 19, 45, 9), " New Dir ");
    for (int col : {25, 35, 45}) EXPECT_EQ(At(v, 19, col), 0x4F) << col;
    EXPECT_EQ(FindRow(v, " New Directory "), 0);  // the box is gone
    std::string cwd;
    ASSERT_TRUE(DosGetCurrentDir(cwd));
    EXPECT_EQ(cwd, tree);

    // Enter then chooses it; a name in code page 437 is made in UTF-8; Esc
    // in the name box makes nothing and the dialog goes on.
    struct Case { std::string keys; std::string cwd; };
    const Case cases[] = {
        {std::string(kToNewDir) + "\"late\" Enter Enter", tree + "late/"},
        {std::string(kToNewDir) + "\"\xc3\xa9t\xc3\xa9 2\" Enter Enter", tree + "\xc3\xa9t\xc3\xa9 2/"},
        {std::string(kToNewDir) + "\"never\" Esc S-Tab S-Tab Enter", tree},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(chdir(tree.c_str()), 0);
        Keys(c.keys);
        EXPECT_EQ(ChangeSavePath(), 1);
        ExpectAllKeysUsedNoWait();
        ASSERT_TRUE(DosGetCurrentDir(cwd));
        EXPECT_EQ(cwd, c.cwd);
    }
    EXPECT_FALSE(fs::exists(tree + "never"));
}

// A small read-only directory: a read-only tmpfs for root (whom permissions
// do not stop), a directory without write permission for anyone else.
struct ReadOnlyDir {
    explicit ReadOnlyDir(const std::string &path) : path(path)
    {
        fs::create_directories(path);
        if (geteuid() == 0) {
            mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
            err = EROFS;
            ok = mounted;
        } else {
            ok = chmod(path.c_str(), 0555) == 0;
            err = EACCES;
        }
    }
    ~ReadOnlyDir()
    {
        if (mounted) umount(path.c_str());
        chmod(path.c_str(), 0755);
    }
    std::string path;
    bool mounted = false, ok = false;
    int err = 0;
};

TEST_F(PathChooser, NewDirRefusesWhatIsNotOneNewNameAndMakesNothing)
{
    // A link whose target does not exist: a mkdir through it would make
    // the target.
    ASSERT_EQ(symlink((root + "/outside").c_str(), (tree + "trap").c_str()), 0);
    ReadOnlyDir ro(root + "/ro");
    std::string tooLong;
    for (int i = 0; i < 128; ++i) tooLong += "\xc3\xa9";  // 256 bytes in UTF-8

    struct Case { std::string start, typed, message; };
    std::vector<Case> cases = {
        {"", "", "No Name Given for the New Directory"},
        {"", "\"a/b\"", "A Directory Name Can not Hold \"/\""},
        {"", "\"/\"", "A Directory Name Can not Hold \"/\""},
        {"", "\".\"", "\".\" Is Not a Name for a New Directory"},
        {"", "\"..\"", "\"..\" Is Not a Name for a New Directory"},
        {"", "\"sub\"", "sub Already Exists"},
        {"", "\"alpha.txt\"", "alpha.txt Already Exists"},  // a file, not listed here
        {"", "\"trap\"", "trap Already Exists"},
        {"", "\"" + tooLong + "\"", "Name Too Long: at Most 255 Bytes Here, Not 256"},
    };
    if (ro.ok)
        cases.push_back({ro.path, "\"fresh\"",
                         std::string("Can not Make Directory fresh: ") + strerror(ro.err)});
    const std::set<std::string> before = Everything(root);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(chdir(tree.c_str()), 0);
        // The error box waits when the script runs out; Esc closes it, and
        // then the dialog.
        Keys(std::string(kToNewDir) + c.typed + " Enter");
        EXPECT_EQ(ChangeSavePath(c.start), 0);
        EXPECT_NE(FindRow(g_captured, c.message), 0) << Text(g_captured, 12, 1, 80);
        EXPECT_EQ(Everything(root), before);
        EXPECT_FALSE(fs::exists(root + "/outside"));
    }
    if (!ro.ok) GTEST_SKIP() << "no read-only directory could be made for the last case";
}

TEST_F(PathChooser, NewDirMakesNothingWhereTheSourceDiskLies)
{
    std::vector<std::string> asked;
    const auto onSource = [&](const std::string &dir) {
        asked.push_back(dir);
        return dir == tree + "sub/";
    };
    const std::set<std::string> before = Everything(root);
    Keys("\"s\" Enter " + std::string(kToNewDir));
    EXPECT_EQ(ChangeSavePath("", onSource), 0);
    EXPECT_NE(FindRow(g_captured, "This Directory Lies on the Disk Being Read"), 0);
    EXPECT_EQ(FindRow(g_captured, " New Directory "), 0);  // not even asked
    EXPECT_EQ(Everything(root), before);
    // Elsewhere the name is asked for and the directory made.
    Keys(std::string(kToNewDir) + "\"made\" Enter Enter");
    EXPECT_EQ(ChangeSavePath("", onSource), 1);
    EXPECT_TRUE(fs::is_directory(tree + "made"));
    EXPECT_EQ(asked, (std::vector<std::string>{tree + "sub/", tree}));
}

TEST_F(PathChooser, TheSaveDialogOpensOnTheStartGiven)
{
    // With or without the trailing '/', the directory itself.
    for (const std::string &start : {tree + "sub", tree + "sub/"}) {
        SCOPED_TRACE(start);
        Keys("Tab Tab Enter");
        EXPECT_EQ(ChangeSavePath(start), 1);
        std::string cwd;
        ASSERT_TRUE(DosGetCurrentDir(cwd));
        EXPECT_EQ(cwd, tree + "sub/");
        ASSERT_EQ(chdir(tree.c_str()), 0);
    }
}

// ---------------------------------------------------------------------------
// The list helpers

TEST(PathLists, SortLocateAndAdd)
{
    DosFindData e;
    std::vector<std::string> names;
    for (const char *n : {"pear", "..", "Zed", "apple", "\xc3\xa9t\xc3\xa9", "Apple"}) {
        e.name = n;
        ASSERT_TRUE(AddItem(names, e));
        EXPECT_EQ(names.back(), n);
    }
    SortFiles(names);
    EXPECT_EQ(names, (std::vector<std::string>{"..", "Apple", "Zed", "apple", "pear",
                                               "\xc3\xa9t\xc3\xa9"}));
    // Positions count screen characters: "été" shows as three.
    EXPECT_EQ(LocateChar(names, 0, 'T', 1), 5u);
    EXPECT_EQ(LocateChar(names, 0, 'a', 0), 1u);                  // "Apple"
    EXPECT_EQ(LocateChar(names, 2, 'A', 0), 3u);                  // "apple"
    EXPECT_EQ(LocateChar(names, 0, 'q', 0), kNoName);
    EXPECT_EQ(LocateChar(names, 0, 'e', 9), kNoName);  // past every name's end
}

}  // namespace

// F2 in the explorer: the marked lines of the pane with the cursor, with all
// below them, saved into the directory chosen in the path dialog (here the
// current one: Tab Tab Enter accepts it), byte for byte as The Sleuth Kit
// reads them; a cancelled dialog writes nothing; a target on the disk being
// read is saved to only when the user says so; a save that could not read
// everything says so.
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "explorer_support.h"
#include "disk/bios.h"
#include "disk/image.h"
#include "platform/dosfiles.h"
#include "save/target_dir.h"

using namespace extest;

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path)
{
    struct stat s {};
    return stat(path.c_str(), &s) == 0;
}

bool IsEmptyDir(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    int n = 0;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) n++;
    closedir(d);
    return n == 0;
}

bool HaveIcat() { return std::system("command -v icat >/dev/null 2>&1") == 0; }

// The bytes of record n's data as icat reads them from the image file.
std::string Icat(const std::string &image, uint32_t sector, uint32_t n)
{
    std::string out;
    const std::string cmd = "icat -o " + std::to_string(sector) + " '" + image + "' " +
                            std::to_string(n) + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    pclose(p);
    return out;
}

// The demo disk's DATA volume browsed from an empty directory that is the
// current one while the test runs (the target of the saves).
class ExplorerSave : public ExplorerTest, public SaveTargetDir {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        Enter("f2");
    }
    void TearDown() override
    {
        Leave();
        ExplorerTest::TearDown();
    }
    // The demo disk as a file too, for icat.
    std::string DemoFile()
    {
        const std::string path = top + "/demo.img";
        const std::string cmd = "gzip -dc '" + std::string(QUORVEL_SOURCE_DIR) +
                                "/data/demo-disk.img.gz' > '" + path + "'";
        return std::system(cmd.c_str()) == 0 ? path : std::string();
    }
    std::string Cwd()
    {
        std::string d;
        EXPECT_TRUE(DosGetCurrentDir(d));
        return d;
    }

};

// Root list of the DATA volume: $AttrDef on row 0, ARCHIVE on row 11 and
// MUSIC on row 12. Marking $AttrDef, ARCHIVE and MUSIC and pressing F2
// saves the file and both directory trees; the marks stay.
TEST_F(ExplorerSave, MarkedListEntriesWithTheirTrees)
{
    auto vol = DemoVolume(2);
    if (!vol) GTEST_SKIP() << "no demo disk";
    CExplorerDisplay x;
    Browse(x, vol->v, "Tab Space Down Down Down Down Down Down Down Down Down Down Space Space "
                      "F2 Tab Tab Enter");
    EXPECT_EQ(Cwd(), target + "/");
    EXPECT_EQ(x.m_lSelectedListItems, 3);
    for (const char *p : {"$AttrDef", "ARCHIVE/SERVER~1.TXT", "ARCHIVE/LFN.DAT",
                          "MUSIC/FAVOUR~1/01-OPE~1.MP3", "MUSIC/LFN.DAT", "MUSIC/FAVOUR~1/LFN.DAT"})
        EXPECT_TRUE(Exists(target + "/" + p)) << p;
    EXPECT_FALSE(Exists(target + "/PHOTOS"));
    EXPECT_FALSE(Exists(target + "/$Bitmap"));
    // One long-name record after the header in ARCHIVE's LFN.DAT.
    EXPECT_EQ(Slurp(target + "/ARCHIVE/LFN.DAT").size(), 32u + 1 + 272);
    if (!HaveIcat()) GTEST_SKIP() << "no icat to compare the bytes with";
    const std::string image = DemoFile();
    ASSERT_FALSE(image.empty());
    const struct {
        const char *path;
        uint32_t record;
    } files[] = {{"$AttrDef", 4}, {"ARCHIVE/SERVER~1.TXT", 76}, {"MUSIC/FAVOUR~1/01-OPE~1.MP3", 71}};
    for (const auto &f : files) {
        const std::string want = Icat(image, 73728, f.record);
        ASSERT_FALSE(want.empty()) << f.path;
        EXPECT_TRUE(Slurp(target + "/" + f.path) == want) << f.path;
    }
}

// In the tree view the marked node is saved with its subtree.
TEST_F(ExplorerSave, AMarkedTreeNode)
{
    auto vol = DemoVolume(2);
    if (!vol) GTEST_SKIP() << "no demo disk";
    CExplorerDisplay x;
    // Root, $Extend, ARCHIVE, MUSIC, PHOTOS: Space marks PHOTOS.
    Browse(x, vol->v, "Down Down Down Down Space F2 Tab Tab Enter");
    EXPECT_EQ(x.m_lSelectedTreeItems, 1);
    EXPECT_TRUE(Exists(target + "/PHOTOS/SUMMER~1/SUNSET.JPG"));
    EXPECT_TRUE(Exists(target + "/PHOTOS/SUMMER~1/BEACHD~1.JPG"));
    EXPECT_FALSE(Exists(target + "/MUSIC"));
    EXPECT_EQ(Slurp(target + "/PHOTOS/SUMMER~1/SUNSET.JPG").size(), 30000u);
}

// Esc in the path dialog: nothing is written and the current directory is
// where it was. A target on the disk being read asks first: " Cancel "
// writes nothing, "Save There" saves.
TEST_F(ExplorerSave, CancelledAndOnTheSourceDisk)
{
    auto vol = DemoVolume(2);
    if (!vol) GTEST_SKIP() << "no demo disk";
    {
        CExplorerDisplay x;
        Browse(x, vol->v, "Tab Space F2 Esc");
        EXPECT_TRUE(IsEmptyDir(target));
        EXPECT_EQ(Cwd(), target + "/");
    }
    std::string asked;
    {
        CExplorerDisplay x;
        x.m_SaveTargetOnSource = [&](const std::string &dir) {
            asked = dir;
            return true;
        };
        Browse(x, vol->v, "Tab Space F2 Tab Tab Enter Enter");
        EXPECT_EQ(asked, target + "/");
        EXPECT_FALSE(Exists(target + "/$AttrDef"));
    }
    {
        CExplorerDisplay x;
        x.m_SaveTargetOnSource = [](const std::string &) { return true; };
        // The screen while the question waits (then Esc: nothing saved).
        Browse(x, vol->v, "Tab Space F2 Tab Tab Enter");
        EXPECT_NE(FindRow("Saving There Can Overwrite the Lost Data."), 0);
        EXPECT_FALSE(Exists(target + "/$AttrDef"));
    }
    {
        CExplorerDisplay x;
        x.m_SaveTargetOnSource = [](const std::string &) { return true; };
        Browse(x, vol->v, "Tab Space F2 Tab Tab Enter Tab Enter");
        EXPECT_EQ(Slurp(target + "/$AttrDef").size(), 2560u);
    }
}

// A file with an unreadable sector is saved with zeros there, and a box
// says how many files came out so.
TEST_F(ExplorerSave, UnreadableSectorsAreToldOf)
{
    std::vector<uint8_t> disk = Gunzip("data/demo-disk.img.gz");
    if (disk.empty()) GTEST_SKIP() << "no demo disk";
    uint32_t bad = 0;
    {
        ntbtest::Opened probe(disk, 73728, 24576);
        const uint32_t cluster = probe.v.GetStartCluster(70);  // SUNSET.JPG
        ASSERT_NE(cluster, 0u);
        bad = 73728 + cluster * probe.v.GetClusterSize() + 3;
    }
    ntbtest::Quiet quiet;
    PhysDisk pd;
    NTFileSys v;
    BiosDetachAll();
    pd.SetDisk(BiosAttachDrive(MakeMemoryImage(disk, {bad})));
    v.SetPhysicalDisk(&pd);
    v.SetStartOfPartition(73728, 24576);
    v.SetDiskNo();
    v.GetSpcAndMftPos();
    ASSERT_NE(v.GetClusterSize(), 0);
    v.GetMasterMftHandle();
    ASSERT_TRUE(v.IfDirHandleOK());
    CExplorerDisplay x;
    Browse(x, v, "Down Down Down Down Space F2 Tab Tab Enter");
    EXPECT_NE(FindRow("1 File(s) with Unreadable Sectors (Saved as Zeros)"), 0);
    const std::string saved = Slurp(target + "/PHOTOS/SUMMER~1/SUNSET.JPG");
    ASSERT_EQ(saved.size(), 30000u);
    EXPECT_EQ(saved.substr(3 * 512, 512), std::string(512, '\0'));
    BiosDetachAll();
}

// In the save window Esc gives up the file being written (which is not
// left cut) and the save goes on; Ctrl-End stops the whole save.
TEST_F(ExplorerSave, EscAndCtrlEndInTheSaveWindow)
{
    auto vol = DemoVolume(2);
    if (!vol) GTEST_SKIP() << "no demo disk";
    // ARCHIVE (row 11) holds SERVER~1.TXT, compressed: a key is looked for
    // after each compression unit. MUSIC (row 12) follows it.
    const std::string down = "Down Down Down Down Down Down Down Down Down Down Down ";
    {
        CExplorerDisplay x;
        Browse(x, vol->v, "Tab " + down + "Space Space F2 Tab Tab Enter ~Esc");
        EXPECT_FALSE(Exists(target + "/ARCHIVE/SERVER~1.TXT"));
        EXPECT_TRUE(Exists(target + "/ARCHIVE/LFN.DAT"));
        EXPECT_TRUE(Exists(target + "/MUSIC/FAVOUR~1/01-OPE~1.MP3"));
    }
    ASSERT_EQ(std::system(("rm -rf '" + target + "'/*").c_str()), 0);
    {
        CExplorerDisplay x;
        Browse(x, vol->v, "Tab " + down + "Space Space F2 Tab Tab Enter ~C-End");
        EXPECT_FALSE(Exists(target + "/ARCHIVE/SERVER~1.TXT"));
        EXPECT_FALSE(Exists(target + "/MUSIC"));
    }
}

// A second F2 of the same tree into the same directory keeps the first one
// whole: the tree goes to the next free form and the closing box says how
// many names were taken.
TEST_F(ExplorerSave, ASecondSaveTellsOfTakenNames)
{
    auto vol = DemoVolume(2);
    if (!vol) GTEST_SKIP() << "no demo disk";
    CExplorerDisplay x;
    // PHOTOS marked in the tree, saved twice.
    Browse(x, vol->v, "Down Down Down Down Space F2 Tab Tab Enter F2 Tab Tab Enter");
    EXPECT_EQ(FindRow("1 File(s)"), 0);
    EXPECT_NE(FindRow("1 Name(s) Already Taken (Saved as the Next Form)"), 0);
    EXPECT_NE(FindRow("Save Done"), 0);
    EXPECT_EQ(Slurp(target + "/PHOTOS/SUMMER~1/SUNSET.JPG").size(), 30000u);
    EXPECT_EQ(Slurp(target + "/PHOTOS~1/SUMMER~1/SUNSET.JPG").size(), 30000u);
}

// " New Dir " (after Ok and Cancel) in F2's dialog makes a directory in the one
// shown and enters it, so that Ok saves into it; the dialog opens on the
// explorer's start directory when it has one; where the directory shown
// lies on the disk being read, " New Dir " makes nothing.
TEST_F(ExplorerSave, NewDirMakesTheDirectoryTheSaveGoesInto)
{
    auto vol = DemoVolume(2);
    if (!vol) GTEST_SKIP() << "no demo disk";
    const std::string newDir = "F2 Tab Tab Tab Tab Enter ";
    {
        CExplorerDisplay x;
        Browse(x, vol->v, "Tab Space " + newDir + "\"out\" Enter Enter");
        EXPECT_EQ(Slurp(target + "/out/$AttrDef").size(), 2560u);
        EXPECT_FALSE(Exists(target + "/$AttrDef"));
        EXPECT_EQ(Cwd(), target + "/");
    }
    {
        CExplorerDisplay x;
        x.m_SaveStartDir = top;  // the directory above the current one
        Browse(x, vol->v, "Tab Space " + newDir + "\"other\" Enter Enter");
        EXPECT_EQ(Slurp(top + "/other/$AttrDef").size(), 2560u);
        EXPECT_FALSE(Exists(target + "/other"));
    }
    {
        CExplorerDisplay x;
        std::vector<std::string> asked;
        x.m_SaveTargetOnSource = [&](const std::string &dir) {
            asked.push_back(dir);
            return true;
        };
        // The box says why; then Shift+Tab and Enter: Cancel.
        Keys("Tab Space " + newDir + "S-Tab Enter");
        UiSetReportMode(true);
        testing::internal::CaptureStderr();
        ASSERT_EQ(x.Create(&vol->v), 1);
        x.Run();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("This Directory Lies on the Disk Being Read"), std::string::npos)
            << said;
        EXPECT_EQ(asked, std::vector<std::string>{target + "/"});
        DIR *d = opendir(target.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        // The first save's directory and its report beside it, nothing more.
        EXPECT_EQ(names, (std::vector<std::string>{"out", "out.tsv"}));
    }
}

}  // namespace

namespace {

// Ctrl+F5 shows the link window of the list entry under the cursor, and
// "File is Resident" for a file whose data lies in its record.
TEST_F(ExplorerTest, ViewLinksOfTheListEntry)
{
    auto vol = DemoVolume(2);
    if (!vol) GTEST_SKIP() << "no demo disk";
    {
        CExplorerDisplay x;
        Browse(x, vol->v, "Tab C-F5");  // $AttrDef: one cluster run
        EXPECT_NE(FindRow("View Links"), 0);
        EXPECT_NE(FindRow("Sr No.    1 of 1"), 0);
    }
    {
        CExplorerDisplay x;
        // $Volume (row 10) holds no data outside its record.
        Browse(x, vol->v, "Tab Down Down Down Down Down Down Down Down Down Down C-F5");
        EXPECT_NE(FindRow("File is Resident"), 0);
    }
}

}  // namespace

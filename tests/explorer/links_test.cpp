// The link window: its layout and colours, the scroll bar, moving and paging
// (both ends, a list shorter than a page), the keys of each kind, the link
// file written with Ctrl+S and what happens when it cannot be, and the links
// of a fragmented file of a test volume against The Sleuth Kit.
#include "explorer/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/test_boot_mft_support.h"
#include "ntfs/test_pool_support.h"
#include "platform/critical.h"
#include "ui/uitest.h"
#include "xms/xms.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

using Link = std::pair<uint64_t, uint64_t>;
using Links = std::vector<Link>;
constexpr uint32_t kTag = sizeof(tagTags);  // a link in the store

// A link list in a store block, as the volume hands it over.
uint16_t MakeBlock(const Links &links)
{
    const uint16_t h = AllocateMemory(uint32_t(links.size() * kTag / 1024 + 1));
    for (size_t i = 0; i < links.size(); ++i) {
        tagTags t{};
        t.dwFrom = links[i].first;
        t.dwTo = links[i].second;
        SaveToXMS(h, &t, i * kTag, kTag);
    }
    return h;
}

// n links: link k covers sectors 100k+1 .. 100k+50.
Links Numbered(int n)
{
    Links out;
    for (int k = 0; k < n; ++k) out.push_back({uint64_t(100 * k + 1), uint64_t(100 * k + 51)});
    return out;
}

std::string Num(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10lu", static_cast<unsigned long>(v));
    return buf;
}

// The two numbers shown on list row `row` (7-15 in the explorer's window).
Link Shown(const VideoState &v, int row)
{
    return {std::stoull(Text(v, row, 16, 11)), std::stoull(Text(v, row, 28, 11))};
}

bool ScreenHas(const VideoState &v, const std::string &s)
{
    for (int r = 1; r <= 25; ++r)
        if (Text(v, r, 1, 80).find(s) != std::string::npos) return true;
    return false;
}

class LinkWindow : public ScreenTest {
protected:
    uint16_t handle = 0;
    std::unique_ptr<CTags> tags;

    void SetUp() override
    {
        ScreenTest::SetUp();
        XMSReleaseAll();
    }
    void TearDown() override
    {
        tags.reset();
        XMSReleaseAll();
        ScreenTest::TearDown();
    }
    // A window on the links as the explorer sets one up, run with the keys;
    // g_captured holds the screen when the keys ran out.
    void RunWith(const Links &links, const std::string &keys)
    {
        if (handle) ReleaseMemory(handle);
        handle = MakeBlock(links);
        tags = std::make_unique<CTags>();
        tags->SetTagsHandle(handle);
        tags->SetTagsLength(uint32_t(links.size() * kTag));
        tags->SetReadOnly(1);
        tags->Create(7, 16, 0x70, 0x07, 0x7E, 0x0E, 8, 22);
        Keys(keys);
        tags->Run(0, 0);
    }
    uint32_t Cursor() const { return tags->GetCurrent() / kTag; }
};

TEST_F(LinkWindow, LayoutAttributesAndScrollBar)
{
    FillPattern();
    const VideoState before = g_video;
    RunWith(Numbered(20), "");
    const VideoState &v = g_captured;

    // Double frame rows 4-22, columns 12-42, shadow two columns right and one
    // row below; the title centred on the top border.
    EXPECT_EQ(Ch(v, 4, 12), 0xC9);
    EXPECT_EQ(Ch(v, 4, 42), 0xBB);
    EXPECT_EQ(Ch(v, 22, 12), 0xC8);
    EXPECT_EQ(Ch(v, 22, 42), 0xBC);
    EXPECT_EQ(At(v, 4, 12), 0x70);
    EXPECT_EQ(At(v, 10, 43), 0x08);
    EXPECT_EQ(At(v, 10, 44), 0x08);
    EXPECT_EQ(At(v, 23, 14), 0x08);
    EXPECT_EQ(At(v, 23, 44), 0x08);
    EXPECT_EQ(Text(v, 4, 22, 10), "View Links");
    EXPECT_EQ(At(v, 4, 22), 0x70);

    // The list's single frame, rows 6-16, columns 15-39.
    EXPECT_EQ(Ch(v, 6, 15), 0xDA);
    EXPECT_EQ(Ch(v, 16, 15), 0xC0);
    EXPECT_EQ(Ch(v, 16, 39), 0xD9);

    // Lines from row 7: the cursor line in 07h, the others in 70h; each
    // number in 10 cells and a blank eleventh.
    EXPECT_EQ(Text(v, 7, 16, 23), Num(1) + '\0' + ' ' + Num(51) + '\0');
    EXPECT_EQ(At(v, 7, 16), 0x07);
    EXPECT_EQ(At(v, 7, 38), 0x07);
    for (int row = 8; row <= 15; ++row) {
        EXPECT_EQ(Shown(v, row), Link(100 * (row - 7) + 1, 100 * (row - 7) + 51)) << row;
        EXPECT_EQ(At(v, row, 16), 0x70) << row;
    }

    // Scroll bar on the frame's right side: arrows on rows 7 and 15, the
    // thumb on the first track cell.
    EXPECT_EQ(Ch(v, 7, 39), 0x18);
    EXPECT_EQ(Ch(v, 15, 39), 0x19);
    EXPECT_EQ(At(v, 7, 39), 0x07);
    EXPECT_EQ(At(v, 8, 39), 0x07);
    for (int row = 9; row <= 14; ++row) {
        EXPECT_EQ(Ch(v, row, 39), 0xB0) << row;
        EXPECT_EQ(At(v, row, 39), 0x70) << row;
    }

    // Button, hint band and position line.
    EXPECT_NE(Text(v, 17, 23, 8).find("Ok"), std::string::npos);
    EXPECT_EQ(At(v, 17, 23), 0x4F);
    EXPECT_EQ(At(v, 17, 30), 0x4F);
    EXPECT_EQ(Text(v, 19, 13, 29), "Ctrl S   - Save Links to File");
    EXPECT_EQ(Text(v, 20, 13, 27), "Ctrl Del - Remove All Links");
    EXPECT_EQ(At(v, 19, 13), 0x8F);
    EXPECT_EQ(At(v, 21, 41), 0x8F);
    EXPECT_EQ(Text(v, 21, 13, 20), "Sr No.    1 of 20   ");
    EXPECT_EQ(At(v, 21, 13), 0x8E);

    // Esc took the window away and put back every cell it covered.
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(LinkWindow, ScrollBarFollowsTheCursor)
{
    RunWith(Numbered(20), "End Down Down Down Down Down Down Down Down");
    // At the end line the thumb is on the last track cell.
    EXPECT_EQ(Cursor(), 20u);
    EXPECT_EQ(At(g_captured, 14, 39), 0x07);
    EXPECT_EQ(At(g_captured, 8, 39), 0x70);
}

TEST_F(LinkWindow, OneExtentShowsItsLineAndTheEndLine)
{
    RunWith({{4096, 4104}}, "");
    VideoState first = g_captured;
    EXPECT_EQ(Shown(first, 7), Link(4096, 4104));
    EXPECT_EQ(At(first, 7, 16), 0x07);
    EXPECT_EQ(Shown(first, 8), Link(0, 0));
    EXPECT_EQ(At(first, 8, 16), 0x7E);
    EXPECT_EQ(Text(first, 21, 13, 20), "Sr No.    1 of 1    ");
    // Below the end line the rows are blank in 70h.
    for (int row = 9; row <= 15; ++row) {
        EXPECT_EQ(Text(first, row, 16, 23), std::string(23, ' ')) << row;
        EXPECT_EQ(At(first, row, 30), 0x70) << row;
    }

    RunWith({{4096, 4104}}, "Down");
    EXPECT_EQ(Cursor(), 1u);
    EXPECT_EQ(At(g_captured, 7, 16), 0x70);
    EXPECT_EQ(At(g_captured, 8, 16), 0x0E);
    EXPECT_EQ(Text(g_captured, 21, 13, 20), "Sr No.    2 of 1    ");

    RunWith({{4096, 4104}}, "Down Down Down");
    EXPECT_EQ(Cursor(), 1u);
    EXPECT_EQ(tags->GetRowCounter(), 1);
    RunWith({{4096, 4104}}, "Up");
    EXPECT_EQ(Cursor(), 0u);
    EXPECT_EQ(tags->GetRowCounter(), 0);
}

TEST_F(LinkWindow, PositionLineKeepsNoDigitOfAWiderNumber)
{
    // "Sr No.100002 of 100001" is a cell wider than "Sr No.    1 of 100001".
    RunWith(Numbered(100001), "End Down Down Down Down Down Down Down Down Home");
    EXPECT_EQ(Text(g_captured, 21, 13, 29), "Sr No.    1 of 100001        ");
    EXPECT_EQ(At(g_captured, 21, 34), 0x8F);
    EXPECT_EQ(Ch(g_captured, 21, 42), 0xBA);  // the frame is untouched
}

TEST_F(LinkWindow, SectorsPast32BitsShowInFull)
{
    // Ten digits keep their blank, eleven fill it, twelve cannot be shown
    // whole and show as '#' (never as a number missing digits).
    RunWith({{4294967296ull, 9999999999ull}, {10000000000ull, 99999999999ull},
             {100000000000ull, 100000000008ull}},
            "");
    EXPECT_EQ(Text(g_captured, 7, 16, 23), std::string("4294967296\0 9999999999\0", 23));
    EXPECT_EQ(Text(g_captured, 8, 16, 23), "10000000000 99999999999");
    EXPECT_EQ(Text(g_captured, 9, 16, 23), "########### ###########");
}

TEST_F(LinkWindow, StartValuesShowOnTheEndLine)
{
    handle = MakeBlock({{10, 20}});
    CTags t;
    t.SetTagsHandle(handle);
    t.SetTagsLength(kTag);
    t.Create(7, 16, 0x70, 0x07, 0x7E, 0x0E, 8, 22);
    Keys("");
    t.Run(500, 0);
    EXPECT_EQ(Shown(g_captured, 8), Link(500, 500));
    Keys("");
    t.Run(0, 900);
    EXPECT_EQ(Shown(g_captured, 8), Link(500, 900));
}

TEST_F(LinkWindow, MovingAndPaging)
{
    struct Case {
        int links;
        const char *keys;
        uint32_t cursor;  // link index (the link count = the end line)
        int row;          // cursor row within the list
    };
    const Case cases[] = {
        {20, "Down Down Down", 3, 3},
        {20, "Down Down Down Down Down Down Down Down Down", 9, 8},  // the list scrolls
        {20, "Down Down Down Down Down Down Down Down Down Up", 8, 7},
        {20, "PgDn", 8, 0},
        {20, "PgDn PgDn PgDn", 20, 0},  // stops on the end line
        {20, "PgDn PgDn PgDn Down", 20, 0},
        {20, "End", 12, 0},
        {20, "End PgUp", 4, 0},
        {20, "End PgUp PgUp", 0, 0},
        {20, "PgDn Down Down Home", 0, 0},
        {20, "Up PgUp", 0, 0},
        {20, "PgDn Up", 7, 0},          // above the top line: the list scrolls down
        {9, "End", 1, 0},
        {8, "End", 0, 0},               // a list of 8 or fewer: End does nothing
        {8, "Down End", 1, 1},
        {3, "PgDn", 3, 0},
        {3, "Down Down Down Down Down", 3, 3},
        {0, "Down Up PgDn End", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.links) + " links, " + c.keys);
        RunWith(Numbered(c.links), c.keys);
        EXPECT_EQ(Cursor(), c.cursor);
        EXPECT_EQ(tags->GetRowCounter(), c.row);
        // The screen agrees: the cursor line is drawn where the counter says,
        // with the link (or end line) of the cursor, and the top line shows
        // the link c.row lines above it.
        const int row = 7 + c.row;
        const bool end = c.cursor == uint32_t(c.links);
        EXPECT_EQ(At(g_captured, row, 16), end ? 0x0E : 0x07);
        EXPECT_EQ(Shown(g_captured, row),
                  end ? Link(0, 0) : Link(100 * c.cursor + 1, 100 * c.cursor + 51));
        const uint32_t top = c.cursor - uint32_t(c.row);
        if (top < uint32_t(c.links)) {
            EXPECT_EQ(Shown(g_captured, 7).first, 100 * top + 1);
        }
        // Below the end line nothing is left of earlier pages.
        for (int r = 7 + int(uint32_t(c.links) - top) + 1; r <= 15; ++r) {
            EXPECT_EQ(Text(g_captured, r, 16, 23), std::string(23, ' ')) << r;
        }
        char pos[32];
        std::snprintf(pos, sizeof pos, "Sr No.%5u of %-5d", c.cursor + 1, c.links);
        EXPECT_EQ(Text(g_captured, 21, 13, 20), pos);
    }
}

TEST_F(LinkWindow, KeysOfEachKind)
{
    struct Case {
        const char *keys;
        uint32_t cursor;
        int second;
    };
    const Case cases[] = {
        {"Enter", 0, 1},
        {"Enter Enter", 1, 0},  // every second Enter moves down
        {"Enter Enter Enter", 1, 1},
        {"Tab", 0, 1},
        {"Tab Tab", 0, 0},
        {"Tab Enter", 1, 0},
        // Letters with the scan codes' numbers never move the cursor
        // (G 47h Home, H 48h Up, P 50h Down, Q 51h PgDn, O 4Fh End), and
        // Shift+Tab is not Tab.
        {"Down Down \"G\" \"H\" \"P\" \"Q\" \"O\" S-Tab", 2, 0},
        {"Down Ins Del C-Del", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        RunWith(Numbered(20), c.keys);
        EXPECT_EQ(Cursor(), c.cursor);
        EXPECT_EQ(tags->IsSecond(), c.second);
    }
    // The list itself was never changed (the last case pressed Ins, Del and
    // Ctrl+Del on it).
    for (uint32_t k = 0; k < 20; ++k) {
        tagTags t{};
        RestoreFromXMS(handle, &t, k * kTag, kTag);
        EXPECT_EQ(uint64_t(t.dwFrom), 100 * k + 1);
    }
}

TEST_F(LinkWindow, EscClosesAtOnceAndAltKeysDoNotSave)
{
    FillPattern();
    const VideoState before = g_video;
    // Alt+R has the scan code 13h, the ASCII code of Ctrl+S: it does not
    // save (nor close). Esc ends without another read.
    RunWith(Numbered(3), "A-r Down Esc");
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(Cursor(), 1u);
    EXPECT_EQ(tags->GetTagPath(), "");
    EXPECT_TRUE(SameCells(before, g_video));
}

// ---------------------------------------------------------------------------
// The link file.

class LinkFile : public LinkWindow {
protected:
    std::string dir;  // the temporary directory, with a trailing '/'
    std::string oldCwd;

    void SetUp() override
    {
        LinkWindow::SetUp();
        char tmpl[] = "/tmp/qvlinksXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd = buf;
        // The chooser opens on the current directory.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        SetCriticalErrorHandler(nullptr);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        fs::remove_all(dir);
        LinkWindow::TearDown();
    }
    static std::string Bytes(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Ctrl+S, accept the current directory in the chooser (directory pane,
    // drive pane, Ok), then the name keys.
    static std::string SaveKeys(const std::string &nameKeys)
    {
        return "C-s Tab Tab Enter " + nameKeys;
    }
};

const Links kOddValues = {{0x01020304, 0x01020314}, {0xA0B0C0D0, 0xFFFFFFFF}, {0, 8}};
const std::string kOddBytes("\x04\x03\x02\x01\x14\x03\x02\x01"
                            "\xD0\xC0\xB0\xA0\xFF\xFF\xFF\xFF"
                            "\x00\x00\x00\x00\x08\x00\x00\x00",
                            24);

TEST_F(LinkFile, CtrlSWritesTheListAndCloses)
{
    struct Case {
        const char *typed;
        const char *file;
    };
    const Case cases[] = {
        {"links", "links.TAG"},   // no dot: the extension is added
        {"map.bin", "map.bin"},   // a dot: the name is kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        FillPattern();
        const VideoState before = g_video;
        RunWith(kOddValues, SaveKeys(std::string("\"") + c.typed + "\" Enter"));
        ExpectAllKeysUsedNoWait();  // the window closed after the save
        EXPECT_TRUE(SameCells(before, g_video));
        EXPECT_EQ(Bytes(dir + c.file), kOddBytes);
        EXPECT_EQ(tags->GetTagPath(), dir);
        EXPECT_EQ(tags->GetTagFileName(), c.file);
    }
}

TEST_F(LinkFile, ExistingFileIsReplacedAndALongListIsWhole)
{
    std::ofstream(dir + "BIG.TAG") << std::string(100000, 'x');
    Links many;
    for (uint32_t k = 0; k < 3000; ++k) many.push_back({k * 16, k * 16 + 8});
    RunWith(many, SaveKeys("\"BIG\" Enter"));
    const std::string bytes = Bytes(dir + "BIG.TAG");
    ASSERT_EQ(bytes.size(), 3000u * 8);
    for (uint32_t k = 0; k < 3000; k += 999) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + k * 8);
        EXPECT_EQ(LeGet32(p), k * 16);
        EXPECT_EQ(LeGet32(p + 4), k * 16 + 8);
    }
}

TEST_F(LinkFile, CancelledChoicesWriteNothing)
{
    const std::string d = dir;
    const struct {
        const char *what;
        std::string keys;
        std::string path;  // the directory kept afterwards
    } cases[] = {
        {"Esc in the chooser", "C-s Esc", ""},
        {"Esc in the name box", SaveKeys("\"links\" Esc"), d},
        {"Cancel in the name box", SaveKeys("\"links\" Tab Tab Enter"), d},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FillPattern();
        const VideoState before = g_video;
        RunWith(kOddValues, c.keys);
        ExpectAllKeysUsedNoWait();  // no message box waited for a key
        EXPECT_TRUE(SameCells(before, g_video));
        EXPECT_EQ(tags->GetTagPath(), c.path);
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST_F(LinkFile, FailuresAreReported)
{
    // A directory where the file would go cannot be opened for writing.
    fs::create_directory(dir + "links.TAG");
    RunWith(kOddValues, SaveKeys("\"links\" Enter"));
    EXPECT_TRUE(ScreenHas(g_captured, "Can not create link file links.TAG"));
    EXPECT_TRUE(ScreenHas(g_captured, std::strerror(EISDIR)));
    EXPECT_TRUE(fs::is_directory(dir + "links.TAG"));

    // An empty name names nothing.
    RunWith(kOddValues, SaveKeys("Enter"));
    EXPECT_TRUE(ScreenHas(g_captured, "No File Name Given"));
    EXPECT_FALSE(fs::exists(dir + ".TAG"));

    // A list past 32-bit sectors does not fit the file's numbers: it is
    // refused before anything is asked, and nothing is written.
    RunWith({{1, 9}, {0xFFFFFFF0ull, 0x100000010ull}}, "C-s");
    EXPECT_TRUE(ScreenHas(g_captured, kTagTooFarMessage));
    EXPECT_EQ(tags->GetTagPath(), "");
    EXPECT_FALSE(fs::exists(dir + "far.TAG"));
    RunWith({{1, 9}, {0xFFFFFFF0ull, 0xFFFFFFFFull}}, SaveKeys("\"near\" Enter"));
    EXPECT_EQ(Bytes(dir + "near.TAG").size(), 16u);

    // A device with no room takes no byte.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full absent";
    fs::create_symlink("/dev/full", dir + "full.TAG");
    RunWith(kOddValues, SaveKeys("\"full\" Enter"));
    EXPECT_TRUE(ScreenHas(g_captured, "Can not write link file full.TAG"));
    EXPECT_TRUE(ScreenHas(g_captured, std::strerror(ENOSPC)));
}

// ---------------------------------------------------------------------------
// A real file of 24 fragments.

// "Starting address: N, length: M" lines of istat for the record's data.
Links IstatRuns(const std::string &image, uint32_t record, uint32_t spc)
{
    Links out;
    const std::string cmd = "istat -r '" + image + "' " + std::to_string(record) + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    // Only the $DATA attribute's runs: the file has no other non-resident one.
    const size_t data = text.find("Type: $DATA");
    if (data == std::string::npos) return out;
    std::istringstream in(text.substr(data));
    std::string line;
    const std::regex run(R"(Starting address: (\d+), length: (\d+))");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, run)) continue;
        const uint32_t from = uint32_t(std::stoul(m[1])) * spc;
        out.push_back({from, from + uint32_t(std::stoul(m[2])) * spc});
    }
    return out;
}

TEST_F(LinkWindow, FragmentedFileMatchesTheSleuthKit)
{
    if (std::system("command -v istat >/dev/null 2>&1") != 0) GTEST_SKIP() << "sleuthkit missing";
    std::vector<uint8_t> image = nttest::TestVolume("contents");
    if (image.empty()) GTEST_SKIP() << "data/testvol/contents.img.gz absent";
    const std::string path = fs::temp_directory_path() / ("qvlinks-" + std::to_string(getpid()) + ".img");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    }
    const uint32_t spc = uint32_t(LeGet16(image.data() + 0x0B) * image[0x0D] / 512);
    const Links expected = IstatRuns(path, 78, spc);
    fs::remove(path);
    ASSERT_EQ(expected.size(), 24u);

    ntbtest::Opened vol(std::move(image));
    UiSetReportMode(false);
    HeadlessSetExhaustedHook(CaptureAndEsc);
    const std::vector<tagNTDIR> entries = vol.With(78);
    ASSERT_FALSE(entries.empty());

    uint32_t length = 0;
    const uint16_t h = vol.v.GetTags(&entries[0], length);
    ASSERT_NE(h, 0);
    ASSERT_EQ(length, 24u * kTag);
    Links got;
    for (uint32_t off = 0; off < length; off += kTag) {
        tagTags t{};
        RestoreFromXMS(h, &t, off, kTag);
        got.push_back({t.dwFrom, t.dwTo});
    }
    ReleaseMemory(h);
    EXPECT_EQ(got, expected);

    // The window shows them: the first page, and from End the last ones.
    Keys("");
    EXPECT_EQ(ViewEntryLinks(vol.v, entries[0]), 1);
    for (int row = 7; row <= 15; ++row) EXPECT_EQ(Shown(g_captured, row), expected[size_t(row - 7)]);
    EXPECT_EQ(Text(g_captured, 21, 13, 20), "Sr No.    1 of 24   ");
    Keys("End");
    ViewEntryLinks(vol.v, entries[0]);
    for (int row = 7; row <= 14; ++row) EXPECT_EQ(Shown(g_captured, row), expected[size_t(row + 9)]);
    EXPECT_EQ(Shown(g_captured, 15), Link(0, 0));

    // A file whose data lies in its record has no links.
    const std::vector<tagNTDIR> tiny = vol.With(64);
    ASSERT_FALSE(tiny.empty());
    Keys("");
    EXPECT_EQ(ViewEntryLinks(vol.v, tiny[0]), 0);
    EXPECT_TRUE(ScreenHas(g_captured, "File is Resident"));
}

}  // namespace

// The text viewer: how a file becomes line records, the window in both
// sizes, paging and its ends, horizontal scrolling, and the boxes shown when
// a file cannot be shown.
#include "ui/viewer.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/textfile.h"
#include "uitest.h"
#include "xms/xms.h"

using namespace uitest;

namespace {

// Attribute of the frame and the text rows, blank rows included. The status line has its own, 8Fh.
constexpr uint8_t kText = 0x30;

// Gives a test its own directory for files. Load() takes bytes through a real file into a viewer;
// the result is then checked either as stored records, with Record() and Records(), or as the
// captured screen, with Shown().
class UiViewer : public ScreenTest {
protected:
    std::string dir;
    void SetUp() override
    {
        ScreenTest::SetUp();
        // mkdtemp writes the unique name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/quorvel-viewer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // Takes the files with the directory, so a test need not remove what it wrote.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        ScreenTest::TearDown();
    }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before a caller opens the path. An older file of the same name is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Loads bytes into v; the file is closed again.
    void Load(CTextViewer &v, const std::string &bytes, const char *title = "Title")
    {
        // A second Load() in a test overwrites t.txt. A failed assert returns from Load() alone:
        // the test itself runs on with whatever the viewer then holds.
        const int h = TextFileOpen(Write("t.txt", bytes).c_str());
        ASSERT_GE(h, 0);
        ASSERT_EQ(v.LoadFile(h, title), kViewerLoaded);
        TextFileClose(h);
    }
    // The characters of record i (up to its padding); the padding must be
    // zero to the record's end.
    static std::string Record(CTextViewer &v, uint32_t i)
    {
        char rec[kViewerRecordSize];
        if (!v.ReadLine(i, rec)) return "<none>";
        // A full record may have no NUL, so the scan is bounded by the record size. Text with a
        // NUL inside comes out as "<bad padding>", since what follows the NUL is not zero; such
        // records have to be compared as raw bytes.
        std::string s(rec, strnlen(rec, sizeof rec));
        for (size_t k = s.size(); k < sizeof rec; ++k)
            if (rec[k] != 0) return "<bad padding>";
        return s;
    }
    static std::vector<std::string> Records(CTextViewer &v)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < v.GetNoOfLines(); ++i) out.push_back(Record(v, i));
        return out;
    }
    // Lines "line 000" .. numbered from 0.
    static std::string Numbered(int n)
    {
        std::string s;
        char buf[32];
        for (int i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "line %03d\n", i);
            s += buf;
        }
        return s;
    }
    // The text of row `row` of the captured screen, as far as it is not blank.
    static std::string Shown(int row, int col, int width)
    {
        // A cell past the text of a record holds NUL and a row past the last record holds spaces.
        // Both are trimmed here, so a test that must tell them apart reads the row with Text().
        std::string s = Text(g_captured, row, col, width);
        while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
        return s;
    }
};

// Lines are cut at 80 characters after tabs are expanded. With 78 characters and a tab the line
// reaches column 82: two of the four spaces fill the first record and the other two open the next,
// before "XY". A CR beside an LF belongs to the line end, while any other CR takes a column as a
// space.
TEST_F(UiViewer, FilesBecomeLineRecords)
{
    const std::string l200(200, 'x');
    const std::string l80(80, 'y');
    const std::string l79(79, 'z');
    const std::string l78(78, 'w');
    const struct {
        const char *what;
        std::string bytes;
        std::vector<std::string> want;
    } cases[] = {
        {"empty file", "", {}},
        {"last line without LF", "one\ntwo", {"one", "two"}},
        {"last line with LF", "one\ntwo\n", {"one", "two"}},
        {"empty lines", "\n\nx\n", {"", "", "x"}},
        {"200 characters: 80, 80, 40", l200 + "\n", {l200.substr(0, 80), l200.substr(80, 80), l200.substr(160)}},
        {"exactly 80 characters make one record", l80 + "\n" + "next", {l80, "next"}},
        {"CR LF line ends", l79 + "\r\nb\r\n", {l79, "b"}},
        {"a CR inside a line is a space", "a\rb\r", {"a b "}},
        {"LF CR line ends", "one\n\rtwo", {"one", "two"}},
        {"a tab is 4 spaces wherever it stands", "\ta\tb\t\n", {"    a    b    "}},
        {"text a tab pushes past 80 goes on", l78 + "\tXY", {l78 + "  ", "  XY"}},
    };
    for (const auto &c : cases) {
        CTextViewer v;
        Load(v, c.bytes);
        EXPECT_EQ(Records(v), c.want) << c.what;
        // Counting from a handle is a separate overload. It must agree with the number of records
        // stored and leave the file at its start, which the one-byte read below proves. An empty
        // file has no byte to read.
        const int h = TextFileOpen((dir + "/t.txt").c_str());
        EXPECT_EQ(v.GetNoOfLines(h), c.want.size()) << c.what;
        char first = 0;
        if (!c.bytes.empty()) {
            EXPECT_EQ(TextFileRead(h, &first, 1), 1);  // put back at the start
            EXPECT_EQ(first, c.bytes[0]) << c.what;
        }
        TextFileClose(h);
    }
}

// LoadText() and LoadFile() must split lines alike. The 600 numbered lines are 9 bytes each, 5400
// in all, so that the file side has line ends falling across its reads.
TEST_F(UiViewer, TextsInMemoryBecomeTheRecordsOfTheSameFile)
{
    const std::string l200(200, 'x');
    const std::string l78(78, 'w');
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no final LF", "one\ntwo"},
        {"empty lines", "\n\nx\n\n"},
        {"tabs", "\ta\tb\t\n\t\n"},
        {"a tab pushing past 80", l78 + "\tXY\n"},
        {"CR LF, LF CR and a lone CR", "a\r\nb\n\rc\rd\r"},
        {"a CR at the very end", "end\r"},
        {"long lines", l200 + "\n" + std::string(80, 'y') + "\n" + std::string(81, 'z')},
        {"more than one read of the file", Numbered(600) + l200},
        {"a NUL inside a line", std::string("a\0b\n", 4)},
    };
    for (const auto &c : cases) {
        CTextViewer file, text;
        Load(file, c.bytes);
        ASSERT_EQ(text.LoadText(c.bytes, "T"), kViewerLoaded) << c.what;
        EXPECT_EQ(text.GetNoOfLines(), file.GetNoOfLines()) << c.what;
        for (uint32_t i = 0; i < file.GetNoOfLines(); ++i) {
            // Whole records are compared, padding included. Record() would not do for the line
            // with a NUL in it.
            char a[kViewerRecordSize], b[kViewerRecordSize];
            ASSERT_EQ(file.ReadLine(i, a), 1) << c.what;
            ASSERT_EQ(text.ReadLine(i, b), 1) << c.what;
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << c.what << ", record " << i;
        }
    }
    // Loading again replaces the lines, from the top.
    CTextViewer v;
    ASSERT_EQ(v.LoadText(Numbered(40), "T"), kViewerLoaded);
    v.m_dwCurrentLine = 20;
    ASSERT_EQ(v.LoadText("only\n", "U"), kViewerLoaded);
    EXPECT_EQ(Records(v), std::vector<std::string>{"only"});
    EXPECT_EQ(v.GetCurrentLine(), 0u);
    EXPECT_STREQ(v.m_pTitle, "U");
}

// ViewText() loads, runs and hides in one call, so the text is looked for in the captured screen,
// while g_video must already match the state before. The title of 7 characters starts at column 11
// + 25 = 36.
TEST_F(UiViewer, ViewTextShowsATextInMemoryAndPutsTheScreenBack)
{
    FillPattern();
    const VideoState before = g_video;
    Keys("Down");  // the text is short: nothing scrolls
    EXPECT_EQ(ViewText("first line\n\tsecond\n", "A Topic"), 1);
    EXPECT_EQ(Text(g_captured, 5, 11 + (58 - 7) / 2, 7), "A Topic");
    EXPECT_EQ(Shown(6, 11, 58), "first line");
    EXPECT_EQ(Shown(7, 11, 58), "    second");
    EXPECT_EQ(Shown(8, 11, 58), "");
    EXPECT_TRUE(SameCells(before, g_video));
    // No store for the lines: a box says so and nothing is shown.
    std::vector<uint16_t> taken;
    // Takes handles until the allocator answers 0, which leaves none for the viewer. They are held
    // until the end of the test, so both the direct load and the one inside ViewText() fail.
    for (uint16_t h; (h = AllocateMemory(0)) != 0;) taken.push_back(h);
    CTextViewer v;
    EXPECT_EQ(v.LoadText("a\n", "T"), kViewerNoMemory);
    EXPECT_EQ(v.GetNoOfLines(), 0u);
    UiSetReportMode(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ViewText("a\n", "T"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error Allocating Memory -> LoadText()\n");
    for (uint16_t t : taken) ReleaseMemory(t);
}

// Indexes run from 0 to the count less one. With two lines, index 2 is the first bad one: the call
// returns 0 and the caller's buffer keeps its old bytes.
TEST_F(UiViewer, ReadLineOutsideTheTextCopiesNothing)
{
    CTextViewer v;
    Load(v, "a\nb\n");
    char buf[kViewerRecordSize];
    std::memset(buf, 'q', sizeof buf);
    EXPECT_EQ(v.ReadLine(2, buf), 0);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(v.ReadLine(1, buf), 1);
    EXPECT_EQ(buf[0], 'b');
    // Loading again replaces the lines.
    Load(v, "only\n");
    EXPECT_EQ(Records(v), std::vector<std::string>{"only"});
}

TEST_F(UiViewer, NormalWindowLayoutAndWhatItPutsBack)
{
    CTextViewer v;
    Load(v, Numbered(30), "Licence");
    // Fills the screen with a pattern first, so that cells the window should leave alone, such as
    // those beside and below the frame, can be compared with their old values.
    FillPattern();
    const VideoState before = g_video;
    v.Run(0);  // the script is used up at once: captured, then Esc
    const VideoState &s = g_captured;
    // Double frame on rows 5-20, columns 10-70, no shadow.
    EXPECT_EQ(Ch(s, 5, 10), 0xC9);
    EXPECT_EQ(Ch(s, 5, 69), 0xCD);
    EXPECT_EQ(Ch(s, 20, 10), 0xC8);
    EXPECT_EQ(Ch(s, 12, 10), 0xBA);
    EXPECT_EQ(At(s, 12, 10), kText);
    EXPECT_EQ(At(s, 21, 12), At(before, 21, 12));
    EXPECT_EQ(At(s, 12, 71), At(before, 12, 71));
    // Title centred on the top border.
    EXPECT_EQ(Text(s, 5, 11 + (58 - 7) / 2, 7), "Licence");
    // Status line on row 19 in 8Fh.
    const std::string status = "F5-Maximize \xB3" "Esc to Exit \xB3" "Use \x18 \x19 PgUp PgDn to Scroll";
    // The status text is 52 characters, so it starts at column 11 + (58 - 52) / 2 = 14. Its colour
    // runs on to column 69, one column beyond the width used for centring. Lines loaded as records
    // get no F4 entry, as there is no hex dump of them.
    EXPECT_EQ(Text(s, 19, 11 + (58 - int(status.size())) / 2, int(status.size())), status);
    EXPECT_EQ(At(s, 19, 11), 0x8F);
    EXPECT_EQ(At(s, 19, 69), 0x8F);
    // Thirteen text rows from column 11 in 30h.
    EXPECT_EQ(Shown(6, 11, 58), "line 000");
    EXPECT_EQ(Shown(18, 11, 58), "line 012");
    EXPECT_EQ(At(s, 6, 11), kText);
    EXPECT_EQ(At(s, 18, 68), kText);
    // Scroll bars on the right and bottom borders.
    EXPECT_EQ(Ch(s, 6, 70), 0x18);
    EXPECT_EQ(Ch(s, 19, 70), 0x19);
    EXPECT_EQ(Ch(s, 7, 70), 0xB0);
    EXPECT_EQ(Ch(s, 20, 11), 0x1B);
    EXPECT_EQ(Ch(s, 20, 69), 0x1A);
    // Esc leaves the window up; Hide puts the screen back.
    EXPECT_EQ(Ch(5, 10), 0xC9);
    v.Hide();
    EXPECT_TRUE(SameCells(before, g_video));
}

// The full size has 22 text rows, 2 to 23, and 77 columns from column 2. A null title is replaced
// by the default one, whose 34 characters start at column 2 + 21 = 23.
TEST_F(UiViewer, FullScreenLayout)
{
    CTextViewer v;
    Load(v, Numbered(30), nullptr);
    v.Run(1);
    const VideoState &s = g_captured;
    EXPECT_EQ(Ch(s, 1, 1), 0xC9);
    EXPECT_EQ(Ch(s, 25, 80), 0xBC);
    const std::string title = "Brimlot Quorvel for Novell NetWare";  // no title given
    EXPECT_EQ(Text(s, 1, 2 + (77 - int(title.size())) / 2, int(title.size())), title);
    EXPECT_NE(Text(s, 24, 2, 77).find("F5-Minimize \xB3"), std::string::npos);
    EXPECT_EQ(Shown(2, 2, 77), "line 000");
    EXPECT_EQ(Shown(23, 2, 77), "line 021");
    EXPECT_EQ(Ch(s, 2, 80), 0x18);
    EXPECT_EQ(Ch(s, 24, 80), 0x19);
    EXPECT_EQ(Ch(s, 25, 2), 0x1B);
    EXPECT_EQ(Ch(s, 25, 79), 0x1A);
    v.Hide();
}

TEST_F(UiViewer, PagingAndTheEndsOfTheText)
{
    // 100 lines in the normal size: 13 rows, a page is 12 lines.
    const struct {
        const char *keys;
        uint32_t first;
    } cases[] = {
        {"Down", 1},           {"Down Down Up", 1},  {"Up", 0},
        {"PgDn", 12},          {"PgDn PgDn", 24},    {"PgDn PgUp", 0},
        {"Down PgUp", 0},      {"End", 87},          {"End Down", 87},
        {"End PgDn", 88},      {"End Home", 0},      {"PgUp Home", 0},
        {"End Up Up", 85},
    };
    for (const auto &c : cases) {
        CTextViewer v;
        Load(v, Numbered(100));
        Keys(c.keys);
        v.Run(0);
        EXPECT_EQ(v.GetCurrentLine(), c.first) << c.keys;
        char want[32];
        std::snprintf(want, sizeof want, "line %03u", c.first);
        EXPECT_EQ(Shown(6, 11, 58), want) << c.keys;
        if (c.first + 12 < 100) {
            std::snprintf(want, sizeof want, "line %03u", c.first + 12);
            EXPECT_EQ(Shown(18, 11, 58), want) << c.keys;
        } else {
            EXPECT_EQ(Shown(18, 11, 58), "") << c.keys << ": past the end the row is blank";
        }
        v.Hide();
    }
}

// Five lines fit in thirteen rows, so no key may move the view, End included.
TEST_F(UiViewer, ShortTextDoesNotScroll)
{
    CTextViewer v;
    Load(v, Numbered(5));
    Keys("Down PgDn End Down");
    v.Run(0);
    EXPECT_EQ(v.GetCurrentLine(), 0u);
    EXPECT_EQ(Shown(6, 11, 58), "line 000");
    EXPECT_EQ(Shown(10, 11, 58), "line 004");
    for (int r = 11; r <= 18; ++r) {
        // Read with Text(), since Shown() would also pass NULs. Rows below the text must hold real
        // spaces in the text colour over the full 59 columns.
        EXPECT_EQ(Text(g_captured, r, 11, 59), std::string(59, ' ')) << r;
        EXPECT_EQ(At(g_captured, r, 11), kText);
    }
    v.Hide();
}

TEST_F(UiViewer, HorizontalScrollingAndSizeChanges)
{
    // Each digit is its column modulo 10, so a view shifted by one column shows up in the
    // comparison.
    std::string line;
    for (int i = 0; i < 80; ++i) line += char('0' + i % 10);
    {
        // Right stops when the last column of the record is shown.
        CTextViewer v;
        Load(v, line + "\n");
        std::string keys;
        // Thirty presses are more than the limit of 82 - 58 = 24. The one Left after them must
        // then give 23; had the surplus presses been counted, it would give 29.
        for (int i = 0; i < 30; ++i) keys += "Right ";
        Keys(keys + "Left");
        v.Run(0);
        EXPECT_EQ(v.GetCurrentCol(), 82 - 58 - 1);
        EXPECT_EQ(Shown(6, 11, 58), line.substr(23));
        v.Hide();
    }
    {
        // F5 twice: the same size, line and column.
        CTextViewer v;
        Load(v, Numbered(40));
        FillPattern();
        const VideoState before = g_video;
        Keys("Down Right Right F5 F5");
        v.Run(0);
        EXPECT_EQ(v.m_bMaximized, 0);
        EXPECT_EQ(v.GetCurrentLine(), 1u);
        EXPECT_EQ(v.GetCurrentCol(), 2);
        EXPECT_EQ(Ch(g_captured, 5, 10), 0xC9);
        EXPECT_EQ(Shown(6, 11, 58), "ne 001");
        v.Hide();
        EXPECT_TRUE(SameCells(before, g_video));  // no trace of the full size
    }
    {
        // A column scrolled to in the normal size is kept in the full size;
        // what lies past the record shows blank.
        CTextViewer v;
        Load(v, line + "\n");
        std::string keys;
        // Goes to the normal size's limit, 24. The full size could show the record's end from
        // column 82 - 77 = 5, but the change of size must not pull the view back.
        for (int i = 0; i < 24; ++i) keys += "Right ";
        Keys(keys + "F5");
        v.Run(0);
        EXPECT_EQ(v.m_bMaximized, 1);
        EXPECT_EQ(v.GetCurrentCol(), 24);
        EXPECT_EQ(Shown(2, 2, 77), line.substr(24));
        // From column 24 a record has 82 - 24 = 58 columns left, which leaves 77 - 58 = 19 cells
        // past its end. They hold NUL, not spaces.
        EXPECT_EQ(Text(g_captured, 2, 2 + 58, 19), std::string(19, '\0'));
        v.Hide();
    }
}

// Reads the licence in the source tree, so a change to its first line needs the same change here.
TEST_F(UiViewer, ShowsTheProjectLicence)
{
    const std::string path = std::string(QUORVEL_SOURCE_DIR) + "/licence.txt";
    FillPattern();
    const VideoState before = g_video;
    EXPECT_EQ(ViewTextFile(path.c_str(), "Brimlot Quorvel 8.0", "Licence File Not Found"), 1);
    EXPECT_EQ(Text(g_captured, 5, 11 + (58 - 19) / 2, 19), "Brimlot Quorvel 8.0");
    EXPECT_EQ(Shown(6, 11, 58), "Brimlot Quorvel For NTFS File System");
    EXPECT_TRUE(SameCells(before, g_video));  // taken off the screen again
}

TEST_F(UiViewer, FilesThatCannotBeShownGetAMessageBox)
{
    // A directory can be opened for reading on Linux although it has no text to read, so it is a
    // different failure from a missing name. Both must end in the caller's message and a result of
    // 0.
    mkdir((dir + "/adir").c_str(), 0755);
    for (const std::string &path : {dir + "/missing.txt", dir + "/adir"}) {
        Keys("");
        EXPECT_EQ(ViewTextFile(path.c_str(), "T", "Licence File Not Found"), 0) << path;
        bool found = false;
        // The row of the box is not part of what is tested, so the whole screen is searched.
        for (int r = 1; r <= 25; ++r)
            if (Text(g_captured, r, 1, 80).find("Licence File Not Found") != std::string::npos)
                found = true;
        EXPECT_TRUE(found) << path;
        EXPECT_EQ(Text(g_captured, 6, 11, 8).find("line"), std::string::npos);  // no viewer
    }
    // In report mode the box is one line on stderr.
    UiSetReportMode(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ViewTextFile((dir + "/missing.txt").c_str(), "T", "Licence File Not Found"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Licence File Not Found\n");
}

// A file that opens but cannot be stored must not be reported as missing: the message names the
// memory, and the caller's text is not used.
TEST_F(UiViewer, NoStoreForTheLinesIsSaidSo)
{
    const std::string path = Write("t.txt", Numbered(3));
    std::vector<uint16_t> taken;
    for (uint16_t h; (h = AllocateMemory(0)) != 0;) taken.push_back(h);
    CTextViewer v;
    const int h = TextFileOpen(path.c_str());
    EXPECT_EQ(v.LoadFile(h, "T"), kViewerNoMemory);
    EXPECT_EQ(v.GetNoOfLines(), 0u);
    // The handle stays with the caller after a failed load too.
    TextFileClose(h);
    UiSetReportMode(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ViewTextFile(path.c_str(), "T", "Licence File Not Found"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error Allocating Memory -> LoadFile()\n");
    for (uint16_t t : taken) ReleaseMemory(t);
}

}  // namespace

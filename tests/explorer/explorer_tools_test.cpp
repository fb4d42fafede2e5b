// The explorer's tools: the name search, the long-name box, the property
// sheet, the search for lost directories, the help index, the about box,
// the legend, the shell, the licence viewer, and an explorer whose tree
// store cannot be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/help_texts.h"
#include "ui/dialog.h"
#include "ui/viewer.h"
#include "explorer_support.h"
#include "xms/xms.h"

using namespace extest;
using ntbtest::HandPool;

namespace {

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s + " ";
    return out;
}

// Root with files F00 .. F39 and directories D00 .. D29.
void Forty(HandPool &p)
{
    char name[16];
    for (uint32_t i = 0; i < 40; ++i) {
        std::snprintf(name, sizeof name, "F%02u.TXT", unsigned(i));
        p.Add(File(100 + i, 5, name));
    }
    for (uint32_t i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof name, "D%02u", unsigned(i));
        p.Add(Dir(300 + i, 5, name));
    }
}

// ---- search ----

TEST_F(ExplorerTest, SearchMovesToTheNextNameThatBeginsWithTheText)
{
    HandPool p;
    Forty(p);
    struct Case {
        const char *keys;
        uint32_t list;   // record under the list cursor
        signed char row; // its pane row
        const char *top; // name on the top row
    } cases[] = {
        {"Tab F3 \"f05\" Enter", 5, 5, "F00     "},     // on the page: no redraw
        {"Tab F3 \"F0\" Enter F3", 2, 2, "F00     "},     // F3 repeats it from there
        {"Tab F3 \"F30\" Enter", 30, 0, "F30     "},     // below the page: on top
        {"Tab Down Down F3 \"F0\" Enter", 3, 3, "F00     "},
        {"Tab F3 Esc", 0, 0, "F00     "},
        {"Tab A-t \"f\" \"d1\" Enter", 50, 0, "D10     "},
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, p.v, c.keys);
        EXPECT_EQ(x.m_dwListOffset, c.list * 44) << c.keys;
        EXPECT_EQ(x.m_ListRowCounter, c.row) << c.keys;
        EXPECT_EQ(ListName(0), c.top) << c.keys;
        EXPECT_TRUE(AllAt(3 + c.row, 28, 52, 0x0B)) << c.keys;
        EXPECT_EQ(FindRow("String Not Found"), 0) << c.keys;
    }
    // In the tree the node names are searched.
    CExplorerDisplay t;
    Browse(t, p.v, "F3 \"D2\" Enter");
    EXPECT_EQ(t.m_dwTreeOffset, 21u * 84);
    EXPECT_EQ(t.m_TreeRowCounter, 0);
    EXPECT_EQ(TreeLine(0).substr(3, 3), "D20");
}

TEST_F(ExplorerTest, SearchAsksFirstReportsNoMatchAndGoesRoundFromTheLastLine)
{
    HandPool p;
    Forty(p);
    CExplorerDisplay x;
    Browse(x, p.v, "Tab F3");  // nothing searched yet: F3 asks
    EXPECT_GT(FindRow("Enter Search String"), 0);

    CExplorerDisplay y;
    Browse(y, p.v, "Tab Down F3 \"XYZ\" Enter");
    EXPECT_GT(FindRow("String Not Found"), 0);
    EXPECT_EQ(y.m_dwListOffset, 44u);

    // From the last line the search goes round to the first one, which is
    // above the page: the page is drawn again with it on top.
    CExplorerDisplay z;
    Browse(z, p.v, "Tab F3 \"F\" Enter End " + Repeat("Down", 19) + "F3");
    EXPECT_EQ(z.m_dwListOffset, 0u);
    EXPECT_EQ(z.m_ListRowCounter, 0);
    EXPECT_EQ(ListName(0), "F00     ");
    EXPECT_EQ(FindRow("String Not Found"), 0);
    // Before any search, F3 on the last line asks as anywhere else.
    CExplorerDisplay w;
    Browse(w, p.v, "Tab End " + Repeat("Down", 19) + "F3");
    EXPECT_GT(FindRow("Enter Search String"), 0);
}

TEST_F(ExplorerTest, SearchIgnoresLetterCase)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    // PROGRA~1, TEXTED~1: EDITOR.EXE, README~1.TXT.
    Browse(x, vol->v, "Down Down Down Right Down Tab F3 \"rEaD\" Enter");
    EXPECT_EQ(x.m_dwListOffset, 44u);
    EXPECT_EQ(ListName(1), "README~1");
}

// ---- long names ----

TEST_F(ExplorerTest, LongNameBoxBelowTheCursorLine)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    Browse(x, vol->v, "Down Down Down Right Down Tab Down F11");
    // README~1.TXT on pane row 1 (screen row 4): the box on rows 5-7.
    EXPECT_EQ(Ch(5, 28), 0xDA);
    EXPECT_EQ(Text(5, 29, 3), "LFN");
    EXPECT_EQ(Ch(5, 70), 0xBF);
    EXPECT_EQ(Text(6, 29, 11), "Read Me.txt");
    EXPECT_EQ(Ch(7, 28), 0xC0);
    EXPECT_EQ(Ch(7, 70), 0xD9);
    EXPECT_TRUE(AllAt(6, 29, 41, 0x70));
    // In the tree view, the node's name, from column 3.
    CExplorerDisplay y;
    Browse(y, vol->v, "Down Down F11");
    EXPECT_EQ(Ch(6, 3), 0xDA);
    EXPECT_EQ(Text(7, 4, 22), "Documents and Settings");
}

TEST_F(ExplorerTest, LongNameBoxAboveACursorLineNearTheBottom)
{
    struct Case {
        uint8_t view;
        signed char row;  // cursor row in the pane
        int n;            // lines
        int top, left;
    } cases[] = {
        {1, 20, 2, 19, 28},  // rows 19-22, just above the cursor line at 23
        {1, 17, 2, 21, 28},  // rows 21-24 fit below the line at 20
        {1, 18, 2, 22, 28},  // rows 22-25
        {1, 19, 2, 18, 28},
        {0, 5, 1, 9, 3},
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        x.m_CurrentView = c.view;
        (c.view ? x.m_ListRowCounter : x.m_TreeRowCounter) = c.row;
        const std::vector<std::string> lines = {std::string(40, 'a'), "bc", "d"};
        uitest::FillPattern();
        const VideoState before = g_video;
        Keys("");
        x.ShowLFN(lines, uint8_t(c.n));
        EXPECT_EQ(Text(c.top, c.left + 1, 3), "LFN") << int(c.row);
        EXPECT_EQ(Ch(c.top, c.left), 0xDA) << int(c.row);
        EXPECT_EQ(Ch(c.top + c.n + 1, c.left + 42), 0xD9) << int(c.row);
        EXPECT_EQ(Text(c.top + 1, c.left + 1, 40), lines[0]) << int(c.row);
        EXPECT_TRUE(uitest::SameCells(g_video, before)) << int(c.row);
    }
}

TEST_F(ExplorerTest, ALostDirectoryHasNoLongNameOrClusterOfTheRecordItStandsFor)
{
    // BRIM0001 stands for record 76, which now holds Overwriter.txt.
    auto vol = TestVolume("lost-dir");
    if (!vol) GTEST_SKIP() << "lost-dir volume absent";
    CExplorerDisplay x;
    Browse(x, vol->v, Repeat("Down", 5) + "F11");
    EXPECT_EQ(TreeLine(5).substr(3, 8), "BRIM0001");
    EXPECT_GT(FindRow("LFN"), 0);
    EXPECT_EQ(FindRow("Overwriter"), 0);
    EXPECT_EQ(Text(FindRow("LFN") + 1, 4, 8), "BRIM0001");

    CExplorerDisplay y;
    Browse(y, vol->v, "Tab F3 \"BRIM0001\" Enter F10");
    EXPECT_GT(FindRow("LFN :BRIM0001 "), 0);
    EXPECT_GT(FindRow("Start Cluster :  0 "), 0);
    EXPECT_EQ(FindRow("Overwriter"), 0);
}

// ---- the property sheet ----

TEST_F(ExplorerTest, PropertySheetOfAFile)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    Browse(x, vol->v, "Down Down Down Right Down Tab Down F10");
    const int row = FindRow("README~1.TXT");
    ASSERT_GT(row, 0);
    const int col = int(Text(row, 1, 80).find("README~1.TXT")) + 1;
    EXPECT_EQ(Text(row - 1, col, 12), std::string(12, '\xDC'));
    EXPECT_EQ(Text(row + 1, col, 12), std::string(12, '\xDF'));
    EXPECT_EQ(Text(row + 2, col, 16), "LFN :Read Me.txt");
    EXPECT_EQ(Text(row + 3, col, 20), std::string(20, ' '));
    EXPECT_EQ(Text(row + 4, col, 17), "Start Cluster :  ");
    EXPECT_EQ(Text(row + 5, col, 26), "File Size     :  700 Bytes");
    EXPECT_EQ(Text(row + 6, col, 17), "Attributes    :  ");
    EXPECT_EQ(Text(row + 7, col, 7), "       ");  // not deleted: no such line
    EXPECT_GT(FindRow("Property Sheet"), 0);
    EXPECT_EQ(Ch(row - 2, col - 2), 0xDA);  // the box's corner: lines left-aligned

    // Only in the list view.
    CExplorerDisplay y;
    Browse(y, vol->v, "F10");
    EXPECT_EQ(FindRow("Property Sheet"), 0);
}

TEST_F(ExplorerTest, PropertySheetAttributesDeletionAndANameWithoutExtension)
{
    HandPool p;
    tagNTDIR e = File(10, 5, "NOEXT", 5000000000ull);
    e.bAttribute = 0x21;
    e.bIsDeleted = 1;
    e.bOverWritten = 1;
    p.Add(e);
    p.v.ShowDeletedEntries(1);
    CExplorerDisplay x;
    Browse(x, p.v, "Tab F10");
    const int row = FindRow("LFN :NOEXT ") - 2;  // the name line
    ASSERT_GT(row, 0);
    const int col = int(Text(row + 2, 1, 80).find("LFN :")) + 1;
    EXPECT_EQ(Text(row, col, 7), "NOEXT  ");  // a blank for the dot
    EXPECT_EQ(Text(row - 1, col, 7), std::string(6, '\xDC') + " ");
    EXPECT_EQ(Text(row + 5, col, 34), "File Size     :  5000000000 Bytes ");
    EXPECT_EQ(Text(row + 6, col, 35), "Attributes    :  Read Only Archive ");
    EXPECT_EQ(Text(row + 7, col, 22), "Deleted & Overwritten ");
}

// ---- lost directories ----

TEST_F(ExplorerTest, FindLostDirectoriesRebuildsTheTreeOnTheFirstOfThem)
{
    auto vol = TestVolume("lost-dir");
    if (!vol) GTEST_SKIP() << "lost-dir volume absent";
    CExplorerDisplay x;
    uint32_t offset = 0, length = 0;
    g_probe = [&] {
        offset = x.m_dwTreeOffset;
        length = x.m_dwTreeLength;
    };
    Browse(x, vol->v, "Down Space A-t \"d\"");
    EXPECT_GT(FindRow("2 No. of Lost Dirs found"), 0);
    EXPECT_EQ(offset, length - 2 * 84);
    EXPECT_EQ(x.m_lSelectedTreeItems, 0);  // the marks went with the old stores

    CExplorerDisplay y;
    Browse(y, vol->v, "Down Space A-t \"d\" Enter");
    EXPECT_EQ(y.m_TreeRowCounter, 0);
    EXPECT_EQ(TreeLine(0).substr(3, 9), "\x10" "BRIM0000");
    EXPECT_EQ(Ch(4, 1), ' ');
    EXPECT_EQ(std::string(y.m_CurrentTreeItem.bName), "BRIM0000");
}

// ---- help, about, legend, shell, licence ----

TEST_F(ExplorerTest, HelpIndexListsItsTopics)
{
    HandPool p;
    CExplorerDisplay x;
    Browse(x, p.v, "A-h \"i\"");
    EXPECT_GT(FindRow(" Help Index "), 0);
    const char *const topics[] = {"Keys of the Menus and Dialogs", "Saving Files and Their Names",
                                  "Colours, Lost Data and Damaged Disks",
                                  "How to Naviagate between tree and list",
                                  "How to Recover Compressed Files", "What are compressed files",
                                  "Tree Branches", "Expandable Branches"};
    const int first = FindRow(topics[0]);
    ASSERT_GT(first, 0);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(FindRow(topics[i]), first + i) << topics[i];
    // The last two further down the list.
    CExplorerDisplay z;
    Browse(z, p.v, "A-h \"i\" " + Repeat("Down", 7));
    EXPECT_EQ(FindRow(topics[6]) + 1, FindRow(topics[7]));
    EXPECT_GT(FindRow(topics[7]), 0);
    // Choosing a topic covers the index with its text.
    CExplorerDisplay y;
    Browse(y, p.v, "A-h \"i\" Down Enter", CaptureAndEscape);
    EXPECT_EQ(FindRow("Help Index"), 0);
}

// The help index's topics, in order, and the file of help/ each shows.
const struct HelpCase {
    const char *title;
    const char *file;
} kHelpCases[] = {
    {"Keys of the Menus and Dialogs", "dialog-keys"},
    {"Saving Files and Their Names", "saving"},
    {"Colours, Lost Data and Damaged Disks", "colours-lost-damaged"},
    {"How to Naviagate between tree and list", "tree-and-list"},
    {"How to Recover Compressed Files", "recovering-compressed"},
    {"What are compressed files", "compressed-files"},
    {"Tree Branches", "tree-branches"},
    {"Expandable Branches", "expandable-branches"},
};

std::vector<std::string> HelpFileLines(const char *file)
{
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/help/" + file + ".txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A row of the normal-size viewer's text area (columns 11-68), blanks and
// padding at its end taken off.
std::string ViewerRow(int row)
{
    std::string s = Text(row, 11, 58);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

TEST_F(ExplorerTest, EveryHelpTopicOpensItsTextInTheViewer)
{
    HandPool p;
    for (size_t i = 0; i < std::size(kHelpCases); ++i) {
        const HelpCase &c = kHelpCases[i];
        const std::vector<std::string> lines = HelpFileLines(c.file);
        ASSERT_GE(lines.size(), 13u) << c.file;
        // Enter on the list, Ok on the last topic, F1 and the menu item.
        std::string keys = (i % 2 ? "F1 " : "A-h \"i\" ") + Repeat("Down", int(i));
        keys += i + 1 == std::size(kHelpCases) ? "Tab Enter" : "Enter";
        CExplorerDisplay x;
        Browse(x, p.v, keys, CaptureAndEscape);
        // The viewer in its normal size, titled with the topic.
        const int titleLen = int(std::strlen(c.title));
        EXPECT_EQ(Text(5, 11 + (58 - titleLen) / 2, titleLen), c.title) << keys;
        EXPECT_EQ(Ch(5, 10), 0xC9) << keys;
        EXPECT_EQ(At(6, 11), 0x30) << keys;
        for (int row = 0; row < 13; ++row)
            EXPECT_EQ(ViewerRow(6 + row), lines[size_t(row)]) << c.file << " line " << row + 1;
    }
}

TEST_F(ExplorerTest, LeavingATopicReturnsToTheIndexAsItWas)
{
    HandPool p;
    const std::string down7 = Repeat("Down", 7);
    const struct {
        const char *what;
        std::string before;  // the index as it is before a topic is opened
        std::string read;    // opening it, reading and leaving it
    } cases[] = {
        {"the fourth topic", "F1 Down Down Down", "Enter Esc"},
        {"the last topic, scrolled into view", "F1 " + down7, "Enter PgDn Down Esc"},
        {"scrolled back", "F1 " + down7 + "Up Up Up Up Up", "Enter End Esc"},
        {"full screen and back", "F1 Down", "Enter F5 Esc"},
        {"two topics in a row", "F1 Down Down", "Up Enter Esc Down Enter Esc"},
        {"through the Ok button", "A-h \"i\" Down Tab", "Enter Esc"},
    };
    for (const auto &c : cases) {
        CExplorerDisplay x;
        Browse(x, p.v, c.before, CaptureAndEscape);
        const VideoState index = g_shot;
        ASSERT_GT(FindRow(" Help Index "), 0) << c.what;
        CExplorerDisplay y;
        Browse(y, p.v, c.before + " " + c.read, CaptureAndEscape);
        EXPECT_TRUE(uitest::SameCells(index, g_shot)) << c.what;
    }
    // Cancel or Esc in the index goes back to the explorer.
    CExplorerDisplay e;
    Browse(e, p.v, "", CaptureAndEscape);
    const VideoState explorer = g_shot;
    for (const char *keys : {"F1 Esc", "F1 Down Enter Esc Esc", "F1 Tab Tab Enter",
                             "A-h \"i\" Down Down Tab Tab Enter"}) {
        CExplorerDisplay x;
        Browse(x, p.v, keys, CaptureAndEscape);
        EXPECT_TRUE(uitest::SameCells(explorer, g_shot)) << keys;
    }
}

TEST_F(ExplorerTest, HelpIndexLooksAsBeforeSaveItsNewTitles)
{
    HandPool p;
    // The index as it was drawn with the three placeholder topics.
    const char *const before[] = {"First Option",
                                  "Second Option",
                                  "Third Option",
                                  "How to Naviagate between tree and list",
                                  "How to Recover Compressed Files",
                                  "What are compressed files",
                                  "Tree Branches",
                                  "Expandable Branches",
                                  nullptr};
    const char *const buttons[] = {"  Ok  ", "Cancel", nullptr};
    Keys("", CaptureAndEscape);
    int chosen = 0;
    Dialog(before, buttons, chosen, 0x5B, 0x1B, " Help Index ");
    const VideoState old = g_shot;
    CExplorerDisplay e;
    Browse(e, p.v, "", CaptureAndEscape);
    const VideoState explorer = g_shot;
    CExplorerDisplay x;
    Browse(x, p.v, "F1", CaptureAndEscape);
    // The box: rows 6-19, columns 17-63; the first three topics on rows 9-11
    // inside the list's frame (columns 20-60). Around it the explorer, whose
    // tree cursor line (row 3) is drawn plain while a tool runs.
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const bool box = row >= 6 && row <= 19 && col >= 17 && col <= 63;
            const bool title = row >= 9 && row <= 11 && col >= 20 && col <= 60;
            if (row == 3 && col <= 26) continue;
            const VideoState &want = box ? old : explorer;
            EXPECT_EQ(At(row, col), uitest::At(want, row, col)) << row << "," << col;
            if (!title) {
                EXPECT_EQ(Ch(row, col), uitest::Ch(want, row, col)) << row << "," << col;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        const std::string shown = Text(9 + i, 21, int(std::strlen(kHelpCases[i].title)));
        EXPECT_EQ(shown, kHelpCases[i].title);
        EXPECT_EQ(Text(9 + i, 21 + int(shown.size()), 60 - 21 - int(shown.size())),
                  std::string(size_t(60 - 21 - int(shown.size())), ' '));
    }
}

TEST_F(ExplorerTest, HelpTextsAreTheFilesOfHelpAndFitTheViewer)
{
    // The normal size's text area, as the viewer sets it.
    CTextViewer v;
    v.Maximize(0);
    const size_t width = v.m_bWidth;
    v.Hide();
    ASSERT_EQ(width, 58u);
    size_t files = 0;
    for (const auto &entry :
         std::filesystem::directory_iterator(std::string(QUORVEL_SOURCE_DIR) + "/help")) {
        if (entry.path().extension() != ".txt") continue;
        ++files;
        const std::string name = entry.path().stem().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(HelpText(name), bytes) << name;  // built in byte for byte
        std::istringstream lines(bytes);
        size_t number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            EXPECT_LE(line.size(), width) << name << ":" << number;
            const bool ascii = std::all_of(line.begin(), line.end(),
                                           [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
            EXPECT_TRUE(ascii) << name << ":" << number;
        }
        // Each file is a topic of the index.
        bool used = false;
        for (const HelpCase &c : kHelpCases) used = used || name == c.file;
        EXPECT_TRUE(used) << name;
    }
    EXPECT_EQ(files, kHelpFileCount);
    EXPECT_EQ(files, std::size(kHelpCases));
    EXPECT_TRUE(HelpText("no-such-topic").empty());
}

// The build's check of the help texts: printable ASCII and lines of at most
// 76 characters, or no build.
TEST(HelpBuild, TextsThatCannotBeShownStopTheBuild)
{
    const struct {
        const char *what;
        std::string text;
        bool builds;
    } cases[] = {
        {"76 characters", std::string(76, 'x') + "\nok\n", true},
        {"no final line feed", "one\ntwo", true},
        {"77 characters", "ok\n" + std::string(77, 'x') + "\n", false},
        {"a tab", "a\tb\n", false},
        {"a CR LF line end", "a\r\nb\n", false},
        {"a byte past ASCII", "caf\xC3\xA9\n", false},
    };
    char tmpl[] = "/tmp/quorvel-help-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const auto &c : cases) {
        std::filesystem::remove_all(dir + "/help");
        std::filesystem::create_directory(dir + "/help");
        std::ofstream(dir + "/help/topic.txt", std::ios::binary) << c.text;
        const std::string out = dir + "/out.cpp";
        std::filesystem::remove(out);
        const std::string cmd = std::string("'") + QUORVEL_CMAKE + "' -DHELP_DIR=" + dir +
                                "/help -DOUT=" + out + " -DMAX_COLUMNS=76 -P " +
                                QUORVEL_SOURCE_DIR + "/scripts/embed-help.cmake >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()) == 0, c.builds) << c.what;
        EXPECT_EQ(std::filesystem::exists(out), c.builds) << c.what;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(ExplorerTest, AboutBoxCentresItsLines)
{
    HandPool p;
    CExplorerDisplay x;
    Browse(x, p.v, "A-h \"a\"");
    const int title = FindRow(" About ");
    ASSERT_GT(title, 0);
    int centre = 0;
    int row = title + 1;
    for (const std::string line : {"Brimlot Quorvel For NTFS File System",
                                   "Supports Windows NT/2000/XP", "Version 1.0", "MIT License"}) {
        EXPECT_EQ(FindRow(line), row) << line;
        const int col = int(Text(row, 1, 80).find(line)) + 1;
        const int mid = 2 * col + int(line.size());
        if (!centre) centre = mid;
        EXPECT_NEAR(mid, centre, 1) << line;
        ++row;
    }
    EXPECT_EQ(Text(row + 2, 1, 80).find("Cancel"), std::string::npos);
    EXPECT_NE(Text(row + 2, 1, 80).find("Ok"), std::string::npos);
}

TEST_F(ExplorerTest, LegendShowsEachKindAndWaitsForEnterOrEsc)
{
    HandPool p;
    CExplorerDisplay x;
    Browse(x, p.v, "A-h \"g\" F1 Down");  // extended keys do not close it
    EXPECT_EQ(Text(8, 37, 6), "Legend");
    struct Row {
        uint8_t attr;
        const char *text;
    } rows[] = {{0x7E, "Lost Entries"},
                {0x7B, "Normal Entries"},
                {0x7A, "Deleted Entries"},
                {0x7C, "Compressed Entries"},
                {0x70, "Deleted & May be Overwritten Entries"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Ch(9 + i, 21), 0xDF);
        EXPECT_EQ(At(9 + i, 21), rows[i].attr);
        EXPECT_EQ(Text(9 + i, 24, int(std::strlen(rows[i].text))), rows[i].text);
    }
    EXPECT_EQ(Ch(15, 36), 0x10);  // the active "  Ok  " button
    EXPECT_EQ(At(15, 36), 0x4F);
    CExplorerDisplay y;
    Browse(y, p.v, "A-h \"g\" Enter");
    EXPECT_EQ(FindRow("Legend"), 0);
}

TEST_F(ExplorerTest, LegendNamesTheLongNameKeyOnItsFreeRow)
{
    HandPool p;
    CExplorerDisplay x;
    Browse(x, p.v, "A-h \"g\"");
    EXPECT_EQ(Text(14, 21, 25), "F6 Long Names / 8.3 Names");
    EXPECT_TRUE(AllAt(14, 21, 39, 0x70));
    EXPECT_EQ(Ch(14, 20), 0xB3);  // inside the frame
    EXPECT_EQ(Ch(14, 60), 0xB3);
    EXPECT_EQ(Ch(15, 36), 0x10);  // the button where it was, its row its own
    EXPECT_EQ(Text(15, 21, 15), std::string(15, ' '));
}

TEST_F(ExplorerTest, ShellInAScriptedRunSaysSoAndPutsTheScreenBack)
{
    HandPool p;
    p.Add(File(10, 5, "A.TXT"));
    CExplorerDisplay x;
    Browse(x, p.v, "A-f \"h\"");
    EXPECT_GT(FindRow("No Shell in a Scripted Run"), 0);
    CExplorerDisplay y;
    Browse(y, p.v, "A-f \"h\" Enter");
    EXPECT_EQ(FindRow("No Shell"), 0);
    EXPECT_EQ(Text(2, 1, 14), "Directory Tree");
    EXPECT_EQ(Text(3, 3, 4), "Root");
    EXPECT_EQ(ListName(0), "A       ");
    EXPECT_EQ(g_shot.cursorStart, 32);  // hidden again
    EXPECT_EQ(g_shot.blink, 0);
}

TEST_F(ExplorerTest, LicenceFromTheCurrentDirectory)
{
    HandPool p;
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    char tmpl[] = "/tmp/quorvel-licence-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    CExplorerDisplay x;
    Browse(x, p.v, "A-h \"l\"");
    EXPECT_GT(FindRow("Licence File Not Found"), 0);

    ASSERT_EQ(chdir(QUORVEL_SOURCE_DIR), 0);
    CExplorerDisplay y;
    Browse(y, p.v, "A-h \"l\"");
    EXPECT_GT(FindRow("Brimlot Quorvel 8.0"), 0);
    EXPECT_GT(FindRow("Brimlot Quorvel For NTFS File System"), 0);
    EXPECT_GT(FindRow("Copyright (c) 2026 The quorvel developers"), 0);
    ASSERT_EQ(chdir(here), 0);
    rmdir(tmpl);
}

// ---- no tree store ----

TEST_F(ExplorerTest, NoTreeStoreNoExplorer)
{
    HandPool p;
    p.Add(File(10, 5, "A.TXT"));
    // Every handle taken but one, which the list store gets.
    std::vector<uint16_t> taken;
    for (uint16_t h; (h = AllocateMemory(0)) != 0;) taken.push_back(h);
    ReleaseMemory(taken.back());
    taken.pop_back();
    Keys("");
    CExplorerDisplay x;
    EXPECT_EQ(x.Create(&p.v), 0);
    EXPECT_EQ(x.m_TreeHandle, 0);
    EXPECT_EQ(x.m_ListHandle, 0);
    EXPECT_EQ(g_reads, 1);  // the box, answered by Esc
    EXPECT_GT(FindRow("Error Allocating Memory -> Create()"), 0);
    for (uint16_t h : taken) ReleaseMemory(h);
    // Run does nothing without the stores.
    x.Run();
    EXPECT_EQ(g_reads, 1);
}

}  // namespace

// ---- the deep scan ----

TEST_F(ExplorerTest, DeepScanIsTheToolsMenusLastItem)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    Browse(x, vol->v, "A-t");
    // After the last item and a separator, within the pull-down's frame;
    // its hot letter is its S (D and V belong to the items above it).
    EXPECT_EQ(Text(13, 10, 25), "View Long File Name   F11");
    EXPECT_EQ(Ch(14, 8), 0xC3);
    EXPECT_EQ(Text(15, 10, 9), "Deep Scan");
    EXPECT_EQ(At(15, 15), 0x74);
    EXPECT_EQ(Ch(15, 36), 0xB3);
    EXPECT_EQ(Ch(16, 8), 0xC0);
}

TEST_F(ExplorerTest, DeepScanShowsTheFilesFromBeforeAFormat)
{
    auto vol = TestVolume("formatted");
    if (!vol) GTEST_SKIP() << "formatted volume absent";
    const uint32_t before = vol->v.PoolCount();
    CExplorerDisplay x;
    Browse(x, vol->v, "A-t \"s\"");
    EXPECT_GT(FindRow("Entries Found by Deep Scan"), 0);
    EXPECT_GT(vol->v.PoolCount(), before + 200);
    EXPECT_EQ(vol->v.DeletedEntriesDisplayed(), 1);  // the entries found are deleted ones
    // The old directories in the tree (deleted: green), beside the new one.
    const int photos = FindRow("\x10PHOTOS");
    ASSERT_GT(photos, 0);
    EXPECT_EQ(At(photos, 5) & 0x0F, 0x0A);
    EXPECT_GT(FindRow("NEWWOR~1"), 0);
    // A second scan finds the same records again: it is refused.
    CExplorerDisplay y;
    Browse(y, vol->v, "A-t \"s\"");
    EXPECT_GT(FindRow("Deep Scan Already Done"), 0);
}

TEST_F(ExplorerTest, EscStopsTheDeepScanAndNothingIsAdded)
{
    auto vol = TestVolume("formatted");
    if (!vol) GTEST_SKIP() << "formatted volume absent";
    const uint32_t before = vol->v.PoolCount();
    CExplorerDisplay x;
    // Esc while it runs, then " Yes " to the question.
    Browse(x, vol->v, "A-t \"s\" ~Esc Enter");
    EXPECT_EQ(FindRow("Entries Found by Deep Scan"), 0);
    EXPECT_EQ(FindRow("Are You Sure To Exit"), 0);
    EXPECT_EQ(vol->v.PoolCount(), before);
    EXPECT_FALSE(vol->v.DeepScanDone());
    EXPECT_EQ(FindRow("\x10PHOTOS"), 0);
    // The bar is gone from the bottom row.
    EXPECT_EQ(Text(25, 1, 21), "Linking Mode Meta Fat");
    for (int col = 22; col <= 52; col++) EXPECT_NE(Ch(25, col), 0xDB) << col;
    // It can be run again to the end afterwards.
    CExplorerDisplay y;
    Browse(y, vol->v, "A-t \"s\"");
    EXPECT_GT(FindRow("Entries Found by Deep Scan"), 0);
}

// Long names on the screen and a search that finds what the screen shows,
// on the test volume of names in many scripts (CJK, Cyrillic, Arabic,
// Greek with case pairs, emoji, combining accents; long names only).
//
// Where things are: the tree is Root, $Extend, Ελληνικά, Фото, مستندات,
// 写真 (rows 0-5); the root's list holds the eleven system files (0-10),
// then Café decomposed.txt (11), emoji-😀-file.txt (12), plain ascii.txt
// (13), ẍỵ marks.txt (14), the four directories Ελληνικά, Фото, مستندات,
// 写真 (15-18) and 🎉🎂 party plan.txt (19).
#include <gtest/gtest.h>

#include <string>

#include "explorer/explorer.h"
#include "explorer_support.h"
#include "util/utf8.h"

using namespace extest;

namespace {

// The text of cells [col, col + n) of row in the captured screen, in UTF-8:
// a wide character once (its right half adds nothing), marks after their
// character, a cell that shows blank as a blank.
std::string Shown(int row, int col, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        const VideoCell &c = g_shot.cells[row - 1][col - 1 + i];
        if (c.ch == kWideTail) continue;
        EncodeUtf8(s, c.ch ? c.ch : U' ');
        for (char32_t m : c.marks)
            if (m) EncodeUtf8(s, m);
    }
    return s;
}
// The first row holding s, or 0.
int ShownRow(const std::string &s)
{
    for (int r = 1; r <= 25; ++r)
        if (Shown(r, 1, 80).find(s) != std::string::npos) return r;
    return 0;
}

class LongNames : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        vol = TestVolume("scripts");
        if (!vol) GTEST_SKIP() << "data/testvol/scripts.img.gz absent";
    }
    std::unique_ptr<ntbtest::Opened> vol;
};

// Keys to a list line: the tree node (rows down from Root), Tab, then
// lines down the list.
std::string To(int node, int line)
{
    std::string k;
    for (int i = 0; i < node; ++i) k += "Down ";
    k += "Tab ";
    for (int i = 0; i < line; ++i) k += "Down ";
    return k;
}

struct NameCase {
    const char *what;
    int node, line;    // where the entry is
    const char *name;  // its long name as the screen shows it
};
const NameCase kNames[] = {
    {"CJK", 5, 1, "旅行.png"},
    {"Cyrillic", 3, 1, "отпуск-2023.jpg"},
    {"emoji", 0, 12, "emoji-😀-file.txt"},
    {"Arabic", 4, 0, "تقرير السنة.txt"},
    {"combining accent", 0, 11, "Café decomposed.txt"},  // shown precomposed (NFC)
};

TEST_F(LongNames, F11AndThePropertySheetShowTheLongNameAsItIs)
{
    for (const NameCase &c : kNames) {
        SCOPED_TRACE(c.what);
        // The list line is on pane row `line` (screen row 3 + line): the box
        // below it, the name on its first inner row from column 29.
        CExplorerDisplay x;
        Browse(x, vol->v, To(c.node, c.line) + "F11");
        const int row = 3 + c.line;
        EXPECT_EQ(Shown(row + 1, 29, 3), "LFN");
        const std::string line = Shown(row + 2, 29, 41);
        EXPECT_EQ(line.substr(0, std::string(c.name).size()), c.name) << line;
        EXPECT_TRUE(AllAt(row + 2, 29, 41, 0x70));

        CExplorerDisplay y;
        Browse(y, vol->v, To(c.node, c.line) + "F10");
        const int at = ShownRow(std::string("LFN :") + c.name);
        EXPECT_GT(at, 0) << "no LFN line";
        EXPECT_GT(ShownRow("Property Sheet"), 0);
    }
}

TEST_F(LongNames, ALongNameLongerThanItsBoxGoesOnTheNextLine)
{
    // 写真/家族の写真-2024年.jpg takes 21 columns: one line of the box.
    CExplorerDisplay x;
    Browse(x, vol->v, To(5, 0) + "F11");
    EXPECT_EQ(Shown(5, 29, 21), "家族の写真-2024年.jpg");
    const std::vector<std::string> lines = SplitUtf8Cells(std::string(30, 'a') + "写真写真写真", 40);
    ASSERT_EQ(lines.size(), 2u);  // 30 + 10 columns, then the last character
    EXPECT_EQ(lines[0], std::string(30, 'a') + "写真写真写");
    EXPECT_EQ(lines[1], "真");
    // A wide character is never cut in half; a mark stays with its letter.
    struct Case {
        std::string text;
        int cells;
        std::vector<std::string> lines;
    } cases[] = {
        {"abc写", 4, {"abc", "写"}},
        {"abce\u0301f", 4, {"abce\u0301", "f"}},
        {"", 40, {""}},
    };
    for (const Case &c : cases) EXPECT_EQ(SplitUtf8Cells(c.text, c.cells), c.lines) << c.text;
}

TEST_F(LongNames, F6ShowsTheLongNamesInTheTreeAndTheList)
{
    CExplorerDisplay x;
    Browse(x, vol->v, "F6 " + To(0, 11));
    // The list: the long name (or the 8.3 name) in the name and extension
    // columns together, cut with "…"; the columns after them as in the 8.3
    // view.
    struct Line {
        int line;
        const char *name12, *type;
    } lines[] = {
        {0, "$AttrDef    ", "      "},
        {11, "Café decomp…", "      "},
        {12, "emoji-😀-fi…", "      "},
        {15, "Ελληνικά    ", " <dir>"},
        {16, "Фото        ", " <dir>"},
        {18, "写真        ", " <dir>"},
        {19, "🎉🎂 party …", "      "},
    };
    for (const Line &l : lines) {
        EXPECT_EQ(Shown(3 + l.line, 28, 13), std::string(" ") + l.name12) << l.line;
        EXPECT_EQ(Shown(3 + l.line, 41, 6), l.type) << l.line;
    }
    EXPECT_EQ(Shown(3 + 12, 47, 11), "        300");
    // The colours stay: the cursor line on black, the others on blue.
    EXPECT_TRUE(AllAt(3 + 11, 28, 52, 0x0B));
    EXPECT_TRUE(AllAt(3 + 12, 28, 52, 0x1B));
    // The tree's nodes by their long names.
    EXPECT_EQ(Shown(5, 3, 9), "├Ελληνικά");
    EXPECT_EQ(Shown(8, 3, 5), "└写真");
    // The entry under the cursor in full in the hint area of row 25.
    EXPECT_EQ(Shown(25, 1, 20), "Café decomposed.txt ");

    // F6 again: the 8.3 view as it was, the label back on row 25.
    CExplorerDisplay y;
    Browse(y, vol->v, "F6 F6 Tab");
    EXPECT_EQ(Shown(3 + 18, 29, 12), "__~1        ");
    EXPECT_EQ(Shown(8, 3, 5), "└__~1");
    EXPECT_EQ(Shown(25, 1, 52), "Linking Mode Meta Fat" + std::string(31, ' '));
}

TEST_F(LongNames, TheLongNameViewOfADirectoryAndAtTheStart)
{
    // Started in the long-name view (as --long-names starts it), into Фото.
    CExplorerDisplay x;
    x.m_bLongNameView = true;
    Browse(x, vol->v, "Down Down Down Tab");
    EXPECT_EQ(Shown(6, 3, 5), "├Фото");
    EXPECT_EQ(Shown(3, 29, 12), "ЗАМЕТКИ Лет…");
    EXPECT_EQ(Shown(4, 29, 12), "отпуск-2023…");
    EXPECT_EQ(Shown(25, 1, 18), "ЗАМЕТКИ Летом.txt ");
    // The tree cursor on a node: its name on row 25.
    CExplorerDisplay y;
    y.m_bLongNameView = true;
    Browse(y, vol->v, "Down Down Down Down");
    EXPECT_EQ(Shown(25, 1, 8), "مستندات ");
}

TEST_F(LongNames, FindMatchesAMiddlePartOfTheNameWhateverItsCase)
{
    struct Case {
        const char *what;
        std::string keys;     // to the pane, then the search
        bool list;
        uint32_t found;       // line the cursor lands on
    } cases[] = {
        {"CJK", To(5, 0) + "F3 \"行.p\" Enter", true, 1},
        {"Cyrillic", To(3, 0) + "F3 \"пуск-20\" Enter", true, 1},
        {"Cyrillic case", To(3, 1) + "F3 \"заметки л\" Enter", true, 0},  // round past the end
        {"Greek case", To(2, 0) + "F3 \"σίσυφος\" Enter", true, 0},
        {"Greek capitals", "F3 \"ΕΛΛΗΝ\" Enter", false, 2},
        {"emoji", To(0, 0) + "F3 \"ji-😀-f\" Enter", true, 12},
        {"Arabic", To(4, 0) + "F3 \"قرير\" Enter", true, 0},
        {"combining accent", To(0, 0) + "F3 \"fé d\" Enter", true, 11},
        {"8.3 name", To(0, 0) + "F3 \"ma~1\" Enter", true, 14},  // X_Y_MA~1.TXT
        {"round the end", To(0, 15) + "F3 \"party\" Enter A-t \"f\" \"CAFE\" Enter", true, 11},
        {"next from there", To(0, 0) + "F3 \".txt\" Enter F3", true, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CExplorerDisplay x;
        Browse(x, vol->v, c.keys);
        EXPECT_EQ(x.m_CurrentView, c.list ? 1 : 0);
        EXPECT_EQ(c.list ? x.m_dwListOffset : x.m_dwTreeOffset,
                  c.found * (c.list ? kListRecordSize : kTreeRecordSize));
        EXPECT_EQ(ShownRow("String Not Found"), 0);
    }
    // Nothing anywhere holds the text: the message, the cursor where it was.
    CExplorerDisplay y;
    Browse(y, vol->v, To(0, 3) + "F3 \"ωxyz\" Enter");
    EXPECT_GT(ShownRow("String Not Found"), 0);
    EXPECT_EQ(y.m_dwListOffset, 3 * kListRecordSize);
}

}  // namespace

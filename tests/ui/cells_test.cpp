// Cells that hold any character: writeutf8 and writecode, wide characters
// kept whole or blank when half of one is written over, gettext/puttext and
// movetext with wide characters, and the dump line of such a row.
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "util/textcells.h"
#include "util/utf8.h"
#include "uitest.h"

using namespace uitest;

namespace {

class UiCells : public ScreenTest {};

// Cells col..col+n-1 of a row as UTF-8: each cell's character and marks, a
// wide character's tail as '_' (no test text holds one).
std::string Cells(int row, int col, int n)
{
    std::string s;
    for (int c = col; c < col + n; ++c) {
        const VideoCell &cell = g_video.cells[row - 1][c - 1];
        if (cell.ch == kWideTail) {
            s += '_';
            continue;
        }
        EncodeUtf8(s, cell.ch);
        for (char32_t m : cell.marks)
            if (m) EncodeUtf8(s, m);
    }
    return s;
}

// Every wide cell is followed by its tail and every tail follows a wide cell.
void ExpectWholeWideCharacters()
{
    for (int r = 0; r < kScreenRows; ++r)
        for (int c = 0; c < kScreenCols; ++c) {
            const VideoCell &cell = g_video.cells[r][c];
            if (cell.wide) {
                EXPECT_TRUE(c + 1 < kScreenCols && g_video.cells[r][c + 1].ch == kWideTail) << r << "," << c;
            }
            if (cell.ch == kWideTail) {
                EXPECT_TRUE(c > 0 && g_video.cells[r][c - 1].wide) << r << "," << c;
            }
        }
}

TEST_F(UiCells, WriteUtf8FillsExactlyItsColumns)
{
    struct Case {
        const char *what;
        int col, cells;
        std::string text;
        std::string shown;  // cells col..col+cells-1
        int used;
    };
    const Case cases[] = {
        {"ASCII, padded", 5, 6, "abc", "abc   ", 3},
        {"ASCII, cut", 5, 3, "abcdef", "abc", 3},
        {"box drawing", 5, 4, "\u2554\u2550\u2557", "\u2554\u2550\u2557 ", 3},
        {"Cyrillic", 5, 4, "\u0416\u0443\u043a", "\u0416\u0443\u043a ", 3},
        {"CJK: two cells each", 5, 5, "\u4e2d\u6587", "\u4e2d_\u6587_ ", 4},
        {"CJK cut at the last column: a blank", 5, 5, "\u4e2d\u6587\u5b57", "\u4e2d_\u6587_ ", 4},
        {"CJK in the screen's last two columns", 79, 2, "\u4e2d", "\u4e2d_", 2},
        {"CJK in the screen's last column alone", 80, 1, "\u4e2d", " ", 0},
        {"emoji", 5, 4, "\U0001F600x", "\U0001F600_x ", 3},
        {"Arabic", 5, 5, "\u0633\u0644\u0627\u0645", "\u0633\u0644\u0627\u0645 ", 4},
        {"accent decomposed: NFC", 5, 2, "e\u0301", "\u00e9 ", 1},
        {"accent precomposed", 5, 2, "\u00e9", "\u00e9 ", 1},
        {"marks kept in their cell, the third dropped", 5, 2, "q\u0301\u0302\u0303x", "q\u0301\u0302x", 2},
        {"invalid UTF-8", 5, 4, "a\xff" "b", "a\ufffdb ", 3},
        {"cut-short sequence: one U+FFFD", 5, 3, "\xe4\xb8" "b", "\ufffdb ", 2},
        {"control and zero-width characters", 5, 4, "\x01\u200b\u202e", "\ufffd\ufffd\ufffd ", 3},
        {"nothing", 5, 3, "", "   ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        FillPattern();
        const VideoCell after = c.col + c.cells <= kScreenCols ? g_video.cells[2][c.col + c.cells - 1] : VideoCell{};
        EXPECT_EQ(writeutf8(3, c.col, 0x1E, c.text, c.cells), c.used);
        EXPECT_EQ(Cells(3, c.col, c.cells), c.shown);
        for (int i = 0; i < c.cells; ++i) EXPECT_EQ(At(3, c.col + i), 0x1E);
        if (c.col + c.cells <= kScreenCols) {
            EXPECT_TRUE(g_video.cells[2][c.col + c.cells - 1] == after);
        }
        ExpectWholeWideCharacters();
    }
    // No columns: nothing written.
    FillPattern();
    const VideoState before = g_video;
    EXPECT_EQ(writeutf8(3, 5, 0x1E, "abc", 0), 0);
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(UiCells, CodePage437TextIsTheSameCellsEitherWay)
{
    writestrng(2, 1, 0x1F, "\xc9\xcd\xbb\x01\x82", 5);
    writeutf8(3, 1, 0x1F, "\u2554\u2550\u2557\u263a\u00e9", 5);
    for (int c = 1; c <= 5; ++c) EXPECT_TRUE(g_video.cells[1][c - 1] == g_video.cells[2][c - 1]) << c;
    EXPECT_EQ(Text(3, 1, 5), "\xc9\xcd\xbb\x01\x82");
    writecode(4, 1, 0x1F, 0x2554);
    EXPECT_EQ(Ch(4, 1), 0xC9);
}

TEST_F(UiCells, WritingOverHalfAWideCharacterBlanksTheOtherHalf)
{
    struct Case {
        const char *what;
        void (*write)();
        std::string shown;  // columns 1-6 of row 2
    };
    const Case cases[] = {
        {"a character on the left half", [] { writechar(2, 1, 0x07, 'x'); }, "x \u6587_ab"},
        {"a character on the right half", [] { writechar(2, 2, 0x07, 'x'); }, " x\u6587_ab"},
        {"a wide character across two", [] { writecode(2, 2, 0x07, 0x5b57); }, " \u5b57_ ab"},
        {"a string over a right half", [] { writestrng(2, 4, 0x07, "yz", 2); }, "\u4e2d_ yzb"},
        {"text over a right half", [] { writeutf8(2, 2, 0x07, "y", 1); }, " y\u6587_ab"},
        {"a fill over a left half", [] { clrwin(1, 3, 3, 3, 0x07, '#'); }, "\u4e2d_# ab"},
        {"a frame edge over a right half", [] { box(1, 4, 3, 8, 0x07, 2, 0); }, "\u4e2d_ \u2502ab"},
        {"a wide character in the last column", [] { writecode(2, 80, 0x07, 0x5b57); }, "\u4e2d_\u6587_ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        writeutf8(2, 1, 0x1E, "\u4e2d\u6587ab", 6);
        writeutf8(2, 79, 0x1E, "\u4e2d", 2);
        c.write();
        EXPECT_EQ(Cells(2, 1, 6), c.shown);
        ExpectWholeWideCharacters();
    }
    // The blanked half keeps its attribute.
    writeutf8(2, 1, 0x1E, "\u4e2d", 2);
    writechar(2, 1, 0x07, 'x');
    EXPECT_EQ(Ch(2, 2), ' ');
    EXPECT_EQ(At(2, 2), 0x1E);
}

TEST_F(UiCells, SavedRectanglesKeepWholeCells)
{
    FillPattern();
    writeutf8(5, 10, 0x1E, "\u4e2d\u6587q\u0301\U0001F600", 8);
    const VideoState before = g_video;
    std::vector<VideoCell> whole(80 * 25);
    gettext(1, 1, 80, 25, whole.data());
    clrwin(1, 1, 25, 80, 0x07, ' ');
    puttext(1, 1, 80, 25, whole.data());
    EXPECT_TRUE(SameCells(before, g_video));
    {
        CScreenArea area(5, 4, 30, 6);
        writeutf8(5, 5, 0x70, "\u5b57\u5b57\u5b57\u5b57\u5b57\u5b57\u5b57", 14);
    }
    EXPECT_TRUE(SameCells(before, g_video));

    // A rectangle whose edge cuts a wide character: the half put back
    // without its other half is a blank, never a lone half.
    VideoCell part[2];
    gettext(11, 5, 12, 5, part);  // the tail of 中 and the head of 文
    clrwin(5, 1, 5, 80, 0x07, ' ');
    puttext(11, 5, 12, 5, part);
    EXPECT_EQ(Cells(5, 10, 4), "    ");
    ExpectWholeWideCharacters();

    // Scrolled by one column either way, every wide character stays whole.
    writeutf8(7, 10, 0x1E, "\u4e2d\u6587x", 6);
    movetext(10, 7, 15, 7, 11, 7);
    EXPECT_EQ(Cells(7, 10, 7), " \u4e2d_\u6587_x ");
    movetext(11, 7, 16, 7, 10, 7);
    EXPECT_EQ(Cells(7, 10, 6), "\u4e2d_\u6587_x ");
    ExpectWholeWideCharacters();
}

TEST_F(UiCells, DumpWritesAWideCharacterOnceInEightyColumns)
{
    writeutf8(1, 1, 0x1E, "\u4e2d\u6587 \U0001F600 e\u0301 q\u0301|", 80);
    writeutf8(2, 79, 0x1E, "\u5b57", 2);
    std::istringstream in(SnapshotText());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 3u);
    // 2 + 2 + 1 + 2 + 1 + 1 + 1 + 1 + 1 columns, then blanks to 80.
    EXPECT_EQ(lines[1], "\u4e2d\u6587 \U0001F600 \u00e9 q\u0301|" + std::string(68, ' '));
    EXPECT_EQ(lines[2], std::string(78, ' ') + "\u5b57");
    EXPECT_EQ(Utf8Cells(lines[1]), 80);
    EXPECT_EQ(Utf8Cells(lines[2]), 80);
}

}  // namespace

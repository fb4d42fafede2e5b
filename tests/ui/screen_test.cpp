// Screen primitives: cell output, fills, frames and shadows, save/restore,
// big letters and the banner.
#include <cstdlib>

#include "uitest.h"

using namespace uitest;

namespace {

class UiPrimitives : public ScreenTest {};

TEST_F(UiPrimitives, WritestrngWritesExactlyLenCellsIncludingNul)
{
    FillPattern();
    const uint8_t after = Ch(5, 14);
    writestrng(5, 10, 0x1E, "ab\0cd", 4);
    EXPECT_EQ(Text(5, 10, 2), "ab");
    EXPECT_EQ(Ch(5, 12), 0);      // NUL written as character 0
    EXPECT_EQ(Ch(5, 13), 'c');
    EXPECT_EQ(Ch(5, 14), after);  // exactly four cells
    for (int c = 10; c < 14; ++c) EXPECT_EQ(At(5, c), 0x1E);
}

TEST_F(UiPrimitives, WritesOffTheScreenAreClippedNotWrapped)
{
    FillPattern();
    const VideoState before = g_video;
    // Without clipping, column 81 of row 1 is row 2 column 1 of the buffer,
    // and row 26 lies past its end.
    writestrng(1, 79, 0x4F, "wxyz", 4);
    writechar(26, 1, 0x4F, 'Q');
    writechar(0, 5, 0x4F, 'Q');
    writechar(3, 0, 0x4F, 'Q');
    writestrng(25, -3, 0x4F, "0123456", 7);
    clrwin(24, 70, 30, 90, 0x2A, '#');
    box(20, 75, 26, 85, 0x1F, 1, 1);
    EXPECT_EQ(Text(1, 79, 2), "wx");
    EXPECT_EQ(Ch(2, 1), Ch(before, 2, 1));
    EXPECT_EQ(Text(25, 1, 3), "456");
    EXPECT_EQ(Ch(24, 70), '#');
    EXPECT_EQ(Ch(23, 70), Ch(before, 23, 70));
    EXPECT_EQ(Ch(24, 69), Ch(before, 24, 69));
    EXPECT_EQ(g_video.cursorRow, before.cursorRow);
    EXPECT_EQ(g_video.cursorCol, before.cursorCol);
    EXPECT_EQ(g_video.blink, before.blink);
}

TEST_F(UiPrimitives, ClrwinFillsInclusiveRectangleAndNothingWhenInverted)
{
    FillPattern();
    const VideoState before = g_video;
    clrwin(3, 4, 5, 8, 0x3B, '.');
    for (int r = 2; r <= 6; ++r)
        for (int c = 3; c <= 9; ++c) {
            const bool in = r >= 3 && r <= 5 && c >= 4 && c <= 8;
            EXPECT_EQ(Ch(r, c), in ? '.' : Ch(before, r, c)) << r << "," << c;
            EXPECT_EQ(At(r, c), in ? 0x3B : At(before, r, c)) << r << "," << c;
        }
    const VideoState filled = g_video;
    clrwin(10, 10, 9, 20, 0x3B, '*');
    clrwin(10, 20, 12, 19, 0x3B, '*');
    EXPECT_TRUE(SameCells(filled, g_video));
}

struct FrameCase {
    int style;
    uint8_t tl, tr, bl, br, side, topEdge, bottomEdge;
};

TEST_F(UiPrimitives, BoxFrameCharactersPerStyle)
{
    const FrameCase cases[] = {
        {1, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD, 0xCD},
        {2, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4, 0xC4},
        {3, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDC},
    };
    for (const FrameCase &f : cases) {
        SCOPED_TRACE(f.style);
        FillPattern();
        const VideoState before = g_video;
        box(4, 10, 8, 20, 0x5E, f.style, 0);
        EXPECT_EQ(Ch(4, 10), f.tl);
        EXPECT_EQ(Ch(4, 20), f.tr);
        EXPECT_EQ(Ch(8, 10), f.bl);
        EXPECT_EQ(Ch(8, 20), f.br);
        EXPECT_EQ(Ch(6, 10), f.side);
        EXPECT_EQ(Ch(6, 20), f.side);
        EXPECT_EQ(Ch(4, 15), f.topEdge);
        EXPECT_EQ(Ch(8, 15), f.bottomEdge);
        EXPECT_EQ(At(8, 15), 0x5E);
        // interior and outside untouched, no shadow
        EXPECT_EQ(Ch(6, 15), Ch(before, 6, 15));
        EXPECT_EQ(At(6, 15), At(before, 6, 15));
        EXPECT_EQ(At(5, 21), At(before, 5, 21));
        EXPECT_EQ(At(9, 12), At(before, 9, 12));
    }
}

TEST_F(UiPrimitives, ShadowKeepsCharactersAndCoversRightTwoColumnsAndBottomRow)
{
    FillPattern();
    const VideoState before = g_video;
    const int top = 5, left = 10, bottom = 9, right = 30;
    box(top, left, bottom, right, 0x1F, 2, 1);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const bool frame = (r == top || r == bottom) ? (c >= left && c <= right)
                                                         : (r > top && r < bottom && (c == left || c == right));
            const bool side = (c == right + 1 || c == right + 2) && r >= top + 1 && r <= bottom + 1;
            const bool under = r == bottom + 1 && c >= left + 2 && c <= right + 2;
            if (frame) continue;
            EXPECT_EQ(Ch(r, c), Ch(before, r, c)) << r << "," << c;
            EXPECT_EQ(At(r, c), (side || under) ? 0x08 : At(before, r, c)) << r << "," << c;
        }
}

TEST_F(UiPrimitives, BoxOfTwoRowsShadowsBottomRightWithoutSides)
{
    FillPattern();
    const VideoState before = g_video;
    box(5, 10, 6, 20, 0x1F, 2, 1);
    EXPECT_EQ(Ch(5, 10), 0xDA);
    EXPECT_EQ(Ch(6, 10), 0xC0);
    EXPECT_EQ(At(5, 21), At(before, 5, 21));  // no side row: nothing beside the top
    EXPECT_EQ(At(6, 21), 0x08);
    EXPECT_EQ(At(6, 22), 0x08);
    EXPECT_EQ(At(7, 21), 0x08);
    EXPECT_EQ(At(7, 22), 0x08);
    EXPECT_EQ(At(7, 12), 0x08);

    FillPattern();
    box(5, 10, 9, 11, 0x1F, 1, 0);  // left + 1 = right: no edges
    EXPECT_EQ(Ch(5, 10), 0xC9);
    EXPECT_EQ(Ch(5, 11), 0xBB);
    EXPECT_EQ(Ch(7, 10), 0xBA);
    EXPECT_EQ(Ch(7, 11), 0xBA);
}

TEST_F(UiPrimitives, ReplicateGivesCountCopiesOrEmpty)
{
    char *s = replicate('-', 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    std::free(s);
    s = replicate('\xC4', 5);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "\xC4\xC4\xC4\xC4\xC4");
    std::free(s);
}

TEST_F(UiPrimitives, GettextPuttextLayoutAndRoundTrip)
{
    FillPattern();
    writechar(3, 4, 0x71, 'x');
    writechar(3, 5, 0x72, 'y');
    writechar(4, 4, 0x73, 'z');
    VideoCell buf[2 * 2];
    gettext(4, 3, 5, 4, buf);  // column first, then row
    EXPECT_EQ(buf[0].ch, U'x');
    EXPECT_EQ(buf[0].attr, 0x71);
    EXPECT_EQ(buf[1].ch, U'y');
    EXPECT_EQ(buf[1].attr, 0x72);
    EXPECT_EQ(buf[2].ch, U'z');
    EXPECT_EQ(buf[2].attr, 0x73);

    const VideoState before = g_video;
    VideoCell whole[80 * 25];
    gettext(1, 1, 80, 25, whole);
    clrwin(1, 1, 25, 80, 0x07, ' ');
    puttext(1, 1, 80, 25, whole);
    EXPECT_TRUE(SameCells(before, g_video));

    // A rectangle partly off the screen reads blanks there and puts back
    // only its on-screen cells.
    VideoCell edge[4 * 2];
    gettext(79, 24, 82, 25, edge);
    EXPECT_EQ(Cp437Of(edge[0]), Ch(24, 79));
    EXPECT_EQ(edge[2].ch, 0u);
    EXPECT_EQ(edge[2].attr, 0);
    clrwin(24, 79, 25, 80, 0x07, ' ');
    puttext(79, 24, 82, 25, edge);
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(UiPrimitives, ScreenAreaRestoresOnceAndOnDestruction)
{
    FillPattern();
    const VideoState before = g_video;
    {
        CScreenArea area(10, 5, 30, 9);
        EXPECT_TRUE(area.IsSaved());
        clrwin(5, 10, 9, 30, 0x4E, '*');
        area.Restore();
        EXPECT_TRUE(SameCells(before, g_video));
        EXPECT_FALSE(area.IsSaved());
        clrwin(5, 10, 9, 30, 0x4E, '*');
        area.Restore();  // nothing saved any more: the screen stays as drawn
        EXPECT_EQ(Ch(5, 10), '*');
        area.Save(10, 5, 30, 9);
        clrwin(5, 10, 9, 30, 0x07, ' ');
    }  // going out of scope puts the second save back
    EXPECT_EQ(Ch(5, 10), '*');
    EXPECT_EQ(At(9, 30), 0x4E);
    CScreenArea none(5, 5, 4, 4);  // an empty rectangle saves nothing
    EXPECT_FALSE(none.IsSaved());
}

TEST_F(UiPrimitives, PrintCharMapsBytesToBottomMiddleTopRows)
{
    FillPattern();
    const VideoState before = g_video;
    const tagBIGCHAR none{{0, 0, 0}};
    PrintChar(5, 5, 0x0C, &none);
    EXPECT_TRUE(SameCells(before, g_video));

    const tagBIGCHAR g{{0x01, 0x02, 0xF0}};  // bits 5-7 ignored
    PrintChar(5, 5, 0x0C, &g);
    EXPECT_EQ(Ch(7, 5), 0xDB);  // byte 0 bit 0: bottom row, first column
    EXPECT_EQ(At(7, 5), 0x0C);
    EXPECT_EQ(Ch(6, 6), 0xDB);  // byte 1 bit 1: middle row, second column
    EXPECT_EQ(Ch(5, 9), 0xDB);  // byte 2 bit 4: top row, fifth column
    EXPECT_EQ(Ch(5, 10), Ch(before, 5, 10));
    EXPECT_EQ(Ch(5, 5), Ch(before, 5, 5));
    EXPECT_EQ(Ch(7, 6), Ch(before, 7, 6));
}

TEST_F(UiPrimitives, BannerFillsColumns72To76InItsSevenBands)
{
    FillPattern();
    const VideoState before = g_video;
    PrintBrimlot();
    const int tops[7] = {22, 18, 14, 10, 7, 4, 1};
    std::string glyphs[7];
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const bool changed = Ch(r, c) != Ch(before, r, c) || At(r, c) != At(before, r, c);
            if (!changed) continue;
            EXPECT_TRUE(c >= 72 && c <= 76 && r <= 24) << r << "," << c;
            EXPECT_EQ(Ch(r, c), 0xDB);
            EXPECT_EQ(At(r, c), 0x0C);
        }
    for (int r : {21, 17, 13}) EXPECT_EQ(Text(r, 72, 5), Text(before, r, 72, 5)) << r;
    for (int i = 0; i < 7; ++i) {
        for (int r = tops[i]; r < tops[i] + 3; ++r)
            for (int c = 72; c <= 76; ++c) glyphs[i] += Ch(r, c) == 0xDB ? '#' : '.';
        EXPECT_NE(glyphs[i].find('#'), std::string::npos) << i;
    }
    // "QUORVEL": the two O-like letters differ, the rest all differ too.
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j) EXPECT_NE(glyphs[i], glyphs[j]) << i << " " << j;
    // Reading bottom-up with the letters' tops to the left: the first letter,
    // Q, has its tail in the letter's bottom-right corner, which lies in the
    // glyph's rightmost column on its top row, clear of the bottom row.
    EXPECT_EQ(Ch(22, 76), 0xDB);
    EXPECT_NE(Ch(24, 76), 0xDB);
}

TEST_F(UiPrimitives, CursorAndBlinkGoToTheVideoState)
{
    SetCursor(32, 9);
    EXPECT_FALSE(VideoCursorVisible());
    SetCursor(8, 9);
    EXPECT_TRUE(VideoCursorVisible());
    SetBlink(0);
    EXPECT_EQ(g_video.blink, 0);
}

}  // namespace

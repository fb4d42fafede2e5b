// Pick list movement and scrolling, and the scroll bar.
#include "ui/list.h"

#include <string>
#include <vector>

#include "uitest.h"

using namespace uitest;

namespace {

// Draws pick lists and scroll bars on the test screen and checks the cells and positions that
// result. The list tests share one frame whose four inner rows show the items from m_First to
// m_Last: ShowList draws that window, then Highlight, Increase and Decrease move the bar and
// scroll when it would leave the window. The fixture owns the item text, so a list built on
// items.data() depends on the vectors staying unchanged. The scroll bar test needs no items and
// runs the same checks for both directions.
class UiList : public ScreenTest {
protected:
    std::vector<std::string> names;
    std::vector<const char *> items;
    void Make(int n)
    {
        names.clear();
        items.clear();
        for (int i = 0; i < n; ++i) names.push_back("item" + std::to_string(i));
        // Pointers are taken only once names is complete: growing that vector can move its strings
        // and leave earlier c_str() results dangling.
        for (auto &s : names) items.push_back(s.c_str());
    }
    // Text of the visible rows (inner column 3 onward) for a frame at rows
    // 5..10 (four rows), columns 20..36.
    std::string Row(int i) { return Text(6 + i, 22, int(names[0].size())); }
};

TEST_F(UiList, ShowListDrawsFrameAndFirstRows)
{
    Make(10);
    list l(5, 20, 10, 36, 10, items.data(), 0x1B, 0);
    // The width is 36 - 20 - 2 = 14, one less than the 15 cells between the side frames.
    EXPECT_EQ(l.m_Width, 14);
    EXPECT_EQ(l.m_Last, 3);
    l.ShowList();
    EXPECT_EQ(Ch(5, 20), 0xDA);
    EXPECT_EQ(Ch(10, 36), 0xD9);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Row(i), names[i]);
    EXPECT_EQ(Ch(6, 21), ' ');
    l.Highlight(1);
    EXPECT_EQ(Ch(6, 21), 0x10);
    EXPECT_EQ(Ch(6, 35), 0x11);  // last of m_Width + 1 cells
    EXPECT_EQ(At(6, 21), 0xB1);
    EXPECT_EQ(At(6, 35), 0xB1);
    // cNormal takes away just the two triangles; the reversed attribute (1Bh with its halves
    // swapped, B1h) remains until Highlight(0).
    l.cNormal();
    EXPECT_EQ(Ch(6, 21), ' ');
    EXPECT_EQ(Ch(6, 35), ' ');
    EXPECT_EQ(At(6, 21), 0xB1);  // the bar stays
    EXPECT_EQ(Text(6, 22, 5), "item0");
    l.Highlight(0);
    EXPECT_EQ(At(6, 22), 0x1B);
}

TEST_F(UiList, LongListScrollsOneRowPerStepAtTheEdges)
{
    Make(10);
    list l(5, 20, 10, 36, 10, items.data(), 0x1B, 0);
    l.ShowList();
    l.Highlight(1);
    // The first three steps move the bar from row 6 to row 9; the other three scroll, so the
    // window goes from items 0..3 to 3..6.
    for (int i = 0; i < 6; ++i) l.Increase();
    EXPECT_EQ(l.CurrentPosition(), 6);
    EXPECT_EQ(l.m_First, 3);
    EXPECT_EQ(l.m_Last, 6);
    EXPECT_EQ(l.m_CurRow, 9);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Row(i), names[3 + i]) << i;
    EXPECT_EQ(Ch(9, 21), 0x10);
    EXPECT_EQ(At(8, 22), 0x1B);  // the row above is plain again
    EXPECT_EQ(Ch(10, 22), 0xC4);  // frame untouched by the scroll
    EXPECT_EQ(Ch(5, 22), 0xC4);

    for (int i = 0; i < 10; ++i) l.Increase();  // stops on the last item
    EXPECT_EQ(l.CurrentPosition(), 9);
    EXPECT_EQ(l.m_Last - l.m_First, 3);
    EXPECT_EQ(Row(3), "item9");

    // From item 9 in window 6..9, three steps bring the bar to the top row and two more scroll the
    // window to 4..7.
    for (int i = 0; i < 5; ++i) l.Decrease();
    EXPECT_EQ(l.CurrentPosition(), 4);
    EXPECT_EQ(l.m_First, 4);
    EXPECT_EQ(l.m_Last, 7);
    EXPECT_EQ(l.m_CurRow, 6);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Row(i), names[4 + i]) << i;
    for (int i = 0; i < 9; ++i) l.Decrease();
    EXPECT_EQ(l.CurrentPosition(), 0);
    EXPECT_EQ(Row(0), "item0");
    EXPECT_EQ(Ch(6, 21), 0x10);
}

TEST_F(UiList, ShortListKeepsTheBarOnTheLastItem)
{
    Make(3);  // one fewer than the four rows
    list l(5, 20, 10, 36, 3, items.data(), 0x1B, 0);
    l.ShowList();
    for (int i = 0; i < 5; ++i) l.Increase();
    EXPECT_EQ(l.CurrentPosition(), 2);
    EXPECT_EQ(l.m_CurRow, 8);
    EXPECT_EQ(Row(2), "item2");
    EXPECT_EQ(Ch(8, 21), 0x10);
    EXPECT_EQ(Ch(9, 21), ' ');
}

TEST_F(UiList, MoreThan127ItemsKeepValidPositions)
{
    Make(200);
    list l(5, 20, 10, 36, 200, items.data(), 0x1B, 0);
    l.ShowList();
    // More steps than items, so the position passes 127 and must then stop at 199, with 196 to 199
    // in the window.
    for (int i = 0; i < 250; ++i) l.Increase();
    EXPECT_EQ(l.CurrentPosition(), 199);
    EXPECT_EQ(Text(9, 22, 7), "item199");
    EXPECT_EQ(Text(6, 22, 7), "item196");
}

TEST_F(UiList, EmptyListDrawsAndMovesSafely)
{
    // With a count of 0 the item pointer may be null; the bar is still drawn on the first row and
    // the position stays 0.
    list l(5, 20, 10, 36, 0, nullptr, 0x1B, 0);
    l.ShowList();
    l.Highlight(1);
    l.Increase();
    l.Decrease();
    EXPECT_EQ(l.CurrentPosition(), 0);
    EXPECT_EQ(Ch(6, 21), 0x10);
}

TEST_F(UiList, ScrollBarSpansLengthPlusOneCells)
{
    struct Case {
        int horizontal;
        uint8_t first, last;
    };
    for (Case c : {Case{0, 0x18, 0x19}, Case{1, 0x1B, 0x1A}}) {
        SCOPED_TRACE(c.horizontal);
        SetUp();
        FillPattern();
        const VideoState before = g_video;
        CScrollBar sb;
        sb.Create(5, 10, 0x1F, 5, 100, c.horizontal);
        sb.ShowScrollBars();
        // Reads g_video afresh on each call, so the same index shows the effect of later updates.
        auto cell = [&](int i) { return c.horizontal ? g_video.cells[4][9 + i] : g_video.cells[4 + i][9]; };
        EXPECT_EQ(Cp437Of(cell(0)), c.first);
        EXPECT_EQ(cell(0).attr, 0xF1);
        EXPECT_EQ(Cp437Of(cell(5)), c.last);
        EXPECT_EQ(cell(5).attr, 0xF1);
        EXPECT_EQ(cell(1).attr, 0xF1);  // thumb on the first track cell
        for (int i = 1; i <= 4; ++i) EXPECT_EQ(Cp437Of(cell(i)), 0xB0);
        for (int i = 2; i <= 4; ++i) EXPECT_EQ(cell(i).attr, 0x1F);
        const VideoCell beyond = c.horizontal ? before.cells[4][15] : before.cells[10][9];
        EXPECT_EQ((c.horizontal ? g_video.cells[4][15] : g_video.cells[10][9]).ch, beyond.ch);

        // The four track cells give thumb positions 0 to 3, which is one less than the cell index:
        // value 100 gives position 3, in cell 4.
        sb.UpdateScrollBar(100);  // the high value: the last track cell
        EXPECT_EQ(sb.m_bTabPos, 3);
        EXPECT_EQ(cell(4).attr, 0xF1);
        EXPECT_EQ(cell(1).attr, 0x1F);
        sb.UpdateScrollBar(101);  // above the high value: ignored
        EXPECT_EQ(sb.m_bTabPos, 3);
        sb.UpdateScrollBar(50);
        // Halfway is 50 * 3 / 100 = 1.5, cut down to 1.
        EXPECT_EQ(sb.m_bTabPos, 1);
        EXPECT_EQ(cell(2).attr, 0xF1);
        EXPECT_EQ(cell(4).attr, 0x1F);
        // With a high value of 0 there is no range to scale by, so the thumb keeps its position,
        // even for value 0.
        sb.SetHiVal(0);
        sb.UpdateScrollBar(0);
        EXPECT_EQ(sb.m_bTabPos, 1);
    }
}

}  // namespace

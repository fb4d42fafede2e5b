// The progress bar, the save window and the engine's bar placement.
#include "ui/progress.h"

#include <chrono>
#include <string>

#include "ui/progwind.h"
#include "uitest.h"

using namespace uitest;

namespace {

// Checks the progress bar and the save window by drawing on an in-memory text screen and reading
// cells back. Tests typically paint a pattern, copy g_video, drive the object and compare, so that
// stray drawing or a poor restore shows up. Bar turns screen cells into a string and Fill builds
// the expected one, which lets a single comparison cover the whole width. Rows and columns are
// 1-based. The save window tests derive from this fixture to reuse both helpers, and reach the bar
// through the window that holds it.
class UiProgress : public ScreenTest {
protected:
    // Bar cells on row r from column c: '#' full, '|' half, ' ' blank.
    static std::string Bar(int r, int c, int width)
    {
        std::string s;
        for (int i = 0; i < width; ++i) {
            const uint8_t ch = Ch(r, c + i);
            // Fill never produces '?', so a cell with any other character makes the comparison
            // fail and shows where it is.
            s += ch == 0xDB ? '#' : ch == 0xDD ? '|' : ch == ' ' ? ' ' : '?';
        }
        return s;
    }
    static std::string Fill(int full, bool half, int width)
    {
        std::string s(size_t(full), '#');
        if (half) s += '|';
        // full plus the half cell must not exceed width: the subtraction is unsigned and would
        // wrap to a huge length.
        s += std::string(size_t(width) - s.size(), ' ');
        return s;
    }
};

// One row of the table: after the given updates out of total, the number of full cells expected
// and whether a half cell follows them.
struct FillCase {
    uint32_t total;
    uint32_t updates;
    int full;
    bool half;
};

// The expected values follow the whole percentage, rounded down, with two percent to a cell and an
// odd percent shown as a half block. For 1 of 3 that is 33%, so 16 full cells and a half; for 199
// of 200 it is 99%, so 49 and a half.
TEST_F(UiProgress, FillAfterUpdates)
{
    const FillCase cases[] = {
        {200, 1, 0, false}, {200, 2, 0, true},  {200, 4, 1, false}, {200, 199, 49, true},
        {200, 200, 50, false}, {200, 300, 50, false},  // further updates change nothing
        {3, 1, 16, true},   {3, 2, 33, false},  {3, 3, 50, false},
        {0, 10, 0, false},  // no jobs: no step
        {100, 45, 22, true},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.updates));
        // gtest has already run SetUp once before the body; this runs it again for each case,
        // while TearDown still runs once at the end.
        SetUp();
        FillPattern();
        const VideoState before = g_video;
        CProgressEx bar;
        ASSERT_EQ(bar.Init(c.total, 0x0F, 23, 10, 50), 1);
        for (uint32_t i = 0; i < c.updates; ++i) bar.Update();
        EXPECT_EQ(Bar(23, 10, 50), Fill(c.full, c.half, 50));
        EXPECT_EQ(At(23, 10), 0x0F);
        EXPECT_EQ(At(23, 59), 0x0F);
        EXPECT_EQ(Ch(23, 60), Ch(before, 23, 60));  // the 51st saved cell is not drawn
        EXPECT_EQ(Ch(23, 9), Ch(before, 23, 9));
        // Destroying the bar has to put back what was under it, so the whole screen must match the
        // copy again.
        bar.DestroyObject();
        EXPECT_TRUE(SameCells(before, g_video));
    }
}

TEST_F(UiProgress, HideAndShowRedrawFromTheCounts)
{
    FillPattern();
    const VideoState before = g_video;
    CProgressEx bar;
    bar.Init(100, 0x0E, 25, 30, 50);
    for (int i = 0; i < 45; ++i) bar.Update();
    bar.Hide();
    EXPECT_TRUE(SameCells(before, g_video));
    bar.Hide();  // already hidden
    EXPECT_TRUE(SameCells(before, g_video));
    bar.Show();
    EXPECT_EQ(Bar(25, 30, 50), Fill(22, true, 50));
    // The count goes from 45 to 46, so 22 cells and a half become 23 full ones. This also shows
    // that Show left the bar's state fit for further steps.
    bar.Update();  // the next step completes the half block
    EXPECT_EQ(Bar(25, 30, 50), Fill(23, false, 50));

    // A finished bar comes back full.
    for (int i = 0; i < 60; ++i) bar.Update();
    bar.Hide();
    bar.Show();
    EXPECT_EQ(Bar(25, 30, 50), Fill(50, false, 50));
}

TEST_F(UiProgress, LowerCountHidesAndShowDrawsTheLowerLevel)
{
    FillPattern();
    const VideoState before = g_video;
    CProgressEx bar;
    bar.Init(100, 0x0E, 25, 30, 50);
    for (int i = 0; i < 60; ++i) bar.Update();
    // Going from 60 down to 20 takes the bar off the screen at once. It stays off until Show,
    // which draws 20% as 10 cells.
    bar.SetCurrentCount(20);
    EXPECT_TRUE(SameCells(before, g_video));
    bar.Show();
    EXPECT_EQ(Bar(25, 30, 50), Fill(10, false, 50));
    bar.Update();
    EXPECT_EQ(Bar(25, 30, 50), Fill(10, true, 50));

    // A raise is drawn by the next update.
    bar.SetCurrentCount(70);
    EXPECT_EQ(Bar(25, 30, 50), Fill(10, true, 50));
    // The count is now 71 of 100, so this one step draws everything from 10 cells and a half up to
    // 35 and a half.
    bar.Update();
    EXPECT_EQ(Bar(25, 30, 50), Fill(35, true, 50));
}

TEST_F(UiProgress, InitTwiceLeavesTheBarAsItWas)
{
    CProgressEx bar;
    bar.Init(10, 0x0E, 25, 30, 50);
    bar.Update();
    // The refused call must leave position, attribute and total alone. One update of 10 is still
    // 10%, hence the 5 cells below; with a total of 5 it would be 10 cells.
    EXPECT_EQ(bar.Init(5, 0x0F, 23, 10, 50), 0);
    EXPECT_EQ(bar.GetRow(), 25);
    EXPECT_EQ(bar.GetCol(), 30);
    EXPECT_EQ(bar.GetAttb(), 0x0E);
    EXPECT_EQ(Bar(25, 30, 50), Fill(5, false, 50));
    bar.DestroyObject();
    EXPECT_EQ(bar.Init(5, 0x0F, 23, 10, 50), 1);  // set up again after DestroyObject
    EXPECT_FALSE(VideoCursorVisible());
}

TEST_F(UiProgress, LargeTotalsKeepTheirPercentage)
{
    // Sector counts of a whole disk: count x 100 does not fit 32 bits.
    CProgressEx bar;
    bar.Init(4000000000u, 0x0F, 23, 10, 50);
    // One short of half, so the single Update reaches 2000000000, exactly 50%. One count less
    // would still round down to 49%, or 24 cells and a half.
    bar.SetCurrentCount(1999999999u);
    bar.Update();
    EXPECT_EQ(Bar(23, 10, 50), Fill(25, false, 50));
    bar.SetCurrentCount(3999999999u);
    bar.Update();
    EXPECT_EQ(Bar(23, 10, 50), Fill(50, false, 50));
}

TEST_F(UiProgress, NarrowBarStaysInsideItsCells)
{
    FillPattern();
    const VideoState before = g_video;
    CProgressEx bar;
    bar.Init(10, 0x0F, 5, 10, 10);
    for (int i = 0; i < 10; ++i) bar.Update();
    EXPECT_EQ(Bar(5, 10, 10), Fill(10, false, 10));
    // Columns 20 to 49 would be overwritten if the bar were drawn at the usual 50 cells instead of
    // the 10 asked for.
    EXPECT_EQ(Text(5, 20, 30), Text(before, 5, 20, 30));
    bar.DestroyObject();
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(UiProgress, ReportModeDrawsNothing)
{
    UiSetReportMode(true);
    FillPattern();
    const VideoState before = g_video;
    CProgressEx bar;
    // The calls run through a full life of both the bar and the window, since each of them could
    // draw on its own.
    SetProgressBarNMessage(&bar, "Building Directory Tree...", 1000, 0, 0);
    for (int i = 0; i < 1000; ++i) bar.Update();
    bar.Hide();
    bar.Show();
    bar.DestroyObject();
    MessageWindowWithProgressBar w;
    w.Create(10, 5, 0xF9, 0x7F, 0x0E, 5, 70, "help");
    w.Show();
    w.PrintMessage("Saving file X", 2);
    w.InitProgBar(10);
    w.UpdateProgress();
    w.CloseWindow();
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(UiProgress, PerJobCostIsSmall)
{
    // A million-record volume updates once per record; keep the cost of a
    // step that changes nothing on the screen to a compare and an add.
    CProgressEx bar;
    const uint32_t n = 20000000;
    bar.Init(n, 0x0F, 23, 10, 50);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < n; ++i) bar.Update();
    // The clock is read before the screen is checked, so only the updates are timed. The 2 second
    // limit over 20 million calls allows 100 ns for each on average.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(Bar(23, 10, 50), Fill(50, false, 50));
    EXPECT_LT(s, 2.0);
}

TEST_F(UiProgress, EnginePlacementOnTheOpeningScreen)
{
    // A shift of 1 puts the message one row higher, on 21 instead of 22; the bar stays on row 23
    // either way.
    struct Case {
        signed char shift;
        int msgRow;
    };
    for (Case c : {Case{0, 22}, Case{1, 21}}) {
        SCOPED_TRACE(int(c.shift));
        SetUp();
        FillPattern();
        const VideoState before = g_video;
        CProgressEx bar;
        SetProgressBarNMessage(&bar, "Loading...", 10, c.shift, 0);
        EXPECT_EQ(Text(c.msgRow, 10, 10), "Loading...");
        EXPECT_EQ(At(c.msgRow, 10), 0x9F);
        // The message field is 51 cells, columns 10 to 60: ten letters here, then 41 blanks in the
        // same attribute. Columns 9 and 61 lie just outside it and must keep the pattern.
        EXPECT_EQ(Text(c.msgRow, 20, 41), std::string(41, ' '));
        EXPECT_EQ(At(c.msgRow, 60), 0x9F);
        EXPECT_EQ(Ch(c.msgRow, 61), Ch(before, c.msgRow, 61));
        EXPECT_EQ(Ch(c.msgRow, 9), Ch(before, c.msgRow, 9));
        if (c.shift) {
            EXPECT_EQ(Text(22, 10, 51), Text(before, 22, 10, 51));  // nothing else cleared
        } else {
            EXPECT_EQ(Text(21, 10, 51), std::string(51, ' '));
            EXPECT_EQ(At(21, 10), 0x9F);
        }
        EXPECT_EQ(Bar(23, 10, 50), Fill(0, false, 50));
        EXPECT_EQ(At(23, 10), 0x0F);
        EXPECT_EQ(bar.GetRow(), 23);
        EXPECT_EQ(bar.GetCol(), 10);
    }
}

TEST_F(UiProgress, EnginePlacementInTheExplorer)
{
    FillPattern();
    const VideoState before = g_video;
    CProgressEx bar;
    // With 1 as the last argument the bar goes to row 25, column 30, and the message text is not
    // printed: rows 1 to 24 and the start of row 25 keep their characters.
    SetProgressBarNMessage(&bar, "Loading...", 10, 0, 1);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(Text(r, 1, 80), Text(before, r, 1, 80)) << r;
    EXPECT_EQ(Bar(25, 30, 50), Fill(0, false, 50));
    EXPECT_EQ(At(25, 30), 0x0E);
    EXPECT_EQ(Text(25, 1, 29), Text(before, 25, 1, 29));
}

class UiSaveWindow : public UiProgress {
protected:
    // gtest builds a new fixture object for each test, so every test starts with a window on which
    // Create has not been called.
    MessageWindowWithProgressBar w;
    const char *help = "Esc - Skip File \xB3 Ctrl-End - Abort";
};

TEST_F(UiSaveWindow, SaveWindowLayout)
{
    FillPattern();
    const VideoState before = g_video;
    // The 5 and 70 are distances from the top left corner, not sizes: the frame ends at row 15 and
    // column 75. That leaves rows 11 to 14 and columns 6 to 74 inside, with the caption on row 11
    // and the help on row 14.
    w.Create(10, 5, 0xF9, 0x7F, 0x0E, 5, 70, help);
    w.SetInitMessage("Saving Files...");
    w.Show();
    EXPECT_EQ(Ch(10, 5), 0xDA);
    EXPECT_EQ(Ch(15, 75), 0xD9);
    EXPECT_EQ(At(10, 5), 0xF9);
    EXPECT_EQ(Text(11, 6, 15), "Saving Files...");
    EXPECT_EQ(At(11, 6), 0xF9);
    EXPECT_EQ(Text(14, 24, 34), help);
    EXPECT_EQ(At(14, 6), 0x7F);
    EXPECT_EQ(At(14, 74), 0x7F);
    EXPECT_EQ(At(13, 40), 0xF9);
    EXPECT_EQ(Ch(12, 76), Ch(before, 12, 76));

    // an 80-character message: 68 on its row, 12 on the next
    std::string msg;
    for (int i = 0; i < 80; ++i) msg += char('a' + i % 26);
    // The 2 counts rows down from the frame's top, so the text starts on row 12. A row takes 68
    // characters although 69 cells are inside; the last one stays blank.
    w.PrintMessage(msg.c_str(), 2);
    EXPECT_EQ(Text(12, 6, 68), msg.substr(0, 68));
    EXPECT_EQ(Text(13, 6, 12), msg.substr(68));
    EXPECT_EQ(Text(13, 18, 57), std::string(57, ' '));
    EXPECT_EQ(Ch(12, 75), 0xB3);

    // The bar shares row 13 with the second line of the message, so its text is kept here to
    // compare once the bar is gone.
    const std::string row13 = Text(13, 6, 69);
    w.InitProgBar(100);
    EXPECT_EQ(Bar(13, 15, 50), Fill(0, false, 50));
    EXPECT_EQ(At(13, 15), 0x0E);
    for (int i = 0; i < 10; ++i) w.UpdateProgress();
    EXPECT_EQ(Bar(13, 15, 50), Fill(5, false, 50));
    // A total of 0 takes the bar away instead of starting a new one.
    w.InitProgBar(0);
    EXPECT_EQ(Text(13, 6, 69), row13);  // what the message left there comes back
    w.CloseWindow();
    EXPECT_TRUE(SameCells(before, g_video));
    w.CloseWindow();  // not shown: nothing
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(UiSaveWindow, NarrowWindowIsWidenedTo52)
{
    w.Create(3, 2, 0x1F, 0x7F, 0x0E, 6, 40, nullptr);
    w.Show();
    // The width of 40 is raised to 52, which puts the right edge at column 2 + 52 = 54. The 51
    // cells inside then just hold the 50-cell bar, starting at column 3.
    EXPECT_EQ(Ch(3, 54), 0xBF);
    EXPECT_EQ(Ch(9, 54), 0xD9);
    EXPECT_EQ(At(8, 20), 0x1F);  // the row a help line would use is blanked too
    EXPECT_EQ(Ch(8, 20), ' ');
    w.InitProgBar(2);
    EXPECT_EQ(w.m_p.GetRow(), 6);
    EXPECT_EQ(w.m_p.GetCol(), 3);
}

TEST_F(UiSaveWindow, LongMessageIsCutAtTheFrame)
{
    w.Create(10, 5, 0xF9, 0x7F, 0x0E, 5, 70, help);
    w.Show();
    const std::string msg(200, 'x');
    w.PrintMessage(msg.c_str(), 2);
    // Two rows of 68 take 136 of the 200 characters; the rest is dropped and must not run on into
    // the help row or over the frame.
    EXPECT_EQ(Text(13, 6, 69), std::string(68, 'x') + " ");
    EXPECT_EQ(Ch(12, 75), 0xB3);
    EXPECT_EQ(Ch(13, 75), 0xB3);
    EXPECT_EQ(Ch(14, 6), ' ');
}

TEST_F(UiSaveWindow, ShorterCaptionBlanksTheOldTail)
{
    w.Create(10, 5, 0xF9, 0x7F, 0x0E, 5, 70, help);
    w.SetInitMessage("A long caption for the first file");
    w.Show();
    w.SetInitMessage("Short");
    w.PrintMessage("Saving file B", 2);
    // The first caption has 33 characters and "Short" has 5, so the remaining 28 cells must be
    // blank.
    EXPECT_EQ(Text(11, 6, 33), "Short" + std::string(28, ' '));
    EXPECT_EQ(Text(12, 6, 13), "Saving file B");
}

TEST_F(UiSaveWindow, NothingPrintedWhenNotShown)
{
    FillPattern();
    const VideoState before = g_video;
    w.Create(10, 5, 0xF9, 0x7F, 0x0E, 5, 70, help);
    // Create alone puts nothing on the screen, and printing before Show must not either.
    w.PrintMessage("x", 2);
    EXPECT_TRUE(SameCells(before, g_video));
}

}  // namespace

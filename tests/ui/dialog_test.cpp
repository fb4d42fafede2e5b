// CDialog: layout, movement at the ends and across pages, focus between the
// list and the buttons; and the self-sizing Dialog function.
#include "ui/dialog.h"

#include <string>
#include <vector>

#include "uitest.h"

using namespace uitest;

namespace {

const char *const kOkCancel[] = {"  Ok  ", "Cancel", nullptr};

class UiCDialog : public ScreenTest {
protected:
    std::vector<std::string> names;
    std::vector<const char *> items;
    CDialog dlg;
    void Make(int n)
    {
        names.clear();
        items.clear();
        for (int i = 0; i < n; ++i) names.push_back("Hard Disk   " + std::to_string(i + 1));
        for (auto &s : names) items.push_back(s.c_str());
        ASSERT_EQ(dlg.Create(items.data(), kOkCancel, int16_t(n), 2, "Select Disk", 7, 14, 0x1F,
                             0x0F, 36, 10, 0),
                  1);
    }
    // Index of the string shown on list row i in the captured screen, or -1.
    int Shown(int i)
    {
        const std::string t = Text(g_captured, 10 + i, 17, 31);
        for (size_t k = 0; k < names.size(); ++k)
            if (t == names[k] + std::string(31 - names[k].size(), '\0')) return int(k);
        return -1;
    }
};

TEST_F(UiCDialog, LayoutOfTheBox)
{
    Make(3);
    FillPattern();
    const VideoState before = g_video;
    EXPECT_EQ(dlg.Run(), -1);
    EXPECT_TRUE(SameCells(before, g_video));
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 7, 14), 0xDA);
    EXPECT_EQ(Ch(v, 19, 50), 0xD9);
    EXPECT_EQ(At(v, 18, 20), 0x70);
    EXPECT_EQ(Ch(v, 20, 16), Ch(before, 20, 16));  // no shadow
    EXPECT_EQ(At(v, 7, 51), At(before, 7, 51));
    EXPECT_EQ(Text(v, 7, 14 + (36 - 11) / 2, 11), "Select Disk");
    EXPECT_EQ(At(v, 7, 26), 0x70);
    // list frame
    EXPECT_EQ(Ch(v, 9, 16), 0xDA);
    EXPECT_EQ(Ch(v, 15, 16), 0xC0);
    EXPECT_EQ(At(v, 9, 16), 0x1F);
    // lines: 31 cells from column 17, the first highlighted
    EXPECT_EQ(Shown(0), 0);
    EXPECT_EQ(At(v, 10, 17), 0x0F);
    EXPECT_EQ(At(v, 10, 47), 0x0F);
    EXPECT_EQ(Shown(1), 1);
    EXPECT_EQ(At(v, 11, 17), 0x1F);
    EXPECT_EQ(Shown(2), 2);
    EXPECT_EQ(Text(v, 13, 17, 31), std::string(31, ' '));  // rows below the strings blanked
    EXPECT_EQ(At(v, 14, 40), 0x1F);
    // vertical bar in column 48, rows 10-14; horizontal bar on row 15, columns 17-47
    EXPECT_EQ(Ch(v, 10, 48), 0x18);
    EXPECT_EQ(Ch(v, 14, 48), 0x19);
    EXPECT_EQ(Ch(v, 11, 48), 0xB0);
    EXPECT_EQ(At(v, 11, 48), 0xF1);
    EXPECT_EQ(Ch(v, 15, 17), 0x1B);
    EXPECT_EQ(Ch(v, 15, 47), 0x1A);
    EXPECT_EQ(Ch(v, 15, 18), 0xB0);
    // buttons on row 17 at columns 23 and 33
    EXPECT_EQ(Text(v, 17, 23, 8), "   Ok   ");
    EXPECT_EQ(Text(v, 17, 33, 8), " Cancel ");
    EXPECT_EQ(At(v, 17, 23), 0x4F);
    EXPECT_EQ(Ch(v, 17, 31), 0xDC);
}

struct MoveCase {
    int n;
    const char *keys;
    int selection;
    int row;
    int topShown;  // string on the first list row
};

TEST_F(UiCDialog, MovementCases)
{
    const MoveCase cases[] = {
        {3, "Up", 0, 0, 0},
        {3, "Down Down Down Down", 2, 2, 0},
        {3, "End", 0, 0, 0},        // 3 strings: End does nothing
        {3, "PgDn", 2, 0, 2},       // on the last string
        {3, "Down PgUp", 0, 0, 0},  // on the first
        {8, "End", 0, 0, 0},        // End acts only above H - 2 = 8 strings
        {9, "End", 4, 0, 4},
        {12, "End", 7, 0, 7},       // strings 7 to 11, highlight on 7
        {12, "End Down Down Down Down Down", 11, 4, 7},
        {12, "End PgDn PgUp", 4, 0, 4},  // PgUp from 11 goes back 7
        {12, "PgDn PgDn PgDn", 11, 0, 11},
        {12, "Down Down Down Down Down Down", 6, 4, 2},  // scrolled by two
        {12, "Down Down Down Down Down Down Up Up Up Up Up", 1, 0, 1},
        {12, "End Up", 6, 0, 6},
        {12, "End Home", 0, 0, 0},
        {12, "Tab Down Down", 2, 2, 0},  // moves while a button has the focus too
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + ": " + c.keys);
        SetUp();
        Make(c.n);  // Create starts the dialog afresh
        Keys(c.keys);
        EXPECT_EQ(dlg.Run(), -1);
        EXPECT_EQ(dlg.GetCurrentSelection(), c.selection);
        EXPECT_EQ(dlg.m_RowCounter, c.row);
        EXPECT_EQ(Shown(0), c.topShown);
        for (int i = 0; i < 5; ++i) {
            const int want = c.topShown + i < c.n ? c.topShown + i : -1;
            if (want >= 0) {
                EXPECT_EQ(Shown(i), want) << "row " << i;
            } else {
                EXPECT_EQ(Text(g_captured, 10 + i, 17, 31), std::string(31, ' ')) << "row " << i;
            }
            // only the highlighted line, and only while the list has the focus, is 0Fh
            const bool hi = i == c.row && dlg.GetCurrentView() == 0;
            EXPECT_EQ(At(g_captured, 10 + i, 17), hi ? 0x0F : 0x1F) << "row " << i;
        }
    }
}

TEST_F(UiCDialog, ThumbFollowsTheSelection)
{
    Make(12);
    Keys("End Down Down Down Down");  // string 11: n - 1, the last track cell
    dlg.Run();
    for (int r = 11; r <= 13; ++r) EXPECT_EQ(At(g_captured, r, 48), r == 13 ? 0xF1 : 0x1F) << r;
}

struct FocusCase {
    const char *keys;
    int view;
    int button;
};

TEST_F(UiCDialog, FocusMovesBetweenListAndButtons)
{
    const FocusCase cases[] = {
        {"Tab", 1, 0},
        {"Tab Tab", 2, 1},
        {"Tab Tab Tab", 0, 1},  // after the last button back to the list
        {"S-Tab", 2, 1},        // from the list to the last button
        {"S-Tab S-Tab", 1, 0},
        {"S-Tab Tab", 0, 1},
    };
    for (const FocusCase &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        Make(4);
        Keys(std::string("Down ") + c.keys);
        dlg.Run();
        EXPECT_EQ(dlg.GetCurrentView(), c.view);
        EXPECT_EQ(dlg.GetCurrentButton(), c.button);
        const VideoState &v = g_captured;
        EXPECT_EQ(Text(v, 17, 23, 8), c.view == 1 ? "\x10  Ok  \x11" : "   Ok   ");
        EXPECT_EQ(Text(v, 17, 33, 8), c.view == 2 ? "\x10""Cancel\x11" : " Cancel ");
        EXPECT_EQ(At(v, 11, 17), c.view == 0 ? 0x0F : 0x1F);
    }
}

TEST_F(UiCDialog, EnterOnAButtonReturnsTheSelectionAndKeepsTheButton)
{
    Make(4);
    FillPattern();
    const VideoState before = g_video;
    Keys("Down Down S-Tab Enter");
    EXPECT_EQ(dlg.Run(), 2);
    EXPECT_EQ(dlg.GetCurrentView(), 2);
    EXPECT_EQ(dlg.GetCurrentButton(), 1);
    ExpectAllKeysUsedNoWait();
    EXPECT_TRUE(SameCells(before, g_video));
    // Run again: the highlight and the focused button survive Hide and Show.
    Keys("");
    dlg.Run();
    EXPECT_EQ(At(g_captured, 12, 17), 0x1F);  // the list does not have the focus
    EXPECT_EQ(Text(g_captured, 17, 33, 8), "\x10""Cancel\x11");
    EXPECT_EQ(At(g_captured, 12, 48), 0xF1);  // thumb: 2 x 2 / 3 = track cell 1
}

TEST_F(UiCDialog, OwnerLoopThroughShowMoveAndHide)
{
    Make(12);
    FillPattern();
    const VideoState before = g_video;
    dlg.Show();
    for (int i = 0; i < 7; ++i) dlg.MoveDown();
    dlg.ShowCurrentLine(1);
    EXPECT_EQ(dlg.GetCurrentSelection(), 7);
    EXPECT_EQ(Text(14, 17, 13), "Hard Disk   8");
    EXPECT_EQ(At(14, 17), 0x0F);
    EXPECT_EQ(Text(10, 17, 13), "Hard Disk   4");
    dlg.Hide();
    EXPECT_TRUE(SameCells(before, g_video));
    dlg.Hide();  // nothing saved: nothing done
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(UiCDialog, FewerStringsPutTheHighlightBackOnTheFirst)
{
    Make(12);
    dlg.Show();
    dlg.OnEnd();
    std::vector<const char *> fewer(items.begin(), items.begin() + 3);
    dlg.SetListStrings(fewer.data(), 3);
    EXPECT_EQ(dlg.GetCurrentSelection(), 0);
    EXPECT_EQ(dlg.m_RowCounter, 0);
    EXPECT_EQ(Text(10, 17, 13), "Hard Disk   1");
    EXPECT_EQ(Text(13, 17, 13), std::string(13, ' '));
    dlg.Hide();
}

TEST_F(UiCDialog, EmptyListIsSafe)
{
    Make(0);
    Keys("Down PgDn End Up PgUp Home Enter");
    EXPECT_EQ(dlg.Run(), 0);
    EXPECT_EQ(dlg.GetCurrentSelection(), 0);
}

class UiDialogFn : public ScreenTest {};

struct SizeCase {
    std::vector<const char *> items;
    int w;
};

TEST_F(UiDialogFn, SizesByLongestItemOrButtonRow)
{
    const SizeCase cases[] = {
        {{"Keys", "Save", nullptr}, 18},                         // buttons: 2 x 8 + 2
        {{"Selecting and saving files", "Filters", nullptr}, 28},  // 26 + 2
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.w);
        SetUp();
        FillPattern();
        const VideoState before = g_video;
        int button = -1;
        EXPECT_EQ(Dialog(c.items.data(), kOkCancel, button, 0x5B, 0x1B, " Help Index "), 0xFF);
        EXPECT_TRUE(SameCells(before, g_video));
        const int T = 6, L = (80 - (c.w + 6)) / 2;
        const VideoState &v = g_captured;
        EXPECT_EQ(Ch(v, T, L), 0xDA);
        EXPECT_EQ(Ch(v, T + 13, L + c.w + 6), 0xD9);
        EXPECT_EQ(At(v, T + 1, L + 1), 0x5B);
        EXPECT_EQ(Text(v, T, L + (c.w + 6 - 12) / 2, 12), " Help Index ");
        EXPECT_EQ(At(v, T, L + (c.w + 6 - 12) / 2), 0xB5);
        // list frame rows T+2..T+9, columns L+2..L+w+4; first item highlighted
        EXPECT_EQ(Ch(v, T + 2, L + 2), 0xDA);
        EXPECT_EQ(Ch(v, T + 9, L + c.w + 4), 0xD9);
        EXPECT_EQ(Ch(v, T + 3, L + 3), 0x10);
        EXPECT_EQ(At(v, T + 3, L + 3), 0xB1);
        EXPECT_EQ(Text(v, T + 3, L + 4, 4), std::string(c.items[0], 4));
        // buttons on row T + 11
        const int b = 8, k = 2;
        const int col0 = L + (c.w + 6 - (b * k + 2 * (k - 2))) / k;
        EXPECT_EQ(Text(v, T + 11, col0, 8), "   Ok   ");
        EXPECT_EQ(Text(v, T + 11, col0 + 10, 8), " Cancel ");
    }
}

struct DialogKeyCase {
    const char *keys;
    int result;
    int button;
};

TEST_F(UiDialogFn, KeysAndResults)
{
    const char *const items[] = {"a", "b", "c", nullptr};
    const DialogKeyCase cases[] = {
        {"Enter", 0, 0},
        {"Down Down Enter", 2, 0},
        {"Down Down Down Enter", 2, 0},
        {"Down Up Up Enter", 0, 0},
        {"Down Tab Enter", 1, 0},      // Enter on "  Ok  " keeps the list position
        {"Tab Tab Down Enter", 0, 1},  // Down is ignored while a button has the focus
        {"Tab Esc", 0xFF, 0},
        {"S-Tab Esc", 0xFF, 1},
        {"Tab Tab Tab Esc", 0xFF, 0},
        {"C-o Enter", 0, 0},
    };
    for (const DialogKeyCase &c : cases) {
        SCOPED_TRACE(c.keys);
        Keys(c.keys);
        int button = -1;
        EXPECT_EQ(Dialog(items, kOkCancel, button, 0x5B, 0x1B, "T"), c.result);
        EXPECT_EQ(button, c.button);
        ExpectAllKeysUsedNoWait();
    }
}

TEST_F(UiDialogFn, RestoresTheCursorPosition)
{
    SetCursorPos(3, 9);
    Keys("Esc");
    int button;
    const char *const items[] = {"a", nullptr};
    Dialog(items, kOkCancel, button, 0x5B, 0x1B, "T");
    EXPECT_EQ(g_video.cursorRow, 2);
    EXPECT_EQ(g_video.cursorCol, 8);
    EXPECT_FALSE(VideoCursorVisible());
}

}  // namespace

// The menu bar: layout and attributes of the bar and the pull-downs, what a
// pull-down puts back, and the key loop (moving, separators, hot letters,
// disabled items, moving between pads).
#include "ui/menu.h"

#include <string>
#include <vector>

#include "uitest.h"

using namespace uitest;

namespace {

// The explorer's bar: four pads, widths 26, 26, 10 and 20.
const char *const kPads[] = {"File", "Tools", "Sort", "Help"};
const char *const kFile[] = {"Save Files            F2", nullptr, "Add File Filters",
                             "Select All            ^A", "Unselect All          ^U", nullptr,
                             "Show Deleted Entries  F4", nullptr, "Dos Shell", "Exit"};
const char *const kTools[] = {"Find...", "Find Next             F3", nullptr,
                              "Property Sheet        F10", "View Contents         \x11\xD9",
                              nullptr, "Find Lost Dir/Files", nullptr,
                              "View Links            ^F5", nullptr, "View Long File Name   F11"};
const char *const kSort[] = {"Ascending", nullptr, "Name", "Ext", "File Size", "Date"};
const char *const kHelp[] = {"Index...", "Licence Agreement", nullptr, "About...", nullptr,
                             "Legend"};
const char *const *const kPulls[] = {kFile, kTools, kSort, kHelp};
const uint8_t kCounts[] = {10, 11, 6, 6};
const uint8_t kWidths[] = {26, 26, 10, 20};
const uint8_t kHotFile[] = {0, 0, 0, 8, 0, 0, 5, 0, 5, 0};
const uint8_t kHotTools[] = {0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0};
const uint8_t kHotSort[] = {0, 0, 0, 0, 0, 0};
const uint8_t kHotHelp[] = {0, 0, 0, 0, 0, 2};
const uint8_t *const kHot[] = {kHotFile, kHotTools, kHotSort, kHotHelp};

constexpr uint8_t kLo = 0x70, kHi = 0x20, kHotHiAttr = 0x24, kHotLoAttr = 0x74;

class UiMenu : public ScreenTest {
protected:
    uint8_t offFile[10] = {};
    uint8_t offTools[11] = {};
    uint8_t offSort[6] = {};
    const uint8_t *off[4] = {offFile, offTools, offSort, nullptr};  // Help has no flags
    CMenus menu;

    void SetUp() override
    {
        ScreenTest::SetUp();
        menu.Create(kPads, kPulls, 4, kCounts, kWidths, kHot, off, kLo, kHi, kHotHiAttr,
                    kHotLoAttr);
    }
};

TEST_F(UiMenu, BarShowsEveryPadWithItsHotLetter)
{
    FillPattern();
    menu.ShowPads();
    EXPECT_EQ(Text(1, 1, 27), "  File  Tools  Sort  Help  ");
    for (int c = 1; c <= 80; ++c) {
        const bool hot = c == 3 || c == 9 || c == 16 || c == 22;
        EXPECT_EQ(At(1, c), hot ? kHotLoAttr : kLo) << c;
    }
    EXPECT_EQ(Text(1, 28, 53), std::string(53, ' '));
    EXPECT_EQ(Ch(2, 1), 'A' + 7 % 26);  // nothing below the bar
}

TEST_F(UiMenu, PullDownLayoutAndAttributes)
{
    offFile[8] = 1;  // "Dos Shell" disabled
    menu.ShowPads();
    ASSERT_EQ(menu.ShowMenu(0), 1);
    // Pad title highlighted, its hot letter in the highlighted hot attribute.
    EXPECT_EQ(Text(1, 2, 6), " File ");
    EXPECT_EQ(At(1, 2), kHi);
    EXPECT_EQ(At(1, 3), kHotHiAttr);
    EXPECT_EQ(At(1, 7), kHi);
    EXPECT_EQ(At(1, 9), kHotLoAttr);  // the other pads stay normal
    // Frame: rows 2 .. n + 3 = 13, columns X = 2 .. X + w + 2 = 30.
    EXPECT_EQ(Ch(2, 2), 0xDA);
    EXPECT_EQ(Ch(2, 30), 0xBF);
    EXPECT_EQ(Ch(13, 2), 0xC0);
    EXPECT_EQ(Ch(13, 30), 0xD9);
    EXPECT_EQ(At(13, 30), kLo);
    // Item i on row i + 3: a space at X + 1, the text from X + 2, blanks to X + w + 1.
    EXPECT_EQ(Text(3, 3, 27), std::string(" ") + kFile[0] + "  ");
    EXPECT_EQ(At(3, 3), kLo);
    EXPECT_EQ(At(3, 4), kHotLoAttr);
    EXPECT_EQ(At(3, 5), kLo);
    EXPECT_EQ(At(3, 29), kLo);
    EXPECT_EQ(Text(6, 4, 10), "Select All");
    EXPECT_EQ(At(6, 4 + 8), kHotLoAttr);  // hot letter 'l' at position 8
    EXPECT_EQ(At(6, 4), kLo);
    // Separators join the frame.
    EXPECT_EQ(Ch(4, 2), 0xC3);
    for (int c = 3; c <= 29; ++c) EXPECT_EQ(Ch(4, c), 0xC4) << c;
    EXPECT_EQ(Ch(4, 30), 0xB4);
    EXPECT_EQ(At(4, 15), kLo);
    // A disabled item is dark grey throughout, its hot letter included.
    EXPECT_EQ(Text(11, 4, 9), "Dos Shell");
    for (int c = 3; c <= 29; ++c) EXPECT_EQ(At(11, c), kMenuDisabledAttr) << c;
    // Shadow two columns right and one row below.
    EXPECT_EQ(At(3, 31), 0x08);
    EXPECT_EQ(At(3, 32), 0x08);
    EXPECT_EQ(At(14, 4), 0x08);
    EXPECT_EQ(At(14, 32), 0x08);
    EXPECT_EQ(At(2, 31), 0x07);  // the shadow starts one row down
}

TEST_F(UiMenu, HidingPutsBackExactlyWhatThePullDownCovered)
{
    FillPattern();
    menu.ShowPads();
    const VideoState bar = g_video;
    for (uint8_t pad = 0; pad < 4; ++pad) {
        ASSERT_EQ(menu.ShowMenu(pad), 1);
        const int x = menu.m_bCol, w = kWidths[pad], n = kCounts[pad];
        // The cells just outside the saved rectangle were never touched.
        EXPECT_EQ(Ch(n + 5, x + 2), Ch(bar, n + 5, x + 2));
        EXPECT_EQ(At(n + 4, x + w + 5), At(bar, n + 4, x + w + 5));
        menu.HideMenu();
        EXPECT_TRUE(SameCells(bar, g_video)) << int(pad);
        menu.HideMenu();  // nothing open: nothing happens
        EXPECT_TRUE(SameCells(bar, g_video));
    }
    // Opening another pad closes the open one first.
    menu.ShowMenu(0);
    menu.ShowMenu(3);
    menu.HideMenu();
    EXPECT_TRUE(SameCells(bar, g_video));
    EXPECT_EQ(menu.GetCurrentPad(), 3);  // kept after closing
}

TEST_F(UiMenu, RunChoosesItems)
{
    struct Case {
        uint8_t pad;
        const char *keys;
        int item;
        int pad_after;
    };
    const Case cases[] = {
        {0, "Enter", 0, 0},
        {0, "Down Enter", 2, 0},             // the separator below item 0 is skipped
        {0, "Down Up Enter", 0, 0},          // and going up as well
        {0, "Up Enter", 9, 0},               // first to last
        {0, "Up Down Enter", 0, 0},          // last to first
        {0, "Down Down Down Down Enter", 6, 0},
        {0, "Up Up Up Enter", 6, 0},         // up across the separator before "Dos Shell"
        {0, "F1 PgDn Home Tab Enter", 0, 0}, // other keys are ignored
        {0, "Esc", -1, 0},
        {0, "\"a\"", 2, 0},                  // hot letters, either case
        {0, "\"L\"", 3, 0},
        {0, "\"x\" \"h\"", 8, 0},            // a key that matches nothing is ignored
        {1, "\"v\"", 4, 1},                  // two items with V: the first wins
        {1, "\"d\"", 6, 1},
        {0, "Left Enter", 0, 3},             // first pad to the last, at item 0
        {3, "Right Down Enter", 2, 0},       // last pad to the first
        {0, "Down Down Right Enter", 0, 1},  // a new pad starts at item 0
        {3, "\"g\"", 5, 3},
    };
    for (const auto &c : cases) {
        Keys(c.keys);
        menu.ShowPads();
        EXPECT_EQ(menu.Run(c.pad), c.item) << c.keys;
        EXPECT_EQ(menu.GetCurrentPad(), c.pad_after) << c.keys;
        ExpectAllKeysUsedNoWait();
        EXPECT_TRUE(menu.m_DispBuff.IsSaved()) << "the pull-down stays open";
        menu.HideMenu();
    }
}

TEST_F(UiMenu, DisabledItemsCannotBeChosen)
{
    offFile[0] = 1;   // "Save Files"
    offTools[4] = 1;  // "View Contents"
    const struct {
        uint8_t pad;
        const char *keys;
        int item;
    } cases[] = {
        {0, "Enter", -1},          // Enter on a disabled item ends the menu with -1
        {0, "\"s\"", -1},          // so does its hot letter
        {0, "Down Enter", 2},
        {1, "\"v\"", -1},          // V finds the disabled "View Contents" first
        {1, "Down Down Down Down Down Enter", 8},  // passing over it is fine
    };
    for (const auto &c : cases) {
        Keys(c.keys);
        EXPECT_EQ(menu.Run(c.pad), c.item) << c.keys;
        ExpectAllKeysUsedNoWait();
        menu.HideMenu();
    }
}

TEST_F(UiMenu, HighlightBarWhileTheMenuWaits)
{
    offFile[3] = 1;
    menu.ShowPads();
    Keys("Down");  // then the script is used up: the screen is captured, Esc ends
    EXPECT_EQ(menu.Run(0), -1);
    const VideoState &v = g_captured;
    // Item 2 highlighted over w + 1 cells, its hot letter in 24h.
    EXPECT_EQ(Text(v, 5, 3, 18), " Add File Filters ");
    EXPECT_EQ(At(v, 5, 3), kHi);
    EXPECT_EQ(At(v, 5, 4), kHotHiAttr);
    EXPECT_EQ(At(v, 5, 5), kHi);
    EXPECT_EQ(At(v, 5, 29), kHi);
    EXPECT_EQ(At(v, 5, 30), kLo);  // the frame
    EXPECT_EQ(At(v, 3, 3), kLo);   // item 0 is normal again
    EXPECT_EQ(At(v, 3, 4), kHotLoAttr);
    // After Esc no item is highlighted.
    EXPECT_EQ(At(5, 3), kLo);
    EXPECT_EQ(At(5, 4), kHotLoAttr);
    menu.HideMenu();

    // A disabled item under the bar is dark grey on black.
    Keys("Down Down");
    menu.Run(0);
    for (int c = 3; c <= 29; ++c) EXPECT_EQ(At(g_captured, 6, c), kMenuDisabledHiAttr) << c;
    menu.HideMenu();
}

TEST_F(UiMenu, MovingBetweenPadsRestoresTheOneLeft)
{
    FillPattern();
    menu.ShowPads();
    const VideoState bar = g_video;
    Keys("Right Right Right");  // File -> Tools -> Sort -> Help, then Esc
    EXPECT_EQ(menu.Run(0), -1);
    EXPECT_EQ(menu.GetCurrentPad(), 3);
    const VideoState &v = g_captured;
    // The File pull-down's cells left of the Help one are back.
    for (int r = 2; r <= 14; ++r)
        for (int c = 1; c <= 20; ++c) {
            ASSERT_EQ(Ch(v, r, c), Ch(bar, r, c)) << r << "," << c;
            ASSERT_EQ(At(v, r, c), At(bar, r, c)) << r << "," << c;
        }
    EXPECT_EQ(At(v, 1, 3), kHotLoAttr);  // File title normal again
    EXPECT_EQ(At(v, 1, 22), kHotHiAttr); // Help title highlighted
    EXPECT_EQ(Text(v, 3, 23, 8), "Index...");
    menu.HideMenu();
    EXPECT_TRUE(SameCells(bar, g_video));
}

TEST_F(UiMenu, PadsThatCannotOpen)
{
    menu.ShowPads();
    const VideoState before = g_video;
    EXPECT_EQ(menu.ShowMenu(4), 0);
    EXPECT_EQ(menu.Run(9), -1);
    EXPECT_TRUE(SameCells(before, g_video));
    EXPECT_EQ(menu.GetCurrentPad(), 0);
    EXPECT_EQ(menu.HandleHotkey('F'), 255);  // no pull-down open
    ExpectAllKeysUsedNoWait();
}

TEST_F(UiMenu, DestroyingTheBarLeavesTheScreenAsItIs)
{
    FillPattern();
    {
        CMenus m;
        m.Create(kPads, kPulls, 4, kCounts, kWidths, kHot, off, kLo, kHi, kHotHiAttr, kHotLoAttr);
        m.ShowMenu(2);
    }
    // The owner redraws after its menu goes; stale cells are not put back.
    EXPECT_EQ(Ch(2, 15), 0xDA);
    EXPECT_EQ(Text(3, 17, 9), "Ascending");
}

TEST_F(UiMenu, HotIndexPastTheTextMeansNoHotLetter)
{
    const char *const pad[] = {"P"};
    const char *const items[] = {"Ab", "Cd"};
    const char *const *const pulls[] = {items};
    const uint8_t count[] = {2}, width[] = {4};
    const uint8_t hot[] = {7, kMenuNoHotLetter};
    const uint8_t *const hots[] = {hot};
    CMenus m;
    m.Create(pad, pulls, 1, count, width, hots, nullptr, kLo, kHi, kHotHiAttr, kHotLoAttr);
    ASSERT_EQ(m.ShowMenu(0), 1);
    for (int c = 3; c <= 7; ++c) EXPECT_EQ(At(3, c), kLo) << c;
    EXPECT_EQ(Text(3, 4, 4), std::string("Ab") + "  ");
    EXPECT_EQ(m.HandleHotkey('A'), 255);
    EXPECT_EQ(m.HandleHotkey('C'), 255);
    m.HideMenu();
}

}  // namespace

#include <gtest/gtest.h>

#include <vector>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace {

TEST(Colours, BiosOrderToAnsiOrder)
{
    // BIOS: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey
    // ANSI: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int b = 0; b < 16; ++b) EXPECT_EQ(BiosToAnsiColor(b), ansi[b]) << b;
}

TEST(Colours, AttributeOnEachKindOfTerminal)
{
    // 1Bh: bright cyan on blue.
    CellLook l = MapAttribute(0x1B, false, 16);
    EXPECT_EQ(l.fg, 14);
    EXPECT_EQ(l.bg, 4);
    EXPECT_FALSE(l.bold);
    // 9Fh with blinking off: bright white on bright blue.
    l = MapAttribute(0x9F, false, 16);
    EXPECT_EQ(l.fg, 15);
    EXPECT_EQ(l.bg, 12);
    EXPECT_FALSE(l.blink);
    // The same with blinking on: blinking bright white on blue.
    l = MapAttribute(0x9F, true, 16);
    EXPECT_EQ(l.bg, 4);
    EXPECT_TRUE(l.blink);
    // 8 colours: bright foreground as bold, bright background lost.
    l = MapAttribute(0xCE, false, 8);
    EXPECT_EQ(l.fg, 3);
    EXPECT_EQ(l.bg, 1);
    EXPECT_TRUE(l.bold);
    // No colour: a coloured background shows reversed.
    l = MapAttribute(0x70, false, 0);
    EXPECT_TRUE(l.reverse);
    EXPECT_FALSE(MapAttribute(0x07, false, 0).reverse);
}

TEST(Presenter, SendsOnlyChangedCells)
{
    VideoState v{};
    PresentedFrame f{};
    std::vector<int> changed;
    CollectChangedCells(f, v, changed);
    EXPECT_EQ(changed.size(), 2000u);  // nothing presented yet
    CollectChangedCells(f, v, changed);
    EXPECT_TRUE(changed.empty());
    v.cells[0][5].ch = 'x';
    v.cells[24][79].attr = 0x1F;
    CollectChangedCells(f, v, changed);
    EXPECT_EQ(changed, (std::vector<int>{5, 24 * 80 + 79}));
    v.blink = 1;                      // bit 7 changes meaning: redraw all
    CollectChangedCells(f, v, changed);
    EXPECT_EQ(changed.size(), 2000u);
}

TEST(Presenter, SizeMessage)
{
    EXPECT_EQ(TerminalSizeError(60, 20), "the terminal is 60x20; it must be at least 80x25");
    EXPECT_EQ(TerminalSizeError(80, 24), "the terminal is 80x24; it must be at least 80x25");
    EXPECT_EQ(TerminalSizeError(80, 25), "");
    EXPECT_EQ(TerminalSizeError(200, 60), "");
}

TEST(Cp437, GlyphTable)
{
    EXPECT_EQ(kCp437ToUnicode[0], U' ');
    EXPECT_EQ(Cp437ToUtf8(0x01), "\u263A");
    EXPECT_EQ(Cp437ToUtf8(0x1B), "\u2190");
    EXPECT_EQ(Cp437ToUtf8(0x1F), "\u25BC");
    EXPECT_EQ(Cp437ToUtf8(0x41), "A");
    EXPECT_EQ(Cp437ToUtf8(0x7F), "\u2302");
    EXPECT_EQ(Cp437ToUtf8(0xB3), "\u2502");
    EXPECT_EQ(Cp437ToUtf8(0xDB), "\u2588");
    EXPECT_EQ(Cp437ToUtf8(0xE1), "\u00DF");
    // Above 7Fh every character has one code point, so typing maps back.
    for (int c = 0x80; c < 0x100; ++c) EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[c]), c);
    EXPECT_EQ(UnicodeToCp437(U'\u263A'), -1);  // control glyphs are not typed
}

}  // namespace

// The parts of the presenter that need no terminal.
#include "platform/terminal.h"

#include <cstring>

int BiosToAnsiColor(int bios)
{
    // Bits 1 and 3 stay while bits 0 and 2 trade places: 1 gives 4, 6 gives 3, 12 gives 9.
    return (bios & 0x0A) | ((bios & 1) << 2) | ((bios & 4) >> 2);
}

CellLook MapAttribute(uint8_t attr, bool blinkMode, int colors)
{
    // Zeroed first, since no branch below sets every flag.
    CellLook l{};
    int fg = attr & 0x0F;
    // With blinking on, bit 7 blinks and the background has 8 colours.
    int bg = blinkMode ? (attr >> 4) & 7 : attr >> 4;
    l.blink = blinkMode && (attr & 0x80);
    if (colors >= 16) {
        l.fg = BiosToAnsiColor(fg);
        l.bg = BiosToAnsiColor(bg);
    } else if (colors >= 8) {
        l.fg = BiosToAnsiColor(fg & 7);
        // A bright background loses its bright bit: 0x90 without blinking has bg 9, masked to 1,
        // shown as ANSI 4.
        l.bg = BiosToAnsiColor(bg & 7);
        l.bold = fg & 8;
    } else {
        l.fg = l.bg = -1;
        l.bold = fg & 8;
        // 0x70 is reversed; 0x80 without blinking has bg 8, masked to 0, and is not.
        l.reverse = (bg & 7) != 0;
    }
    return l;
}

void CollectChangedCells(PresentedFrame &frame, const VideoState &v, std::vector<int> &out)
{
    out.clear();
    // Taken before the frame is updated below; a new blink mode changes what bit 7 means even in
    // cells whose bytes are equal.
    bool all = !frame.valid || frame.blink != v.blink;
    for (int r = 0; r < kScreenRows; ++r)
        for (int c = 0; c < kScreenCols; ++c) {
            const VideoCell &a = frame.cells[r][c];
            const VideoCell &b = v.cells[r][c];
            // (a cell is 16 bytes without padding: one compare of memory)
            if (all || std::memcmp(&a, &b, sizeof a) != 0) {
                out.push_back(r * kScreenCols + c);
                frame.cells[r][c] = b;
            }
        }
    frame.blink = v.blink;
    frame.valid = true;
}

std::string TerminalSizeError(int cols, int rows)
{
    if (cols >= kScreenCols && rows >= kScreenRows) return std::string();
    return "the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
           "; it must be at least " + std::to_string(kScreenCols) + "x" +
           std::to_string(kScreenRows);
}

// The presenter and the raw keyboard of the real terminal.
//
// The cell buffer (video.h) is drawn with ncursesw: code page 437 glyphs as
// Unicode, 16 foreground and 16 background colours, only the cells that
// changed since the last frame. Keys are read as raw bytes from the tty and
// decoded by keydecode.h. Nothing here runs in headless mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video.h"

// BIOS colour numbers (bit 0 blue, bit 2 red) to ANSI ones (bit 0 red,
// bit 2 blue); bit 3, bright, is kept.
int BiosToAnsiColor(int bios);

// How one attribute is shown on a terminal with the given number of colours.
struct CellLook {
    int fg, bg;       // ANSI colour numbers; -1 on a terminal without colour
    bool bold;        // bright foreground on an 8-colour or monochrome terminal
    bool blink;       // attribute bit 7 while blinking is on
    bool reverse;     // a non-black background on a monochrome terminal
};
CellLook MapAttribute(uint8_t attr, bool blinkMode, int colors);

// The frame last sent to the terminal.
struct PresentedFrame {
    VideoCell cells[kScreenRows][kScreenCols];
    uint8_t blink;
    bool valid;
};

// Row-major indexes (row * 80 + column) of the cells of v that differ from
// the frame; every cell when the frame is not valid or the blink mode
// changed. Then the frame is updated to v.
void CollectChangedCells(PresentedFrame &frame, const VideoState &v, std::vector<int> &out);

// The message for a terminal too small for the screen; empty when it fits.
std::string TerminalSizeError(int cols, int rows);

bool TerminalStart(std::string &err);
void TerminalStop();
bool TerminalActive();
void TerminalPresent();
int TerminalGetch();
int TerminalHit();
void TerminalSuspend();
void TerminalResume();

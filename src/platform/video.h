// The text screen of the PC, kept as a cell buffer.
//
// The toolkit writes cells here and nowhere else; the presenter (terminal.h)
// copies changed cells to the terminal. Rows and columns are 0-based in this
// structure; the toolkit's primitives translate from their 1-based positions.
#pragma once
#include <cstdint>

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct VideoCell {
    uint8_t ch;    // code page 437 character
    uint8_t attr;  // background in the high nibble, foreground in the low one
};

struct VideoState {
    VideoCell cells[kScreenRows][kScreenCols];
    int cursorRow;            // 0-based hardware cursor position
    int cursorCol;
    uint8_t cursorStart;      // cursor shape as given to the BIOS: start and end line
    uint8_t cursorEnd;
    uint8_t blink;            // 1 = attribute bit 7 blinks, 0 = bright background
};

// The one screen of the process.
extern VideoState g_video;

// Cursor shape (BIOS video function 01h). The cursor is hidden when bit 5 of
// the start line is set or the start line lies below the end line, both
// taken as the 5-bit scan-line numbers the adapter keeps (8,9 visible;
// 32,9 and 9,32 and 8,32 hidden).
void VideoSetCursorShape(int start, int end);
bool VideoCursorVisible();
void VideoSetCursorPos(int row0, int col0);
// Blink mode (BIOS video function 1003h): 0 = bright backgrounds, 1 = blinking.
void VideoSetBlink(int mode);
// Clears the buffer to blanks in attribute 07h and puts the cursor at the top left.
void VideoReset();

// The text screen of the PC, kept as a cell buffer.
//
// The toolkit writes cells here and nowhere else; the presenter (terminal.h)
// copies changed cells to the terminal. Rows and columns are 0-based in this
// structure; the toolkit's primitives translate from their 1-based positions.
//
// A cell holds one Unicode character (the code page 437 characters of the
// toolkit as their Unicode glyphs, cp437.h). A wide character (two columns
// on the terminal) is held by its left cell, marked wide, and the cell to
// its right holds kWideTail; the toolkit keeps the two together (writing
// over either half blanks the other). Combining marks are kept with the
// character they combine with.
#pragma once
#include <cstdint>

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

// The character of the right half of a wide character (not a code point).
constexpr char32_t kWideTail = 0x110000;
// Combining marks one cell keeps; more are dropped.
constexpr int kCellMarks = 2;

// 16 bytes and no padding, so that cells compare and copy as plain memory.
struct VideoCell {
    char32_t ch = 0;       // Unicode character; 0 shows blank; kWideTail: right half
    uint8_t attr = 0;      // background in the high nibble, foreground in the low one
    uint8_t wide = 0;      // 1: ch is a wide character, its right half the next cell
    uint8_t spare[2] = {};  // always 0
    char32_t marks[kCellMarks] = {};  // combining marks drawn on ch, 0 = none

    bool operator==(const VideoCell &) const = default;
};
static_assert(sizeof(VideoCell) == 16);

struct VideoState {
    VideoCell cells[kScreenRows][kScreenCols];
    int cursorRow;            // 0-based hardware cursor position
    int cursorCol;
    uint8_t cursorStart;      // cursor shape as given to the BIOS: start and end line
    uint8_t cursorEnd;
    uint8_t blink;            // 1 = attribute bit 7 blinks, 0 = bright background
};

// What the presenters show for cell c of a row: the cell's character; 0 for
// the tail of a wide character (shown by the cell before it); a blank for
// character 0 and for a half of a wide character without its other half;
// U+FFFD for a control character or a value that is no character, so that
// nothing reaches the terminal but printable text.
char32_t VideoShownChar(const VideoCell *row, int c);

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

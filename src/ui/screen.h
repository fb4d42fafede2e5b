// Screen primitives of the text-mode toolkit: cell and string output,
// rectangle fill, framed boxes with a drop shadow, rectangle save/restore,
// cursor shape, blink control and the big-letter banner.
//
// Rows and columns are 1-based (row 1 is the top line, column 1 the left
// edge). Every write is clipped to the 25 x 80 cell buffer: a cell outside the
// screen is silently skipped, and reading one yields a blank cell (0, 0).
//
// A cell holds any Unicode character (platform/video.h). The code page 437
// primitives (writechar, writestrng, clrwin, box) write the Unicode glyphs of
// their bytes; writeutf8 and writecode write any character, a wide one in two
// cells. Writing over one half of a wide character blanks the other half.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/video.h"

// Screen geometry, set before main runs (80 x 25 colour text).
extern uint16_t wBytesPerRow;  // 2 x columns
extern uint8_t NoOfRows;
extern uint8_t NoOfCols;

// Report mode for scripted runs: message boxes and error boxes draw nothing,
// write their lines (joined by one space) as one line to stderr and return
// their first button (0); progress bars draw nothing.
void UiSetReportMode(bool on);
bool UiGetReportMode();

// Attribute with its two nibbles swapped.
inline uint8_t ReverseAttr(uint8_t a) { return uint8_t((a << 4) | (a >> 4)); }

// One cell.
void writechar(int row, int col, uint8_t attr, uint8_t ch);
// Exactly len cells from text, one per column; a NUL inside len is written as
// character 0 (shows blank).
void writestrng(int row, int col, uint8_t attr, const char *text, int len);
inline void writestrng(int row, int col, uint8_t attr, const unsigned char *text, int len) {
    writestrng(row, col, attr, reinterpret_cast<const char *>(text), len);
}
// UTF-8 text in exactly `cells` columns from (row, col): characters as
// util/textcells.h lays them out (NFC, wide characters in two columns,
// combining marks with their character, invalid UTF-8 and control characters
// as U+FFFD), cut at a character - a wide character that would take the last
// column alone leaves it blank - and padded with blanks. Returns the columns
// the text itself took (0 when cells <= 0, when nothing is written).
int writeutf8(int row, int col, uint8_t attr, std::string_view utf8, int cells);
// One character (Unicode) at (row, col): a wide one takes (row, col + 1)
// too, or shows as a blank in the last column; a combining mark shows on a
// blank.
void writecode(int row, int col, uint8_t attr, char32_t cp);
// Fills rows top..bottom, columns left..right (inclusive); nothing when
// bottom < top or right < left.
void clrwin(int top, int left, int bottom, int right, uint8_t attr, uint8_t ch);
// Frame on the border cells; style 1 double, 2 single, 3 solid (any other
// value draws single). With shadow nonzero, the cells two columns right and
// one row below keep their characters and get attribute 08h.
void box(int top, int left, int bottom, int right, uint8_t attr, int style, int shadow);
// count copies of c and a NUL, allocated with malloc (release with free());
// null when memory is short. A count of 0 or less gives "".
char *replicate(char c, int count);
// 0 = bright backgrounds, 1 = blinking.
void SetBlink(unsigned mode);
// Cursor shape: (8, 9) visible; (32, 9), (9, 32), (8, 32) hidden.
void SetCursor(int start, int end);
// Moves the hardware cursor (1-based).
void SetCursorPos(int row, int col);

// Rectangle save/restore, column first then row, absolute 1-based, both
// inclusive. The buffer holds the cells row by row: (right-left+1) x
// (bottom-top+1) cells. A cell off the screen reads as VideoCell{} (0, 0) and
// is not written. A wide character cut in half by the rectangle's edge is
// put back as a blank.
void gettext(int left, int top, int right, int bottom, VideoCell *buf);
void puttext(int left, int top, int right, int bottom, const VideoCell *buf);
// A rectangle of the screen saved under a pop-up: Save copies the cells of
// columns left..right, rows top..bottom (1-based, inclusive, as gettext), and
// Restore puts them back and forgets them. A rectangle still saved when the
// object goes is put back then, so a pop-up left on any path leaves the
// screen as it found it. Every box, dialog, menu and window of the toolkit
// keeps what it covers in one of these.
class CScreenArea {
public:
    CScreenArea() = default;
    CScreenArea(int left, int top, int right, int bottom) { Save(left, top, right, bottom); }
    ~CScreenArea() { Restore(); }
    CScreenArea(const CScreenArea &) = delete;
    CScreenArea &operator=(const CScreenArea &) = delete;

    // Saves the rectangle (forgetting one saved before without restoring it).
    void Save(int left, int top, int right, int bottom);
    // Puts the saved cells back; nothing when none are saved.
    void Restore();
    // Forgets the saved cells without putting them back.
    void Forget() { m_cells.clear(); }
    bool IsSaved() const { return !m_cells.empty(); }

private:
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    std::vector<VideoCell> m_cells;
};

// Copies the rectangle to the place whose top-left is (destTop, destLeft);
// overlapping rectangles are handled.
void movetext(int left, int top, int right, int bottom, int destLeft, int destTop);

// A 5 x 3 big-letter glyph: b[0] bottom row, b[1] middle, b[2] top; bit j
// (0..4) fills column j from the glyph's left edge.
struct tagBIGCHAR {
    uint8_t b[3];
};
// Full blocks (DBh) for the set bits; clear bits leave their cells.
void PrintChar(int row, int col, uint8_t attr, const tagBIGCHAR *glyph);
// The vertical banner of the opening screen: columns 72-76, rows 1-24, 0Ch.
void PrintBrimlot();

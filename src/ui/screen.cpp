#include "ui/screen.h"

#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/video.h"
#include "util/textcells.h"

static_assert(kGlyphMarks == kCellMarks, "a cell keeps the marks of a glyph");

uint16_t wBytesPerRow = 2 * kScreenCols;
uint8_t NoOfRows = kScreenRows;
uint8_t NoOfCols = kScreenCols;

namespace {

bool g_reportMode = false;

inline bool OnScreen(int row, int col)
{
    return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

inline VideoCell ByteCell(uint8_t ch, uint8_t attr) { return VideoCell{Cp437ToCell(ch), attr}; }

// Blanks the half of each wide character in columns from..to (1-based,
// clipped) whose other half is gone: a wide cell not followed by its tail,
// a tail not after its wide cell. Run over a written span and one column
// each side of it, this keeps every wide character whole or blank.
void Repair(int row, int from, int to)
{
    if (row < 1 || row > kScreenRows) return;
    if (from < 1) from = 1;
    if (to > kScreenCols) to = kScreenCols;
    VideoCell *line = g_video.cells[row - 1];
    for (int c = from - 1; c < to; ++c) {
        VideoCell &cell = line[c];
        const bool lostTail = cell.wide && (c + 1 >= kScreenCols || line[c + 1].ch != kWideTail);
        const bool lostHead = cell.ch == kWideTail && (c == 0 || !line[c - 1].wide);
        if (lostTail || lostHead) cell = VideoCell{' ', cell.attr};
    }
}

inline void PutCell(int row, int col, const VideoCell &cell)
{
    if (OnScreen(row, col)) g_video.cells[row - 1][col - 1] = cell;
}

inline void Put(int row, int col, uint8_t attr, uint8_t ch)
{
    if (!OnScreen(row, col)) return;
    g_video.cells[row - 1][col - 1] = ByteCell(ch, attr);
    Repair(row, col - 1, col + 1);
}

// Writes a glyph at (row, col) without repairing its neighbours; returns
// the columns it took.
int PutGlyph(int row, int col, uint8_t attr, const TextGlyph &g)
{
    VideoCell cell{g.ch, attr};
    for (int i = 0; i < kCellMarks; ++i) cell.marks[i] = g.marks[i];
    if (g.width == 2) {
        cell.wide = 1;
        PutCell(row, col, cell);
        PutCell(row, col + 1, VideoCell{kWideTail, attr});
        return 2;
    }
    PutCell(row, col, cell);
    return 1;
}

// Rewrites a cell with its own character in attribute 08h.
inline void Shade(int row, int col)
{
    if (OnScreen(row, col)) g_video.cells[row - 1][col - 1].attr = 0x08;
}

}  // namespace

void UiSetReportMode(bool on) { g_reportMode = on; }
bool UiGetReportMode() { return g_reportMode; }

void writechar(int row, int col, uint8_t attr, uint8_t ch) { Put(row, col, attr, ch); }

void writestrng(int row, int col, uint8_t attr, const char *text, int len)
{
    if (!text || len <= 0) return;
    for (int i = 0; i < len; ++i) PutCell(row, col + i, ByteCell(static_cast<uint8_t>(text[i]), attr));
    Repair(row, col - 1, col + len);
}

int writeutf8(int row, int col, uint8_t attr, std::string_view utf8, int cells)
{
    if (cells <= 0) return 0;
    int used = 0;
    bool ascii = true;
    for (char c : utf8) ascii = ascii && c >= 0x20 && c < 0x7F;
    if (ascii) {
        for (; used < cells && used < int(utf8.size()); ++used)
            PutCell(row, col + used, VideoCell{char32_t(utf8[size_t(used)]), attr});
    } else {
        std::vector<TextGlyph> glyphs;
        LayoutUtf8(utf8, glyphs);
        for (const TextGlyph &g : glyphs) {
            if (used + g.width > cells) break;
            used += PutGlyph(row, col + used, attr, g);
        }
    }
    for (int c = used; c < cells; ++c) PutCell(row, col + c, VideoCell{' ', attr});
    Repair(row, col - 1, col + cells);
    return used;
}

void writecode(int row, int col, uint8_t attr, char32_t cp)
{
    const TextGlyph g = GlyphOf(cp);
    if (g.width == 2 && col >= kScreenCols) {
        PutCell(row, col, VideoCell{' ', attr});
    } else {
        PutGlyph(row, col, attr, g);
    }
    Repair(row, col - 1, col + 2);
}

void clrwin(int top, int left, int bottom, int right, uint8_t attr, uint8_t ch)
{
    if (top < 1) top = 1;
    if (left < 1) left = 1;
    if (bottom > kScreenRows) bottom = kScreenRows;
    if (right > kScreenCols) right = kScreenCols;
    const VideoCell cell = ByteCell(ch, attr);
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) g_video.cells[r - 1][c - 1] = cell;
        Repair(r, left - 1, left);
        Repair(r, right, right + 1);
    }
}

void box(int top, int left, int bottom, int right, uint8_t attr, int style, int shadow)
{
    struct Frame {
        uint8_t tl, tr, bl, br, side, topEdge, bottomEdge;
    };
    static const Frame kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD, 0xCD};
    static const Frame kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4, 0xC4};
    static const Frame kSolid{0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDC};
    const Frame &f = style == 1 ? kDouble : style == 3 ? kSolid : kSingle;

    Put(top, left, attr, f.tl);
    Put(bottom, left, attr, f.bl);
    Put(top, right, attr, f.tr);
    Put(bottom, right, attr, f.br);
    for (int r = top + 1; r <= bottom - 1; ++r) {
        Put(r, left, attr, f.side);
        Put(r, right, attr, f.side);
        if (shadow) {
            Shade(r, right + 1);
            Shade(r, right + 2);
        }
    }
    if (shadow) {
        Shade(bottom, right + 1);
        Shade(bottom, right + 2);
        Shade(bottom + 1, right + 1);
        Shade(bottom + 1, right + 2);
    }
    for (int c = left + 1; c <= right - 1; ++c) {
        Put(top, c, attr, f.topEdge);
        Put(bottom, c, attr, f.bottomEdge);
        if (shadow) Shade(bottom + 1, c + 1);
    }
}

char *replicate(char c, int count)
{
    if (count < 0) count = 0;
    char *s = static_cast<char *>(std::malloc(static_cast<size_t>(count) + 1));
    if (!s) return nullptr;
    std::memset(s, c, static_cast<size_t>(count));
    s[count] = '\0';
    return s;
}

void SetBlink(unsigned mode) { VideoSetBlink(mode ? 1 : 0); }

void SetCursor(int start, int end) { VideoSetCursorShape(start, end); }

void SetCursorPos(int row, int col) { VideoSetCursorPos(row - 1, col - 1); }

void gettext(int left, int top, int right, int bottom, VideoCell *buf)
{
    if (!buf) return;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) *buf++ = OnScreen(r, c) ? g_video.cells[r - 1][c - 1] : VideoCell{};
}

void puttext(int left, int top, int right, int bottom, const VideoCell *buf)
{
    if (!buf) return;
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) PutCell(r, c, *buf++);
        // (inside the rectangle too: a cell read from off the screen may
        // have been a wide character's missing half)
        Repair(r, left - 1, right + 1);
    }
}

void CScreenArea::Save(int left, int top, int right, int bottom)
{
    m_cells.clear();
    if (right < left || bottom < top) return;
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_cells.resize(size_t(right - left + 1) * size_t(bottom - top + 1));
    gettext(left, top, right, bottom, m_cells.data());
}

void CScreenArea::Restore()
{
    if (m_cells.empty()) return;
    puttext(m_left, m_top, m_right, m_bottom, m_cells.data());
    m_cells.clear();
}

void movetext(int left, int top, int right, int bottom, int destLeft, int destTop)
{
    if (right < left || bottom < top) return;
    // Copy through a buffer so overlapping source and target stay intact;
    // a rectangle is at most the screen plus what lies off it.
    const long cells = long(right - left + 1) * long(bottom - top + 1);
    if (cells > 4L * kScreenRows * kScreenCols) return;
    std::vector<VideoCell> tmp(static_cast<size_t>(cells));
    gettext(left, top, right, bottom, tmp.data());
    // Cells read from off the screen come back as (0, 0); they are written
    // only where the target is on the screen, as any other cell would be.
    puttext(destLeft, destTop, destLeft + (right - left), destTop + (bottom - top), tmp.data());
}

void PrintChar(int row, int col, uint8_t attr, const tagBIGCHAR *glyph)
{
    if (!glyph) return;
    for (int j = 0; j < 5; ++j) {
        if (glyph->b[0] & (1u << j)) Put(row + 2, col + j, attr, 0xDB);
        if (glyph->b[1] & (1u << j)) Put(row + 1, col + j, attr, 0xDB);
        if (glyph->b[2] & (1u << j)) Put(row, col + j, attr, 0xDB);
    }
}

// The banner letters, each drawn upright in 3 x 5 cells and laid on its side
// (a quarter turn anticlockwise): the letter's top row becomes the glyph's
// left column, the letter's left column the glyph's bottom row. So b[0] holds
// the letter's left column, b[1] its middle and b[2] its right column, bit j
// being letter row j from the top.
//
//   Q      U      O      R      V      E      L
//   ###    #.#    ###    ##.    #.#    ###    .#.
//   #.#    #.#    #.#    #.#    #.#    #..    .#.
//   #.#    #.#    #.#    ##.    #.#    ##.    .#.
//   ###    #.#    #.#    #.#    #.#    #..    .#.
//   ..#    ###    ###    #.#    .#.    ###    .##
//
// L is narrow and keeps its left column blank, which separates it from E.
static const tagBIGCHAR kBanner[7] = {
    {{0x0F, 0x09, 0x1F}},  // Q
    {{0x1F, 0x10, 0x1F}},  // U
    {{0x1F, 0x11, 0x1F}},  // O
    {{0x1F, 0x05, 0x1A}},  // R
    {{0x0F, 0x10, 0x0F}},  // V
    {{0x1F, 0x15, 0x11}},  // E
    {{0x00, 0x1F, 0x10}},  // L
};

void PrintBrimlot()
{
    static const int kTopRows[7] = {22, 18, 14, 10, 7, 4, 1};
    for (int i = 0; i < 7; ++i) PrintChar(kTopRows[i], 72, 0x0C, &kBanner[i]);
}

#include "ui/screen.h"

#include <cstdlib>
#include <cstring>

#include "platform/video.h"

uint16_t wBytesPerRow = 2 * kScreenCols;
uint8_t NoOfRows = kScreenRows;
uint8_t NoOfCols = kScreenCols;

namespace {

bool g_reportMode = false;

inline bool OnScreen(int row, int col)
{
    return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

inline void Put(int row, int col, uint8_t attr, uint8_t ch)
{
    if (OnScreen(row, col)) g_video.cells[row - 1][col - 1] = VideoCell{ch, attr};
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
    if (!text) return;
    for (int i = 0; i < len; ++i) Put(row, col + i, attr, static_cast<uint8_t>(text[i]));
}

void clrwin(int top, int left, int bottom, int right, uint8_t attr, uint8_t ch)
{
    if (top < 1) top = 1;
    if (left < 1) left = 1;
    if (bottom > kScreenRows) bottom = kScreenRows;
    if (right > kScreenCols) right = kScreenCols;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) g_video.cells[r - 1][c - 1] = VideoCell{ch, attr};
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

void gettext(int left, int top, int right, int bottom, void *buf)
{
    if (!buf) return;
    uint8_t *p = static_cast<uint8_t *>(buf);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            if (OnScreen(r, c)) {
                const VideoCell &cell = g_video.cells[r - 1][c - 1];
                *p++ = cell.ch;
                *p++ = cell.attr;
            } else {
                *p++ = 0;
                *p++ = 0;
            }
        }
}

void puttext(int left, int top, int right, int bottom, const void *buf)
{
    if (!buf) return;
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, p += 2) Put(r, c, p[1], p[0]);
}

void CScreenArea::Save(int left, int top, int right, int bottom)
{
    m_cells.clear();
    if (right < left || bottom < top) return;
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_cells.resize(size_t(right - left + 1) * size_t(bottom - top + 1) * 2);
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
    uint8_t *tmp = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(cells) * 2));
    if (!tmp) return;
    gettext(left, top, right, bottom, tmp);
    // Cells read from off the screen come back as (0, 0); they are written
    // only where the target is on the screen, as any other cell would be.
    puttext(destLeft, destTop, destLeft + (right - left), destTop + (bottom - top), tmp);
    std::free(tmp);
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

// The text viewer on a file read by offset (LoadSource): the same window,
// colours, sizes and keys as for a text file read whole, over records made
// only for the rows shown.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/viewer.h"
#include "util/textcells.h"
#include "util/utf8.h"

namespace {

constexpr uint8_t kTextAttr = 0x30;    // black on cyan
constexpr uint8_t kStatusAttr = 0x8F;  // bright white on dark grey

// Writes the characters of a record from its column `from` on into exactly
// `width` columns from (row, col), blank past them; a wide character cut by
// the left edge shows its right half as a blank.
void DrawRecord(int row, int col, uint8_t attr, std::u32string_view cells, int from, int width)
{
    std::string utf8;
    int at = 0;
    for (const char32_t u : cells) {
        const int w = std::max(CodePointCells(u), 0);
        if (at < from) {
            if (at + w > from) utf8 += ' ';
            at += w;
            continue;
        }
        EncodeUtf8(utf8, u);
        at += w;
    }
    writeutf8(row, col, attr, utf8, width);
}

}  // namespace

void CTextViewer::LoadSource(ViewerSource source, const char *title)
{
    ReleaseStore();
    m_pTitle = title;
    m_dwCurrentLine = 0;
    m_bCurrentCol = 0;
    m_pDoc = std::make_unique<CViewDocument>();
    m_pDoc->Open(std::move(source));
    m_qwTop = m_pDoc->First();
    m_dwNoteShown = 0;
}

// The title on the top border (cut to the width) and the status line.
void CTextViewer::FileTexts()
{
    const int r = m_bRow, c = m_bCol, W = m_bWidth;
    const std::string title = FitUtf8(m_pTitle ? m_pTitle : "", W);
    const int tlen = Utf8Cells(title);
    writeutf8(r - 1, c + (W - tlen) / 2, kTextAttr, title, tlen);
    m_dwNoteShown = ~uint32_t(0);
    FileStatus();
}

// The status line: the keys of the viewer with F4 and the mode it switches
// to, and the unreadable sectors shown as zeros when there are any; the
// longest form that fits the width.
void CTextViewer::FileStatus()
{
    const uint32_t bad = m_pDoc->Unreadable();
    if (bad == m_dwNoteShown) return;
    m_dwNoteShown = bad;
    const int r = m_bRow, c = m_bCol, H = m_bHeight, W = m_bWidth;
    const char *size = m_bMaximized ? "Minimize" : "Maximize";
    const char *mode = m_pDoc->Hex() ? "Text" : "Hex";
    char forms[3][128];
    if (bad == 0) {
        std::snprintf(forms[0], sizeof forms[0],
                      "F5-%s \xB3" "F4-%s \xB3" "Esc to Exit \xB3" "Use \x18 \x19 PgUp PgDn to Scroll",
                      size, mode);
        std::snprintf(forms[1], sizeof forms[1],
                      "F5-%s \xB3" "F4-%s \xB3" "Esc to Exit \xB3" "\x18 \x19 PgUp PgDn to Scroll", size,
                      mode);
        std::snprintf(forms[2], sizeof forms[2], "F5-%s \xB3" "F4-%s \xB3" "Esc to Exit", size, mode);
    } else {
        std::snprintf(forms[0], sizeof forms[0],
                      "F5-%s \xB3" "F4-%s \xB3" "Esc to Exit \xB3" "%u Unreadable Sectors Shown as Zeros",
                      size, mode, bad);
        std::snprintf(forms[1], sizeof forms[1],
                      "F5-%s \xB3" "F4-%s \xB3" "Esc \xB3" "%u Unreadable Sectors as Zeros", size, mode,
                      bad);
        std::snprintf(forms[2], sizeof forms[2], "F4-%s \xB3" "Esc \xB3" "%u Unreadable Sectors", mode,
                      bad);
    }
    const char *status = forms[2];
    for (const char *f : {forms[0], forms[1]}) {
        if (int(std::string_view(f).size()) <= W) {
            status = f;
            break;
        }
    }
    const int slen = std::min<int>(int(std::string_view(status).size()), W + 1);
    clrwin(r + H + 1, c, r + H + 1, c + W, kStatusAttr, ' ');
    writestrng(r + H + 1, c + (W - slen) / 2, kStatusAttr, status, slen);
}

void CTextViewer::FileRefresh()
{
    const int r = m_bRow, c = m_bCol, H = m_bHeight, W = m_bWidth;
    uint64_t at = m_qwTop, next = 0;
    std::u32string cells;
    bool more = true;
    for (int j = 0; j <= H; ++j) {
        more = more && m_pDoc->Record(at, cells, next);
        if (!more) {
            clrwin(r + j, c, r + j, c + W, kTextAttr, ' ');
            continue;
        }
        // The column may lie further right than this size scrolls to (it
        // is kept when the size changes); columns past the record show blank.
        DrawRecord(r + j, c, kTextAttr, cells, m_bCurrentCol, W);
        at = next;
    }
}

// Down: only while the record that comes in at the bottom row exists, as
// far as `count` records; up: as far as the first record.
bool CTextViewer::FileStep(int64_t count)
{
    uint64_t at = m_qwTop;
    int64_t moved = 0;
    if (count < 0) {
        uint64_t prev;
        while (moved > count && m_pDoc->Prev(at, prev)) {
            at = prev;
            --moved;
        }
    } else {
        // The starts of the records from the first row on.
        std::vector<uint64_t> starts{at};
        std::u32string cells;
        uint64_t next;
        const size_t want = size_t(count) + m_bHeight + 1;
        while (starts.size() <= want && m_pDoc->Record(starts.back(), cells, next))
            starts.push_back(next);
        // (the last start is the end when the file ended before)
        const int64_t records = int64_t(starts.size()) - 1;
        moved = std::min<int64_t>(count, records - m_bHeight - 1);
        if (moved <= 0) return false;
        at = starts[size_t(moved)];
    }
    if (moved == 0) return false;
    m_qwTop = at;
    FileRefresh();
    return true;
}

// A page down moves H records, but no further than leaves H records shown
// (the last row empty at the end), as for a text read whole.
void CTextViewer::FilePgDn()
{
    const int H = m_bHeight;
    std::vector<uint64_t> starts{m_qwTop};
    std::u32string cells;
    uint64_t next;
    while (int(starts.size()) <= 2 * H && m_pDoc->Record(starts.back(), cells, next))
        starts.push_back(next);
    const int records = int(starts.size()) - 1;  // from the first row, at most 2H
    if (records <= H) return;
    m_qwTop = starts[size_t(std::min(H, records - H))];
    FileRefresh();
}

// The last record on the bottom row, found back from the end of the file.
void CTextViewer::FileEnd()
{
    uint64_t at = m_pDoc->Size(), prev;
    int steps = 0;
    while (steps <= m_bHeight && m_pDoc->Prev(at, prev)) {
        at = prev;
        ++steps;
    }
    if (steps <= m_bHeight) return;  // the whole file fits the window
    m_qwTop = at;
    FileRefresh();
}

// Text to hex dump or back, keeping the place: the record that holds the
// first byte of the first row.
void CTextViewer::FileToggleHex()
{
    m_pDoc->SetHex(!m_pDoc->Hex());
    m_qwTop = m_pDoc->Size() ? m_pDoc->Align(m_qwTop) : m_pDoc->First();
    m_dwNoteShown = ~uint32_t(0);
    FileStatus();
    FileRefresh();
}

uint32_t CTextViewer::FileBarPosition() const
{
    const uint64_t size = m_pDoc->Size();
    if (size == 0) return 0;
    // (a 128-bit product would only be needed past 2^48 bytes)
    const uint64_t top = m_qwTop < size ? m_qwTop : size;
    return uint32_t(size >> 48 ? top / (size / kFileBarScale) : top * kFileBarScale / size);
}

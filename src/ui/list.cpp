/*
 * Paints a framed list whose highlight bar moves one item per call, and a scroll bar whose thumb
 * follows a position. ShowList paints the frame and items, while Highlight paints the bar from
 * m_Position and m_CurRow. Increase and Decrease take the bar off, update position, visible window
 * (m_First to m_Last) and row, then draw it again. The scroll bar needs Create, ShowScrollBars and
 * then UpdateScrollBar, because an update erases the thumb at the cell remembered in m_bTabPos.
 */
#include "ui/list.h"

#include <cstring>

#include "ui/screen.h"

namespace {
int Len(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
}  // namespace

list::list(int top, int left, int bottom, int right, int16_t count, const char *const *items,
           uint8_t attr, int position)
{
    m_Top = static_cast<signed char>(top);
    m_Left = static_cast<signed char>(left);
    m_Bottom = static_cast<signed char>(bottom);
    m_Right = static_cast<signed char>(right);
    m_pItems = items;
    // The table is kept by pointer, so it must outlive the list. A null table counts as empty.
    m_Count = items && count > 0 ? count : 0;
    if (position >= m_Count) position = m_Count - 1;
    // An empty list arrives here with -1 and ends at 0.
    if (position < 0) position = 0;
    m_Position = static_cast<int16_t>(position);
    m_Attb = attr;
    m_Width = static_cast<signed char>(right - left - 2);
    m_First = 0;
    m_CurRow = static_cast<signed char>(top + 1);
    const int rows = bottom - top - 1;
    // With top 5 and bottom 10 there are 4 rows: ten items give 3, two items give 1, none gives
    // -1.
    m_Last = static_cast<int16_t>(rows < m_Count ? bottom - top - 2 : m_Count - 1);
}

void list::ShowList()
{
    clrwin(m_Top, m_Left, m_Bottom, m_Right, m_Attb, ' ');
    box(m_Top, m_Left, m_Bottom, m_Right, m_Attb, 2, 0);
    const int rows = m_Bottom - m_Top - 1;
    const int shown = rows < m_Count ? rows : m_Count;
    for (int i = 0; i < shown; ++i) {
        const char *item = m_pItems[i];
        int len = Len(item);
        if (len > m_Width) len = m_Width;  // keep it inside the frame
        writechar(m_Top + 1 + i, m_Left + 1, m_Attb, ' ');
        writestrng(m_Top + 1 + i, m_Left + 2, m_Attb, item, len);
    }
}

void list::Highlight(int flag)
{
    const int cells = m_Width + 1;
    if (cells < 2) return;
    char bar[256];
    std::memset(bar, ' ', sizeof bar);
    const char *item = m_Count > 0 ? m_pItems[m_Position] : "";
    int len = Len(item);
    // The first and last cells are reserved for the marks, so the text gets two cells fewer than
    // the bar.
    if (len > cells - 2) len = cells - 2;
    std::memcpy(bar + 1, item, static_cast<size_t>(len));
    if (flag) {
        bar[0] = '\x10';
        bar[cells - 1] = '\x11';
    }
    writestrng(m_CurRow, m_Left + 1, flag ? ReverseAttr(m_Attb) : m_Attb, bar, cells);
}

void list::cNormal()
{
    const uint8_t rev = ReverseAttr(m_Attb);
    writechar(m_CurRow, m_Left + 1, rev, ' ');
    writechar(m_CurRow, m_Left + 1 + m_Width, rev, ' ');
}

void list::Increase()
{
    if (m_Count <= 0) return;
    // The bar must come off before m_Position and m_CurRow change, since Highlight finds its row
    // and text through them; it also keeps the reversed row out of the scroll below.
    Highlight(0);
    if (m_Position < m_Count - 1) ++m_Position;
    const bool fits = m_Bottom - m_Top - 1 >= m_Count;
    if ((m_Position < m_First || m_Position > m_Last) && !fits) {
        m_Last = m_Position;
        ++m_First;
        // movetext takes columns before rows. The rows move up one, and the stale bottom row is
        // then overwritten by Highlight(1).
        movetext(m_Left + 1, m_Top + 2, m_Right - 1, m_Bottom - 1, m_Left + 1, m_Top + 1);
    }
    const int limit = fits ? m_Top + m_Count : m_Bottom - 1;
    if (m_CurRow < limit) ++m_CurRow;
    Highlight(1);
}

void list::Decrease()
{
    if (m_Count <= 0) return;
    Highlight(0);
    if (m_Position > 0) --m_Position;
    const bool fits = !(m_Bottom - m_Top - 2 < m_Count);
    if ((m_Position < m_First || m_Position > m_Last) && !fits) {
        m_First = m_Position;
        --m_Last;
        // Mirror of Increase: the rows move down one and the bar's redraw fills the top row.
        movetext(m_Left + 1, m_Top + 1, m_Right - 1, m_Bottom - 2, m_Left + 1, m_Top + 2);
    }
    if (m_CurRow > m_Top + 1) --m_CurRow;
    Highlight(1);
}

void CScrollBar::Create(uint8_t row, uint8_t col, uint8_t attr, uint8_t length, uint32_t total,
                        int horizontal)
{
    m_IsHorizontal = horizontal ? 1 : 0;
    m_dwTotalInfoLength = total;
    // Length 10 at row 3, vertical: arrows on rows 3 and 13, track on rows 4 to 12, m_ScrollLength
    // 8.
    m_ScrollLength = length >= 2 ? uint8_t(length - 2) : 0;
    m_Attb = attr;
    if (m_IsHorizontal) {
        m_Row = row;
        m_Col = uint8_t(col + 1);
    } else {
        m_Row = uint8_t(row + 1);
        m_Col = col;
    }
}

void CScrollBar::ShowScrollBars()
{
    const uint8_t rev = ReverseAttr(m_Attb);
    if (m_IsHorizontal) {
        writechar(m_Row, m_Col - 1, rev, 0x1B);
        writechar(m_Row, m_Col + m_ScrollLength + 1, rev, 0x1A);
        for (int i = 0; i <= m_ScrollLength; ++i) writechar(m_Row, m_Col + i, m_Attb, 0xB0);
        writechar(m_Row, m_Col, rev, 0xB0);
    } else {
        writechar(m_Row - 1, m_Col, rev, 0x18);
        writechar(m_Row + m_ScrollLength + 1, m_Col, rev, 0x19);
        for (int i = 0; i <= m_ScrollLength; ++i) writechar(m_Row + i, m_Col, m_Attb, 0xB0);
        writechar(m_Row, m_Col, rev, 0xB0);
    }
    // The thumb is drawn on the first cell, so that is where it stands now.
    m_bTabPos = 0;
}

void CScrollBar::UpdateScrollBar(uint32_t position)
{
    if (m_dwTotalInfoLength == 0 || position > m_dwTotalInfoLength) return;
    // The 64-bit product cannot overflow. With m_ScrollLength 8 and total 200, position 50 gives
    // cell 2 and position 200 gives cell 8, the last one.
    const uint8_t cell =
        uint8_t(uint64_t(position) * m_ScrollLength / m_dwTotalInfoLength);
    if (cell == m_bTabPos) return;
    const uint8_t rev = ReverseAttr(m_Attb);
    if (m_IsHorizontal) {
        writechar(m_Row, m_Col + m_bTabPos, m_Attb, 0xB0);
        writechar(m_Row, m_Col + cell, rev, 0xB0);
    } else {
        writechar(m_Row + m_bTabPos, m_Col, m_Attb, 0xB0);
        writechar(m_Row + cell, m_Col, rev, 0xB0);
    }
    m_bTabPos = cell;
}

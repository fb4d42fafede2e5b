// The framed pick list with a moving highlight bar, and the scroll bar.
// Both only draw themselves; their owner's key loop drives them.
#pragma once
#include <cstdint>

class list {
public:
    list(int top, int left, int bottom, int right, int16_t count, const char *const *items,
         uint8_t attr, int position);
    void ShowList();
    void Highlight(int flag);  // bar with focus marks (10h .. 11h) in the reversed attribute, or plain
    void cNormal();            // removes the focus marks, keeps the bar
    void Increase();           // one item down
    void Decrease();           // one item up
    int CurrentPosition() const { return m_Position; }

    signed char m_Top, m_Left, m_Bottom, m_Right;
    const char *const *m_pItems;
    // 16-bit so lists of more than 127 items keep valid indexes.
    int16_t m_Position;
    int16_t m_First;
    int16_t m_Last;
    signed char m_CurRow;
    int16_t m_Count;
    uint8_t m_Attb;
    signed char m_Width;       // m_Right - m_Left - 2
};

class CScrollBar {
public:
    CScrollBar() {}
    // Arrow at (row, col), length - 1 track cells, arrow at length further on.
    void Create(uint8_t row, uint8_t col, uint8_t attr, uint8_t length, uint32_t total,
                int horizontal);
    void SetHiVal(uint32_t total) { m_dwTotalInfoLength = total; }
    void ShowScrollBars();     // arrows, track and thumb on the first track cell (m_bTabPos = 0)
    void UpdateScrollBar(uint32_t position);

    signed char m_IsHorizontal = 0;
    uint32_t m_dwTotalInfoLength = 0;
    uint8_t m_ScrollLength = 0;  // track cells - 1
    uint8_t m_bTabPos = 0;
    uint8_t m_Row = 0;           // first track cell
    uint8_t m_Col = 0;
    uint8_t m_Attb = 0;
};

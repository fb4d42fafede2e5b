// The one-row progress bar of long operations, filling in half-cell steps.
#pragma once
#include <cstdint>

#include "ui/screen.h"

class CProgressEx {
public:
    CProgressEx() {}
    ~CProgressEx() { DestroyObject(); }
    CProgressEx(const CProgressEx &) = delete;
    CProgressEx &operator=(const CProgressEx &) = delete;

    // Sets the bar up and shows it empty: 1, or 0 (nothing done) when it is
    // already set up.
    signed char Init(uint32_t dwTotalJobCount, uint8_t bAttribute, uint8_t bRow, uint8_t bCol,
                     uint8_t bWidth);
    void Update();  // one more job done; cheap unless the drawn fill changes
    void Show();
    void Hide();
    void SetCurrentCount(uint32_t n);  // a lower count hides the bar first
    void DestroyObject();
    uint8_t GetRow() const { return m_bRow; }
    uint8_t GetCol() const { return m_bStartCol; }
    uint8_t GetAttb() const { return m_bAttribute; }
    void ShowTab();
    void ShowAllTabs();

    signed char m_bIsFullChar = 0;
    uint8_t m_bWidth = 0;
    uint32_t m_dwTotalJobCount = 0;
    uint32_t m_dwCurrentCount = 0;
    uint8_t m_bStartCol = 0;
    uint8_t m_bCol = 0;
    uint8_t m_bRow = 0;
    CScreenArea m_Under;          // the cells under the bar while it is shown
    bool m_bSetUp = false;        // Init was called (and DestroyObject not since)
    uint8_t *Msg = nullptr;
    signed char m_bVisible = 0;
    uint8_t m_bNoOfMessages = 0;
    uint8_t m_bAttribute = 0;
    uint8_t m_bUpdateAttribute = 0;
    uint8_t m_bCurrentPercent = 0;

private:
    void SetNextStep();
    uint32_t m_dwNextStepCount = 0;  // count at which the percentage next grows
};

// Places a bar and its message for the volume engine. In the explorer
// (fromExplorer nonzero) only the bar: row 25, column 30, 50 cells, 0Eh.
// Otherwise the opening screen: message on row 22 (21 when shiftMessageUp),
// columns 10-60 in 9Fh, bar on row 23 from column 10, 50 cells, 0Fh.
void SetProgressBarNMessage(CProgressEx *ppb, const char *pMessage, uint32_t dwCount,
                            signed char bShiftMessageUp, signed char bFromExplorer);

// The framed save window: caption, two message rows, optional help line and
// a 50-cell progress bar.
#pragma once
#include <cstdint>

#include "ui/progress.h"
#include "ui/screen.h"

struct MessageWindowWithProgressBar {
    MessageWindowWithProgressBar() {}
    ~MessageWindowWithProgressBar() { CloseWindow(); }
    MessageWindowWithProgressBar(const MessageWindowWithProgressBar &) = delete;
    MessageWindowWithProgressBar &operator=(const MessageWindowWithProgressBar &) = delete;

    // Stores geometry, attributes and help text (kept by the caller); a width
    // below 52 becomes 52. Draws nothing.
    void Create(uint8_t bRow, uint8_t bCol, uint8_t bAttb, uint8_t bHiAttb, uint8_t bProgAttb,
                uint8_t bHeight, uint8_t bWidth, const char *pHelp);
    void SetInitMessage(const char *pMessage);
    void Show();
    // Message at inner row bRow (from the frame's top row), over two rows at
    // most, then the caption again. Nothing when the window is not shown.
    void PrintMessage(const char *pMessage, uint8_t bRow);
    void InitProgBar(uint32_t dwJobCount);  // 0 removes the bar
    void UpdateProgress() { m_p.Update(); }
    // n more jobs done at once.
    void UpdateProgressBy(uint32_t n)
    {
        if (n == 0 || m_p.m_dwCurrentCount >= m_p.m_dwTotalJobCount) return;
        const uint32_t room = m_p.m_dwTotalJobCount - m_p.m_dwCurrentCount;
        m_p.SetCurrentCount(m_p.m_dwCurrentCount + (n < room ? n : room) - 1);
        m_p.Update();
    }
    void CloseWindow();

    CScreenArea m_MessageWindowBuff;  // the cells under the window while it is shown
    bool m_bShown = false;
    const char *m_pInitMessage = nullptr;
    const char *m_pHelp = nullptr;
    uint8_t m_bRow = 0;
    uint8_t m_bCol = 0;
    uint8_t m_bWidth = 0;
    uint8_t m_bHeight = 0;
    uint8_t m_bAttb = 0;
    uint8_t m_bProgAttb = 0;
    uint8_t m_bHiAttb = 0;
    CProgressEx m_p;
    uint8_t m_bInitMessageLen = 0;
};

#include "ui/progress.h"

#include <cstdlib>
#include <cstring>

#include "ui/screen.h"

namespace {
constexpr uint8_t kHalfBlock = 0xDD;  // left half block
constexpr uint8_t kFullBlock = 0xDB;
}  // namespace

// The first job count whose percentage exceeds the one drawn, so Update
// compares one number per job and computes only when the fill changes.
// 64-bit: counts of sectors times 100 do not fit 32 bits.
void CProgressEx::SetNextStep()
{
    if (m_dwTotalJobCount == 0 || m_bCurrentPercent >= 100) {
        m_dwNextStepCount = UINT32_MAX;
        return;
    }
    const uint64_t want = uint64_t(m_bCurrentPercent + 1) * m_dwTotalJobCount;
    m_dwNextStepCount = uint32_t((want + 99) / 100);
}

signed char CProgressEx::Init(uint32_t dwTotalJobCount, uint8_t bAttribute, uint8_t bRow,
                              uint8_t bCol, uint8_t bWidth)
{
    if (m_bSetUp) return 0;
    SetCursor(0x20, 9);
    m_bCol = m_bStartCol = bCol;
    m_bRow = bRow;
    m_bWidth = bWidth;
    m_dwTotalJobCount = dwTotalJobCount;
    m_dwCurrentCount = 0;
    m_bAttribute = bAttribute;
    m_bCurrentPercent = 0;
    m_bIsFullChar = 0;
    m_bVisible = 0;
    m_bSetUp = true;
    Show();
    return 1;
}

void CProgressEx::Show()
{
    if (m_bVisible) return;
    m_bVisible = 1;
    if (!UiGetReportMode()) {
        m_Under.Save(m_bStartCol, m_bRow, m_bStartCol + m_bWidth, m_bRow);
        clrwin(m_bRow, m_bStartCol, m_bRow, m_bStartCol + m_bWidth - 1, m_bAttribute, ' ');
    }
    ShowAllTabs();
}

void CProgressEx::Hide()
{
    if (!m_bVisible) return;
    m_Under.Restore();
    m_bVisible = 0;
}

void CProgressEx::ShowAllTabs()
{
    // Redraw from the counts. A finished bar is drawn full, so hiding and
    // showing it again does not empty it.
    uint32_t p = 0;
    if (m_dwTotalJobCount != 0) {
        const uint32_t done =
            m_dwCurrentCount < m_dwTotalJobCount ? m_dwCurrentCount : m_dwTotalJobCount;
        p = uint32_t(uint64_t(done) * 100 / m_dwTotalJobCount);
    }
    m_bCol = m_bStartCol;
    m_bIsFullChar = 0;
    for (uint32_t i = 0; i < p; ++i) ShowTab();
    m_bCurrentPercent = uint8_t(p);
    m_bIsFullChar = (p & 1) ? 1 : 0;
    SetNextStep();
}

void CProgressEx::ShowTab()
{
    // Steps past the bar's own cells are not drawn: a bar narrower than 50
    // cells stops at its right end instead of writing over its neighbours.
    const bool inside = m_bCol < m_bStartCol + m_bWidth;
    if (inside && !UiGetReportMode())
        writechar(m_bRow, m_bCol, m_bAttribute, m_bIsFullChar ? kFullBlock : kHalfBlock);
    if (m_bIsFullChar) ++m_bCol;
    m_bIsFullChar = !m_bIsFullChar;
}

void CProgressEx::Update()
{
    if (m_dwTotalJobCount == 0 || m_dwCurrentCount >= m_dwTotalJobCount) return;
    if (++m_dwCurrentCount < m_dwNextStepCount) return;
    const uint32_t p = uint32_t(uint64_t(m_dwCurrentCount) * 100 / m_dwTotalJobCount);
    if (p > m_bCurrentPercent) {
        for (uint32_t i = m_bCurrentPercent; i < p; ++i) ShowTab();
        m_bCurrentPercent = uint8_t(p);
    }
    SetNextStep();
}

void CProgressEx::SetCurrentCount(uint32_t n)
{
    if (n < m_dwCurrentCount) Hide();
    m_dwCurrentCount = n;
    // The drawn percentage is unchanged until the next Update or Show, so
    // the next step is still measured from it; an Update right after a
    // raise draws the steps the raise added.
    if (m_dwCurrentCount >= m_dwNextStepCount) m_dwNextStepCount = m_dwCurrentCount + 1;
}

void CProgressEx::DestroyObject()
{
    Hide();
    m_bSetUp = false;
}

void SetProgressBarNMessage(CProgressEx *ppb, const char *pMessage, uint32_t dwCount,
                            signed char bShiftMessageUp, signed char bFromExplorer)
{
    if (!ppb) return;
    if (bFromExplorer) {
        ppb->Init(dwCount, 0x0E, 25, 30, 50);
        return;
    }
    if (!UiGetReportMode()) {
        int r = 22;
        if (bShiftMessageUp) r = 21;
        else clrwin(21, 10, 22, 60, 0x9F, ' ');
        clrwin(r, 10, r, 60, 0x9F, ' ');
        if (pMessage) {
            int len = static_cast<int>(std::strlen(pMessage));
            writestrng(r, 10, 0x9F, pMessage, len);
        }
    }
    ppb->Init(dwCount, 0x0F, 23, 10, 50);
}

/*
 * Paints a framed window over the screen, rewrites its message rows as work proceeds and puts the
 * covered cells back on closing. Create has to run before Show, which draws from the stored
 * geometry, and messages are ignored until the window is shown. The progress bar keeps its own
 * saved cells on top of the window's, so the two are undone in reverse order.
 */
#include "ui/progwind.h"

#include <cstdlib>
#include <cstring>

#include "ui/screen.h"

namespace {
int Len(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
}  // namespace

void MessageWindowWithProgressBar::Create(uint8_t bRow, uint8_t bCol, uint8_t bAttb,
                                          uint8_t bHiAttb, uint8_t bProgAttb, uint8_t bHeight,
                                          uint8_t bWidth, const char *pHelp)
{
    m_bRow = bRow;
    m_bCol = bCol;
    m_bAttb = bAttb;
    m_bHiAttb = bHiAttb;
    m_bProgAttb = bProgAttb;
    m_bHeight = bHeight;
    m_bWidth = bWidth < 52 ? 52 : bWidth;
    m_pHelp = pHelp;
}

// The pointer is kept, not the text, so the string must stay valid while the window uses it. A
// caption set after Show appears at the next PrintMessage.
void MessageWindowWithProgressBar::SetInitMessage(const char *pMessage) { m_pInitMessage = pMessage; }

void MessageWindowWithProgressBar::Show()
{
    if (m_bShown) return;
    m_bShown = true;
    SetCursor(32, 9);
    const int R = m_bRow, C = m_bCol, W = m_bWidth, H = m_bHeight;
    if (UiGetReportMode()) return;  // nothing is drawn, nothing needs saving
    m_MessageWindowBuff.Save(C, R, C + W + 1, R + H);
    clrwin(R + 1, C + 1, R + H - 2, C + W - 1, m_bAttb, ' ');
    box(R, C, R + H, C + W, m_bAttb, 2, 0);
    if (m_pHelp) {
        clrwin(R + H - 1, C + 1, R + H - 1, C + W - 1, m_bHiAttb, ' ');
        writestrng(R + H - 1, C + (W - Len(m_pHelp)) / 2 + 1, m_bHiAttb, m_pHelp, Len(m_pHelp));
    } else {
        // Without a help line that row is inside the window too.
        clrwin(R + H - 1, C + 1, R + H - 1, C + W - 1, m_bAttb, ' ');
    }
    if (m_pInitMessage) {
        int n = Len(m_pInitMessage);
        if (n > W - 2) n = W - 2;
        writestrng(R + 1, C + 1, m_bAttb, m_pInitMessage, n);
        m_bInitMessageLen = uint8_t(n);
    }
}

void MessageWindowWithProgressBar::PrintMessage(const char *pMessage, uint8_t bRow)
{
    if (!m_bShown || UiGetReportMode()) return;
    const int R = m_bRow, C = m_bCol, W = m_bWidth;
    const int r = R + bRow;
    clrwin(r, C + 1, r + 1, C + W - 1, m_bAttb, ' ');
    if (m_pInitMessage) {
        int n = Len(m_pInitMessage);
        if (n > W - 2) n = W - 2;
        // A shorter caption needs the row cleared: going from 30 characters to 10 would leave 20
        // old ones behind.
        if (m_bInitMessageLen > n) clrwin(R + 1, C + 1, R + 1, C + W - 2, m_bAttb, ' ');
        writestrng(R + 1, C + 1, m_bAttb, m_pInitMessage, n);
        m_bInitMessageLen = uint8_t(n);
    }
    // Two rows of W - 2 characters; a longer message is cut at the end of
    // the second row so it stays inside the frame.
    const int len = Len(pMessage);
    // With W = 52 a row takes 50 characters, so a message of 120 fills both rows and loses its
    // last 20.
    const int per = W - 2;
    const int first = len < per ? len : per;
    writestrng(r, C + 1, m_bAttb, pMessage, first);
    if (len > per) {
        const int rest = len - per < per ? len - per : per;
        writestrng(r + 1, C + 1, m_bAttb, pMessage + per, rest);
    }
}

void MessageWindowWithProgressBar::InitProgBar(uint32_t dwJobCount)
{
    // Init does nothing on a bar already set up, so a new job count needs a call with 0 first.
    if (dwJobCount > 0)
        m_p.Init(dwJobCount, m_bProgAttb, uint8_t(m_bRow + 3), uint8_t(m_bCol + (m_bWidth - 50) / 2),
                 50);
    else
        m_p.DestroyObject();
}

void MessageWindowWithProgressBar::CloseWindow()
{
    if (!m_bShown) return;
    // The bar goes first: the cells it saved belong to the window, and restoring them last would
    // leave a strip of it on the screen.
    m_p.DestroyObject();
    m_MessageWindowBuff.Restore();
    m_bShown = false;
}

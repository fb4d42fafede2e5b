/*
 * Draws modal pick lists on the text screen and runs their keyboard loops, either through a
 * CDialog object or through the one-shot Dialog function. With CDialog, Create sets up geometry,
 * scroll bars and buttons; Run then calls Show, passes keys to the movement and focus methods, and
 * ends in Hide. Those methods share m_StringCounter, the selected index, and m_RowCounter, its row
 * in the window; their difference is the first visible string. Dialog sizes itself from its texts
 * and keeps its state in locals. Both save the cells they cover and put them back.
 */
#include "ui/dialog.h"

#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/video.h"
#include "ui/screen.h"
#include "util/alloc.h"

namespace {

// Null counts as length 0, so ShowLine turns a null list string into a blank row.
int Len(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

}  // namespace

CDialog::CDialog()
{
    m_bRow = m_bCol = m_bAttb = m_bHiAttb = m_bWidth = m_bHeight = m_bListWidth = 0;
    m_iNoOfStrings = 0;
    m_bNoOfButtons = 0;
    m_pListStrings = nullptr;
    m_pButtonStrings = nullptr;
    m_pHeading = nullptr;
    m_bCurrentView = 0;
    m_bCurrentButton = 0;
    m_RowCounter = 0;
    m_StringCounter = 0;
    m_ColCounter = 0;
    std::memset(m_bFiller, 0, sizeof m_bFiller);
}

CDialog::~CDialog() { CleanUp(); }

// Draws nothing yet. The string arrays and the heading are kept as pointers, so they must stay
// valid while the dialog uses them. The CleanUp at the start takes an earlier box off the screen,
// so one object can be set up again.
int CDialog::Create(const char *const *listStrings, const char *const *buttonStrings, int16_t n,
                    uint8_t k, const char *heading, uint8_t row, uint8_t col, uint8_t attb,
                    uint8_t hiAttb, uint8_t width, uint8_t height, uint8_t listWidth)
{
    CleanUp();
    m_pListStrings = listStrings;
    // A null array forces the count to 0; later index checks against this count then keep the null
    // pointer from being read.
    m_iNoOfStrings = listStrings && n > 0 ? n : 0;
    m_pButtonStrings = buttonStrings;
    m_bNoOfButtons = buttonStrings ? k : 0;
    m_pHeading = heading;
    m_bRow = row;
    m_bCol = col;
    m_bAttb = attb;
    m_bHiAttb = hiAttb;
    m_bWidth = width;
    m_bHeight = height;
    m_bListWidth = listWidth ? listWidth : width;
    m_bCurrentView = 0;
    m_bCurrentButton = 0;
    m_RowCounter = 0;
    m_StringCounter = 0;
    m_ColCounter = 0;

    m_pVertBar = TryMake<CScrollBar>();
    m_pHorzBar = TryMake<CScrollBar>();
    if (!m_pVertBar || !m_pHorzBar) {
        CleanUp();
        return 0;
    }
    const int R = row, C = col, W = width, H = height;
    // Both bars lie on the right and bottom border of the inner frame drawn by Show. The vertical
    // range ends at n - 1 because the bar is fed a string index. Width and height must be at least
    // 6, or the casts to uint8_t wrap.
    m_pVertBar->Create(uint8_t(R + 3), uint8_t(C + W - 2), attb, uint8_t(H - 6),
                       uint32_t(m_iNoOfStrings > 0 ? m_iNoOfStrings - 1 : 0), 0);
    m_pHorzBar->Create(uint8_t(R + H - 2), uint8_t(C + 3), attb, uint8_t(W - 6), m_bListWidth, 1);

    const int kb = m_bNoOfButtons;
    if (kb > 0) {
        m_pButtons = TryMakeArray<PushButton>(size_t(kb));
        if (!m_pButtons) {
            CleanUp();
            return 0;
        }
        // Centres buttons 8 columns wide with gaps of 2. For W = 60 and two buttons the row takes
        // 18 columns, so they start at C + 21 and C + 31.
        const int first = C + (W - (8 * kb + 2 * (kb - 1))) / 2;
        for (int i = 0; i < kb; ++i)
            m_pButtons[i].Create(R + H, first + 10 * i, 8, buttonStrings[i], 0x4F);
    }
    return 1;
}

void CDialog::SetListStrings(const char *const *listStrings, int16_t n)
{
    if (!listStrings || n < 0) n = 0;
    // A shorter list could leave the selection past its end, so it returns to the top; with an
    // equal or longer list the position is kept.
    if (n < m_iNoOfStrings) {
        m_StringCounter = 0;
        m_RowCounter = 0;
    }
    m_pListStrings = listStrings;
    m_iNoOfStrings = n;
    if (m_pVertBar) m_pVertBar->SetHiVal(uint32_t(n > 0 ? n - 1 : 0));
    Show();
}

void CDialog::Show()
{
    // Must come before Save: if the dialog is already up, Save would otherwise store the dialog's
    // own cells as the background.
    Hide();
    const int R = m_bRow, C = m_bCol, W = m_bWidth, H = m_bHeight;
    // Save takes column before row, unlike clrwin and box. The area reaches H + 2 rows down
    // because the buttons stand at row R + H, below the list frame.
    m_DispBuff.Save(C, R, C + W, R + H + 2);
    clrwin(R, C, R + H + 2, C + W, 0x70, ' ');
    box(R, C, R + H + 2, C + W, 0x70, 2, 0);
    box(R + 2, C + 2, R + H - 2, C + W - 2, m_bAttb, 2, 0);
    if (m_pHeading)
        writestrng(R, C + (W - Len(m_pHeading)) / 2, 0x70, m_pHeading, Len(m_pHeading));
    // Drawn after the frames, whose border would otherwise overwrite the bars.
    if (m_pVertBar) {
        m_pVertBar->ShowScrollBars();
        m_pVertBar->UpdateScrollBar(uint32_t(m_StringCounter));
    }
    if (m_pHorzBar) {
        m_pHorzBar->ShowScrollBars();
        m_pHorzBar->UpdateScrollBar(uint32_t(m_ColCounter));
    }
    for (int i = 0; m_pButtons && i < m_bNoOfButtons; ++i) m_pButtons[i].ShowButton();
    // The focus survives Hide and Show: a focused button is drawn active.
    if (m_bCurrentView > 0) ActivateButton(1);
    Refresh();
}

void CDialog::Hide()
{
    m_DispBuff.Restore();
}

// Also runs on a failed Create and on destruction. String pointers and counts stay set, which is
// why other methods test the bar and button pointers before use.
void CDialog::CleanUp()
{
    m_pVertBar.reset();
    m_pHorzBar.reset();
    m_pButtons.reset();
    Hide();
}

void CDialog::Refresh()
{
    const int R = m_bRow, C = m_bCol, W = m_bWidth, H = m_bHeight;
    const int rows = H - 5;
    // Moving the selection must change both counters together, or change them and redraw, for this
    // difference to match what is on screen.
    const int topString = m_StringCounter - m_RowCounter;
    int drawn = 0;
    for (; drawn < rows; ++drawn) {
        const int idx = topString + drawn;
        if (idx < 0 || idx >= m_iNoOfStrings) break;
        ShowLine(R + 3 + drawn, C + 3, m_pListStrings[idx], 0);
    }
    // Blanks the rows below the last string, which may still show text from a longer page.
    if (drawn < rows) clrwin(R + 3 + drawn, C + 3, R + H - 3, C + W - 3, m_bAttb, ' ');
}

void CDialog::ShowLine(int row, int col, const char *s, int highlighted)
{
    const uint8_t attr = highlighted ? m_bHiAttb : m_bAttb;
    int len = Len(s);
    len = m_ColCounter >= len ? 0 : len - m_ColCounter;
    if (len > 0) writestrng(row, col, attr, s + m_ColCounter, len);
    // The text area is W - 5 columns wide. Padding the rest in the same attribute wipes a longer
    // previous string and extends the highlight across the row.
    const int fill = m_bWidth - 5 - len;
    if (fill > 0)
        writestrng(row, col + len, attr, reinterpret_cast<const char *>(m_bFiller),
                   fill > int(sizeof m_bFiller) ? int(sizeof m_bFiller) : fill);
}

void CDialog::ShowCurrentLine(int highlighted)
{
    // With an empty list the highlight is still drawn, as a blank row.
    const char *s = m_StringCounter >= 0 && m_StringCounter < m_iNoOfStrings
                        ? m_pListStrings[m_StringCounter]
                        : "";
    ShowLine(m_bRow + 3 + m_RowCounter, m_bCol + 3, s, highlighted);
}

void CDialog::ScrollDown()
{
    const int R = m_bRow, C = m_bCol, W = m_bWidth, H = m_bHeight;
    // The bottom row keeps its old text after the move; MoveDown overwrites it with the newly
    // selected string.
    movetext(C + 3, R + 4, C + W - 3, R + H - 3, C + 3, R + 3);
}

void CDialog::ScrollUp()
{
    const int R = m_bRow, C = m_bCol, W = m_bWidth, H = m_bHeight;
    movetext(C + 3, R + 3, C + W - 3, R + H - 4, C + 3, R + 4);
}

void CDialog::MoveDown()
{
    if (m_StringCounter >= m_iNoOfStrings - 1) return;
    ++m_StringCounter;
    ++m_RowCounter;
    if (m_pVertBar) m_pVertBar->UpdateScrollBar(uint32_t(m_StringCounter));
    // Rows count from 0, so height 15 shows ten rows and the last is 9. Stepping to 10 scrolls the
    // text and sets the counter back to 9.
    const int lastRow = m_bHeight - 6;
    if (m_RowCounter > lastRow) {
        ScrollDown();
        m_RowCounter = static_cast<signed char>(lastRow);
        ShowCurrentLine(0);
    }
}

void CDialog::MoveUp()
{
    if (m_StringCounter <= 0) return;
    --m_StringCounter;
    --m_RowCounter;
    if (m_pVertBar) m_pVertBar->UpdateScrollBar(uint32_t(m_StringCounter));
    // Above the top row: shift the text down and draw only the string that came into view. Run
    // adds the highlight on its next pass.
    if (m_RowCounter < 0) {
        ScrollUp();
        m_RowCounter = 0;
        ShowCurrentLine(0);
    }
}

void CDialog::OnHome()
{
    m_StringCounter = 0;
    m_RowCounter = 0;
    Refresh();
    if (m_pVertBar) m_pVertBar->UpdateScrollBar(0);
}

void CDialog::OnEnd()
{
    const int H = m_bHeight;
    if (m_iNoOfStrings <= H - 2) return;
    // Selects the top row of the last page, not the last string: with height 15 and 30 strings, 20
    // to 29 are shown and 20 is selected.
    m_StringCounter = static_cast<int16_t>(m_iNoOfStrings - (H - 5));
    m_RowCounter = 0;
    Refresh();
    if (m_pVertBar) m_pVertBar->UpdateScrollBar(uint32_t(m_StringCounter));
}

void CDialog::OnPgUp()
{
    int s = m_StringCounter - (m_bHeight - 3);
    if (s < 0) s = 0;
    m_StringCounter = static_cast<int16_t>(s);
    m_RowCounter = 0;
    Refresh();
    if (m_pVertBar) m_pVertBar->UpdateScrollBar(uint32_t(m_StringCounter));
}

void CDialog::OnPgDn()
{
    // Moves on by one window and puts the selection on the top row. With height 15 and 30 strings,
    // 5 becomes 15, while 25 is cut to 29. The second clamp serves an empty list, where the first
    // gives -1.
    int s = m_StringCounter + (m_bHeight - 5);
    if (s > m_iNoOfStrings - 1) s = m_iNoOfStrings - 1;
    if (s < 0) s = 0;
    m_StringCounter = static_cast<int16_t>(s);
    m_RowCounter = 0;
    Refresh();
    if (m_pVertBar) m_pVertBar->UpdateScrollBar(uint32_t(m_StringCounter));
}

// Focus 0 is the list and 1 to k are the buttons. With two buttons, forward goes 0, 1, 2, 0 and
// backward 0, 2, 1, 0.
void CDialog::SwitchView(int backward)
{
    const int k = m_pButtons ? m_bNoOfButtons : 0;
    if (k == 0) return;
    // The old focus must be undrawn first, while m_bCurrentView and m_bCurrentButton still name
    // it.
    if (m_bCurrentView == 0) ShowCurrentLine(0);
    else ActivateButton(0);
    int v = m_bCurrentView;
    if (backward) v = v == 0 ? k : v - 1;
    else v = v >= k ? 0 : v + 1;
    m_bCurrentView = static_cast<signed char>(v);
    if (v == 0) {
        ShowCurrentLine(1);
    } else {
        // Updated only when a button gains the focus, so GetCurrentButton still names the last one
        // after a return to the list.
        m_bCurrentButton = static_cast<signed char>(v - 1);
        ActivateButton(1);
    }
}

void CDialog::ActivateButton(int on)
{
    if (!m_pButtons || m_bCurrentButton < 0 || m_bCurrentButton >= m_bNoOfButtons) return;
    m_pButtons[m_bCurrentButton].ActivateButton(on);
}

int16_t CDialog::Run()
{
    Show();
    int16_t result;
    for (;;) {
        // The highlight exists only while waiting for a key. Removing it before the key is handled
        // keeps scrolling from copying a highlighted row.
        if (m_bCurrentView == 0) ShowCurrentLine(1);
        int key = KbGetch();
        if (m_bCurrentView == 0) ShowCurrentLine(0);
        if (key == kKeyTab) {
            SwitchView(0);
        } else if (key == 0) {
            // A 0 from KbGetch announces an extended key, whose scan code is the next read. The
            // movement keys act even while a button has the focus.
            switch (KbGetch()) {
            case kScanShiftTab: SwitchView(1); break;
            case kScanHome: OnHome(); break;
            case kScanUp: MoveUp(); break;
            case kScanPgUp: OnPgUp(); break;
            case kScanEnd: OnEnd(); break;
            case kScanDown: MoveDown(); break;
            case kScanPgDn: OnPgDn(); break;
            default: break;
            }
        } else if (key == kKeyEnter) {
            // Enter gives the selected index whatever has the focus; callers tell the button apart
            // through GetCurrentView and GetCurrentButton.
            result = m_StringCounter;
            break;
        } else if (key == kKeyEsc) {
            result = -1;
            break;
        }
    }
    Hide();
    return result;
}

int Dialog(const char *const *items, const char *const *buttons, int &chosenButton,
           uint8_t boxAttr, uint8_t listAttr, const char *title,
           const std::function<void(int)> &open)
{
    const int savedRow = g_video.cursorRow, savedCol = g_video.cursorCol;
    int m = 0, k = 0;
    int w = 0, b = 0;
    // Bounded counts: a list dialog holds at most what a 16-bit count allows.
    while (items && items[m] && m < 0x7FFF) {
        if (Len(items[m]) + 2 > w) w = Len(items[m]) + 2;
        ++m;
    }
    while (buttons && buttons[k] && k < 16) {
        if (Len(buttons[k]) > w) w = Len(buttons[k]);
        if (Len(buttons[k]) + 2 > b) b = Len(buttons[k]) + 2;
        ++k;
    }
    // The buttons share one width b, the longest label plus 2. "Ok" and "Cancel" give b = 8 and a
    // row of 18, which widens the box if the items need less.
    if (b * k + 2 * (k - 1) > w) w = b * k + 2 * (k - 1);
    const int T = (NoOfRows - 13) / 2;
    const int L = (NoOfCols - (w + 6)) / 2;

    std::unique_ptr<PushButton[]> pb = k ? TryMakeArray<PushButton>(size_t(k)) : nullptr;
    // Running out of memory returns the same value as Esc, before anything is drawn and with
    // chosenButton left unset.
    if (k && !pb) return 0xFF;
    CScreenArea save(L, T, L + w + 6, T + 13);

    clrwin(T, L, T + 13, L + w + 6, boxAttr, ' ');
    box(T, L, T + 13, L + w + 6, boxAttr, 2, 0);
    if (title)
        writestrng(T, L + (w + 6 - Len(title)) / 2, ReverseAttr(boxAttr), title, Len(title));
    for (int i = 0; i < k; ++i) {
        pb[i].Create(T + 11, L + (w + 6 - (b * k + 2 * (k - 2))) / k + i * (b + 2), b, buttons[i],
                     0x4F);
        pb[i].ShowButton();
    }
    list lst(T + 2, L + 2, T + 9, L + w + 4, static_cast<int16_t>(m), items, listAttr, 0);
    lst.ShowList();
    lst.Highlight(1);
    SetCursor(32, 9);

    int f = 0;
    bool esc = false;
    for (;;) {
        int key = KbGetch();
        int step = 0;
        if (key == kKeyTab) {
            step = 1;
        } else if (key == 0) {
            int scan = KbGetch();
            if (scan == kScanShiftTab) step = -1;
            else if (scan == kScanUp && f == 0) lst.Decrease();
            else if (scan == kScanDown && f == 0) lst.Increase();
        } else if (key == kKeyEnter) {
            if (f > 0) pb[f - 1].OnEnter();
            // With a callback and no buttons, f stays 0, so Enter never closes the box and only
            // Esc does.
            if (open && f <= 1) {
                open(lst.CurrentPosition());
                continue;
            }
            break;
        } else if (key == kKeyEsc) {
            esc = true;
            break;
        }
        if (step) {
            if (f == 0) lst.cNormal();
            else pb[f - 1].ActivateButton(0);
            // Adding k + 1 keeps the sum from going negative: with two buttons, Shift+Tab from the
            // list gives (0 - 1 + 3) % 3 = 2, the last button.
            f = (f + step + k + 1) % (k + 1);
            if (f == 0) lst.Highlight(1);
            else pb[f - 1].ActivateButton(1);
        }
    }
    chosenButton = f > 0 ? f - 1 : 0;
    const int result = esc ? 0xFF : lst.CurrentPosition();

    save.Restore();
    VideoSetCursorPos(savedRow, savedCol);
    return result;
}

/*
 * Draws a row of pad titles and runs one pull-down at a time beneath it. Create stores the
 * caller's tables, ShowPads paints the titles, and Run opens a pad through ShowMenu and loops on
 * keys until an item is chosen or the menu is left. ShowMenu saves the screen it is about to cover
 * in m_DispBuff, and HideMenu puts it back, so that buffer also tells whether a pull-down is open.
 * Run leaves the pull-down on screen, so its caller must call HideMenu afterwards.
 */
#include "ui/menu.h"

#include <cstring>

#include "platform/keyboard.h"
#include "platform/keycodes.h"

namespace {

int Len(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// Folds ASCII letters only; other codes must match exactly.
uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

}  // namespace

CMenus::CMenus()
{
    // With no pads set, ShowPads just blanks the row and ShowMenu returns 0 until Create supplies
    // tables.
    m_bLoAttb = m_bHiAttb = m_bHotHi = m_bHotLo = 0;
    m_pPadStrings = nullptr;
    m_pPullStrings = nullptr;
    m_bNoOfPulls = 0;
    m_pNoOfItemsInEachPullDown = nullptr;
    m_pMaxWidths = nullptr;
    m_pCurrentPull = nullptr;
    m_pHighlights = nullptr;
    m_pDisabledItems = nullptr;
    m_bDisplayedMenu = 0;
    m_bCol = 0;
}

CMenus::~CMenus() { m_DispBuff.Forget(); }

void CMenus::Create(const char *const *padStrings, const char *const *const *pullStrings,
                    uint8_t noOfPulls, const uint8_t *noOfItems, const uint8_t *maxWidths,
                    const uint8_t *const *highlights, const uint8_t *const *disabled,
                    uint8_t loAttb, uint8_t hiAttb, uint8_t hotHi, uint8_t hotLo)
{
    m_pPadStrings = padStrings;
    m_pPullStrings = pullStrings;
    // A missing required table leaves the bar with no pads, so the later methods never index it.
    // The highlight and disabled tables are optional and tested where they are read.
    m_bNoOfPulls = padStrings && pullStrings && noOfItems && maxWidths ? noOfPulls : 0;
    m_pNoOfItemsInEachPullDown = noOfItems;
    m_pMaxWidths = maxWidths;
    m_pHighlights = highlights;
    m_pDisabledItems = disabled;
    m_bLoAttb = loAttb;
    m_bHiAttb = hiAttb;
    m_bHotHi = hotHi;
    m_bHotLo = hotLo;
}

int CMenus::PadTitleLength(int pad) const { return Len(m_pPadStrings[pad]); }

int CMenus::PadColumn(int pad) const
{
    // Titles of 4 and 6 characters put pad 0 at column 2, pad 1 at 8 and pad 2 at 16.
    int x = 2;
    for (int p = 0; p < pad; ++p) x += PadTitleLength(p) + 2;
    return x;
}

signed char CMenus::HotIndex(int pad, int item) const
{
    if (!m_pHighlights || !m_pHighlights[pad]) return -1;
    const uint8_t hot = m_pHighlights[pad][item];
    // A separator has length 0, so whatever index its table entry holds, it gets no hot letter.
    if (hot == kMenuNoHotLetter || hot >= Len(m_pPullStrings[pad][item])) return -1;
    return static_cast<signed char>(hot);
}

signed char CMenus::IsDisabled(int pad, int item) const
{
    if (!m_pDisabledItems || !m_pDisabledItems[pad]) return 0;
    return m_pDisabledItems[pad][item] ? 1 : 0;
}

void CMenus::ShowMenuItem(uint8_t row, uint8_t col, signed char highlighted, const char *text,
                          uint8_t width, signed char hot, signed char disabled)
{
    uint8_t attr = highlighted ? m_bHiAttb : m_bLoAttb;
    uint8_t hotAttr = highlighted ? m_bHotHi : m_bHotLo;
    // Both attributes become the same, so the hot letter of a disabled item does not stand out.
    if (disabled) attr = hotAttr = highlighted ? kMenuDisabledHiAttr : kMenuDisabledAttr;
    const int len = Len(text);
    writechar(row, col, attr, ' ');
    writestrng(row, col + 1, attr, text, len);
    if (hot >= 0 && hot < len) writechar(row, col + 1 + hot, hotAttr, uint8_t(text[hot]));
    // Pads short text only; text longer than width is not cut, so widths must cover the longest
    // item.
    for (int i = len; i < width; ++i) writechar(row, col + 1 + i, attr, ' ');
}

void CMenus::ShowPads()
{
    clrwin(1, 1, 1, 80, m_bLoAttb, ' ');
    for (int p = 0; p < m_bNoOfPulls; ++p) {
        const int len = PadTitleLength(p);
        // The hot index 0 marks the first letter of the title, and len + 1 adds the blank after
        // it.
        ShowMenuItem(1, uint8_t(PadColumn(p)), 0, m_pPadStrings[p], uint8_t(len + 1), 0, 0);
    }
}

int CMenus::ShowMenu(uint8_t pad)
{
    if (pad >= m_bNoOfPulls || m_pNoOfItemsInEachPullDown[pad] == 0) return 0;
    // Must come before m_bCol and m_bDisplayedMenu change, because HideMenu uses them to redraw
    // the old title, and before Save, which would otherwise capture the old pull-down.
    HideMenu();
    const int n = m_pNoOfItemsInEachPullDown[pad];
    const int w = m_pMaxWidths[pad];
    const int x = PadColumn(pad);
    m_bCol = uint8_t(x);
    m_bDisplayedMenu = static_cast<signed char>(pad);
    // Save takes columns before rows, and has to run before anything is drawn over the area.
    m_DispBuff.Save(x, 2, x + w + 4, n + 4);

    const int len = PadTitleLength(pad);
    ShowMenuItem(1, uint8_t(x), 1, m_pPadStrings[pad], uint8_t(len + 1), 0, 0);

    clrwin(2, x, n + 2, x + w + 2, m_bLoAttb, ' ');
    box(2, x, n + 3, x + w + 2, m_bLoAttb, 2, 1);

    m_pCurrentPull = m_pPullStrings[pad];
    for (int i = 0; i < n; ++i) {
        const char *item = m_pCurrentPull[i];
        if (!item) {
            // A separator joins the frame on both sides.
            writechar(i + 3, x, m_bLoAttb, 0xC3);
            // With x 8 and w 10 the frame stands on columns 8 and 20, and the line fills 9 to 19.
            for (int c = 1; c <= w + 1; ++c) writechar(i + 3, x + c, m_bLoAttb, 0xC4);
            writechar(i + 3, x + w + 2, m_bLoAttb, 0xB4);
            continue;
        }
        ShowMenuItem(uint8_t(i + 3), uint8_t(x + 1), 0, item, uint8_t(w), HotIndex(pad, i),
                     IsDisabled(pad, i));
    }
    return 1;
}

void CMenus::HideMenu()
{
    if (!m_DispBuff.IsSaved()) return;
    m_DispBuff.Restore();
    const int pad = m_bDisplayedMenu;
    // The title is on row 1, above the saved rectangle, so Restore does not reset its highlight.
    // m_bDisplayedMenu is kept for GetCurrentPad.
    if (pad >= 0 && pad < m_bNoOfPulls)
        ShowMenuItem(1, m_bCol, 0, m_pPadStrings[pad], uint8_t(PadTitleLength(pad) + 1), 0, 0);
}

uint8_t CMenus::HandleHotkey(uint8_t key) const
{
    // m_pCurrentPull stays set after closing, so the saved state is what shows that a pull-down is
    // open.
    if (!m_DispBuff.IsSaved() || !m_pCurrentPull) return 255;
    const int pad = m_bDisplayedMenu;
    const uint8_t want = Upper(key);
    const int n = m_pNoOfItemsInEachPullDown[pad];
    for (int i = 0; i < n; ++i) {
        if (!m_pCurrentPull[i]) continue;
        const signed char hot = HotIndex(pad, i);
        if (hot < 0) continue;
        // Disabled items match too; Run turns such a match into -1.
        if (Upper(uint8_t(m_pCurrentPull[i][hot])) == want) return uint8_t(i);
    }
    return 255;
}

signed char CMenus::Run(uint8_t pad)
{
    int item = 0;
    int lastScan = 0;  // the previous extended key, for skipping separators
    bool reopen = true;
    for (;;) {
        if (reopen) {
            item = 0;
            // ShowMenu refuses an empty pad before closing anything, so moving onto one ends the
            // run with the previous pull-down still open and current.
            if (!ShowMenu(pad)) return -1;
            reopen = false;
        }
        const int n = m_pNoOfItemsInEachPullDown[pad];
        const uint8_t width = m_pMaxWidths[pad];
        // Steps once more the way the user was going: with a separator at 1, Down from 0 lands on
        // 2. One step is enough because separators never adjoin.
        if (!m_pCurrentPull[item]) {
            if (lastScan == kScanDown) item = item + 1 < n ? item + 1 : 0;
            else if (lastScan == kScanUp) item = item > 0 ? item - 1 : n - 1;
        }
        const uint8_t row = uint8_t(item + 3);
        const uint8_t col = uint8_t(m_bCol + 1);
        const char *text = m_pCurrentPull[item];
        const signed char hot = HotIndex(pad, item);
        const signed char off = IsDisabled(pad, item);
        ShowMenuItem(row, col, 1, text, width, hot, off);
        int key = KbGetch();
        // The highlight comes off before the key is acted on, while row and text still belong to
        // this item; the next pass highlights the new one.
        ShowMenuItem(row, col, 0, text, width, hot, off);

        // An extended key arrives as 0 followed by its scan code, so a second read is needed.
        if (key == 0) {
            lastScan = KbGetch();
            switch (lastScan) {
            case kScanUp: item = item > 0 ? item - 1 : n - 1; break;
            case kScanDown: item = item + 1 < n ? item + 1 : 0; break;
            case kScanLeft:
                pad = uint8_t(pad > 0 ? pad - 1 : m_bNoOfPulls - 1);
                reopen = true;
                break;
            case kScanRight:
                pad = uint8_t(pad + 1 < m_bNoOfPulls ? pad + 1 : 0);
                reopen = true;
                break;
            default: break;
            }
            continue;
        }
        lastScan = 0;
        // Enter on a disabled item ends the run with the same -1 as Esc, so the caller cannot tell
        // them apart.
        if (key == kKeyEnter) return off ? -1 : static_cast<signed char>(item);
        if (key == kKeyEsc) return -1;
        if (key >= kTypedCharMin) continue;  // no hot key outside code page 437
        const uint8_t chosen = HandleHotkey(uint8_t(key));
        if (chosen != 255) return IsDisabled(pad, chosen) ? -1 : static_cast<signed char>(chosen);
    }
}

// The pull-down menu bar on the top screen row: pad titles, one framed and
// shadowed pull-down per pad, hot letters, separators and disabled items.
//
// The bar keeps pointers to its caller's tables and owns none of them; the
// caller keeps them alive (and may change the texts and the disabled flags
// between runs) while the bar exists. The caller decides which key opens
// which pad and what each item does:
//
//     m.Create(...); m.ShowPads();
//     ... on the owner's key: item = m.Run(pad); m.HideMenu();
//     ... act on item of m.GetCurrentPad() (the user may have moved pads).
//
// Layout of pad p: its column X is 2 plus, for every pad before it, the
// title's length + 2; the title occupies row 1 from X as " title ". Its
// pull-down frame spans rows 2 .. n + 3 and columns X .. X + w + 2 (n items,
// w the pad's width); item i is on row i + 3 from column X + 1. The saved
// rectangle adds the shadow: columns X .. X + w + 4, rows 2 .. n + 4.
#pragma once
#include <cstdint>

#include "ui/screen.h"

// Attributes of a disabled item, normal and highlighted.
constexpr uint8_t kMenuDisabledAttr = 0x78;
constexpr uint8_t kMenuDisabledHiAttr = 0x08;
// A hot-letter index meaning "no hot letter".
constexpr uint8_t kMenuNoHotLetter = 0xFF;

class CMenus {
public:
    CMenus();
    // Forgets an open pull-down without drawing: the screen beneath may
    // belong to someone else by then.
    ~CMenus();
    CMenus(const CMenus &) = delete;
    CMenus &operator=(const CMenus &) = delete;

    // Stores the tables and attributes; draws nothing.
    //   padStrings[p]          title of pad p
    //   pullStrings[p][i]      item i of pad p; null is a separator line
    //   noOfItems[p]           items of pad p, separators included
    //   maxWidths[p]           width w of pad p's item text (at least every
    //                          item's length)
    //   highlights[p][i]       index of item i's hot letter in its text
    //                          (kMenuNoHotLetter: none); highlights[p] may be
    //                          null (no hot letters)
    //   disabled[p]            null (nothing disabled) or one flag per item,
    //                          non-zero = disabled; disabled itself may be null
    // The first item of a pull-down is never a separator, two separators
    // never follow each other and the last item is not one.
    void Create(const char *const *padStrings, const char *const *const *pullStrings,
                uint8_t noOfPulls, const uint8_t *noOfItems, const uint8_t *maxWidths,
                const uint8_t *const *highlights, const uint8_t *const *disabled,
                uint8_t loAttb, uint8_t hiAttb, uint8_t hotHi, uint8_t hotLo);

    // Row 1: blanks in the bar attribute and every pad title.
    void ShowPads();
    // Opens pad's pull-down, closing any open one first. Returns 1, or 0 when
    // there is no such pad or it has no items (nothing changes then).
    int ShowMenu(uint8_t pad);
    // Puts back the screen under the open pull-down and redraws its pad
    // title normal; nothing when none is open.
    void HideMenu();
    // Opens pad and runs the pull-down's key loop. Returns the chosen item,
    // or -1 for Esc, a disabled item, or a pad that cannot be opened. The
    // pull-down is still open on return.
    signed char Run(uint8_t pad);
    // The pad whose pull-down is open, or was opened last.
    signed char GetCurrentPad() const { return m_bDisplayedMenu; }

    // One pad title or item: a space at (row, col), the text from col + 1,
    // the hot letter again in its own attribute (hot -1: none), then blanks
    // up to width cells from col + 1. A disabled entry is drawn all in 78h,
    // or 08h when highlighted.
    void ShowMenuItem(uint8_t row, uint8_t col, signed char highlighted, const char *text,
                      uint8_t width, signed char hot, signed char disabled);
    // The first item of the open pull-down, separators skipped, whose hot
    // letter matches key regardless of letter case; 255 when none does.
    uint8_t HandleHotkey(uint8_t key) const;

    uint8_t m_bLoAttb;       // bar, pads and normal items
    uint8_t m_bHiAttb;       // highlighted pad or item
    uint8_t m_bHotHi;        // hot letter of a highlighted pad or item
    uint8_t m_bHotLo;        // hot letter of a normal pad or item
    const char *const *m_pPadStrings;
    const char *const *const *m_pPullStrings;
    uint8_t m_bNoOfPulls;
    const uint8_t *m_pNoOfItemsInEachPullDown;
    const uint8_t *m_pMaxWidths;
    CScreenArea m_DispBuff;  // the screen under the open pull-down; not
                             // saved while none is open
    const char *const *m_pCurrentPull;  // items of the open pull-down
    const uint8_t *const *m_pHighlights;
    const uint8_t *const *m_pDisabledItems;
    signed char m_bDisplayedMenu;
    uint8_t m_bCol;          // column X of the open pad (its leading space)

private:
    // Column X of pad p.
    int PadColumn(int pad) const;
    int PadTitleLength(int pad) const;
    // Hot-letter index of item i of pad p, -1 for none (or past the text).
    signed char HotIndex(int pad, int item) const;
    signed char IsDisabled(int pad, int item) const;
};

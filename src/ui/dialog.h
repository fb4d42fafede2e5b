// List dialogs: CDialog (framed list with scroll bars and buttons) and the
// self-sizing Dialog function used by the help index.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/list.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

class CDialog {
public:
    CDialog();
    ~CDialog();
    CDialog(const CDialog &) = delete;
    CDialog &operator=(const CDialog &) = delete;

    // Returns 1, or 0 when memory ran out (everything made is freed). A list
    // width of 0 makes it the box width. buttons may be null (no buttons).
    int Create(const char *const *listStrings, const char *const *buttonStrings, int16_t n,
               uint8_t k, const char *heading, uint8_t row, uint8_t col, uint8_t attb,
               uint8_t hiAttb, uint8_t width, uint8_t height, uint8_t listWidth);
    void SetListStrings(const char *const *listStrings, int16_t n);
    void Show();
    void Hide();
    void CleanUp();
    void Refresh();
    void ShowLine(int row, int col, const char *s, int highlighted);
    void ShowCurrentLine(int highlighted);
    void MoveUp();
    void MoveDown();
    void OnHome();
    void OnEnd();
    void OnPgUp();
    void OnPgDn();
    void ScrollUp();    // lines move down one row (room at the top)
    void ScrollDown();  // lines move up one row (room at the bottom)
    void SwitchView(int backward);
    void ActivateButton(int on);
    int GetCurrentView() const { return m_bCurrentView; }
    int GetCurrentSelection() const { return m_StringCounter; }
    int GetCurrentButton() const { return m_bCurrentButton; }
    // Modal loop: the chosen string index, or -1 for Esc.
    int16_t Run();

    uint8_t m_bRow, m_bCol;
    uint8_t m_bAttb;
    uint8_t m_bHiAttb;
    uint8_t m_bWidth, m_bHeight;
    uint8_t m_bListWidth;
    int16_t m_iNoOfStrings;
    uint8_t m_bNoOfButtons;
    const char *const *m_pListStrings;
    const char *const *m_pButtonStrings;
    const char *m_pHeading;
    std::unique_ptr<CScrollBar> m_pVertBar, m_pHorzBar;
    std::unique_ptr<PushButton[]> m_pButtons;  // m_bNoOfButtons of them
    signed char m_bCurrentView;
    signed char m_bCurrentButton;
    signed char m_RowCounter;
    int16_t m_StringCounter;
    signed char m_ColCounter;
    uint8_t m_bFiller[80];
    CScreenArea m_DispBuff;  // the cells under the dialog while it is shown
};

// items and buttons are null-terminated. Returns the chosen item index, or
// 0xFF for Esc; the focused button (0 when the list had the focus) is stored
// in chosenButton.
//
// With `open`, Enter on the list or on the first button does not close the
// box: open is called with the highlighted item, and the box goes on as it
// was (the same item highlighted, the same focus) when it returns; the box
// closes on Esc or Enter on another button. Whatever open draws over the box
// it must put back.
int Dialog(const char *const *items, const char *const *buttons, int &chosenButton,
           uint8_t boxAttr, uint8_t listAttr, const char *title,
           const std::function<void(int)> &open = {});

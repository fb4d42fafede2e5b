// The file filter editor: a small window in which the user keeps a list of
// up to 16 file-name patterns and chooses whether they include or exclude
// files from a save.
//
// How the explorer uses it:
//
//     tagFilterStrings strings;     // zeroed: no patterns, include list
//     Filters editor;
//     editor.Create(&strings);      // once
//     ...
//     // for every use of "Add File Filters":
//     editor.Run();                 // modal; ends on Enter or Esc
//     editor.Hide();                // puts back what the window covered
//     volume->SetFileFilters(editor.GetFilterStrings());
//
// The patterns belong to the tagFilterStrings record (util/filterlist.h),
// which frees them when it goes. The save code decides every file with
// FilterAcceptsFile(name, ext, filters) (or Compare("NAME.EXT", filters)):
// 1 write it, 0 skip it; a null list passes every file.
//
// The window: rows 4-21, columns 27-54 (with its shadow 4-22, 27-56), the
// pattern list at rows 6-11 from column 34, the Include/Exclude radio group
// from row 14, column 30, the "  Ok  " button at row 17, column 36.
// Keys: Tab and Shift+Tab move the focus between the list and the radio
// group; Up and Down move in the list or change the choice; Ins adds a row,
// Ctrl+Del removes the one under the cursor (never the last); Enter and Esc
// end, both keeping every stored change. A line being typed is stored when
// its field ends other than with Esc (Esc in the field leaves that line as
// it was). Each stored line is brought to upper case and the fixed 8.3 form
// (util/pattern.h): "*.txt" is kept as "????????.TXT".
#pragma once
#include <cstdint>
#include <memory>

#include "ui/list.h"
#include "ui/msgbox.h"
#include "ui/radio.h"
#include "ui/screen.h"
#include "util/filterlist.h"

class Filters {
public:
    Filters() = default;
    Filters(const Filters &) = delete;
    Filters &operator=(const Filters &) = delete;

    // Sets the list to edit (not owned; it must outlive the editor's use).
    void Create(tagFilterStrings *strings) { m_Strings = strings; }
    tagFilterStrings *GetFilterStrings() const { return m_Strings; }
    // The pattern under the cursor, or null when the list has none.
    char *FilterString() const;

    // Opens the window and edits until Enter or Esc; then stores the
    // Include/Exclude choice in the list. The window stays on the screen
    // until Hide. Nothing happens without a list.
    void Run();
    // Puts back the screen under the window.
    void Hide() { m_DispBuff.Restore(); }

    // Saves the screen under the window and draws the frame, hints, button,
    // radio group and title.
    void InitDisplay();
    // Redraws the pattern list when it was marked invalid.
    void Display();
    // Edits the pattern under the cursor (making a "*.*" one in an empty
    // list); returns the key that ended the edit: 27, 13 or 9, or the scan
    // code of Ins, Up, Down, Shift+Tab or Ctrl+Del.
    uint8_t GetInput();
    void MoveUp();
    void MoveDown();
    void ScrollUp();    // cursor row below the list: lines move up one row
    void ScrollDown();  // cursor row above the list: lines move down one row
    void InsEntry();
    void DeleteFilter();

    static signed char Compare(const char *name, const char *pattern)
    {
        return ::Compare(name, pattern);
    }
    static signed char Compare(const char *name, const tagFilterStrings *list)
    {
        return ::Compare(name, list);
    }

    signed char m_RowCounter = 0;       // cursor row within the six lines, 0 .. 5
    signed char m_CurrentFilterNo = 0;  // pattern under the cursor
    std::unique_ptr<CScrollBar> m_pVertBar;
    tagFilterStrings *m_Strings = nullptr;
    signed char m_InvalidDisplay = 0;   // the pattern list must be redrawn
    signed char m_CurrentDisplay = 0;   // focus: 0 the list, 1 the radio group
    std::unique_ptr<PushButton> m_pButton;
    std::unique_ptr<RadioButton> m_pRadio;
    CScreenArea m_DispBuff;             // the screen under the window while it is up
};

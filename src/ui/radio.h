// The radio group: a vertical group of "( )" items of which exactly one is
// selected (a diamond between its parentheses). One item may carry a
// digits-only input field, edited while that item is selected. The group
// draws itself and changes its own state on request; its owner's key loop
// drives it. It does not save the screen under itself.
#pragma once
#include <cstdint>
#include <string>

class RadioButton {
public:
    RadioButton() = default;  // no items; Create must follow
    // Item i lies on row `row` + i x (spacing + 1); its "( )" at `col`, its
    // label from col + 4. `initial` is both the selected item and the item
    // whose parentheses show the focus. A highlight attribute of 0 becomes
    // the group attribute with a bright foreground. fieldLen 0 means no
    // field; otherwise item fieldItem carries a field of fieldLen
    // characters, starting from fieldText (null is blank). Labels stay the
    // caller's.
    RadioButton(int row, int col, const char *const *labels, int count, uint8_t attr, int initial,
                const char *fieldText, int fieldLen, int fieldItem, int spacing, uint8_t hiAttr,
                uint8_t hotAttr)
    {
        Create(row, col, labels, count, attr, initial, fieldText, fieldLen, fieldItem, spacing,
               hiAttr, hotAttr);
    }
    void Create(int row, int col, const char *const *labels, int count, uint8_t attr,
                int initial, const char *fieldText, int fieldLen, int fieldItem, int spacing,
                uint8_t hiAttr, uint8_t hotAttr);

    // Draws every item, the field as light shade, and the diamond.
    void ShowButtons();
    // The focus parentheses of item m_Cursor in m_HiAttb (flag != 0) or m_Attb.
    void cHighLight(int flag);
    // Shows (flag != 0) or removes the diamond of the selected item. On the
    // field's item, showing it also runs the field input (digits only; ended
    // by Esc, Enter, Up, Down, Tab or Shift+Tab, and, as the exit codes are
    // plain bytes, by H, P and Ctrl+O), and Up or Down then move the
    // selection; removing it shades the field again. Returns the key that
    // ended the field input, or 0.
    int HighLight(int flag);
    // Moves the selection one item down (direction != 0) or up, wrapping.
    void Increase(int direction);
    int ReturnPosition() const { return m_Selected; }
    // The field's text: m_FieldLen characters.
    const char *FieldText() const { return m_FieldText.c_str(); }

    signed char m_Row = 0;
    signed char m_Col = 0;
    const char *const *m_pLabels = nullptr;
    signed char m_FieldItem = 0;
    // The field buffer: m_FieldLen characters and a NUL (spaces when new).
    // It is a member string, so there is no allocation that could fail.
    std::string m_FieldText;
    signed char m_FieldLen = 0;
    signed char m_Count = 0;
    uint8_t m_Attb = 0;
    signed char m_Selected = 0;
    signed char m_Cursor = 0;
    signed char m_Spacing = 0;
    uint8_t m_HiAttb = 0;
    uint8_t m_HotAttb = 0;

private:
    int ItemRow(int i) const { return m_Row + i * (m_Spacing + 1); }
    int LabelLength(int i) const;
    bool HasField(int i) const
    {
        return i == m_FieldItem && m_FieldLen > 0 && i >= 0 && i < m_Count;
    }
};

/*
 * Draws a vertical group of choices and moves the selection among them, with an optional number
 * field on one item. Create sets the state and ShowButtons paints it. HighLight and Increase call
 * each other: selecting the field's item starts its input at once, and Up or Down there moves the
 * selection on.
 */
#include "ui/radio.h"

#include <algorithm>
#include <cstring>

#include "platform/keycodes.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace {

constexpr uint8_t kDiamond = 0x04;
constexpr uint8_t kShade = 0xB0;
constexpr uint8_t kFieldAttr = 0x3F;
// The keys that end the number field (a byte list, see ScrollingGet).
const char kFieldExits[] = {kKeyEsc, kKeyEnter, kScanUp, kScanDown, kKeyTab, kScanShiftTab, 0};

}  // namespace

void RadioButton::Create(int row, int col, const char *const *labels, int count, uint8_t attr,
                         int initial, const char *fieldText, int fieldLen, int fieldItem,
                         int spacing, uint8_t hiAttr, uint8_t hotAttr)
{
    m_Row = static_cast<signed char>(row);
    m_Col = static_cast<signed char>(col);
    m_pLabels = labels;
    // Counts and lengths are signed bytes; anything outside 0..127 is clipped.
    m_Count = static_cast<signed char>(std::clamp(count, 0, 127));
    m_Attb = attr;
    m_Selected = m_Cursor = static_cast<signed char>(initial);
    m_FieldLen = static_cast<signed char>(std::clamp(fieldLen, 0, 127));
    m_FieldItem = static_cast<signed char>(fieldItem);
    m_Spacing = static_cast<signed char>(spacing);
    // With hiAttr 0 the intensity bit is added to the group colour, so 17h gives 1Fh.
    m_HiAttb = hiAttr ? hiAttr : uint8_t(attr | 0x08);
    m_HotAttb = hotAttr;
    m_FieldText.assign(size_t(m_FieldLen), ' ');
    if (fieldText) {
        // The buffer stays exactly m_FieldLen long: "12" in a field of 5 keeps three spaces after
        // it, and longer text is cut.
        const size_t n = strnlen(fieldText, size_t(m_FieldLen));
        m_FieldText.replace(0, n, fieldText, n);
    }
}

int RadioButton::LabelLength(int i) const
{
    const char *s = m_pLabels ? m_pLabels[i] : nullptr;
    return s ? int(std::strlen(s)) : 0;
}

void RadioButton::ShowButtons()
{
    for (int i = 0; i < m_Count; ++i) {
        const int r = ItemRow(i);
        const int len = LabelLength(i);
        writestrng(r, m_Col, m_Attb, "( )", 3);
        if (len) writestrng(r, m_Col + 4, m_Attb, m_pLabels[i], len);
        if (m_HotAttb && len) writechar(r, m_Col + 4, m_HotAttb, uint8_t(m_pLabels[i][0]));
        // One blank separates label and field: with m_Col 10 a label of 7 letters takes columns 14
        // to 20 and the field starts at 22. HighLight relies on the same column.
        if (HasField(i))
            for (int k = 0; k < m_FieldLen; ++k) writechar(r, m_Col + len + 5 + k, m_Attb, kShade);
    }
    if (m_Selected >= 0 && m_Selected < m_Count)
        writechar(ItemRow(m_Selected), m_Col + 1, m_Attb, kDiamond);
}

void RadioButton::cHighLight(int flag)
{
    const uint8_t a = flag ? m_HiAttb : m_Attb;
    const int r = ItemRow(m_Cursor);
    writechar(r, m_Col, a, '(');
    writechar(r, m_Col + 2, a, ')');
}

int RadioButton::HighLight(int flag)
{
    const int r = ItemRow(m_Selected);
    writechar(r, m_Col + 1, m_Attb, flag ? kDiamond : ' ');
    if (!HasField(m_Selected)) return 0;

    const int fieldCol = m_Col + LabelLength(m_Selected) + 5;
    uint8_t key = 0;
    if (flag) {
        SetCursor(8, 9);
        ScrollingGet(r, fieldCol, kFieldAttr, m_FieldText.data(), m_FieldLen, m_FieldLen - 1,
                     m_FieldLen, key, "0123456789", kFieldExits);
        // The selection has already moved when the key is returned, so a caller that gets Up or
        // Down must not call Increase for it again.
        if (key == kScanUp) Increase(0);
        else if (key == kScanDown) Increase(1);
        SetCursor(32, 9);
    } else {
        // The shade covers the screen cells alone; the text stays in m_FieldText.
        for (int k = 0; k < m_FieldLen; ++k) writechar(r, fieldCol + k, m_Attb, kShade);
        SetCursor(32, 9);
    }
    return key;
}

void RadioButton::Increase(int direction)
{
    if (m_Count < 1) return;
    // The old item has to be unmarked while m_Selected still names it.
    HighLight(0);
    int next;
    if (direction) next = m_Selected + 1 >= m_Count ? 0 : m_Selected + 1;
    else next = m_Selected <= 0 ? m_Count - 1 : m_Selected - 1;
    m_Selected = static_cast<signed char>(next);
    // Landing on the field's item runs its input inside this call: with three items and the field
    // on item 1, Down from 0 and then Down in the field ends on 2.
    HighLight(1);
}

/*
 * Runs a modal window in which a list of name patterns is edited and marked as included or
 * excluded. Each pass of the loop in Run redraws the list if it is marked invalid, takes one key
 * from the pattern field or the radio buttons, acts on it and then scrolls. The patterns are
 * edited in place in m_Strings, so a change is there as soon as the field is left.
 * m_CurrentFilterNo is the pattern under the cursor and m_RowCounter its visible row; their
 * difference is the pattern on the top row.
 */
#include "explorer/filters.h"

#include <cstring>

#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "ui/input.h"
#include "util/pattern.h"

namespace {

constexpr uint8_t kWindowAttr = 0x70;
constexpr uint8_t kEditAttr = 0x0F;
constexpr uint8_t kHintAttr = 0x8F;
constexpr int kLines = 6;     // visible pattern lines, rows 6 .. 11
constexpr int kFirstRow = 6;
constexpr int kTextCol = 34;
constexpr int kFieldEnd = 47; // last column of the edit field

// The order matters: the position of the radio button is stored as the Exclude flag, 0 or 1.
const char *const kRadioLabels[] = {"Include ", "Exclude"};

int PatternLength(const char *p) { return p ? int(strnlen(p, kFilterPatternMax)) : 0; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

// Gives null when the current number is outside the list, which includes an empty list. The buffer
// stays owned by m_Strings, so the pointer must not be used after its pattern is removed.
char *Filters::FilterString() const
{
    if (!m_Strings || m_CurrentFilterNo < 0 || m_CurrentFilterNo >= m_Strings->NoOfFilters)
        return nullptr;
    return m_Strings->pFilterStrings[m_CurrentFilterNo].get();
}

void Filters::Run()
{
    if (!m_Strings) return;
    // The controls are made before InitDisplay, which draws only those that exist.
    m_pVertBar = std::make_unique<CScrollBar>();
    m_pVertBar->Create(6, 48, kWindowAttr, 5, 1, 0);
    m_pButton = std::make_unique<PushButton>(17, 36, 8, "  Ok  ", 0x4F);
    m_pRadio = std::make_unique<RadioButton>(14, 30, kRadioLabels, 2, kWindowAttr,
                                             m_Strings->Exclude ? 1 : 0, nullptr, 0, 0, 0, 0, 0);
    m_InvalidDisplay = 1;
    SetBlink(0);
    InitDisplay();

    for (bool done = false; !done;) {
        Display();
        const int n = m_Strings->NoOfFilters;
        // The bar's top value is the last index: 3 patterns give 2. An empty list gives 0, as -1
        // would wrap to a huge unsigned value.
        m_pVertBar->SetHiVal(n > 0 ? uint32_t(n - 1) : 0);
        m_pVertBar->UpdateScrollBar(uint32_t(m_CurrentFilterNo));

        bool ext;
        int key;
        if (m_CurrentDisplay == 0) {
            m_pRadio->cHighLight(0);
            key = GetInput();
            // The field ends only on Esc, Enter and Tab among normal keys, and
            // the scan codes of its extended exits are none of these.
            ext = !(key == kKeyEsc || key == kKeyEnter || key == kKeyTab);
        } else {
            m_pRadio->cHighLight(1);
            do key = KbGetch();
            while (key >= kTypedCharMin);  // a typed character: no key here
            ext = key == 0;
            if (ext) key = KbGetch() & 0xFF;
        }

        const bool onList = m_CurrentDisplay == 0;
        if (!ext) {
            if (key == kKeyTab) {
                m_CurrentDisplay = onList ? 1 : 0;
            } else if (key == kKeyEnter) {
                m_pButton->OnEnter();
                done = true;
            } else if (key == kKeyEsc) {
                done = true;
            }
        } else {
            switch (key) {
            case kScanShiftTab:
                m_CurrentDisplay = onList ? 1 : 0;
                break;
            case kScanUp:
                if (onList) MoveUp();
                else m_pRadio->Increase(0);
                break;
            case kScanDown:
                if (onList) MoveDown();
                else m_pRadio->Increase(1);
                break;
            case kScanIns:
                InsEntry();
                break;
            case kScanCtrlDel:
                if (onList) DeleteFilter();
                break;
            default:
                break;
            }
        }
        // A move may leave m_RowCounter at -1 or 6. It has to be back in 0 to 5 before the next
        // pass computes screen rows from it.
        ScrollUp();
        ScrollDown();
    }

    // Reached by Enter and Esc alike, so both keep the choice; it must be read before the radio
    // buttons are destroyed.
    m_Strings->Exclude = m_pRadio->ReturnPosition() ? 1 : 0;
    m_pButton.reset();
    m_pRadio.reset();
    m_pVertBar.reset();
}

void Filters::InitDisplay()
{
    // Run again without Hide: what lay under the window before is put back
    // first, so it is that, and not the old window, that Hide restores.
    m_DispBuff.Restore();
    m_DispBuff.Save(27, 4, 56, 22);
    clrwin(4, 27, 21, 54, kWindowAttr, ' ');
    box(4, 27, 21, 54, kWindowAttr, 1, 1);
    clrwin(19, 28, 20, 53, kHintAttr, ' ');
    writestrng(19, 28, kHintAttr, "Ins      - Add Row", 18);
    writestrng(20, 28, kHintAttr, "Ctrl Del - Remove Row", 21);
    if (m_pButton) m_pButton->ShowButton();
    if (m_pRadio) m_pRadio->ShowButtons();
    writestrng(4, 27 + (27 - 9) / 2, kWindowAttr, " Filters ", 9);
}

void Filters::Display()
{
    if (!m_InvalidDisplay || !m_Strings) return;
    m_InvalidDisplay = 0;
    // Rows above the cursor keep their text: a removal shifts only the patterns from the current
    // one on.
    clrwin(kFirstRow + m_RowCounter, 33, 12, 48, kWindowAttr, ' ');
    box(5, 33, 12, 48, kWindowAttr, 2, 0);
    // With pattern 7 on row 5 the top is 2, and patterns 2 to 7 are shown.
    const int top = m_CurrentFilterNo - m_RowCounter;
    for (int i = 0; i < kLines; ++i) {
        const int k = top + i;
        if (k < 0 || k >= m_Strings->NoOfFilters) continue;
        const char *p = m_Strings->pFilterStrings[k].get();
        writestrng(kFirstRow + i, kTextCol, kWindowAttr, p, PatternLength(p));
    }
    if (m_pVertBar) m_pVertBar->ShowScrollBars();
}

uint8_t Filters::GetInput()
{
    if (!m_Strings) return kKeyEsc;
    // An empty list gets a first pattern, "*.*", so that there is a line to edit.
    if (m_Strings->NoOfFilters == 0) {
        InsEntry();
        if (char *p = FilterString()) std::strcpy(p, "*.*");
    }
    char *p = FilterString();
    if (!p) return kKeyEsc;  // no pattern could be made

    // Extended keys stand here with the scan code in the high byte and zero in the low one; a 0
    // ends the list.
    static const uint16_t kExits[] = {kKeyEsc,
                                      kKeyEnter,
                                      kKeyTab,
                                      kScanIns << 8,
                                      kScanUp << 8,
                                      kScanDown << 8,
                                      kScanShiftTab << 8,
                                      kScanCtrlDel << 8,
                                      0};
    const int row = kFirstRow + m_RowCounter;
    uint8_t key = 0;
    p[kFilterPatternMax] = '\0';  // the field holds 12 characters and a NUL
    ScrollingGetEx(row, kTextCol, kEditAttr, p, PatternLength(p), kFieldEnd - kTextCol,
                   kFilterPatternMax, key, nullptr, kExits);

    for (char *q = p; *q; ++q) *q = AsciiUpper(*q);
    char good[kGoodNameSize];
    MakeGoodName(good, p);
    // The copy below brings no NUL, so the cleared buffer supplies it; the name must be shorter
    // than the buffer.
    std::memset(p, 0, kFilterPatternSize);
    std::memcpy(p, good, std::strlen(good));

    const int len = PatternLength(p);
    writestrng(row, kTextCol, kWindowAttr, p, len);
    // Blanks what the edit field left behind the text: 5 characters clear columns 39 to 47.
    clrwin(row, kTextCol + len, row, kFieldEnd, kWindowAttr, ' ');
    return key;
}

// Both counters change together, so the top pattern stays the same until ScrollDown corrects a row
// of -1.
void Filters::MoveUp()
{
    if (m_CurrentFilterNo > 0) {
        --m_CurrentFilterNo;
        --m_RowCounter;
    }
}

void Filters::MoveDown()
{
    if (m_Strings && m_CurrentFilterNo < m_Strings->NoOfFilters - 1) {
        ++m_CurrentFilterNo;
        ++m_RowCounter;
    }
}

// Down from pattern 5 on row 5 gives 6 and 6: the lines move up one and the row returns to 5,
// which makes pattern 1 the top.
void Filters::ScrollUp()
{
    if (m_RowCounter > kLines - 1) {
        movetext(kTextCol, 7, 46, 11, kTextCol, 6);
        m_RowCounter = kLines - 1;
    }
}

void Filters::ScrollDown()
{
    if (m_RowCounter < 0) {
        movetext(kTextCol, 6, 46, 10, kTextCol, 7);
        m_RowCounter = 0;
    }
}

void Filters::InsEntry()
{
    if (!m_Strings || !m_Strings->AddPattern()) return;
    // For the first pattern this does nothing, since 0 is already the last index.
    MoveDown();
}

void Filters::DeleteFilter()
{
    // The last remaining pattern is never removed.
    if (!m_Strings || m_Strings->NoOfFilters < 2) return;
    // Tested before the removal changes the count. Removing pattern 2 of 0 to 2 must step back to
    // 1; elsewhere the same index now names the following pattern.
    const bool wasLast = m_CurrentFilterNo == m_Strings->NoOfFilters - 1;
    m_Strings->RemovePattern(m_CurrentFilterNo);
    if (wasLast) MoveUp();
    m_InvalidDisplay = 1;
}

#include "ui/input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "ui/msgbox.h"
#include "ui/screen.h"
#include "util/list.h"
#include "util/textcells.h"
#include "util/utf8.h"

namespace {

const char kEscEnter[] = {char(kKeyEsc), char(kKeyEnter), 0};
const uint16_t kEscEnterWords[] = {kKeyEsc, kKeyEnter, 0};

// Which keys end a field: the byte list matches the last byte whatever its
// kind, the word list tells normal and extended keys apart.
struct ExitList {
    const char *bytes;
    const uint16_t *words;

    bool Ends(bool extended, int code) const
    {
        if (words) return SearchArray(words, uint16_t(extended ? code << 8 : code)) != 0;
        for (const char *p = bytes; *p; ++p)
            if (uint8_t(*p) == code) return true;
        return false;
    }
};

int ReadKey(bool &extended)
{
    int k;
    do k = KbGetch();
    while (k >= kTypedCharMin);  // a character the code page lacks: not for these fields
    extended = k == 0;
    if (extended) k = KbGetch() & 0xFF;
    return k;
}

// One field while it is edited: a copy of the text (max characters and a
// NUL), its length n, the edit position p in it and the cursor column c.
// The cursor column never runs ahead of the edit position, so the window
// onto the copy starts at or after its first character.
class FieldEditor {
public:
    FieldEditor(int row, int col, uint8_t attr, const char *text, int n, int width, int max)
        : m_row(row), m_col(col), m_attr(attr), m_width(width), m_max(max), m_n(n), m_c(col),
          m_copy(size_t(max) + 1, '\0')
    {
        if (text) std::copy(text, text + n, m_copy.begin());
    }

    // The field as it first appears: blanked, with the start of the text.
    void DrawInitial() const
    {
        clrwin(m_row, m_col, m_row, m_col + m_width, m_attr, ' ');
        writestrng(m_row, m_col, m_attr, m_copy.data(), std::min(m_n, m_width));
    }

    // The visible part of the copy, and the cursor on the edit position.
    void Draw() const
    {
        const int start = m_p - (m_c - m_col);
        const int shown = std::min({m_width, m_max, m_max + 1 - start});
        writestrng(m_row, m_col, m_attr, m_copy.data() + start, shown);
        PlaceCursor();
    }

    void PlaceCursor() const { SetCursorPos(m_row, m_c); }

    // A key that does not end the input. `first` says it is the very first
    // key of the input, whose typing replaces the whole old text.
    void Edit(bool extended, int k, const char *allowed, bool first)
    {
        if (extended) MoveOrDelete(k);
        else if (k == kKeyBackspace) Backspace();
        else if (k == kKeyTab || k == kKeyEnter || k == kKeyEsc) return;  // not an exit here
        else if ((!allowed || (k && std::strchr(allowed, k))) && m_p < m_max) Type(char(k), first);
    }

    bool Changed() const { return m_changed; }

    // Writes the copy and a NUL into text; returns the length written.
    int WriteBack(char *text) const
    {
        std::copy(m_copy.begin(), m_copy.begin() + m_n, text);
        text[m_n] = '\0';
        return m_n;
    }

private:
    int LastCol() const { return m_col + m_width - 1; }

    void MoveOrDelete(int scan)
    {
        switch (scan) {
        case kScanHome:
            m_p = 0;
            m_c = m_col;
            break;
        case kScanLeft:
            if (m_p > 0) {
                --m_p;
                m_c = std::max(m_c - 1, m_col);
            }
            break;
        case kScanRight:
            if (m_p < m_n) {
                ++m_p;
                m_c = std::min(m_c + 1, LastCol());
            }
            break;
        case kScanEnd:
            m_p = m_n;
            m_c = m_col + std::min(m_n, m_width - 1);
            break;
        case kScanDel:
            if (m_p < m_n) RemoveAt(m_p);
            break;
        default:
            break;
        }
    }

    void Backspace()
    {
        if (m_n == 0) return;
        m_p = std::max(m_p - 1, 0);
        m_c = std::max(m_c - 1, m_col);
        if (m_p < m_n) RemoveAt(m_p);
    }

    void Type(char ch, bool first)
    {
        if (first) {
            std::fill(m_copy.begin(), m_copy.end(), '\0');
            m_n = 0;
        }
        m_copy[size_t(m_p)] = ch;
        m_changed = true;
        m_c = std::min(m_c + 1, LastCol());
        ++m_p;
        if (m_p > m_n) m_n = m_p;
    }

    void RemoveAt(int at)
    {
        std::copy(m_copy.begin() + at + 1, m_copy.end(), m_copy.begin() + at);
        m_copy[size_t(m_max)] = '\0';
        --m_n;
        m_changed = true;
    }

    const int m_row, m_col;
    const uint8_t m_attr;
    const int m_width, m_max;
    int m_n;
    int m_p = 0;
    int m_c;
    bool m_changed = false;
    std::vector<char> m_copy;
};

int Field(int row, int col, uint8_t attr, char *text, int curLen, int width, int max,
          uint8_t &exitKey, const char *allowed, const ExitList &exits)
{
    // A field needs a cell for its cursor; a text never holds more than max
    // characters, whatever length the caller names.
    if (width < 1) width = 1;
    if (max < 0) max = 0;

    SetCursor(8, 9);
    FieldEditor field(row, col, attr, text, std::clamp(curLen, 0, max), width, max);
    field.DrawInitial();
    for (bool first = true;; first = false) {
        field.PlaceCursor();
        bool ext = false;
        const int k = ReadKey(ext);
        exitKey = uint8_t(k);
        const bool ends = exits.Ends(ext, k);
        if (!ends) field.Edit(ext, k, allowed, first);
        field.Draw();
        if (ends) break;
    }

    int result = curLen;
    if (exitKey != kKeyEsc && field.Changed() && text) result = field.WriteBack(text);
    SetCursor(9, 32);
    return result;
}

// The field over UTF-8 text while it is edited: the characters of the copy
// (at most max), the edit position p among them and the first character
// shown, `start`. The columns from start to p stay within the field's
// width less one, so the cursor cell is always in the field; every move
// shifts the window only as far as that needs, as FieldEditor's cursor
// column does.
class Utf8FieldEditor {
public:
    Utf8FieldEditor(int row, int col, uint8_t attr, const std::string &text, int width, int max)
        : m_row(row), m_col(col), m_attr(attr), m_width(width), m_max(max), m_copy(Utf8ToUtf32(text))
    {
        if (int(m_copy.size()) > max) m_copy.resize(size_t(max));
    }

    void DrawInitial() const
    {
        clrwin(m_row, m_col, m_row, m_col + m_width, m_attr, ' ');
        Draw();
    }

    void Draw() const
    {
        writeutf8(m_row, m_col, m_attr, Utf32ToUtf8(std::u32string_view(m_copy).substr(m_start)),
                  m_width);
        PlaceCursor();
    }

    void PlaceCursor() const { SetCursorPos(m_row, m_col + Cells(m_start, m_p)); }

    void Edit(bool extended, int k, bool first)
    {
        if (extended) {
            MoveOrDelete(k);
        } else if (k == kKeyBackspace) {
            if (m_copy.empty()) return;
            if (m_p > 0) --m_p;
            if (m_p < m_start) m_start = m_p;
            if (m_p < int(m_copy.size())) RemoveAt(m_p);
        } else if (k == kKeyTab || k == kKeyEnter || k == kKeyEsc) {
            return;  // not an exit here
        } else if (m_p < m_max) {
            const char32_t ch = k < 0x100 ? Cp437ToCell(uint8_t(k)) : char32_t(k);
            if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return;
            Type(ch, first);
        }
    }

    bool Changed() const { return m_changed; }
    int Length() const { return int(m_copy.size()); }
    std::string Text() const { return Utf32ToUtf8(m_copy); }

private:
    // Columns of the characters [from, to) of the copy.
    int Cells(int from, int to) const
    {
        return Utf8Cells(Utf32ToUtf8(std::u32string_view(m_copy).substr(size_t(from), size_t(to - from))));
    }

    // The window onto the copy after the edit position moved right.
    void KeepCursorShown()
    {
        while (m_start < m_p && Cells(m_start, m_p) > m_width - 1) ++m_start;
    }

    void MoveOrDelete(int scan)
    {
        const int n = int(m_copy.size());
        switch (scan) {
        case kScanHome: m_p = m_start = 0; break;
        case kScanLeft:
            if (m_p > 0 && --m_p < m_start) m_start = m_p;
            break;
        case kScanRight:
            if (m_p < n) {
                ++m_p;
                KeepCursorShown();
            }
            break;
        case kScanEnd:
            // As much of the end as the field shows.
            m_p = n;
            m_start = 0;
            KeepCursorShown();
            break;
        case kScanDel:
            if (m_p < n) RemoveAt(m_p);
            break;
        default: break;
        }
    }

    void Type(char32_t ch, bool first)
    {
        if (first) m_copy.clear();
        if (m_p < int(m_copy.size())) m_copy[size_t(m_p)] = ch;  // no insert mode
        else m_copy.push_back(ch);
        m_changed = true;
        ++m_p;
        KeepCursorShown();
    }

    void RemoveAt(int at)
    {
        m_copy.erase(size_t(at), 1);
        m_changed = true;
    }

    const int m_row, m_col;
    const uint8_t m_attr;
    const int m_width, m_max;
    std::u32string m_copy;
    int m_p = 0, m_start = 0;
    bool m_changed = false;
};

// A key of the UTF-8 field: a code page 437 character, a code point from
// 100h up, or the scan code of an extended key.
int ReadWideKey(bool &extended)
{
    int k = KbGetch();
    extended = k == 0;
    if (extended) k = KbGetch() & 0xFF;
    return k;
}

int PromptLength(const char *prompt) { return prompt ? int(std::strlen(prompt)) : 0; }

// The prompt box of GetString: framed, the prompt on its first line and
// the field's line reversed, what it covers saved in `under`. Gives the
// field's row, column and width.
void DrawPromptBox(uint8_t row, uint8_t col, const char *prompt, int max, uint8_t attr,
                   CScreenArea &under, int &fieldRow, int &fieldCol, int &width)
{
    const int plen = PromptLength(prompt);
    int v = std::min(max, 32);
    const int W = std::max(v, plen + 4);
    const int R = row ? row : 10;
    const int C = col ? col : (80 - W) / 2;
    const uint8_t rev = ReverseAttr(attr);

    under.Save(C, R, C + W + 4, R + 4);
    clrwin(R, C, R + 3, C + W + 2, attr, ' ');
    clrwin(R + 2, C + 1, R + 2, C + W, rev, ' ');
    box(R, C, R + 3, C + W + 2, attr, 2, 1);
    writestrng(R + 1, C + 1, attr, prompt, plen);
    if (v < W) ++v;
    fieldRow = R + 2;
    fieldCol = C + 1;
    width = v;
}

int TextLength(const char *text, int max)
{
    return text && max > 0 ? int(strnlen(text, size_t(max))) : 0;
}

void Report(const char *prompt)
{
    std::string line = prompt ? prompt : "";
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace

int ScrollingGet(int row, int col, uint8_t attr, char *text, int curLen, int width, int max,
                 uint8_t &exitKey, const char *allowed, const char *exitList)
{
    const ExitList exits{exitList ? exitList : kEscEnter, nullptr};
    return Field(row, col, attr, text, curLen, width, max, exitKey, allowed, exits);
}

int ScrollingGetEx(int row, int col, uint8_t attr, char *text, int curLen, int width, int max,
                   uint8_t &exitKey, const char *allowed, const uint16_t *exitList)
{
    const ExitList exits{nullptr, exitList ? exitList : kEscEnterWords};
    return Field(row, col, attr, text, curLen, width, max, exitKey, allowed, exits);
}

int GetString(uint8_t row, uint8_t col, char *text, const char *prompt, int max, uint8_t attr)
{
    if (UiGetReportMode()) {
        Report(prompt);
        return kKeyEsc;
    }
    if (max < 0) max = 0;
    CScreenArea under;
    int fieldRow, fieldCol, v;
    DrawPromptBox(row, col, prompt, max, attr, under, fieldRow, fieldCol, v);
    uint8_t key = 0;
    ScrollingGet(fieldRow, fieldCol, ReverseAttr(attr), text, TextLength(text, max), v, max, key,
                 nullptr, kEscEnter);
    under.Restore();
    return key == kKeyEsc ? kKeyEsc : kKeyEnter;
}

int ScrollingGetUtf8(int row, int col, uint8_t attr, std::string &text, int width, int max,
                     uint8_t &exitKey, const uint16_t *exitList)
{
    if (width < 1) width = 1;
    if (max < 0) max = 0;
    const ExitList exits{nullptr, exitList ? exitList : kEscEnterWords};
    SetCursor(8, 9);
    Utf8FieldEditor field(row, col, attr, text, width, max);
    const int curLen = field.Length();
    field.DrawInitial();
    for (bool first = true;; first = false) {
        field.PlaceCursor();
        bool ext = false;
        const int k = ReadWideKey(ext);
        exitKey = uint8_t(k);
        const bool ends = k < 0x100 && exits.Ends(ext, k);
        if (!ends) field.Edit(ext, k, first);
        field.Draw();
        if (ends) break;
    }
    int result = curLen;
    if (exitKey != kKeyEsc && field.Changed()) {
        text = field.Text();
        result = field.Length();
    }
    SetCursor(9, 32);
    return result;
}

int GetStringUtf8(uint8_t row, uint8_t col, std::string &text, const char *prompt, int max,
                  uint8_t attr)
{
    if (UiGetReportMode()) {
        Report(prompt);
        return kKeyEsc;
    }
    if (max < 0) max = 0;
    CScreenArea under;
    int fieldRow, fieldCol, v;
    DrawPromptBox(row, col, prompt, max, attr, under, fieldRow, fieldCol, v);
    uint8_t key = 0;
    ScrollingGetUtf8(fieldRow, fieldCol, ReverseAttr(attr), text, v, max, key, kEscEnterWords);
    under.Restore();
    return key == kKeyEsc ? kKeyEsc : kKeyEnter;
}

int GetStringEx(uint8_t row, uint8_t col, char *text, const char *prompt, int max, uint8_t attr)
{
    return GetStringEx(row, col, text, prompt, max, attr, nullptr);
}

int GetStringEx(uint8_t row, uint8_t col, char *text, const char *prompt, int max, uint8_t attr,
                const char *title)
{
    if (UiGetReportMode()) {
        Report(prompt);
        return kKeyEsc;
    }
    if (max < 0) max = 0;
    const int plen = PromptLength(prompt);
    const int tlen = PromptLength(title);
    int v = std::min(max, 36);
    const int W = std::max({plen + 4, 36, tlen + 2});
    const int R = row ? row : 9;
    const int C = col ? col : (80 - W) / 2;
    const uint8_t rev = ReverseAttr(attr);

    CScreenArea under(C, R, C + W + 4, R + 7);
    clrwin(R, C, R + 6, C + W + 2, attr, ' ');
    clrwin(R + 2, C + 1, R + 2, C + W, rev, ' ');
    box(R, C, R + 6, C + W + 2, attr, 2, 1);
    if (tlen) writestrng(R, C + (W + 2 - tlen) / 2, ReverseAttr(attr), title, tlen);
    writestrng(R + 1, C + 1, attr, prompt, plen);
    if (v < W) ++v;

    const int okCol = C + (W - 22) / 2 + 1;
    PushButton buttons[2];
    buttons[0].Create(R + 4, okCol, 8, "  Ok  ", 0xF4);
    buttons[1].Create(R + 4, okCol + 14, 8, "Cancel", 0xF4);
    buttons[0].ShowButton();
    buttons[1].ShowButton();

    static const uint16_t kExits[] = {kKeyEsc, kKeyEnter, kKeyTab, kScanShiftTab << 8, 0};
    int focus = 0;  // 0 the field, 1 Ok, 2 Cancel
    int result = 0;
    while (!result) {
        bool ext = false;
        int k;
        PushButton &active = buttons[focus == 2 ? 1 : 0];  // Ok is the default
        if (focus == 0) {
            SetCursor(8, 9);
            active.ActivateButton(1);
            uint8_t key = 0;
            ScrollingGetEx(R + 2, C + 1, rev, text, TextLength(text, max), v, max, key, nullptr,
                           kExits);
            k = key;
            ext = k == kScanShiftTab;  // the field's only extended exit
        } else {
            SetCursor(8, 32);
            active.ActivateButton(1);
            k = ReadKey(ext);
        }
        active.ActivateButton(0);
        if (!ext && k == kKeyTab) {
            focus = (focus + 1) % 3;
        } else if (ext && k == kScanShiftTab) {
            focus = (focus + 2) % 3;
        } else if (!ext && (k == kKeyEnter || k == kKeyEsc)) {
            result = (k == kKeyEsc || focus == 2) ? kKeyEsc : kKeyEnter;
        }
    }
    under.Restore();
    return result;
}

uint8_t SearchCharInStringList(const char *const *strings, char ch, uint8_t index, uint8_t count)
{
    if (!strings) return 255;
    for (int i = 0; i < count; ++i) {
        const char *s = strings[i];
        if (s && strnlen(s, size_t(index) + 1) > index && s[index] == ch) return uint8_t(i);
    }
    return 255;
}

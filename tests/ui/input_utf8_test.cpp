// The input field over UTF-8 text: the same editing as the code page 437
// field, counted in characters, in columns where characters are wide.
#include "ui/input.h"

#include <cstring>
#include <string>

#include "uitest.h"

using namespace uitest;

namespace {

class UiInputUtf8 : public ScreenTest {};

const uint16_t kEscEnterWords[] = {27, 13, 0};

// What cells [col, col + n) of a row show, in UTF-8 (a cell of character 0
// shows blank, as a blank does).
std::string Shows(const VideoState &v, int row, int col, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        const char32_t ch = v.cells[row - 1][col - 1 + i].ch;
        if (ch == 0) s += ' ';
        else if (ch < 0x80) s += char(ch);
        else s += "\x7f";  // (the comparisons are of ASCII text and frames)
    }
    return s;
}

// Runs the code page 437 field and the UTF-8 field on the same keys over the
// same ASCII text; both must end alike and show alike at every point the
// script can stop.
TEST_F(UiInputUtf8, AsciiTextIsEditedAsByTheCodePageField)
{
    struct Case {
        const char *text;
        int width, max;
        const char *keys;
    } cases[] = {
        {"HELLO", 20, 10, "\"X\""},
        {"HELLO", 20, 10, "Right \"X\""},
        {"HELLO", 20, 10, "End \"!\""},
        {"HELLO", 20, 10, "Bksp"},
        {"HELLO", 20, 10, "End Bksp Bksp"},
        {"HELLO", 20, 10, "Right Right Bksp"},
        {"HELLO", 20, 10, "Right Del"},
        {"HELLO", 20, 10, "Left Left \"J\""},
        {"AB", 20, 10, "Right Right Right \"C\""},
        {"HELLO", 20, 10, "End Home \"Y\""},
        {"HELLO", 20, 10, "End Del"},
        {"HELLO", 20, 5, "End \"X\""},
        {"HELLO", 20, 10, "Tab \"Q\""},
        {"ABCDEFGHIJ", 5, 20, ""},
        {"ABCDEFGHIJ", 5, 20, "End"},
        {"ABCDEFGHIJ", 5, 20, "End Left Left Left Left Left Left"},
        {"ABCDEFGHIJ", 5, 20, "End Left Left Left Left Left Left Right Right Right Right Right"},
        {"", 3, 20, "\"ABCDEFG\""},
        {"ABCDEFGHIJ", 5, 20, "End Home Del Del"},
        {"ABCDEFGHIJ", 0, 20, "End"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.keys);
        for (const char *end : {"", " Enter", " Esc"}) {
            const std::string keys = std::string(c.keys) + end;
            SetUp();
            char text[32] = {};
            std::strcpy(text, c.text);
            uint8_t key = 0;
            Keys(keys);
            const int n = ScrollingGetEx(3, 10, 0x1E, text, int(std::strlen(text)), c.width, c.max,
                                         key, nullptr, kEscEnterWords);
            const VideoState old = g_captured;

            SetUp();
            std::string utf8 = c.text;
            uint8_t key8 = 0;
            Keys(keys);
            EXPECT_EQ(ScrollingGetUtf8(3, 10, 0x1E, utf8, c.width, c.max, key8, nullptr), n)
                << keys;
            EXPECT_EQ(utf8, text) << keys;
            EXPECT_EQ(key8, key) << keys;
            if (*end) continue;  // (no screen captured: the script did not run out)
            EXPECT_EQ(Shows(g_captured, 3, 10, c.width + 1), Shows(old, 3, 10, c.width + 1)) << keys;
            EXPECT_EQ(g_captured.cursorCol, old.cursorCol) << keys;
        }
    }
}

TEST_F(UiInputUtf8, CharactersNotBytesAndWideOnesInTwoColumns)
{
    struct Case {
        const char *what, *text, *keys;
        int width, max;
        const char *after;
        int result;
        int cursor;  // cursor column (0-based) when the keys ran out before Enter
    } cases[] = {
        {"Left over a two-byte letter", "Café", "End Left Bksp Enter", 20, 15, "Caé", 3, 11},
        {"Del of a CJK character", "写真ab", "Del Enter", 20, 15, "真ab", 3, 9},
        {"Right steps over a wide character", "写真ab", "Right \"x\" Enter", 20, 15, "写xab", 4, 12},
        {"max counts characters", "ФотоФото", "End \"абв\" Enter", 20, 10, "ФотоФотоаб", 10, 19},
        {"End shows what fits in columns", "Фото写真", "End Enter", 6, 15, "Фото写真", 6, 14},
        {"an emoji takes two columns", "a😀b", "End Enter", 20, 15, "a😀b", 3, 13},
        {"Backspace removes a whole emoji", "a😀b", "End Left Bksp Enter", 20, 15, "ab", 2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::string text = c.text;
        uint8_t key = 0;
        Keys(c.keys);
        EXPECT_EQ(ScrollingGetUtf8(3, 10, 0x1E, text, c.width, c.max, key, nullptr), c.result);
        EXPECT_EQ(text, c.after);
        // The same keys without Enter: where the cursor stands.
        SetUp();
        std::string again = c.text;
        std::string keys = c.keys;
        keys.resize(keys.size() - std::strlen(" Enter"));
        Keys(keys);
        ScrollingGetUtf8(3, 10, 0x1E, again, c.width, c.max, key, nullptr);
        EXPECT_EQ(g_captured.cursorCol, c.cursor) << keys;
    }
}

TEST_F(UiInputUtf8, AnyCharacterCanBeTypedAndTheBoxIsGetStrings)
{
    // Typed characters outside code page 437 come as their code points.
    std::string text = "old";
    Keys("\"ΣΊΣΥΦΟΣ 写真 😀\" Enter");
    EXPECT_EQ(GetStringUtf8(0, 0, text, "Enter Search String", 15, 0x70), 13);
    EXPECT_EQ(text, "ΣΊΣΥΦΟΣ 写真 😀");
    // The box is GetString's: the same frame, prompt and field.
    SetUp();
    char plain[32] = "abc";
    Keys("");
    GetString(0, 0, plain, "Enter Search String", 15, 0x70);
    const VideoState old = g_captured;
    SetUp();
    std::string same = "abc";
    Keys("");
    GetStringUtf8(0, 0, same, "Enter Search String", 15, 0x70);
    for (int r = 9; r <= 15; ++r) {
        EXPECT_EQ(Shows(g_captured, r, 1, 80), Shows(old, r, 1, 80)) << r;
        for (int c = 1; c <= 80; ++c) EXPECT_EQ(At(g_captured, r, c), At(old, r, c)) << r << "," << c;
    }
    EXPECT_EQ(g_captured.cursorCol, old.cursorCol);
}

}  // namespace

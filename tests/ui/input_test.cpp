// The scrolling input field, the two prompt boxes and the first-letter
// search over a string list.
#include "ui/input.h"

#include <cstring>
#include <string>

#include "uitest.h"

using namespace uitest;

namespace {

class UiInput : public ScreenTest {};

const char kEscEnter[] = "\x1b\r";

struct EditCase {
    const char *what;
    const char *text;  // initial text
    int max;
    const char *allowed;
    const char *keys;
    int result;
    const char *after;
    const char *exits = kEscEnter;
};

TEST_F(UiInput, EditingKeysAndWriteBack)
{
    const EditCase cases[] = {
        {"first key replaces", "HELLO", 10, nullptr, "\"X\" Enter", 1, "X"},
        {"first key replaces, more typed", "HELLO", 10, nullptr, "\"AB\" Enter", 2, "AB"},
        {"moving, then typing overwrites", "HELLO", 10, nullptr, "Right \"X\" Enter", 5, "HXLLO"},
        {"typing at the end appends", "HELLO", 10, nullptr, "End \"!\" Enter", 6, "HELLO!"},
        {"Backspace at the start removes the first", "HELLO", 10, nullptr, "Bksp Enter", 4, "ELLO"},
        {"Backspace at the end", "HELLO", 10, nullptr, "End Bksp Bksp Enter", 3, "HEL"},
        {"Backspace in the middle", "HELLO", 10, nullptr, "Right Right Bksp Enter", 4, "HLLO"},
        {"Del under the cursor", "HELLO", 10, nullptr, "Right Del Enter", 4, "HLLO"},
        {"Left stops at the start", "HELLO", 10, nullptr, "Left Left \"J\" Enter", 5, "JELLO"},
        {"Right stops at the end", "AB", 10, nullptr, "Right Right Right \"C\" Enter", 3, "ABC"},
        {"Home goes back", "HELLO", 10, nullptr, "End Home \"Y\" Enter", 5, "YELLO"},
        // unchanged or cancelled: the length passed in, text untouched
        {"Del at the end changes nothing", "HELLO", 10, nullptr, "End Del Enter", 5, "HELLO"},
        {"Esc keeps the old text", "HELLO", 10, nullptr, "\"XYZ\" Esc", 5, "HELLO"},
        {"nothing typed", "HELLO", 10, nullptr, "Enter", 5, "HELLO"},
        {"not beyond max", "HELLO", 5, nullptr, "End \"X\" Enter", 5, "HELLO"},
        {"only allowed characters", "12", 10, "0123456789", "End \"a3-4\" Enter", 4, "1234"},
        {"a refused first key", "12", 10, "0123456789", "\"a\" \"3\" Enter", 2, "32"},
        // a typed character outside code page 437 is not cut to a byte ('-' of U+4E2D)
        {"a character code page 437 lacks is no key", "HELLO", 10, nullptr, "End \"\xe4\xb8\xad\" Enter", 5, "HELLO"},
        // outside the exit list Esc and Tab do nothing (but count as a first key)
        {"Esc and Tab not in the list", "HELLO", 10, nullptr, "Esc Tab \"Q\" Enter", 5, "QELLO",
         "\r"},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        char text[32] = {};
        std::strcpy(text, c.text);
        const int len = int(std::strlen(c.text));
        Keys(c.keys);
        uint8_t key = 0;
        EXPECT_EQ(ScrollingGet(3, 10, 0x1E, text, len, 20, c.max, key, c.allowed, c.exits),
                  c.result);
        EXPECT_STREQ(text, c.after);
        ExpectAllKeysUsedNoWait();
    }
}

TEST_F(UiInput, ExitListsByteAndWord)
{
    uint8_t key = 0;
    char text[16] = "AB";
    // A byte list holding the scan codes of Up and Down ends on H and P too.
    const char upDown[] = {0x48, 0x50, 0};
    Keys("\"H\"");
    EXPECT_EQ(ScrollingGet(3, 10, 0x1E, text, 2, 20, 10, key, nullptr, upDown), 2);
    EXPECT_EQ(key, 0x48);
    Keys("Down");
    EXPECT_EQ(ScrollingGet(3, 10, 0x1E, text, 2, 20, 10, key, nullptr, upDown), 2);
    EXPECT_EQ(key, 0x50);
    EXPECT_STREQ(text, "AB");

    // A word list tells them apart: H is typed, Up ends; the exit key is the
    // scan code.
    const uint16_t upWords[] = {0x4800, 27, 0};
    Keys("\"H\" Up");
    EXPECT_EQ(ScrollingGetEx(3, 10, 0x1E, text, 2, 20, 10, key, nullptr, upWords), 1);
    EXPECT_EQ(key, 0x48);
    EXPECT_STREQ(text, "H");
    // An edit ended by an exit other than Esc is written back.
    const uint16_t shiftTab[] = {0x0F00, 0};
    Keys("End \"I\" S-Tab");
    EXPECT_EQ(ScrollingGetEx(3, 10, 0x1E, text, 1, 20, 10, key, nullptr, shiftTab), 2);
    EXPECT_EQ(key, 0x0F);
    EXPECT_STREQ(text, "HI");
    ExpectAllKeysUsedNoWait();
}

TEST_F(UiInput, NullExitListEndsOnEscAndEnter)
{
    uint8_t key = 0;
    char text[16] = "AB";
    Keys("End \"C\" Enter");
    EXPECT_EQ(ScrollingGet(3, 10, 0x1E, text, 2, 20, 10, key, nullptr, nullptr), 3);
    Keys("\"Q\" Esc");
    EXPECT_EQ(ScrollingGetEx(3, 10, 0x1E, text, 3, 20, 10, key, nullptr, nullptr), 3);
    EXPECT_EQ(key, 27);
    EXPECT_STREQ(text, "ABC");
    ExpectAllKeysUsedNoWait();
}

TEST_F(UiInput, TextLongerThanMaxIsClipped)
{
    // The caller names more characters than max: only max are taken, and the
    // write-back stays within max + 1 bytes.
    char text[16] = "ABCDEFGHIJ";
    uint8_t key = 0;
    Keys("End \"Z\" Bksp Enter");
    EXPECT_EQ(ScrollingGet(3, 10, 0x1E, text, 10, 20, 4, key, nullptr, kEscEnter), 3);
    EXPECT_STREQ(text, "ABC");
    EXPECT_STREQ(text + 4, "EFGHIJ");  // past the field's max + 1 bytes: untouched
    // Unchanged: the length passed in comes back, and the text is untouched.
    char other[16] = "ABCDEFGHIJ";
    Keys("Enter");
    EXPECT_EQ(ScrollingGet(3, 10, 0x1E, other, 10, 20, 4, key, nullptr, kEscEnter), 10);
    EXPECT_STREQ(other, "ABCDEFGHIJ");
}

TEST_F(UiInput, FieldDrawingAndScrolling)
{
    char text[32] = "ABCDEFGHIJ";
    uint8_t key = 0;
    // Width 5 over a text of 10: first the first 5 characters in 6 cleared
    // cells, the cursor in the first cell.
    FillPattern();
    const VideoState before = g_video;
    ScrollingGet(3, 10, 0x1E, text, 10, 5, 20, key, nullptr, kEscEnter);
    {
        const VideoState &v = g_captured;
        EXPECT_EQ(Text(v, 3, 10, 6), "ABCDE ");
        for (int c = 10; c <= 15; ++c) EXPECT_EQ(At(v, 3, c), 0x1E);
        EXPECT_EQ(At(v, 3, 16), At(before, 3, 16));
        EXPECT_EQ(v.cursorRow, 2);
        EXPECT_EQ(v.cursorCol, 9);
        EXPECT_EQ(v.cursorStart, 8);  // shown while the field runs
        EXPECT_EQ(v.cursorEnd, 9);
    }
    EXPECT_FALSE(VideoCursorVisible());  // hidden on return

    // With the edit position at the end, the last width - 1 characters are
    // shown and the cursor sits in the last visible cell.
    SetUp();
    Keys("End");
    ScrollingGet(3, 10, 0x1E, text, 10, 5, 20, key, nullptr, kEscEnter);
    EXPECT_EQ(Text(g_captured, 3, 10, 4), "GHIJ");
    EXPECT_EQ(Ch(g_captured, 3, 14), 0);
    EXPECT_EQ(g_captured.cursorCol, 13);

    // Moving back left scrolls only once the cursor reaches the first cell.
    SetUp();
    Keys("End Left Left Left Left Left Left");
    ScrollingGet(3, 10, 0x1E, text, 10, 5, 20, key, nullptr, kEscEnter);
    EXPECT_EQ(Text(g_captured, 3, 10, 5), "EFGHI");
    EXPECT_EQ(g_captured.cursorCol, 9);

    // Typing past the width scrolls the same way.
    SetUp();
    char empty[32] = "";
    Keys("\"ABCDEFG\"");
    ScrollingGet(3, 10, 0x1E, empty, 0, 3, 20, key, nullptr, kEscEnter);
    EXPECT_EQ(Text(g_captured, 3, 10, 2), "FG");
    EXPECT_EQ(g_captured.cursorCol, 11);

    // A width of 0 still gives the cursor a cell: End keeps it on the field.
    SetUp();
    Keys("End");
    ScrollingGet(3, 10, 0x1E, text, 10, 0, 20, key, nullptr, kEscEnter);
    EXPECT_EQ(g_captured.cursorCol, 9);

    // The first key emptied the copy: the old tail is not shown behind it.
    SetUp();
    Keys("\"X\"");
    ScrollingGet(3, 10, 0x1E, text, 10, 5, 20, key, nullptr, kEscEnter);
    EXPECT_EQ(Ch(g_captured, 3, 10), 'X');
    for (int c = 11; c <= 14; ++c) EXPECT_EQ(Ch(g_captured, 3, c), 0);
}

TEST_F(UiInput, GetStringLayoutAndResult)
{
    char text[41] = "old";
    // Prompt of 19: v = 32, W = 32; row 10, column 24.
    FillPattern();
    const VideoState before = g_video;
    Keys("\"new\"");
    EXPECT_EQ(GetString(0, 0, text, "Enter Search String", 40, 0x1F), 27);
    EXPECT_TRUE(SameCells(before, g_video));
    EXPECT_STREQ(text, "old");
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 10, 24), 0xDA);
    EXPECT_EQ(Ch(v, 13, 58), 0xD9);
    EXPECT_EQ(At(v, 10, 24), 0x1F);
    EXPECT_EQ(At(v, 11, 59), 0x08);  // shadow
    EXPECT_EQ(At(v, 14, 60), 0x08);
    EXPECT_EQ(At(v, 14, 61), At(before, 14, 61));
    EXPECT_EQ(Text(v, 11, 25, 19), "Enter Search String");
    EXPECT_EQ(At(v, 11, 25), 0x1F);
    EXPECT_EQ(Text(v, 12, 25, 3), "new");
    for (int c = 25; c <= 57; ++c) EXPECT_EQ(At(v, 12, c), 0xF1);
    EXPECT_EQ(Ch(v, 12, 58), 0xB3);

    SetUp();
    Keys("End \"er\" Enter");
    EXPECT_EQ(GetString(5, 3, text, "Name", 40, 0x1F), 13);
    EXPECT_STREQ(text, "older");
    ExpectAllKeysUsedNoWait();
}

TEST_F(UiInput, GetStringFieldWidth)
{
    // 40 characters typed into a field of max 40: the cell shown first tells
    // the visible width (last width - 1 characters shown).
    const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    struct WidthCase {
        const char *prompt;
        int fieldCol;
        char firstShown;
    };
    const WidthCase cases[] = {
        {"Short prompt", 25, typed[9]},                      // W 32, v 32
        {"A prompt of exactly 30 chars..", 24, typed[8]},    // W 34, v 33
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.prompt);
        SetUp();
        char text[41] = "";
        Keys("\"" + typed + "\"");
        GetString(0, 0, text, c.prompt, 40, 0x70);
        EXPECT_EQ(Ch(g_captured, 12, c.fieldCol), uint8_t(c.firstShown));
    }
}

struct BoxCase {
    const char *keys;
    int result;
    const char *after;
};

TEST_F(UiInput, GetStringExFocusAndResult)
{
    const BoxCase cases[] = {
        {"\"ABC\" Enter", 13, "ABC"},
        {"\"ABC\" Esc", 27, "OLD"},
        {"\"ABC\" Tab Enter", 13, "ABC"},
        // Cancel: already stored by the field's Tab
        {"\"ABC\" Tab Tab Enter", 27, "ABC"},
        {"S-Tab Enter", 27, "OLD"},
        {"S-Tab S-Tab Enter", 13, "OLD"},
        {"Tab Tab Tab \"X\" Enter", 13, "X"},
        {"Tab \"q\" Right Enter", 13, "OLD"},  // other keys on a button do nothing
        {"Tab Esc", 27, "OLD"},
    };
    for (const BoxCase &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        char text[41] = "OLD";
        Keys(c.keys);
        EXPECT_EQ(GetStringEx(0, 0, text, "Enter File Name", 40, 0x70), c.result);
        EXPECT_STREQ(text, c.after);
        ExpectAllKeysUsedNoWait();
    }
}

TEST_F(UiInput, GetStringExLayout)
{
    char text[41] = "";
    // W = 36: the frame spans 39 columns; row 9, column 22.
    FillPattern();
    const VideoState before = g_video;
    GetStringEx(0, 0, text, "Enter File Name", 40, 0x70);
    EXPECT_TRUE(SameCells(before, g_video));
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 9, 22), 0xDA);
    EXPECT_EQ(Ch(v, 15, 60), 0xD9);
    EXPECT_EQ(At(v, 16, 62), 0x08);
    EXPECT_EQ(Text(v, 10, 23, 15), "Enter File Name");
    EXPECT_EQ(At(v, 11, 23), 0x07);
    EXPECT_EQ(At(v, 11, 59), 0x07);  // the field's v + 1 cells reach the frame
    EXPECT_EQ(Ch(v, 11, 60), 0xB3);
    EXPECT_EQ(At(v, 11, 60), 0x70);
    // Ok is drawn active while the field has the focus
    EXPECT_EQ(Text(v, 13, 30, 8), "\x10  Ok  \x11");
    EXPECT_EQ(At(v, 13, 30), 0xF4);
    EXPECT_EQ(Text(v, 13, 44, 8), " Cancel ");
    EXPECT_EQ(Ch(v, 13, 52), 0xDC);  // button shadow
    EXPECT_EQ(v.cursorStart, 8);

    // The focus on Cancel: Cancel active, Ok normal, cursor hidden.
    SetUp();
    Keys("S-Tab");
    GetStringEx(0, 0, text, "Enter File Name", 40, 0x70);
    EXPECT_EQ(Text(g_captured, 13, 30, 8), "   Ok   ");
    EXPECT_EQ(Text(g_captured, 13, 44, 8), "\x10" "Cancel\x11");
    EXPECT_EQ(g_captured.cursorStart, 8);
    EXPECT_EQ(g_captured.cursorEnd, 32);
}

TEST_F(UiInput, BoxesInReportModeDrawNothing)
{
    UiSetReportMode(true);
    char text[41] = "OLD";
    const VideoState before = g_video;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetString(0, 0, text, "Enter Search String", 40, 0x70), 27);
    EXPECT_EQ(GetStringEx(0, 0, text, "Enter File Name", 40, 0x70), 27);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Enter Search String\nEnter File Name\n");
    EXPECT_TRUE(SameCells(before, g_video));
    EXPECT_STREQ(text, "OLD");
    ExpectAllKeysUsedNoWait();
}

TEST_F(UiInput, SearchCharInStringList)
{
    const char *const drives[] = {"A:", "C:", nullptr, "C2", "D"};
    EXPECT_EQ(SearchCharInStringList(drives, 'C', 0, 5), 1);  // the first of several
    EXPECT_EQ(SearchCharInStringList(drives, 'D', 0, 5), 4);
    EXPECT_EQ(SearchCharInStringList(drives, 'c', 0, 5), 255);  // case-sensitive
    EXPECT_EQ(SearchCharInStringList(drives, '2', 1, 5), 3);
    EXPECT_EQ(SearchCharInStringList(drives, 'D', 0, 4), 255);  // beyond count
    EXPECT_EQ(SearchCharInStringList(drives, '\0', 1, 5), 255);  // "D" has no index 1
    EXPECT_EQ(SearchCharInStringList(drives, 'x', 7, 5), 255);
    EXPECT_EQ(SearchCharInStringList(nullptr, 'A', 0, 5), 255);
}

}  // namespace

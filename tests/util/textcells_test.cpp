// UTF-8 and UTF-16 conversion and the columns text takes on the screen.
#include <gtest/gtest.h>

#include <string>

#include "util/textcells.h"
#include "util/utf8.h"

namespace {

TEST(Utf8, DecodeGivesCharactersAndReplacesWhatIsNotUtf8)
{
    struct Case {
        const char *what;
        std::string bytes;
        std::u32string chars;
    };
    const Case cases[] = {
        {"ASCII", "az", U"az"},
        {"two to four bytes", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", U"\u00e9\u4e2d\U0001F600"},
        {"stray continuation byte", "a\x80z", U"a\uFFFDz"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // a sequence cut short is one U+FFFD, and what follows still decodes
        {"cut short before ASCII", "\xe4\xb8" "A", U"\uFFFDA"},
        {"cut short at the end", "x\xf0\x9f\x98", U"x\uFFFD"},
        {"bytes F5-FF", "\xf5\xff", U"\uFFFD\uFFFD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8ToUtf32(c.bytes), c.chars);
    }
    std::string out;
    EncodeUtf8(out, 0xD800);
    EncodeUtf8(out, 0x110000);
    EncodeUtf8(out, 0x10FFFF);
    EXPECT_EQ(out, "\xef\xbf\xbd\xef\xbf\xbd\xf4\x8f\xbf\xbf");
    EXPECT_EQ(Utf32ToUtf8(U"a\u00e9\u4e2d\U0001F600"), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
}

TEST(Utf8, Utf16JoinsPairsAndReplacesLoneSurrogates)
{
    struct Case {
        const char *what;
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {"BMP", u"a\u00e9\u4e2d", "a\xc3\xa9\xe4\xb8\xad"},
        {"pair", u"\xD83D\xDE00!", "\xf0\x9f\x98\x80!"},
        {"lone high before a letter", u"\xD83Dx", "\xef\xbf\xbdx"},
        {"lone low", u"\xDE00", "\xef\xbf\xbd"},
        {"high at the end", u"a\xD83D", "a\xef\xbf\xbd"},
        {"two highs, then low", u"\xD83D\xD83D\xDE00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf16ToUtf8(c.units.data(), c.units.size()), c.utf8);
    }
    EXPECT_EQ(Utf16ToUtf8(nullptr, 3), "");
}

TEST(TextCells, ColumnsOfText)
{
    struct Case {
        const char *text;
        int cells;
    };
    const Case cases[] = {
        {"", 0},
        {"hello", 5},
        {"\u2554\u2550\u2557", 3},                  // box drawing
        {"\u0416\u0443\u043a", 3},                  // Cyrillic
        {"\u4e2d\u6587", 4},                        // CJK: two columns each
        {"\U0001F600", 2},                          // emoji
        {"\u0633\u0644\u0627\u0645", 4},            // Arabic
        {"e\u0301", 1},                             // decomposed: one column
        {"\u00e9", 1},                              // precomposed
        {"q\u0301\u0302\u0303", 1},                 // marks with no precomposed form
        {"\u0301", 1},                              // a mark alone, on a blank
        {"a\x01" "b", 3},                           // a control character: U+FFFD
        {"a\u200bb", 3},                            // zero-width space: U+FFFD
        {"\u2764\ufe0f", 1},                        // variation selector dropped
        {"a\xff", 2},                               // invalid UTF-8: U+FFFD
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf8Cells(c.text), c.cells);
    }
    EXPECT_EQ(CodePointCells(U'a'), 1);
    EXPECT_EQ(CodePointCells(0x4E2D), 2);
    EXPECT_EQ(CodePointCells(0x301), 0);
    EXPECT_EQ(CodePointCells(0x85), -1);
    EXPECT_EQ(NfcUtf8("e\u0301"), "\u00e9");
}

TEST(TextCells, FitCutsAtACharacterWithAnEllipsis)
{
    struct Case {
        const char *text;
        int cells;
        const char *fit;
    };
    const Case cases[] = {
        {"hello", 5, "hello"},                       // fits: as it is
        {"e\u0301", 1, "e\u0301"},                   // fits, not normalised
        {"hello", 4, "hel\u2026"},
        {"hello", 1, "\u2026"},
        {"hello", 0, ""},
        {"\u4e2d\u6587\u5b57", 5, "\u4e2d\u6587\u2026"},   // 2 + 2 + 1
        {"\u4e2d\u6587\u5b57", 4, "\u4e2d\u2026"},         // the second would leave no room
        {"ab\u4e2d", 3, "ab\u2026"},
        {"q\u0301\u0302xyz", 3, "q\u0301\u0302x\u2026"},    // the marks stay with q
        {"e\u0301e\u0301e\u0301", 2, "\u00e9\u2026"},       // cut text in NFC
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.cells));
        const std::string fit = FitUtf8(c.text, c.cells);
        EXPECT_EQ(fit, c.fit);
        EXPECT_LE(Utf8Cells(fit), std::max(c.cells, 0));
    }
}

}  // namespace

// Shell patterns matched ignoring case by Unicode simple case folding.
#include <gtest/gtest.h>

#include "util/foldglob.h"

TEST(FoldGlob, PatternsAndNames)
{
    const struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.TXT", "notes.txt", true},
        {"*.TXT", "notes.txt.bak", false},
        {"n?tes.*", "NOTES.TXT", true},
        {"n?tes", "ntes", false},
        {"*", "", true},
        {"?", "", false},
        {"a*b*c", "aXXbYYbZZc", true},
        {"a*b*c", "aXXbYYbZZ", false},
        {"[a-c]x", "Bx", true},
        {"[!a-c]x", "bx", false},
        {"[^a-c]x", "dx", true},
        {"[]]x", "]x", true},
        {"\\*x", "*x", true},
        {"\\*x", "ax", false},
        {"[abc", "[abc", true},  // (no closing ']': a plain '[')
        {"заметки*", "ЗАМЕТКИ Летом.txt", true},
        {"σίσυφος*", "ΣΊΣΥΦΟΣ και", true},  // final and medial sigma fold alike
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
        {"?.jpg", "写.JPG", true},       // one character, not one byte
        {"?.jpg", "写真.JPG", false},
        {"emoji-?-*", "emoji-😀-file.txt", true},
        {"café", "cafe\xCC\x81", true},  // NFC: é is e + U+0301
        {"cafe\xCC\x81*", "CAFÉ.txt", true},
        {"caf?", "cafe\xCC\x81", true},  // one character, however it is encoded
        {"STRASSE", "straße", false},     // simple folding only: ß stays one character
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(FoldGlob(c.pattern).Matches(c.name), c.match);
    }
}

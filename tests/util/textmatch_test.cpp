// Matching texts as they read: letter case by simple case folding, accents
// however they are encoded.
#include "util/textmatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Finds(const std::string &name, const std::string &typed)
{
    return FoldedContains(FoldForMatch(name), FoldForMatch(typed));
}

TEST(UtilTextMatch, FindsATypedTextInANameAsItReads)
{
    struct Case {
        const char *name, *typed;
        bool found;
    } cases[] = {
        {"README.TXT", "rEaD", true},
        {"README.TXT", "me.t", true},                // anywhere in the name
        {"README.TXT", "readme.txt.", false},
        {"ΣΊΣΥΦΟΣ και σίσυφος.txt", "σίσυφος", true},  // Greek capitals and final sigma
        {"ΣΊΣΥΦΟΣ και σίσυφος.txt", "ΣΊΣΥΦΟΣ", true},
        {"ЗАМЕТКИ Летом.txt", "заметки л", true},    // Cyrillic
        {"ЗАМЕТКИ Летом.txt", "ЛЕТОМ", true},
        {"Cafe\u0301 decomposed.txt", "caf\u00e9", true},   // decomposed name, precomposed text
        {"Caf\u00e9 Menu.txt", "CAFE\u0301", true},         // and the other way round
        {"Cafe decomposed.txt", "caf\u00e9", false},        // an accent is not nothing
        {"x\u0308\u1ef5 marks.txt", "X\u0308", true},        // no precomposed form at all
        {"x\u0308\u1ef5 marks.txt", "x marks", false},
        {"emoji-\U0001F600-file.txt", "\U0001F600-F", true},  // outside the BMP
        {"家族の写真-2024年.jpg", "写真-2024", true},
        {"تقرير السنة.txt", "السنة", true},
        {"Straße", "STRASSE", false},  // simple folding: ß stays one letter
        {"ǅemal", "ǆ", true},          // a title-case letter folds to the small one
        {"anything", "", true},
    };
    for (const Case &c : cases) EXPECT_EQ(Finds(c.name, c.typed), c.found) << c.name << " / " << c.typed;
}

TEST(UtilTextMatch, FoldedFormIsNfcOfTheFoldedLetters)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"ABC", "abc"},
        {"E\u0301", "\u00e9"},            // composed
        {"\u212b", "\u00e5"},              // ANGSTROM SIGN: NFC Å, folded å
        {"\u1e9e", "\u00df"},              // capital sharp s folds to ß (simple mapping)
        {"\xff\xfe" "a", "\ufffd\ufffd" "a"},  // invalid UTF-8 as U+FFFD
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(FoldForMatch(c.in), c.out) << c.in;
}

}  // namespace

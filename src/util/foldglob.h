// Shell patterns over names, matched ignoring case: '*' any run of
// characters, '?' one character, "[...]" one of a set ("[a-z]" ranges, "[!...]"
// or "[^...]" its complement, a ']' first in the set stands for itself), a
// backslash takes the next character as it is. Characters are Unicode code
// points of UTF-8 text, compared in NFC by their simple case folding (so
// "ПРИВЕТ*" matches "привет.txt", "Σ" matches "σ" and "ς", and "café"
// matches "cafe" followed by a combining acute).
#pragma once
#include <string>
#include <vector>

class FoldGlob {
public:
    explicit FoldGlob(const std::string &pattern);
    bool Matches(const std::string &utf8) const;
    bool Matches(const char *s, size_t n) const;

private:
    struct Item {
        enum Kind : unsigned char { kChar, kAny, kStar, kSet } kind;
        char32_t c = 0;        // kChar: the folded character
        bool negated = false;  // kSet
        std::u32string ranges; // kSet: pairs of folded first and last
    };
    bool InSet(const Item &it, char32_t c) const;
    std::vector<Item> m_items;
};

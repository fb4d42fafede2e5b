// UTF-8 and UTF-16 text: decoding, encoding and conversion between them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char32_t kReplacementChar = 0xFFFD;

// The character at pos of s, moving pos past it (pos must be < s.size()).
// What is not valid UTF-8 - a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short - is U+FFFD, and
// pos moves past the longest start of a valid sequence there (at least one
// byte), as Unicode recommends.
char32_t DecodeUtf8(std::string_view s, size_t &pos);

// Appends the UTF-8 form of u; a surrogate or a value past U+10FFFF is
// written as U+FFFD.
void EncodeUtf8(std::string &out, char32_t u);

// Every character of s (DecodeUtf8 for each), and back.
std::u32string Utf8ToUtf32(std::string_view s);
std::string Utf32ToUtf8(std::u32string_view s);

// Appends n UTF-16 units, unit i given by at(i), as UTF-8: surrogate pairs
// joined, a surrogate without its partner as U+FFFD.
template <class UnitAt>
void AppendUtf16AsUtf8(std::string &out, size_t n, UnitAt at)
{
    for (size_t i = 0; i < n; i++) {
        char32_t c = at(i);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            const char32_t lo = at(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                EncodeUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
                i++;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = kReplacementChar;
        EncodeUtf8(out, c);
    }
}

// n UTF-16 units as UTF-8 (AppendUtf16AsUtf8).
std::string Utf16ToUtf8(const char16_t *units, size_t n);

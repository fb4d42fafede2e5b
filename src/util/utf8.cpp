/*
 * Converts text between UTF-8, UTF-32 and UTF-16, replacing malformed input instead of failing.
 * Decoding takes the length and second-byte range from the lead byte, then shifts in six bits per
 * continuation byte, with the caller's position carrying progress from call to call. The
 * whole-string conversions are loops over the single-character ones.
 */
#include "util/utf8.h"

namespace {

// The bytes a sequence takes from its lead byte, and the range its second
// byte must lie in (which rules out overlong forms, surrogates and values
// past U+10FFFF); 0 for a byte that leads nothing.
struct Lead {
    int length;
    uint8_t lo, hi;
};

Lead LeadOf(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    // Must come before the E1 to EF test, which also matches ED and would let surrogates through.
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

char32_t DecodeUtf8(std::string_view s, size_t &pos)
{
    const uint8_t b = uint8_t(s[pos]);
    if (b < 0x80) {
        pos++;
        return b;
    }
    const Lead lead = LeadOf(b);
    if (lead.length == 0) {
        pos++;
        return kReplacementChar;
    }
    char32_t u = b & (lead.length == 2 ? 0x1F : lead.length == 3 ? 0x0F : 0x07);
    size_t i = pos + 1;
    for (int k = 1; k < lead.length; k++, i++) {
        const uint8_t c = i < s.size() ? uint8_t(s[i]) : 0;
        const uint8_t lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
        if (i >= s.size() || c < lo || c > hi) {
            // The byte that failed stays unread and starts the next call: E2 82 41 gives U+FFFD,
            // then 'A'.
            pos = i;
            return kReplacementChar;
        }
        u = (u << 6) | (c & 0x3F);
    }
    pos = i;
    return u;
}

void EncodeUtf8(std::string &out, char32_t u)
{
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = kReplacementChar;
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

std::u32string Utf8ToUtf32(std::string_view s)
{
    std::u32string out;
    // Enough for any input, since each decoded character uses up at least one byte.
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) out += DecodeUtf8(s, pos);
    return out;
}

std::string Utf32ToUtf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t u : s) EncodeUtf8(out, u);
    return out;
}

std::string Utf16ToUtf8(const char16_t *units, size_t n)
{
    std::string out;
    out.reserve(n);
    // Null units give an empty string, even when n is above 0.
    if (units) AppendUtf16AsUtf8(out, n, [units](size_t i) { return char32_t(units[i]); });
    return out;
}

/*
 * Lays Unicode text out in screen cells. Text is decoded from UTF-8 and normalised to NFC, then
 * AddCharacter sorts each code point by KindOf into a new glyph, a mark on the previous glyph, or
 * nothing visible. Each glyph's end is an index into the normalised text, not into the UTF-8
 * bytes, so cutting at a glyph needs the text that LayoutUtf8 hands back. The width and cutting
 * functions are built on that layout.
 */
#include "util/textcells.h"

#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <cwchar>
#include <memory>

#include "util/utf8.h"

namespace {

// What a character does on the screen.
enum Kind : uint8_t { kControl, kMark, kDropped, kNarrow, kWide };

// The C.UTF-8 locale's character type, for wcwidth independent of the
// user's locale; null where the C library has no UTF-8 locale.
locale_t Utf8Locale()
{
    // Created on the first call and kept for the rest of the program, so it is never freed.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
        return l;
    }();
    return loc;
}

// wcwidth in the UTF-8 locale; from the Unicode properties (ICU) where
// there is none.
int RawWidth(char32_t u)
{
    if (locale_t loc = Utf8Locale()) {
        // uselocale switches the calling thread only, and the old locale is put back before
        // returning, so the caller's locale is unchanged.
        const locale_t old = uselocale(loc);
        const int w = wcwidth(wchar_t(u));
        uselocale(old);
        return w;
    }
    const int type = u_charType(UChar32(u));
    // Keeps wcwidth's convention: -1 for what cannot be printed, 0 for what takes no cell.
    if (type == U_CONTROL_CHAR || type == U_SURROGATE || type == U_UNASSIGNED) return -1;
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
    const int eaw = u_getIntPropertyValue(UChar32(u), UCHAR_EAST_ASIAN_WIDTH);
    return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
}

bool IsVariationSelector(char32_t u)
{
    return (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF) || (u >= 0x180B && u <= 0x180D);
}

Kind ComputeKind(char32_t u)
{
    const int w = RawWidth(u);
    if (w == 2) return kWide;
    if (w == 1) return kNarrow;
    if (w < 0) return kControl;
    // Must come before the mark test, since variation selectors are themselves non-spacing marks
    // and would otherwise take up a mark slot.
    if (IsVariationSelector(u)) return kDropped;
    const int type = u_charType(UChar32(u));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK)
        return kMark;
    return kControl;  // zero-width and combining with nothing
}

// The kinds of the Basic Multilingual Plane, worked out once; the rest is
// asked each time (rare).
Kind KindOf(char32_t u)
{
    // ASCII and the C1 controls are answered before the table is touched, so plain text does not
    // cause it to be built.
    if (u >= 0x20 && u < 0x7F) return kNarrow;
    if (u < 0xA0) return kControl;
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return kControl;
    if (u >= 0x10000) return ComputeKind(u);
    static const std::unique_ptr<uint8_t[]> table = [] {
        std::unique_ptr<uint8_t[]> t(new uint8_t[0x10000]);
        for (char32_t c = 0; c < 0x10000; c++)
            t[c] = c < 0xA0 ? (c >= 0x20 && c < 0x7F ? kNarrow : kControl)
                   : (c >= 0xD800 && c <= 0xDFFF) ? kControl : ComputeKind(c);
        return t;
    }();
    return Kind(table[u]);
}

// NFC of a text in UTF-32, through ICU's UTF-16 normaliser; the text as it
// is when nothing in it can change (all below U+0300) or ICU fails.
std::u32string Nfc(std::u32string text)
{
    bool plain = true;
    for (char32_t u : text) plain = plain && u < 0x300;
    if (plain) return text;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err)) return text;
    std::u16string src;
    src.reserve(text.size());
    for (char32_t u : text) {
        if (u >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give 0xD83D and the lower ten
            // bits 0x200 give 0xDE00.
            src += char16_t(0xD800 + ((u - 0x10000) >> 10));
            src += char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            src += char16_t(u);
        }
    }
    // NFC lengthens UTF-16 text at most threefold, so one call is enough; if ICU still reports an
    // error, the text is returned as it came.
    std::u16string dst(src.size() * 3 + 8, u'\0');
    const int32_t n = unorm2_normalize(nfc, reinterpret_cast<const UChar *>(src.data()), int32_t(src.size()),
                                       reinterpret_cast<UChar *>(dst.data()), int32_t(dst.size()), &err);
    if (U_FAILURE(err)) return text;
    std::u32string out;
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; i++) {
        char32_t c = dst[size_t(i)];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(dst[size_t(i) + 1]) - 0xDC00);
            i++;
        }
        out += c;
    }
    return out;
}

// Adds u, the character at index i of the normalised text, to the glyphs.
void AddCharacter(std::vector<TextGlyph> &out, char32_t u, uint32_t i)
{
    TextGlyph g;
    g.end = i + 1;
    switch (KindOf(u)) {
    case kDropped:
        // The preceding glyph's range takes in the dropped character, so a cut after that glyph
        // keeps it. At the start of the text it yields no glyph.
        if (!out.empty()) out.back().end = i + 1;
        return;
    case kMark:
        if (!out.empty()) {
            TextGlyph &base = out.back();
            base.end = i + 1;
            // The mark goes into the first free slot. When all are taken it is not stored, but the
            // glyph's end already covers it.
            for (char32_t &m : base.marks)
                if (!m) {
                    m = u;
                    break;
                }
            return;
        }
        g.marks[0] = u;  // nothing to join: shown on a blank
        break;
    case kControl:
        g.ch = kReplacementChar;
        break;
    case kNarrow:
        g.ch = u;
        break;
    case kWide:
        g.ch = u;
        g.width = 2;
        break;
    }
    out.push_back(g);
}

}  // namespace

// The cells a single code point takes: 2, 1 or 0, or -1 when it cannot be printed.
int CodePointCells(char32_t u)
{
    switch (KindOf(u)) {
    case kWide: return 2;
    case kNarrow: return 1;
    case kMark:
    case kDropped: return 0;
    case kControl: break;
    }
    // kControl also holds zero-width characters that are not marks. Those give 0 here, while real
    // controls, surrogates and values past U+10FFFF give -1.
    return u > 0x10FFFF || u < 0xA0 || (u >= 0xD800 && u <= 0xDFFF) || RawWidth(u) < 0 ? -1 : 0;
}

TextGlyph GlyphOf(char32_t u)
{
    // With an empty list a mark has no base to join and becomes a glyph of its own; a dropped
    // character leaves the list empty and gives a default glyph.
    std::vector<TextGlyph> one;
    AddCharacter(one, u, 0);
    return one.empty() ? TextGlyph{} : one.front();
}

std::u32string NfcCodePoints(std::string_view utf8)
{
    return Nfc(Utf8ToUtf32(utf8));
}

std::string NfcUtf8(std::string_view utf8)
{
    return Utf32ToUtf8(NfcCodePoints(utf8));
}

void LayoutUtf8(std::string_view utf8, std::vector<TextGlyph> &out, std::u32string *nfc)
{
    out.clear();
    const std::u32string text = NfcCodePoints(utf8);
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) AddCharacter(out, text[i], uint32_t(i));
    if (nfc) *nfc = text;
}

int Utf8Cells(std::string_view utf8)
{
    // Printable ASCII takes one cell per byte and is unchanged by NFC, so the byte count is the
    // answer without a layout.
    bool ascii = true;
    for (char c : utf8) ascii = ascii && c >= 0x20 && c < 0x7F;
    if (ascii) return int(utf8.size());
    std::vector<TextGlyph> glyphs;
    LayoutUtf8(utf8, glyphs);
    int cells = 0;
    for (const TextGlyph &g : glyphs) cells += g.width;
    return cells;
}

std::string FitUtf8(std::string_view utf8, int cells)
{
    if (cells <= 0) return std::string();
    std::vector<TextGlyph> glyphs;
    std::u32string text;
    LayoutUtf8(utf8, glyphs, &text);
    int total = 0;
    for (const TextGlyph &g : glyphs) total += g.width;
    // Text that fits is returned byte for byte, not in its normalised form.
    if (total <= cells) return std::string(utf8);
    int used = 0;
    uint32_t end = 0;
    for (const TextGlyph &g : glyphs) {
        // One cell is kept for the ellipsis. With three wide characters and cells = 4, the first
        // brings used to 2 and the second would make 4 > 3, so the result is one character and the
        // ellipsis.
        if (used + g.width > cells - 1) break;
        used += g.width;
        end = g.end;
    }
    // Cutting at a glyph's end keeps a base character together with its marks.
    std::string out = Utf32ToUtf8(std::u32string_view(text).substr(0, end));
    out += "\u2026";
    return out;
}

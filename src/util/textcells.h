// How Unicode text takes the columns of a text screen.
//
// The widths are those of a terminal in a UTF-8 locale (wcwidth of the C.UTF-8
// locale, whatever locale the user runs in): most characters take one column,
// East Asian wide ones and most emoji two. Text is normalised to NFC first
// (ICU), so a decomposed accent is shown as its precomposed character where
// there is one; a combining mark that still remains joins the character
// before it (at most kGlyphMarks of them; more are dropped). A control
// character, or any other character that takes no column and combines with
// nothing (zero-width spaces and joiners, direction marks), shows as U+FFFD,
// so that none reaches the terminal; variation selectors are dropped.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kGlyphMarks = 2;

// What one character or character with its marks shows as: `width` columns.
struct TextGlyph {
    char32_t ch = ' ';
    char32_t marks[kGlyphMarks] = {};
    uint8_t width = 1;   // 1 or 2
    uint32_t end = 0;    // index in the normalised text just past this glyph
};

// The columns u takes on the terminal: 1 or 2; 0 for a character that takes
// none (combining marks, format characters); -1 for a control character or
// a value that is no character.
int CodePointCells(char32_t u);

// The glyph of u written alone (a combining mark on a blank).
TextGlyph GlyphOf(char32_t u);

// The NFC form of text (invalid UTF-8 as U+FFFD).
std::u32string NfcCodePoints(std::string_view utf8);
std::string NfcUtf8(std::string_view utf8);

// The glyphs of text, in order; nfc (if given) gets the normalised text the
// glyphs' `end` indexes.
void LayoutUtf8(std::string_view utf8, std::vector<TextGlyph> &out, std::u32string *nfc = nullptr);

// The columns text takes (the sum of its glyphs' widths).
int Utf8Cells(std::string_view utf8);

// text when it takes at most `cells` columns; otherwise its first glyphs
// (in NFC, never a character cut from its marks, nor a wide one in half)
// followed by "…" (U+2026), cells columns or one less in all. "" for
// cells <= 0.
std::string FitUtf8(std::string_view utf8, int cells);

// Code page 437, the character set of the toolkit's text, as Unicode. The
// screen cells hold Unicode: a code page 437 byte written to the screen is
// stored as its glyph here.
#pragma once
#include <cstdint>
#include <string>

// Unicode of each code page 437 character. The control codes show as their
// glyphs, 7Fh as a house; character 0 shows as a blank.
extern const char32_t kCp437ToUnicode[256];

// The UTF-8 form of one cell character.
std::string Cp437ToUtf8(uint8_t ch);

// The cell character of a code page 437 byte: its glyph, and 0 as 0 (a cell
// that shows blank, as on the PC).
inline char32_t Cp437ToCell(uint8_t ch) { return ch ? kCp437ToUnicode[ch] : 0; }

// The code page 437 byte whose cell character is u (the inverse of
// Cp437ToCell, the control glyphs and 7Fh included); -1 if none.
int CellToCp437(char32_t u);

// The code page 437 character for a Unicode character typed or written in a
// script: ASCII 20h-7Eh as itself, 80h-FFh from the table; -1 if none.
int UnicodeToCp437(char32_t u);

// Appends the UTF-8 encoding of u.
void AppendUtf8(std::string &out, char32_t u);

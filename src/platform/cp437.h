// Code page 437, the character set of the text screen, as Unicode. Cells
// stay bytes; the table is applied only when the screen is shown.
#pragma once
#include <cstdint>
#include <string>

// Unicode of each code page 437 character. The control codes show as their
// glyphs, 7Fh as a house; character 0 shows as a blank.
extern const char32_t kCp437ToUnicode[256];

// The UTF-8 form of one cell character.
std::string Cp437ToUtf8(uint8_t ch);

// The code page 437 character for a Unicode character typed or written in a
// script: ASCII 20h-7Eh as itself, 80h-FFh from the table; -1 if none.
int UnicodeToCp437(char32_t u);

// Appends the UTF-8 encoding of u.
void AppendUtf8(std::string &out, char32_t u);

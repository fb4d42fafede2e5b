// The escapes of the tab-separated outputs (the listing, a save's report):
// a name field stays on its line, reads back exactly, and brings no control
// character to a terminal that shows it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A tab as \t, a line feed as \n, a backslash as \\, and every other control
// character (C0, DEL, and the C1 controls U+0080 to U+009F, two bytes in
// UTF-8) as \xHH for each of its bytes.
void AppendFieldByteEscape(std::string &out, uint8_t c);
// Whether byte c of a name is written as an escape, and whether c and the
// byte after it (0 at the end) are a C1 control.
constexpr bool FieldByteNeedsEscape(uint8_t c) { return c < 0x20 || c == 0x7F || c == '\\'; }
constexpr bool FieldStartsC1(uint8_t c, uint8_t next)
{
    return c == 0xC2 && next >= 0x80 && next <= 0x9F;
}
// Appends UTF-8 text s[0, n) with its escapes.
void AppendEscapedField(std::string &out, const char *s, size_t n);
inline void AppendEscapedField(std::string &out, const std::string &s)
{
    AppendEscapedField(out, s.data(), s.size());
}

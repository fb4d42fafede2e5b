// Typed file-name patterns brought into the fixed 8.3 wildcard form the file
// filters store and match: a name part of exactly 8 characters and an
// extension part of exactly 3 wherever a '*' stood, the '*' becoming as many
// '?' as the part needs ("*.TXT" -> "????????.TXT", "A*" -> "A???????").
// Texts are taken as they come: callers upper-case them first, and no
// character is checked for DOS validity.
#pragma once
#include <string>
#include <string_view>

// Bytes a normalized pattern needs: 8 + '.' + 3 characters and a NUL.
constexpr int kGoodNameSize = 13;

// The normalized form of a typed pattern, at most 12 characters:
//  - a leading '.' gets a '*' put before it (".BAK" is "*.BAK");
//  - the run of dots that follows the first '.' collapses to that one dot;
//  - the text before the first '.' is the name part, the text after it the
//    extension part; each goes through ParseName (widths 8 and 3);
//  - the result is the name, then '.' and the extension when the extension
//    is not empty.
std::string MakeGoodName(std::string_view source);
// The same into a caller's buffer of at least kGoodNameSize bytes.
void MakeGoodName(char *destination, const char *source);

// The source with the dots directly after its first '.' dropped: the text
// before the first '.', one '.', and the text after the run of dots (nothing
// when the text ends in dots). Later dots stay: "A..B.C" is "A.B.C".
std::string MoveToDot(std::string_view source);

// One part in fixed form. Without '*': the first `width` characters of the
// part. With '*': the text before the first '*' (prefix), `width` - prefix -
// suffix characters '?', then the text after that run of '*' (suffix), where
// only the first run is expanded (a later '*' is copied as it stands).
// Exactly `width` characters then; when prefix and suffix are together
// longer than the part, no '?' is put in and prefix followed by suffix is cut
// to `width` (a longer part could never match an 8.3 name anyway).
std::string ParseName(std::string_view part, int width);

// The first character of `text` that differs from `c`, or null when the text
// ends first (also for a null text).
const char *charnotat(const char *text, char c);

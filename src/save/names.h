// The names a save gives on the target: made safe (nothing from the volume
// steers a path), fitted to what a file name may hold, and the next forms of
// a name that is taken.
#pragma once
#include <cstddef>
#include <string>

// What the file system gets for a name from the volume: no '/', NUL or
// control character, never "." or "..", and no dot at the end (DOS and
// Windows drop it; a file system that keeps it would make a different name).
std::string SafeName(const std::string &name);
// The 8.3 name of an entry as a UTF-8 file name: BASE.EXT, or BASE without
// an extension (code page 437 characters as their Unicode).
std::string DosNameUtf8(const char *base, const char *ext);
// A UTF-8 text cut to at most max bytes without splitting a character.
std::string CutUtf8(const std::string &s, size_t max);
// The next form of a taken 8.3 name: BASE~N.EXT with the base cut so that
// it keeps 8 characters at most.
std::string TildeForm(const std::string &name, unsigned n);
// A long name as a file name: at most 255 bytes, cut at a character before
// its extension.
std::string FitLongName(const std::string &name);
// The next form of a taken long name: "NAME (N).EXT".
std::string NumberedForm(const std::string &name, unsigned n);
// An error that means the target file system does not take the name (as
// opposed to a failing disk or a full one).
bool NameRefused(int err);
// A name with the characters that FAT and NTFS targets refuse in file
// names replaced by '_' (what a refused long name is tried as next).
std::string PortableName(const std::string &name);

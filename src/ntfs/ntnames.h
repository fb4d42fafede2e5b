// Names and time stamps of NTFS directory entries, as the engine shows them:
// 8.3 names from $FILE_NAME characters, the aliases given to files that have
// no DOS name, the code page 437 form of a name, UTF-8 long names and DOS
// dates. Pure functions; the engine's listing code uses them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// $FILE_NAME name spaces.
constexpr uint8_t kNameSpacePosix = 0;
constexpr uint8_t kNameSpaceWin32 = 1;
constexpr uint8_t kNameSpaceDos = 2;
constexpr uint8_t kNameSpaceWin32Dos = 3;

// A UTF-16 name as the engine reads it: `length` little-endian characters at
// `chars` (two bytes each; no alignment needed).
struct NtName {
    const uint8_t *chars = nullptr;
    unsigned length = 0;
    uint16_t At(unsigned i) const { return uint16_t(chars[2 * i] | (chars[2 * i + 1] << 8)); }
};

// The code page 437 byte shown for one UTF-16 unit: printable ASCII as it
// is, other characters through code page 437 where it has them, everything
// else (control codes, DEL, surrogates, characters 437 lacks) as '_'.
uint8_t NtSafeChar(uint16_t c);

// The screen form of a whole name (NtSafeChar per character).
std::string NtSafeName(const NtName &name);

// Splits an 8.3 name into the base (up to 8 characters before the first dot)
// and the extension (up to 3 characters after it). base and ext get their
// terminating NUL; characters are NtSafeChar'd.
void NtSplit83(const NtName &name, char base[9], char ext[4]);
// The same for a name already in code page 437 form (NUL-terminated).
void NtSplit83(const char *name, char base[9], char ext[4]);

// The alias of a long name that has no DOS form, made as Windows makes them:
// a name that is already a valid 8.3 name (in any case) becomes its upper-case
// form; any other name becomes up to six characters of its base (upper case,
// spaces and dots dropped, characters not allowed in 8.3 names - which
// include every character outside ASCII - as '_'), "~N",
// and the first three characters after its last dot. `tail` is N; 0 asks for
// the plain form when the name fits 8.3 and tail 1 otherwise. As N grows the
// base is shortened so the name keeps 8 characters. The result is the 8.3
// name in code page 437 ("LONGFI~1.TXT"). fits83 tells whether the plain
// form applied (then no tail was used).
std::string NtMakeAlias(const NtName &name, unsigned tail, bool *fits83 = nullptr);

// The parts every alias of one long name is made of, worked out once so that
// a search for a free tail composes each candidate without reading the name
// again: the plain form when the name is a valid 8.3 name, and otherwise the
// first six base characters and the extension NtMakeAlias takes.
struct NtAliasParts {
    bool fits83 = false;
    char plain[13] = {};      // the plain upper-case form (fits83), NUL-terminated
    uint8_t plainLen = 0;
    char base[6] = {};        // at least one character ('_' when the base has none)
    uint8_t baseLen = 0;
    char ext[3] = {};
    uint8_t extLen = 0;
};
void NtSplitAlias(const NtName &name, NtAliasParts &parts);
// The alias with tail N >= 1, as NtMakeAlias(name, N) makes it, in out
// (NUL-terminated, at most 12 characters); returns its length.
size_t NtComposeAlias(const NtAliasParts &parts, unsigned tail, char out[16]);

// Appends the UTF-8 form of name (as NtUtf16ToUtf8 makes it) to out.
void NtAppendUtf8(std::string &out, const NtName &name);

// Full UTF-16 (little-endian) to UTF-8; unpaired surrogates become U+FFFD.
std::string NtUtf16ToUtf8(const NtName &name);

// DOS date and time (UTC) of an NTFS time stamp (100 ns units since 1601).
// Times outside 1980-2107 give date 0 and time 0.
void NtTimeToDos(uint64_t ntTime, uint16_t &date, uint16_t &time);

// A date and time in UTC, to the second.
struct NtCivilTime {
    uint32_t year = 0;  // 1601 to 60056
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The UTC date and time of an NTFS time stamp, the fraction of its second
// dropped (every value of the 64 bits is a time).
NtCivilTime NtTimeToCivil(uint64_t ntTime);

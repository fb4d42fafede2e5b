// The file filter list that a save honours, and its matcher.
//
// The list is either an include list (only files matching a pattern are
// written) or an exclude list (files matching a pattern are skipped); only
// files are filtered, directories are always created. The explorer owns one
// list, edits it with the filter editor (explorer/filters.h) and hands it to
// the volume (NTFileSys::SetFileFilters); the save code asks
// FilterAcceptsFile (or Compare(name, list)) before it creates each file.
//
// The record lives here, below the volume engine, so that both the engine
// and the editor can use it.
#pragma once
#include <cstdint>
#include <memory>

constexpr int kMaxFilters = 16;        // patterns a list holds
constexpr int kFilterPatternSize = 14;  // bytes of each pattern buffer
constexpr int kFilterPatternMax = 12;   // characters a pattern may hold

// The filter list. Entry i of pFilterStrings (i < NoOfFilters) owns a
// zeroed kFilterPatternSize-byte buffer holding an upper-case pattern in the
// fixed 8.3 form of util/pattern.h; '?' is the only wildcard; the entries
// after the patterns in use are null. A new list holds no patterns and is an
// include list.
struct tagFilterStrings {
    uint8_t NoOfFilters = 0;           // patterns in use, 0 .. kMaxFilters
    signed char Exclude = 0;           // 0 include list, 1 exclude list
    std::unique_ptr<char[]> pFilterStrings[kMaxFilters];

    tagFilterStrings() = default;
    tagFilterStrings(const tagFilterStrings &) = delete;
    tagFilterStrings &operator=(const tagFilterStrings &) = delete;

    // Appends an empty pattern; returns it, or null when the list is full or
    // memory is short (the list is then unchanged).
    char *AddPattern();
    // Removes pattern i (the later ones move up); nothing for a bad index.
    void RemovePattern(int i);
    // Drops every pattern: no patterns, the include/exclude choice kept.
    void Clear();
};

// Does one pattern match a name ("NAME.EXT")? 1 or 0.
// Positions are compared from the start and the name's length is not tested,
// so a pattern matches every name that begins the way it describes ("READ"
// matches README.TXT). In the name part a '?' matches any character or none
// and any other character must equal the name's character exactly; a '.' of
// the pattern moves to the extension, which starts after the first dot of the
// name (empty without one). There a '?' matches the next extension character
// or none, and any other character must equal the upper-case form of the next
// one. A position past the end of the name matches only a '?'. An empty or
// null pattern matches nothing.
signed char Compare(const char *name, const char *pattern);

// The decision for a name against a list: 1 write the file, 0 skip it.
// A null list passes every name. The first matching pattern decides (1 for
// an include list, 0 for an exclude list); when none matches the result is
// the Exclude value, so an empty include list rejects every file and an
// empty exclude list accepts every file.
signed char Compare(const char *name, const tagFilterStrings *list);

// The question the save code asks for one file: its 8.3 name part and
// extension (extension empty when none) are joined as "NAME.EXT" (the dot is
// always there) and decided against the list as above. 1 write, 0 skip.
signed char FilterAcceptsFile(const char *name, const char *ext, const tagFilterStrings *list);

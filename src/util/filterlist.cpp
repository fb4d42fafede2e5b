/*
 * Keeps a bounded list of file name patterns and decides whether a name passes it.
 * FilterAcceptsFile joins name and extension, the list form of Compare tries the patterns in
 * order, and Exclude turns a hit into a refusal. The list owns the pattern buffers, and the slots
 * below NoOfFilters are the ones in use.
 */
#include "util/filterlist.h"

#include <cstring>
#include <string>
#include <utility>

#include "util/alloc.h"

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

char *tagFilterStrings::AddPattern()
{
    if (NoOfFilters >= kMaxFilters) return nullptr;
    pFilterStrings[NoOfFilters] = TryMakeArray<char>(kFilterPatternSize);
    if (!pFilterStrings[NoOfFilters]) return nullptr;
    // Counted only once the buffer exists. It starts zeroed, and an empty pattern matches nothing
    // until the caller fills it in.
    return pFilterStrings[NoOfFilters++].get();
}

void tagFilterStrings::RemovePattern(int i)
{
    if (i < 0 || i >= NoOfFilters || NoOfFilters > kMaxFilters) return;
    // Moves ownership down one slot, keeping the order; the buffers stay where they are.
    for (int k = i; k + 1 < NoOfFilters; ++k) pFilterStrings[k] = std::move(pFilterStrings[k + 1]);
    pFilterStrings[--NoOfFilters].reset();
}

void tagFilterStrings::Clear()
{
    for (std::unique_ptr<char[]> &p : pFilterStrings) p.reset();
    NoOfFilters = 0;
}

signed char Compare(const char *name, const char *pattern)
{
    if (!name || !pattern) return 0;
    // Only the pattern's length is walked, so longer names pass: "AB?.TX" matches "ABCD.txt".
    const size_t L = std::strlen(pattern);
    if (L == 0) return 0;
    const size_t nameLen = std::strlen(name);
    const char *dot = std::strchr(name, '.');
    const char *ext = dot ? dot + 1 : "";
    const size_t extLen = std::strlen(ext);
    // Characters past the end read as NUL, which no pattern character equals.
    auto nameAt = [&](size_t i) { return i < nameLen ? name[i] : '\0'; };
    auto extAt = [&](size_t j) { return j < extLen ? ext[j] : '\0'; };

    bool inExt = false;
    size_t j = 0;
    for (size_t i = 0; i < L; ++i) {
        const char p = pattern[i];
        if (!inExt && p == '.') inExt = true;
        if (!inExt) {
            if (p != '?' && p != nameAt(i)) return 0;
            continue;
        }
        if (p == '.') continue;
        // Only the name's side is folded, so the pattern's extension must be in upper case.
        if (p != '?' && p != AsciiUpper(extAt(j))) return 0;
        ++j;
    }
    return 1;
}

signed char Compare(const char *name, const tagFilterStrings *list)
{
    if (!list) return 1;
    const int n = list->NoOfFilters < kMaxFilters ? list->NoOfFilters : kMaxFilters;
    for (int i = 0; i < n; ++i)
        if (Compare(name, list->pFilterStrings[i].get()) == 1) return list->Exclude ? 0 : 1;
    // With no patterns, an excluding list accepts every name and an including one none.
    return list->Exclude ? 1 : 0;
}

signed char FilterAcceptsFile(const char *name, const char *ext, const tagFilterStrings *list)
{
    std::string full = name ? name : "";
    full += '.';
    if (ext) full += ext;
    return Compare(full.c_str(), list);
}

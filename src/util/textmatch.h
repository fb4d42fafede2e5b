// Text compared as a reader sees it: names typed into a search are found
// whatever their letter case and however their accents are encoded (a
// precomposed "é" and "e" followed by a combining acute are one text).
#pragma once
#include <string>
#include <string_view>

// The form of a UTF-8 text that the comparison uses: normalised to NFC, each
// code point case-folded by Unicode simple case folding (default mappings),
// and normalised to NFC again (folding can undo a composition). Invalid
// UTF-8 becomes U+FFFD. Two texts that read alike give the same bytes, and
// one contains the other exactly when their folded forms do.
std::string FoldForMatch(std::string_view utf8);

// Whether folded text `haystack` contains folded text `needle` (both made
// by FoldForMatch); an empty needle is found in every text.
inline bool FoldedContains(std::string_view haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string_view::npos;
}

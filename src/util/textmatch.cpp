#include "util/textmatch.h"

#include <unicode/uchar.h>

#include "util/textcells.h"
#include "util/utf8.h"

std::string FoldForMatch(std::string_view utf8)
{
    std::u32string folded = NfcCodePoints(utf8);
    for (char32_t &c : folded) c = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
    // Folding can leave a sequence that composes again ("ǰ" folds to itself,
    // but a capital with a mark may fold to a letter that has a composed form).
    return NfcUtf8(Utf32ToUtf8(folded));
}

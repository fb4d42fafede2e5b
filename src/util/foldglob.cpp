#include "util/foldglob.h"

#include "util/textmatch.h"
#include "util/utf8.h"

namespace {

// The code points of UTF-8 text as a comparison sees them: NFC, simply
// folded (FoldForMatch), so a decomposed accent matches a composed one.
std::u32string FoldUtf8(const char *s, size_t n)
{
    return Utf8ToUtf32(FoldForMatch(std::string_view(s, n)));
}

}  // namespace

FoldGlob::FoldGlob(const std::string &pattern)
{
    const std::u32string p = FoldUtf8(pattern.data(), pattern.size());
    for (size_t i = 0; i < p.size(); i++) {
        Item it{};
        if (p[i] == U'*') {
            it.kind = Item::kStar;
        } else if (p[i] == U'?') {
            it.kind = Item::kAny;
        } else if (p[i] == U'[' && p.find(U']', i + 2) != std::u32string::npos) {
            // (a '[' with no ']' after it is a plain character)
            size_t j = i + 1;
            it.kind = Item::kSet;
            if (p[j] == U'!' || p[j] == U'^') {
                it.negated = true;
                j++;
            }
            for (bool first = true; j < p.size() && (first || p[j] != U']'); first = false) {
                char32_t lo = p[j++];
                if (lo == U'\\' && j < p.size()) lo = p[j++];
                char32_t hi = lo;
                if (j + 1 < p.size() && p[j] == U'-' && p[j + 1] != U']') {
                    hi = p[j + 1];
                    j += 2;
                    if (hi == U'\\' && j < p.size()) hi = p[j++];
                }
                it.ranges += lo;
                it.ranges += hi;
            }
            if (j >= p.size()) {  // ("[!]" and the like: no set after all)
                it = Item{};
                it.kind = Item::kChar;
                it.c = p[i];
            } else {
                i = j;  // the closing ']'
            }
        } else {
            it.kind = Item::kChar;
            it.c = p[i] == U'\\' && i + 1 < p.size() ? p[++i] : p[i];
        }
        m_items.push_back(it);
    }
}

bool FoldGlob::InSet(const Item &it, char32_t c) const
{
    bool in = false;
    for (size_t k = 0; k + 1 < it.ranges.size() && !in; k += 2)
        in = it.ranges[k] <= c && c <= it.ranges[k + 1];
    return in != it.negated;
}

bool FoldGlob::Matches(const std::string &utf8) const { return Matches(utf8.data(), utf8.size()); }

bool FoldGlob::Matches(const char *s, size_t n) const
{
    const std::u32string t = FoldUtf8(s, n);
    // The usual matcher with one point to go back to: the last '*' met and
    // where in the text it stands; a later '*' makes going back further
    // needless.
    size_t p = 0, i = 0, starP = std::u32string::npos, starI = 0;
    while (i < t.size()) {
        if (p < m_items.size()) {
            const Item &it = m_items[p];
            if (it.kind == Item::kStar) {
                starP = p++;
                starI = i;
                continue;
            }
            const bool one = it.kind == Item::kAny || (it.kind == Item::kChar && it.c == t[i]) ||
                             (it.kind == Item::kSet && InSet(it, t[i]));
            if (one) {
                p++;
                i++;
                continue;
            }
        }
        if (starP == std::u32string::npos) return false;
        p = starP + 1;
        i = ++starI;
    }
    while (p < m_items.size() && m_items[p].kind == Item::kStar) p++;
    return p == m_items.size();
}

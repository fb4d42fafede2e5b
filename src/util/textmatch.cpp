#include "util/textmatch.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <climits>
#include <vector>

namespace {

// UTF-8 to UTF-16, invalid sequences as U+FFFD.
std::u16string ToUtf16(std::string_view utf8)
{
    if (utf8.empty() || utf8.size() > size_t(INT32_MAX / 2)) return {};
    std::u16string out(utf8.size(), u'\0');  // never more units than bytes
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &len,
                         utf8.data(), int32_t(utf8.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return {};
    out.resize(size_t(len));
    return out;
}

std::string ToUtf8(const std::u16string &s)
{
    if (s.empty()) return {};
    std::string out(s.size() * 3, '\0');  // three bytes at most per unit
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &len,
                       reinterpret_cast<const UChar *>(s.data()), int32_t(s.size()), 0xFFFD,
                       nullptr, &err);
    if (U_FAILURE(err)) return {};
    out.resize(size_t(len));
    return out;
}

std::u16string Nfc(const std::u16string &s)
{
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err) || s.empty()) return s;
    const auto *src = reinterpret_cast<const UChar *>(s.data());
    const int32_t n = int32_t(s.size());
    if (unorm2_isNormalized(nfc, src, n, &err) && U_SUCCESS(err)) return s;
    err = U_ZERO_ERROR;
    // NFC of a text is at most three times as long.
    std::u16string out(s.size() * 3, u'\0');
    const int32_t len =
        unorm2_normalize(nfc, src, n, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &err);
    if (U_FAILURE(err)) return s;
    out.resize(size_t(len));
    return out;
}

// Simple case folding, code point by code point (a folded code point may
// need a different number of UTF-16 units than the original).
std::u16string Fold(const std::u16string &s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        UChar32 c;
        U16_NEXT(s.data(), i, s.size(), c);
        const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (U_IS_BMP(f)) {
            out += char16_t(f);
        } else {
            out += char16_t(U16_LEAD(f));
            out += char16_t(U16_TRAIL(f));
        }
    }
    return out;
}

}  // namespace

std::string FoldForMatch(std::string_view utf8)
{
    return ToUtf8(Nfc(Fold(Nfc(ToUtf16(utf8)))));
}

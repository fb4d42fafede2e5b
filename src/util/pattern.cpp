/*
 * Brings typed wildcard text into the fixed 8.3 form. MakeGoodName puts a '*' before a leading
 * dot, has MoveToDot collapse the dots after the first one, splits the text there and passes both
 * halves through ParseName. The buffer overload wraps the string one, adding null handling and the
 * bound.
 */
#include "util/pattern.h"

#include <algorithm>
#include <cstring>

const char *charnotat(const char *text, char c)
{
    if (!text) return nullptr;
    for (; *text; ++text)
        if (*text != c) return text;
    return nullptr;
}

std::string MoveToDot(std::string_view source)
{
    const size_t dot = source.find('.');
    if (dot == std::string_view::npos) return std::string(source);
    std::string out(source.substr(0, dot + 1));
    const size_t rest = source.find_first_not_of('.', dot + 1);
    if (rest != std::string_view::npos) out.append(source.substr(rest));
    return out;
}

std::string ParseName(std::string_view part, int width)
{
    if (width < 0) width = 0;
    const size_t w = size_t(width);
    const size_t star = part.find('*');
    if (star == std::string_view::npos) return std::string(part.substr(0, w));

    const std::string_view prefix = part.substr(0, star);
    size_t after = part.find_first_not_of('*', star);
    if (after == std::string_view::npos) after = part.size();
    const std::string_view suffix = part.substr(after);

    std::string out(prefix);
    if (prefix.size() + suffix.size() < w) out.append(w - prefix.size() - suffix.size(), '?');
    out.append(suffix);
    // The text has at least w characters here, so this only ever cuts; it never pads with NULs.
    out.resize(w);
    return out;
}

std::string MakeGoodName(std::string_view source)
{
    std::string typed;
    if (!source.empty() && source.front() == '.') typed = "*";
    typed.append(source);

    const std::string copy = MoveToDot(typed);
    const size_t dot = copy.find('.');
    const std::string_view all(copy);
    // Without a dot, npos makes substr take the whole text as the name part.
    const std::string_view namePart = all.substr(0, dot);
    const std::string_view extPart =
        dot == std::string_view::npos ? std::string_view() : all.substr(dot + 1);

    std::string out = ParseName(namePart, 8);
    const std::string ext = ParseName(extPart, 3);
    if (!ext.empty()) out += '.' + ext;
    return out;
}

void MakeGoodName(char *destination, const char *source)
{
    if (!destination) return;
    const std::string out = MakeGoodName(std::string_view(source ? source : ""));
    // At most 12 characters by construction; the copy is bounded all the same.
    const size_t n = std::min(out.size(), size_t(kGoodNameSize - 1));
    std::memcpy(destination, out.data(), n);
    destination[n] = '\0';
}

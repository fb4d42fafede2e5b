#include "util/fieldescape.h"

void AppendFieldByteEscape(std::string &out, uint8_t c)
{
    static const char kHex[] = "0123456789abcdef";
    if (c == '\t') {
        out += "\\t";
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\\') {
        out += "\\\\";
    } else {
        const char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 4);
    }
}

namespace {

// The bytes that may begin an escape: those FieldByteNeedsEscape names, and
// the first byte of a C1 control. Names are mostly plain text, so the runs
// between them are found with one table look-up a byte.
struct EscapeStarts {
    bool at[256] = {};
    constexpr EscapeStarts()
    {
        for (unsigned c = 0; c < 256; c++)
            at[c] = FieldByteNeedsEscape(uint8_t(c)) || c == 0xC2;
    }
};
constexpr EscapeStarts kEscapeStarts;

}  // namespace

void AppendEscapedField(std::string &out, const char *s, size_t n)
{
    const auto *u = reinterpret_cast<const uint8_t *>(s);
    size_t from = 0;
    for (size_t i = 0; i < n; i++) {
        if (!kEscapeStarts.at[u[i]]) continue;
        const uint8_t c = u[i];
        const bool c1 = FieldStartsC1(c, i + 1 < n ? u[i + 1] : 0);
        if (!FieldByteNeedsEscape(c) && !c1) continue;
        out.append(s + from, i - from);
        AppendFieldByteEscape(out, c);
        if (c1) AppendFieldByteEscape(out, u[++i]);
        from = i + 1;
    }
    out.append(s + from, n - from);
}

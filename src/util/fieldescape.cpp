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

void AppendEscapedField(std::string &out, const char *s, size_t n)
{
    size_t from = 0;
    for (size_t i = 0; i < n; i++) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        const bool c1 = FieldStartsC1(c, i + 1 < n ? static_cast<uint8_t>(s[i + 1]) : 0);
        if (!FieldByteNeedsEscape(c) && !c1) continue;
        out.append(s + from, i - from);
        AppendFieldByteEscape(out, c);
        if (c1) AppendFieldByteEscape(out, static_cast<uint8_t>(s[++i]));
        from = i + 1;
    }
    out.append(s + from, n - from);
}

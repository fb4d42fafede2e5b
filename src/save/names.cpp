#include "save/names.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/cp437.h"

namespace {

// A byte of a name that may stand in a file name: '/' and control
// characters never do.
char SafeByte(unsigned char c) { return (c < 0x20 || c == 0x7F || c == '/') ? '_' : char(c); }

// A name's base and its extension (from the last dot; none for a name
// that begins with its only dot).
void SplitExtension(const std::string &name, std::string &base, std::string &ext)
{
    const size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    base = hasExt ? name.substr(0, dot) : name;
    ext = hasExt ? name.substr(dot) : std::string();
}

// The most bytes a file name may have on the file systems saved to.
constexpr size_t kMaxNameBytes = 255;

// base + tail + ext in at most kMaxNameBytes: the base is cut (at a
// character), or, behind an extension too long to keep, the whole name.
std::string FitName(const std::string &base, const std::string &tail, const std::string &ext)
{
    if (base.size() + tail.size() + ext.size() <= kMaxNameBytes) return base + tail + ext;
    if (tail.size() + ext.size() + 16 > kMaxNameBytes)
        return CutUtf8(base + ext, kMaxNameBytes - tail.size()) + tail;
    return CutUtf8(base, kMaxNameBytes - tail.size() - ext.size()) + tail + ext;
}

}  // namespace

std::string SafeName(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) out += SafeByte(c);
    while (!out.empty() && out.back() == '.') out.pop_back();
    if (out.empty() || out == "." || out == "..") out.insert(out.begin(), '_');
    while (out == "." || out == "..") out.insert(out.begin(), '_');
    return out;
}

namespace {

// Appends a byte of code page 437 in UTF-8 (printable ASCII is itself).
void AppendCp437(std::string &s, uint8_t c)
{
    if (c >= 0x20 && c < 0x7F)
        s += char(c);
    else
        s += Cp437ToUtf8(c);
}

}  // namespace

std::string DosNameUtf8(const char *base, const char *ext)
{
    std::string s;
    for (size_t i = 0; i < 8 && base[i]; i++) AppendCp437(s, uint8_t(base[i]));
    if (ext[0]) {
        s += '.';
        for (size_t i = 0; i < 3 && ext[i]; i++) AppendCp437(s, uint8_t(ext[i]));
    }
    return s;
}

std::string CutUtf8(const std::string &s, size_t max)
{
    if (s.size() <= max) return s;
    size_t n = max;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) n--;
    return s.substr(0, n);
}

std::string TildeForm(const std::string &name, unsigned n)
{
    std::string base, ext;
    SplitExtension(name, base, ext);
    const std::string tail = "~" + std::to_string(n);
    const size_t keep = tail.size() < 8 ? 8 - tail.size() : 1;
    // (A character of code page 437 beyond ASCII takes more than one byte.)
    size_t chars = 0, cut = 0;
    while (cut < base.size() && chars < keep) {
        cut++;
        while (cut < base.size() && (uint8_t(base[cut]) & 0xC0) == 0x80) cut++;
        chars++;
    }
    return base.substr(0, cut) + tail + ext;
}

std::string FitLongName(const std::string &name)
{
    std::string base, ext;
    SplitExtension(name, base, ext);
    return FitName(base, "", ext);
}

std::string NumberedForm(const std::string &name, unsigned n)
{
    std::string base, ext;
    SplitExtension(name, base, ext);
    return FitName(base, " (" + std::to_string(n) + ")", ext);
}

bool NameRefused(int err) { return err == EINVAL || err == ENAMETOOLONG || err == EILSEQ; }

std::string PortableName(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if (std::strchr("\\:*?\"<>|", c) && c != '\0') c = '_';
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out.empty() ? std::string("_") : out;
}

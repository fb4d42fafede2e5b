// Names and time stamps of directory entries (see ntnames.h).
#include "ntfs/ntnames.h"

#include <cstring>

#include "platform/cp437.h"

namespace {

// Upper case as the 8.3 alias wants it.
uint16_t Upper(uint16_t c)
{
    return (c >= 'a' && c <= 'z') ? uint16_t(c - 0x20) : c;
}

// Characters an 8.3 name may hold besides letters and digits.
bool ValidPunct(uint16_t c)
{
    return c > 0 && c < 0x80 && std::strchr("!#$%&'()-@^_`{}~", int(c)) != nullptr;
}

// The character of an (upper-case) alias character, or -1 when it is not
// allowed in an 8.3 name. As on Windows with its default settings, only
// ASCII characters are allowed in generated 8.3 names.
int AliasChar(uint16_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || ValidPunct(c)) return c;
    return -1;
}

// The plain upper-case form of a name that is a valid 8.3 name; false when
// it is not one.
bool Plain83(const NtName &name, std::string &out)
{
    std::string base, ext;
    bool dot = false;
    for (unsigned i = 0; i < name.length; i++) {
        uint16_t c = name.At(i);
        if (c == '.') {
            if (dot || base.empty()) return false;
            dot = true;
            continue;
        }
        int b = AliasChar(Upper(c));
        if (b < 0) return false;
        (dot ? ext : base) += char(b);
    }
    if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot && ext.empty())) return false;
    out = ext.empty() ? base : base + "." + ext;
    return true;
}

}  // namespace

uint8_t NtSafeChar(uint16_t c)
{
    if (c >= 0x20 && c < 0x7F) return uint8_t(c);
    if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF)) {
        int b = UnicodeToCp437(c);
        if (b >= 0x80) return uint8_t(b);
    }
    return '_';
}

std::string NtSafeName(const NtName &name)
{
    std::string out;
    out.reserve(name.length);
    for (unsigned i = 0; i < name.length; i++) out += char(NtSafeChar(name.At(i)));
    return out;
}

void NtSplit83(const char *name, char base[9], char ext[4])
{
    std::memset(base, 0, 9);
    std::memset(ext, 0, 4);
    unsigned b = 0;
    for (const char *p = name; *p; p++) {
        if (*p == '.') {
            for (unsigned e = 0; e < 3 && p[1 + e]; e++) ext[e] = p[1 + e];
            break;
        }
        if (b < 8) base[b++] = *p;
    }
}

void NtSplit83(const NtName &name, char base[9], char ext[4])
{
    NtSplit83(NtSafeName(name).c_str(), base, ext);
}

std::string NtMakeAlias(const NtName &name, unsigned tail, bool *fits83)
{
    if (fits83) *fits83 = false;
    if (tail == 0) {
        std::string plain;
        if (Plain83(name, plain)) {
            if (fits83) *fits83 = true;
            return plain;
        }
        tail = 1;
    }
    // Leading dots belong to no extension; the extension follows the last dot.
    unsigned start = 0;
    while (start < name.length && name.At(start) == '.') start++;
    unsigned lastDot = name.length;
    for (unsigned i = start; i < name.length; i++)
        if (name.At(i) == '.') lastDot = i;

    auto take = [&](unsigned from, unsigned to, size_t max) {
        std::string s;
        for (unsigned i = from; i < to && s.size() < max; i++) {
            uint16_t c = name.At(i);
            if (c == ' ' || c == '.') continue;
            int b = AliasChar(Upper(c));
            s += char(b < 0 ? '_' : b);
        }
        return s;
    };
    std::string digits = std::to_string(tail);
    if (digits.size() > 6) digits.resize(6);  // keeps one character of the base
    size_t maxBase = digits.size() >= 2 ? 7 - digits.size() : 6;
    std::string base = take(start, lastDot, maxBase);
    if (base.empty()) base.push_back('_');
    std::string ext = lastDot < name.length ? take(lastDot + 1, name.length, 3) : std::string();
    std::string out;
    out.reserve(16);
    out.append(base).append(1, '~').append(digits);
    if (!ext.empty()) out.append(1, '.').append(ext);
    return out;
}

std::string NtUtf16ToUtf8(const NtName &name)
{
    std::string out;
    out.reserve(name.length);
    for (unsigned i = 0; i < name.length; i++) {
        uint32_t c = name.At(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.length) {
            uint32_t lo = name.At(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                AppendUtf8(out, char32_t(0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00)));
                i++;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        AppendUtf8(out, char32_t(c));
    }
    return out;
}

void NtTimeToDos(uint64_t ntTime, uint16_t &date, uint16_t &time)
{
    date = time = 0;
    // Seconds from 1601-01-01 to 1980-01-01 and to 2108-01-01.
    constexpr uint64_t k1980 = 11960006400ull;
    constexpr uint64_t k2108 = 15999292800ull;
    uint64_t secs = ntTime / 10000000ull;
    if (secs < k1980 || secs >= k2108) return;
    uint64_t s = secs - k1980;
    uint32_t days = uint32_t(s / 86400);
    uint32_t rem = uint32_t(s % 86400);
    // Civil date of a day count from 1980-01-01 (a leap year; 2100 is not).
    unsigned year = 1980;
    for (;;) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        unsigned len = leap ? 366 : 365;
        if (days < len) break;
        days -= len;
        year++;
    }
    static const unsigned kMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    unsigned month = 0;
    for (; month < 12; month++) {
        unsigned len = kMonth[month] + (month == 1 && leap ? 1 : 0);
        if (days < len) break;
        days -= len;
    }
    date = uint16_t(((year - 1980) << 9) | ((month + 1) << 5) | (days + 1));
    time = uint16_t(((rem / 3600) << 11) | (((rem / 60) % 60) << 5) | ((rem % 60) / 2));
}

// Names and time stamps of directory entries (see ntnames.h).
#include "ntfs/ntnames.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "util/le.h"
#include "util/utf8.h"

namespace {

// Characters an 8.3 name may hold besides letters and digits.
constexpr char kValidPunct[] = "!#$%&'()-@^_`{}~";

// The alias character of each ASCII character: its upper-case form when an
// 8.3 name may hold it, else 0. As on Windows with its default settings,
// only ASCII characters are allowed in generated 8.3 names.
struct AliasTable {
    char of[128] = {};
    constexpr AliasTable()
    {
        for (int c = 'A'; c <= 'Z'; c++) of[c] = char(c);
        for (int c = 'a'; c <= 'z'; c++) of[c] = char(c - 0x20);
        for (int c = '0'; c <= '9'; c++) of[c] = char(c);
        for (const char *p = kValidPunct; *p; p++) of[int(*p)] = *p;
    }
};
constexpr AliasTable kAlias;

// The (upper-case) alias character of c, or -1 when an 8.3 name may not
// hold it.
int AliasChar(uint16_t c)
{
    if (c >= 0x80 || kAlias.of[c] == 0) return -1;
    return kAlias.of[c];
}

// The plain upper-case form of a name that is a valid 8.3 name, in
// out[0 .. len); false when it is not one.
bool Plain83(const NtName &name, char out[13], uint8_t &len)
{
    char base[8], ext[3];
    unsigned nb = 0, ne = 0;
    bool dot = false;
    for (unsigned i = 0; i < name.length; i++) {
        uint16_t c = name.At(i);
        if (c == '.') {
            if (dot || nb == 0) return false;
            dot = true;
            continue;
        }
        int b = AliasChar(c);
        if (b < 0) return false;
        if (dot) {
            if (ne == 3) return false;  // extension too long
            ext[ne++] = char(b);
        } else {
            if (nb == 8) return false;  // base too long
            base[nb++] = char(b);
        }
    }
    if (nb == 0 || (dot && ne == 0)) return false;
    std::memcpy(out, base, nb);
    len = uint8_t(nb);
    if (ne) {
        out[len++] = '.';
        std::memcpy(out + len, ext, ne);
        len = uint8_t(len + ne);
    }
    out[len] = 0;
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

void NtSplitAlias(const NtName &name, NtAliasParts &parts)
{
    parts = NtAliasParts{};
    parts.fits83 = Plain83(name, parts.plain, parts.plainLen);
    // Leading dots belong to no extension; the extension follows the last dot.
    unsigned start = 0;
    while (start < name.length && name.At(start) == '.') start++;
    unsigned lastDot = name.length;
    for (unsigned i = name.length; i > start;) {
        if (name.At(--i) == '.') {
            lastDot = i;
            break;
        }
    }

    // Up to max alias characters of name[from, to): spaces and dots dropped,
    // characters not allowed in 8.3 names as '_'.
    auto take = [&](unsigned from, unsigned to, char *out, unsigned max) {
        unsigned n = 0;
        for (unsigned i = from; i < to && n < max; i++) {
            uint16_t c = name.At(i);
            if (c == ' ' || c == '.') continue;
            int b = AliasChar(c);
            out[n++] = char(b < 0 ? '_' : b);
        }
        return uint8_t(n);
    };
    parts.baseLen = take(start, lastDot, parts.base, sizeof parts.base);
    if (parts.baseLen == 0) parts.base[parts.baseLen++] = '_';
    if (lastDot < name.length) parts.extLen = take(lastDot + 1, name.length, parts.ext, 3);
}

size_t NtComposeAlias(const NtAliasParts &parts, unsigned tail, char out[16])
{
    // The tail's digits, at most six of them (the leading ones), so that one
    // character of the base always stays; the base gives up one character
    // for each digit beyond the first.
    char digits[10];
    unsigned nd = 0;
    for (unsigned t = tail; nd == 0 || t; t /= 10) digits[nd++] = char('0' + t % 10);
    const unsigned keep = nd > 6 ? 6 : nd;
    const unsigned maxBase = keep >= 2 ? 7 - keep : 6;
    const unsigned nb = parts.baseLen < maxBase ? parts.baseLen : maxBase;
    size_t n = 0;
    std::memcpy(out, parts.base, nb);
    n += nb;
    out[n++] = '~';
    for (unsigned i = 0; i < keep; i++) out[n++] = digits[nd - 1 - i];
    if (parts.extLen) {
        out[n++] = '.';
        std::memcpy(out + n, parts.ext, parts.extLen);
        n += parts.extLen;
    }
    out[n] = 0;
    return n;
}

std::string NtMakeAlias(const NtName &name, unsigned tail, bool *fits83)
{
    if (fits83) *fits83 = false;
    NtAliasParts parts;
    NtSplitAlias(name, parts);
    if (tail == 0) {
        if (parts.fits83) {
            if (fits83) *fits83 = true;
            return std::string(parts.plain, parts.plainLen);
        }
        tail = 1;
    }
    char out[16];
    return std::string(out, NtComposeAlias(parts, tail, out));
}

void NtAppendUtf8(std::string &out, const NtName &name)
{
    // The common case, a name all in ASCII: its leading ASCII units go
    // straight into the string, four at a time while all four are ASCII
    // (each unit's high byte zero and low byte below 80h).
    const size_t at = out.size();
    out.resize(at + name.length);
    char *dst = out.data() + at;
    unsigned ascii = 0;
    for (; ascii + 4 <= name.length; ascii += 4) {
        const uint64_t units = LeGet64(name.chars + 2 * size_t(ascii));
        if (units & 0xFF80FF80FF80FF80ull) break;
        dst[ascii] = char(units);
        dst[ascii + 1] = char(units >> 16);
        dst[ascii + 2] = char(units >> 32);
        dst[ascii + 3] = char(units >> 48);
    }
    for (; ascii < name.length; ascii++) {
        const uint16_t c = name.At(ascii);
        if (c >= 0x80) break;
        dst[ascii] = char(c);
    }
    out.resize(at + ascii);
    AppendUtf16AsUtf8(out, name.length - ascii,
                      [&name, ascii](size_t i) { return char32_t(name.At(ascii + unsigned(i))); });
}

std::string NtUtf16ToUtf8(const NtName &name)
{
    std::string out;
    out.reserve(name.length);
    NtAppendUtf8(out, name);
    return out;
}

NtCivilTime NtTimeToCivil(uint64_t ntTime)
{
    const uint64_t secs = ntTime / 10000000ull;
    const uint32_t days = uint32_t(secs / 86400);  // from 1601-01-01 (at most 21.35 million)
    const uint32_t rem = uint32_t(secs % 86400);
    NtCivilTime t;
    t.hour = uint8_t(rem / 3600);
    t.minute = uint8_t(rem / 60 % 60);
    t.second = uint8_t(rem % 60);
    // The files of one volume mostly share a few days: the date of the day
    // converted last is kept (per thread) and taken again.
    struct Day {
        uint32_t days = ~0u;
        uint32_t year = 0;
        uint8_t month = 0, day = 0;
    };
    thread_local Day last;
    if (last.days == days) {
        t.year = last.year;
        t.month = last.month;
        t.day = last.day;
        return t;
    }
    // Civil date of a day count, worked out in the proleptic Gregorian
    // calendar counted from 0000-03-01 (so the leap day ends its year):
    // 400-year eras, then years, then the day of the year.
    const uint32_t z = days + 584694u;  // days from 0000-03-01 to 1601-01-01
    const uint32_t era = z / 146097u;
    const uint32_t doe = z - era * 146097u;
    const uint32_t yoe = (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;
    const uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u);
    const uint32_t mp = (5u * doy + 2u) / 153u;      // month from March, 0..11
    const uint32_t day = doy - (153u * mp + 2u) / 5u;  // 0-based
    const uint32_t month = mp < 10u ? mp + 3u : mp - 9u;  // 1..12
    t.year = era * 400u + yoe + (month <= 2u ? 1u : 0u);
    t.month = uint8_t(month);
    t.day = uint8_t(day + 1u);
    last = Day{days, t.year, t.month, t.day};
    return t;
}

void NtTimeToDos(uint64_t ntTime, uint16_t &date, uint16_t &time)
{
    date = time = 0;
    // Seconds from 1601-01-01 to 1980-01-01 and to 2108-01-01.
    constexpr uint64_t k1980 = 11960006400ull;
    constexpr uint64_t k2108 = 15999292800ull;
    const uint64_t secs = ntTime / 10000000ull;
    if (secs < k1980 || secs >= k2108) return;
    const NtCivilTime t = NtTimeToCivil(ntTime);
    date = uint16_t(((t.year - 1980u) << 9) | (unsigned(t.month) << 5) | t.day);
    time = uint16_t((unsigned(t.hour) << 11) | (unsigned(t.minute) << 5) | (t.second / 2u));
}

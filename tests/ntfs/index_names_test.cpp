// Names and dates of directory entries: 8.3 aliases of names without a DOS
// form, the screen form of names, UTF-8 long names, DOS time stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ntfs/ntnames.h"

namespace {

std::u16string U16(const std::u32string &s)
{
    std::u16string out;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// The little-endian bytes of a name, kept alive beside its NtName.
struct Name {
    std::string bytes;
    NtName n;
    explicit Name(const std::u16string &s)
    {
        for (char16_t c : s) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        n.chars = reinterpret_cast<const uint8_t *>(bytes.data());
        n.length = unsigned(s.size());
    }
};

TEST(AliasName, MadeAsWindowsMakesThem)
{
    struct Case {
        std::u32string name;
        unsigned tail;
        const char *alias;
    } cases[] = {
        {U"Long File Name With Many Words.txt", 0, "LONGFI~1.TXT"},
        {U"Long File Name With Many Words.txt", 2, "LONGFI~2.TXT"},
        {U"Long File Name With Many Words.txt", 9, "LONGFI~9.TXT"},
        {U"Long File Name With Many Words.txt", 10, "LONGF~10.TXT"},
        {U"Long File Name With Many Words.txt", 123, "LONG~123.TXT"},
        {U"Long File Name With Many Words.txt", 999999, "L~999999.TXT"},
        {U"Long File Name With Many Words.txt", 1234567, "L~123456.TXT"},  // six digits kept
        {U"a b.txt", 10, "AB~10.TXT"},  // a base shorter than the room left
        // Already 8.3 in some case: its upper-case form, no tail.
        {U"readme.txt", 0, "README.TXT"},
        {U"Makefile", 0, "MAKEFILE"},
        {U"a.b", 0, "A.B"},
        {U"readme.txt", 1, "README~1.TXT"},
        // Not 8.3: spaces and dots dropped, last dot starts the extension.
        {U"README.TXT.bak", 0, "README~1.BAK"},
        {U"many.dots.in.name.txt", 0, "MANYDO~1.TXT"},
        {U"archive.tar.gz", 0, "ARCHIV~1.GZ"},
        {U"extension.toolong", 0, "EXTENS~1.TOO"},
        {U"noextension", 0, "NOEXTE~1"},
        {U".hidden", 0, "HIDDEN~1"},
        {U"trailing.", 0, "TRAILI~1"},
        {U"a b.txt", 0, "AB~1.TXT"},
        // Characters an 8.3 name may not hold, ASCII or not, become '_'.
        {U"a+b=c;d [1].txt", 0, "A_B_C_~1.TXT"},
        {U"R\u00e9sum\u00e9.txt", 0, "R_SUM_~1.TXT"},
        {U"\u65e5\u672c\u8a9e\u306e\u30d5\u30a1.txt", 0, "______~1.TXT"},
        {U"x\U0001F600.dat", 0, "X__~1.DAT"},
        {U"...", 0, "_~1"},
        {U"name.\u00e9xt", 0, "NAME~1._XT"},
    };
    for (const Case &c : cases) {
        Name n(U16(c.name));
        EXPECT_EQ(NtMakeAlias(n.n, c.tail), c.alias) << "tail " << c.tail;
    }
    bool fits = false;
    Name plain(u"readme.txt");
    NtMakeAlias(plain.n, 0, &fits);
    EXPECT_TRUE(fits);
    Name lossy(u"readm\u00e9.txt");
    NtMakeAlias(lossy.n, 0, &fits);
    EXPECT_FALSE(fits);
}

TEST(SafeName, NonAsciiInCodePage437ElseUnderscore)
{
    struct Case {
        uint16_t c;
        uint8_t shown;
    } cases[] = {
        {'A', 'A'},     {'~', '~'},     {' ', ' '},
        {0x00, '_'},    {0x07, '_'},    {0x1B, '_'},  {0x7F, '_'},  // control codes never raw
        {0xE9, 0x82},   {0xC9, 0x90},   {0xFC, 0x81}, {0x00A3, 0x9C},  // é É ü £
        {0x2591, 0xB0}, {0x03B1, 0xE0},                              // ░ α
        {0x65E5, '_'},  {0xD800, '_'},  {0xDC00, '_'}, {0xFFFD, '_'},
    };
    for (const Case &c : cases) EXPECT_EQ(NtSafeChar(c.c), c.shown) << std::hex << c.c;

    Name n(u"a\u00e9\x0d\x0a.t\u65e5t");
    EXPECT_EQ(NtSafeName(n.n), "a\x82__.t_t");
    char base[9], ext[4];
    NtSplit83(n.n, base, ext);
    EXPECT_STREQ(base, "a\x82__");
    EXPECT_STREQ(ext, "t_t");
}

TEST(SafeName, SplitsAt83)
{
    struct Case {
        const char *name, *base, *ext;
    } cases[] = {
        {"LETTER", "LETTER", ""},   {"A.B", "A", "B"},         {"LONGFI~1.TXT", "LONGFI~1", "TXT"},
        {"X.", "X", ""},            {".EXT", "", "EXT"},      {"TOOLONGNAME.X", "TOOLONGN", "X"},
        {"A.TOOLONG", "A", "TOO"},  {"A.B.C", "A", "B.C"},    {"", "", ""},
    };
    for (const Case &c : cases) {
        char base[9], ext[4];
        NtSplit83(c.name, base, ext);
        EXPECT_STREQ(base, c.base) << c.name;
        EXPECT_STREQ(ext, c.ext) << c.name;
    }
}

TEST(LongName, FullUtf16ToUtf8)
{
    struct Case {
        std::u16string in;
        const char *utf8;
    } cases[] = {
        {u"plain.txt", "plain.txt"},
        {u"R\u00e9sum\u00e9", "R\xc3\xa9sum\xc3\xa9"},
        {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {U16(U"\U0001F600!"), "\xf0\x9f\x98\x80!"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xef\xbf\xbdx"},  // lone high surrogate
        {std::u16string(1, char16_t(0xDE00)), "\xef\xbf\xbd"},          // lone low surrogate
    };
    for (const Case &c : cases) {
        Name n(c.in);
        EXPECT_EQ(NtUtf16ToUtf8(n.n), c.utf8);
    }
    // Long runs of ASCII, before and after other characters, across every
    // length round 256 units.
    struct Middle {
        const char16_t *in;
        const char *utf8;
    } middles[] = {{u"", ""}, {u"\u00e9", "\xc3\xa9"}, {u"\u00e9ab", "\xc3\xa9" "ab"}};
    // A unit beyond ASCII at every place of the first groups of four: one
    // whose high byte alone is set (U+0141) and one whose low byte is 80h
    // or more (U+00E9).
    for (const auto &[unit, utf8] : {std::pair{u'\u0141', "\xc5\x81"}, std::pair{u'\u00e9', "\xc3\xa9"}}) {
        for (size_t at = 0; at < 10; at++) {
            std::u16string in = u"abcdefghij";
            std::string want = "abcdefghij";
            in[at] = unit;
            want.replace(at, 1, utf8);
            Name n(in);
            EXPECT_EQ(NtUtf16ToUtf8(n.n), want) << at;
        }
    }
    for (size_t len : {255u, 256u, 257u, 511u, 512u, 600u}) {
        for (const Middle &m : middles) {
            Name n(std::u16string(len, u'a') + m.in + std::u16string(len, u'z'));
            EXPECT_EQ(NtUtf16ToUtf8(n.n), std::string(len, 'a') + m.utf8 + std::string(len, 'z'))
                << len;
        }
    }
}

TEST(DosTime, FromNtfsTime)
{
    constexpr uint64_t kSecond = 10000000ull;
    constexpr uint64_t k1980 = 11960006400ull;  // seconds from 1601 to 1980-01-01
    struct Case {
        uint64_t secsFrom1980;
        uint16_t date, time;
    } cases[] = {
        {0, (0 << 9) | (1 << 5) | 1, 0},
        {1, (0 << 9) | (1 << 5) | 1, 0},  // odd seconds round down
        {2, (0 << 9) | (1 << 5) | 1, 1},
        // 2021-06-15 12:34:56
        {1308227696, (41 << 9) | (6 << 5) | 15, (12 << 11) | (34 << 5) | 28},
        // 2024-02-29 23:59:58 (a leap day)
        {1393718398, (44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},
        // 2100-03-01 00:00:00 (2100 is no leap year)
        {3792009600, (120 << 9) | (3 << 5) | 1, 0},
        // 2107-12-31 23:59:58, the last DOS date
        {4039286398, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    };
    for (const Case &c : cases) {
        uint16_t d = 1, t = 1;
        NtTimeToDos((k1980 + c.secsFrom1980) * kSecond, d, t);
        EXPECT_EQ(d, c.date) << c.secsFrom1980;
        EXPECT_EQ(t, c.time) << c.secsFrom1980;
    }
    // Outside what a DOS date holds: no date.
    for (uint64_t ft : std::initializer_list<uint64_t>{0, (k1980 - 1) * kSecond, (k1980 + uint64_t(4039286400ull)) * kSecond,
                        ~uint64_t(0)}) {
        uint16_t d = 1, t = 1;
        NtTimeToDos(ft, d, t);
        EXPECT_EQ(d, 0);
        EXPECT_EQ(t, 0);
    }
}

// The civil date and time of time stamps taken in an order that goes back
// and forth between days (each day is worked out once and then reused),
// against the calendar of <chrono>.
TEST(CivilTime, FromNtfsTimeInAnyOrder)
{
    using namespace std::chrono;
    constexpr uint64_t kSecond = 10000000ull;
    constexpr int64_t k1970 = 11644473600;  // seconds from 1601 to 1970-01-01
    const int64_t stamps[] = {
        1308227696 + 315532800, 1308227697 + 315532800, 1308227696 + 315532800 + 86399,
        1308227696 + 315532800 + 86400, 1308227696 + 315532800,  // back to the first day
        -k1970, -k1970 + 86399, 0, 951782400,  // 1601-01-01, 1970, 2000-02-29
        4102444800, 4107542399, 951782400 - 1, 951782400};
    for (int64_t unix : stamps) {
        const uint64_t ft = uint64_t(unix + k1970) * kSecond + 1234567;
        const NtCivilTime t = NtTimeToCivil(ft);
        const sys_seconds at{seconds{unix}};
        const sys_days day = floor<days>(at);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> hms{at - day};
        EXPECT_EQ(int(t.year), int(ymd.year())) << unix;
        EXPECT_EQ(unsigned(t.month), unsigned(ymd.month())) << unix;
        EXPECT_EQ(unsigned(t.day), unsigned(ymd.day())) << unix;
        EXPECT_EQ(t.hour, hms.hours().count()) << unix;
        EXPECT_EQ(t.minute, hms.minutes().count()) << unix;
        EXPECT_EQ(t.second, hms.seconds().count()) << unix;
    }
}

}  // namespace

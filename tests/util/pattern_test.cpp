// Normalizing typed name patterns into the fixed 8.3 wildcard form.
#include "util/pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct PatternCase {
    const char *typed;
    const char *stored;
};

TEST(UtilPattern, MakeGoodNameNormalizesTypedPatterns)
{
    const PatternCase cases[] = {
        {"*.*", "????????.???"},
        {"*.TXT", "????????.TXT"},
        {".BAK", "????????.BAK"},
        {"DOC*.T*", "DOC?????.T??"},
        {"*C.*", "???????C.???"},
        {"A*", "A???????"},
        {"README.TXT", "README.TXT"},
        {"A..B", "A.B"},
        // no dot: no extension and no '.'
        {"README", "README"},
        // a long name part without '*' is cut to 8, a long extension to 3
        {"ABCDEFGHIJ", "ABCDEFGH"},
        {"A.TEXT", "A.TEX"},
        // ending in dots: the name part alone
        {"NAME.", "NAME"},
        {"NAME...", "NAME"},
        {".", "????????"},
        // a '*' alone in the extension part
        {"FILE.*", "FILE.???"},
        // only the first run of '*' is expanded
        {"A**B", "A??????B"},
        {"A*B*", "A?????B*"},
        // prefix and suffix longer than the part: cut to the part, no '?'
        {"ABCDEFG*XYZ", "ABCDEFGX"},
        {"ABCDEFGH*", "ABCDEFGH"},
        // dots after the collapsed run stay in the extension part
        {"A..B.C", "A.B.C"},
        {"", ""},
    };
    for (const PatternCase &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(MakeGoodName(c.typed), c.stored);
        char buf[kGoodNameSize];
        std::memset(buf, 'x', sizeof buf);
        MakeGoodName(buf, c.typed);
        EXPECT_STREQ(buf, c.stored);
    }
}

TEST(UtilPattern, Helpers)
{
    EXPECT_EQ(MoveToDot("A...B.C"), "A.B.C");
    EXPECT_EQ(MoveToDot("AB.."), "AB.");
    EXPECT_EQ(MoveToDot("AB"), "AB");
    EXPECT_EQ(ParseName("*", 3), "???");
    EXPECT_EQ(ParseName("AB", 3), "AB");
    EXPECT_EQ(ParseName("*Z", 3), "??Z");

    const char *dots = "...X";
    EXPECT_EQ(charnotat(dots, '.'), dots + 3);
    EXPECT_EQ(charnotat("...", '.'), nullptr);
    EXPECT_EQ(charnotat("", '.'), nullptr);
    EXPECT_EQ(charnotat(nullptr, '.'), nullptr);
}

}  // namespace

// The filter list and its matcher: one pattern against a name, and the
// include/exclude decision for a list.
#include "util/filterlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct MatchCase {
    const char *name;
    const char *pattern;
    int match;
};

TEST(UtilFilterList, OnePatternAgainstAName)
{
    const MatchCase cases[] = {
        {"README.TXT", "????????.???", 1},
        {"A.", "????????.???", 1},
        {"README.TXT", "????????.TXT", 1},
        {"A.TX", "????????.TXT", 0},
        {"README.TXT", "READ", 1},
        {"ABC.TXT", "A.TXT", 1},
        {"A.TXT", "ABC.TXT", 0},
        {"A.TGZ", "????????.T??", 1},
        {"A.EXE", "????????.T??", 0},
        {"README.TXT", "????????.?XT", 1},
        {"A.EXT", "????????.?XT", 1},
        {"A.XT", "????????.?XT", 0},
        // the extension is compared in upper case, the name part exactly
        {"A.txt", "????????.TXT", 1},
        {"readme.TXT", "README.TXT", 0},
        // an empty pattern matches nothing
        {"A.TXT", "", 0},
        // a literal past the end of a short name or extension never matches
        {"A.B", "A???????X", 0},
        {"A.B", "????????.??X", 0},
        {"A.B", "????????.???X", 0},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.pattern);
        EXPECT_EQ(Compare(c.name, c.pattern), c.match);
    }
    EXPECT_EQ(Compare("A.TXT", static_cast<const char *>(nullptr)), 0);
}

void SetPatterns(tagFilterStrings &f, std::initializer_list<const char *> patterns)
{
    f.Clear();
    for (const char *p : patterns) {
        char *buf = f.AddPattern();
        ASSERT_NE(buf, nullptr);
        std::strcpy(buf, p);
    }
}

TEST(UtilFilterList, IncludeAndExcludeDecisions)
{
    EXPECT_EQ(Compare("A.TXT", static_cast<const tagFilterStrings *>(nullptr)), 1);

    tagFilterStrings f;
    // empty: an include list rejects every file, an exclude list accepts it
    EXPECT_EQ(Compare("A.TXT", &f), 0);
    f.Exclude = 1;
    EXPECT_EQ(Compare("A.TXT", &f), 1);

    SetPatterns(f, {"????????.BAK", "????????.TXT"});
    f.Exclude = 0;
    EXPECT_EQ(Compare("A.TXT", &f), 1);
    EXPECT_EQ(Compare("A.BAK", &f), 1);
    EXPECT_EQ(Compare("A.DOC", &f), 0);
    f.Exclude = 1;
    EXPECT_EQ(Compare("A.TXT", &f), 0);
    EXPECT_EQ(Compare("A.DOC", &f), 1);

    // one empty pattern: nothing matches it
    SetPatterns(f, {""});
    f.Exclude = 0;
    EXPECT_EQ(Compare("A.TXT", &f), 0);

    // the save code's question, from the 8.3 parts
    SetPatterns(f, {"????????.???"});
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", &f), 1);
    EXPECT_EQ(FilterAcceptsFile("MAKEFILE", "", &f), 1);
    f.Exclude = 1;
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", &f), 0);
    SetPatterns(f, {"MAKEFILE."});
    EXPECT_EQ(FilterAcceptsFile("MAKEFILE", "", &f), 0);
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", &f), 1);
}

TEST(UtilFilterList, PatternStorage)
{
    tagFilterStrings f;
    for (int i = 0; i < kMaxFilters; ++i) {
        char *p = f.AddPattern();
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < kFilterPatternSize; ++k) EXPECT_EQ(p[k], 0);
        p[0] = char('A' + i);
    }
    EXPECT_EQ(f.AddPattern(), nullptr);  // full: unchanged
    EXPECT_EQ(f.NoOfFilters, kMaxFilters);

    f.RemovePattern(0);
    f.RemovePattern(kMaxFilters);  // bad index: nothing
    ASSERT_EQ(f.NoOfFilters, kMaxFilters - 1);
    EXPECT_STREQ(f.pFilterStrings[0].get(), "B");
    EXPECT_STREQ(f.pFilterStrings[kMaxFilters - 2].get(), "P");
    EXPECT_EQ(f.pFilterStrings[kMaxFilters - 1], nullptr);

    f.Exclude = 1;
    f.Clear();
    EXPECT_EQ(f.NoOfFilters, 0);
    EXPECT_EQ(f.Exclude, 1);
    EXPECT_EQ(f.pFilterStrings[0], nullptr);
}

}  // namespace

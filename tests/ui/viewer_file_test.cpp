// The viewer on a file read by offset: its window and status line, F4
// between text and hex dump, the note of unreadable sectors, an empty file,
// and the keys that page through a file of 4 GiB reading only a few blocks.
#include <cstdio>
#include <string>

#include "ui/viewer.h"
#include "uitest.h"

using namespace uitest;

namespace {

class UiFileViewer : public ScreenTest {
protected:
    // The text of a row of the captured screen, blanks at its end dropped.
    static std::string Row(int row, int col = 11, int width = 58)
    {
        std::string s = Text(g_captured, row, col, width);
        while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
        return s;
    }
    static std::string Status() { return Row(19, 11, 59).substr(Row(19, 11, 59).find_first_not_of(' ')); }
};

TEST_F(UiFileViewer, TextThenHexDumpWithF4AndBack)
{
    const std::string bytes = "first line\r\n\tsecond\r\nthird caf\xC3\xA9\r\n";
    const struct {
        const char *keys;
        const char *row6, *row7;
        const char *status;
    } cases[] = {
        {"", "first line", "    second",
         "F5-Maximize \xB3" "F4-Hex \xB3" "Esc to Exit \xB3" "\x18 \x19 PgUp PgDn to Scroll"},
        {"F4", "00000000  66 69 72 73 74 20 6C 69  6E 65 0D 0A 09 73 65 63", "00000010  6F 6E 64 0D",
         "F5-Maximize \xB3" "F4-Text \xB3" "Esc to Exit \xB3" "\x18 \x19 PgUp PgDn to Scroll"},
        {"F4 F4", "first line", "    second",
         "F5-Maximize \xB3" "F4-Hex \xB3" "Esc to Exit \xB3" "\x18 \x19 PgUp PgDn to Scroll"},
    };
    for (const auto &c : cases) {
        CTextViewer v;
        v.LoadSource(MemoryViewerSource(bytes), "r\xC3\xA9sum\xC3\xA9.txt");
        Keys(c.keys);
        v.Run(0);
        EXPECT_EQ(Row(6), c.row6) << c.keys;
        EXPECT_EQ(Row(7).substr(0, std::string(c.row7).size()), c.row7) << c.keys;
        EXPECT_EQ(Status(), c.status) << c.keys;
        // The title in code page 437, centred on the frame, in the text colours.
        EXPECT_EQ(Text(g_captured, 5, 11 + (58 - 10) / 2, 10), "r\x82sum\x82.txt") << c.keys;
        EXPECT_EQ(At(g_captured, 6, 11), 0x30);
        EXPECT_EQ(At(g_captured, 19, 11), 0x8F);
        v.Hide();
    }
}

TEST_F(UiFileViewer, UnreadableSectorsAreNamedOnTheStatusLineInEitherSize)
{
    uint32_t bad = 0;
    ViewerSource src = MemoryViewerSource("text\n");
    src.unreadable = [&bad] { return bad; };
    CTextViewer v;
    v.LoadSource(src, "t");
    bad = 3;
    Keys("");
    v.Run(0);
    EXPECT_EQ(Status(), "F5-Maximize \xB3" "F4-Hex \xB3" "Esc \xB3" "3 Unreadable Sectors as Zeros");
    v.Hide();
    Keys("");
    g_exhausted = 0;
    v.Run(1);
    EXPECT_NE(Text(g_captured, 24, 2, 77).find("F5-Minimize \xB3" "F4-Hex \xB3" "Esc to Exit \xB3"
                                              "3 Unreadable Sectors Shown as Zeros"),
              std::string::npos);
    v.Hide();
}

TEST_F(UiFileViewer, AnEmptyFileOpensAnEmptyViewer)
{
    CTextViewer v;
    v.LoadSource(MemoryViewerSource(""), "empty.txt");
    Keys("Down PgDn End F4");
    v.Run(0);
    EXPECT_EQ(HeadlessKeysLeft(), 0);
    for (int row = 6; row <= 18; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_NE(Status().find("F4-Text"), std::string::npos);
    v.Hide();
}

TEST_F(UiFileViewer, WideCharactersTakeTwoColumnsAndOneCutByTheLeftEdgeIsBlank)
{
    const struct {
        const char *keys;
        char32_t at11, at12, at13;
    } cases[] = {
        {"", U'\u65E5', kWideTail, U'\u672C'},
        {"Right", U' ', U'\u672C', kWideTail},
        {"Right Right", U'\u672C', kWideTail, U'x'},
    };
    for (const auto &c : cases) {
        CTextViewer v;
        v.LoadSource(MemoryViewerSource("\xE6\x97\xA5\xE6\x9C\xACx\n"), "wide");
        Keys(c.keys);
        v.Run(0);
        EXPECT_EQ(g_captured.cells[5][10].ch, c.at11) << c.keys;
        EXPECT_EQ(g_captured.cells[5][11].ch, c.at12) << c.keys;
        EXPECT_EQ(g_captured.cells[5][12].ch, c.at13) << c.keys;
        v.Hide();
    }
}

// 4 GiB of numbered 16-byte lines ("000000000000042\n") made on demand.
struct BigText {
    static constexpr uint64_t kSize = uint64_t(4) << 30;
    uint64_t asked = 0;
    ViewerSource Source()
    {
        ViewerSource s;
        s.size = kSize;
        s.read = [this](uint64_t offset, uint8_t *buf, size_t n) {
            asked += n;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t at = offset + i;
                char text[24];
                std::snprintf(text, sizeof text, "%015llu\n", static_cast<unsigned long long>(at / 16));
                buf[i] = uint8_t(text[at % 16]);
            }
            return n;
        };
        return s;
    }
};

TEST_F(UiFileViewer, PagingAFileOf4GiBReadsAFewBlocks)
{
    const struct {
        const char *keys;
        const char *first, *last;  // rows 6 and 18
    } cases[] = {
        {"", "000000000000000", "000000000000012"},
        {"PgDn PgDn", "000000000000024", "000000000000036"},
        {"End", "000000268435443", "000000268435455"},
        {"End Down", "000000268435443", "000000268435455"},  // nothing further
        // (a page moves H records: at the end the last row stays empty)
        {"End PgDn PgDn", "000000268435444", ""},
        {"End PgUp Up", "000000268435430", "000000268435442"},
        {"End Home", "000000000000000", "000000000000012"},
        {"PgDn F4 Down F4", "000000000000013", "000000000000025"},  // the place kept
        {"End F4 F4", "000000268435443", "000000268435455"},
        {"End F4", "FFFFFF30  30 30 30 30 30 30 32 36  38 34 33 35 34 34 33 0A",
         "FFFFFFF0  30 30 30 30 30 30 32 36  38 34 33 35 34 35 35 0A"},
    };
    for (const auto &c : cases) {
        BigText big;
        CTextViewer v;
        v.LoadSource(big.Source(), "big.txt");
        Keys(c.keys);
        v.Run(0);
        EXPECT_EQ(Row(6), c.first) << c.keys;
        EXPECT_EQ(Row(18), c.last) << c.keys;
        // The start and the end of the file are apart: each is a block or
        // two of the cache, never the bytes between.
        EXPECT_LE(big.asked, 4 * CViewDocument::kBlockBytes) << c.keys;
        v.Hide();
    }
}

}  // namespace

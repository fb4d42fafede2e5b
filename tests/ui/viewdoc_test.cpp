// The file viewer's document on bytes in memory: the encoding found, the
// records text and hex dump lines make, the same records found backwards,
// and a file of 4 GiB paged with only a few blocks read.
#include "ui/viewdoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

// Turns a record's code points into UTF-8 so the expected records can be written as plain string
// literals and a mismatch prints readably.
std::string Utf8(const std::u32string &cells)
{
    std::string out;
    for (char32_t c : cells) AppendUtf8(out, c);
    return out;
}

// Every record from the first, with its start.
struct Walk {
    // The two vectors run in parallel: records[k] is the record that starts at byte starts[k].
    std::vector<std::string> records;
    std::vector<uint64_t> starts;
};
// Follows the chain of next offsets that Record hands back until it returns false. It begins at
// First(), not 0, so a byte order mark is not part of the first record.
Walk Forward(CViewDocument &doc)
{
    Walk w;
    std::u32string cells;
    uint64_t at = doc.First(), next = 0;
    while (doc.Record(at, cells, next)) {
        w.records.push_back(Utf8(cells));
        w.starts.push_back(at);
        if (next <= at) break;  // (no progress would never end)
        at = next;
    }
    return w;
}
// The starts found going back from the end of the file, in file order.
std::vector<uint64_t> Backward(CViewDocument &doc)
{
    std::vector<uint64_t> starts;
    uint64_t at = doc.Size(), prev;
    // The cap of 1000 ends the loop even if Prev stops moving back; the surplus starts then fail
    // the comparison with the forward walk.
    while (doc.Prev(at, prev) && starts.size() < 1000) {
        starts.insert(starts.begin(), prev);
        at = prev;
    }
    return starts;
}

// Encodes s in the chosen byte order behind its mark: 'A' (0041h) becomes 41 00 in little endian
// and 00 41 in big endian. Code units are copied unchecked, so a lone surrogate can be put into a
// test file.
std::string Utf16(const std::u16string &s, bool le)
{
    std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : s) {
        const char lo = char(c & 0xFF), hi = char(c >> 8);
        out += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

TEST(ViewDocument, TextRecordsForwardAndBackward)
{
    // Lengths chosen around the 80-column record: 78 plus a tab's 4 spaces makes 82 and overflows,
    // and so does 79 plus a wide character's 2 columns, while a combining mark after 80 adds no
    // column.
    const std::string l80(80, 'y'), l100(100, 'x'), l78(78, 'w');
    const struct {
        const char *what;
        // Some literals below are split in two because a hex escape takes in every hex digit that
        // follows: "\xBF" directly followed by "caf" would be read as one longer escape.
        std::string bytes;
        std::vector<std::string> want;
    } cases[] = {
        {"LF, last line without one", "one\ntwo", {"one", "two"}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"a lone CR ends a line", "one\rtwo\r\rthree", {"one", "two", "", "three"}},
        {"CR CR LF: a lone CR, then CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"empty lines", "\n\nx\n", {"", "", "x"}},
        {"tabs are 4 spaces", "\ta\tb\n", {"    a    b"}},
        {"a tab that does not fit opens the next record", l78 + "\tZ", {l78, "    Z"}},
        {"a line longer than a record", l100 + "\n", {l100.substr(0, 80), l100.substr(80)}},
        {"exactly 80 characters then CR LF: one record", l80 + "\r\nz", {l80, "z"}},
        {"a wide character that does not fit opens the next record", l80.substr(1) + "\xE6\x97\xA5x",
         {l80.substr(1), "\xE6\x97\xA5x"}},
        {"a combining mark stays with a full record", l80 + "\xCC\x81z", {l80 + "\xCC\x81", "z"}},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "caf\xC3\xA9 \xE6\x97\xA5", {"caf\xC3\xA9 \xE6\x97\xA5"}},
        {"invalid UTF-8 in a file marked UTF-8", "\xEF\xBB\xBFok \xC3\xA9\n\xFF\xC3(\xC2\x85\n",
         {"ok \xC3\xA9", "\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD"}},
        {"control characters as their glyphs", l78 + "\n\x01" "b\x7F\n", {l78, "\xE2\x98\xBA" "b\xE2\x8C\x82"}},
        {"code page 437 bytes", "\x82t\x82 \xC9\xCD\xBB\r\n", {"\xC3\xA9t\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"}},
        {"UTF-16 LE, a surrogate pair, CR LF", Utf16(u"A\U0001F600B\r\nC", true), {"A\xF0\x9F\x98\x80" "B", "C"}},
        {"UTF-16 BE, a lone surrogate", Utf16(u"x\xD800y\nz", false), {"x\xEF\xBF\xBDy", "z"}},
        {"UTF-16 with an odd last byte", Utf16(u"ab\n", true) + "q", {"ab", "\xEF\xBF\xBD"}},
    };
    for (const auto &c : cases) {
        CViewDocument doc;
        doc.Open(MemoryViewerSource(c.bytes));
        // The expected records are text lines, so a case detected as binary would be compared with
        // hex dump lines; the assertion ends the test before that.
        ASSERT_FALSE(doc.Hex()) << c.what;
        const Walk w = Forward(doc);
        EXPECT_EQ(w.records, c.want) << c.what;
        // Going back must cut long lines at the same places as going forward. The 100 x's and
        // their LF are 101 bytes: back from 101 the starts are 80 and 0, though no line end marks
        // byte 80.
        EXPECT_EQ(Backward(doc), w.starts) << c.what;
        // Any byte maps back to the record that holds it.
        for (size_t k = 0; k < w.starts.size(); ++k) {
            // A record owns the bytes up to the next start, its line end included: in
            // "one\r\ntwo\r\n" bytes 0-4 align to 0 and bytes 5-9 to 5. The last record runs to
            // the end of the file.
            const uint64_t end = k + 1 < w.starts.size() ? w.starts[k + 1] : doc.Size();
            for (uint64_t at = std::max<uint64_t>(w.starts[k], doc.First()); at < end; ++at)
                ASSERT_EQ(doc.Align(at), w.starts[k]) << c.what << " at " << at;
        }
    }
}

TEST(ViewDocument, EncodingFromTheFirstBytes)
{
    std::string random;
    // The values run from 1 to 251, starting 12, 49, 86. As 37 and 251 share no factor, any 251
    // bytes in a row hold each value once, so the data is the same on every run and mixes controls
    // with high bytes.
    for (int i = 0; i < 512; ++i) random += char((i * 37 + 11) % 251 + 1);  // no NUL
    const struct {
        const char *what;
        std::string bytes;
        ViewEncoding want;
        size_t bom;
    } cases[] = {
        {"UTF-16 LE mark", "\xFF\xFEh\0i\0", ViewEncoding::kUtf16LE, 2},
        {"UTF-16 BE mark", "\xFE\xFF\0h\0i", ViewEncoding::kUtf16BE, 2},
        {"UTF-8 mark", "\xEF\xBB\xBFhi", ViewEncoding::kUtf8, 3},
        {"ASCII", "plain text\r\n\tindented\n", ViewEncoding::kUtf8, 0},
        {"UTF-8 without a mark", "na\xC3\xAFve \xE2\x82\xAC", ViewEncoding::kUtf8, 0},
        {"a sequence cut off by the sample", "abc\xE2\x82", ViewEncoding::kUtf8, 0},
        {"code page 437 text", "caf\x82 \xC9\xCD\xBB na\x8Bve\r\n", ViewEncoding::kCp437, 0},
        {"a NUL byte", std::string("MZ\x90\0\x03", 5), ViewEncoding::kBinary, 0},
        {"bytes without NUL but many controls", random, ViewEncoding::kBinary, 0},
        {"empty", "", ViewEncoding::kUtf8, 0},
    };
    for (const auto &c : cases) {
        // 99 is no expected mark length, so a detector that leaves bom unset fails, even where 0
        // is wanted.
        size_t bom = 99;
        EXPECT_EQ(DetectViewEncoding(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), bom),
                  c.want)
            << c.what;
        EXPECT_EQ(bom, c.bom) << c.what;
    }
}

TEST(ViewDocument, HexDumpLines)
{
    // The width follows the last offset, size - 1, and is at least 8 digits: 5 GiB ends at
    // 13FFFFFFFh, which needs 9.
    EXPECT_EQ(HexDumpDigits(0), 8);
    EXPECT_EQ(HexDumpDigits(uint64_t(1) << 32), 8);         // last offset FFFFFFFF
    EXPECT_EQ(HexDumpDigits((uint64_t(1) << 32) + 1), 9);
    EXPECT_EQ(HexDumpDigits(uint64_t(5) << 30), 9);

    // The length is given because the literal holds a NUL, at which the string would otherwise end
    // after two bytes. 17 bytes make one full dump line and one of a single byte.
    const std::string bytes("AB\0\x1F\x7F\xFF\x82 xyz\t\n\r\xC9\xCD\xCD", 17);
    CViewDocument doc;
    doc.Open(MemoryViewerSource(bytes));
    ASSERT_TRUE(doc.Hex());  // (a NUL: binary)
    const Walk w = Forward(doc);
    ASSERT_EQ(w.starts, (std::vector<uint64_t>{0, 16}));
    EXPECT_EQ(w.records[0],
              "00000000  41 42 00 1F 7F FF 82 20  78 79 7A 09 0A 0D C9 CD  "
              "AB....\xC3\xA9 xyz...\xE2\x95\x94\xE2\x95\x90");
    // Each of the 15 absent bytes leaves 3 blanks and the gap after the eighth byte one more, 46
    // in all, so the text column stays aligned with the full line's.
    EXPECT_EQ(w.records[1], "00000010  CD" + std::string(3 * 15 + 1, ' ') + "  \xE2\x95\x90");
    EXPECT_EQ(Backward(doc), w.starts);
    // F4: the same bytes as text, the place kept.
    doc.SetHex(false);
    EXPECT_EQ(doc.Align(16), 14u);  // (the line after "\r" starts at byte 14)
}

// A source of 4 GiB of numbered 16-byte lines ("000000000000042\n"), made
// on demand, that counts what is read.
struct BigText {
    static constexpr uint64_t kSize = uint64_t(4) << 30;
    uint64_t asked = 0;
    ViewerSource Source()
    {
        ViewerSource s;
        s.size = kSize;
        // The lambda keeps a pointer to this BigText, which therefore has to outlive the document
        // reading from it. The count is of bytes requested, so repeated reads of the same place
        // add up.
        s.read = [this](uint64_t offset, uint8_t *buf, size_t n) {
            asked += n;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t at = offset + i, line = at / 16;
                char text[24];
                // 15 digits and the LF make exactly 16 bytes. The highest line number, 268435455,
                // has 9 digits, so the width never grows and line = offset / 16 holds throughout.
                std::snprintf(text, sizeof text, "%015llu\n", static_cast<unsigned long long>(line));
                buf[i] = uint8_t(text[at % 16]);
            }
            return n;
        };
        return s;
    }
};

TEST(ViewDocument, AFileOf4GiBIsReadOnlyNearTheRecordsAskedFor)
{
    BigText big;
    CViewDocument doc;
    doc.Open(big.Source());
    EXPECT_FALSE(doc.Hex());
    std::u32string cells;
    uint64_t next;
    ASSERT_TRUE(doc.Record(0, cells, next));
    EXPECT_EQ(Utf8(cells), "000000000000000");
    // The last record, found back from the end, and the ones before it.
    uint64_t last, before;
    ASSERT_TRUE(doc.Prev(doc.Size(), last));
    EXPECT_EQ(last, BigText::kSize - 16);
    ASSERT_TRUE(doc.Record(last, cells, next));
    EXPECT_EQ(Utf8(cells), "000000268435455");
    EXPECT_EQ(next, BigText::kSize);
    ASSERT_TRUE(doc.Prev(last, before));
    EXPECT_EQ(before, last - 16);
    doc.SetHex(true);
    // The text lines are 16 bytes long and start at multiples of 16, so the hex line holding last
    // + 3 starts at the same offset as the text record.
    EXPECT_EQ(doc.Align(last + 3), last);
    ASSERT_TRUE(doc.Record(last, cells, next));
    // A size of exactly 2^32 still gives 8 offset digits, and 30h is the '0' that opens the
    // numbered line.
    EXPECT_EQ(Utf8(cells).substr(0, 12), "FFFFFFF0  30");
    // Two ends of the file and what was asked: a few blocks, not the file.
    EXPECT_EQ(big.asked, doc.BytesFetched());
    EXPECT_LE(big.asked, 4 * CViewDocument::kBlockBytes);
}

}  // namespace

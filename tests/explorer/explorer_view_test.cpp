// View Contents: Enter (or the Tools item) on a file shows its data in the
// viewer as a save writes it: text in its encoding, a binary file as a hex
// dump, F4 between them, a compressed file decompressed, a 5 GiB file paged
// reading a few blocks, a deleted file's state in the title, and a box for
// a file whose record cannot be read.
#include <string>

#include "explorer_support.h"
#include "ntfs/ntdata.h"
#include "ui/viewer.h"
#include "util/utf8.h"

using namespace extest;

namespace {

// The text of a viewer row (normal size: columns 11-68) in UTF-8, a wide
// character once, blanks at its end dropped.
std::string Row(int row)
{
    std::string s;
    for (int col = 11; col <= 68; ++col) {
        const char32_t ch = g_shot.cells[row - 1][col - 1].ch;
        if (ch != kWideTail) EncodeUtf8(s, ch ? ch : U' ');
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
bool HasRow(const std::string &s) { return FindRow(s) != 0; }

TEST_F(ExplorerTest, EnterOnAFileShowsItsContents)
{
    auto vol = TestVolume("viewer");
    if (!vol) GTEST_SKIP() << "viewer volume absent";
    const struct {
        const char *keys;
        const char *title;
        const char *row6, *row7, *row18;
        const char *f4;  // the mode F4 switches to
    } cases[] = {
        {"Tab F3 \"NOTES\" Enter Enter", "notes.txt", "First line", "    indented by a tab", "", "Hex"},
        {"Tab F3 \"UTF16LE\" Enter Enter", "utf16le.txt", "Grüße aus Köln", "日本語 😀 ok", "", "Hex"},
        {"Tab F3 \"UTF16BE\" Enter Enter", "utf16be.txt", "Grüße aus Köln", "日本語 😀 ok", "", "Hex"},
        {"Tab F3 \"UTF8\" Enter Enter", "utf8.txt", "café naïve", "½ price", "", "Hex"},
        {"Tab F3 \"DOS437\" Enter Enter", "dos437.txt", "╔══╗", "║été║", "", "Hex"},
        {"Tab F3 \"PROGRAM\" Enter Enter", "program.bin",
         "00000000  00 07 0E 15 1C 23 2A 31  38 3F 46 4D 54 5B 62 69",
         "00000010  70 77 7E 85 8C 93 9A A1  A8 AF B6 BD C4 CB D2 D9",
         "000000C0  40 47 4E 55 5C 63 6A 71  78 7F 86 8D 94 9B A2 A9", "Text"},
        {"Tab F3 \"NOTES\" Enter Enter F4", "notes.txt",
         "00000000  46 69 72 73 74 20 6C 69  6E 65 0D 0A 09 69 6E 64",
         "00000010  65 6E 74 65 64 20 62 79  20 61 20 74 61 62 0D 0A", "", "Text"},
        {"Tab F3 \"PROGRAM\" Enter Enter F4 F4", "program.bin",
         "00000000  00 07 0E 15 1C 23 2A 31  38 3F 46 4D 54 5B 62 69",
         "00000010  70 77 7E 85 8C 93 9A A1  A8 AF B6 BD C4 CB D2 D9",
         "000000C0  40 47 4E 55 5C 63 6A 71  78 7F 86 8D 94 9B A2 A9", "Text"},
        // A hole, then data: the hex dump from the end.
        {"Tab F3 \"SPARSE\" Enter Enter End", "sparse.bin",
         "0003FF30  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00",
         "0003FF40  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00",
         "0003FFF0  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00", "Text"},
        // Compressed: 8000 lines over several compression units.
        {"Tab F3 \"COMPRE\" Enter Enter Enter", "numbered.txt", "line 000000 of the compressed file",
         "line 000001 of the compressed file", "line 000012 of the compressed file", "Hex"},
        {"Tab F3 \"COMPRE\" Enter Enter Enter End", "numbered.txt", "line 007987 of the compressed file",
         "line 007988 of the compressed file", "line 007999 of the compressed file", "Hex"},
        {"Tab F3 \"COMPRE\" Enter Enter A-t \"v\" End PgUp PgUp Up", "numbered.txt",
         "line 007962 of the compressed file", "line 007963 of the compressed file",
         "line 007974 of the compressed file", "Hex"},
        // Deleted entries shown (F4 in the explorer): the clusters taken over.
        {"F4 Tab F3 \"OLD\" Enter Enter", "old.log - deleted, overwritten", "grown into freed clusters",
         "grown into freed clusters", "grown into freed clusters", "Hex"},
    };
    for (const auto &c : cases) {
        CExplorerDisplay x;
        Browse(x, vol->v, c.keys);
        EXPECT_NE(Text(5, 10, 61).find(c.title), std::string::npos) << c.keys << ": " << Text(5, 10, 61);
        EXPECT_EQ(Row(6), c.row6) << c.keys;
        EXPECT_EQ(Row(7), c.row7) << c.keys;
        EXPECT_EQ(Row(18), c.row18) << c.keys;
        EXPECT_NE(Text(19, 11, 59).find(std::string("F4-") + c.f4 + " \xB3"), std::string::npos) << c.keys;
        EXPECT_TRUE(AllAt(6, 11, 58, 0x30)) << c.keys;
    }
}

TEST_F(ExplorerTest, AFileWhoseRecordCannotBeReadGetsABoxAndNoViewer)
{
    ntbtest::HandPool p;  // (no MFT behind the pool)
    p.Add(File(10, 5, "FILE.TXT", 100));
    CExplorerDisplay x;
    Browse(x, p.v, "Tab Enter");
    EXPECT_TRUE(HasRow("The File's MFT Record Cannot be Read"));
    EXPECT_FALSE(HasRow("F4-Hex"));
    EXPECT_EQ(x.m_CurrentView, 1);
}

// The 5 GiB sparse file of large-file through the reader the explorer
// gives the viewer: its ends are shown at once, from a few blocks.
TEST_F(ExplorerTest, AFileOf5GiBPagesFromAFewBlocks)
{
    auto vol = TestVolume("large-file");
    if (!vol) GTEST_SKIP() << "large-file volume absent";
    uint32_t record = 0;
    for (const tagNTDIR &e : vol->pool)
        if (NtEntrySize(e) == uint64_t(5) << 30) record = e.dwFileId;
    ASSERT_NE(record, 0u);
    const struct {
        const char *keys;
        const char *row6, *row18;
    } cases[] = {
        {"", "000000000  ", "0000000C0  "},
        {"End", "13FFFFF30  ", "13FFFFFF0  "},
        {"End PgUp Home PgDn", "0000000C0  ", "000000180  "},
    };
    for (const auto &c : cases) {
        NtDataReader reader(vol->v);
        ASSERT_EQ(reader.Open(record), NtDataReader::OpenResult::kOk);
        uint64_t asked = 0;
        ViewerSource src;
        src.size = reader.Size();
        src.read = [&](uint64_t off, uint8_t *buf, size_t n) {
            asked += n;
            return reader.Read(off, buf, n);
        };
        CTextViewer v;
        v.LoadSource(src, "five gigabytes.bin");
        Keys(c.keys);
        v.Run(0);
        EXPECT_EQ(Row(6).substr(0, 11), c.row6) << c.keys;
        EXPECT_EQ(Row(18).substr(0, 11), c.row18) << c.keys;
        EXPECT_LE(asked, 4 * CViewDocument::kBlockBytes) << c.keys;
        v.Hide();
        HeadlessStop();
    }
}

}  // namespace

// The explorer's panes: the screen it opens with, the format and colours of
// tree and list lines, cursor moves at the pane edges, expanding and
// contracting, marks, and very deep trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer_support.h"

using namespace extest;
using ntbtest::HandPool;

namespace {

const std::string kLastBranch = "\xC0", kBranch = "\xC3";
const char kNul = '\0';

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s + " ";
    return out;
}

// Root with n files F00.. and m directories D00.. (the directories after the
// files in pool order).
void FilesAndDirs(HandPool &p, int files, int dirs)
{
    char name[16];
    for (int i = 0; i < files; ++i) {
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        p.Add(File(100 + uint32_t(i), 5, name, uint64_t(i)));
    }
    for (int i = 0; i < dirs; ++i) {
        std::snprintf(name, sizeof name, "D%02d", i);
        p.Add(Dir(300 + uint32_t(i), 5, name));
    }
}

TEST_F(ExplorerTest, OpensWithTheRootExpandedAndItsEntriesListed)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    Keys("");
    ASSERT_EQ(x.Create(&vol->v), 1);
    uitest::FillPattern();
    const VideoState before = g_video;
    x.Run();
    ASSERT_EQ(g_reads, 2);  // Esc, "  Ok  "

    // Menu pads, heading row.
    EXPECT_EQ(Text(1, 3, 4), "File");
    EXPECT_EQ(Text(1, 9, 5), "Tools");
    EXPECT_EQ(Text(1, 16, 4), "Sort");
    EXPECT_EQ(Text(1, 22, 4), "Help");
    EXPECT_EQ(Text(2, 1, 14), "Directory Tree");
    for (auto [col, text] : std::vector<std::pair<int, std::string>>{
             {29, "Name"}, {38, "Ext"}, {42, "Type"}, {54, "Size"}, {62, "Date"}, {73, "Time"}}) {
        EXPECT_EQ(Text(2, col, int(text.size())), text);
        EXPECT_TRUE(AllAt(2, col, int(text.size()), 0x8F)) << text;
    }
    EXPECT_TRUE(AllAt(2, 1, 80, 0x8F));

    // The tree: the root under the cursor, expanded; its subdirectories
    // (deleted ones hidden), a marker on those that have subdirectories.
    EXPECT_EQ(At(3, 1), 0x0B);
    EXPECT_EQ(Ch(3, 2), 0xC0);
    EXPECT_EQ(At(3, 2), 0x0A);
    EXPECT_EQ(Ch(3, 3), 0x11);
    EXPECT_EQ(At(3, 3), 0x0F);
    EXPECT_EQ(Text(3, 4, 4), "Root");
    EXPECT_TRUE(AllAt(3, 4, 23, 0x0B));
    EXPECT_EQ(Text(3, 8, 19), std::string(19, kNul));
    EXPECT_EQ(TreeLine(1), "  " + kBranch + "$Extend" + std::string(16, kNul));
    EXPECT_EQ(TreeLine(2), "  " + kBranch + "\x10" "DOCUME~1" + std::string(14, kNul));
    EXPECT_EQ(At(5, 3), 0x1A);
    EXPECT_EQ(At(5, 4), 0x1F);
    EXPECT_TRUE(AllAt(5, 5, 22, 0x1B));
    EXPECT_EQ(TreeLine(3), "  " + kBranch + "\x10" "PROGRA~1" + std::string(14, kNul));
    EXPECT_EQ(TreeLine(4), "  " + kLastBranch + "WINDOWS" + std::string(16, kNul));
    for (int r = 5; r < 21; ++r) {
        EXPECT_EQ(TreeLine(r), std::string(26, ' ')) << r;
        EXPECT_TRUE(AllAt(3 + r, 1, 26, 0x1B)) << r;
    }

    // The list of the root, pool order, nothing under a cursor.
    const char *names[] = {"$AttrDef", "$BadClus", "$Bitmap", "$Boot",    "$Extend",  "$LogFile",
                           "$MFT",     "$MFTMirr", "$Secure", "$UpCase",  "$Volume",  "AUTOEXEC",
                           "boot    ", "DOCUME~1", "PROGRA~1", "WINDOWS "};
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(ListName(r).substr(0, std::strlen(names[r])), names[r]) << r;
        EXPECT_TRUE(AllAt(3 + r, 28, 52, 0x1B)) << r;
    }
    EXPECT_EQ(Text(3 + 4, 42, 5), "<dir>");
    EXPECT_EQ(Text(3 + 11, 38, 3), "BAT");
    for (int r = 16; r < 21; ++r) EXPECT_EQ(Text(3 + r, 28, 52), std::string(52, ' ')) << r;

    // Scroll bars, status line, bottom line.
    for (int col : {27, 80}) {
        EXPECT_EQ(Ch(3, col), 0x18);
        EXPECT_EQ(Ch(23, col), 0x19);
        EXPECT_EQ(Ch(12, col), 0xB0);
    }
    EXPECT_EQ(Text(24, 1, 64),
              "\x1A \x1B to Expand/Shrink Tree \xB3   5 Dir(s)   12 File(s) Deleted 1   ");
    EXPECT_TRUE(AllAt(24, 1, 80, 0x8F));
    EXPECT_EQ(Text(25, 1, 21), "Linking Mode Meta Fat");
    EXPECT_EQ(Text(25, 53, 27), "\xB3" "Brimlot Quorvel for (NTFS)");
    EXPECT_TRUE(AllAt(25, 1, 74, 0x70));
    EXPECT_TRUE(AllAt(25, 75, 4, 0x74));
    EXPECT_TRUE(AllAt(25, 79, 2, 0x70));

    // Leaving puts back the screen the explorer found.
    EXPECT_TRUE(uitest::SameCells(g_video, before));
    EXPECT_EQ(vol->v.FileFilters(), nullptr);
}

// ---- line format ----

TEST(ExplorerListLine, FieldsInTheirColumns)
{
    tagNTDIR e = File(10, 5, "NORMAL.TXT", 1234, (24 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 29);
    const std::string want = std::string(" NORMAL   TXT ") + "      " + "      1234 15 Jun 2004 13:45:58" + kNul;
    EXPECT_EQ(FormatListLine(e), want);
    e.bIsSelected = 1;
    e.bAttribute = 0x10;
    EXPECT_EQ(FormatListLine(e).substr(0, 20), "\x04NORMAL   TXT <dir> ");
}

TEST(ExplorerListLine, DatesAndTimesOutOfRange)
{
    struct Case {
        uint16_t date, time;
        const char *shown;  // columns 59-78
    } cases[] = {
        {0, 0, " 0 err 1980 00:00:00"},
        {(127 << 9) | (13 << 5) | 31, 0, "31 err 2107 00:00:00"},
        {(24 << 9) | (12 << 5) | 1, (23 << 11) | (59 << 5) | 30, " 1 Dec 2004 23:59:60"},
        {(24 << 9) | (1 << 5) | 1, (24 << 11) | (61 << 5) | 31, " 1 Jan 2004 00:00:00"},
    };
    for (const Case &c : cases) {
        tagNTDIR e = File(10, 5, "A", 0, c.date, c.time);
        EXPECT_EQ(FormatListLine(e).substr(31, 20), c.shown) << c.date << " " << c.time;
    }
}

TEST(ExplorerListLine, LargeSizesKeepTheirTenCells)
{
    struct Case {
        uint64_t size;
        const char *shown;
    } cases[] = {
        {0, "         0"},
        {0xFFFFFFFFull, "4294967295"},
        {9999999999ull, "9999999999"},
        {10000000000ull, "  9765625K"},
        {1ull << 40, "  1048576M"},
        {1ull << 50, "  1048576G"},
        {~0ull, " 16777215T"},
    };
    for (const Case &c : cases) {
        const std::string line = FormatListLine(File(10, 5, "BIG.ISO", c.size));
        EXPECT_EQ(line.substr(20, 10), c.shown) << c.size;
        EXPECT_EQ(line.size(), 52u);
        EXPECT_EQ(line.substr(30, 7), "  1 Jan") << c.size;  // the date stays in place
    }
}

// ---- entry kinds ----

// One entry of each kind in the root, the directories also in the tree.
void KindsPool(HandPool &p)
{
    p.Add(File(10, 5, "NORMAL.TXT"));
    tagNTDIR e = File(11, 5, "GONE.DOC");
    e.bIsDeleted = 1;
    p.Add(e);
    e = File(12, 5, "GONE2.DOC");
    e.bIsDeleted = 1;
    e.bOverWritten = 1;
    p.Add(e);
    e = Dir(13, 5, "LOST");
    e.bIsHanging = 1;
    p.Add(e);
    e = File(14, 5, "PACKED.ZIP");
    e.bIsBroken = 1;
    p.Add(e);
    p.Add(Dir(17, 5, "SUBDIR"));
    e = Dir(18, 5, "OLDDIR");
    e.bIsDeleted = 1;
    p.Add(e);
    e = Dir(19, 5, "OLDDIR2");
    e.bIsDeleted = 1;
    e.bOverWritten = 1;
    p.Add(e);
    e = Dir(20, 5, "COMPDIR");
    e.bIsBroken = 1;
    p.Add(e);
}

TEST_F(ExplorerTest, EachEntryKindInItsColoursOffAndUnderTheCursor)
{
    // Tree rows: Root, then LOST, SUBDIR, OLDDIR, OLDDIR2, COMPDIR; list
    // rows (the root's): NORMAL.TXT, GONE.DOC, GONE2.DOC, LOST, PACKED.ZIP.
    struct Kind {
        int treeRow, listRow;
        uint8_t normal, cursor;
    } kinds[] = {
        {2, 0, 0x1B, 0x0B},  // normal
        {3, 1, 0x1A, 0x0A},  // deleted
        {4, 2, 0x10, 0x08},  // deleted and overwritten
        {1, 3, 0x1E, 0x0E},  // lost
        {5, 4, 0x1C, 0x0C},  // compressed
    };
    HandPool p;
    KindsPool(p);
    p.v.ShowDeletedEntries(1);
    // Off the cursor: the list in the tree view, the tree in the list view.
    CExplorerDisplay x;
    Browse(x, p.v, "");
    for (const Kind &k : kinds) EXPECT_TRUE(AllAt(3 + k.listRow, 28, 52, k.normal)) << k.listRow;
    CExplorerDisplay y;
    Browse(y, p.v, "Tab Down Down Down Down Down");
    for (const Kind &k : kinds) {
        // The mark column and the name (and the fill) in the kind's colour,
        // the branches in their own.
        EXPECT_EQ(At(3 + k.treeRow, 1), k.normal) << k.treeRow;
        EXPECT_EQ(At(3 + k.treeRow, 3), 0x1A) << k.treeRow;
        EXPECT_TRUE(AllAt(3 + k.treeRow, 4, 23, k.normal)) << k.treeRow;
    }
    // Under the cursor, one run for each line.
    for (const Kind &k : kinds) {
        CExplorerDisplay t;
        Browse(t, p.v, Repeat("Down", k.treeRow));
        EXPECT_EQ(At(3 + k.treeRow, 1), k.cursor) << k.treeRow;
        EXPECT_EQ(At(3 + k.treeRow, 3), 0x0A) << k.treeRow;
        EXPECT_TRUE(AllAt(3 + k.treeRow, 4, 23, k.cursor)) << k.treeRow;
        CExplorerDisplay l;
        Browse(l, p.v, "Tab " + Repeat("Down", k.listRow));
        EXPECT_TRUE(AllAt(3 + k.listRow, 28, 52, k.cursor)) << k.listRow;
    }
}

TEST_F(ExplorerTest, StatusLineCountsTheNodeUnderTheTreeCursor)
{
    HandPool p;
    KindsPool(p);
    p.Add(File(30, 17, "IN.TXT"));
    p.Add(Dir(31, 17, "INNER"));
    tagNTDIR e = File(32, 17, "OLD.TXT");
    e.bIsDeleted = 1;
    p.Add(e);
    CExplorerDisplay x;
    Browse(x, p.v, "Down Down Tab");  // SUBDIR, then the list: the count stays the node's
    EXPECT_EQ(Text(24, 27, 38), "\xB3   1 Dir(s)    2 File(s) Deleted 1   ");
}

TEST_F(ExplorerTest, ListLinesOnTheScreen)
{
    HandPool p;
    p.Add(File(10, 5, "NORMAL.TXT", 1234, (24 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 29));
    p.Add(File(11, 5, "ZERO", 7, 0, 0));
    p.Add(File(12, 5, "HUGE.ISO", 10000000000ull));
    p.Add(Dir(13, 5, "SUB"));
    CExplorerDisplay x;
    Browse(x, p.v, "Tab Down Down Down Space");
    // mark, name, ext, type, size, day, month, year, time, a NUL cell
    EXPECT_EQ(Text(3, 28, 52), std::string(" NORMAL   TXT       ") + "      1234 15 Jun 2004 13:45:58" + kNul);
    EXPECT_EQ(Text(4, 28, 52), std::string(" ZERO              ") + " " + "         7  0 err 1980 00:00:00" + kNul);
    EXPECT_EQ(Text(5, 28, 31), " HUGE     ISO         9765625K ");
    EXPECT_EQ(Text(6, 28, 20), "\x04SUB          <dir> ");
}

TEST_F(ExplorerTest, StatusLineLeavesNoDigitsOfALongerCount)
{
    HandPool p;
    p.Add(Dir(20, 5, "BIG"));
    p.Add(Dir(21, 5, "SMALL"));
    for (uint32_t i = 0; i < 12000; ++i) {
        tagNTDIR e = File(1000 + i, 20, "OLD.TXT");
        e.bIsDeleted = 1;
        p.Add(e);
    }
    tagNTDIR e = File(999, 21, "OLD.TXT");
    e.bIsDeleted = 1;
    p.Add(e);
    CExplorerDisplay x;
    Browse(x, p.v, "Down Down");
    EXPECT_EQ(Text(24, 27, 46), "\xB3   0 Dir(s)    1 File(s) Deleted 1           ");
}

// ---- cursor moves ----

TEST_F(ExplorerTest, ListScrollsOneLineAtTheEdgesOfThePane)
{
    HandPool p;
    FilesAndDirs(p, 30, 0);
    CExplorerDisplay x;
    Browse(x, p.v, "Tab " + Repeat("Down", 21));
    EXPECT_EQ(x.m_dwListOffset, 21u * 44);
    EXPECT_EQ(x.m_ListRowCounter, 20);
    EXPECT_EQ(ListName(0), "F01     ");
    EXPECT_EQ(ListName(19), "F20     ");
    EXPECT_EQ(ListName(20), "F21     ");
    EXPECT_TRUE(AllAt(23, 28, 52, 0x0B));
    EXPECT_TRUE(AllAt(22, 28, 52, 0x1B));

    CExplorerDisplay y;
    Browse(y, p.v, "Tab " + Repeat("Down", 21) + Repeat("Up", 21));
    EXPECT_EQ(y.m_dwListOffset, 0u);
    EXPECT_EQ(y.m_ListRowCounter, 0);
    EXPECT_EQ(ListName(0), "F00     ");
    EXPECT_EQ(ListName(20), "F20     ");
    EXPECT_TRUE(AllAt(3, 28, 52, 0x0B));
}

TEST_F(ExplorerTest, TreeScrollsOneLineAtTheEdgesOfThePane)
{
    HandPool p;
    FilesAndDirs(p, 0, 30);
    CExplorerDisplay x;
    Browse(x, p.v, Repeat("Down", 21));
    EXPECT_EQ(x.m_TreeRowCounter, 20);
    EXPECT_EQ(TreeLine(0).substr(3, 3), "D00");
    EXPECT_EQ(TreeLine(20).substr(3, 3), "D20");
    EXPECT_EQ(At(23, 4), 0x0B);
    // The list follows the tree cursor (D20 is empty).
    EXPECT_EQ(Text(3, 28, 52), std::string(52, ' '));

    CExplorerDisplay y;
    Browse(y, p.v, Repeat("Down", 21) + Repeat("Up", 21));
    EXPECT_EQ(y.m_dwTreeOffset, 0u);
    EXPECT_EQ(Text(3, 4, 4), "Root");
    EXPECT_EQ(TreeLine(20).substr(3, 3), "D19");
}

TEST_F(ExplorerTest, PageMovesHomeAndEnd)
{
    HandPool p;
    FilesAndDirs(p, 30, 0);
    struct Case {
        const char *keys;
        uint32_t record;     // under the cursor, on the top row
        const char *top;     // name on the top row
    } cases[] = {
        {"Tab PgDn", 20, "F20     "},
        {"Tab PgDn PgDn", 29, "F29     "},
        {"Tab PgDn PgDn PgDn", 29, "F29     "},
        {"Tab PgDn PgDn PgUp", 9, "F09     "},
        {"Tab PgDn PgUp", 0, "F00     "},
        {"Tab End", 10, "F10     "},  // the first line of the last page
        {"Tab End Home", 0, "F00     "},
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, p.v, c.keys);
        EXPECT_EQ(x.m_dwListOffset, c.record * 44) << c.keys;
        EXPECT_EQ(x.m_ListRowCounter, 0) << c.keys;
        EXPECT_EQ(ListName(0), c.top) << c.keys;
        EXPECT_TRUE(AllAt(3, 28, 52, 0x0B)) << c.keys;
    }
    // The page after the last entry is blank.
    CExplorerDisplay x;
    Browse(x, p.v, "Tab PgDn");
    EXPECT_EQ(ListName(9), "F29     ");
    EXPECT_EQ(Text(3 + 10, 28, 52), std::string(52, ' '));
}

TEST_F(ExplorerTest, EndOnAShortListAndMovesPastTheEnds)
{
    HandPool p;
    FilesAndDirs(p, 5, 3);
    struct Case {
        const char *keys;
        uint32_t tree, list;  // records under the cursors
        signed char treeRow, listRow;
    } cases[] = {
        {"Tab End", 0, 0, 0, 0},
        {"Tab Up PgUp", 0, 0, 0, 0},
        {"Tab Down Down Down Down Down Down Down PgDn Down", 0, 7, 0, 7},
        {"End", 0, 0, 0, 0},
        {"Down Down Down Down Down PgDn", 3, 0, 3, 0},
        {"PgDn", 3, 0, 0, 0},
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, p.v, c.keys);
        EXPECT_EQ(x.m_dwTreeOffset, c.tree * 84) << c.keys;
        EXPECT_EQ(x.m_dwListOffset, c.list * 44) << c.keys;
        EXPECT_EQ(x.m_TreeRowCounter, c.treeRow) << c.keys;
        EXPECT_EQ(x.m_ListRowCounter, c.listRow) << c.keys;
    }
}

// ---- expanding and contracting ----

// Root: A (with A1, which has A11, and A2) and B.
void Nested(HandPool &p)
{
    p.Add(Dir(20, 5, "A"));
    p.Add(Dir(21, 20, "A1"));
    p.Add(Dir(22, 20, "A2"));
    p.Add(File(23, 20, "A.TXT"));
    p.Add(Dir(24, 21, "A11"));
    p.Add(Dir(25, 5, "B"));
}

TEST_F(ExplorerTest, RightExpandsLeftContractsAndPlusMinusDoTheSame)
{
    HandPool p;
    Nested(p);
    for (const char *keys : {"Down Right", "Down \"+\""}) {
        CExplorerDisplay x;
        Browse(x, p.v, keys);
        EXPECT_EQ(x.m_dwTreeLength, 5u * 84) << keys;
        EXPECT_EQ(Ch(4, 3), 0xC3);
        EXPECT_EQ(Ch(4, 4), 0x11) << keys;  // expanded
        EXPECT_EQ(TreeLine(2).substr(0, 7), std::string("  \xB3\xC3\x10" "A1"));
        EXPECT_EQ(TreeLine(3).substr(0, 6), std::string("  \xB3\xC0" "A2"));
        EXPECT_EQ(TreeLine(4).substr(0, 5), std::string("  \xC0" "B") + kNul);
    }
    for (const char *keys : {"Down Right Left", "Down \"+\" \"-\""}) {
        CExplorerDisplay x;
        Browse(x, p.v, keys);
        EXPECT_EQ(x.m_dwTreeLength, 3u * 84) << keys;
        EXPECT_EQ(Ch(4, 4), 0x10) << keys;
        EXPECT_EQ(TreeLine(2).substr(0, 5), std::string("  \xC0" "B") + kNul);
        EXPECT_EQ(TreeLine(3), std::string(26, ' '));
    }
    // Contracting a node whose children are expanded removes them all.
    CExplorerDisplay x;
    Browse(x, p.v, "Down Right Down Right Up Left");
    EXPECT_EQ(x.m_dwTreeLength, 3u * 84);
    // A node without subdirectories does not expand; in the list the keys
    // do nothing.
    for (const char *keys : {"Down Down Right", "Down Tab Right \"+\""}) {
        CExplorerDisplay y;
        Browse(y, p.v, keys);
        EXPECT_EQ(y.m_dwTreeLength, 3u * 84) << keys;
    }
}

TEST_F(ExplorerTest, ExpandingAMarkedNodeUnmarksIt)
{
    HandPool p;
    Nested(p);
    CExplorerDisplay x;
    Browse(x, p.v, "Down Space Up Right");
    tagTree a;
    RestoreFromXMS(x.m_TreeHandle, &a, 84, 84);
    EXPECT_EQ(a.IsSelected, 0);
    EXPECT_EQ(a.IsExpanded, 1);
    EXPECT_EQ(Ch(4, 1), ' ');
    EXPECT_EQ(x.m_lSelectedTreeItems, 1);  // the counter is not changed by it
}

TEST_F(ExplorerTest, ExpandAllAndItsEsc)
{
    HandPool p;
    Nested(p);
    CExplorerDisplay x;
    Browse(x, p.v, "\"*\"");
    EXPECT_EQ(x.m_dwTreeLength, 6u * 84);
    EXPECT_EQ(x.m_dwTreeOffset, 0u);
    EXPECT_EQ(TreeLine(3).substr(0, 8), std::string("  \xB3\xB3\xC0" "A11"));

    // Esc while the root's subtree is expanded: stops before the first node.
    CExplorerDisplay y;
    Browse(y, p.v, "\"*\" ~Esc");
    EXPECT_EQ(y.m_dwTreeLength, 3u * 84);
    EXPECT_EQ(y.m_dwTreeOffset, 0u);
    // Another key pressed meanwhile is dropped.
    CExplorerDisplay z;
    Browse(z, p.v, "\"*\" ~Down");
    EXPECT_EQ(z.m_dwTreeLength, 6u * 84);
    EXPECT_EQ(z.m_dwTreeOffset, 0u);
}

TEST_F(ExplorerTest, NodesDeeperThanThirtyLevelsStayInTheTreePane)
{
    // A chain of 36 directories, each the only child of the one before.
    HandPool p;
    char name[8];
    for (uint32_t i = 0; i < 36; ++i) {
        std::snprintf(name, sizeof name, "L%02u", unsigned(i));
        p.Add(Dir(100 + i, i == 0 ? 5 : 99 + i, name));
    }
    p.Add(File(200, 135, "DEEP.TXT"));
    CExplorerDisplay x;
    Browse(x, p.v, "\"*\" End Down Down Down Down Down Down Down Down Down Down Down Down Down Down "
                   "Down Down Down Down Down");
    EXPECT_EQ(x.m_dwTreeLength, 37u * 84);
    EXPECT_EQ(x.m_dwTreeOffset, 36u * 84);  // L35, level 36
    const int row = 3 + x.m_TreeRowCounter;
    EXPECT_EQ(Text(row, 23, 4), std::string("\xC0") + "L35");
    EXPECT_EQ(Text(row, 2, 21), std::string(21, ' '));
    EXPECT_EQ(At(row, 26), 0x0B);
    // Nothing spills over the scroll bar.
    for (int r = 3; r <= 23; ++r)
        EXPECT_TRUE(Ch(r, 27) == 0xB0 || Ch(r, 27) == 0x18 || Ch(r, 27) == 0x19) << r;
    // L34's line: its marker and name in the pane too.
    EXPECT_EQ(Text(row - 1, 22, 5), std::string("\xC0\x11") + "L34");
    // The deepest nodes still work: its entries are listed, and its parent
    // contracts and expands.
    EXPECT_EQ(ListName(0), "DEEP    ");
    CExplorerDisplay y;
    Browse(y, p.v, "\"*\" End " + Repeat("Down", 18) + "Left");
    EXPECT_EQ(y.m_dwTreeLength, 36u * 84);
    CExplorerDisplay z;
    Browse(z, p.v, "\"*\" End " + Repeat("Down", 18) + "Left Right");
    EXPECT_EQ(z.m_dwTreeLength, 37u * 84);
}

// ---- marks ----

TEST_F(ExplorerTest, SpaceMarksAndMovesDown)
{
    HandPool p;
    FilesAndDirs(p, 5, 2);
    CExplorerDisplay x;
    Browse(x, p.v, "Tab Space Space Space");
    EXPECT_EQ(x.m_lSelectedListItems, 3);
    EXPECT_EQ(x.m_dwListOffset, 3u * 44);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Ch(3 + r, 28), 0x04) << r;
    EXPECT_EQ(Ch(6, 28), ' ');

    // Space again unmarks; the last line is marked and the cursor stays.
    CExplorerDisplay y;
    Browse(y, p.v, "Tab Space Up Space End Down Down Down Down Down Down Space");
    EXPECT_EQ(y.m_lSelectedListItems, 1);
    EXPECT_EQ(y.m_dwListOffset, 6u * 44);
    EXPECT_EQ(Ch(3, 28), ' ');
    EXPECT_EQ(Ch(9, 28), 0x04);

    // In the tree: an expanded node is left alone, the cursor too.
    CExplorerDisplay z;
    Browse(z, p.v, "Space");
    EXPECT_EQ(z.m_lSelectedTreeItems, 0);
    EXPECT_EQ(z.m_dwTreeOffset, 0u);
    CExplorerDisplay w;
    Browse(w, p.v, "Down Space Space");
    EXPECT_EQ(w.m_lSelectedTreeItems, 2);
    EXPECT_EQ(w.m_dwTreeOffset, 2u * 84);  // the last node: the cursor stays
    EXPECT_EQ(Ch(4, 1), 0x04);
    EXPECT_EQ(Ch(5, 1), 0x04);
}

TEST_F(ExplorerTest, SelectAllAndUnselectAllInBothViews)
{
    HandPool p;
    Nested(p);
    p.Add(File(40, 5, "ROOT.TXT"));
    p.Add(File(41, 5, "ROOT2.TXT"));
    struct Case {
        const char *keys;
        int32_t tree, list;
        const char *marks;  // column 1 of tree rows 0-2, column 28 of list rows 0-3
    } cases[] = {
        {"C-a", 2, 0, " \x04\x04    "},
        {"C-a C-u", 0, 0, "       "},
        {"Tab C-a", 0, 4, "   \x04\x04\x04\x04"},
        {"Tab C-a C-u", 0, 0, "       "},
        {"Tab A-f \"l\"", 0, 4, "   \x04\x04\x04\x04"},
        {"C-a A-f \"u\"", 0, 0, "       "},
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, p.v, c.keys);
        EXPECT_EQ(x.m_lSelectedTreeItems, c.tree) << c.keys;
        EXPECT_EQ(x.m_lSelectedListItems, c.list) << c.keys;
        std::string marks;
        for (int r = 0; r < 3; ++r) marks += char(Ch(3 + r, 1));
        for (int r = 0; r < 4; ++r) marks += char(Ch(3 + r, 28));
        EXPECT_EQ(marks, c.marks) << c.keys;
    }
}

}  // namespace

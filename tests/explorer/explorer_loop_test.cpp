// The explorer's key loop: Tab between the panes, Enter into directories,
// showing deleted entries, the menus with their disabled items and hot
// letters, sorting, the filter editor and the exit question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer_support.h"
#include "util/filterlist.h"

using namespace extest;
using ntbtest::HandPool;

namespace {

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s + " ";
    return out;
}

bool ListPaneBlank()
{
    for (int r = 3; r <= 23; ++r)
        if (Text(r, 28, 52) != std::string(52, ' ') || !AllAt(r, 28, 52, 0x1B)) return false;
    return true;
}

TEST_F(ExplorerTest, TabIntoAListWhoseEntriesAreAllHidden)
{
    // BRIM0000 (tree row 4) holds only deleted entries, hidden at first.
    auto vol = TestVolume("lost-dir");
    if (!vol) GTEST_SKIP() << "lost-dir volume absent";
    CExplorerDisplay x;
    Browse(x, vol->v, "Down Down Down Down Tab");
    EXPECT_EQ(TreeLine(4).substr(4, 8), "BRIM0000");
    EXPECT_EQ(x.m_CurrentView, 1);
    EXPECT_EQ(x.m_dwListLength, 0u);
    EXPECT_TRUE(ListPaneBlank());

    // No key acts on the missing record: no box, no mark, no move.
    CExplorerDisplay y;
    Browse(y, vol->v, "Down Down Down Down Tab Space Enter F10 F11 F3 End Down C-a");
    EXPECT_TRUE(ListPaneBlank());
    EXPECT_EQ(y.m_CurrentView, 1);
    EXPECT_EQ(y.m_lSelectedListItems, 0);
    EXPECT_EQ(y.m_dwTreeOffset, 4u * 84);
    EXPECT_EQ(FindRow("Enter Search String"), 0);
    EXPECT_EQ(FindRow("LFN"), 0);

    // Tab goes back to the tree.
    CExplorerDisplay z;
    Browse(z, vol->v, "Down Down Down Down Tab Tab");
    EXPECT_EQ(z.m_CurrentView, 0);
    EXPECT_EQ(z.m_dwTreeOffset, 4u * 84);

    // A node without any entries keeps the cursor in the tree.
    HandPool p;
    p.Add(Dir(20, 5, "EMPTY"));
    CExplorerDisplay w;
    Browse(w, p.v, "Down Tab");
    EXPECT_EQ(w.m_CurrentView, 0);
}

TEST_F(ExplorerTest, EnterOpensTheDirectoryUnderTheListCursor)
{
    HandPool p;
    p.Add(File(10, 5, "FILE.TXT"));
    p.Add(Dir(20, 5, "FULL"));
    p.Add(Dir(30, 5, "EMPTY"));
    p.Add(File(21, 20, "INSIDE.TXT"));
    p.Add(Dir(22, 20, "SUB"));
    struct Case {
        const char *keys;
        uint8_t view;
        uint32_t tree;          // node under the tree cursor
        const char *firstEntry; // first line of the list, "" for none
    } cases[] = {
        {"Tab Enter", 1, 0, "FILE    "},             // a file: the list stays
        {"Tab Down Enter", 1, 1, "INSIDE  "},         // FULL
        {"Tab Down Down Enter", 0, 2, ""},            // EMPTY: back to the tree, on it
        {"Tab Down Enter Down Enter", 0, 2, ""},      // FULL\SUB, empty too
        {"Tab Down A-t \"v\"", 1, 1, "INSIDE  "},     // the menu item
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, p.v, c.keys);
        EXPECT_EQ(x.m_CurrentView, c.view) << c.keys;
        EXPECT_EQ(x.m_dwTreeOffset, c.tree * 84) << c.keys;
        EXPECT_EQ(x.m_dwListOffset, 0u) << c.keys;
        EXPECT_EQ(ListName(0), *c.firstEntry ? c.firstEntry : std::string(8, ' ')) << c.keys;
    }
    // The tree cursor row follows the node; the node the list showed is
    // expanded on the way.
    CExplorerDisplay x;
    Browse(x, p.v, "Tab Down Enter Down Enter");
    EXPECT_EQ(x.m_TreeRowCounter, 2);
    EXPECT_EQ(Ch(4, 4), 0x11);
    EXPECT_EQ(TreeLine(2).substr(4, 3), "SUB");
    EXPECT_EQ(At(5, 5), 0x0B);
}

TEST_F(ExplorerTest, EnterBelowTheTreePageRedrawsItWithTheNodeOnTop)
{
    HandPool p;
    char name[16];
    for (uint32_t i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof name, "D%02u", unsigned(i));
        p.Add(Dir(100 + i, 5, name));
    }
    p.Add(File(200, 129, "LAST.TXT"));
    CExplorerDisplay x;
    Browse(x, p.v, "Tab End " + Repeat("Down", 19) + "Enter");  // D29, the 30th entry
    EXPECT_EQ(x.m_dwTreeOffset, 30u * 84);
    EXPECT_EQ(x.m_TreeRowCounter, 0);
    EXPECT_EQ(TreeLine(0).substr(3, 3), "D29");
    EXPECT_EQ(ListName(0), "LAST    ");
}

TEST_F(ExplorerTest, EnterFindsADirectoryShownSinceItsNodeWasBuilt)
{
    // The root's children were built while deleted entries were hidden; F4
    // on another node shows them in the root's list. Enter on the deleted
    // folder opens it, not whatever node follows the root.
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    Browse(x, vol->v, "Down Down F4 Up Up Tab F3 \"DELETE\" Enter Enter");
    EXPECT_EQ(std::string(x.m_CurrentTreeItem.bName), "DELETE~1");
    EXPECT_EQ(ListName(0), "FORGOT~1");
    EXPECT_EQ(x.m_CurrentView, 1);
    EXPECT_EQ(TreeLine(x.m_TreeRowCounter).substr(3, 8), "DELETE~1");
}

TEST_F(ExplorerTest, F4ShowsAndHidesDeletedEntries)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    Browse(x, vol->v, "F4");
    EXPECT_EQ(vol->v.DeletedEntriesDisplayed(), 1);
    // The root's subdirectories are built again: the deleted one is last.
    EXPECT_EQ(x.m_dwTreeLength, 6u * 84);
    EXPECT_EQ(TreeLine(4).substr(2, 8), "\xC3WINDOWS");
    EXPECT_EQ(TreeLine(5).substr(2, 9), "\xC0" "DELETE~1");
    EXPECT_TRUE(AllAt(8, 4, 23, 0x1A));
    // The list shows it too, in the deleted colours.
    const int row = FindRow("DELETE~1     <dir>");
    ASSERT_GT(row, 0);
    EXPECT_TRUE(AllAt(row, 28, 52, 0x1A));

    CExplorerDisplay y;
    Browse(y, vol->v, "A-f");
    EXPECT_EQ(Text(9, 4, 24), "Hide Deleted Entries  F4");
    // Hidden again from the list view: the tree is redrawn at once, without
    // the line it no longer holds.
    CExplorerDisplay z;
    Browse(z, vol->v, "Tab F4");
    EXPECT_EQ(vol->v.DeletedEntriesDisplayed(), 0);
    EXPECT_EQ(z.m_dwTreeLength, 5u * 84);
    EXPECT_EQ(TreeLine(4).substr(2, 8), "\xC0WINDOWS");
    EXPECT_EQ(TreeLine(5), std::string(26, ' '));
    EXPECT_TRUE(AllAt(8, 1, 26, 0x1B));
    EXPECT_EQ(FindRow("DELETE~1"), 0);
    CExplorerDisplay w;
    Browse(w, vol->v, "A-f");
    EXPECT_EQ(Text(9, 4, 24), "Show Deleted Entries  F4");
}

TEST_F(ExplorerTest, MenuItemsDisabledByViewAndMarks)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    // Item row and column of the pull-downs: File at column 2, Tools 8,
    // Sort 15; the first item is highlighted.
    struct Case {
        const char *keys;
        int row, col;
        const char *text;
        uint8_t attr;
    } cases[] = {
        {"A-f", 3, 4, "Save Files            F2", 0x08},     // nothing marked
        {"Down Space Up A-f Down", 3, 5, "ave Files", 0x70},
        {"A-t", 6, 10, "Property Sheet        F10", 0x78},  // tree view
        {"A-t", 7, 10, "View Contents         \x11\xD9", 0x78},
        {"Tab A-t", 6, 10, "Property Sheet        F10", 0x74},  // hot letter P
        {"Tab A-t", 7, 11, "iew Contents", 0x70},
        {"A-s", 3, 17, "Ascending", 0x08},
        {"A-s", 5, 17, "Name", 0x78},
        {"Tab A-s", 3, 17, "Ascending", 0x24},
        {"Tab A-s", 5, 17, "Name", 0x74},
        {"Tab Tab A-s", 8, 17, "Date", 0x78},
        {"Tab Space A-f", 3, 4, "Save Files            F2", 0x24},
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, vol->v, c.keys);
        EXPECT_EQ(Text(c.row, c.col, int(std::strlen(c.text))), c.text) << c.keys;
        EXPECT_EQ(At(c.row, c.col), c.attr) << c.keys << " " << c.text;
    }
}

TEST_F(ExplorerTest, HotLettersChooseTheirItems)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    struct Case {
        const char *keys;
        const char *shown;  // a text on the screen afterwards
    } cases[] = {
        {"A-f \"h\"", "No Shell in a Scripted Run"},
        {"A-f \"a\"", "Filters"},
        {"A-f \"E\"", "Are You Sure to Exit"},
        {"A-t \"f\"", "Enter Search String"},
        {"A-t \"n\"", "Enter Search String"},  // nothing searched yet
        {"A-t \"d\"", "No Lost Dirs Found"},
        {"A-h \"i\"", "Help Index"},
        {"A-h \"a\"", "About"},
        {"A-h \"g\"", "Legend"},
        {"A-t Right Right \"g\"", "Legend"},  // moving from pad to pad
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, vol->v, c.keys);
        EXPECT_GT(FindRow(c.shown), 0) << c.keys;
    }
    // "d" in the File pull-down: show deleted entries; in the tree view "v"
    // finds the disabled View Contents and chooses nothing.
    CExplorerDisplay x;
    Browse(x, vol->v, "A-f \"d\"");
    EXPECT_EQ(vol->v.DeletedEntriesDisplayed(), 1);
    vol->v.ShowDeletedEntries(0);
    CExplorerDisplay y;
    Browse(y, vol->v, "A-t \"v\"");
    EXPECT_EQ(y.m_CurrentView, 0);
    EXPECT_EQ(FindRow("Find Next"), 0);  // the pull-down closed
}

TEST_F(ExplorerTest, EscThenCancelKeepsBothCursors)
{
    auto vol = DemoVolume(1);
    if (!vol) GTEST_SKIP() << "demo disk absent";
    CExplorerDisplay x;
    Browse(x, vol->v, "Down Tab Down Esc Right Enter");
    EXPECT_EQ(x.m_CurrentView, 1);
    EXPECT_EQ(x.m_dwTreeOffset, 84u);
    EXPECT_EQ(x.m_dwListOffset, 44u);
    EXPECT_EQ(FindRow("Are You Sure to Exit"), 0);
    EXPECT_TRUE(AllAt(4, 28, 52, 0x0B));
    // The question itself: one line, "  Ok  " and "Cancel".
    CExplorerDisplay y;
    Browse(y, vol->v, "Esc");
    const int row = FindRow("Are You Sure to Exit");
    ASSERT_GT(row, 0);
    EXPECT_GT(FindRow("Ok"), row);
    EXPECT_NE(Text(FindRow("Ok"), 1, 80).find("Cancel"), std::string::npos);
}

TEST_F(ExplorerTest, SortingTheList)
{
    HandPool p;
    p.Add(File(10, 5, "B.TXT", 300, 0x2C23));
    p.Add(File(11, 5, "C.DOC", 100, 0x2C21));
    p.Add(File(12, 5, "A.EXE", 200, 0x2C22));
    struct Case {
        const char *keys;
        const char *order;  // first letters of the names
        int heading;        // column of the heading in 8Ch, 0 for none
    } cases[] = {
        {"Tab", "BCA", 0},
        {"Tab A-s \"n\"", "ABC", 29},
        {"Tab A-s \"e\"", "CAB", 38},
        {"Tab A-s \"f\"", "CAB", 54},
        {"Tab A-s \"f\" A-s \"f\"", "CAB", 54},  // the same order again
        {"Tab A-s \"d\"", "CAB", 62},  // "d": Date while item 0 reads Ascending
        {"Tab A-s \"a\" A-s \"d\"", "ABC", 29},  // then Descending: by name, twice reversed
        {"Tab A-s \"f\" A-s \"a\"", "BAC", 54},
        {"Tab A-s \"f\" A-s \"a\" A-s \"d\"", "CAB", 54},
        {"Tab A-s Down Down Down Down Enter", "CAB", 62},  // Date
    };
    for (const Case &c : cases) {
        CExplorerDisplay x;
        Browse(x, p.v, c.keys);
        std::string order;
        for (int r = 0; r < 3; ++r) order += char(Ch(3 + r, 29));
        EXPECT_EQ(order, c.order) << c.keys;
        for (int col : {29, 38, 54, 62})
            EXPECT_EQ(At(2, col), col == c.heading ? 0x8C : 0x8F) << c.keys << " " << col;
        EXPECT_EQ(At(2, 42), 0x8F);
        EXPECT_EQ(Text(24, 73, 7), "       ") << c.keys;
    }
    // The label of item 0 follows the order.
    CExplorerDisplay x;
    Browse(x, p.v, "Tab A-s \"a\" A-s");
    EXPECT_EQ(Text(3, 17, 10), "Descending");
    // Another directory is shown unsorted.
    HandPool q;
    q.Add(File(10, 5, "B.TXT"));
    q.Add(Dir(11, 5, "SUB"));
    q.Add(File(12, 11, "X.TXT"));
    CExplorerDisplay y;
    Browse(y, q.v, "Tab A-s \"n\" Tab Down");
    EXPECT_EQ(y.m_SortedOn, -1);
    EXPECT_EQ(At(2, 29), 0x8F);
}

TEST_F(ExplorerTest, FilterEditorGivesItsListToTheVolumeWhileTheLoopRuns)
{
    HandPool p;
    p.Add(File(10, 5, "A.TXT"));
    int during = -1;  // patterns of the volume's list while the loop runs
    g_probe = [&] {
        if (p.v.FileFilters()) during = p.v.FileFilters()->NoOfFilters;
    };
    CExplorerDisplay x;
    Browse(x, p.v, "A-f \"a\" Enter");
    EXPECT_EQ(during, 1);
    EXPECT_EQ(p.v.FileFilters(), nullptr);  // the record went with the loop
    EXPECT_EQ(FindRow("Filters"), 0);
}

}  // namespace

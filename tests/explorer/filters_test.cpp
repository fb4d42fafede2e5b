// The file filter editor: its window, editing the pattern list, the
// include/exclude choice, and what the save code is then told.
#include "explorer/filters.h"

#include <string>
#include <vector>

#include "ui/uitest.h"

using namespace uitest;

namespace {

class Filter : public ScreenTest {
protected:
    tagFilterStrings strings;
    Filters editor;
    void SetUp() override
    {
        ScreenTest::SetUp();
        editor.Create(&strings);
    }
    std::vector<std::string> Patterns() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < strings.NoOfFilters; ++i) out.emplace_back(strings.pFilterStrings[i].get());
        return out;
    }
    void RunWith(const std::string &keys)
    {
        Keys(keys);
        editor.Run();
    }
};

using Names = std::vector<std::string>;

TEST_F(Filter, FirstUseEnterAtOnceMatchesEverything)
{
    FillPattern();
    const VideoState before = g_video;
    RunWith("Enter");
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(Patterns(), Names{"????????.???"});
    EXPECT_EQ(strings.Exclude, 0);
    EXPECT_EQ(editor.GetFilterStrings(), &strings);
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", editor.GetFilterStrings()), 1);
    EXPECT_EQ(FilterAcceptsFile("MAKEFILE", "", editor.GetFilterStrings()), 1);
    // The window stays until Hide, which puts the screen back.
    EXPECT_EQ(Text(4, 36, 9), " Filters ");
    EXPECT_EQ(Text(6, 34, 12), "????????.???");
    EXPECT_EQ(At(6, 34), 0x70);
    editor.Hide();
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(Filter, WindowLayout)
{
    FillPattern();
    const VideoState before = g_video;
    RunWith("");  // captured while the first line is edited
    const VideoState &v = g_captured;
    // window: double frame with shadow, 70h
    EXPECT_EQ(Ch(v, 4, 27), 0xC9);
    EXPECT_EQ(Ch(v, 21, 54), 0xBC);
    EXPECT_EQ(At(v, 10, 27), 0x70);
    EXPECT_EQ(Ch(v, 10, 40), ' ');
    EXPECT_EQ(At(v, 5, 56), 0x08);
    EXPECT_EQ(At(v, 22, 56), 0x08);
    EXPECT_EQ(Ch(v, 22, 56), Ch(before, 22, 56));
    EXPECT_EQ(At(v, 23, 56), At(before, 23, 56));
    EXPECT_EQ(At(v, 4, 57), At(before, 4, 57));
    EXPECT_EQ(Text(v, 4, 36, 9), " Filters ");
    EXPECT_EQ(At(v, 4, 36), 0x70);
    // pattern list frame, single, no shadow; scroll bar on its right side
    EXPECT_EQ(Ch(v, 5, 33), 0xDA);
    EXPECT_EQ(Ch(v, 12, 33), 0xC0);
    EXPECT_EQ(Ch(v, 12, 48), 0xD9);
    EXPECT_EQ(Ch(v, 8, 33), 0xB3);
    EXPECT_EQ(Ch(v, 6, 48), 0x18);
    EXPECT_EQ(Ch(v, 11, 48), 0x19);
    EXPECT_EQ(At(v, 6, 48), 0x07);
    EXPECT_EQ(Ch(v, 8, 48), 0xB0);
    EXPECT_EQ(At(v, 7, 48), 0x07);  // thumb on the first track cell
    EXPECT_EQ(At(v, 8, 48), 0x70);
    // the line being edited: a fresh list starts with *.*, in 0Fh to column 47
    EXPECT_EQ(Text(v, 6, 34, 3), "*.*");
    EXPECT_EQ(At(v, 6, 34), 0x0F);
    EXPECT_EQ(At(v, 6, 47), 0x0F);
    EXPECT_EQ(At(v, 7, 34), 0x70);
    EXPECT_EQ(v.cursorRow, 5);
    EXPECT_EQ(v.cursorCol, 33);
    // radio group
    EXPECT_EQ(Text(v, 14, 30, 12), "(\x04) Include ");
    EXPECT_EQ(Text(v, 15, 30, 11), "( ) Exclude");
    EXPECT_EQ(At(v, 14, 30), 0x70);
    EXPECT_EQ(At(v, 14, 34), 0x70);
    // button
    EXPECT_EQ(Text(v, 17, 36, 8), "   Ok   ");
    EXPECT_EQ(At(v, 17, 36), 0x4F);
    EXPECT_EQ(Ch(v, 17, 44), 0xDC);
    EXPECT_EQ(Ch(v, 18, 37), 0xDF);
    // hints on their band
    EXPECT_EQ(Text(v, 19, 28, 18), "Ins      - Add Row");
    EXPECT_EQ(Text(v, 20, 28, 21), "Ctrl Del - Remove Row");
    EXPECT_EQ(At(v, 19, 28), 0x8F);
    EXPECT_EQ(At(v, 20, 53), 0x8F);
    EXPECT_EQ(At(v, 20, 54), 0x70);
    EXPECT_EQ(v.blink, 0);
    editor.Hide();
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(Filter, TypedPatternIsStoredUpperCaseInFixedForm)
{
    RunWith("\"*.txt\" Enter");
    EXPECT_EQ(Patterns(), Names{"????????.TXT"});
    EXPECT_EQ(Text(6, 34, 14), "????????.TXT  ");
    EXPECT_EQ(At(6, 34), 0x70);
    EXPECT_EQ(At(6, 47), 0x70);
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", &strings), 1);
    EXPECT_EQ(FilterAcceptsFile("README", "DOC", &strings), 0);

    // READ matches README.TXT; a second run edits the kept list.
    RunWith("\"read\" Enter");
    EXPECT_EQ(Patterns(), Names{"READ"});
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", &strings), 1);
    EXPECT_EQ(FilterAcceptsFile("READ", "", &strings), 1);
    EXPECT_EQ(FilterAcceptsFile("REA", "TXT", &strings), 0);
}

TEST_F(Filter, InsAddsRowsAndTheListScrolls)
{
    // Eight rows A..H: the cursor line stays on the sixth screen row.
    RunWith("\"A\" Ins \"B\" Ins \"C\" Ins \"D\" Ins \"E\" Ins \"F\" Ins \"G\" Ins \"H\" Enter");
    EXPECT_EQ(Patterns(), (Names{"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_EQ(editor.m_CurrentFilterNo, 7);
    EXPECT_EQ(editor.m_RowCounter, 5);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Ch(6 + i, 34), 'C' + i) << i;
    EXPECT_EQ(std::string(editor.FilterString()), "H");

    // Back up past the top line: the lines move down and B comes into view.
    RunWith("Up Up Up Up Up Up");
    EXPECT_EQ(editor.m_CurrentFilterNo, 1);
    EXPECT_EQ(editor.m_RowCounter, 0);
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 6, 34), 'B');
    EXPECT_EQ(At(v, 6, 34), 0x0F);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(Ch(v, 6 + i, 34), 'B' + i) << i;
}

TEST_F(Filter, SeventeenthInsIsIgnored)
{
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "Ins ";
    RunWith(keys + "Enter");
    ExpectAllKeysUsedNoWait();
    ASSERT_EQ(strings.NoOfFilters, kMaxFilters);
    EXPECT_EQ(std::string(strings.pFilterStrings[0].get()), "????????.???");
    EXPECT_EQ(std::string(strings.pFilterStrings[15].get()), "");
    EXPECT_EQ(editor.m_CurrentFilterNo, 15);
    EXPECT_EQ(editor.m_RowCounter, 5);
}

TEST_F(Filter, CtrlDelRemovesRowsButNeverTheLast)
{
    RunWith("\"A\" Ins \"B\" Ins \"C\" C-Del");
    EXPECT_EQ(Patterns(), (Names{"A", "B"}));  // the last row: the cursor moves up
    EXPECT_EQ(editor.m_CurrentFilterNo, 1);
    EXPECT_EQ(Ch(g_captured, 7, 34), 'B');
    EXPECT_EQ(At(g_captured, 7, 34), 0x0F);
    EXPECT_EQ(Ch(g_captured, 8, 34), ' ');  // the removed line is blanked

    RunWith("Up C-Del");  // not the last: the later ones move up
    EXPECT_EQ(Patterns(), Names{"B"});
    EXPECT_EQ(editor.m_CurrentFilterNo, 0);
    EXPECT_EQ(Ch(g_captured, 6, 34), 'B');
    EXPECT_EQ(Ch(g_captured, 7, 34), ' ');

    RunWith("C-Del Enter");
    EXPECT_EQ(Patterns(), Names{"B"});
}

TEST_F(Filter, IncludeWithOneEmptyPatternWritesNothing)
{
    RunWith("Ins Up C-Del Enter");
    EXPECT_EQ(Patterns(), Names{""});
    EXPECT_EQ(strings.Exclude, 0);
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", &strings), 0);
    EXPECT_EQ(FilterAcceptsFile("A", "", &strings), 0);
}

TEST_F(Filter, RadioGroupChoosesExclude)
{
    RunWith("Tab Down Enter");
    EXPECT_EQ(strings.Exclude, 1);
    EXPECT_EQ(Patterns(), Names{"????????.???"});
    EXPECT_EQ(FilterAcceptsFile("README", "TXT", &strings), 0);
    EXPECT_EQ(Ch(15, 31), 0x04);
    EXPECT_EQ(Ch(14, 31), ' ');

    // The next run starts with Exclude chosen; the focus parentheses show
    // while the group has the focus.
    RunWith("Up");
    EXPECT_EQ(Ch(g_captured, 15, 31), ' ');
    EXPECT_EQ(Ch(g_captured, 14, 31), 0x04);
    EXPECT_EQ(At(g_captured, 15, 30), 0x78);
    EXPECT_EQ(At(g_captured, 15, 32), 0x78);
    EXPECT_EQ(strings.Exclude, 0);

    // Back on the list the parentheses go.
    RunWith("S-Tab");
    EXPECT_EQ(At(g_captured, 15, 30), 0x70);
    EXPECT_EQ(At(g_captured, 6, 34), 0x0F);
}

TEST_F(Filter, LettersNeverActAsKeysOfTheGroup)
{
    // On the group, P (50h) and R (52h) are not Down and Ins, and Ctrl+O
    // (0Fh) is not Shift+Tab; Ctrl+Del does nothing there.
    RunWith("Tab \"P\" \"R\" C-o C-Del Enter");
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(strings.Exclude, 0);
    EXPECT_EQ(Patterns(), Names{"????????.???"});
    EXPECT_EQ(editor.m_CurrentDisplay, 1);
    // Ins works with either focus.
    RunWith("Ins Enter");
    EXPECT_EQ(strings.NoOfFilters, 2);
}

TEST_F(Filter, EscKeepsTheStoredEdits)
{
    RunWith("\"*.txt\" Ins \"*.doc\" Down Esc");
    EXPECT_EQ(Patterns(), (Names{"????????.TXT", "????????.DOC"}));
    // Esc inside the field leaves the line being typed as it was.
    RunWith("\"*.bak\" Esc");
    EXPECT_EQ(Patterns(), (Names{"????????.TXT", "????????.DOC"}));
}

TEST_F(Filter, RunAgainWithoutHideStillRestoresTheScreen)
{
    FillPattern();
    const VideoState before = g_video;
    RunWith("Enter");
    RunWith("Enter");
    editor.Hide();
    EXPECT_TRUE(SameCells(before, g_video));
}

}  // namespace

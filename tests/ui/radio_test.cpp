// The radio group: drawing, the focus parentheses, moving the selection and
// the digits-only field of one item.
#include "ui/radio.h"

#include <string>

#include "uitest.h"

using namespace uitest;

namespace {

class UiRadio : public ScreenTest {};

const char *const kTwo[] = {"Include ", "Exclude"};
const char *const kWithField[] = {"All", "Sector", "None"};

TEST_F(UiRadio, DrawingAndFocus)
{
    // Spacing 1: items on rows 14 and 16; hot letters in 74h.
    RadioButton r(14, 30, kTwo, 2, 0x70, 1, nullptr, 0, 0, 1, 0, 0x74);
    r.ShowButtons();
    EXPECT_EQ(Text(14, 30, 12), "( ) Include ");
    EXPECT_EQ(Text(16, 30, 11), "(\x04) Exclude");
    EXPECT_EQ(Ch(16, 31), 0x04);  // the selected one
    EXPECT_EQ(At(14, 30), 0x70);
    EXPECT_EQ(At(14, 35), 0x70);
    EXPECT_EQ(At(14, 34), 0x74);  // hot letter
    EXPECT_EQ(At(16, 34), 0x74);
    EXPECT_EQ(Ch(15, 30), ' ');  // nothing between the items
    EXPECT_EQ(r.ReturnPosition(), 1);

    // A highlight attribute of 0 is the group's with a bright foreground.
    r.cHighLight(1);
    EXPECT_EQ(At(16, 30), 0x78);
    EXPECT_EQ(At(16, 32), 0x78);
    EXPECT_EQ(At(16, 31), 0x70);
    r.cHighLight(0);
    EXPECT_EQ(At(16, 30), 0x70);
    EXPECT_EQ(At(16, 32), 0x70);

    // No hot attribute: the first letter keeps the group attribute.
    RadioButton plain(3, 5, kTwo, 2, 0x1F, 0, nullptr, 0, 0, 0, 0x4E, 0);
    plain.ShowButtons();
    EXPECT_EQ(At(3, 9), 0x1F);
    EXPECT_EQ(Ch(3, 6), 0x04);
    EXPECT_EQ(Text(4, 9, 7), "Exclude");
    plain.cHighLight(1);
    EXPECT_EQ(At(3, 5), 0x4E);
}

TEST_F(UiRadio, IncreaseWrapsBothWays)
{
    struct Step {
        int direction;
        int selected;
    };
    const Step steps[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    RadioButton r(14, 30, kTwo, 2, 0x70, 0, nullptr, 0, 0, 0, 0, 0);
    r.ShowButtons();
    for (const Step &s : steps) {
        r.Increase(s.direction);
        EXPECT_EQ(r.ReturnPosition(), s.selected);
        EXPECT_EQ(Ch(14 + s.selected, 31), 0x04);
        EXPECT_EQ(Ch(14 + 1 - s.selected, 31), ' ');
    }
    ExpectAllKeysUsedNoWait();  // no field: nothing read

    RadioButton three(3, 5, kWithField, 3, 0x70, 0, nullptr, 0, 0, 0, 0, 0);
    three.Increase(0);
    EXPECT_EQ(three.ReturnPosition(), 2);
}

TEST_F(UiRadio, FieldItem)
{
    // Item 1 carries a field of 6 from column 30 + 6 + 5 = 41.
    RadioButton r(5, 30, kWithField, 3, 0x70, 0, "12", 6, 1, 0, 0, 0);
    EXPECT_EQ(std::string(r.FieldText()), "12    ");
    r.ShowButtons();
    EXPECT_EQ(Text(6, 41, 6), std::string(6, '\xB0'));
    EXPECT_EQ(At(6, 41), 0x70);
    EXPECT_EQ(Ch(6, 47), ' ');

    // Moving onto it runs the field: digits only, the first key replaces.
    Keys("\"3x45\" Enter");
    r.Increase(1);
    EXPECT_EQ(r.ReturnPosition(), 1);
    EXPECT_STREQ(r.FieldText(), "345");
    EXPECT_FALSE(VideoCursorVisible());
    ExpectAllKeysUsedNoWait();

    // While it runs: 3Fh, the whole field as the text.
    Keys("");
    EXPECT_EQ(r.HighLight(1), 27);  // the used-up script answers Esc
    EXPECT_EQ(At(g_captured, 6, 41), 0x3F);
    EXPECT_EQ(Text(g_captured, 6, 41, 3), "345");

    // Up and Down end the field and move the selection; so does the letter
    // H (48h), as the exit codes are plain bytes. Leaving shades the field.
    struct Move {
        const char *keys;
        int key;
        int selected;
    };
    const Move moves[] = {{"Down", 0x50, 2}, {"Up", 0x48, 0}, {"\"H\"", 0x48, 0}};
    for (const Move &m : moves) {
        SCOPED_TRACE(m.keys);
        r.m_Selected = 1;
        Keys(m.keys);
        EXPECT_EQ(r.HighLight(1), m.key);
        EXPECT_EQ(r.ReturnPosition(), m.selected);
        EXPECT_EQ(Text(6, 41, 6), std::string(6, '\xB0'));
        EXPECT_EQ(Ch(6, 31), ' ');
        EXPECT_EQ(Ch(5 + m.selected, 31), 0x04);
        ExpectAllKeysUsedNoWait();
    }
    EXPECT_STREQ(r.FieldText(), "345");

    // The field keeps at most its length of the initial text.
    RadioButton clipped(5, 30, kWithField, 3, 0x70, 0, "1234567890", 4, 1, 0, 0, 0);
    EXPECT_EQ(std::string(clipped.FieldText()), "1234");
}

}  // namespace

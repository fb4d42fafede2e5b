// Message boxes, push buttons, the error box and the disk-error prompt.
#include "ui/msgbox.h"

#include "uitest.h"

using namespace uitest;

namespace {

// Runs message boxes, buttons and the disk-error prompt on scripted keys, then checks the answer
// and the screen. A box is gone from g_video once its call returns, so layout is read from
// g_captured, the screen kept when the script runs out; Esc then ends the box. Tests of restoring
// therefore compare g_video with a copy taken before the call, and tests of keys check that the
// script was used up. In report mode the same calls write to stderr and answer without drawing or
// reading a key.
class UiMsgBox : public ScreenTest {};

const char *const kOk[] = {"  Ok  "};
const char *const kYesNo[] = {" Yes ", " No "};
const char *const kThree[] = {"  Ok  ", "Cancel", " Help "};

TEST_F(UiMsgBox, OneLineBoxLayoutAndRestore)
{
    FillPattern();
    const VideoState before = g_video;
    // "Hello" with "  Ok  ": bw 8, w 8, W 12, H 6; centred at row 10, column 34.
    EXPECT_EQ(MsgBox("Hello", kOk, 1, 0x70), 255);  // the used-up script answers Esc
    EXPECT_TRUE(SameCells(before, g_video));
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 10, 34), 0xDA);
    EXPECT_EQ(Ch(v, 10, 46), 0xBF);
    EXPECT_EQ(Ch(v, 16, 34), 0xC0);
    EXPECT_EQ(Ch(v, 16, 46), 0xD9);
    EXPECT_EQ(At(v, 10, 34), 0x70);
    EXPECT_EQ(At(v, 11, 47), 0x08);  // shadow
    EXPECT_EQ(At(v, 17, 48), 0x08);
    // The shadow's bottom row starts two columns in from the left frame, at 36, so column 35 keeps
    // its old attribute.
    EXPECT_EQ(At(v, 17, 35), At(before, 17, 35));
    // the single line, reversed attribute
    EXPECT_EQ(Text(v, 11, 37, 5), "Hello");
    // A box of one line shows its text with the halves of the box attribute swapped, 70h to 07h;
    // the row below keeps 70h.
    EXPECT_EQ(At(v, 11, 37), 0x07);
    EXPECT_EQ(At(v, 12, 37), 0x70);
    // the focused button on row R + n + 3, column C + (W - bw) / 2
    EXPECT_EQ(Text(v, 14, 36, 8), "\x10  Ok  \x11");
    EXPECT_EQ(At(v, 14, 36), 0x4F);
    EXPECT_EQ(Ch(v, 14, 44), 0xDC);  // its shadow, black on the box background
    EXPECT_EQ(At(v, 14, 44), 0x70);
    EXPECT_EQ(Text(v, 15, 37, 8), std::string(8, '\xDF'));
    EXPECT_EQ(At(v, 15, 37), 0x70);
    // The lower shadow is shifted one column right of the button, so the cell under the button's
    // first column stays blank.
    EXPECT_EQ(Ch(v, 15, 36), ' ');
}

struct AlignCase {
    uint8_t align;
    int col0, col1;  // columns of "First line" and "Second"
};

TEST_F(UiMsgBox, SeveralLinesInBoxAttributeAlignedAndTitled)
{
    // width 20, two buttons of width 7: w stays 20, W 24, H 7; R 10, C 28.
    const char *const lines[] = {"First line", "Second"};
    // Alignment 0 centres each line by itself: (24 - 10) / 2 = 7 and (24 - 6) / 2 = 9. Alignment 1
    // starts at C + 2, and 2 ends right against the frame.
    const AlignCase cases[] = {{0, 28 + 7, 28 + 9}, {1, 30, 30}, {2, 28 + 24 - 10, 28 + 24 - 6}};
    for (const AlignCase &a : cases) {
        SCOPED_TRACE(int(a.align));
        SetUp();
        MsgBox(lines, kYesNo, 2, 0x1F, 2, 20, "Note", a.align);
        const VideoState &v = g_captured;
        EXPECT_EQ(Ch(v, 10, 28), 0xDA);
        EXPECT_EQ(Ch(v, 17, 52), 0xD9);
        EXPECT_EQ(Text(v, 10, 28 + 10, 4), "Note");
        EXPECT_EQ(At(v, 10, 38), 0xF1);
        EXPECT_EQ(Text(v, 11, a.col0, 10), "First line");
        EXPECT_EQ(Text(v, 12, a.col1, 6), "Second");
        EXPECT_EQ(At(v, 11, a.col0), 0x1F);
        EXPECT_EQ(At(v, 12, a.col1), 0x1F);
        // buttons on row 15 from column C + (24 - 16) / 2, 9 apart
        EXPECT_EQ(Text(v, 15, 32, 7), "\x10 Yes \x11");
        EXPECT_EQ(Text(v, 15, 41, 7), "  No   ");
    }
}

struct WidthCase {
    const char *msg;
    int k;
    int nLines;
    int width;
    int W;
};

TEST_F(UiMsgBox, ContentWidthWidensForTheButtonRow)
{
    // A row of k buttons with two columns between them needs 3 x 8 + 4 = 28, but the content is
    // widened only when it is below 3 x 8 + 2 = 26. A width of 27 is therefore kept, and gives a
    // narrower box than 25 does. W is the content width plus 4.
    const WidthCase cases[] = {
        {"12345", 1, 1, 0, 12},    // one line: w = 5, then 8 for "  Ok  "
        {"x", 3, 2, 25, 32},       // 3 x 8 + 2 > 25: w = 3 x 8 + 4
        {"x", 3, 2, 27, 31},       // between the two: unchanged
        {"x", 3, 2, 40, 44},
        {"a longer single line of text", 1, 1, 70, 32},  // width ignored
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.width);
        SetUp();
        const char *lines[] = {c.msg, c.msg};
        MsgBox(lines, kThree, uint8_t(c.k), 0x70, uint8_t(c.nLines), uint8_t(c.width), nullptr, 0);
        // An odd remainder rounds down: W = 31 gives column 24.
        const int C = (80 - c.W) / 2;
        EXPECT_EQ(Ch(g_captured, 10, C), 0xDA);
        EXPECT_EQ(Ch(g_captured, 10, C + c.W), 0xBF);
    }
}

struct KeyCase {
    const char *keys;
    // Index of the chosen button from 0, or 255 for Esc, whichever button has the focus.
    int result;
};

TEST_F(UiMsgBox, KeysMoveTheFocusAndEndTheBox)
{
    const KeyCase cases[] = {
        {"Enter", 0},
        {"Tab Enter", 1},
        {"Right Right Enter", 2},
        {"Right Right Right Enter", 0},  // after the last comes the first
        {"Left Enter", 2},               // before the first comes the last
        {"S-Tab Enter", 2},
        {"S-Tab S-Tab Tab Enter", 2},
        {"Tab Esc", 255},
        {"Esc", 255},
        {"C-o Space \"q\" F1 Down Enter", 0},  // Ctrl+O is 0Fh but not Shift+Tab
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.keys);
        Keys(c.keys);
        const char *lines[] = {"Choose"};
        EXPECT_EQ(MsgBox(lines, kThree, 3, 0x70, 1, 0, nullptr, 0), c.result);
        // Checks that the box took the keys it was given and did not have to ask for more.
        ExpectAllKeysUsedNoWait();
    }
}

TEST_F(UiMsgBox, FocusMoveRedrawsOldButtonNormalAndNewActive)
{
    // Without Enter the script runs out after the move, so the capture shows the box with the
    // second button in focus.
    Keys("Tab");
    MsgBox("Pick one of these", kThree, 3, 0x70);
    // w = 28 (3 x 8 + 4), W = 32, C = 24; buttons at C + 2 + 10 j on row 14
    const VideoState &v = g_captured;
    EXPECT_EQ(Text(v, 14, 26, 8), "   Ok   ");
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the \x10 escape.
    EXPECT_EQ(Text(v, 14, 36, 8), "\x10""Cancel\x11");
    EXPECT_EQ(Text(v, 14, 46, 8), "  Help  ");
}

TEST_F(UiMsgBox, EnterPressesAndRestoresTheScreen)
{
    FillPattern();
    const VideoState before = g_video;
    // Leaves through a button press, so the screen must come back after the press animation too,
    // not just after Esc.
    Keys("Tab Enter");
    EXPECT_EQ(MsgBox("Are You Sure To Exit", kYesNo, 2, 0x70), 1);
    EXPECT_TRUE(SameCells(before, g_video));
}

TEST_F(UiMsgBox, ErrorBoxIsOneLineSeventyWithOk)
{
    Keys("Enter");
    EXPECT_EQ(ErrorBox("Xms Driver Missing"), 0);
    // The first call ended on Enter, so a second one with an empty script is needed to capture the
    // box.
    Keys("");
    EXPECT_EQ(ErrorBox("Xms Driver Missing"), 255);
    // 18 characters: W 22, C 29, R 10
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 10, 29), 0xDA);
    EXPECT_EQ(At(v, 10, 29), 0x70);
    EXPECT_EQ(Text(v, 11, 31, 18), "Xms Driver Missing");
    EXPECT_EQ(At(v, 11, 31), 0x07);
    EXPECT_EQ(Text(v, 14, 36, 8), "\x10  Ok  \x11");
}

TEST_F(UiMsgBox, ReportModeWritesOneLineAndDrawsNothing)
{
    UiSetReportMode(true);
    FillPattern();
    const VideoState before = g_video;
    // This key is there to be left over: the count at the end proves that none of the three calls
    // read it.
    Keys("Tab");
    const char *const lines[] = {"Partition Table Corrupt", "Search for Logical Drives"};
    testing::internal::CaptureStderr();
    // The lines are joined by a space into one line of output, and the answer is 0, the first
    // button, without a choice being made. The position, title and width leave no trace in the
    // output.
    EXPECT_EQ(MsgBox(8, 20, lines, kYesNo, 2, 0x70, 2, 25, "T", 0), 0);
    EXPECT_EQ(ErrorBox("Error Allocating Memory -> GetMasterMftHandle()"), 0);
    EXPECT_EQ(MsgBox("Are You Sure To Exit", kYesNo, 2, 0x70), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Partition Table Corrupt Search for Logical Drives\n"
              "Error Allocating Memory -> GetMasterMftHandle()\n"
              "Are You Sure To Exit\n");
    EXPECT_TRUE(SameCells(before, g_video));
    EXPECT_EQ(HeadlessKeysLeft(), 1);  // no key was read
}

struct FaceCase {
    const char *label;
    int width;
    const char *normal;
    const char *active;
};

TEST_F(UiMsgBox, PushButtonFaces)
{
    // The normal face is a blank and the label, padded or cut to the width. In the active face a
    // triangle replaces the blank, and a closing one takes the last cell unless the label reaches
    // it: at width 6, four letters leave room and five do not.
    const FaceCase cases[] = {
        {"Ok", 6, " Ok   ", "\x10Ok  \x11"},
        {"abcd", 6, " abcd ", "\x10""abcd\x11"},  // width - 2: triangles touch the label
        {"abcde", 6, " abcde", "\x10""abcde"},    // width - 1: no closing triangle
        {"abcdefgh", 6, " abcde", "\x10""abcde"},
        {"", 3, "   ", "\x10 \x11"},
    };
    for (const FaceCase &c : cases) {
        SCOPED_TRACE(c.label);
        PushButton b(3, 4, c.width, c.label, 0x4F);
        EXPECT_STREQ(b.m_NormalText, c.normal);
        EXPECT_STREQ(b.m_ActiveText, c.active);
    }
    PushButton wide(3, 4, 60, "label", 0x4F);  // faces hold at most 39 cells
    EXPECT_EQ(wide.m_Width, 39);
    // The face is padded to the limited width, so its length is 39 although the label has 5
    // letters.
    EXPECT_EQ(std::strlen(wide.m_ActiveText), 39u);
}

TEST_F(UiMsgBox, PushButtonShadowAndPressAnimationRestore)
{
    // A background unlike the button's own colours shows where the shadow takes its attribute
    // from: 3Eh keeps its background and becomes 30h.
    clrwin(1, 1, 25, 80, 0x3E, ' ');
    PushButton b(5, 10, 8, "Cancel", 0x4F);
    b.ShowButton();
    EXPECT_EQ(Text(5, 10, 8), " Cancel ");
    EXPECT_EQ(At(5, 10), 0x4F);
    EXPECT_EQ(Ch(5, 18), 0xDC);
    EXPECT_EQ(At(5, 18), 0x30);  // background of the cell below, black foreground
    EXPECT_EQ(Ch(6, 10), ' ');
    EXPECT_EQ(Text(6, 11, 8), std::string(8, '\xDF'));
    b.ActivateButton(1);
    EXPECT_EQ(Text(5, 10, 8), "\x10""Cancel\x11");
    // Copied after activation, so OnEnter must end on the active face with its shadow back in
    // place, not on the normal one.
    const VideoState before = g_video;
    b.OnEnter();
    EXPECT_TRUE(SameCells(before, g_video));
}

struct CritCase {
    const char *keys;
    int answer;
};

TEST_F(UiMsgBox, CriticalPromptAnswers)
{
    // Abort and Ignore both give kCritFail; the other keys here, Esc included, give kCritRetry.
    const CritCase cases[] = {
        {"\"A\"", kCritFail}, {"\"a\"", kCritFail}, {"\"I\"", kCritFail}, {"\"i\"", kCritFail},
        {"\"R\"", kCritRetry}, {"\"r\"", kCritRetry}, {"\"x\"", kCritRetry}, {"Esc", kCritRetry},
        {"F1", kCritRetry},  // both bytes read
    };
    for (const CritCase &c : cases) {
        SCOPED_TRACE(c.keys);
        FillPattern();
        const VideoState before = g_video;
        Keys(c.keys);
        EXPECT_EQ(CriticalErrorPrompt(2, 0x0100, 0, 0), c.answer);
        // F1 arrives as two bytes; if the prompt took just the first, the second would be left
        // over and fail this check.
        ExpectAllKeysUsedNoWait();
        EXPECT_TRUE(SameCells(before, g_video));
    }
    // Not a disk: fails at once, nothing shown, no key read.
    Keys("\"r\"");
    FillPattern();
    const VideoState before = g_video;
    // Here the second argument has its top bit set, unlike the 0100h above, and that alone changes
    // the answer.
    EXPECT_EQ(CriticalErrorPrompt(2, 0x8000, 0, 0), kCritNotDisk);
    EXPECT_TRUE(SameCells(before, g_video));
    EXPECT_EQ(HeadlessKeysLeft(), 1);
}

TEST_F(UiMsgBox, CriticalPromptLayout)
{
    Keys("");
    CriticalErrorPrompt(0, 0, 0, 0);
    const VideoState &v = g_captured;
    EXPECT_EQ(Ch(v, 10, 28), 0xC9);
    EXPECT_EQ(Ch(v, 14, 51), 0xBC);
    EXPECT_EQ(At(v, 12, 40), 0x70);
    EXPECT_EQ(Text(v, 11, 35, 10), "Disk Error");
    EXPECT_EQ(Text(v, 13, 30, 20), "Abort  Retry  Ignore");
    EXPECT_EQ(At(v, 11, 35), 0x70);
    // The hot letters stand 7 columns apart, five letters and two blanks; the next loop checks
    // that their neighbours keep the box attribute.
    for (int c : {30, 37, 44}) EXPECT_EQ(At(v, 13, c), 0x0E) << c;
    for (int c : {31, 36, 38, 45}) EXPECT_EQ(At(v, 13, c), 0x70) << c;
}

TEST_F(UiMsgBox, CriticalPromptInReportModeFailsWithoutWaiting)
{
    UiSetReportMode(true);
    testing::internal::CaptureStderr();
    // Report mode answers fail, whereas a used-up script outside it would end in Esc and so in
    // retry.
    EXPECT_EQ(CriticalErrorPrompt(2, 0, 0, 0), kCritFail);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Disk Error\n");
    EXPECT_EQ(g_exhausted, 0);
}

}  // namespace

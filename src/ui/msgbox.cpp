/*
 * Draws modal text-mode boxes with push buttons and turns keystrokes into a button index. The
 * message-box entry points end in one routine, which saves the screen under the box, paints frame,
 * text and buttons, loops on the keyboard, then puts the screen back. Centred variants first work
 * out a corner from the same measurements that the drawing uses, so both steps must get the same
 * arguments. In report mode nothing is drawn: the text goes to stderr and a fixed answer comes
 * back. The disk-error prompt paints its own small box and reads a single key.
 */
#include "ui/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/delay.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/video.h"
#include "ui/screen.h"
#include "util/alloc.h"
#include "util/textcells.h"

namespace {

int Len(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// The columns a line of a box takes: a byte each in code page 437, by
// character width in UTF-8.
int LineCells(const char *s, bool utf8) { return utf8 && s ? Utf8Cells(s) : Len(s); }

// Rows and columns count from 1, while the cell array counts from 0. A position off the screen
// gives 0, so a clipped button can still ask for the colour beneath it.
uint8_t AttrAt(int row, int col)
{
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return 0;
    return g_video.cells[row - 1][col - 1].attr;
}

// Joins the lines with single spaces into one line of output; a null line adds no text but keeps
// its space.
void ReportLine(const char *const *lines, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i) text += ' ';
        if (lines && lines[i]) text += lines[i];
    }
    text += '\n';
    std::fputs(text.c_str(), stderr);
}

// The sizes of a box: its button width, and its inner width W and height H
// (the frame spans W + 1 columns and H + 1 rows). k counts the buttons
// (at least one always holds the focus); a box of one line is as wide as it.
struct BoxSize {
    int bw, W, H;
};
// Widths pass through uint8_t, so they wrap at 256. For a 10-character question with " Yes " and "
// No ", bw is 5 + 2 = 7; 2 * 7 + 2 = 16 exceeds 10, so w becomes 14 + 2 = 16, giving W = 20 and H
// = 6.
BoxSize MeasureBox(const char *const *lines, const char *const *buttons, int k, int n, int width,
                   bool utf8 = false)
{
    const int given = buttons ? k : 0;
    if (k < 1) k = 1;
    int maxLabel = 0;
    for (int j = 0; j < given; ++j)
        if (Len(buttons[j]) > maxLabel) maxLabel = Len(buttons[j]);
    const int bw = uint8_t(maxLabel + 2);
    int w = uint8_t(width);
    if (n == 1) w = uint8_t(LineCells(lines ? lines[0] : nullptr, utf8));
    if (k * bw + 2 > w) w = uint8_t(k * bw + 2 * (k - 1));
    return BoxSize{bw, uint8_t(w + 4), uint8_t(n + 5)};
}

// The box itself; top and left are plain ints so a centred box wider than
// the screen clips instead of wrapping round.
int ShowMsgBox(int top, int left, const char *const *lines, const char *const *buttons, int k,
               uint8_t attr, int n, int width, const char *title, uint8_t align,
               bool utf8 = false)
{
    if (UiGetReportMode()) {
        // Answering 0 means a scripted run gets the first button, whatever its label.
        ReportLine(lines, n);
        return 0;
    }
    const BoxSize size = MeasureBox(lines, buttons, k, n, width, utf8);
    const int given = buttons ? k : 0;
    if (k < 1) k = 1;  // there is always a button to hold the focus
    auto label = [&](int j) { return j < given ? buttons[j] : ""; };
    const int bw = size.bw, W = size.W, H = size.H;
    const uint8_t lineAttr = n == 1 ? ReverseAttr(attr) : attr;
    const int R = top, C = left;

    // This must come before the first drawing call, or the box itself would be saved. The
    // arguments run column, row, column, row, whereas clrwin and box take the row first.
    CScreenArea save(C, R, C + W + 2, R + H + 1);

    clrwin(R, C, R + H, C + W, attr, ' ');
    box(R, C, R + H, C + W, attr, 2, 1);
    if (title) writestrng(R, C + (W - Len(title)) / 2, ReverseAttr(attr), title, Len(title));
    for (int i = 0; i < n; ++i) {
        const char *s = lines ? lines[i] : nullptr;
        const int len = LineCells(s, utf8);
        int col;
        if (align == 0) col = C + (W - len) / 2;
        else if (align == 2) col = C + W - len;
        else col = C + 2;
        if (utf8) writeutf8(R + 1 + i, col, lineAttr, s ? s : "", len);
        else writestrng(R + 1 + i, col, lineAttr, s, len);
    }

    const std::unique_ptr<PushButton[]> pb = TryMakeArray<PushButton>(size_t(k));
    // Left margin that centres the button row: with W = 20 and two buttons of 7 cells it is (20 -
    // 16) / 2 = 2, so they start at C + 2 and C + 11.
    const int s = (W - (k * bw + 2 * (k - 1))) / 2;
    // Without the array no buttons appear, but the key loop still runs and tracks the focus, so
    // the box can be answered.
    if (pb) {
        for (int j = 0; j < k; ++j) {
            // Text ends on row R + n; two blank rows follow, then the face, its shadow on R + n +
            // 4 and the frame on R + n + 5, which is R + H.
            pb[j].Create(R + n + 3, C + s + j * (bw + 2), bw, label(j), 0x4F);
            pb[j].ShowButton();
        }
        pb[0].ActivateButton(1);
    }

    int focus = 0;
    bool esc = false;
    for (;;) {
        int key = KbGetch();
        int move = 0;
        if (key == 0) {
            // A zero announces an extended key, whose scan code must be read too, or the next pass
            // would take it for an ordinary key.
            int scan = KbGetch();
            if (scan == kScanRight) move = 1;
            else if (scan == kScanLeft || scan == kScanShiftTab) move = -1;
        } else if (key == kKeyTab) {
            move = 1;
        } else if (key == kKeyEnter) {
            if (pb) pb[focus].OnEnter();
            break;
        } else if (key == kKeyEsc) {
            esc = true;
            break;
        }
        if (move) {
            if (pb) pb[focus].ActivateButton(0);
            // Adding k keeps the remainder from going negative: with three buttons, left from 0
            // gives (0 - 1 + 3) % 3 = 2.
            focus = (focus + move + k) % k;
            if (pb) pb[focus].ActivateButton(1);
        }
    }

    save.Restore();
    // A uint8_t button count puts the highest index at 254, so 255 cannot be mistaken for a
    // button.
    return esc ? 255 : focus;
}

// The top-left corner that centres a box on the 80 x 25 screen.
void CenteredCorner(int n, int k, const char *const *lines, const char *const *buttons,
                    int width, int &R, int &C, bool utf8 = false)
{
    // A box with W = 20 and H = 6 lands at row (25 - 6) / 2 + 1 = 10 and column 30. One wider than
    // 80 gets a smaller, even negative, column.
    const BoxSize size = MeasureBox(lines, buttons, k, n, width, utf8);
    R = (25 - size.H) / 2 + 1;
    C = (80 - size.W) / 2;
}

}  // namespace

void PushButton::Create(int row, int col, int width, const char *label, uint8_t attr)
{
    if (width > 39) width = 39;  // the faces hold 39 cells and a NUL
    if (width < 0) width = 0;
    m_Row = static_cast<signed char>(row);
    m_Col = static_cast<signed char>(col);
    m_Width = static_cast<signed char>(width);
    m_Attb = attr;
    std::memset(m_NormalText, ' ', sizeof m_NormalText);
    std::memset(m_ActiveText, ' ', sizeof m_ActiveText);
    const int len = Len(label);
    // Cell 0 is kept for the left arrow, so at most width - 1 label characters fit. A 6-character
    // label in 8 cells leaves cell 7 for the right arrow; a 7-character one fills that cell and
    // the right arrow is dropped.
    const int shown = len < width - 1 ? len : width - 1;
    if (width > 0) {
        m_ActiveText[0] = '\x10';
        for (int i = 0; i < shown; ++i) m_NormalText[1 + i] = m_ActiveText[1 + i] = label[i];
        if (len < width - 1) m_ActiveText[width - 1] = '\x11';
    }
    m_NormalText[width] = '\0';
    m_ActiveText[width] = '\0';
}

void PushButton::ShowButton()
{
    // Keeps only the background of the cell below, so the half blocks are black on the surrounding
    // colour.
    const uint8_t shadow = AttrAt(m_Row + 1, m_Col) & 0xF0;
    writestrng(m_Row, m_Col, m_Attb, m_NormalText, m_Width);
    writechar(m_Row, m_Col + m_Width, shadow, 0xDC);
    for (int i = 0; i < m_Width; ++i) writechar(m_Row + 1, m_Col + 1 + i, shadow, 0xDF);
}

// Repaints the face alone, so the shadow must already have been drawn by ShowButton.
void PushButton::ActivateButton(int flag)
{
    writestrng(m_Row, m_Col, m_Attb, flag ? m_ActiveText : m_NormalText, m_Width);
}

void PushButton::OnEnter()
{
    // Face: m_Width cells; button with shadow: (m_Width + 1) x 2 cells.
    VideoCell face[40];
    VideoCell whole[40 * 2];
    if (m_Width < 1) return;
    // Both copies are taken before anything is erased: face is redrawn one column to the right,
    // over the shadow's place, and whole then restores the raised button.
    gettext(m_Col, m_Row, m_Col + m_Width - 1, m_Row, face);
    gettext(m_Col, m_Row, m_Col + m_Width, m_Row + 1, whole);
    const uint8_t bg = AttrAt(m_Row + 1, m_Col);
    for (int i = 0; i <= m_Width; ++i) {
        writechar(m_Row, m_Col + i, bg, ' ');
        writechar(m_Row + 1, m_Col + 1 + i, bg, ' ');
    }
    DelayMs(175);
    puttext(m_Col + 1, m_Row, m_Col + m_Width, m_Row, face);
    DelayMs(100);
    puttext(m_Col, m_Row, m_Col + m_Width, m_Row + 1, whole);
}

int MsgBox(uint8_t top, uint8_t left, const char *const *lines, const char *const *buttons,
           uint8_t nButtons, uint8_t attr, uint8_t nLines, uint8_t width, const char *title,
           uint8_t align)
{
    return ShowMsgBox(top, left, lines, buttons, nButtons, attr, nLines, width, title, align);
}

int MsgBox(const char *const *lines, const char *const *buttons, uint8_t nButtons, uint8_t attr,
           uint8_t nLines, uint8_t width, const char *title, uint8_t align)
{
    int R, C;
    CenteredCorner(nLines, nButtons, lines, buttons, width, R, C);
    return ShowMsgBox(R, C, lines, buttons, nButtons, attr, nLines, width, title, align);
}

int MsgBoxUtf8(const char *const *lines, const char *const *buttons, uint8_t nButtons,
               uint8_t attr, uint8_t nLines, uint8_t width, const char *title, uint8_t align)
{
    int R, C;
    CenteredCorner(nLines, nButtons, lines, buttons, width, R, C, true);
    return ShowMsgBox(R, C, lines, buttons, nButtons, attr, nLines, width, title, align, true);
}

int MsgBox(const char *message, const char *const *buttons, uint8_t nButtons, uint8_t attr)
{
    // The width of 0 is never used, since a one-line box is measured from its text.
    const char *lines[1] = {message};
    return MsgBox(lines, buttons, nButtons, attr, 1, 0, nullptr, 0);
}

int ErrorBox(const char *message)
{
    static const char *const kOk[1] = {"  Ok  "};
    return MsgBox(message, kOk, 1, 0x70);
}

int CriticalErrorPrompt(int /*errval*/, int ax, int /*bp*/, int /*si*/)
{
    // Tested ahead of report mode, so this answer leaves no message on stderr.
    if (ax & 0x8000) return kCritNotDisk;
    if (UiGetReportMode()) {
        // A scripted run has nobody to answer; retrying could go on for ever.
        std::fputs("Disk Error\n", stderr);
        return kCritFail;
    }
    CScreenArea save(28, 10, 51, 14);
    clrwin(10, 28, 14, 51, 0x70, ' ');
    box(10, 28, 14, 51, 0x70, 1, 0);
    writestrng(11, 35, 0x70, "Disk Error", 10);
    writestrng(13, 30, 0x70, "Abort  Retry  Ignore", 20);
    // Recolours the initials in the text just written: "Abort" and "Retry" each take 7 cells with
    // their gaps, hence columns 30, 37 and 44. Moving the text means moving these too.
    writechar(13, 30, 0x0E, 'A');
    writechar(13, 37, 0x0E, 'R');
    writechar(13, 44, 0x0E, 'I');
    int key = KbGetch();
    if (key == 0) {
        KbGetch();
        key = -1;  // an extended key is never a letter
    }
    save.Restore();
    if (key == 'A' || key == 'a' || key == 'I' || key == 'i') return kCritFail;
    return kCritRetry;
}

bool EscConfirmed(const char *question)
{
    // KbGetch is reached only with a key waiting, so a long operation is not held up by the test.
    if (!KbHit()) return false;
    const int c = KbGetch();
    if (c == 0) {
        KbGetch();
        return false;
    }
    if (c != kKeyEsc) return false;
    static const char *const buttons[] = {" Yes ", " No "};
    // " No " gives 1 and Esc in the box gives 255, so both let the operation carry on.
    return MsgBox(question, buttons, 2, 0x70) == 0;
}

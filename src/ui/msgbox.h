// Push buttons, message boxes, the error box and the disk-error prompt.
#pragma once
#include <cstdint>

// One push button: a face of m_Width cells with a half-block shadow.
class PushButton {
public:
    PushButton() {}  // an empty button (no cells); Create must follow
    PushButton(int row, int col, int width, const char *label, uint8_t attr) {
        Create(row, col, width, label, attr);
    }
    void Create(int row, int col, int width, const char *label, uint8_t attr);
    void ShowButton();             // normal face and its shadow
    void ActivateButton(int flag); // active face when flag != 0, normal face otherwise
    void OnEnter();                // press animation (175 ms + 100 ms)

    signed char m_Row = 0;
    signed char m_Col = 0;
    signed char m_Width = 0;       // at most 39
    char m_NormalText[40] = {};    // " label   "
    uint8_t m_Attb = 0;
    char m_ActiveText[40] = {};    // "\x10label  \x11"
};

// Placed message box: top-left frame corner at (top, left). align: 0 centred,
// 2 right, other left. Returns the chosen button index, or 255 for Esc.
int MsgBox(uint8_t top, uint8_t left, const char *const *lines, const char *const *buttons,
           uint8_t nButtons, uint8_t attr, uint8_t nLines, uint8_t width, const char *title,
           uint8_t align);
// Centred on the 80 x 25 screen.
int MsgBox(const char *const *lines, const char *const *buttons, uint8_t nButtons, uint8_t attr,
           uint8_t nLines, uint8_t width, const char *title, uint8_t align);
// Centred, with lines of UTF-8 text (each as wide as its characters show;
// the title and the buttons stay code page 437).
int MsgBoxUtf8(const char *const *lines, const char *const *buttons, uint8_t nButtons,
               uint8_t attr, uint8_t nLines, uint8_t width, const char *title, uint8_t align);
// One line, centred.
int MsgBox(const char *message, const char *const *buttons, uint8_t nButtons, uint8_t attr);
// One line, centred, attribute 70h, one "  Ok  " button; 0, or 255 for Esc.
int ErrorBox(const char *message);

// The cancellation test of long operations: when a key is waiting and it is
// Esc, asks `question` in a one-line message box (" Yes ", " No ", 70h) and
// returns true on " Yes ". Any other waiting key is read and dropped (an
// extended key with its scan code). False when no key is waiting.
bool EscConfirmed(const char *question);

// The disk-error prompt ("Disk Error", "Abort  Retry  Ignore"), shaped for
// the platform's critical-error hook (platform/critical.h). Only ax is
// examined: with bit 15 set (not a disk) it answers kCritNotDisk at once,
// without a prompt. Otherwise A/a/I/i answer kCritFail (the failing
// operation fails) and any other key kCritRetry (the hook retries on 1). In
// report mode it writes "Disk Error" to stderr and answers kCritFail.
constexpr int kCritRetry = 1;
constexpr int kCritFail = 0;
constexpr int kCritNotDisk = -1;
int CriticalErrorPrompt(int errval, int ax, int bp, int si);

// The real terminal: ncursesw for output, raw bytes from the tty for keys.
#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/dostarget.h"
#include "platform/keydecode.h"

namespace {

// Written from signal handlers: what puts the terminal back, prepared at start.
char g_restoreSeq[256];
size_t g_restoreLen = 0;
struct termios g_origTermios;
volatile sig_atomic_t g_restoreArmed = 0;
volatile sig_atomic_t g_winch = 0;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
constexpr int kNumFatal = sizeof kFatalSignals / sizeof kFatalSignals[0];

enum class ColorMode { Full16, Eight, Mono };

struct Term {
    bool active = false;
    SCREEN *screen = nullptr;
    ColorMode mode = ColorMode::Mono;
    int colors = 0;
    PresentedFrame last{};
    int rows = 0, cols = 0;
    bool tooSmall = false;
    bool smallShown = false;
    int cursorShown = -1;        // -1 unknown, else 0/1
    bool xterm = false;
    uint8_t in[512];
    size_t inLen = 0;
    int codes[8];
    int codeCount = 0, codePos = 0;
    timespec lastPresent{};
    struct sigaction oldFatal[kNumFatal];
    struct sigaction oldWinch;
    struct sigaction oldTstp;             // ncurses installs one of its own
    struct sigaction heldInt, heldQuit;   // while suspended for a child
    std::vector<int> changed;
};

Term T;

void RestoreFromSignal()
{
    if (!g_restoreArmed) return;
    g_restoreArmed = 0;
    size_t off = 0;
    while (off < g_restoreLen) {
        ssize_t n = write(STDOUT_FILENO, g_restoreSeq + off, g_restoreLen - off);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        off += static_cast<size_t>(n);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &g_origTermios);
}

void OnFatalSignal(int sig)
{
    int saved = errno;
    RestoreFromSignal();
    DosRemovePartialFile();  // no cut file of a save stays under its real name
    // The handler was reset on entry (SA_RESETHAND): this ends the process
    // the way the signal would have.
    raise(sig);
    errno = saved;
}

void OnWinch(int)
{
    g_winch = 1;
}

void AppendCap(const char *cap)
{
    char *s = tigetstr(cap);
    if (!s || s == reinterpret_cast<char *>(-1)) return;
    size_t n = std::strlen(s);
    if (g_restoreLen + n >= sizeof g_restoreSeq) return;
    std::memcpy(g_restoreSeq + g_restoreLen, s, n);
    g_restoreLen += n;
}

// xterm by default sends Alt+letter as a character with the high bit set;
// the keyboard wants an Esc prefix. Its "meta sends escape" mode is saved,
// set, and put back on the way out (other terminals ignore these).
const char kMetaEscOn[] = "\x1b[?1036s\x1b[?1036h";
const char kMetaEscRestore[] = "\x1b[?1036r";

void AppendRaw(const char *s)
{
    size_t n = std::strlen(s);
    if (g_restoreLen + n >= sizeof g_restoreSeq) return;
    std::memcpy(g_restoreSeq + g_restoreLen, s, n);
    g_restoreLen += n;
}

void WriteAll(const char *s)
{
    size_t n = std::strlen(s), off = 0;
    while (off < n) {
        ssize_t w = write(STDOUT_FILENO, s + off, n - off);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        off += static_cast<size_t>(w);
    }
}

void PrepareRestoreSequence(bool xterm)
{
    g_restoreLen = 0;
    if (xterm) AppendRaw(kMetaEscRestore);
    AppendCap("sgr0");
    AppendCap("cnorm");
    char *rmcup = tigetstr("rmcup");
    if (rmcup && rmcup != reinterpret_cast<char *>(-1) && *rmcup) {
        AppendCap("rmcup");
    } else {
        // No alternate screen: at least leave the shell prompt on a new line.
        AppendRaw("\r\n");
    }
}

wchar_t AsciiFallback(int ch)
{
    switch (ch) {
    case 0xB3: case 0xBA: case 0xB4: case 0xB5: case 0xB6: case 0xB9: case 0xC3: case 0xC6:
    case 0xC7: case 0xCC:
        return L'|';
    case 0xC4: case 0xCD:
        return L'-';
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
    case 0xFE:
        return L'#';
    default:
        break;
    }
    if (ch >= 0xB3 && ch <= 0xDA) return L'+';
    if (ch == 0 || ch == 0xFF) return L' ';
    return L'?';
}

// The character sent for u, to take `width` columns: a character the locale
// cannot show in that many columns would shift the rest of the row, so it
// is replaced by ASCII (a code page 437 glyph by its likeness).
wchar_t Shown(char32_t u, int width)
{
    const wchar_t w = static_cast<wchar_t>(u);
    if (w < 0x80 || wcwidth(w) == width) return w;
    const int b = CellToCp437(u);
    return b >= 0 ? AsciiFallback(b) : L'?';
}

void SetUtf8Locale()
{
    std::setlocale(LC_CTYPE, "");
    const char *cs = nl_langinfo(CODESET);
    if (cs && std::strcmp(cs, "UTF-8") == 0) return;
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) return;
    if (std::setlocale(LC_CTYPE, "en_US.UTF-8")) return;
    std::setlocale(LC_CTYPE, "");
}

// The dispositions from before ncurses and this file changed them, put back
// when the terminal is handed back.
void SaveSignals()
{
    for (int i = 0; i < kNumFatal; ++i) sigaction(kFatalSignals[i], nullptr, &T.oldFatal[i]);
    sigaction(SIGWINCH, nullptr, &T.oldWinch);
    sigaction(SIGTSTP, nullptr, &T.oldTstp);
}

void InstallSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int i = 0; i < kNumFatal; ++i) sigaction(kFatalSignals[i], &sa, nullptr);
    struct sigaction sw;
    std::memset(&sw, 0, sizeof sw);
    sw.sa_handler = OnWinch;
    sigemptyset(&sw.sa_mask);
    sw.sa_flags = 0;  // no SA_RESTART: a waiting poll() wakes up to redraw
    sigaction(SIGWINCH, &sw, nullptr);
}

void RemoveSignals()
{
    for (int i = 0; i < kNumFatal; ++i) sigaction(kFatalSignals[i], &T.oldFatal[i], nullptr);
    sigaction(SIGWINCH, &T.oldWinch, nullptr);
    sigaction(SIGTSTP, &T.oldTstp, nullptr);
}

double Millis(const timespec &a, const timespec &b)
{
    return (b.tv_sec - a.tv_sec) * 1000.0 + (b.tv_nsec - a.tv_nsec) / 1e6;
}

void InvalidateFrame()
{
    T.last.valid = false;
    T.cursorShown = -1;
    T.smallShown = false;
}

void HandleResize()
{
    if (!g_winch) return;
    g_winch = 0;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    T.rows = LINES;
    T.cols = COLS;
    T.tooSmall = T.rows < kScreenRows || T.cols < kScreenCols;
    werase(stdscr);
    clearok(curscr, TRUE);
    InvalidateFrame();
}

void DrawCell(int r, int c)
{
    const VideoCell &cell = g_video.cells[r][c];
    CellLook look = MapAttribute(cell.attr, g_video.blink != 0, T.colors);
    attr_t a = A_NORMAL;
    if (look.bold) a |= A_BOLD;
    if (look.blink) a |= A_BLINK;
    if (look.reverse) a |= A_REVERSE;
    int pair = 0;
    if (T.mode != ColorMode::Mono) {
        pair = alloc_pair(look.fg, look.bg);
        if (pair < 0) pair = 0;
    }
    const char32_t u = VideoShownChar(g_video.cells[r], c);
    const bool wide = u == cell.ch && cell.wide;
    wchar_t w[2 + kCellMarks] = {Shown(u, wide ? 2 : 1), L'\0'};
    // The marks go with a character shown as it is, and only those the
    // locale knows as combining.
    int n = 1;
    if (w[0] == static_cast<wchar_t>(cell.ch))
        for (char32_t m : cell.marks)
            if (m && wcwidth(static_cast<wchar_t>(m)) == 0) w[n++] = static_cast<wchar_t>(m);
    w[n] = L'\0';
    cchar_t cc;
    if (setcchar(&cc, w, a, 0, &pair) == ERR) {
        w[1] = L'\0';
        setcchar(&cc, w, a, 0, &pair);
    }
    mvwadd_wchnstr(stdscr, r, c, &cc, 1);
    // A wide character not shown as such still owns two cells: the second
    // is drawn blank.
    if (wide && wcwidth(w[0]) != 2 && c + 1 < kScreenCols) {
        w[0] = L' ';
        w[1] = L'\0';
        setcchar(&cc, w, a, 0, &pair);
        mvwadd_wchnstr(stdscr, r, c + 1, &cc, 1);
    }
}

// Draws the changed cells; a changed tail of a wide character redraws the
// character, which covers it.
void DrawChanged()
{
    int drawn = -1;
    for (int idx : T.changed) {
        const int r = idx / kScreenCols, c = idx % kScreenCols;
        int at = idx;
        if (VideoShownChar(g_video.cells[r], c) == 0) at = idx - 1;
        if (at == drawn) continue;
        DrawCell(at / kScreenCols, at % kScreenCols);
        drawn = at;
    }
}

void Present()
{
    if (!T.active) return;
    HandleResize();
    clock_gettime(CLOCK_MONOTONIC, &T.lastPresent);
    if (T.tooSmall) {
        if (T.smallShown) return;
        werase(stdscr);
        std::string msg = "quorvel: " + TerminalSizeError(T.cols, T.rows);
        mvwaddnstr(stdscr, 0, 0, msg.c_str(), T.cols > 0 ? T.cols : 0);
        curs_set(0);
        wrefresh(stdscr);
        T.smallShown = true;
        T.cursorShown = 0;
        return;
    }
    CollectChangedCells(T.last, g_video, T.changed);
    DrawChanged();
    bool vis = VideoCursorVisible() && g_video.cursorRow >= 0 && g_video.cursorRow < kScreenRows &&
               g_video.cursorCol >= 0 && g_video.cursorCol < kScreenCols;
    if (T.cursorShown != (vis ? 1 : 0)) {
        curs_set(vis ? 1 : 0);
        T.cursorShown = vis ? 1 : 0;
    }
    if (vis) wmove(stdscr, g_video.cursorRow, g_video.cursorCol);
    wrefresh(stdscr);
}

[[noreturn]] void TerminalGone()
{
    TerminalStop();
    std::exit(1);
}

// Waits up to ms milliseconds (-1: no limit) for input bytes; true if some
// are there. A resize wakes the wait and redraws.
bool WaitInput(int ms)
{
    for (;;) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, ms);
        // Data, or a hang-up or error that the read then reports.
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) TerminalGone();
        if (g_winch) Present();
        if (ms >= 0) return false;
    }
}

void ReadBytes()
{
    size_t room = sizeof T.in - T.inLen;
    if (room == 0) return;
    ssize_t n = read(STDIN_FILENO, T.in + T.inLen, room);
    if (n > 0) {
        T.inLen += static_cast<size_t>(n);
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    TerminalGone();  // end of input or a dead tty
}

void Take(const KeyDecodeResult &r)
{
    size_t used = static_cast<size_t>(r.consumed);
    if (used > T.inLen) used = T.inLen;
    std::memmove(T.in, T.in + used, T.inLen - used);
    T.inLen -= used;
    T.codeCount = r.count;
    T.codePos = 0;
    for (int i = 0; i < r.count; ++i) T.codes[i] = r.codes[i];
}

// Makes key codes available; with block false, only from bytes already
// there (a started escape sequence still gets its short wait).
bool FillCodes(bool block)
{
    for (;;) {
        if (T.codePos < T.codeCount) return true;
        if (T.inLen > 0) {
            KeyDecodeResult r = DecodeKeyBytes(T.in, T.inLen, false);
            if (!r.needMore) {
                Take(r);
                continue;
            }
            if (T.inLen < sizeof T.in && WaitInput(kEscTimeoutMs)) {
                ReadBytes();
                continue;
            }
            Take(DecodeKeyBytes(T.in, T.inLen, true));
            continue;
        }
        if (!block) {
            if (!WaitInput(0)) return false;
            ReadBytes();
            continue;
        }
        Present();
        if (WaitInput(-1)) ReadBytes();
    }
}

// What must hold before curses is started: both ends a terminal, a known
// size not below 80 x 25, TERM set, and terminal settings that can be read
// (and are kept to restore). term gets TERM.
bool CheckTerminal(const char *&term, std::string &err)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        err = "no terminal (use --keys FILE to run without one)";
        return false;
    }
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        err = TerminalSizeError(ws.ws_col, ws.ws_row);
        if (!err.empty()) return false;
    }
    term = std::getenv("TERM");
    if (!term || !*term) {
        err = "TERM is not set";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &g_origTermios) != 0) {
        err = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Starts curses on the terminal. The screen is drawn cell by cell at its
// places: a terminal that cannot move the cursor (TERM=dumb and the like)
// would show nothing usable, and is refused like one that is too small;
// everything is undone then.
bool OpenScreen(const char *term, std::string &err)
{
    SetUtf8Locale();
    SaveSignals();
    use_env(TRUE);
    use_tioctl(TRUE);  // the size the tty reports, not stale LINES/COLUMNS
    T.screen = newterm(nullptr, stdout, stdin);
    if (!T.screen) {
        RemoveSignals();
        err = std::string("unknown terminal type \"") + term + "\"";
        return false;
    }
    set_term(T.screen);
    T.rows = LINES;
    T.cols = COLS;
    const char *cup = tigetstr("cup");
    const bool canMove = cup && cup != reinterpret_cast<char *>(-1) && *cup;
    if (canMove && T.rows >= kScreenRows && T.cols >= kScreenCols) return true;
    endwin();
    delscreen(T.screen);
    T.screen = nullptr;
    RemoveSignals();
    tcsetattr(STDIN_FILENO, TCSANOW, &g_origTermios);
    err = canMove ? TerminalSizeError(T.cols, T.rows)
                  : std::string("the terminal (TERM=") + term +
                        ") cannot move the cursor; use one that can (for example TERM=xterm)";
    return false;
}

// Raw input, no echo, and output that is never cut short or scrolled.
void SetTerminalModes()
{
    raw();
    noecho();
    nonl();
    typeahead(-1);  // never cut a frame short because keys are waiting
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
}

// Full 16 colours where the terminal has them and pairs enough, else 8
// (bright foregrounds as bold), else none.
void ChooseColours()
{
    T.colors = 0;
    T.mode = ColorMode::Mono;
    if (has_colors() && start_color() == OK) {
        T.colors = COLORS;
        if (COLORS >= 16 && COLOR_PAIRS >= 256) T.mode = ColorMode::Full16;
        else if (COLORS >= 8) T.mode = ColorMode::Eight;
        if (T.mode == ColorMode::Eight) T.colors = 8;
        else if (T.mode == ColorMode::Full16) T.colors = 16;
        else T.colors = 0;
    }
}

}  // namespace

bool TerminalStart(std::string &err)
{
    if (T.active) return true;
    const char *term = nullptr;
    if (!CheckTerminal(term, err) || !OpenScreen(term, err)) return false;
    SetTerminalModes();
    ChooseColours();
    T.xterm = std::strncmp(term, "xterm", 5) == 0;
    if (T.xterm) WriteAll(kMetaEscOn);
    PrepareRestoreSequence(T.xterm);
    T.active = true;
    T.tooSmall = false;
    T.inLen = 0;
    T.codeCount = T.codePos = 0;
    InvalidateFrame();
    werase(stdscr);
    clearok(curscr, TRUE);
    g_restoreArmed = 1;
    InstallSignals();
    Present();
    return true;
}

void TerminalStop()
{
    if (!T.active) return;
    // The last screen, so a terminal without an alternate screen keeps it.
    Present();
    T.active = false;
    g_restoreArmed = 0;
    RemoveSignals();
    curs_set(1);
    endwin();
    delscreen(T.screen);
    T.screen = nullptr;
    if (T.xterm) WriteAll(kMetaEscRestore);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_origTermios);
}

bool TerminalActive()
{
    return T.active;
}

void TerminalPresent()
{
    Present();
}

int TerminalGetch()
{
    if (!T.active) return 27;
    Present();
    FillCodes(true);
    return T.codes[T.codePos++];
}

int TerminalHit()
{
    if (!T.active) return 0;
    if (T.codePos < T.codeCount) return 1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (Millis(T.lastPresent, now) >= 33.0) Present();
    return FillCodes(false) ? 1 : 0;
}

void TerminalSuspend()
{
    if (!T.active) return;
    Present();
    g_restoreArmed = 0;
    curs_set(1);
    endwin();
    if (T.xterm) WriteAll(kMetaEscRestore);
    // Ctrl+C and Ctrl+\ typed while the child runs are the child's, as with
    // system(): they must not end this process.
    struct sigaction ign;
    std::memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &T.heldInt);
    sigaction(SIGQUIT, &ign, &T.heldQuit);
}

void TerminalResume()
{
    if (!T.active) return;
    sigaction(SIGINT, &T.heldInt, nullptr);
    sigaction(SIGQUIT, &T.heldQuit, nullptr);
    T.inLen = 0;
    T.codeCount = T.codePos = 0;
    g_restoreArmed = 1;
    if (T.xterm) WriteAll(kMetaEscOn);
    g_winch = 1;  // the size may have changed meanwhile
    reset_prog_mode();
    Present();
}

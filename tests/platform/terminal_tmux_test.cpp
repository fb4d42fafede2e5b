// The presenter and the keyboard on a real terminal: the test binary runs
// itself inside a private tmux server, draws a known screen, records the key
// codes it reads, and the test checks what tmux shows and what was decoded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/video.h"

namespace {

const char kChildVar[] = "QUORVEL_TTY_CHILD_OUT";

// In the child: start the terminal, draw, then log every key code read
// until 'q'.
int RunChild(const char *outPath)
{
    FILE *out = std::fopen(outPath, "a");
    if (!out) return 2;
    std::string err;
    if (!PlatformStart("", "", err)) {
        std::fprintf(out, "ERR %s\n", err.c_str());
        std::fclose(out);
        return 1;
    }
    VideoSetBlink(0);
    for (auto &row : g_video.cells)
        for (auto &c : row) c = {' ', 0x1B};
    const char text[] = "\x01\x02\xc9\xcd\xbb Hello \xdb\xb0";
    for (int i = 0; text[i]; ++i) g_video.cells[1][i] = {Cp437ToCell(static_cast<uint8_t>(text[i])), 0x9F};
    g_video.cells[24][79] = {'E', 0x4F};
    VideoSetCursorShape(8, 9);
    VideoSetCursorPos(5, 10);
    PlatformPresent();
    std::fprintf(out, "ready %d\n", static_cast<int>(getpid()));
    std::fflush(out);
    for (;;) {
        int c = KbGetch();
        std::fprintf(out, "%d ", c);
        std::fflush(out);
        if (c == 'q') break;
    }
    std::fprintf(out, "\n");
    std::fclose(out);
    PlatformStop();
    return 0;
}

class ChildMode : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (const char *p = std::getenv(kChildVar)) _exit(RunChild(p));
    }
};
const auto *g_childMode = ::testing::AddGlobalTestEnvironment(new ChildMode);

std::string Slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Shell(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class Tmux {
public:
    Tmux()
    {
        sock_ = "quorvel-test-" + std::to_string(getpid());
        dir_ = ::testing::TempDir() + sock_;
        Shell("mkdir -p '" + dir_ + "'");
    }
    ~Tmux()
    {
        Shell(T() + " kill-server 2>/dev/null");
        Shell("rm -rf '" + dir_ + "'");
    }
    std::string T() const { return "tmux -L " + sock_ + " -f /dev/null"; }
    std::string Out(const std::string &name) const { return dir_ + "/" + name; }

    // Starts the child in a new window of the given size; after it ends the
    // shell records its status and whether the tty is back in cooked mode.
    void Start(const std::string &name, int cols, int rows, const std::string &term = "tmux-256color")
    {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        std::string out = Out(name);
        std::string inner = std::string(kChildVar) + "='" + out + "' TERM=" + term + " '" + self +
                            "'; echo \"rc=$?\" >> '" + out + "'; stty -a >> '" + out +
                            "'; echo end >> '" + out + "'; sleep 60";
        std::string size = " -x " + std::to_string(cols) + " -y " + std::to_string(rows);
        std::string script = out + ".sh";
        // Wait (bounded) until the window has its size, then run the child.
        std::ofstream(script) << "i=0; while [ \"$(stty size)\" != \"" << rows << " " << cols
                              << "\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                              << inner << "\n";
        ++win_;
        Shell(T() + " new-session -d -s q" + std::to_string(win_) + size + " 'sh " + script + "'");
    }
    std::string Win() const { return " -t q" + std::to_string(win_); }
    std::string Show(const std::string &fmt) { return Shell(T() + " display -p" + Win() + " '" + fmt + "'"); }
    void Keys(const std::string &keys) { Shell(T() + " send-keys" + Win() + " " + keys); }
    std::string Capture(const std::string &opts) { return Shell(T() + " capture-pane -p " + opts + Win()); }

private:
    std::string sock_, dir_;
    int win_ = 0;
};

bool WaitFor(const std::string &path, const std::string &what)
{
    for (int i = 0; i < 100; ++i) {
        if (Slurp(path).find(what) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool HaveTmux()
{
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

TEST(TerminalInTmux, DrawsDecodesAndRestores)
{
    if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
    if (std::system("infocmp tmux-256color >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no terminfo entry for tmux-256color";
    Tmux tm;
    tm.Start("a", 100, 30);
    std::string out = tm.Out("a");
    ASSERT_TRUE(WaitFor(out, "ready")) << Slurp(out);
    Pause(100);

    // Glyphs, colours (9Fh: bright white on bright blue), cursor.
    std::string text = tm.Capture("");
    EXPECT_EQ(text.substr(0, text.find('\n')), "");
    std::string line2 = text.substr(text.find('\n') + 1);
    line2 = line2.substr(0, line2.find('\n'));
    EXPECT_EQ(line2.rfind("\u263A\u263B\u2554\u2550\u2557 Hello \u2588\u2591", 0), 0u) << line2;
    // The bottom-right cell is drawn too.
    EXPECT_NE(text.find("\n" + std::string(79, ' ') + "E\n"), std::string::npos) << text;
    std::string esc = tm.Capture("-e");
    std::string eline2 = esc.substr(esc.find('\n') + 1);
    eline2 = eline2.substr(0, eline2.find('\n'));
    std::string before = eline2.substr(0, eline2.find("\xe2\x98\xba"));
    EXPECT_NE(before.find("97"), std::string::npos) << before;
    EXPECT_NE(before.find("104"), std::string::npos) << before;
    EXPECT_EQ(tm.Show("#{alternate_on} #{cursor_flag} #{cursor_x},#{cursor_y}"), "1 1 10,5\n");

    // Keys as tmux sends them for TERM=tmux-256color.
    // Ctrl+S and Ctrl+U must reach the program (no flow control, no line editing).
    for (const char *k : {"F5", "C-F5", "M-f", "BTab", "C-End", "C-DC", "Home", "F12", "C-s", "C-u"}) {
        tm.Keys(k);
        Pause(60);
    }
    tm.Keys("Escape");
    Pause(300);  // longer than the Esc timeout: a lone Esc, not Alt+q
    tm.Keys("q");
    ASSERT_TRUE(WaitFor(out, "\nend")) << Slurp(out);
    std::string log = Slurp(out);
    EXPECT_NE(log.find("0 63 0 98 0 33 0 15 0 117 0 147 0 71 0 134 19 21 27 113 \n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("rc=0"), std::string::npos);
    EXPECT_NE(log.find(" icanon"), std::string::npos);  // cooked mode is back
    EXPECT_EQ(tm.Show("#{alternate_on} #{cursor_flag}"), "0 1\n");

    // SIGTERM while waiting for a key: the terminal is restored first.
    tm.Start("b", 100, 30);
    std::string outb = tm.Out("b");
    ASSERT_TRUE(WaitFor(outb, "ready")) << Slurp(outb);
    int pid = std::atoi(Slurp(outb).c_str() + 6);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitFor(outb, "\nend")) << Slurp(outb);
    log = Slurp(outb);
    EXPECT_NE(log.find("rc=143"), std::string::npos) << log;
    EXPECT_NE(log.find(" icanon"), std::string::npos);
    EXPECT_EQ(tm.Show("#{alternate_on} #{cursor_flag}"), "0 1\n");

    // Too small: refused before anything is drawn.
    tm.Start("c", 60, 20);
    std::string outc = tm.Out("c");
    ASSERT_TRUE(WaitFor(outc, "\nend")) << Slurp(outc);
    log = Slurp(outc);
    EXPECT_NE(log.find("ERR quorvel: the terminal is 60x20; it must be at least 80x25\nrc=1"),
              std::string::npos)
        << log;

    // A terminal that cannot move the cursor: refused the same way.
    tm.Start("d", 100, 30, "dumb");
    std::string outd = tm.Out("d");
    ASSERT_TRUE(WaitFor(outd, "\nend")) << Slurp(outd);
    log = Slurp(outd);
    EXPECT_NE(log.find("ERR quorvel: the terminal (TERM=dumb) cannot move the cursor; use one "
                       "that can (for example TERM=xterm)\nrc=1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" icanon"), std::string::npos);
}

}  // namespace

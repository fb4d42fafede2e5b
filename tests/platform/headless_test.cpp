/*
 * Runs keyboard input and the screen without a terminal. A script's text is parsed into items,
 * HeadlessStartScript makes them the pending input, and KbGetch and KbHit work through them,
 * taking a snapshot of g_video at each dump they reach. Script, screen and hook are shared by the
 * whole process, so the fixture resets them around each of its tests and installs a hook that
 * answers reads past the end of the script. The exit test leaves that hook out and runs in a child
 * process, because running out of keys then ends the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/keyscript.h"
#include "platform/session.h"
#include "platform/video.h"

namespace {

// Flattens items to one list, with -1 for a dump since no key code is negative. Item borders, busy
// marks and line numbers are lost here, so BusyMarkAndLines checks those on the items themselves.
std::vector<int> Codes(const std::vector<ScriptItem> &items)
{
    std::vector<int> v;
    for (const ScriptItem &it : items) {
        if (it.dump) { v.push_back(-1); continue; }
        for (int i = 0; i < it.count; ++i) v.push_back(it.codes[i]);
    }
    return v;
}

TEST(KeyScript, TokensGiveCodes)
{
    struct Case { const char *script; std::vector<int> codes; };
    // An extended key reads as two codes, 0 and then its scan code: C-F5 gives 0, 0x62. The letter
    // after A- or C- may be in either case, so C-a gives 1 and C-S gives 19.
    const Case cases[] = {
        {"Enter Esc Tab S-Tab Space Bksp", {13, 27, 9, 0, 0x0F, ' ', 8}},
        {"Up Down Left Right Home End PgUp PgDn Ins Del",
         {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D, 0, 0x47, 0, 0x4F, 0, 0x49, 0, 0x51, 0, 0x52, 0, 0x53}},
        {"C-Del C-End C-Home C-F5", {0, 0x93, 0, 0x75, 0, 0x77, 0, 0x62}},
        {"F1 F10 F11 F12", {0, 0x3B, 0, 0x44, 0, 0x85, 0, 0x86}},
        {"A-f A-T A-s A-H C-a C-S C-u", {0, 0x21, 0, 0x14, 0, 0x1F, 0, 0x23, 1, 19, 21}},
        {"\"a b\" dump \"\\\"\\\\x\"", {'a', ' ', 'b', -1, '"', '\\', 'x'}},
        {"\"#not a comment\"", {'#', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'}},
        {"Up # Down\n\tEnter   # trailing", {0, 0x48, 13}},
        {"\"\xc3\xa9\xe2\x94\x80\"", {0x82, 0xC4}},  // UTF-8 in a string types cp437
        // characters code page 437 lacks: their code points, one read each
        {"\"\xe2\x82\xac\xd0\x96\xe4\xb8\xad\xf0\x9f\x98\x80\" \"e\xcc\x81\"", {0x20AC, 0x416, 0x4E2D, 0x1F600, 'e', 0x301}},
        {"\"\"", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<ScriptItem> items;
        std::string err;
        ASSERT_TRUE(ParseKeyScript(c.script, "k", items, err)) << err;
        EXPECT_EQ(Codes(items), c.codes);
    }
}

TEST(KeyScript, BusyMarkAndLines)
{
    std::vector<ScriptItem> items;
    std::string err;
    ASSERT_TRUE(ParseKeyScript("Enter\n~Esc\n\n~\"ab\" Up", "k", items, err)) << err;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_FALSE(items[0].busy);
    EXPECT_TRUE(items[1].busy);
    EXPECT_EQ(items[1].line, 2);
    EXPECT_TRUE(items[2].busy);
    EXPECT_TRUE(items[3].busy);
    EXPECT_EQ(items[3].line, 4);
    EXPECT_FALSE(items[4].busy);
}

TEST(KeyScript, BadTokensNameFileLineAndToken)
{
    struct Case { const char *script; const char *err; };
    // Whole messages are compared. Lines count from 1, and an unterminated string is quoted only
    // up to the end of its own line. U+00A9 is refused while U+20AC is accepted above: as a code,
    // A9h already means a different cp437 character.
    const Case cases[] = {
        {"Enter\nEnterr", "keys.txt:2: unknown key \"Enterr\""},
        {"up", "keys.txt:1: unknown key \"up\""},
        {"A-1", "keys.txt:1: unknown key \"A-1\""},
        {"F13", "keys.txt:1: unknown key \"F13\""},
        {"\n\n~Foo", "keys.txt:3: unknown key \"~Foo\""},
        {"~ Esc", "keys.txt:1: a key name must follow '~'"},
        {"~dump", "keys.txt:1: '~' cannot be used with dump"},
        {"\"abc\nEnter", "keys.txt:1: unterminated string \"abc"},
        {"\"ab\"cd", "keys.txt:1: unexpected text after string: \"ab\"cd"},
        {"\"\xc2\xa9\"", "keys.txt:1: character U+00A9 has no code page 437 form"},
        {"\"\xed\xa0\x80\"", "keys.txt:1: invalid UTF-8 in string"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<ScriptItem> items;
        std::string err;
        EXPECT_FALSE(ParseKeyScript(c.script, "keys.txt", items, err));
        EXPECT_EQ(err, c.err);
    }
}

int g_exhausted = 0;
// Stands in for the default ending of a run. The 27 it returns is what the KbGetch that found no
// key hands to its caller.
int CountExhausted()
{
    ++g_exhausted;
    return 27;
}

class Headless : public ::testing::Test {
protected:
    // SnapshotFormat counts on the reset for blank cells with attribute 07. The hook has to be in
    // place before a test reads past its script, or that read would end the test program.
    void SetUp() override
    {
        VideoReset();
        g_exhausted = 0;
        HeadlessSetExhaustedHook(CountExhausted);
    }
    // The hook must not outlive the test: with it still set, the last read in
    // UsedUpScriptEndsRunWithStatus3 would return 27 instead of exiting.
    void TearDown() override
    {
        HeadlessSetExhaustedHook(nullptr);
        HeadlessStop();
    }
    // With an empty dump path the tests look at snapshots through HeadlessSnapshots(). A failed
    // ASSERT here returns from this helper, not from the test that called it.
    void Start(const std::string &script)
    {
        std::string err;
        ASSERT_TRUE(HeadlessStartScript(script, "", err)) << err;
    }
};

// Plain keys reach only reads; ~keys are reported by KbHit; dumps are taken
// when a read or a check reaches them.
TEST_F(Headless, KbHitSeesOnlyBusyKeys)
{
    Start("Enter dump ~Esc Up ~C-F5 \"x\"");
    EXPECT_TRUE(PlatformIsHeadless());
    EXPECT_EQ(KbHit(), 0);          // Enter is plain
    EXPECT_EQ(KbGetch(), 13);
    EXPECT_EQ(HeadlessSnapshots().size(), 0u);
    // Changed after Enter was read and before the next check, so a Q in the snapshot proves it was
    // taken on reaching the dump.
    g_video.cells[0][0].ch = 'Q';
    EXPECT_EQ(KbHit(), 1);          // reaches the dump, then sees ~Esc
    ASSERT_EQ(HeadlessSnapshots().size(), 1u);
    // The heading "=== screen ===" is 14 characters and its newline one more, so offset 15 is the
    // top left cell.
    EXPECT_EQ(HeadlessSnapshots()[0].substr(15, 1), "Q");
    EXPECT_EQ(KbHit(), 1);          // still there until read
    EXPECT_EQ(KbGetch(), 27);
    EXPECT_EQ(KbHit(), 0);          // Up is plain
    EXPECT_EQ(KbGetch(), 0);
    EXPECT_EQ(KbHit(), 1);          // the scan code of a key already begun
    EXPECT_EQ(KbGetch(), 0x48);
    EXPECT_EQ(KbGetch(), 0);        // a read also takes ~keys
    EXPECT_EQ(KbGetch(), 0x62);
    EXPECT_EQ(HeadlessKeysLeft(), 1);
    EXPECT_EQ(KbGetch(), 'x');
    EXPECT_EQ(KbHit(), 0);
    // The KbHit above met an empty script without calling the hook; a read is what calls it.
    EXPECT_EQ(g_exhausted, 0);
    EXPECT_EQ(KbGetch(), 27);       // used up: the hook answers
    EXPECT_EQ(g_exhausted, 1);
}

TEST_F(Headless, TrailingDumpTakenWhenReadFindsScriptEmpty)
{
    Start("Esc dump");
    EXPECT_EQ(KbGetch(), 27);
    EXPECT_TRUE(HeadlessSnapshots().empty());
    // This one read takes the waiting dump and then finds no key, so the hook runs as well. The
    // hook adds no snapshot of its own, hence a count of 1.
    KbGetch();
    EXPECT_EQ(HeadlessSnapshots().size(), 1u);
    EXPECT_EQ(g_exhausted, 1);
}

TEST_F(Headless, BadScriptKeepsRunningScript)
{
    Start("Enter");
    std::string err;
    EXPECT_FALSE(HeadlessStartScript("Enter\n  bogus", "", err, "t.keys"));
    EXPECT_EQ(err, "t.keys:2: unknown key \"bogus\"");
    EXPECT_EQ(KbGetch(), 13);
}

TEST_F(Headless, SnapshotFormat)
{
    const char *text = "\x01\x02\xc9\xcd\xbb\x7f\xfe";
    // The loop ends at the terminating NUL, which is why character 0 is placed separately below.
    // Without the cast, bytes such as C9h would be negative where char is signed.
    for (int i = 0; text[i]; ++i) g_video.cells[2][i] = {Cp437ToCell(static_cast<uint8_t>(text[i])), 0x1F};
    g_video.cells[2][7] = {0, 0x9E};             // character 0 shows blank
    g_video.cells[24][79] = {'z', 0xF0};
    VideoSetCursorPos(4, 9);
    VideoSetCursorShape(8, 9);
    std::string s = SnapshotText();

    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 53u);
    EXPECT_EQ(s.back(), '\n');
    EXPECT_EQ(lines[0], "=== screen ===");
    EXPECT_EQ(lines[1], std::string(80, ' '));   // trailing blanks kept
    EXPECT_EQ(lines[3], "\u263A\u263B\u2554\u2550\u2557\u2302\u25A0" + std::string(73, ' '));
    EXPECT_EQ(lines[25], std::string(79, ' ') + "z");
    EXPECT_EQ(lines[26], "--- attributes ---");
    std::string plain;
    for (int i = 0; i < 80; ++i) plain += "07";
    EXPECT_EQ(lines[27], plain);
    EXPECT_EQ(lines[29].substr(0, 18), "1f1f1f1f1f1f1f9e07");
    // Each attribute takes two hex digits, so offset 156 is column 78 and the rest is the last two
    // cells.
    EXPECT_EQ(lines[51].substr(156), "07f0");
    EXPECT_EQ(lines[52], "--- cursor 5 10 visible ---");
    VideoSetCursorShape(0x20, 9);
    EXPECT_NE(SnapshotText().find("--- cursor 5 10 hidden ---\n"), std::string::npos);
}

TEST_F(Headless, DumpFileGetsAppendedSnapshots)
{
    std::string path = ::testing::TempDir() + "quorvel_dump_test.txt";
    // Snapshots are appended, so a file left by an earlier run would spoil the comparison.
    std::remove(path.c_str());
    std::string err;
    ASSERT_TRUE(HeadlessStartScript("dump ~Esc dump", path, err)) << err;
    EXPECT_EQ(KbGetch(), 27);
    // Reaches the second dump without a read, so the hook is not needed.
    KbHit();
    HeadlessStop();
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string one = SnapshotText();
    EXPECT_EQ(ss.str(), one + one);
    std::remove(path.c_str());

    // An unwritable dump path is refused at the start, even for a script that has no dump in it.
    EXPECT_FALSE(HeadlessStartScript("Esc", "/nonexistent-dir/x", err));
    EXPECT_NE(err.find("cannot write /nonexistent-dir/x"), std::string::npos);
}

TEST(Video, CursorShapes)
{
    struct Case { int start, end; bool visible; };
    // The cursor shows when start is not after end and neither value has bit 20h set: 28h to 29h
    // is in order but hidden.
    const Case cases[] = {{8, 9, true}, {32, 9, false}, {9, 32, false}, {8, 32, false},
                          {9, 8, false}, {6, 7, true}, {0x28, 0x29, false}};
    for (const Case &c : cases) {
        VideoSetCursorShape(c.start, c.end);
        EXPECT_EQ(VideoCursorVisible(), c.visible) << c.start << "," << c.end;
    }
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string, so the comparison in the caller fails.
std::string ReadAll(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// An atexit handler takes no arguments, so the path is global. It is constructed before the
// handler is registered and therefore still exists when the handler runs.
std::string g_markerPath;
void WriteMarker()
{
    std::ofstream(g_markerPath) << "cleanup ran";
}

// The default when the script runs out: final snapshot, atexit cleanup, status 3.
TEST(HeadlessExit, UsedUpScriptEndsRunWithStatus3)
{
    std::string dump = ::testing::TempDir() + "quorvel_exit_dump.txt";
    g_markerPath = ::testing::TempDir() + "quorvel_exit_marker.txt";
    std::remove(dump.c_str());
    std::remove(g_markerPath.c_str());
    // The child can report only through its exit status and files. Its first read takes Enter; W
    // is then drawn, and the second read finds the script used up and must not return.
    EXPECT_EXIT(
        {
            std::string err;
            std::atexit(WriteMarker);
            VideoReset();
            HeadlessStartScript("Enter", dump, err);
            KbGetch();
            g_video.cells[0][0].ch = 'W';
            KbGetch();
        },
        ::testing::ExitedWithCode(3), "");
    std::string snap = ReadAll(dump);
    EXPECT_EQ(snap.rfind("=== screen ===\nW", 0), 0u) << snap;
    // One heading holds six '=' and nothing else on this screen prints any; a second snapshot
    // would make it 12.
    EXPECT_EQ(std::count(snap.begin(), snap.end(), '='), 6);  // one snapshot
    // The marker shows that the run ended through exit(), since _exit() would skip the handler.
    EXPECT_EQ(ReadAll(g_markerPath), "cleanup ran");
    std::remove(dump.c_str());
    std::remove(g_markerPath.c_str());
}

TEST(HeadlessExit, StartReportsScriptErrorsForMain)
{
    std::string keys = ::testing::TempDir() + "quorvel_bad.keys";
    std::ofstream(keys) << "Enter\n\"ok\" Tab\nF1 Ctrl-X\n";
    std::string err;
    EXPECT_FALSE(PlatformStart(keys, "", err));
    EXPECT_EQ(err, "quorvel: " + keys + ":3: unknown key \"Ctrl-X\"");
    // Only the beginning of the message is compared, leaving what follows the path open.
    EXPECT_FALSE(PlatformStart("/nonexistent/k.keys", "", err));
    EXPECT_EQ(err.rfind("quorvel: cannot read /nonexistent/k.keys", 0), 0u) << err;
    std::remove(keys.c_str());
}

}  // namespace

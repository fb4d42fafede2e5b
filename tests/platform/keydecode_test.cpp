/*
 * Checks the decoder that turns terminal bytes into DOS key codes. Decode feeds it byte chunks and
 * collects the codes, and a table of cases compares these with what each key should give. The
 * prefix test calls the decoder directly, to pin down when it may wait for more bytes and when it
 * has to decide. The last two tests leave bytes aside and ask DosCodeFor, first for its modifier
 * rules and then for agreement with the named key constants.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "platform/keydecode.h"

namespace {

// Decodes byte chunks the way the keyboard reader does: the bytes of one
// chunk arrive together; between chunks the Esc timeout runs out.
std::vector<int> Decode(const std::vector<std::string> &chunks)
{
    std::vector<int> out;
    for (const std::string &chunk : chunks) {
        // Each chunk has its own buffer, so nothing carries over to the next. ESC and f in one
        // chunk are Alt+F (0, 0x21); in two chunks they are 27 and then 'f'.
        std::vector<uint8_t> buf(chunk.begin(), chunk.end());
        // Ends the loop if the decoder ever consumes nothing, so that such an error shows as a
        // failed test and not as a hang.
        size_t guard = 0;
        while (!buf.empty() && ++guard < 1000) {
            KeyDecodeResult r = DecodeKeyBytes(buf.data(), buf.size(), false);
            // The chunk has no more bytes to offer, so the same bytes are decoded again as if the
            // timeout had run out. This second answer has to be final.
            if (r.needMore) r = DecodeKeyBytes(buf.data(), buf.size(), true);
            EXPECT_FALSE(r.needMore);
            EXPECT_GE(r.consumed, 1);
            // The count may be 0 with bytes consumed: that is how a sequence that is no key gets
            // dropped.
            for (int i = 0; i < r.count; ++i) out.push_back(r.codes[i]);
            // The cap keeps erase inside the buffer should the decoder report more bytes than it
            // was given.
            buf.erase(buf.begin(), buf.begin() + std::min<size_t>(r.consumed, buf.size()));
        }
    }
    return out;
}

struct Case {
    const char *what;
    // The bytes in one string arrive together; a new string means that the timeout ran out in
    // between.
    std::vector<std::string> chunks;
    // Expected reads in order, an extended key taking two entries: 0 and its scan code.
    std::vector<int> codes;
};

// Some literals are split, as in "\x1b" "f", because a hex escape swallows every hex digit that
// follows; "\x1bt" needs no split. The NUL case passes a length, since a string built from a plain
// literal would stop at the NUL.
const std::vector<Case> &Cases()
{
    // In a CSI sequence the number after the semicolon is 1 plus the modifier bits Shift 1, Alt 2
    // and Ctrl 4. So 5 is Ctrl, and 6 is Ctrl with Shift, which gives the Ctrl code: "\x1b[1;6F"
    // reads as 0, 0x75. What the timeout does depends on how far a sequence got: a bare ESC [
    // becomes the two keys 27 and '[', while "\x1b[1;" is dropped whole and an A arriving later is
    // a plain letter.
    static const std::vector<Case> cases = {
        // plain bytes
        {"Enter CR", {"\r"}, {13}},
        {"Enter LF", {"\n"}, {13}},
        {"Backspace DEL", {"\x7f"}, {8}},
        {"Backspace BS", {"\x08"}, {8}},
        {"Tab", {"\t"}, {9}},
        {"Ctrl+A, Ctrl+S, Ctrl+U, Ctrl+Z", {"\x01\x13\x15\x1a"}, {1, 19, 21, 26}},
        {"letters", {"aZ "}, {'a', 'Z', ' '}},
        {"NUL ignored", {std::string("\0x", 2)}, {'x'}},
        {"UTF-8 e-acute as cp437", {"\xc3\xa9"}, {0x82}},
        {"UTF-8 below U+0100 without cp437 form ignored", {"\xc2\xa9" "a"}, {'a'}},
        // other characters typed: one read of the code point
        {"UTF-8 euro sign", {"\xe2\x82\xac" "a"}, {0x20AC, 'a'}},
        {"UTF-8 Cyrillic and CJK", {"\xd0\x96\xe4\xb8\xad"}, {0x416, 0x4E2D}},
        {"UTF-8 emoji (4 bytes)", {"\xf0\x9f\x98\x80"}, {0x1F600}},
        {"UTF-8 combining accent", {"e\xcc\x81"}, {'e', 0x301}},
        {"UTF-8 overlong, surrogate, past U+10FFFF dropped",
         {"\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80" "x"}, {'x'}},
        {"UTF-8 cut short keeps the next key", {"\xe4\xb8" "A"}, {'A'}},
        {"UTF-8 cut by the timeout dropped", {"\xe4\xb8", "\xad" "b"}, {'b'}},
        {"UTF-8 C1 control dropped", {"\xc2\x85" "c"}, {'c'}},
        // Esc and Alt
        {"lone Esc after the timeout", {"\x1b"}, {27}},
        {"Esc, pause, letter", {"\x1b", "f"}, {27, 'f'}},
        {"Alt+F", {"\x1b" "f"}, {0, 0x21}},
        {"Alt+T", {"\x1bt"}, {0, 0x14}},
        {"Alt+S", {"\x1bs"}, {0, 0x1F}},
        {"Alt+H", {"\x1bh"}, {0, 0x23}},
        {"Alt+Shift+X same scan", {"\x1bX"}, {0, 0x2D}},
        {"Alt+Q Alt+Z Alt+M Alt+A", {"\x1bq\x1bz\x1bm\x1b" "a"}, {0, 0x10, 0, 0x2C, 0, 0x32, 0, 0x1E}},
        {"Alt+O alone is not SS3", {"\x1bO"}, {0, 0x18}},
        {"Alt+1 Alt+0", {"\x1b" "1\x1b" "0"}, {0, 0x78, 0, 0x81}},
        {"Esc Esc", {"\x1b\x1b"}, {27, 27}},
        {"Esc then punctuation", {"\x1b."}, {27, '.'}},
        // cursor keys: xterm normal and application mode, tmux, screen
        {"Up Down Right Left CSI", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"Up Down Right Left SS3", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"Home: 1~ H OH 7~", {"\x1b[1~\x1b[H\x1bOH\x1b[7~"}, {0, 0x47, 0, 0x47, 0, 0x47, 0, 0x47}},
        {"End: 4~ F OF 8~", {"\x1b[4~\x1b[F\x1bOF\x1b[8~"}, {0, 0x4F, 0, 0x4F, 0, 0x4F, 0, 0x4F}},
        {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {0, 0x52, 0, 0x53, 0, 0x49, 0, 0x51}},
        // function keys
        {"F1-F4 SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
        {"F1-F5 11~-15~", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
         {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E, 0, 0x3F}},
        {"F6-F10 17~-21~", {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
         {0, 0x40, 0, 0x41, 0, 0x42, 0, 0x43, 0, 0x44}},
        {"F11 F12", {"\x1b[23~\x1b[24~"}, {0, 0x85, 0, 0x86}},
        {"Linux console F1-F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
         {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E, 0, 0x3F}},
        // modifiers
        {"Shift+Tab", {"\x1b[Z"}, {0, 0x0F}},
        {"Ctrl+End", {"\x1b[1;5F"}, {0, 0x75}},
        {"Ctrl+Home", {"\x1b[1;5H"}, {0, 0x77}},
        {"Ctrl+Del", {"\x1b[3;5~"}, {0, 0x93}},
        {"Ctrl+F5", {"\x1b[15;5~"}, {0, 0x62}},
        {"Ctrl+F1 xterm", {"\x1b[1;5P"}, {0, 0x5E}},
        {"Ctrl+Left Ctrl+Right", {"\x1b[1;5D\x1b[1;5C"}, {0, 0x73, 0, 0x74}},
        {"Ctrl+Shift+End counts as Ctrl", {"\x1b[1;6F"}, {0, 0x75}},
        {"Shift+F1", {"\x1b[1;2P"}, {0, 0x54}},
        {"Alt+F4", {"\x1b[1;3S"}, {0, 0x6B}},
        {"Shift+Up is Up", {"\x1b[1;2A"}, {0, 0x48}},
        {"rxvt Ctrl+Del Ctrl+End", {"\x1b[3^\x1b[8^"}, {0, 0x93, 0, 0x75}},
        {"keypad Enter in application mode", {"\x1bOM"}, {13}},
        // sequences that are no key are dropped, and what follows still decodes
        {"unknown CSI dropped", {"\x1b[99~x"}, {'x'}},
        {"private CSI (focus, mouse) dropped", {"\x1b[?1;2c\x1b[<0;3;4M" "y"}, {'y'}},
        {"keypad 5 dropped", {"\x1b[E"}, {}},
        {"long CSI parameters", {"\x1b[" + std::string(40, '1') + ";5~z"}, {'z'}},
        {"unfinished CSI dropped at the timeout", {"\x1b[1;", "A"}, {'A'}},
        {"bare ESC [ at the timeout", {"\x1b["}, {27, '['}},
        {"sequences back to back", {"\x1b[A\x1b[15;5~q"}, {0, 0x48, 0, 0x62, 'q'}},
    };
    return cases;
}

TEST(KeyDecode, ByteStringsGiveDosCodes)
{
    for (const Case &c : Cases()) {
        // Adds the name of the case to a failure, since the lists of codes alone do not tell which
        // key went wrong.
        SCOPED_TRACE(c.what);
        std::vector<int> got = Decode(c.chunks);
        EXPECT_EQ(got, c.codes);
    }
}

// Every proper prefix of a sequence waits for more unless the timeout has run
// out; then it resolves at once and never waits.
TEST(KeyDecode, PrefixesWaitOnlyUntilTheTimeout)
{
    // One sample for each form that needs waiting: CSI ending in a tilde, CSI ending in a letter,
    // SS3, the Linux console form and a two-byte UTF-8 character.
    const char *seqs[] = {"\x1b[15;5~", "\x1b[1;5F", "\x1bOP", "\x1b[[A", "\xc3\xa9"};
    for (const char *s : seqs) {
        std::string full(s);
        // Stops one short of the full length, because a complete sequence must not wait. The six
        // bytes of "\x1b[1;5F" give the prefixes of 1 to 5 bytes.
        for (size_t n = 1; n < full.size(); ++n) {
            SCOPED_TRACE(full.substr(0, n));
            // The rest of the sequence lies in memory right behind the prefix, so a decoder that
            // looked past n would find it complete and fail the next check.
            auto *p = reinterpret_cast<const uint8_t *>(full.data());
            EXPECT_TRUE(DecodeKeyBytes(p, n, false).needMore);
            KeyDecodeResult r = DecodeKeyBytes(p, n, true);
            EXPECT_FALSE(r.needMore);
            // At least one byte has to go, or a reader that calls again with what is left would
            // never get on.
            EXPECT_GE(r.consumed, 1);
        }
    }
}

TEST(KeyDecode, TableResolvesModifiers)
{
    // DosCodeFor packs an extended key into one int, a flag combined with the scan code; in
    // decoded output the same key is the pair 0, 0x62.
    EXPECT_EQ(DosCodeFor(KeyId::F5, kModCtrl), kExtended | 0x62);
    EXPECT_EQ(DosCodeFor(KeyId::F5, kModCtrl | kModAlt), kExtended | 0x62);  // Ctrl wins
    EXPECT_EQ(DosCodeFor(KeyId::Tab, kModShift), kExtended | 0x0F);
    EXPECT_EQ(DosCodeFor(KeyId::Space, kModAlt), ' ');  // no code: plain key
    // Every letter has a distinct Alt scan code.
    std::vector<int> seen;
    // Counts on the letters following LetterA in alphabetical order in KeyId; a value put between
    // them would shift the keys tested here.
    for (int i = 0; i < 26; ++i) {
        int c = DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + i), kModAlt);
        EXPECT_TRUE(c & kExtended);
        // Looked up before the code is added, so a count of 0 means that no earlier letter has it.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), c), 0);
        seen.push_back(c);
        // Ctrl with a letter is a plain control code without the extended flag, from 1 for A to 26
        // for Z.
        EXPECT_EQ(DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + i), kModCtrl), 1 + i);
    }
}

// The names the toolkit and the explorer compare keys with are the codes the
// decoder's table gives for those keys.
TEST(KeyDecode, NamedCodesAreTheTablesCodes)
{
    // Takes capitals only, as the offset is counted from 'A': 'T' gives LetterA + 19.
    const auto letter = [](char c) { return static_cast<KeyId>(int(KeyId::LetterA) + c - 'A'); };
    const struct {
        const char *what;
        // The constant as key handling code compares it; extended keys need kExtended added,
        // because the kScan names hold the bare scan code.
        int named;
        KeyId key;
        unsigned mods;
    } cases[] = {
        {"Ctrl+A", kKeyCtrlA, letter('A'), kModCtrl},
        {"Backspace", kKeyBackspace, KeyId::Bksp, kModNone},
        {"Tab", kKeyTab, KeyId::Tab, kModNone},
        {"Enter", kKeyEnter, KeyId::Enter, kModNone},
        {"Ctrl+S", kKeyCtrlS, letter('S'), kModCtrl},
        {"Ctrl+U", kKeyCtrlU, letter('U'), kModCtrl},
        {"Esc", kKeyEsc, KeyId::Esc, kModNone},
        {"Shift+Tab", kExtended | kScanShiftTab, KeyId::Tab, kModShift},
        {"Alt+T", kExtended | kScanAltT, letter('T'), kModAlt},
        {"Alt+S", kExtended | kScanAltS, letter('S'), kModAlt},
        {"Alt+F", kExtended | kScanAltF, letter('F'), kModAlt},
        {"Alt+H", kExtended | kScanAltH, letter('H'), kModAlt},
        {"F2", kExtended | kScanF2, KeyId::F2, kModNone},
        {"F3", kExtended | kScanF3, KeyId::F3, kModNone},
        {"F4", kExtended | kScanF4, KeyId::F4, kModNone},
        {"F5", kExtended | kScanF5, KeyId::F5, kModNone},
        {"F10", kExtended | kScanF10, KeyId::F10, kModNone},
        {"F11", kExtended | kScanF11, KeyId::F11, kModNone},
        {"Home", kExtended | kScanHome, KeyId::Home, kModNone},
        {"Up", kExtended | kScanUp, KeyId::Up, kModNone},
        {"PgUp", kExtended | kScanPgUp, KeyId::PgUp, kModNone},
        {"Left", kExtended | kScanLeft, KeyId::Left, kModNone},
        {"Right", kExtended | kScanRight, KeyId::Right, kModNone},
        {"End", kExtended | kScanEnd, KeyId::End, kModNone},
        {"Down", kExtended | kScanDown, KeyId::Down, kModNone},
        {"PgDn", kExtended | kScanPgDn, KeyId::PgDn, kModNone},
        {"Ins", kExtended | kScanIns, KeyId::Ins, kModNone},
        {"Del", kExtended | kScanDel, KeyId::Del, kModNone},
        {"Ctrl+F5", kExtended | kScanCtrlF5, KeyId::F5, kModCtrl},
        {"Ctrl+End", kExtended | kScanCtrlEnd, KeyId::End, kModCtrl},
        {"Ctrl+Del", kExtended | kScanCtrlDel, KeyId::Del, kModCtrl},
    };
    // A constant that differed from the table would never match the key when pressed. EXPECT lets
    // the loop go on, so one run lists each row that disagrees. A constant without a row above is
    // not checked here.
    for (const auto &c : cases) EXPECT_EQ(c.named, DosCodeFor(c.key, c.mods)) << c.what;
}

}  // namespace

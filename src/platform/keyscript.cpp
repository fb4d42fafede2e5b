/*
 * Turns the text of a key script into ScriptItems. Parse skips blanks and # comments and hands
 * everything else to ParseToken, which picks ParseWord or ParseString. Words become DOS codes
 * through LookupWord, string characters through UnicodeToCp437, and the results are appended to
 * one list in script order. The parse methods share the position and line number in the parser,
 * and the first bad token ends the parse.
 */
#include "platform/keyscript.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/keycodes.h"
#include "platform/keydecode.h"

namespace {

struct NamedKey {
    const char *name;
    KeyId key;
    unsigned mods;
};

// Matched exactly, case included. A modifier works on a named key only where the pair is listed:
// C-F5 is known, C-F6 is not.
constexpr NamedKey kNames[] = {
    {"Enter", KeyId::Enter, kModNone}, {"Esc", KeyId::Esc, kModNone},
    {"Tab", KeyId::Tab, kModNone},     {"S-Tab", KeyId::Tab, kModShift},
    {"Space", KeyId::Space, kModNone}, {"Bksp", KeyId::Bksp, kModNone},
    {"Up", KeyId::Up, kModNone},       {"Down", KeyId::Down, kModNone},
    {"Left", KeyId::Left, kModNone},   {"Right", KeyId::Right, kModNone},
    {"Home", KeyId::Home, kModNone},   {"End", KeyId::End, kModNone},
    {"PgUp", KeyId::PgUp, kModNone},   {"PgDn", KeyId::PgDn, kModNone},
    {"Ins", KeyId::Ins, kModNone},     {"Del", KeyId::Del, kModNone},
    {"C-Del", KeyId::Del, kModCtrl},   {"C-End", KeyId::End, kModCtrl},
    {"C-Home", KeyId::Home, kModCtrl}, {"C-F5", KeyId::F5, kModCtrl},
    {"F1", KeyId::F1, kModNone},       {"F2", KeyId::F2, kModNone},
    {"F3", KeyId::F3, kModNone},       {"F4", KeyId::F4, kModNone},
    {"F5", KeyId::F5, kModNone},       {"F6", KeyId::F6, kModNone},
    {"F7", KeyId::F7, kModNone},       {"F8", KeyId::F8, kModNone},
    {"F9", KeyId::F9, kModNone},       {"F10", KeyId::F10, kModNone},
    {"F11", KeyId::F11, kModNone},     {"F12", KeyId::F12, kModNone},
};

// Plain comparisons keep the locale out of it and allow a negative char (a UTF-8 byte where char
// is signed), which isspace does not.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// An extended code fills two values: 0x148 becomes 0 and 0x48 with count 2. An ASCII code fills
// one. dump stays false from the empty initialiser.
ScriptItem KeyItem(int code, bool busy, int line)
{
    ScriptItem it{};
    it.busy = busy;
    it.count = static_cast<uint8_t>(DosCodeBytes(code, it.codes));
    it.line = line;
    return it;
}

int LookupWord(const std::string &w)
{
    for (const NamedKey &n : kNames)
        if (w == n.name) return DosCodeFor(n.key, n.mods);
    // Alt and Ctrl with a letter are worked out instead of listed, and the letter's case makes no
    // difference: A-x and A-X both give letter 23, so LetterA + 23 with kModAlt.
    if (w.size() == 3 && (w[0] == 'A' || w[0] == 'C') && w[1] == '-') {
        char c = w[2];
        int letter = c >= 'a' && c <= 'z' ? c - 'a' : c >= 'A' && c <= 'Z' ? c - 'A' : -1;
        if (letter >= 0)
            return DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + letter),
                              w[0] == 'A' ? kModAlt : kModCtrl);
    }
    // ParseWord takes any negative code as an unknown key, so this and a -1 from DosCodeFor end in
    // the same message.
    return -1;
}

// Reads a script token by token. Each Parse* method starts at the token's
// first character and leaves pos after it; on a bad token it returns false
// with the message in err.
class ScriptParser {
public:
    ScriptParser(const std::string &text, const std::string &name)
        : m_text(text), m_name(name), m_n(text.size())
    {
    }

    bool Parse(std::vector<ScriptItem> &items, std::string &err)
    {
        while (m_pos < m_n) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                // Lines are counted only here. That is enough because comment skipping stops
                // before the newline and no token takes one in, so m_line holds for a whole token.
                ++m_line;
                ++m_pos;
            } else if (IsSpace(c)) {
                ++m_pos;
            } else if (c == '#') {
                while (m_pos < m_n && m_text[m_pos] != '\n') ++m_pos;
            } else if (!ParseToken(items)) {
                err = m_err;
                return false;
            }
        }
        return true;
    }

private:
    // Returns false so that a caller can record the message and leave in one statement.
    bool Fail(const std::string &msg)
    {
        m_err = m_name + ":" + std::to_string(m_line) + ": " + msg;
        return false;
    }

    bool EndsToken(size_t i) const { return i >= m_n || IsSpace(m_text[i]) || m_text[i] == '#'; }

    // A key name, "dump", or a quoted string, any of them but dump after '~'.
    bool ParseToken(std::vector<ScriptItem> &items)
    {
        // Kept from before the '~', so that messages quote the token as it was written.
        const size_t start = m_pos;
        bool busy = false;
        if (m_text[m_pos] == '~') {
            busy = true;
            ++m_pos;
            // Besides refusing a lone '~', this ensures that there is a character at m_pos for the
            // tests below.
            if (EndsToken(m_pos)) return Fail("a key name must follow '~'");
        }
        if (m_text[m_pos] == '"') return ParseString(items, start, busy);
        return ParseWord(items, start, busy);
    }

    bool ParseWord(std::vector<ScriptItem> &items, size_t start, bool busy)
    {
        // A word runs to the next blank or the end of the text. A # inside it is part of the word:
        // Up#1 is looked up whole.
        size_t e = m_pos;
        while (e < m_n && !IsSpace(m_text[e])) ++e;
        const std::string word = m_text.substr(m_pos, e - m_pos);
        const std::string token = m_text.substr(start, e - start);
        m_pos = e;
        if (word == "dump") {
            if (busy) return Fail("'~' cannot be used with dump");
            ScriptItem it{};
            it.dump = true;
            it.line = m_line;
            items.push_back(it);
            return true;
        }
        const int code = LookupWord(word);
        if (code < 0) return Fail("unknown key \"" + token + "\"");
        items.push_back(KeyItem(code, busy, m_line));
        return true;
    }

    // A string: each character one key; \" and \\ stand for themselves, a
    // tab for Tab, UTF-8 for the code page 437 character or, for one the
    // code page lacks, its code point.
    bool ParseString(std::vector<ScriptItem> &items, size_t start, bool busy)
    {
        ++m_pos;
        bool closed = false;
        while (m_pos < m_n) {
            const unsigned char b = static_cast<unsigned char>(m_text[m_pos]);
            if (b == '"') {
                closed = true;
                ++m_pos;
                break;
            }
            // A string cannot span lines. The newline is left in place and closed stays false,
            // which gives the unterminated message below.
            if (b == '\n') break;
            // The '\0' stands in at the end of the text, so a final backslash never reads beyond
            // it.
            const char next = m_pos + 1 < m_n ? m_text[m_pos + 1] : '\0';
            // A backslash before anything else is an ordinary character: \n in a string types two
            // keys, a backslash and an n.
            if (b == '\\' && (next == '"' || next == '\\')) {
                items.push_back(KeyItem(static_cast<unsigned char>(next), busy, m_line));
                m_pos += 2;
                continue;
            }
            if (b == '\t') {
                items.push_back(KeyItem(kKeyTab, busy, m_line));
                ++m_pos;
                continue;
            }
            if (b < 0x20 || b == 0x7F)
                return Fail("control character in string " + m_text.substr(start, m_pos - start));
            if (!ParseCharacter(items, busy)) return false;
        }
        if (!closed) return Fail("unterminated string " + m_text.substr(start, m_pos - start));
        // After the closing quote only a blank, a # or the end of the text may follow, so "ab"Up
        // is refused instead of being read as two tokens.
        if (!EndsToken(m_pos)) {
            size_t e = m_pos;
            while (e < m_n && !IsSpace(m_text[e])) ++e;
            return Fail("unexpected text after string: " + m_text.substr(start, e - start));
        }
        return true;
    }

    // One UTF-8 character of a string, as its code page 437 key or its code
    // point.
    bool ParseCharacter(std::vector<ScriptItem> &items, bool busy)
    {
        const unsigned char b = static_cast<unsigned char>(m_text[m_pos]);
        char32_t u = b;
        int len = 1;
        // The lead byte gives the length and the top bits, and each further byte adds six. For C3
        // A9, len is 2, u starts as 3, and (3 << 6) | 0x29 gives U+00E9. A stray continuation byte
        // (80 to BF) gets length 0 and fails.
        if (b >= 0x80) {
            len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            u = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            bool ok = len > 0 && m_pos + len <= m_n;
            // ok is tested first, so no byte is read when the character would run past the end of
            // the text.
            for (int k = 1; ok && k < len; ++k) {
                const unsigned char cb = static_cast<unsigned char>(m_text[m_pos + k]);
                if ((cb & 0xC0) != 0x80) ok = false;
                u = (u << 6) | (cb & 0x3F);
            }
            ok = ok && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
            if (!ok) return Fail("invalid UTF-8 in string");
        }
        // The code page is tried first. A character it lacks is passed on as its code point only
        // from 0x100 up: U+20AC becomes the single value 0x20AC. Below that, as with U+00A9, the
        // value would look like another key's code, so the script is refused.
        const int cp = UnicodeToCp437(u);
        if (cp >= 0) {
            items.push_back(KeyItem(cp, busy, m_line));
        } else if (u >= static_cast<char32_t>(kTypedCharMin)) {
            // Typed as the terminal types it: one read of the code point.
            ScriptItem it{};
            it.busy = busy;
            it.count = 1;
            it.codes[0] = static_cast<int>(u);
            it.line = m_line;
            items.push_back(it);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(u));
            return Fail(std::string("character ") + hex + " has no code page 437 form");
        }
        m_pos += static_cast<size_t>(len);
        return true;
    }

    // References, not copies: the strings given to the constructor must outlive the parser.
    // ParseKeyScript uses it only as a temporary within one expression.
    const std::string &m_text;
    const std::string &m_name;
    const size_t m_n;
    size_t m_pos = 0;
    int m_line = 1;
    std::string m_err;
};

}  // namespace

bool ParseKeyScript(const std::string &text, const std::string &name,
                    std::vector<ScriptItem> &out, std::string &err)
{
    // Items gather in a local list, since a failing script may already have added some. out is
    // replaced, not appended to, on success and keeps its old contents on failure.
    std::vector<ScriptItem> items;
    if (!ScriptParser(text, name).Parse(items, err)) return false;
    out.swap(items);
    return true;
}

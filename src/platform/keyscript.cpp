#include "platform/keyscript.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/keydecode.h"

namespace {

struct NamedKey {
    const char *name;
    KeyId key;
    unsigned mods;
};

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

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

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
    if (w.size() == 3 && (w[0] == 'A' || w[0] == 'C') && w[1] == '-') {
        char c = w[2];
        int letter = c >= 'a' && c <= 'z' ? c - 'a' : c >= 'A' && c <= 'Z' ? c - 'A' : -1;
        if (letter >= 0)
            return DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + letter),
                              w[0] == 'A' ? kModAlt : kModCtrl);
    }
    return -1;
}

}  // namespace

bool ParseKeyScript(const std::string &text, const std::string &name,
                    std::vector<ScriptItem> &out, std::string &err)
{
    std::vector<ScriptItem> items;
    int line = 1;
    size_t i = 0, n = text.size();
    auto fail = [&](int ln, const std::string &msg) {
        err = name + ":" + std::to_string(ln) + ": " + msg;
        return false;
    };
    while (i < n) {
        char c = text[i];
        if (c == '\n') { ++line; ++i; continue; }
        if (IsSpace(c)) { ++i; continue; }
        if (c == '#') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        size_t start = i;
        bool busy = false;
        if (c == '~') {
            busy = true;
            ++i;
            if (i >= n || IsSpace(text[i]) || text[i] == '#')
                return fail(line, "a key name must follow '~'");
        }
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                unsigned char b = static_cast<unsigned char>(text[i]);
                if (b == '"') { closed = true; ++i; break; }
                if (b == '\n') break;
                if (b == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                    items.push_back(KeyItem(static_cast<unsigned char>(text[i + 1]), busy, line));
                    i += 2;
                    continue;
                }
                if (b == '\t') { items.push_back(KeyItem(9, busy, line)); ++i; continue; }
                if (b < 0x20 || b == 0x7F)
                    return fail(line, "control character in string " + text.substr(start, i - start));
                // One UTF-8 character.
                char32_t u = b;
                int len = 1;
                if (b >= 0x80) {
                    len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
                    u = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
                    bool ok = len > 0 && i + len <= n;
                    for (int k = 1; ok && k < len; ++k) {
                        unsigned char cb = static_cast<unsigned char>(text[i + k]);
                        if ((cb & 0xC0) != 0x80) ok = false;
                        u = (u << 6) | (cb & 0x3F);
                    }
                    if (!ok) return fail(line, "invalid UTF-8 in string");
                }
                int cp = UnicodeToCp437(u);
                if (cp < 0) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(u));
                    return fail(line, std::string("character ") + hex + " has no code page 437 form");
                }
                items.push_back(KeyItem(cp, busy, line));
                i += static_cast<size_t>(len);
            }
            if (!closed) return fail(line, "unterminated string " + text.substr(start, i - start));
            if (i < n && !IsSpace(text[i]) && text[i] != '#') {
                size_t e = i;
                while (e < n && !IsSpace(text[e])) ++e;
                return fail(line, "unexpected text after string: " + text.substr(start, e - start));
            }
            continue;
        }
        size_t e = i;
        while (e < n && !IsSpace(text[e])) ++e;
        std::string word = text.substr(i, e - i);
        std::string token = text.substr(start, e - start);
        i = e;
        if (word == "dump") {
            if (busy) return fail(line, "'~' cannot be used with dump");
            ScriptItem it{};
            it.dump = true;
            it.line = line;
            items.push_back(it);
            continue;
        }
        int code = LookupWord(word);
        if (code < 0) return fail(line, "unknown key \"" + token + "\"");
        items.push_back(KeyItem(code, busy, line));
    }
    out.swap(items);
    return true;
}

// The key script of the headless driver, parsed into items (syntax in
// headless.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ScriptItem {
    bool dump;          // a snapshot request, no key
    bool busy;          // ~KEY: seen by KbHit
    uint8_t count;      // getch values of the key (1, or 2 for 0 + scan code)
    int codes[2];       // bytes, or one code point >= kTypedCharMin
    int line;           // 1-based line of the token
};

// Parses a script; on a bad token returns false with err =
// "NAME:LINE: ..." naming the token.
bool ParseKeyScript(const std::string &text, const std::string &name,
                    std::vector<ScriptItem> &out, std::string &err);

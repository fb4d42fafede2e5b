#include "platform/keydecode.h"

#include "platform/cp437.h"

namespace {

constexpr int X(int scan) { return kExtended | scan; }

struct KeyRow {
    int plain, shift, ctrl, alt;
};

// Scan codes of the letter keys A..Z and the digit keys 0..9.
constexpr uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

struct KeyTable {
    KeyRow rows[static_cast<int>(KeyId::Count)];
};

// The one table from key and modifier to the code the PC keyboard gives.
constexpr KeyTable MakeTable()
{
    KeyTable t{};
    auto set = [&t](KeyId k, int p, int s, int c, int a) {
        t.rows[static_cast<int>(k)] = KeyRow{p, s, c, a};
    };
    set(KeyId::Up, X(0x48), X(0x48), X(0x8D), X(0x98));
    set(KeyId::Down, X(0x50), X(0x50), X(0x91), X(0xA0));
    set(KeyId::Left, X(0x4B), X(0x4B), X(0x73), X(0x9B));
    set(KeyId::Right, X(0x4D), X(0x4D), X(0x74), X(0x9D));
    set(KeyId::Home, X(0x47), X(0x47), X(0x77), X(0x97));
    set(KeyId::End, X(0x4F), X(0x4F), X(0x75), X(0x9F));
    set(KeyId::PgUp, X(0x49), X(0x49), X(0x84), X(0x99));
    set(KeyId::PgDn, X(0x51), X(0x51), X(0x76), X(0xA1));
    set(KeyId::Ins, X(0x52), X(0x52), X(0x92), X(0xA2));
    set(KeyId::Del, X(0x53), X(0x53), X(0x93), X(0xA3));
    for (int i = 0; i < 10; ++i)
        set(static_cast<KeyId>(static_cast<int>(KeyId::F1) + i),
            X(0x3B + i), X(0x54 + i), X(0x5E + i), X(0x68 + i));
    set(KeyId::F11, X(0x85), X(0x87), X(0x89), X(0x8B));
    set(KeyId::F12, X(0x86), X(0x88), X(0x8A), X(0x8C));
    set(KeyId::Tab, 9, X(0x0F), X(0x94), X(0xA5));
    set(KeyId::Enter, 13, 13, 10, X(0x1C));
    set(KeyId::Bksp, 8, 8, 0x7F, X(0x0E));
    set(KeyId::Esc, 27, 27, 27, X(0x01));
    set(KeyId::Space, 32, 32, 32, -1);
    for (int i = 0; i < 26; ++i)
        set(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + i),
            'a' + i, 'A' + i, 1 + i, X(kLetterScan[i]));
    for (int i = 0; i < 10; ++i)
        // Alt+1..Alt+9 are 78h..80h, Alt+0 is 81h.
        set(static_cast<KeyId>(static_cast<int>(KeyId::Digit0) + i),
            '0' + i, -1, -1, X(i == 0 ? 0x81 : 0x77 + i));
    return t;
}

constexpr KeyTable kTable = MakeTable();

KeyId Fkey(int n) { return static_cast<KeyId>(static_cast<int>(KeyId::F1) + n - 1); }

KeyDecodeResult Result(int consumed, int code)
{
    KeyDecodeResult r{};
    r.consumed = consumed;
    if (code >= 0) r.count = DosCodeBytes(code, r.codes);
    return r;
}

KeyDecodeResult NeedMore()
{
    KeyDecodeResult r{};
    r.needMore = true;
    return r;
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
unsigned ModsFromParam(int p)
{
    if (p < 2) return kModNone;
    unsigned bits = static_cast<unsigned>(p - 1);
    unsigned m = 0;
    if (bits & 1) m |= kModShift;
    if (bits & (2 | 8)) m |= kModAlt;
    if (bits & 4) m |= kModCtrl;
    return m;
}

// The key of "ESC [ n ~" (xterm, VT220, Linux console, rxvt).
int TildeKey(int n)
{
    switch (n) {
    case 1: case 7: return static_cast<int>(KeyId::Home);
    case 2: return static_cast<int>(KeyId::Ins);
    case 3: return static_cast<int>(KeyId::Del);
    case 4: case 8: return static_cast<int>(KeyId::End);
    case 5: return static_cast<int>(KeyId::PgUp);
    case 6: return static_cast<int>(KeyId::PgDn);
    case 11: case 12: case 13: case 14: case 15: return static_cast<int>(Fkey(n - 10));
    case 17: case 18: case 19: case 20: case 21: return static_cast<int>(Fkey(n - 11));
    case 23: return static_cast<int>(KeyId::F11);
    case 24: return static_cast<int>(KeyId::F12);
    default: return -1;
    }
}

// The key named by the final letter of "ESC [ ... X" or "ESC O X".
int LetterKey(uint8_t f)
{
    switch (f) {
    case 'A': return static_cast<int>(KeyId::Up);
    case 'B': return static_cast<int>(KeyId::Down);
    case 'C': return static_cast<int>(KeyId::Right);
    case 'D': return static_cast<int>(KeyId::Left);
    case 'H': return static_cast<int>(KeyId::Home);
    case 'F': return static_cast<int>(KeyId::End);
    case 'P': return static_cast<int>(KeyId::F1);
    case 'Q': return static_cast<int>(KeyId::F2);
    case 'R': return static_cast<int>(KeyId::F3);
    case 'S': return static_cast<int>(KeyId::F4);
    default: return -1;
    }
}

int CodeOf(int key, unsigned mods)
{
    return key < 0 ? -1 : DosCodeFor(static_cast<KeyId>(key), mods);
}

// After "ESC [": parameters, then one final byte.
KeyDecodeResult DecodeCsi(const uint8_t *buf, size_t len, bool noMore)
{
    size_t i = 2;
    if (i < len && buf[i] == '[') {
        // Linux console F1..F5: ESC [ [ A..E
        if (i + 1 >= len) return noMore ? Result(3, -1) : NeedMore();
        uint8_t f = buf[i + 1];
        if (f >= 'A' && f <= 'E') return Result(4, DosCodeFor(Fkey(f - 'A' + 1), kModNone));
        return Result(4, -1);
    }
    bool priv = i < len && buf[i] >= 0x3C && buf[i] <= 0x3F;  // < = > ?
    int params[4] = {0, 0, 0, 0};
    int np = 0;
    bool any = false;
    for (; i < len; ++i) {
        uint8_t b = buf[i];
        if (b >= '0' && b <= '9') {
            if (np < 4 && params[np] < 10000) params[np] = params[np] * 10 + (b - '0');
            any = true;
        } else if (b == ';') {
            if (np < 4) ++np;
        } else if (b >= 0x3C && b <= 0x3F) {
            // private markers: part of a sequence we ignore
        } else if (b >= 0x20 && b <= 0x2F) {
            // intermediate bytes
        } else if (b >= 0x40 && b <= 0x7E) {
            size_t used = i + 1;
            if (priv) return Result(static_cast<int>(used), -1);
            unsigned mods = np >= 1 ? ModsFromParam(params[1]) : kModNone;
            switch (b) {
            case '~': return Result(static_cast<int>(used), CodeOf(TildeKey(params[0]), mods));
            case '^':  // rxvt: Ctrl
                return Result(static_cast<int>(used), CodeOf(TildeKey(params[0]), kModCtrl));
            case '@':  // rxvt: Ctrl+Shift
                if (!any) return Result(static_cast<int>(used), -1);
                return Result(static_cast<int>(used), CodeOf(TildeKey(params[0]), kModCtrl | kModShift));
            case 'Z': return Result(static_cast<int>(used), DosCodeFor(KeyId::Tab, kModShift));
            case 'a': case 'b': case 'c': case 'd':  // rxvt: Shift+arrows
                return Result(static_cast<int>(used), CodeOf(LetterKey(static_cast<uint8_t>(b - 0x20)), kModShift));
            default: return Result(static_cast<int>(used), CodeOf(LetterKey(b), mods));
            }
        } else {
            // A control byte inside the sequence: drop what came before it.
            return Result(static_cast<int>(i), -1);
        }
    }
    // Cut short: a bare "ESC [" was Esc and '['; a longer start of a sequence
    // whose end never came is dropped rather than typed as keys.
    if (!noMore) return NeedMore();
    return len > 2 ? Result(static_cast<int>(len), -1) : Result(1, 27);
}

// After "ESC O": an optional modifier digit, then one final byte.
KeyDecodeResult DecodeSs3(const uint8_t *buf, size_t len, bool noMore)
{
    size_t i = 2;
    unsigned mods = kModNone;
    if (i < len && buf[i] >= '2' && buf[i] <= '9') {
        mods = ModsFromParam(buf[i] - '0');
        ++i;
    }
    if (i >= len) {
        if (!noMore) return NeedMore();
        // Nothing followed: it was Alt+O (then the digit, if any, is its own key).
        return Result(2, DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + ('o' - 'a')), kModAlt));
    }
    uint8_t f = buf[i];
    int used = static_cast<int>(i + 1);
    int key = LetterKey(f);
    if (key >= 0) return Result(used, CodeOf(key, mods));
    if (f == 'M') return Result(used, 13);                          // keypad Enter
    if (f >= 'j' && f <= 'y') return Result(used, f - 0x40);        // keypad * + , - . / 0..9
    if (f >= 'a' && f <= 'd') return Result(used, CodeOf(LetterKey(static_cast<uint8_t>(f - 0x20)), kModCtrl));
    // Not a keypad sequence: Alt+O followed by other keys.
    return Result(2, DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + ('o' - 'a')), kModAlt));
}

// The bytes a UTF-8 sequence takes from its lead byte, and the range its
// second byte must lie in (no overlong forms, surrogates or values past
// U+10FFFF); 0 when the byte leads nothing.
struct Utf8Lead {
    int length;
    uint8_t lo, hi;
};

Utf8Lead Utf8LeadOf(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// A typed character: its code page 437 key where the code page has it, else
// its code point from U+0100 on; nothing for the C1 controls and the other
// characters of U+0080-U+00FF the code page lacks.
KeyDecodeResult CharacterResult(int consumed, char32_t u)
{
    const int c = UnicodeToCp437(u);
    if (c >= 0x80) return Result(consumed, c);
    if (u < static_cast<char32_t>(kTypedCharMin)) return Result(consumed, -1);
    KeyDecodeResult r{};
    r.consumed = consumed;
    r.count = 1;
    r.codes[0] = static_cast<int>(u);
    return r;
}

// An ordinary byte, or a UTF-8 sequence (CharacterResult); bytes that are
// not UTF-8 are dropped.
KeyDecodeResult DecodePlain(const uint8_t *buf, size_t len, bool noMore)
{
    uint8_t b = buf[0];
    if (b == '\r' || b == '\n') return Result(1, 13);
    if (b == 0x7F || b == 0x08) return Result(1, 8);
    if (b == 0) return Result(1, -1);
    if (b < 0x80) return Result(1, b);
    const Utf8Lead lead = Utf8LeadOf(b);
    if (lead.length == 0) return Result(1, -1);
    char32_t u = b & (lead.length == 2 ? 0x1F : lead.length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < lead.length; ++k) {
        if (static_cast<size_t>(k) >= len) return noMore ? Result(k, -1) : NeedMore();
        const uint8_t lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
        if (buf[k] < lo || buf[k] > hi) return Result(k, -1);
        u = (u << 6) | (buf[k] & 0x3F);
    }
    return CharacterResult(lead.length, u);
}

}  // namespace

int DosCodeFor(KeyId key, unsigned mods)
{
    int k = static_cast<int>(key);
    if (k < 0 || k >= static_cast<int>(KeyId::Count)) return -1;
    const KeyRow &r = kTable.rows[k];
    int code = -1;
    if (mods & kModCtrl) code = r.ctrl;
    else if (mods & kModAlt) code = r.alt;
    else if (mods & kModShift) code = r.shift;
    return code >= 0 ? code : r.plain;
}

int DosCodeBytes(int code, int out[2])
{
    if (code & kExtended) {
        out[0] = 0;
        out[1] = code & 0xFF;
        return 2;
    }
    out[0] = code & 0xFF;
    return 1;
}

KeyDecodeResult DecodeKeyBytes(const uint8_t *buf, size_t len, bool noMore)
{
    if (len == 0) return NeedMore();
    if (buf[0] != 0x1B) return DecodePlain(buf, len, noMore);
    if (len == 1) return noMore ? Result(1, 27) : NeedMore();
    uint8_t b = buf[1];
    if (b == '[') return DecodeCsi(buf, len, noMore);
    if (b == 'O') return DecodeSs3(buf, len, noMore);
    // Alt sent as an Esc prefix.
    int alt = -1;
    if (b >= 'a' && b <= 'z') alt = DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + b - 'a'), kModAlt);
    else if (b >= 'A' && b <= 'Z') alt = DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::LetterA) + b - 'A'), kModAlt);
    else if (b >= '0' && b <= '9') alt = DosCodeFor(static_cast<KeyId>(static_cast<int>(KeyId::Digit0) + b - '0'), kModAlt);
    else if (b == '-') alt = X(0x82);
    else if (b == '=') alt = X(0x83);
    else if (b == '\r' || b == '\n') alt = DosCodeFor(KeyId::Enter, kModAlt);
    else if (b == 0x7F || b == 0x08) alt = DosCodeFor(KeyId::Bksp, kModAlt);
    else if (b == '\t') alt = DosCodeFor(KeyId::Tab, kModAlt);
    if (alt >= 0) return Result(2, alt);
    // Esc, and the next byte is a key of its own.
    return Result(1, 27);
}

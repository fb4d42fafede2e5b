// Keys as PC codes, and the decoder from terminal byte strings to them.
//
// A DOS key code is kept as an int: an ASCII key as its code (1..255), an
// extended key as 100h | scan code (read by a program as 0, then the scan).
// A character typed that code page 437 lacks reaches the program as one
// read of its code point (kTypedCharMin or more; the decoder's codes[0]).
#pragma once
#include <cstddef>
#include <cstdint>

enum class KeyId : uint8_t {
    Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Tab, Enter, Bksp, Esc, Space,
    LetterA,                       // LetterA + 0..25 = A..Z
    Digit0 = LetterA + 26,         // Digit0 + 0..9 = 0..9
    Count = Digit0 + 10,
};

enum KeyMod : unsigned { kModNone = 0, kModShift = 1, kModAlt = 2, kModCtrl = 4 };

constexpr int kExtended = 0x100;
// The least value a read gives for a typed character outside code page
// 437 (its code point); a character of U+0080-U+00FF that the code page
// lacks cannot be told from a code page 437 key, and is not delivered.
constexpr int kTypedCharMin = 0x100;

// The DOS code of a key with modifiers, from the one key table. Ctrl wins
// over Alt, Alt over Shift; a combination the PC keyboard gives no code for
// yields the key's plain code. -1 for a key with no code at all.
int DosCodeFor(KeyId key, unsigned mods);

// Splits a DOS code into the bytes getch returns; returns their count (1 or 2).
int DosCodeBytes(int code, int out[2]);

struct KeyDecodeResult {
    bool needMore;     // the bytes are a prefix of a longer sequence
    int consumed;      // bytes taken from the front of the buffer
    int count;         // getch values produced (0, 1 or 2); 0 = bytes ignored
    int codes[2];      // bytes, or one code point >= kTypedCharMin
};

// Decodes the key at the front of buf. noMore says no further byte will come
// soon (the short Esc timeout has run out): then a prefix is resolved at once
// (a lone Esc is Esc) and needMore is never returned for len > 0.
// Unknown escape sequences are consumed and ignored.
KeyDecodeResult DecodeKeyBytes(const uint8_t *buf, size_t len, bool noMore);

// How long a lone Esc waits for the rest of a sequence, in milliseconds.
constexpr int kEscTimeoutMs = 40;

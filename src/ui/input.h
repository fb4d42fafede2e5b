// Input fields: the one-line scrolling field every typed text goes through,
// the two framed prompt boxes built on it, and the first-letter search over a
// string array.
#pragma once
#include <cstdint>
#include <string>

// The scrolling field. It edits a copy of the first curLen characters of
// `text` (at most `max` of them) in `width` visible cells from (row, col):
// Home, End, Left, Right, Backspace and Del move and delete, a typed
// character overwrites the one under the cursor (no insert mode), and typing
// as the very first key replaces the whole old text. `allowed`, when not
// null, lists the only characters that may be typed. The input ends on a key
// of the exit list; exitKey gets that key's last byte: the ASCII code, or the
// scan code of an extended key.
//
// Byte list form: a NUL-terminated string of codes, matched against both the
// ASCII code of a normal key and the scan code of an extended key (a list
// holding 48h ends on Up and on the letter H). A null list ends on Esc and
// Enter.
//
// Result and write-back: when the input did not end with Esc (27) and the
// text was changed, the first n characters of the copy and a NUL are written
// back into `text` (which must hold max + 1 bytes) and the result is n;
// otherwise `text` is untouched and the result is curLen as passed in.
// Shows the cursor while it runs and hides it on return.
int ScrollingGet(int row, int col, uint8_t attr, char *text, int curLen, int width, int max,
                 uint8_t &exitKey, const char *allowed, const char *exitList);

// The same with a zero-terminated word list of exit codes: an ASCII code for
// a normal key, scan code x 256 for an extended key (Up 4800h, Shift+Tab
// 0F00h), so normal and extended keys are told apart. A null list ends on Esc
// and Enter.
int ScrollingGetEx(int row, int col, uint8_t attr, char *text, int curLen, int width, int max,
                   uint8_t &exitKey, const char *allowed, const uint16_t *exitList);

// Prompt box: a framed box with the prompt and a field of min(max, 32) cells
// (one more when the box is wider) for `text` (max + 1 bytes), ended by Enter
// or Esc. Row 0 means row 10, column 0 centres the box. Returns 13 or 27; the
// text is written back as ScrollingGet says. What the box covers is put back.
// In report mode nothing is drawn: the prompt goes to stderr as one line and
// the result is 27 with the text untouched.
int GetString(uint8_t row, uint8_t col, char *text, const char *prompt, int max, uint8_t attr);

// Prompt box with "  Ok  " and "Cancel" buttons: the focus goes round the
// field, Ok and Cancel with Tab and Shift+Tab; Enter accepts (13) except on
// Cancel, Esc cancels (27) anywhere. Row 0 means row 9, column 0 centres the
// box. A field input ended with Tab, Shift+Tab or Enter has already stored
// its text, so a caller treats 27 as keeping its previous value. Report mode
// as GetString.
int GetStringEx(uint8_t row, uint8_t col, char *text, const char *prompt, int max, uint8_t attr);
// The same with a title centred on the top border (in the reversed
// attribute, as a message box's); the box is at least title length + 2 wide.
int GetStringEx(uint8_t row, uint8_t col, char *text, const char *prompt, int max, uint8_t attr,
                const char *title);

// The field over UTF-8 text: the editing of ScrollingGetEx (exit word list,
// null for Esc and Enter; any character may be typed), counted in
// characters instead of bytes. `text` holds at most `max` characters; Left,
// Right, Backspace and Del step over one character; the field is `width`
// columns wide, a wide character (CJK, emoji) taking two, and scrolls so the
// cursor stays on it. A typed key below 100h is a code page 437 character
// (its Unicode form is stored), from 100h up a Unicode code point. The
// result and the write-back into `text` are ScrollingGet's, in characters.
int ScrollingGetUtf8(int row, int col, uint8_t attr, std::string &text, int width, int max,
                     uint8_t &exitKey, const uint16_t *exitList);

// GetString's prompt box over a UTF-8 text of at most `max` characters
// (ScrollingGetUtf8): the same box, field and results.
int GetStringUtf8(uint8_t row, uint8_t col, std::string &text, const char *prompt, int max,
                  uint8_t attr);

// The index of the first of the first `count` strings whose character at
// position `index` is `ch` (case-sensitive), or 255. A string too short to
// have a character at `index`, or a null entry, does not match.
uint8_t SearchCharInStringList(const char *const *strings, char ch, uint8_t index, uint8_t count);

// The headless driver: keys from a script, screen snapshots to a file.
//
// Script syntax (whitespace-separated tokens, '#' starts a comment to the end
// of the line):
//   Enter Esc Tab S-Tab Space Bksp Up Down Left Right Home End PgUp PgDn
//   Ins Del C-Del C-End C-Home F1 ... F12 C-F5
//   A-x   Alt+letter x (either case)         C-x   Ctrl+letter x (1..26)
//   "text"  types each character (\" and \\ inside give " and \; other
//           characters stand as they are: UTF-8, a character of code page
//           437 as its code page 437 key, any other one from U+0100 on as
//           its code point, the key value KbGetch returns)
//   dump  appends a snapshot of the screen as it is when the token is reached
//   ~KEY  (e.g. ~Esc, ~"y") a key pressed while the program is busy: KbHit
//         reports it and the next KbGetch takes it.
// A plain key is delivered only to a read (KbGetch); KbHit never sees it.
// dump tokens are processed when a read or a KbHit check reaches them.
// When a read finds the script used up, the exhaustion hook runs; the default
// writes a final snapshot and calls exit(3) (so atexit cleanup runs).
//
// Snapshot format:
//   === screen ===
//   25 lines of 80 columns in UTF-8: each cell's character (code page 437
//   text as its Unicode glyphs, character 0 blank) with its combining
//   marks; a wide character is written once, for its two cells, so a line
//   is 80 columns wide as wcwidth counts them
//   --- attributes ---
//   25 lines of 160 lowercase hex digits (one byte per cell)
//   --- cursor ROW COL visible ---   (or hidden; ROW and COL 1-based)
#pragma once
#include <string>
#include <vector>

// Starts headless mode from a script text. name is used in error messages
// ("name:line: ..."). dumpPath empty: snapshots are kept in memory only
// (HeadlessSnapshots). Returns false with err set on a bad token or an
// unwritable dump file; the previous script state is then left as it was.
bool HeadlessStartScript(const std::string &script, const std::string &dumpPath,
                         std::string &err, const std::string &name = "<script>");
// The same from a file (what --keys FILE does).
bool HeadlessStartFile(const std::string &keysPath, const std::string &dumpPath,
                       std::string &err);
// Leaves headless mode and closes the dump file.
void HeadlessStop();
bool HeadlessActive();

// The snapshot of the current g_video, in the format above.
std::string SnapshotText();
// Takes a snapshot now, as a dump token would.
void HeadlessDumpNow();
// Snapshots taken since the last start (dump tokens, HeadlessDumpNow and the
// final one). Kept in memory only for scripts started with
// HeadlessStartScript; --keys runs only append to the dump file.
const std::vector<std::string> &HeadlessSnapshots();

// Number of key codes the script still holds (an extended key counts two).
int HeadlessKeysLeft();

// Called by a blocking read when the script is used up; its result is what
// the read returns. nullptr restores the default (final snapshot, exit(3)).
// A test can return 27 to unwind modal loops, counting calls to stop.
using HeadlessExhaustedHook = int (*)();
void HeadlessSetExhaustedHook(HeadlessExhaustedHook hook);

// Used by KbGetch and KbHit when headless.
int HeadlessGetch();
int HeadlessHit();

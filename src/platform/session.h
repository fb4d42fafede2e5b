// Start and stop of the PC stand-ins for the program: either the real
// terminal (ncursesw output, raw key bytes from the tty) or the headless
// driver that takes keys from a script and writes screen snapshots.
#pragma once
#include <string>

// Starts the platform. With an empty keysPath the terminal is used: stdin and
// stdout must be a terminal of at least 80 x 25 cells. With a keysPath the
// terminal is never touched; keys come from that script and snapshots are
// appended to dumpPath (discarded when dumpPath is empty). On the terminal, a
// dumpPath gets the final snapshot (PlatformFinalSnapshot).
// On failure nothing has been touched and err holds a one-line message for
// stderr (for example "quorvel: the terminal is 60x20; it must be at least
// 80x25"); main then exits with status 1.
// On success the terminal is restored by PlatformStop, at exit(), and on
// SIGINT, SIGTERM, SIGHUP and the crash signals.
bool PlatformStart(const std::string &keysPath, const std::string &dumpPath,
                   std::string &err);

// A snapshot of the screen as the program leaves it: appended to the dump
// file of a key script, or of a run on the terminal started with a dump
// path (nothing without one).
void PlatformFinalSnapshot();

// Restores the terminal (or closes the headless driver). Safe to call twice.
void PlatformStop();

// True while the headless driver (a key script) stands in for the terminal.
bool PlatformIsHeadless();

// Hands the terminal back for a child process (the shell) and takes it
// again afterwards, redrawing the whole screen. No-ops when headless.
void PlatformSuspend();
void PlatformResume();

// Draws the cell buffer on the terminal now (only changed cells). No-op when
// headless. KbGetch, KbHit and DelayMs call it themselves.
void PlatformPresent();

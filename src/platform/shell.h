// The user's shell, started from the explorer's "Dos Shell": the terminal is
// handed over until the shell ends.
#pragma once

// RunShell results.
constexpr int kShellRan = 0;          // the shell ran and has ended
constexpr int kShellNotStarted = -1;  // it could not be started
constexpr int kShellScripted = -2;    // a key script stands in for the terminal:
                                      // no interactive shell is started

// Prints "\nType Exit to Return to Brimlot Quorvel ..." on the suspended
// terminal, runs $SHELL (else /bin/sh) as an interactive child, waits for it
// and takes the terminal back (redrawn). Headless, returns kShellScripted at
// once and starts nothing.
int RunShell();

// Standard error as a terminal, for a one-line progress display of a
// command that draws no screen.
#pragma once

// Whether standard error is a terminal.
bool DosStderrIsTerminal();
// The width of the terminal on standard error (80 when it cannot be told).
int DosStderrColumns();

/*
 * Queries standard error afresh on each call; a reported width of 0 counts as unknown.
 */
#include "platform/ttyline.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool DosStderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int DosStderrColumns()
{
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

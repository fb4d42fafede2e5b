#include "platform/keyboard.h"

#include "platform/headless.h"
#include "platform/terminal.h"

// Without a terminal every key comes from the headless driver; with no
// script loaded that is an empty one.
int KbGetch()
{
    return TerminalActive() ? TerminalGetch() : HeadlessGetch();
}

int KbHit()
{
    return TerminalActive() ? TerminalHit() : HeadlessHit();
}

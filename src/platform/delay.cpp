/*
 * Presents the screen, then sleeps for the whole interval, resuming with the time left after a
 * signal.
 */
#include "platform/delay.h"

#include <cerrno>
#include <time.h>

#include "platform/terminal.h"

void DelayMs(unsigned ms)
{
    if (!TerminalActive()) return;
    TerminalPresent();
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/*
 * Chooses the terminal or the headless driver at start and passes later calls on. An empty
 * keysPath selects the terminal, whose dump file is then held here from PlatformStart to
 * PlatformStop. The final snapshot has to be taken before the stop, which closes that file.
 */
#include "platform/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/headless.h"
#include "platform/terminal.h"

namespace {

bool g_atexitDone = false;
// The snapshot file of a run on the terminal (--dump without --keys).
FILE *g_terminalDump = nullptr;

void StopAtExit()
{
    PlatformStop();
}

}  // namespace

bool PlatformStart(const std::string &keysPath, const std::string &dumpPath, std::string &err)
{
    std::string e;
    if (keysPath.empty() && !dumpPath.empty()) {
        // Opened before the terminal is taken, so that a path that cannot be
        // written is said on a clean terminal.
        g_terminalDump = std::fopen(dumpPath.c_str(), "a");
        if (!g_terminalDump) {
            err = "quorvel: cannot write " + dumpPath + ": " + std::strerror(errno);
            return false;
        }
    }
    bool ok = keysPath.empty() ? TerminalStart(e) : HeadlessStartFile(keysPath, dumpPath, e);
    if (!ok && g_terminalDump) {
        std::fclose(g_terminalDump);
        g_terminalDump = nullptr;
    }
    if (!ok) {
        err = "quorvel: " + e;
        return false;
    }
    // Registered once per process, so a start after a stop does not add a second exit handler.
    if (!g_atexitDone) {
        std::atexit(StopAtExit);
        g_atexitDone = true;
    }
    return true;
}

void PlatformStop()
{
    // Neither stop depends on which side was started: TerminalStop returns at once when the
    // terminal is not active.
    TerminalStop();
    HeadlessStop();
    if (g_terminalDump) {
        std::fclose(g_terminalDump);
        g_terminalDump = nullptr;
    }
}

void PlatformFinalSnapshot()
{
    if (PlatformIsHeadless()) {
        HeadlessDumpNow();
    } else if (g_terminalDump) {
        const std::string s = SnapshotText();
        std::fwrite(s.data(), 1, s.size(), g_terminalDump);
        std::fflush(g_terminalDump);
    }
}

bool PlatformIsHeadless()
{
    // Also true before a start and after a stop, because it only asks whether the terminal is
    // inactive.
    return !TerminalActive();
}

void PlatformSuspend()
{
    TerminalSuspend();
}

void PlatformResume()
{
    TerminalResume();
}

void PlatformPresent()
{
    TerminalPresent();
}

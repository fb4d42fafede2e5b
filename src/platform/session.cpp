#include "platform/session.h"

#include <cstdlib>

#include "platform/headless.h"
#include "platform/terminal.h"

namespace {

bool g_atexitDone = false;

void StopAtExit()
{
    PlatformStop();
}

}  // namespace

bool PlatformStart(const std::string &keysPath, const std::string &dumpPath, std::string &err)
{
    std::string e;
    bool ok = keysPath.empty() ? TerminalStart(e) : HeadlessStartFile(keysPath, dumpPath, e);
    if (!ok) {
        err = "quorvel: " + e;
        return false;
    }
    if (!g_atexitDone) {
        std::atexit(StopAtExit);
        g_atexitDone = true;
    }
    return true;
}

void PlatformStop()
{
    TerminalStop();
    HeadlessStop();
}

bool PlatformIsHeadless()
{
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

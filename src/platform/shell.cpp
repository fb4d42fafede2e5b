/*
 * Runs the user's shell as a child on the suspended terminal and waits for it to end. Once
 * PlatformSuspend has been called, every return in the parent goes through PlatformResume.
 */
#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/session.h"

namespace {

const char *ShellPath()
{
    const char *sh = std::getenv("SHELL");
    return sh && *sh ? sh : "/bin/sh";
}

}  // namespace

int RunShell()
{
    if (PlatformIsHeadless()) return kShellScripted;
    const char *sh = ShellPath();
    PlatformSuspend();
    std::fputs("\nType Exit to Return to Brimlot Quorvel ...\n", stdout);
    std::fflush(stdout);

    // The child reports a failed exec through a pipe closed on a good one.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        PlatformResume();
        return kShellNotStarted;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The shell gets the signals as a shell started from a prompt would.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        // A blocked-signal mask survives exec, so it is emptied here.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close(report[0]);
        execl(sh, sh, static_cast<char *>(nullptr));
        const int err = errno;
        ssize_t w = write(report[1], &err, sizeof err);
        (void)w;
        // _exit skips the atexit handlers, which would otherwise stop the platform from within the
        // child.
        _exit(127);
    }
    // With this end left open, the read below would never see the end of the pipe after a good
    // exec.
    close(report[1]);
    bool started = pid > 0;
    if (started) {
        int err = 0;
        ssize_t n;
        do {
            n = read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        if (n > 0) started = false;  // the exec failed
        int status = 0;
        // A child whose exec failed is waited for too, so no zombie remains.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(report[0]);
    PlatformResume();
    return started ? kShellRan : kShellNotStarted;
}

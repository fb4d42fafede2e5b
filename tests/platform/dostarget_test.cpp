// The interrupt signals of a save without a terminal: the first is noted
// for the save to stop at its next step, a second one ends the program at
// once and takes the file being written with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/dosfiles.h"
#include "platform/dostarget.h"

namespace {

struct Dir {
    Dir()
    {
        char tmpl[] = "/tmp/quorvel-target-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

}  // namespace

TEST(DosInterrupts, FirstIsNotedSecondRemovesThePartialFileAndEnds)
{
    Dir d;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int dir = DosOpenTargetDir(d.path);
        const int fd = DosCreateFileAt(dir, "CUT.BIN");
        if (dir < 0 || fd < 0) _exit(10);
        DosNotePartialFile(dir, "CUT.BIN");
        DosCatchInterrupts(true);
        raise(SIGTERM);
        if (DosInterruptSignal() != SIGTERM) _exit(11);
        if (!DosExists(d.path + "/CUT.BIN")) _exit(12);  // the first one only notes it
        raise(SIGINT);
        _exit(13);  // (not reached: the second signal ends the program)
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGINT);
    EXPECT_FALSE(DosExists(d.path + "/CUT.BIN"));
}

TEST(DosInterrupts, AFileWrittenWholeIsNotRemoved)
{
    Dir d;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int dir = DosOpenTargetDir(d.path);
        const int fd = DosCreateFileAt(dir, "WHOLE.BIN");
        if (dir < 0 || fd < 0) _exit(10);
        DosNotePartialFile(dir, "WHOLE.BIN");
        DosForgetPartialFile();
        DosCatchInterrupts(true);
        raise(SIGHUP);
        raise(SIGHUP);
        _exit(13);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGHUP);
    EXPECT_TRUE(DosExists(d.path + "/WHOLE.BIN"));
}

// The interrupt signals of a save without a terminal: the first is noted
// for the save to stop at its next step, a second one ends the program at
// once and takes the file being written with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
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

// The descriptor limit is raised towards what a save asks for, never past
// the hard limit, and never lowered.
TEST(DosDescriptors, LimitRaisedTowardsWantAndNoFurther)
{
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    if (was.rlim_max != RLIM_INFINITY && was.rlim_max < 512) GTEST_SKIP() << "hard limit below 512";
    rlimit low = was;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(DosOpenFilesAllowed(200), 200);  // below the soft limit: left as it is
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, 256u);
    EXPECT_EQ(DosOpenFilesAllowed(512), 512);
    getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, 512u);
    // (the descriptor placed to grow the table is not left open)
    DosReserveDescriptors(512);
    EXPECT_EQ(fcntl(511, F_GETFD), -1);
    // (a hard limit below what is asked for is as far as it goes)
    if (was.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(DosOpenFilesAllowed(long(was.rlim_max) + 1000), long(was.rlim_max));
    }
    setrlimit(RLIMIT_NOFILE, &was);
}

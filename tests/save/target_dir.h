// The target of a save test: a temporary directory with a directory
// "target" inside it that is the current one while the test runs (as the
// path chooser leaves the directory it chose), removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

struct SaveTargetDir {
    // Makes the directories and enters the target.
    void Enter(const char *tag)
    {
        std::string tmpl = std::string("/tmp/quorvel-") + tag + "-XXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        top = tmpl;
        target = top + "/target";
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home = cwd;
        ASSERT_EQ(chdir(target.c_str()), 0);
    }
    // Goes back to the directory the test began in and removes everything.
    void Leave()
    {
        EXPECT_EQ(chdir(home.c_str()), 0);
        if (!top.empty()) std::system(("rm -rf '" + top + "'").c_str());
    }

    std::string top, target, home;
};

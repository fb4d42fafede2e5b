// The program's data files: the current directory's copy first, then the
// one installed beside the binary; a directory or a missing file is passed
// over, and the plain name comes back when neither holds one.
#include "platform/datafile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

enum class Entry { kNone, kFile, kDirectory };

void Make(const std::string &path, Entry e)
{
    if (e == Entry::kFile) {
        std::ofstream(path) << "text\n";
    } else if (e == Entry::kDirectory) {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
}

TEST(DataFile, TheCurrentDirectoryFirstThenTheInstalledCopy)
{
    struct Case {
        Entry here, installed;
        bool dataDirKnown;
        bool wantInstalled;  // else the plain name
    } const kCases[] = {
        {Entry::kFile, Entry::kFile, true, false},
        {Entry::kFile, Entry::kNone, true, false},
        {Entry::kNone, Entry::kFile, true, true},
        {Entry::kDirectory, Entry::kFile, true, true},
        {Entry::kNone, Entry::kDirectory, true, false},
        {Entry::kNone, Entry::kNone, true, false},
        {Entry::kNone, Entry::kFile, false, false},  // the binary's path unknown
    };
    char back[PATH_MAX];
    ASSERT_NE(getcwd(back, sizeof back), nullptr);
    int n = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(n++);
        char tmpl[] = "/tmp/quorvel-datafile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string top = tmpl, here = top + "/here", data = top + "/data";
        ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
        Make(here + "/licence.txt", c.here);
        Make(data + "/licence.txt", c.installed);
        ASSERT_EQ(chdir(here.c_str()), 0);
        const std::string got = ChooseDataFile("licence.txt", c.dataDirKnown ? data : std::string());
        EXPECT_EQ(got, c.wantInstalled ? data + "/licence.txt" : std::string("licence.txt"));
        ASSERT_EQ(chdir(back), 0);
        ASSERT_EQ(std::system(("rm -rf '" + top + "'").c_str()), 0);
    }
}

TEST(DataFile, TheInstalledDirectoryIsBesideTheRunningBinary)
{
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string dir = exe;
    dir.resize(dir.rfind('/') + 1);
    EXPECT_EQ(DataDirBesideBinary(), dir + QUORVEL_DATA_FROM_BIN);
}

}  // namespace

// Text files for reading: only regular files open, and nothing waits on a
// FIFO that has no writer.
#include "platform/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

TEST(TextFile, OpensOnlyRegularFiles)
{
    char tmpl[] = "/tmp/quorvel-textfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/a.txt", std::ios::binary) << "hello\nworld\n";
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

    for (const std::string &bad : {dir + "/missing", dir, dir + "/fifo", std::string()})
        EXPECT_EQ(TextFileOpen(bad.c_str()), -1) << bad;
    EXPECT_EQ(TextFileOpen(nullptr), -1);

    const int h = TextFileOpen((dir + "/a.txt").c_str());
    ASSERT_GE(h, 0);
    char buf[32] = {};
    EXPECT_EQ(TextFileRead(h, buf, sizeof buf), 12);  // short only at the end
    EXPECT_EQ(std::string(buf), "hello\nworld\n");
    EXPECT_EQ(TextFileRead(h, buf, sizeof buf), 0);
    EXPECT_EQ(TextFileRewind(h), 0);
    EXPECT_EQ(TextFileRead(h, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    TextFileClose(h);
    EXPECT_EQ(TextFileRead(-1, buf, 1), -1);
    TextFileClose(-1);

    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace

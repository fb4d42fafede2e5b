// Text files for reading: only regular files open, nothing waits on a FIFO
// that has no writer, and lines are read one by one.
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

class TextFileLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/quorvel-readline-XXXXXX";
        fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        unlink(name);
    }
    void TearDown() override { close(fd); }
    void Write(const std::string &s)
    {
        ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
        lseek(fd, 0, SEEK_SET);
    }
    int fd = -1;
};

TEST_F(TextFileLines, ReadsLineByLineAndStopsAtTheEnd)
{
    Write("one\r\ntwo\nabcdefgh\nlast");
    char line[8];
    struct Step {
        std::string text;  // up to and including the NUL when there is one
        off_t pos;
    } steps[] = {
        {std::string("one\r\0", 5), 5},
        {std::string("two\0", 4), 9},
        {"abcdefgh", 17},               // fills the buffer: no terminator
        {std::string("\0", 1), 18},     // the LF that did not fit
        {std::string("last\0", 5), 22}, // last line without LF ends in NUL
    };
    for (const Step &s : steps) {
        std::memset(line, '#', sizeof line);
        ASSERT_EQ(TextFileReadLine(fd, line, sizeof line), 1);
        EXPECT_EQ(std::string(line, s.text.size()), s.text);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), s.pos);
    }
    std::memset(line, '#', sizeof line);
    EXPECT_EQ(TextFileReadLine(fd, line, sizeof line), 0);
    EXPECT_EQ(std::string(line, sizeof line), std::string(sizeof line, '#'));
    EXPECT_EQ(TextFileReadLine(-1, line, sizeof line), 0);  // not an open file
}

}  // namespace

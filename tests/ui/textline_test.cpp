// The lines of a text file read one by one, each cut and cleaned, the
// position left after the bytes it used.
#include "ui/textline.h"

#include "platform/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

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

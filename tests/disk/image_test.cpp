/*
 * Checks disk images at byte level: opening one by path, the messages given when that fails, and
 * an in-memory image with unreadable sectors. The file tests share a fixture that makes a fresh
 * temporary directory before each test and removes it afterwards, so the paths they use are built
 * from its directory. The message and memory tests create no files.
 */
#include "disk/image.h"
#include "platform/rofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class DiskImageFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/quorvel-image-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Make(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::string path = dir + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string dir;
};

TEST_F(DiskImageFile, ReadsWithinTheFileOnly)
{
    std::vector<uint8_t> bytes(3 * 512 + 7);
    // Mixing in the high bits makes bytes 256 apart differ, so a read from the wrong offset shows:
    // byte 5 holds 5, byte 261 holds 5 ^ 1 = 4.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
    std::string error = "stale";
    auto img = OpenImageFile(Make("disk.img", bytes), error);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(img->Size(), bytes.size());
    std::vector<uint8_t> buf(600);
    ASSERT_TRUE(img->ReadAt(900, buf.data(), buf.size()));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + 900));
    EXPECT_TRUE(img->ReadAt(bytes.size(), buf.data(), 0));
    // 1543 - 599 = 944, and 944 + 600 = 1544 is one byte past the end: the read must fail, not
    // come back short.
    EXPECT_FALSE(img->ReadAt(bytes.size() - 599, buf.data(), 600));
    // Added in 64 bits, this offset and length wrap to 589, which would pass for an end inside the
    // 1543-byte file.
    EXPECT_FALSE(img->ReadAt(~0ull - 10, buf.data(), 600));  // no overflow
}

TEST_F(DiskImageFile, FailuresNameThePathAndTheReason)
{
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string locked = Make("locked.img", std::vector<uint8_t>(512));
    // Root can open a file whatever its mode, so for root this case expects no message and an open
    // image.
    chmod(locked.c_str(), 0);
    struct Case {
        std::string path, message;
    } cases[] = {
        {dir + "/missing.img", "cannot open " + dir + "/missing.img: No such file or directory"},
        {dir, "cannot open " + dir + ": Is a directory"},
        {fifo, "cannot open " + fifo + ": not a regular file or block device"},  // never waits
        {locked, geteuid() == 0 ? ""
                                : "cannot open " + locked +
                                      ": Permission denied (this user may not read the file)"},
    };
    for (const Case &c : cases) {
        std::string error;
        auto img = OpenImageFile(c.path, error);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(img == nullptr, !c.message.empty()) << c.path;
    }
}

// Permission denied names its reason: only a block device gets the hint
// that reading disks needs root.
TEST(DiskImageMessages, PermissionDeniedOnAFileOrADevice)
{
    EXPECT_EQ(OpenErrorMessage("/dev/sdz", EACCES, true),
              "cannot open /dev/sdz: Permission denied (reading a disk device needs root)");
    EXPECT_EQ(OpenErrorMessage("/home/u/disk.img", EACCES, false),
              "cannot open /home/u/disk.img: Permission denied (this user may not read the file)");
    EXPECT_EQ(OpenErrorMessage("/x", ENOENT, true), "cannot open /x: No such file or directory");
}

TEST(DiskMemoryImage, BadSectorsFailEveryReadThatTouchesThem)
{
    auto img = MakeMemoryImage(std::vector<uint8_t>(10 * 512, 0x42), {3, 9});
    uint8_t buf[1024];
    // From the last byte of sector 2 one byte can be read, but two reach into bad sector 3 and
    // fail. The last case starts at byte 5120, just past the end.
    struct Case {
        uint64_t offset;
        size_t len;
        bool ok;
    } cases[] = {
        {0, 1024, true},      {2 * 512, 512, true}, {2 * 512 + 511, 1, true},
        {2 * 512 + 511, 2, false}, {3 * 512 + 200, 10, false}, {4 * 512, 1024, true},
        {8 * 512, 1024, false}, {9 * 512 + 511, 1, false}, {10 * 512, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(img->ReadAt(c.offset, buf, c.len), c.ok) << c.offset << "+" << c.len;
}

}  // namespace

// The image formats behind OpenImageFile: every container made from a test
// volume by the tools of the field reads as the raw volume, states its format
// and sector size, and never claims a hole where data is; split raw images
// are opened from their first piece; a broken container or set is refused
// with a message naming the path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "disk/image.h"
#include "disk/image_backends.h"
#include "disk/image_fixtures.h"

namespace {

// Makes a fresh directory for one test and removes it, with everything in it, when the test ends,
// also when an ASSERT returns early. The tests declare it before the image they open, so the image
// is destroyed, and its files closed, before the directory goes.
struct TempDir {
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a
        // string literal. If it fails, path stays empty and the destructor runs no command.
        char tmpl[] = "/tmp/quorvel-formats-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir()
    {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

// The test volume with the most kinds of files, unpacked into dir.
std::string ContentsVolume(const std::string &dir)
{
    // The shell creates the output file even when gzip fails, so the file's existence proves
    // nothing: the exit status decides, and "" tells the caller that there is no volume.
    const std::string out = dir + "/contents.img";
    const std::string cmd = std::string("gzip -dc '") + QUORVEL_SOURCE_DIR + "/data/testvol/contents.img.gz' > '" +
                            out + "'";
    return std::system(cmd.c_str()) == 0 ? out : "";
}

// Tests the half-open range [from, to), so an empty range counts as zero. Nothing is checked here:
// the caller must make sure that from <= to <= bytes.size(), or the iterators leave the string.
bool AllZero(const std::string &bytes, uint64_t from, uint64_t to)
{
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to), [](char c) { return c == 0; });
}

class ImageFormats : public ::testing::TestWithParam<ImageFixture> {};

// Makes the fixture before asking whether its library was built in, so that a build without the
// library is tested too: there the open must fail with the message for it, and the test ends as
// passed, not as skipped.
TEST_P(ImageFormats, ReadAsTheRawImage)
{
    const ImageFixture &f = GetParam();
    TempDir dir;
    const std::string raw = ContentsVolume(dir.path);
    ASSERT_FALSE(raw.empty());
    std::string why;
    bool skip = false;
    const std::string path = MakeImageFixture(f, raw, dir.path, why, skip);
    // MakeImageFixture returns "" both for a missing tool and for a failed command, so skip has to
    // be looked at before the empty path is taken as a failure.
    if (skip) GTEST_SKIP() << why;
    ASSERT_FALSE(path.empty()) << why;
    std::string error;
    std::unique_ptr<DiskImage> img = OpenImageFile(path, error);
    if (!FormatBuilt(f.format)) {
        EXPECT_EQ(img, nullptr);
        EXPECT_NE(error.find("this build cannot read"), std::string::npos) << error;
        return;
    }
    ASSERT_NE(img, nullptr) << error;
    EXPECT_EQ(error, "");
    const std::string bytes = ReadWhole(raw);
    // A split fixture's format carries its piece count, rounded up: 12,000,000 raw bytes in pieces
    // of 5,000,000 would give (12,000,000 + 4,999,999) / 5,000,000 = 3 pieces.
    EXPECT_EQ(img->Format(), FixtureFormat(f, bytes.size()));
    EXPECT_EQ(img->SectorBytes(), f.sectorBytes);
    EXPECT_EQ(img->Path(), path);
    ASSERT_EQ(img->Size(), bytes.size());  // (a fixed VHD's footer is not the disk's)
    // Reads of an odd length, so that they start and end inside chunks,
    // clusters, grains and pieces.
    std::vector<char> buf(100003);
    for (uint64_t at = 0; at < bytes.size(); at += buf.size()) {
        // The last read is cut to what remains, since a read reaching past the end is expected to
        // fail, as tested below.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes.size() - at));
        ASSERT_TRUE(img->ReadAt(at, buf.data(), n)) << at;
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            << "bytes differ in the read at " << at;
    }
    // The edges of the range: an empty read at the very end succeeds, and a read one byte too long
    // fails instead of being cut short.
    EXPECT_TRUE(img->ReadAt(bytes.size(), buf.data(), 0));
    EXPECT_FALSE(img->ReadAt(bytes.size() - 10, buf.data(), 11));
    // Offset plus length wraps around 64 bits here, (2^64 - 6) + 10 = 4, so a bounds check that
    // simply added the two would take the read for one near the start of the disk.
    EXPECT_FALSE(img->ReadAt(~0ull - 5, buf.data(), 10));
    // What NextData skips is zeros, wherever it is asked from.
    for (uint64_t at = 0; at < bytes.size(); at += 65536 + 4096) {
        // The step of 69,632 bytes moves each question 4096 bytes further into a 64 KiB unit than
        // the one before. Returning `at` itself is always accepted: this test demands that no data
        // is skipped, not that holes are found.
        const uint64_t next = img->NextData(at);
        // Both bounds are asserted, not just expected, because AllZero() below needs a valid
        // range.
        ASSERT_GE(next, at);
        ASSERT_LE(next, bytes.size());
        EXPECT_TRUE(AllZero(bytes, at, next)) << "data skipped between " << at << " and " << next;
    }
    EXPECT_EQ(img->NextData(bytes.size()), bytes.size());
}

// The fixture's name becomes part of the test's name, so a new fixture needs a unique name of
// letters, digits and underscores only, as googletest demands.
INSTANTIATE_TEST_SUITE_P(Fixtures, ImageFormats, ::testing::ValuesIn(ImageFixtures()),
                         [](const ::testing::TestParamInfo<ImageFixture> &i) { return std::string(i.param.name); });

// An overlay's own writes show over its backing file's bytes, also to a read
// that starts in a cluster of the backing file and ends in the overlay's.
TEST(ImageFormatChains, AnOverlayReadsItsWritesOverItsBase)
{
    for (const char *tool : {"qemu-img", "qemu-io"})
        if (!ToolPresent(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!FormatBuilt("QCOW2")) GTEST_SKIP() << "built without libqcow";
    TempDir dir;
    const std::string raw = ContentsVolume(dir.path);
    // The images are named relative to the directory, so the overlay records its base as plain
    // base.qcow2, to be found beside it. With qcow2's default 64 KiB clusters the write of 70,000
    // bytes at 1,000,000 starts inside cluster 15 and ends inside cluster 16, so both clusters mix
    // written bytes with the base's.
    const std::string cmd = "cd '" + dir.path +
                            "' && qemu-img convert -f raw -O qcow2 contents.img base.qcow2 && "
                            "qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 top.qcow2 && "
                            "qemu-io -f qcow2 -c 'write -P 0x5a 1000000 70000' top.qcow2 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string expected = ReadWhole(raw);
    // The same write done on the raw bytes, which must therefore be at least 1,070,000 long.
    std::fill(expected.begin() + 1000000, expected.begin() + 1070000, '\x5a');
    std::string error;
    auto img = OpenImageFile(dir.path + "/top.qcow2", error);
    ASSERT_NE(img, nullptr) << error;
    // Three ways through the disk: in steps of 64 KiB, in odd steps that drift across cluster
    // borders, and in one single read of everything.
    for (size_t step : {size_t(65536), size_t(100003), expected.size()}) {
        std::string got(expected.size(), '\0');
        for (size_t at = 0; at < got.size(); at += step)
            ASSERT_TRUE(img->ReadAt(at, &got[at], std::min(step, got.size() - at)));
        // Comparing inside EXPECT_TRUE makes a mismatch print the step, where EXPECT_EQ would
        // print the disk contents.
        EXPECT_TRUE(got == expected) << "reads of " << step;
    }
}

// Reads a big-endian number, as VHD structures store them: the bytes 00 20 00 00 give 0x200000,
// which is 2 MiB. Each byte passes through uint8_t first because char may be signed, and a byte of
// 0x80 or more would then spread ones over the higher bits. The caller must have four bytes left
// at `at`.
uint32_t Be32(const std::string &b, size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}

// The counterpart of Be32(): the shifts run 24, 16, 8, 0, so the value 4 is stored as 00 00 00 04.
// It overwrites in place and never grows the string.
void PutBe32(std::string &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
}

// A VHD structure's checksum: the ones' complement of its byte sum, taken
// with the checksum field (at `field`) zero.
void SetVhdChecksum(std::string &b, size_t at, size_t len, size_t field)
{
    // The old checksum is cleared in the buffer itself, so it does not count in the sum. For the
    // same reason any other change to the structure has to be made before this function is called;
    // a later one would leave the checksum stale.
    PutBe32(b, at + field, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < len; ++i) sum += uint8_t(b[at + i]);
    PutBe32(b, at + field, ~sum);
}

// qemu-img makes no differencing VHD: one is made from a dynamic VHD of a
// child disk that holds data in one block only, by making its footers say
// "differencing" and its header name the parent (by unique id, time stamp
// and file name).
TEST(ImageFormatChains, ADifferencingVhdReadsItsBlocksOverItsParent)
{
    if (!ToolPresent("qemu-img")) GTEST_SKIP() << "qemu-img is not installed";
    if (!FormatBuilt("VHD")) GTEST_SKIP() << "built without libvhdi";
    TempDir dir;
    const std::string raw = ContentsVolume(dir.path);
    const std::string parentBytes = ReadWhole(raw);
    // Block 4 covers the bytes from 8 MiB to 10 MiB, so the test volume has to be at least 10 MiB
    // long for the copies below.
    const uint64_t block = 2 << 20, k = 4;  // (qemu-img's block size)
    std::string childBytes(parentBytes.size(), '\0');
    // The data starts in the middle of the block, at 9 MiB, and its 100,000 bytes end well before
    // the block does. The rest of the child is zeros, which the conversion leaves out of the
    // dynamic VHD, so those blocks are the parent's to fill.
    std::fill_n(childBytes.begin() + static_cast<std::ptrdiff_t>(k * block + block / 2), 100000, '\x5a');
    { std::ofstream(dir.path + "/child.raw", std::ios::binary) << childBytes; }
    const std::string vpc = "qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on ";
    ASSERT_EQ(std::system(("cd '" + dir.path + "' && " + vpc + "contents.img parent.vhd && " + vpc +
                           "child.raw child.vhd")
                              .c_str()),
              0);
    const std::string parent = ReadWhole(dir.path + "/parent.vhd");
    std::string child = ReadWhole(dir.path + "/child.vhd");
    // A dynamic VHD holds its footer twice, as a copy at offset 0 and in the last 512 bytes. Both
    // are changed alike and each gets its own new checksum, so that they agree whichever one a
    // reader uses.
    for (size_t footer : {size_t(0), child.size() - 512}) {
        PutBe32(child, footer + 60, 4);  // disk type: differencing
        SetVhdChecksum(child, footer, 512, 64);
    }
    // The footer copy at offset 0 holds the dynamic header's offset in bytes 16 to 23, big-endian,
    // so the low half begins at byte 20. It is enough for a file under 4 GiB.
    const size_t header = Be32(child, 16 + 4);  // (the low half of the 64-bit offset)
    // The expected bytes below are worked out with `block`, so the test stops here if qemu-img
    // used another block size.
    ASSERT_EQ(Be32(child, header + 32), block);
    // The source offsets 68 and 24 lie in the parent's own footer copy, which also starts at
    // offset 0. These fields tie the child to this very parent, not merely to a file of that name.
    std::copy_n(parent.begin() + 68, 16, child.begin() + static_cast<std::ptrdiff_t>(header + 40));  // unique id
    std::copy_n(parent.begin() + 24, 4, child.begin() + static_cast<std::ptrdiff_t>(header + 56));   // time stamp
    const char name[] = "parent.vhd";  // UTF-16, big-endian
    // The name field is 512 bytes long. Even bytes are the zero high halves and odd bytes the
    // ASCII letters: i = 1 gives 'p', i = 3 gives 'a', and i = 19 gives the last 'd'. `sizeof name
    // - 1` leaves out the terminating zero, and the rest of the field is cleared.
    for (size_t i = 0; i < 512; ++i)
        child[header + 64 + i] = i % 2 == 1 && i / 2 < sizeof name - 1 ? name[i / 2] : '\0';
    // Comes after the id, the time stamp and the name, since the checksum covers all 1024 bytes of
    // the header.
    SetVhdChecksum(child, header, 1024, 36);
    { std::ofstream(dir.path + "/diff.vhd", std::ios::binary) << child; }

    // The parent's bytes with the whole of block 4 taken from the child. The zeros around the
    // child's 100,000 bytes belong to it as well and must hide what the parent has there.
    std::string expected = parentBytes;
    std::copy_n(childBytes.begin() + static_cast<std::ptrdiff_t>(k * block), block,
                expected.begin() + static_cast<std::ptrdiff_t>(k * block));
    std::string error;
    auto img = OpenImageFile(dir.path + "/diff.vhd", error);
    ASSERT_NE(img, nullptr) << error;
    EXPECT_EQ(img->Format(), "VHD");
    for (size_t step : {size_t(65536), size_t(100003), expected.size()}) {
        std::string got(expected.size(), '\0');
        for (size_t at = 0; at < got.size(); at += step)
            ASSERT_TRUE(img->ReadAt(at, &got[at], std::min(step, got.size() - at)));
        EXPECT_TRUE(got == expected) << "reads of " << step;
    }
    // The open image is let go before the parent is renamed, so the next open has to look for the
    // parent anew.
    img.reset();
    ASSERT_EQ(std::rename((dir.path + "/parent.vhd").c_str(), (dir.path + "/moved.vhd").c_str()), 0);
    EXPECT_EQ(OpenImageFile(dir.path + "/diff.vhd", error), nullptr);
    // The whole message is compared: it gives the parent's name as the child records it and the
    // full path tried, which is in the child's own directory.
    EXPECT_EQ(error, "cannot open " + dir.path +
                         "/diff.vhd: a differencing VHD image whose parent parent.vhd is not there (looked for " +
                         dir.path + "/parent.vhd)");
}

// An E01 chunk whose checksum fails reads as unreadable, every time (the
// library hands the damaged chunk back, and later from its cache); every
// read that succeeds gives the disk's bytes.
TEST(ImageFormatDamage, AnE01ChunkWithABadChecksumIsUnreadable)
{
    if (!ToolPresent("ewfacquire")) GTEST_SKIP() << "ewfacquire is not installed";
    if (!FormatBuilt("E01")) GTEST_SKIP() << "built without libewf";
    TempDir dir;
    const std::string raw = ContentsVolume(dir.path);
    const std::string bytes = ReadWhole(raw);
    for (const char *compression : {"none", "fast"}) {
        SCOPED_TRACE(compression);
        // The image of the round before is deleted first, as both rounds use the same name. Seven
        // bytes in the middle of the file are then overwritten, and conv=notrunc keeps everything
        // after them, so the segment file keeps its length and still opens.
        const std::string cmd = "cd '" + dir.path + "' && rm -f x.E01 && ewfacquire -u -q -c " + compression +
                                " -t x contents.img >/dev/null 2>&1 && size=$(stat -c %s x.E01) && "
                                "printf 'QUORVEL' | dd of=x.E01 bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string error;
        auto img = OpenImageFile(dir.path + "/x.E01", error);
        ASSERT_NE(img, nullptr) << error;
        // Every read asks for the full 65,536 bytes, so the volume's size must be a multiple of
        // that: otherwise the last read would run past the end and be counted as damage.
        std::vector<char> buf(65536);
        int failed = 0;
        // The first pass meets the damaged chunk fresh and the second may get it from the
        // library's cache. Both must fail on the same number of reads.
        for (int pass = 0; pass < 2; ++pass) {
            int failedNow = 0;
            for (uint64_t at = 0; at < bytes.size(); at += buf.size()) {
                // A failed read is counted and not asserted, because the damage is placed by its
                // position in the container, and which disk offset that hits depends on the
                // compression.
                if (!img->ReadAt(at, buf.data(), buf.size())) {
                    failedNow++;
                    continue;
                }
                ASSERT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
                    << "wrong bytes read at " << at;
            }
            if (pass == 1) {
                EXPECT_EQ(failedNow, failed) << "a damaged chunk read on the second pass";
            }
            failed = failedNow;
        }
        EXPECT_GT(failed, 0) << "the damage went unnoticed";
    }
}

// A sparse raw file, and a fixed VHD (the raw disk and its footer), tell
// where their holes end; a split image across its pieces.
TEST(ImageFormatHoles, SparseFilesSkipTheirHoles)
{
    TempDir dir;
    const std::string path = dir.path + "/sparse.img";
    const uint64_t mib = 1 << 20;
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> data(4096, 'x');
        // Extending an empty file writes nothing, so all 8 MiB start as one hole. The two writes
        // then leave data only at 1 MiB and at 6 MiB, 4096 bytes each.
        ASSERT_EQ(::ftruncate(fd, 8 * mib), 0);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 1 * mib), 4096);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 6 * mib), 4096);
        ::close(fd);
    }
    std::string error;
    auto img = OpenImageFile(path, error);
    ASSERT_NE(img, nullptr) << error;
    // Offset 0 lies in a hole, so an answer of 0 means that the file system reports everything as
    // data and the table below could not hold.
    if (img->NextData(0) == 0) GTEST_SKIP() << "the file system of /tmp does not tell where holes are";
    struct Case {
        // `next` is the first offset at or after `from` that may hold data: `from` itself inside
        // data, the start of the next data from a hole, and the disk's size when no data follows.
        // An offset beyond the end, such as ~0ull, gives the size too.
        uint64_t from, next;
    } cases[] = {
        {0, 1 * mib}, {1 * mib, 1 * mib}, {1 * mib + 100, 1 * mib + 100}, {1 * mib + 4096, 6 * mib},
        {6 * mib + 4095, 6 * mib + 4095}, {6 * mib + 4096, 8 * mib}, {8 * mib, 8 * mib}, {~0ull, 8 * mib},
    };
    for (const Case &c : cases) EXPECT_EQ(img->NextData(c.from), c.next) << c.from;

    // The same in two pieces: a hole of 5 MiB, then the rest.
    ASSERT_EQ(std::system(("cd '" + dir.path + "' && split -b 5242880 -a 3 --numeric-suffixes=1 sparse.img " +
                           "part. && cp --sparse=always part.001 p && mv p part.001 && " +
                           "cp --sparse=always part.002 p && mv p part.002")
                              .c_str()),
              0);
    auto split = OpenImageFile(dir.path + "/part.001", error);
    ASSERT_NE(split, nullptr) << error;
    EXPECT_EQ(split->Format(), "split raw (2 pieces)");
    // The table is the same as for the unsplit file: offsets are those of the whole disk, not of a
    // piece.
    for (const Case &c : cases) EXPECT_EQ(split->NextData(c.from), c.next) << c.from;
}

// A block device states its logical sector size (a loop device set up
// with 512 and with 4096); its bytes are the disk, every offset may hold
// data.
TEST(ImageFormatDevices, ABlockDeviceStatesItsLogicalSectorSize)
{
    if (geteuid() != 0 || !ToolPresent("losetup")) GTEST_SKIP() << "setting up a loop device needs root and losetup";
    TempDir dir;
    const std::string backing = dir.path + "/backing.img";
    // Random bytes make a read from a wrong offset show up, and 4 MiB is a multiple of both sector
    // sizes tried.
    ASSERT_EQ(std::system(("head -c 4194304 /dev/urandom > '" + backing + "'").c_str()), 0);
    const std::string bytes = ReadWhole(backing);
    for (uint32_t sector : {512u, 4096u}) {
        SCOPED_TRACE(sector);
        const std::string out = dir.path + "/loop";
        const std::string setup = "losetup --sector-size " + std::to_string(sector) + " -f --show '" + backing +
                                  "' > '" + out + "' 2>/dev/null";
        if (std::system(setup.c_str()) != 0) GTEST_SKIP() << "no loop device can be set up here";
        std::string device = ReadWhole(out);
        while (!device.empty() && device.back() == '\n') device.pop_back();
        // Detaches the device at the end of each round, also when an ASSERT returns early. Being
        // declared before img, it is destroyed after it, so the device is no longer held open by
        // the image.
        struct Detach {
            std::string dev;
            ~Detach() { std::system(("losetup -d '" + dev + "'").c_str()); }
        } detach{device};
        std::string error;
        auto img = OpenImageFile(device, error);
        ASSERT_NE(img, nullptr) << error;
        EXPECT_EQ(img->Format(), "block device");
        EXPECT_EQ(img->SectorBytes(), sector);
        ASSERT_EQ(img->Size(), bytes.size());
        // A device reports no holes, so even an offset that is no multiple of a sector comes back
        // unchanged.
        EXPECT_EQ(img->NextData(12345), 12345u);
        EXPECT_EQ(img->NextData(bytes.size()), bytes.size());
        std::string got(8192, '\0');
        ASSERT_TRUE(img->ReadAt(bytes.size() - got.size(), got.data(), got.size()));
        EXPECT_TRUE(got == bytes.substr(bytes.size() - got.size()));
    }
}

// A set of more pieces than the two-letter names hold, named on as GNU split
// names them (..., yz, zaaa, zaab, ...), and more than are kept open at once.
TEST(ImageFormatSplit, ManyPiecesWithWidenedNames)
{
    TempDir dir;
    const std::string raw = ContentsVolume(dir.path);
    ASSERT_FALSE(raw.empty());
    // 358,500 bytes in pieces of 512 make 700 full pieces and one of 100 bytes. The names aa to yz
    // cover 25 * 26 = 650 of them, and the other 51 run from zaaa to zaby.
    const std::string cmd = "cd '" + dir.path + "' && head -c 358500 contents.img > part && split -b 512 part x.";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path + "/x.zaaa").c_str(), &st), 0) << "split did not widen its names";
    const std::string bytes = ReadWhole(dir.path + "/part");
    std::string error;
    auto img = OpenImageFile(dir.path + "/x.aa", error);
    ASSERT_NE(img, nullptr) << error;
    EXPECT_EQ(img->Format(), "split raw (701 pieces)");
    ASSERT_EQ(img->Size(), bytes.size());
    // From the end backwards, in reads across two pieces each.
    std::string got(bytes.size(), '\0');
    // A read of 700 bytes is longer than a piece, so it crosses at least one border. The last one,
    // at the front of the disk, takes the 100 bytes left over and sets end to 0, which ends the
    // loop.
    for (uint64_t end = bytes.size(); end > 0;) {
        const uint64_t start = end > 700 ? end - 700 : 0;
        ASSERT_TRUE(img->ReadAt(start, &got[start], end - start)) << start;
        end = start;
    }
    EXPECT_TRUE(got == bytes);
}

// What ends a piece number and which names come before and after it.
TEST(ImagePieceNames, NumbersAndLetters)
{
    struct Case {
        const char *path;
        bool piece;
        // Neighbours of the same width, or "" where there is none: 999 has no next and aa no
        // previous.
        const char *next, *previous;
        // Numbered sets may begin at 0 or at 1, so 000 and 001 both count as first; lettered sets
        // begin with all a's.
        bool first;
        // The other name that may follow when split widens its suffixes, or "" where widening
        // cannot happen. After yz comes either za, in a set of fixed width, or zaaa; after 89
        // either 90 or 9000. The ordinary next name is still expected in `next`.
        const char *widened = "";
    } cases[] = {
        {"/d/disk.001", true, "/d/disk.002", "/d/disk.000", true},
        {"/d/disk.000", true, "/d/disk.001", "", true},
        {"disk.009", true, "disk.010", "disk.008", false},
        {"disk.999", true, "", "disk.998", false},
        {"disk.img.00", true, "disk.img.01", "", true},
        {"disk.aa", true, "disk.ab", "", true},
        {"disk.az", true, "disk.ba", "disk.ay", false},
        {"disk.yz", true, "disk.za", "disk.yy", false, "disk.zaaa"},
        {"disk.zyzz", true, "disk.zzaa", "disk.zyzy", false, "disk.zzaaaa"},
        {"disk.89", true, "disk.90", "disk.88", false, "disk.9000"},
        {"disk.9899", true, "disk.9900", "disk.9898", false, "disk.990000"},
        {"disk.zy", true, "disk.zz", "disk.zx", false},
        {"disk.zz", true, "", "disk.zy", false},
        {"disk.aaa", true, "disk.aab", "", true},
        {"/a.b/disk", false, "", "", false},
        {"disk.1", false, "", "", false},
        {"disk.E01", false, "", "", false},
        {"disk.a1", false, "", "", false},
        {".aa", false, "", "", false},
    };
    for (const Case &c : cases) {
        PieceName n;
        ASSERT_EQ(ParsePieceName(c.path, n), c.piece) << c.path;
        // For a path that is no piece name the other columns mean nothing, and n is not looked at.
        if (!c.piece) continue;
        EXPECT_EQ(NextPieceName(n), c.next) << c.path;
        EXPECT_EQ(PreviousPieceName(n), c.previous) << c.path;
        EXPECT_EQ(IsFirstPieceSuffix(n), c.first) << c.path;
        EXPECT_EQ(WidenedPieceName(n), c.widened) << c.path;
    }
}

// The kind comes from the bytes: signatures at the start, a VHD footer at
// the end; the same bytes anywhere else are raw data.
TEST(ImageDetection, SignaturesWhereTheFormatsPutThem)
{
    struct Case {
        // Signatures that end in a zero byte are built with an explicit length, as a plain literal
        // would be cut at that zero.
        std::string head;
        // Only position 0 of the tail makes a fixed VHD; the same word at position 8 leaves the
        // image raw.
        size_t tailAt;  // where "conectix" is put in the 512-byte tail; npos for none
        ImageKind kind;
    } cases[] = {
        {std::string("EVF\x09\x0d\x0a\xff\x00", 8), std::string::npos, ImageKind::Ewf},
        {std::string("EVF2\x0d\x0a\x81\x00", 8), std::string::npos, ImageKind::Ewf2},
        {std::string("LVF\x09\x0d\x0a\xff\x00", 8), std::string::npos, ImageKind::LogicalEwf},
        {"vhdxfile", std::string::npos, ImageKind::Vhdx},
        {"conectix", std::string::npos, ImageKind::VhdDynamic},
        {"KDMV", std::string::npos, ImageKind::Vmdk},
        {"# Disk DescriptorFile\nversion=1\n", std::string::npos, ImageKind::Vmdk},
        {"QFI\xfb", std::string::npos, ImageKind::Qcow},
        {"\xebR\x90NTFS    ", 0, ImageKind::VhdFixed},
        {"\xebR\x90NTFS    ", 8, ImageKind::Raw},
        {"xxxxQFI\xfb", std::string::npos, ImageKind::Raw},
        {"EVF", std::string::npos, ImageKind::Raw},
    };
    for (const Case &c : cases) {
        // The head is passed with its true length, so the three bytes of "EVF" also test a file
        // shorter than a signature. The tail has 512 bytes in every case.
        std::vector<uint8_t> head(c.head.begin(), c.head.end()), tail(512, 0);
        if (c.tailAt != std::string::npos)
            std::copy_n("conectix", 8, tail.begin() + static_cast<std::ptrdiff_t>(c.tailAt));
        EXPECT_EQ(DetectImageKind(head.data(), head.size(), tail.data()), c.kind) << c.head;
    }
}

// A container or a set that cannot be read whole is refused, naming the path
// and what is wrong.
TEST(ImageFormatFailures, BrokenContainersAndSetsAreRefused)
{
    TempDir dir;
    const std::string raw = ContentsVolume(dir.path);
    ASSERT_FALSE(raw.empty());
    // (damage seek=OFFSET of=FILE: 47 bytes of the file overwritten)
    const std::string damage =
        "damage() { printf 'QUORVEL-DAMAGE-QUORVEL-DAMAGE-QUORVEL-DAMAGE-QUO' | dd conv=notrunc bs=1 \"$@\"; }; ";
    // The damage offsets leave the leading signature intact, so the format is still recognised and
    // the failure comes from reading it. For the fixed VHD, size - 500 is 12 bytes into the
    // 512-byte footer, behind "conectix". A VHDX keeps its region table twice, at 192 KiB and 256
    // KiB, and both copies are hit (196,608 + 16 and 262,144 + 16), or the intact one could stand
    // in for the other.
    struct Case {
        const char *name, *tool, *make, *open, *message;  // {dir} in message: the case's directory
        // Empty for the cases that need no library, such as the split images; their message is
        // expected in every build.
        const char *format;  // the library needed, as FormatBuilt() names it
    } cases[] = {
        {"qcow2 header", "qemu-img", "qemu-img convert -O qcow2 \"$RAW\" x.qcow2 && damage seek=12 of=x.qcow2",
         "x.qcow2", "not a readable QCOW image", "QCOW2"},
        {"vmdk header", "qemu-img", "qemu-img convert -O vmdk \"$RAW\" x.vmdk && damage seek=8 of=x.vmdk", "x.vmdk",
         "not a readable VMDK image", "VMDK"},
        {"fixed vhd footer", "qemu-img",
         "qemu-img convert -O vpc -o subformat=fixed,force_size=on \"$RAW\" x.vhd && "
         "damage seek=$(( $(stat -c %s x.vhd) - 500 )) of=x.vhd",
         "x.vhd", "not a readable VHD image", "VHD"},
        {"vhdx region tables", "qemu-img",
         "qemu-img convert -O vhdx \"$RAW\" x.vhdx && damage seek=196624 of=x.vhdx && damage seek=262160 of=x.vhdx",
         "x.vhdx", "not a readable VHDX image", "VHDX"},
        {"e01 header", "ewfacquire", "ewfacquire -u -q -t x \"$RAW\" && damage seek=12 of=x.E01", "x.E01",
         "E01 image whose segment files are incomplete or damaged", "E01"},
        {"e01 middle segment missing", "ewfacquire", "ewfacquire -u -q -S 1048576 -t x \"$RAW\" && rm x.E03",
         "x.E01", "E01 image whose segment files are incomplete or damaged", "E01"},
        {"e01 last segment missing", "ewfacquire",
         "ewfacquire -u -q -S 1048576 -t x \"$RAW\" && rm $(ls x.E* | tail -1)", "x.E01",
         "E01 image whose segment files are incomplete or damaged", "E01"},
        {"e01 cut short", "ewfacquire",
         "ewfacquire -u -q -t x \"$RAW\" && truncate -s -200000 x.E01", "x.E01",
         "E01 image whose segment files are incomplete or damaged", "E01"},
        {"vmdk extent missing", "qemu-img",
         "qemu-img convert -O vmdk -o subformat=monolithicFlat \"$RAW\" x.vmdk && rm x-flat.vmdk", "x.vmdk",
         "an extent file it lists may be missing", "VMDK"},
        {"vmdk extent opened instead of its descriptor", "qemu-img",
         "qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse \"$RAW\" x.vmdk", "x-s001.vmdk",
         "an extent file of a VMDK image, not its descriptor: open the .vmdk file that lists it", "VMDK"},
        {"vmdk parent missing", "qemu-img",
         "qemu-img convert -O vmdk \"$RAW\" b.vmdk && qemu-img create -q -f vmdk -b b.vmdk -F vmdk x.vmdk && rm b.vmdk",
         "x.vmdk", "a child image whose parent b.vmdk is not there", "VMDK"},
        {"qcow2 backing file missing", "qemu-img",
         "qemu-img convert -O qcow2 \"$RAW\" b.qcow2 && qemu-img create -q -f qcow2 -b b.qcow2 -F qcow2 x.qcow2 && "
         "rm b.qcow2",
         "x.qcow2", "an overlay whose backing file b.qcow2 is not there", "QCOW2"},
        {"qcow2 on a raw backing file", "qemu-img",
         "qemu-img create -q -f qcow2 -b \"$RAW\" -F raw x.qcow2", "x.qcow2", "is not a QCOW image", "QCOW2"},
        {"qcow2 encrypted (AES)", "qemu-img",
         "qemu-img convert --object secret,id=s,data=pw -O qcow2 -o encrypt.format=aes,encrypt.key-secret=s "
         "\"$RAW\" x.qcow2",
         "x.qcow2", "an encrypted QCOW image (AES)", "QCOW2"},
        {"qcow2 encrypted (LUKS)", "qemu-img",
         "qemu-img convert --object secret,id=s,data=pw -O qcow2 "
         "-o encrypt.format=luks,encrypt.key-secret=s,encrypt.iter-time=10 \"$RAW\" x.qcow2",
         "x.qcow2", "an encrypted QCOW image (LUKS)", "QCOW2"},
        {"ex01 this library cannot read", "printf",
         "printf 'EVF2\\r\\n\\201\\000' > x.Ex01 && head -c 4096 \"$RAW\" >> x.Ex01", "x.Ex01", "Ex01", "Ex01"},
        {"logical evidence", "printf", "printf 'LVF\\t\\r\\n\\377\\000' > x.L01 && head -c 4096 \"$RAW\" >> x.L01",
         "x.L01", "a logical evidence file (L01), which holds files, not a disk", ""},
        {"split piece missing", "split", "split -b 4000000 -a 3 --numeric-suffixes=1 \"$RAW\" x. && rm x.003",
         "x.001", "piece {dir}/x.003 of the split image is missing ({dir}/x.004 exists)", ""},
        {"split opened from a later piece", "split", "split -b 4000000 \"$RAW\" x.", "x.ac",
         "it is a later piece of a split image; open its first piece, {dir}/x.aa", ""},
        {"split first piece missing", "split", "split -b 4000000 \"$RAW\" x. && rm x.aa", "x.ab",
         "it is a piece of a split image whose first piece {dir}/x.aa is missing", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // GTEST_SKIP would end the whole test, so a missing tool is only printed and the remaining
        // cases still run.
        if (!ToolPresent(c.tool)) {
            std::printf("[ SKIPPED  ] %s: %s is not installed\n", c.name, c.tool);
            continue;
        }
        // The case's index names its directory, which needs c to be a reference into the array.
        // Separate directories matter because the cases reuse names like x.001, and a leftover
        // piece would change what the next case finds.
        const std::string sub = dir.path + "/" + std::to_string(&c - cases);
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        // The command runs directly in this shell and not inside sh -c '...', as its own single
        // quotes would end that string. The parentheses put the redirection over the whole chain,
        // and damage() is defined before them so that it is known inside.
        const std::string cmd = "cd '" + sub + "' && export RAW='" + raw + "'; " + damage + "(" + c.make +
                                ") >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << c.make;
        const std::string path = sub + "/" + c.open;
        std::string error;
        std::unique_ptr<DiskImage> img = OpenImageFile(path, error);
        EXPECT_EQ(img, nullptr);
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(error.rfind("cannot open " + path + ": ", 0), 0u) << error;
        // In a build without the format's library the file is refused earlier, with the message
        // for that, so that text is expected instead of the case's own.
        std::string expected = *c.format && !FormatBuilt(c.format) ? "this build cannot read" : c.message;
        // Replaces every {dir}, as a message may name two paths. Each search starts again from the
        // front and ends because the directory's own path does not contain {dir}.
        for (size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, sub);
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

}  // namespace

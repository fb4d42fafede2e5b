// quorvel on the demo disk in every container format: --list prints what it
// prints for the raw disk, --save writes the same trees (every path, every
// byte), --disks names the format, every file is opened read-only, and a
// broken container or split set stops the program before anything else with
// one line naming the path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/run_binary.h"
#include "disk/image_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Every file and directory under root: relative path -> contents ("/" for a
// directory).
std::map<std::string, std::string> Tree(const std::string &root)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? std::string("/") : ReadWhole(e.path().string());
    }
    return out;
}

void ExpectSameTrees(const std::string &want, const std::string &got)
{
    const auto a = Tree(want), b = Tree(got);
    ASSERT_FALSE(a.empty());
    for (const auto &[path, bytes] : a) {
        auto it = b.find(path);
        if (it == b.end()) {
            ADD_FAILURE() << path << " not saved";
            continue;
        }
        EXPECT_TRUE(it->second == bytes) << path << " differs (" << it->second.size() << " bytes, not "
                                         << bytes.size() << ")";
    }
    for (const auto &entry : b)
        EXPECT_TRUE(a.count(entry.first)) << entry.first << " saved but not from the raw disk";
}

class ImageFormatRun : public ::testing::TestWithParam<ImageFixture> {};

TEST_P(ImageFormatRun, ListAndSaveAsTheRawDisk)
{
    const ImageFixture &f = GetParam();
    if (!FormatBuilt(f.format)) GTEST_SKIP() << "this build reads no " << f.format << " images";
    TempDir dir;
    const std::string raw = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(raw.empty());
    const std::string made = dir.path + "/made";
    ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
    std::string why;
    bool skip = false;
    const std::string image = MakeImageFixture(f, raw, made, why, skip);
    if (skip) GTEST_SKIP() << why;
    ASSERT_FALSE(image.empty()) << why;

    const RunResult rawList = RunQuorvel({"--list", raw});
    ASSERT_EQ(rawList.status, 0) << rawList.err;
    const RunResult list = RunQuorvel({"--list", image});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, rawList.out);

    const std::string want = dir.path + "/from-raw", got = dir.path + "/from-image";
    const RunResult rawSave = RunQuorvel({"--save", want, "--deleted", raw});
    ASSERT_EQ(rawSave.status, 0) << rawSave.err;
    const RunResult save = RunQuorvel({"--save", got, "--deleted", image});
    EXPECT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(save.out, rawSave.out);
    ExpectSameTrees(want, got);

    const RunResult disks = RunQuorvel({"--disks", image});
    EXPECT_EQ(disks.status, 0) << disks.err;
    const uint64_t bytes = ReadWhole(raw).size();
    EXPECT_EQ(disks.out, "Hard Disk   1\t" + image + "\t" + FixtureFormat(f, bytes) + "\t48.0 MiB (" +
                             std::to_string(bytes) + " bytes)\t-\n");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImageFormatRun, ::testing::ValuesIn(ImageFixtures()),
                         [](const ::testing::TestParamInfo<ImageFixture> &i) { return std::string(i.param.name); });

// Whatever file a container or a set is made of (segments, extents, backing
// files, pieces), the program opens it read-only.
TEST(ImageFormatRun, EveryFileOfAnImageIsOpenedReadOnly)
{
    if (!ToolPresent("strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const std::string raw = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(raw.empty());
    int traced = 0;
    for (const char *name : {"E01Segments", "VhdDynamic", "Vhdx", "VmdkSplitSparse", "VmdkSnapshot", "Qcow2Overlay",
                             "SplitNumbered"}) {
        SCOPED_TRACE(name);
        const ImageFixture *f = nullptr;
        for (const ImageFixture &x : ImageFixtures())
            if (std::string(x.name) == name) f = &x;
        ASSERT_NE(f, nullptr);
        if (!FormatBuilt(f->format)) continue;
        const std::string made = dir.path + "/" + name;
        ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
        std::string why;
        bool skip = false;
        const std::string image = MakeImageFixture(*f, raw, made, why, skip);
        if (skip) continue;
        ASSERT_FALSE(image.empty()) << why;
        const std::string trace = made + ".trace";
        const std::string cmd = "export ASAN_OPTIONS=detect_leaks=0; strace -f -qq -e trace=open,openat,creat -o '" +
                                trace + "' '" + QUORVEL_BINARY + "' --list '" + image + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        int opens = 0;
        std::string lines = ReadWhole(trace);
        for (size_t at = 0, nl; at < lines.size(); at = nl + 1) {
            nl = lines.find('\n', at);
            if (nl == std::string::npos) nl = lines.size();
            const std::string l = lines.substr(at, nl - at);
            if (l.find(made + "/") == std::string::npos) continue;
            opens++;
            EXPECT_NE(l.find("O_RDONLY"), std::string::npos) << l;
            for (const char *flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"})
                EXPECT_EQ(l.find(flag), std::string::npos) << l;
        }
        EXPECT_GT(opens, 0);
        traced++;
    }
    if (traced == 0) GTEST_SKIP() << "no container could be made (qemu-img, ewfacquire and split missing)";
}

// A container that cannot be read, or a split set with a piece missing, ends
// the program with status 1 and one line naming the path, in every mode and
// before any screen.
TEST(ImageFormatRun, ABrokenImageStopsTheProgram)
{
    TempDir dir;
    const std::string raw = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(raw.empty());
    struct Case {
        const char *tool, *make, *open, *format;
    } cases[] = {
        {"qemu-img",
         "qemu-img convert -O qcow2 \"$RAW\" bad.qcow2 && printf 'QUORVEL-DAMAGE' | dd of=bad.qcow2 bs=1 seek=12 "
         "conv=notrunc",
         "bad.qcow2", "QCOW2"},
        {"split", "split -b 10000000 -a 3 --numeric-suffixes=1 \"$RAW\" disk. && rm disk.002", "disk.001", ""},
    };
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.open);
        if (!ToolPresent(c.tool)) continue;
        const std::string cmd = "cd '" + dir.path + "' && export RAW='" + raw + "'; (" + c.make + ") >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << c.make;
        const std::string path = dir.path + "/" + c.open;
        for (const std::vector<std::string> &args :
             std::vector<std::vector<std::string>>{{"--list", path}, {"--save", dir.path + "/out", path},
                                                   {"--disks", raw, path}, {raw, path}}) {
            // (the last one would start the explorer: with a key script, so no
            // terminal is needed for the screen it must not reach)
            const RunResult r = args.size() == 2 && args[0] == raw ? RunQuorvel(args, "Enter Esc")
                                                                   : RunQuorvel(args);
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_EQ(r.err.rfind("quorvel: cannot open " + path + ": ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.shots.empty()) << args[0];
        }
        struct stat st {};
        EXPECT_NE(::stat((dir.path + "/out").c_str(), &st), 0) << "the save wrote something";
        ran++;
    }
    if (ran == 0) GTEST_SKIP() << "neither qemu-img nor split is installed";
}

}  // namespace

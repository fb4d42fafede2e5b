// quorvel --save as a script meets it: the LFN.DAT key setting, and the
// exit status of a save that could not write everything.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/run_binary.h"

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs the binary with QUORVEL_LFN_KEY set to key (unset when null).
RunResult WithKey(const char *key, const std::vector<std::string> &args)
{
    if (key) setenv("QUORVEL_LFN_KEY", key, 1);
    else unsetenv("QUORVEL_LFN_KEY");
    RunResult r = RunQuorvel(args);
    unsetenv("QUORVEL_LFN_KEY");
    return r;
}

// The long names of LFN.DAT's records, unscrambled with the 8-byte key.
std::vector<std::string> LongNames(const std::string &lfnDat, const unsigned char key[8])
{
    std::vector<std::string> out;
    for (size_t at = 33; at + 272 <= lfnDat.size(); at += 272) {
        std::string rec = lfnDat.substr(at, 272);
        for (size_t i = 0; i < rec.size(); i++) rec[i] = char(rec[i] ^ key[i % 8]);
        out.push_back(rec.substr(0, rec.find('\0')));
    }
    return out;
}

}  // namespace

// The records are scrambled with the key of QUORVEL_LFN_KEY, or with the
// built-in one when it is not set; a malformed key stops the program before
// anything is written, without repeating the value.
TEST(SaveRun, LongNameKeySetting)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    const unsigned char builtIn[8] = {0x5A, 0xC3, 0x96, 0x3C, 0xA5, 0x69, 0x0F, 0xE1};
    const unsigned char chosen[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::vector<std::string> want = {"server log 2004.txt"};

    RunResult plain = WithKey(nullptr, {"--save", dir.path + "/a", "--volume", "2", disk});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(LongNames(Slurp(dir.path + "/a/VOLUME2/ARCHIVE/LFN.DAT"), builtIn), want);

    RunResult keyed =
        WithKey("0123456789abcdef", {"--save", dir.path + "/b", "--volume", "2", disk});
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    const std::string dat = Slurp(dir.path + "/b/VOLUME2/ARCHIVE/LFN.DAT");
    EXPECT_EQ(LongNames(dat, chosen), want);
    EXPECT_NE(LongNames(dat, builtIn), want);

    for (const char *bad : {"0123", "0123456789abcdeg", ""}) {
        SCOPED_TRACE(bad);
        RunResult r = WithKey(bad, {"--save", dir.path + "/c", disk});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("QUORVEL_LFN_KEY must be 16 hexadecimal digits"), std::string::npos)
            << r.err;
        if (*bad) EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
        struct stat s {};
        EXPECT_NE(stat((dir.path + "/c").c_str(), &s), 0);
    }
}

// A save that could not write a file ends with status 4 and names the file;
// the rest is written.
TEST(SaveRun, IncompleteSaveStatus)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    const std::string target = dir.path + "/t";
    ASSERT_EQ(system(("mkdir -p '" + target + "/VOLUME2/ARCHIVE/SERVER~1.TXT'").c_str()), 0);
    RunResult r = RunQuorvel({"--save", target, "--volume", "2", disk});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(target + "/VOLUME2/ARCHIVE/SERVER~1.TXT: not written"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("1 files not written"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(target + "/VOLUME2/PHOTOS/SUMMER~1/SUNSET.JPG").size(), 30000u);
}

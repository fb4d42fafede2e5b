// quorvel --save as a script meets it: the LFN.DAT key setting, and the
// exit status of a save that could not write everything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
        if (*bad) {
            EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
        }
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

// F2 with every root entry marked saves what --save saves (which the shell
// comparison holds against icat and tsk_recover): the same files with the
// same bytes and the same LFN.DAT, with and without --long-names, on every
// test volume, the demo disk's first volume and the samples.
TEST(SaveRun, F2SavesWhatSaveSaves)
{
    std::vector<std::string> images;
    for (const char *v :
         {"contents", "deleted", "modern", "xp-style", "bigdir", "extension", "pieces"})
        images.push_back(SourceDir() + "/data/testvol/" + v + ".img.gz");
    images.push_back(SourceDir() + "/data/demo-disk.img.gz");
    if (!SamplesDir().empty())
        for (const char *v : {"ntfs-lastaccess", "ntfs-ptrn", "ntfs-si-vs-fn"})
            images.push_back(SamplesDir() + "/" + v + ".raw.gz");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (const std::string &gz : images)
        for (const bool longNames : {false, true}) {
            SCOPED_TRACE(gz + (longNames ? " --long-names" : ""));
            TempDir dir;
            const std::string image = Gunzip(gz, dir.path);
            ASSERT_FALSE(image.empty());
            std::vector<std::string> save = {"--save", dir.path + "/save", "--volume", "1"};
            std::vector<std::string> explore;
            if (longNames) {
                save.push_back("--long-names");
                explore.push_back("--long-names");
            }
            save.push_back(image);
            explore.push_back(image);
            RunResult saved = RunQuorvel(save);
            ASSERT_EQ(saved.status, 0) << saved.err;
            const std::string f2 = dir.path + "/f2";
            ASSERT_EQ(mkdir(f2.c_str(), 0755), 0);
            // The disk, " Use Partition Information ", the first logical
            // drive; in the explorer every root entry marked, F2, the
            // current directory.
            ASSERT_EQ(chdir(f2.c_str()), 0);
            RunResult run = RunQuorvel(explore, "Enter Enter Enter Tab C-A F2 Tab Tab Enter");
            ASSERT_EQ(chdir(cwd), 0);
            EXPECT_EQ(run.status, 3) << run.err;  // the script ran out in the explorer
            ASSERT_FALSE(run.shots.empty());
            EXPECT_NE(run.shots.back().FindRow("Directory Tree"), 0);
            const std::string cmd = "diff -r '" + dir.path + "/save/VOLUME1' '" + f2 + "' 2>&1";
            std::string out;
            FILE *p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            EXPECT_EQ(pclose(p), 0) << out.substr(0, 2000);
            // (and something was saved: the system files are in every root)
            struct stat s {};
            EXPECT_EQ(stat((f2 + "/$MFT").c_str(), &s), 0);
            EXPECT_EQ(stat((f2 + "/LFN.DAT").c_str(), &s), longNames ? -1 : 0);
        }
}

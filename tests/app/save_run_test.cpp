// quorvel --save as a script meets it: the LFN.DAT key setting, and the
// exit status of a save that could not write everything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>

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

// A save that could not write a file ends with status 4 and names the file
// with the reason (here its MFT record is destroyed); the rest is written.
TEST(SaveRun, IncompleteSaveStatus)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    // The FILE record holding the long name "server log 2004.txt" loses its
    // signature.
    std::string img = Slurp(disk);
    std::string name16;
    for (char c : std::string("server log 2004.txt")) name16 += std::string{c, '\0'};
    size_t at = img.find(name16);
    ASSERT_NE(at, std::string::npos);
    at = img.rfind("FILE", at);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at % 512, 0u);
    img.replace(at, 4, "XXXX");
    std::ofstream(disk, std::ios::binary | std::ios::trunc) << img;
    const std::string target = dir.path + "/t";
    RunResult r = RunQuorvel({"--save", target, "--volume", "2", disk});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(target + "/VOLUME2/ARCHIVE/SERVER~1.TXT: not written: its MFT record "
                                  "cannot be read"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("1 files not written"), std::string::npos) << r.out;
    struct stat s {};
    EXPECT_NE(stat((target + "/VOLUME2/ARCHIVE/SERVER~1.TXT").c_str(), &s), 0);
    EXPECT_EQ(Slurp(target + "/VOLUME2/PHOTOS/SUMMER~1/SUNSET.JPG").size(), 30000u);
}

// A second save into the same directory keeps the first one whole: every
// name it finds taken gets the next free form, and its summary counts them.
TEST(SaveRun, ASecondSaveKeepsTheFirstWhole)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    const std::string target = dir.path + "/t", copy = dir.path + "/copy";
    RunResult first = RunQuorvel({"--save", target, "--volume", "2", disk});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find(", 0 names already taken"), std::string::npos) << first.out;
    ASSERT_EQ(system(("cp -a '" + target + "/VOLUME2' '" + copy + "'").c_str()), 0);
    RunResult second = RunQuorvel({"--save", target, "--volume", "2", disk});
    ASSERT_EQ(second.status, 0) << second.err;
    // The 15 entries of the root (11 system files, $Extend and 3 directories)
    // and LFN.DAT, which is appended to.
    EXPECT_NE(second.out.find(", 15 names already taken"), std::string::npos) << second.out;
    for (const char *f : {"PHOTOS/SUMMER~1/SUNSET.JPG", "ARCHIVE/SERVER~1.TXT", "$MFT"})
        EXPECT_TRUE(Slurp(target + "/VOLUME2/" + f) == Slurp(copy + "/" + f)) << f;
    EXPECT_TRUE(Slurp(target + "/VOLUME2/PHOTOS~1/SUMMER~1/SUNSET.JPG") ==
                Slurp(copy + "/PHOTOS/SUMMER~1/SUNSET.JPG"));
    EXPECT_EQ(Slurp(target + "/VOLUME2/LFN.DAT").size(), 2 * Slurp(copy + "/LFN.DAT").size() - 33);
}

// VOLUME<n> of the target is never reached through a link, and one that
// cannot be made (a file holds its name) saves nothing: status 1, with the
// summary.
TEST(SaveRun, AVolumeDirectoryThatCannotBeUsed)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    const std::string elsewhere = dir.path + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        const std::string target = dir.path + (link ? "/l" : "/f");
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        if (link) ASSERT_EQ(symlink(elsewhere.c_str(), (target + "/VOLUME2").c_str()), 0);
        else std::ofstream(target + "/VOLUME2") << "a file";
        RunResult r = RunQuorvel({"--save", target, "--volume", "2", disk});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot use " + target + "/VOLUME2"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("volume 2: 0 files and 0 directories written"), std::string::npos)
            << r.out;
    }
    EXPECT_EQ(system(("test -z \"$(ls -A '" + elsewhere + "')\"").c_str()), 0);
    EXPECT_EQ(Slurp(dir.path + "/f/VOLUME2"), "a file");
}

namespace {

// A shell command's status, stdout and stderr.
RunResult Shell(const std::string &cmd)
{
    TempDir tmp;
    RunResult r;
    const int st = system(("(" + cmd + ") >'" + tmp.path + "/out' 2>'" + tmp.path + "/err' </dev/null").c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = Slurp(tmp.path + "/out");
    r.err = Slurp(tmp.path + "/err");
    return r;
}

bool Have(const char *tool)
{
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// What was written is flushed to the target's disk (syncfs) before the
// summary says it was saved.
TEST(SaveRun, TheTargetIsFlushedBeforeTheSummary)
{
    if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(disk.empty());
    const std::string trace = dir.path + "/trace";
    // (LeakSanitizer cannot run under ptrace.)
    RunResult r = Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" + trace + "' -e trace=syncfs,write '" +
                        std::string(QUORVEL_BINARY) + "' --save '" + dir.path + "/t' --volume 2 '" +
                        disk + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string calls = Slurp(trace);
    const size_t sync = calls.find("syncfs(");
    const size_t summary = calls.find("write(1, \"volume 2:");
    ASSERT_NE(sync, std::string::npos) << calls.substr(0, 2000);
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(sync, summary);
    EXPECT_EQ(calls.find(" = -1", sync), std::string::npos);
}

// SIGINT in the middle of a file: the save stops, the file being written is
// removed (no cut file under a real name), the summary of what was saved is
// printed and the status is 128 + 2. (strace slows every write down so that
// the signal comes while the big file is written: it is six of the writer's
// 8 MiB writes, a second or more, so that a loaded machine's late signal
// still finds it unfinished.)
TEST(SaveRun, AnInterruptedSaveLeavesNoCutFile)
{
    if (!Have("strace") || !Have("mkntfs") || !Have("ntfscp"))
        GTEST_SKIP() << "needs strace, mkntfs and ntfscp";
    TempDir dir;
    const std::string img = dir.path + "/vol.img", big = dir.path + "/big";
    ASSERT_EQ(Shell("truncate -s 96M '" + img + "' && mkntfs -F -Q -q '" + img +
                    "' && head -c 50331648 /dev/urandom >'" + big + "' && ntfscp -q '" + img +
                    "' '" + big + "' BIG.BIN && echo small >'" + dir.path + "/s' && ntfscp -q '" +
                    img + "' '" + dir.path + "/s' AFIRST.TXT")
                  .status,
              0);
    const std::string target = dir.path + "/t", out = dir.path + "/out", err = dir.path + "/err";
    const std::string cmd = "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=write -e inject=write:delay_exit=" +
                            std::string("200000 '") + QUORVEL_BINARY + "' --save '" + target +
                            "' '" + img + "' >'" + out + "' 2>'" + err + "' </dev/null";
    const pid_t sh = fork();
    ASSERT_GE(sh, 0);
    if (sh == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until BIG.BIN is being written, then interrupt quorvel (the
    // child of strace).
    const std::string part = target + "/VOLUME1/BIG.BIN";
    struct stat s {};
    for (int i = 0; i < 600 && stat(part.c_str(), &s) != 0; i++) usleep(50000);
    ASSERT_EQ(stat(part.c_str(), &s), 0) << Slurp(err);
    RunResult child = Shell("pgrep -P " + std::to_string(sh));
    const pid_t q = pid_t(atoi(child.out.c_str()));
    ASSERT_GT(q, 0);
    kill(q, SIGINT);
    int st = 0;
    waitpid(sh, &st, 0);
    const int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    EXPECT_EQ(status, 130) << Slurp(err);
    EXPECT_NE(stat(part.c_str(), &s), 0) << "the cut file stays";
    EXPECT_EQ(Slurp(target + "/VOLUME1/AFIRST.TXT"), "small\n");
    EXPECT_NE(Slurp(out).find("volume 1: "), std::string::npos);
    EXPECT_NE(Slurp(err).find("interrupted by SIGINT"), std::string::npos) << Slurp(err);
}

// F2 with every root entry marked saves what --save saves (which the shell
// comparison holds against icat and tsk_recover): the same files with the
// same bytes and the same LFN.DAT, with and without --long-names, on every
// test volume, the demo disk's first volume and the samples.
class F2SavesWhatSaveSaves : public ::testing::TestWithParam<std::string> {};

TEST_P(F2SavesWhatSaveSaves, OnTheImage)
{
    const bool sample = GetParam().find(".raw.gz") != std::string::npos;
    if (sample && SamplesDir().empty()) GTEST_SKIP() << "the shared samples are absent";
    const std::string gz =
        sample ? SamplesDir() + "/" + GetParam() : SourceDir() + "/data/" + GetParam();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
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

INSTANTIATE_TEST_SUITE_P(
    Images, F2SavesWhatSaveSaves,
    ::testing::Values("testvol/contents.img.gz", "testvol/deleted.img.gz", "testvol/modern.img.gz",
                      "testvol/xp-style.img.gz", "testvol/bigdir.img.gz",
                      "testvol/extension.img.gz", "testvol/pieces.img.gz", "demo-disk.img.gz",
                      "ntfs-lastaccess.raw.gz", "ntfs-ptrn.raw.gz", "ntfs-si-vs-fn.raw.gz"),
    [](const ::testing::TestParamInfo<std::string> &info) {
        std::string n = info.param.substr(info.param.rfind('/') + 1);
        n = n.substr(0, n.find('.'));
        for (char &c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// quorvel --save with several threads (QUORVEL_SAVE_THREADS) against one:
// the same tree (names, bytes, times, LFN.DAT), the same report and
// summary and the same exit status; a second save into the same target
// gives the same next free forms; an interrupted save leaves no file cut.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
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

RunResult Sh(const std::string &cmd)
{
    TempDir tmp;
    RunResult r;
    const int st = system(("(" + cmd + ") >'" + tmp.path + "/out' 2>'" + tmp.path + "/err' </dev/null").c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = Slurp(tmp.path + "/out");
    r.err = Slurp(tmp.path + "/err");
    return r;
}

RunResult SaveWith(const std::string &threads, const std::vector<std::string> &args)
{
    setenv("QUORVEL_SAVE_THREADS", threads.c_str(), 1);
    RunResult r = RunQuorvel(args);
    unsetenv("QUORVEL_SAVE_THREADS");
    return r;
}

// Every entry below dir (not dir itself, whose times the save leaves): kind,
// path, size (of a file), modification time to the nanosecond (but for LFN.DAT, which
// has the time it was written, as has a directory whose record gives none:
// a time of the last minute shows as "now"), then each file's digest.
std::string Tree(const std::string &dir)
{
    const std::string recent = std::to_string(time(nullptr) - 60);
    return Sh("cd '" + dir + "' && find . -mindepth 1 \\( -type d -printf '%y %P %T@\\n' \\) -o "
              "\\( -name LFN.DAT -printf '%y %P %s\\n' \\) -o -printf '%y %P %s %T@\\n' | "
              "awk -v c=" + recent + " '$NF ~ /[.]/ && $NF >= c { $NF = \"now\" } { print }' | "
              "LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2")
        .out;
}

struct Case {
    const char *image;
    bool longNames;
    bool deep = false;  // the records the deep scan found
};

class ThreadsSaveWhatOneSaves : public ::testing::TestWithParam<Case> {};

// Each image saved by 1, 2 and 8 threads (with its report): the trees, the
// reports, stdout and the status are those of the one-thread save.
TEST_P(ThreadsSaveWhatOneSaves, OnTheImage)
{
    const Case c = GetParam();
    TempDir dir;
    const std::string image = Gunzip(SourceDir() + "/data/testvol/" + c.image, dir.path);
    ASSERT_FALSE(image.empty());
    std::string tree1, report1;
    RunResult one;
    for (const char *threads : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const std::string target = dir.path + "/t" + threads;
        std::vector<std::string> args = {"--save", target};
        if (c.longNames) args.push_back("--long-names");
        if (c.deep) args.push_back("--deep");
        args.push_back(image);
        RunResult r = SaveWith(threads, args);
        const std::string tree = Tree(target + "/VOLUME1");
        const std::string report = Slurp(target + "/VOLUME1.tsv");
        ASSERT_FALSE(tree.empty());
        ASSERT_NE(report.find('\n'), std::string::npos);
        if (std::string(threads) == "1") {
            one = r;
            tree1 = tree;
            report1 = report;
            continue;
        }
        EXPECT_EQ(r.status, one.status) << r.err;
        EXPECT_EQ(r.out, one.out);
        EXPECT_EQ(r.err, one.err);
        EXPECT_EQ(tree, tree1);
        EXPECT_EQ(report, report1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ThreadsSaveWhatOneSaves,
    ::testing::Values(Case{"contents.img.gz", false}, Case{"deleted.img.gz", false},
                      Case{"modern.img.gz", false}, Case{"modern.img.gz", true},
                      Case{"xp-style.img.gz", false}, Case{"bigdir.img.gz", false},
                      Case{"bigdir.img.gz", true}, Case{"extension.img.gz", false},
                      Case{"pieces.img.gz", false}, Case{"lost-dir.img.gz", false},
                      Case{"bad-mft0.img.gz", false}, Case{"formatted.img.gz", false, true},
                      Case{"formatted-1k.img.gz", false, true}),
    [](const ::testing::TestParamInfo<Case> &info) {
        std::string n = info.param.image;
        n = n.substr(0, n.find('.')) + (info.param.longNames ? "_long" : "") +
            (info.param.deep ? "_deep" : "");
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A second and a third save into the same target find every name of the
// first taken: each entry of the volume's root takes its next free form
// (and its directory's files go below it), as one thread gives them.
TEST(SaveThreads, NamesTakenInTheTargetGetTheirNextFreeForms)
{
    TempDir dir;
    const std::string image = Gunzip(SourceDir() + "/data/testvol/bigdir.img.gz", dir.path);
    ASSERT_FALSE(image.empty());
    std::vector<std::string> trees, outs;
    for (const char *threads : {"1", "8"}) {
        const std::string target = dir.path + "/t" + threads;
        for (int round = 0; round < 3; round++) {
            RunResult r = SaveWith(threads, {"--save", target, image});
            ASSERT_EQ(r.status, 0) << r.err;
            if (round) {
                EXPECT_NE(r.out.find("names already taken"), std::string::npos);
                // (the summary names the target)
                std::string out = r.out;
                for (size_t at; (at = out.find(target)) != std::string::npos;)
                    out.replace(at, target.size(), "TARGET");
                outs.push_back(out);
            }
        }
        trees.push_back(Tree(target + "/VOLUME1"));
    }
    EXPECT_EQ(trees[0], trees[1]);
    EXPECT_EQ(outs[0], outs[2]);
    EXPECT_EQ(outs[1], outs[3]);
    // (the root's entries were taken twice: ~1 and ~2 forms stand beside them)
    EXPECT_NE(trees[1].find("~2"), std::string::npos);
}

// SIGINT while several threads write the files of the volume's directories
// (strace slows every write down): the save stops with 128 + 2, and every
// file it left is whole: the bytes a whole save writes under that name.
TEST(SaveThreads, AnInterruptedParallelSaveLeavesNoCutFile)
{
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
    TempDir dir;
    const std::string image = Gunzip(SourceDir() + "/data/testvol/contents.img.gz", dir.path);
    ASSERT_FALSE(image.empty());
    const std::string whole = dir.path + "/whole";
    ASSERT_EQ(RunQuorvel({"--save", whole, image}).status, 0);
    for (const char *threads : {"2", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const std::string target = dir.path + "/cut" + threads, err = dir.path + "/err";
        const std::string cmd = "env QUORVEL_SAVE_THREADS=" + std::string(threads) +
                                " ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
                                "-e trace=write -e inject=write:delay_exit=100000 '" +
                                QUORVEL_BINARY + "' --save '" + target + "' '" + image +
                                "' >/dev/null 2>'" + err + "' </dev/null";
        const pid_t sh = fork();
        ASSERT_GE(sh, 0);
        if (sh == 0) {
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // Once a file of a directory the save made is there, interrupt
        // quorvel (the child of strace).
        bool begun = false;
        for (int i = 0; i < 600 && !begun; i++) {
            begun = !Sh("find '" + target + "/VOLUME1' -mindepth 2 -type f ! -name LFN.DAT 2>/dev/null | grep -q .").status;
            if (!begun) usleep(20000);
        }
        ASSERT_TRUE(begun) << Slurp(err);
        const pid_t q = pid_t(atoi(Sh("pgrep -P " + std::to_string(sh)).out.c_str()));
        ASSERT_GT(q, 0);
        kill(q, SIGINT);
        int st = 0;
        waitpid(sh, &st, 0);
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), 130) << Slurp(err);
        // Every file left (LFN.DAT aside, which holds the records written
        // so far) is byte for byte the one of the whole save; some are
        // missing.
        RunResult cmp = Sh("cd '" + target + "/VOLUME1' && find . -type f ! -name LFN.DAT | "
                           "while read -r f; do cmp -s \"$f\" '" + whole +
                           "/VOLUME1/'\"$f\" || echo \"cut: $f\"; done");
        EXPECT_EQ(cmp.out, "");
        const auto count = [](const std::string &d) {
            return atoi(Sh("find '" + d + "' -type f | wc -l").out.c_str());
        };
        EXPECT_LT(count(target + "/VOLUME1"), count(whole + "/VOLUME1"));
    }
}

}  // namespace

// The command line: every combination the usage text allows is taken, and an
// option that would do nothing in the mode asked for is refused (status 2,
// with a message naming it) instead of being silently ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_binary.h"

namespace {

struct Case {
    std::vector<std::string> args;
    const char *refusal;  // part of the message, or null when the line is taken
};

const Case kCases[] = {
    // The explorer.
    {{}, nullptr},
    {{"d"}, nullptr},
    {{"--long-names", "d"}, nullptr},  // F2 saves under long names
    {{"--keys", "k", "--dump", "f", "--long-names", "d", "e"}, nullptr},
    {{"--dump", "f", "d"}, nullptr},
    {{"--save-to", "o", "d"}, nullptr},  // F2's path dialog opens on o
    {{"--keys", "k", "--save-to=o", "--long-names"}, nullptr},
    {{"--save-to=", "d"}, "--save-to needs a directory"},
    {{"--save-to"}, "option '--save-to' needs a value"},
    {{"--deleted", "d"}, "--deleted is used only with --save"},
    {{"--force", "d"}, "--force is used only with --save"},
    {{"--keys", "k", "--force", "d"}, "--force is used only with --save"},
    {{"--search", "d"}, "--search is used only with --list and --save"},
    {{"--volume", "1", "d"}, "--volume is used only with --list and --save"},
    {{"--deep", "d"}, "--deep is used only with --list and --save"},
    {{"--keys", "k", "--deep", "d"}, "--deep is used only with --list and --save"},
    {{"--disks", "--deep", "d"}, "--deep is used only with --list and --save"},
    {{"--list", "--deep", "d"}, nullptr},
    {{"--list", "--search", "--deep", "--volume", "2", "d"}, nullptr},
    {{"--save", "t", "--deep", "--long-names", "d"}, nullptr},
    // The listing.
    {{"--list", "d"}, nullptr},
    {{"--list", "--search", "--volume", "2", "d"}, nullptr},
    {{"--list", "--search=quick", "d"}, nullptr},
    {{"--list", "--search=full", "d"}, "invalid --search value 'full'"},
    {{"--search=quick", "d"}, "--search is used only with --list and --save"},
    {{"--list", "--long-names", "d"}, "--long-names is used only with --save and in the explorer"},
    {{"--long-names", "--list", "--search", "d"}, "--long-names is used only with --save"},
    {{"--list", "--deleted", "d"}, "--deleted is used only with --save"},
    {{"--list", "--force", "d"}, "--force is used only with --save"},
    {{"--list", "--keys", "k", "d"}, "--list draws no screen"},
    {{"--list", "--save-to", "o", "d"}, "--save-to is used only in the explorer"},
    // The save.
    {{"--save", "o", "d"}, nullptr},
    {{"--save=o", "--deleted", "--long-names", "--force", "--search", "--volume", "1", "d"}, nullptr},
    {{"--save", "o", "--list", "d"}, "separate commands"},
    {{"--save", "o", "--dump", "f", "d"}, "--save draws no screen"},
    {{"--save", "o", "--save-to", "p", "d"}, "--save-to is used only in the explorer"},
    // What the save chooses and reports.
    {{"--save", "o", "--path", "/A", "--path=B", "--record", "40", "--name", "*.txt", "--deleted-only",
      "--report", "r.tsv", "--quiet", "d"},
     nullptr},
    {{"--save", "o", "--record", "x1", "d"}, "invalid record number 'x1'"},
    {{"--save", "o", "--record", "4294967296", "d"}, "invalid record number"},
    {{"--list", "--path", "/A", "d"}, "--path is used only with --save"},
    {{"--record", "5", "d"}, "--record is used only with --save"},
    {{"--list", "--name", "*", "d"}, "--name is used only with --save"},
    {{"--deleted-only", "d"}, "--deleted-only is used only with --save"},
    {{"--list", "--report", "r", "d"}, "--report is used only with --save"},
    {{"--disks", "--quiet"}, "--quiet is used only with --save"},
    // The list of disks.
    {{"--disks"}, nullptr},
    {{"--disks", "d", "e"}, nullptr},
    {{"--disks", "--long-names", "d"}, "--long-names is used only with --save and in the explorer"},
    {{"--disks", "--force"}, "--force is used only with --save"},
    {{"--disks", "--deleted", "d"}, "--deleted is used only with --save"},
    {{"--disks", "--volume", "1"}, "--disks only prints the disks"},
    {{"--disks", "--save-to=o"}, "--save-to is used only in the explorer"},
    // Help and version stand alone, whatever else is given.
    {{"--help", "--list", "--long-names"}, nullptr},
    {{"--version", "--force"}, nullptr},
};

std::string Joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

TEST(Options, EachModeTakesOnlyTheOptionsThatActInIt)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(Joined(c.args));
        std::vector<std::string> words{"quorvel"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        ProgramOptions opt;
        std::string error;
        const bool taken = ParseOptions(int(argv.size()), argv.data(), opt, error);
        if (!c.refusal) {
            EXPECT_TRUE(taken) << error;
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        // The program says so and stops with status 2 before it opens anything
        // (the disk "d" does not exist).
        RunResult r = RunQuorvel(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// --save-to names a directory that can be entered: anything else stops the
// program at once with status 2 and a message naming it and the reason,
// before any disk is opened (the disk "d" does not exist) or a screen drawn.
TEST(Options, SaveToIsADirectory)
{
    TempDir dir;
    const std::string file = dir.path + "/plain";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    struct Refused { std::string path; const char *reason; };
    const Refused cases[] = {
        {file, "Not a directory"},
        {dir.path + "/missing", "No such file or directory"},
        {file + "/below", "Not a directory"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.path);
        RunResult r = RunQuorvel({"--save-to", c.path, "d"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--save-to '" + c.path + "': " + c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << r.err;  // no disk tried
        EXPECT_EQ(r.out, "");
    }
    // A directory is taken: the program goes on to open the disk (which
    // fails with status 1).
    RunResult r = RunQuorvel({"--save-to", dir.path, dir.path + "/no-disk"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("--save-to"), std::string::npos) << r.err;
}

}  // namespace

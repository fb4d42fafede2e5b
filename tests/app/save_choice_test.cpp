// quorvel --save with a choice of what to write (--path, --record, --name,
// --deleted-only), its report, and its progress line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_binary.h"

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The output of a shell command (and whether it ended with status 0).
std::string Capture(const std::string &cmd, bool *ok = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    if (ok) *ok = st == 0;
    return out;
}

bool Have(const char *tool)
{
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Every file and directory below dir, as paths relative to it (directories
// with a '/' at the end).
std::set<std::string> Tree(const std::string &dir)
{
    std::set<std::string> out;
    std::istringstream in(Capture("cd '" + dir + "' && find . -mindepth 1 \\( -type d -printf '%P/\\n' \\) -o -printf '%P\\n'"));
    std::string line;
    while (std::getline(in, line)) out.insert(line);
    return out;
}

// The scripts test volume: names in many scripts, deleted files.
class SaveChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = Gunzip(SourceDir() + "/data/testvol/scripts.img.gz", dir.path);
        ASSERT_FALSE(image.empty());
    }
    RunResult Save(const std::string &target, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--save", target});
        args.push_back(image);
        return RunQuorvel(args);
    }
    TempDir dir;
    std::string image;
};

}  // namespace

// Each kind of selection, and their union, writes exactly the entries it
// names with everything below them, inside the directories that lead to
// them (saved under their long names here, LFN.DAT aside).
TEST_F(SaveChoice, EachKindOfSelection)
{
    const struct Case {
        const char *what;
        std::vector<std::string> args;
        std::set<std::string> tree;
    } cases[] = {
        {"a directory by its record: all below it",
         {"--record", "65"},
         {"Фото/", "Фото/ЗАМЕТКИ Летом.txt", "Фото/отпуск-2023.jpg"}},
        {"and its deleted file with --deleted",
         {"--record", "65", "--deleted"},
         {"Фото/", "Фото/ЗАМЕТКИ Летом.txt", "Фото/отпуск-2023.jpg", "Фото/удалённый снимок.jpg"}},
        {"a Cyrillic pattern in the other case", {"--name", "заметки*"}, {"Фото/", "Фото/ЗАМЕТКИ Летом.txt"}},
        {"a Greek pattern: final and medial sigma fold alike",
         {"--name", "σίσυφος και*"},
         {"Ελληνικά/", "Ελληνικά/ΣΊΣΥΦΟΣ και σίσυφος.txt"}},
        {"patterns in upper case match lower-case long names",
         {"--name", "PLAIN ASCII.TXT", "--name", "[c]afe*"},
         {"plain ascii.txt", "Cafe\u0301 decomposed.txt"}},  // (decomposed: "é" is not "e\u0301")
        {"a pattern only an 8.3 name matches",
         {"--name", "_____-~1.jpg"},
         {"写真/", "写真/家族の写真-2024年.jpg"}},
        {"a union of kinds, a path by long names",
         {"--path", "写真/旅行.png", "--record", "79", "--name", "EMOJI*"},
         {"写真/", "写真/旅行.png", "plain ascii.txt", "emoji-😀-file.txt"}},
        {"a path by 8.3 names, as --list gives it", {"--path", "/____~1/______~1.JPG/"}, {"Фото/", "Фото/отпуск-2023.jpg"}},
        {"--deleted-only alone: every deleted entry",
         {"--deleted-only"},
         {"削除済み/", "削除済み/消えたファイル.txt", "Фото/", "Фото/удалённый снимок.jpg",
          "ünïcödé déleted.txt"}},
        {"--deleted-only narrows the others",
         {"--deleted-only", "--path", "/Фото", "--name", "*.txt"},
         {"削除済み/", "削除済み/消えたファイル.txt", "Фото/", "Фото/удалённый снимок.jpg",
          "ünïcödé déleted.txt"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir.path + "/t" + std::to_string(n++);
        std::vector<std::string> args = c.args;
        args.push_back("--long-names");
        RunResult r = Save(target, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Tree(target + "/VOLUME1"), c.tree);
        // (the report has a line for each of them)
        const std::string report = Slurp(target + "/VOLUME1.tsv");
        EXPECT_EQ(size_t(std::count(report.begin(), report.end(), '\n')), c.tree.size() + 1) << report;
    }
}

// One directory saved with its long names is the tree fls gives below it,
// and the report's digests are those sha256sum reads from the files saved.
TEST_F(SaveChoice, ADirectoryIsWhatFlsListsAndTheDigestsAreTheFiles)
{
    if (!Have("fls") || !Have("sha256sum")) GTEST_SKIP() << "needs fls and sha256sum";
    const std::string target = dir.path + "/t";
    RunResult r = Save(target, {"--long-names", "--path", "/Фото", "--deleted"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> fls;
    std::istringstream in(Capture("fls -r -p '" + image + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const std::string path = line.substr(line.find('\t') + 1);
        if (path.rfind("Фото", 0) == 0) fls.insert(path + (line[0] == 'd' ? "/" : ""));
    }
    ASSERT_EQ(fls.size(), 4u);  // the directory, two files and a deleted one
    EXPECT_EQ(Tree(target + "/VOLUME1"), fls);
    const std::string report = Slurp(target + "/VOLUME1.tsv");
    std::istringstream lines(report);
    std::getline(lines, line);
    int files = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream ls(line);
        std::string field;
        while (std::getline(ls, field, '\t')) f.push_back(field);
        ASSERT_EQ(f.size(), 8u) << line;
        if (f[5].back() == '/') continue;  // a directory
        files++;
        EXPECT_EQ(f[7], "ok");
        const std::string sum = Capture("sha256sum '" + target + "/" + f[5] + "'");
        EXPECT_EQ(sum.substr(0, 64), f[4]) << f[5];
        EXPECT_EQ(f[6], "/" + f[5].substr(std::string("VOLUME1/").size())) << "long path";
    }
    EXPECT_EQ(files, 3);
}

// A selection that matches nothing is an error, and nothing at all is
// written (not even the target); with several volumes a selection needs to
// match on one of them, and the volumes it misses are named.
TEST_F(SaveChoice, ASelectionThatMatchesNothing)
{
    const std::string target = dir.path + "/none";
    RunResult r = Save(target, {"--path", "/Photos/x.jpg", "--record", "65"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quorvel: --path /Photos/x.jpg matches nothing on volume 1"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("--record 65 matches nothing"), std::string::npos) << r.err;
    struct stat s {};
    EXPECT_NE(stat(target.c_str(), &s), 0);
    // A deleted entry is not chosen unless deleted entries are saved.
    EXPECT_EQ(Save(target, {"--record", "81"}).status, 1);
    EXPECT_NE(stat(target.c_str(), &s), 0);

    const std::string demo = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(demo.empty());
    RunResult two = RunQuorvel({"--save", target, "--path", "/ARCHIVE", demo});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.err.find("--path /ARCHIVE matches nothing on volume 1"), std::string::npos) << two.err;
    EXPECT_NE(two.out.find("volume 1: nothing chosen on it, nothing written"), std::string::npos);
    EXPECT_NE(stat((target + "/VOLUME1").c_str(), &s), 0);
    EXPECT_EQ(Slurp(target + "/VOLUME2/ARCHIVE/SERVER~1.TXT").size(), 150000u);
}

// With --report FILE one report holds every volume, the volume as its
// first column; a report of that name already there stays as it is.
TEST_F(SaveChoice, OneReportOfEveryVolume)
{
    const std::string demo = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(demo.empty());
    const std::string file = dir.path + "/all.tsv";
    std::ofstream(file) << "mine";
    RunResult r = RunQuorvel({"--save", dir.path + "/t", "--report", file, demo});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(file), "mine");
    EXPECT_NE(r.out.find("report written to " + dir.path + "/all (2).tsv (" + file + " was taken)"),
              std::string::npos)
        << r.out;
    const std::string report = Slurp(dir.path + "/all (2).tsv");
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "volume\trecord\tstate\tflags\tsize\tsha256\twritten\tlong_path\tresult");
    EXPECT_NE(report.find("\n1\t"), std::string::npos);
    EXPECT_NE(report.find("\tVOLUME2/ARCHIVE/SERVER~1.TXT\t/Archive/server log 2004.txt\tok\n"),
              std::string::npos);
    struct stat s {};
    EXPECT_NE(stat((dir.path + "/t/VOLUME1.tsv").c_str(), &s), 0);
}

// On a terminal the save shows one line that it rewrites (cleared before
// the summary); --quiet, or a stderr that is a file, shows none.
TEST_F(SaveChoice, TheProgressLineOnATerminalOnly)
{
    if (!Have("python3")) GTEST_SKIP() << "needs python3";
    const std::string script = dir.path + "/ptyrun.py";
    std::ofstream(script) << "import os, pty, sys\n"
                             "pid, fd = pty.fork()\n"
                             "if pid == 0:\n"
                             "    os.dup2(os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT), 1)\n"
                             "    os.execv(sys.argv[2], sys.argv[2:])\n"
                             "out = b''\n"
                             "while True:\n"
                             "    try:\n"
                             "        b = os.read(fd, 4096)\n"
                             "    except OSError:\n"
                             "        break\n"
                             "    if not b:\n"
                             "        break\n"
                             "    out += b\n"
                             "os.waitpid(pid, 0)\n"
                             "sys.stdout.buffer.write(out)\n";
    const std::string bin = QUORVEL_BINARY;
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "on a terminal");
        const std::string target = dir.path + (quiet ? "/q" : "/p");
        const std::string tty = Capture("python3 '" + script + "' '" + dir.path + "/out' '" + bin +
                                        "' --save '" + target + "' " + (quiet ? "--quiet " : "") +
                                        "'" + image + "'");
        if (quiet) {
            EXPECT_EQ(tty, "");
        } else {
            EXPECT_NE(tty.find("\r"), std::string::npos) << tty;
            EXPECT_NE(tty.find(" files, "), std::string::npos) << tty;
            EXPECT_NE(tty.find("/s "), std::string::npos) << tty;
            // (taken away at the end: the last thing written clears the line)
            EXPECT_EQ(tty.substr(tty.size() - 4), "\r\x1b[K") << tty;
        }
        EXPECT_NE(Slurp(dir.path + "/out").find("volume 1: 24 files"), std::string::npos);
    }
    RunResult toFile = Save(dir.path + "/f", {});
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.err, "");
}

// F2 leaves a report too, beside the directory chosen (NAME.tsv for a
// directory NAME), its paths starting with that directory's name; the
// directory itself holds only what was saved.
TEST_F(SaveChoice, F2WritesTheReportBesideTheDirectoryChosen)
{
    const std::string f2 = dir.path + "/f2";
    ASSERT_EQ(mkdir(f2.c_str(), 0755), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(f2.c_str()), 0);
    // Into the explorer, every root entry marked, F2, the current directory.
    RunResult run = RunQuorvel({image}, "Enter Enter Enter Tab C-A F2 Tab Tab Enter");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string report = Slurp(dir.path + "/f2.tsv");
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "record\tstate\tflags\tsize\tsha256\twritten\tlong_path\tresult");
    const std::string sum = Capture("sha256sum '" + f2 + "/PLAINA~1.TXT'");
    ASSERT_GE(sum.size(), 64u);
    EXPECT_NE(report.find("\t" + sum.substr(0, 64) + "\tf2/PLAINA~1.TXT\t/plain ascii.txt\tok\n"),
              std::string::npos)
        << report;
    struct stat s {};
    EXPECT_NE(stat((f2 + "/f2.tsv").c_str(), &s), 0);
}

// The scripted listing, `quorvel --list`: its line format, the choice of
// volumes, and what it says when there is nothing to list.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <sys/wait.h>

#include "app/run_binary.h"

namespace {

std::vector<std::vector<std::string>> Rows(const std::string &out)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string field;
        std::istringstream ls(line);
        while (std::getline(ls, field, '\t')) f.push_back(field);
        rows.push_back(f);
    }
    return rows;
}

// A 4 MiB image of zeros whose MBR has one type-07h entry at sector 63.
std::string MbrWithEmptyNtfsPartition(const std::string &dir)
{
    std::vector<unsigned char> d(8192 * 512);
    unsigned char *e = &d[446];
    e[4] = 0x07;
    e[8] = 63;             // start 63
    e[12] = 0x40, e[13] = 0x1F;  // 8000 sectors
    d[510] = 0x55, d[511] = 0xAA;
    std::string path = dir + "/empty-ntfs.img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char *>(d.data()), d.size());
    return path;
}

}  // namespace

TEST(Listing, DemoDiskLinesAndVolumes)
{
    TempDir dir;
    std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    RunResult all = RunQuorvel({"--list", disk});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    auto rows = Rows(all.out);
    ASSERT_GT(rows.size(), 20u);
    EXPECT_EQ(all.out.substr(0, all.out.find('\n')),
              "volume\trecord\tparent\tkind\tstate\tflags\tname\tsize\tdate\tpath\tlong_name");
    std::map<std::string, std::vector<std::string>> byPath;  // "volume path" -> row
    const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (size_t i = 1; i < rows.size(); i++) {
        ASSERT_EQ(rows[i].size(), 11u) << i;
        EXPECT_TRUE(rows[i][8] == "-" || std::regex_match(rows[i][8], date)) << rows[i][8];
        byPath[rows[i][0] + " " + rows[i][9]] = rows[i];
    }
    struct Expect {
        const char *key, *kind, *state, *flags, *size, *longName;
    } expect[] = {
        {"1 /$MFT", "f", "live", "-", nullptr, "-"},
        {"1 /DOCUME~1/ADMINI~1/MYDOCU~1/ANNUAL~1.DOC", "f", "live", "-", "120000",
         "Annual Report 2004.doc"},
        {"1 /DOCUME~1/ADMINI~1/MYDOCU~1/OLDBUD~1.XLS", "f", "deleted", "-", "24000", "Old Budget.xls"},
        {"1 /DELETE~1", "d", "deleted", "-", "0", "Deleted Folder"},
        {"1 /WINDOWS/win.ini", "f", "live", "-", "500", "-"},
        {"2 /ARCHIVE/SERVER~1.TXT", "f", "live", "compressed", "150000", "server log 2004.txt"},
        {"2 /PROJECTS/VERYOL~1.TXT", "f", "deleted", "-", "1200",
         "very old draft that nobody needs any more.txt"},
    };
    for (const Expect &e : expect) {
        auto it = byPath.find(e.key);
        ASSERT_NE(it, byPath.end()) << e.key;
        const auto &r = it->second;
        EXPECT_EQ(r[3], e.kind) << e.key;
        EXPECT_EQ(r[4], e.state) << e.key;
        EXPECT_EQ(r[5], e.flags) << e.key;
        if (e.size) {
            EXPECT_EQ(r[7], e.size) << e.key;
        }
        EXPECT_EQ(r[10], e.longName) << e.key;
    }
    EXPECT_EQ(byPath["1 /$MFT"][1], "0");

    RunResult second = RunQuorvel({"--list", "--volume", "2", disk});
    ASSERT_EQ(second.status, 0) << second.err;
    auto rows2 = Rows(second.out);
    size_t n2 = 0;
    for (size_t i = 1; i < rows.size(); i++) n2 += rows[i][0] == "2";
    ASSERT_EQ(rows2.size(), n2 + 1);
    for (size_t i = 1; i < rows2.size(); i++) EXPECT_EQ(rows2[i][0], "2");
}

TEST(Listing, NothingToListIsAnError)
{
    TempDir dir;
    std::string demo = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    std::string zeros = dir.path + "/zeros.img";
    std::ofstream(zeros, std::ios::binary) << std::string(1 << 20, '\0');
    struct Case {
        std::vector<std::string> args;
        const char *stderrHas;
    } cases[] = {
        // No NTFS entry: the box that offers the disk search, then the reason.
        {{"--list", zeros}, "Partition Table Corrupt Search for Logical Drives\n"},
        // An NTFS entry whose boot sector and backup are both empty.
        {{"--list", MbrWithEmptyNtfsPartition(dir.path)}, "No Valid Boot Sector Found\n"},
        {{"--list", "--volume", "3", demo}, "no volume 3"},
    };
    for (const Case &c : cases) {
        RunResult r = RunQuorvel(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.args.back();
    }
}

// Failures are never reported as success: a listing that cannot be written,
// and a partition that reaches past the end of its disk (a truncated image)
// say so; such a volume is listed as far as it can be read, and a volume of
// which nothing could be read is not listed as an empty one.
TEST(Listing, FailuresAreNotReportedAsSuccess)
{
    TempDir dir;
    std::string demo = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    ASSERT_FALSE(demo.empty());

    const std::string err = dir.path + "/err";
    const std::string cmd = "'" + std::string(QUORVEL_BINARY) + "' --list '" + demo +
                            "' >/dev/full 2>'" + err + "'";
    const int st = system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    std::ifstream in(err);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("cannot write the listing: No space left on device"), std::string::npos)
        << said;

    auto cut = [&](uint64_t sectors, const char *name) {
        const std::string path = dir.path + "/" + name;
        const std::string c = "head -c " + std::to_string(sectors * 512) + " '" + demo + "' > '" + path + "'";
        EXPECT_EQ(system(c.c_str()), 0);
        return path;
    };
    // The last megabyte of the disk is missing: the second volume (a logical
    // drive of 24576 sectors at 73728) is still listed, with the warning.
    RunResult part = RunQuorvel({"--list", cut(96256, "short.img")});
    EXPECT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(part.err,
              "Partition Extends Beyond End of Disk Partition: 24576 Sectors (12 MB) Disk: 96256 "
              "Sectors (47 MB)\n");
    size_t second = 0;
    for (const auto &row : Rows(part.out)) second += row[0] == "2";
    EXPECT_GT(second, 20u);
    // Only the first volume's boot sector is left: nothing of it can be read.
    RunResult none = RunQuorvel({"--list", cut(2049, "boot-only.img")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("Partition Extends Beyond End of Disk Partition: 40960 Sectors (20 MB) "
                            "Disk: 2049 Sectors (1 MB)\n"),
              std::string::npos)
        << none.err;
    EXPECT_NE(none.err.find("no volume could be listed"), std::string::npos) << none.err;
}

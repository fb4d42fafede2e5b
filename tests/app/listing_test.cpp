// The scripted listing, `quorvel --list`: its line format, the choice of
// volumes, and what it says when there is nothing to list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <sys/wait.h>

#include "app/run_binary.h"
#include "ntfs/builder.h"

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

// Writes a volume image into dir and returns its path.
std::string WriteImage(const std::vector<uint8_t> &img, const std::string &dir, const char *name)
{
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), img.size());
    return path;
}

// A name field read back: \t, \n, \\ and \xHH (one byte each).
std::string Unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 't') out += '\t';
        else if (c == 'n') out += '\n';
        else if (c == 'x' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

// The rows of one listing by record number (the header left out).
std::map<uint32_t, std::vector<std::string>> RowsByRecord(const std::string &out)
{
    std::map<uint32_t, std::vector<std::string>> by;
    auto rows = Rows(out);
    for (size_t i = 1; i < rows.size(); i++)
        if (rows[i].size() == 12) by[uint32_t(std::stoul(rows[i][1]))] = rows[i];
    return by;
}

// The NTFS time of a date and time in UTC; frac in 100 ns units.
uint64_t NtTime(int64_t y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss,
                uint64_t frac = 0)
{
    // Days from 1970-01-01 in the proleptic Gregorian calendar.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    const int64_t secs = days * 86400 + hh * 3600 + mm * 60 + ss + 11644473600;
    return uint64_t(secs) * 10000000u + frac;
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
              "volume\trecord\tparent\tkind\tstate\tflags\tname\tsize\tdate\tpath\tlong_name\t"
              "long_path");
    std::map<std::string, std::vector<std::string>> byPath;  // "volume path" -> row
    const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (size_t i = 1; i < rows.size(); i++) {
        ASSERT_EQ(rows[i].size(), 12u) << i;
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

// Names hold whatever a volume puts in them: each one is written so that it
// stays on its line and in its field, reads back exactly, and never reaches
// a terminal as a control character (an escape sequence in a name would
// retitle or clear the terminal of whoever reads the listing).
TEST(Listing, NamesAreEscapedSoTheyReadBackExactly)
{
    using namespace ntfsbuild;
    struct Case {
        const char *name;   // the long name (Win32 only: the entry gets an alias)
        const char *field;  // its long_name field
    } cases[] = {
        {"tab\there.txt", "tab\\there.txt"},
        {"line\nbreak.txt", "line\\nbreak.txt"},
        {"cr\rhere.txt", "cr\\x0dhere.txt"},
        {"back\\slash.txt", "back\\\\slash.txt"},
        {"\\x41 is no escape.txt", "\\\\x41 is no escape.txt"},
        {"esc\x1b]0;PWNED\x07\x1b[2J.txt", "esc\\x1b]0;PWNED\\x07\\x1b[2J.txt"},
        {"c1 \u009b2J.txt", "c1 \\xc2\\x9b2J.txt"},  // CSI of the C1 controls
        {"del\x7f.txt", "del\\x7f.txt"},
        {"r\u00e9sum\u00e9\u00a0\u65e5.txt", "r\u00e9sum\u00e9\u00a0\u65e5.txt"},  // no control
        {"-", "\\x2d"},  // not to be read as "no long name"
    };
    VolumeBuilder b;
    std::map<uint32_t, const Case *> byRecord;
    for (const Case &c : cases) {
        const uint32_t r = b.AddFile(5, {{c.name, kWin32}}, {'x'});
        ASSERT_NE(r, 0u) << b.LastError();
        byRecord[r] = &c;
    }
    // An 8.3 name of the combined name space keeps a backslash; so does the
    // path through such a directory.
    const uint32_t dir = b.AddDir(5, {{"X\\Y", kWin32Dos}});
    ASSERT_NE(dir, 0u) << b.LastError();
    const uint32_t inDir = b.AddFile(dir, {{"A\\B.TXT", kWin32Dos}}, {'y'});
    ASSERT_NE(inDir, 0u) << b.LastError();
    const std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();

    TempDir tmp;
    RunResult r = RunQuorvel({"--list", WriteImage(img, tmp.path, "names.img")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < r.out.size(); i++) {
        const unsigned char c = r.out[i];
        const bool c1 = c == 0xC2 && i + 1 < r.out.size() && (unsigned char)r.out[i + 1] >= 0x80 &&
                        (unsigned char)r.out[i + 1] <= 0x9F;
        ASSERT_FALSE((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || c1)
            << "a control character at byte " << i;
    }
    auto rows = Rows(r.out);
    for (size_t i = 1; i < rows.size(); i++) ASSERT_EQ(rows[i].size(), 12u) << i;
    auto by = RowsByRecord(r.out);
    for (const auto &[rec, c] : byRecord) {
        SCOPED_TRACE(c->field);
        ASSERT_TRUE(by.count(rec));
        EXPECT_EQ(by[rec][10], c->field);
        if (std::string(c->name) != "-") {
            EXPECT_EQ(Unescape(by[rec][10]), c->name);
        }
        // The long path ends in the same name, written the same way ("-"
        // is no stand-in there).
        EXPECT_EQ(by[rec][11], std::string(c->name) == "-" ? "/-" : "/" + std::string(c->field));
        // The alias of a name with control characters has none of them.
        EXPECT_EQ(by[rec][9], "/" + by[rec][6]);
        EXPECT_EQ(by[rec][6].find('\\'), std::string::npos) << by[rec][6];
    }
    ASSERT_TRUE(by.count(dir) && by.count(inDir));
    EXPECT_EQ(by[dir][6], "X\\\\Y");
    EXPECT_EQ(by[inDir][6], "A\\\\B.TXT");
    EXPECT_EQ(by[inDir][9], "/X\\\\Y/A\\\\B.TXT");
    EXPECT_EQ(Unescape(by[inDir][9]), "/X\\Y/A\\B.TXT");
    EXPECT_EQ(by[inDir][10], "-");
}

// Dates are written to the second, in UTC as the explorer's DOS dates are
// made: the modification time of the record's standard information (the
// name's time when it holds none), whatever way the entry reached the pool
// and on a volume rebuilt from a scan too. A time stamp a DOS date cannot
// hold is written as it is; "-" only when the record holds none.
TEST(Listing, DatesToTheSecond)
{
    using namespace ntfsbuild;
    const uint64_t other = NtTime(2000, 1, 1, 0, 0, 0);  // the names' time, where not said
    struct Case {
        const char *name;
        uint64_t stdInfoTime, nameTime;
        const char *date;
        enum { kListed, kDeleted, kUnlisted } how;
    } cases[] = {
        // (The DOS time holds 10:03:54.)
        {"ODD.TXT", NtTime(2021, 6, 15, 10, 3, 55, 4800000), other, "2021-06-15 10:03:55", Case::kListed},
        {"EVEN.TXT", NtTime(2021, 6, 15, 10, 3, 54, 9999999), other, "2021-06-15 10:03:54", Case::kListed},
        {"LAST.TXT", NtTime(2019, 12, 31, 23, 59, 59, 9999999), other, "2019-12-31 23:59:59", Case::kListed},
        {"DOS1ST.TXT", NtTime(1980, 1, 1, 0, 0, 1), other, "1980-01-01 00:00:01", Case::kListed},
        {"DOSLAST.TXT", NtTime(2107, 12, 31, 23, 59, 59), other, "2107-12-31 23:59:59", Case::kListed},
        // Outside the DOS range.
        {"Y1970.TXT", NtTime(1970, 1, 1, 0, 0, 1), other, "1970-01-01 00:00:01", Case::kListed},
        {"Y1601.TXT", 1, other, "1601-01-01 00:00:00", Case::kListed},
        {"Y2108.TXT", NtTime(2108, 1, 1, 0, 0, 0), other, "2108-01-01 00:00:00", Case::kListed},
        {"Y30828.TXT", NtTime(30828, 9, 14, 2, 48, 5, 4775807), other, "30828-09-14 02:48:05",
         Case::kListed},
        // No time in the standard information: the name's.
        {"NAMETIME.TXT", 0, NtTime(2005, 5, 5, 5, 5, 5), "2005-05-05 05:05:05", Case::kListed},
        {"NOTIME.TXT", 0, 0, "-", Case::kListed},
        // Entries the pass over the MFT adds.
        {"DELETED.TXT", NtTime(2011, 11, 11, 11, 11, 11), other, "2011-11-11 11:11:11", Case::kDeleted},
        {"DEL1970.TXT", NtTime(1970, 7, 7, 7, 7, 7), other, "1970-07-07 07:07:07", Case::kDeleted},
        {"UNLISTED.TXT", NtTime(2013, 3, 3, 3, 3, 33), other, "2013-03-03 03:03:33", Case::kUnlisted},
    };
    VolumeBuilder b;
    for (const Case &c : cases) {
        const uint32_t r = b.AddFile(5, {{c.name, kWin32Dos}}, {'x'});
        ASSERT_NE(r, 0u) << b.LastError();
        b.SetTimes(r, c.stdInfoTime, c.nameTime);
        if (c.how == Case::kDeleted) b.Delete(r);
        if (c.how == Case::kUnlisted) b.LeaveOutOfIndex(r);
    }
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    TempDir tmp;
    const std::string intact = WriteImage(img, tmp.path, "dates.img");
    // Record 0 gone in the MFT and its mirror: the volume is rebuilt from
    // the FILE records a scan finds (and lists no deleted entries).
    b.ZeroRecord(img, 0);
    VolumeBuilder::ZeroSectors(img, b.MirrorLcn() * (b.ClusterBytes() / 512), 2);
    const std::string rebuilt = WriteImage(img, tmp.path, "rebuilt.img");

    for (const std::string &disk : {intact, rebuilt}) {
        SCOPED_TRACE(disk);
        RunResult r = RunQuorvel({"--list", disk});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> dateOf;  // 8.3 name -> date
        for (const auto &row : Rows(r.out))
            if (row.size() == 12) dateOf[row[6]] = row[8];
        for (const Case &c : cases) {
            if (disk == rebuilt && c.how == Case::kDeleted) continue;
            ASSERT_TRUE(dateOf.count(c.name)) << c.name;
            EXPECT_EQ(dateOf[c.name], c.date) << c.name;
        }
    }
}

// A partition of an NTFS type that holds something else (exFAT and FAT are
// often found behind type 07h) is named after the box, by --list and --save
// alike: its volume number, its first sector, and what its first sector says
// it holds where it says so. The volume after it is still listed and saved.
TEST(Listing, PartitionThatIsNotNtfsIsNamed)
{
    struct Case {
        const char *what;
        size_t at;        // where the boot sector names its file system
        const char *name;  // 8 bytes
        bool signature;    // 55h AAh at its end
        const char *said;
    } cases[] = {
        {"exFAT", 3, "EXFAT   ", true, "says \"EXFAT   \""},
        {"FAT32", 0x52, "FAT32   ", true, "says \"FAT32   \""},
        {"FAT16", 0x36, "FAT16   ", true, "says \"FAT16   \""},
        {"FAT12", 0x36, "FAT12   ", true, "says \"FAT12   \""},
        {"BitLocker", 3, "-FVE-FS-", true, "says \"-FVE-FS-\""},
        {"a name without the boot signature", 3, "EXFAT   ", false, "names no file system"},
        {"control bytes where a name would be", 3, "EX\x01" "FAT\x02 ", true, "names no file system"},
        {"zeros", 3, "\0\0\0\0\0\0\0\0", false, "names no file system"},
    };
    ntfsbuild::VolumeBuilder b;
    ASSERT_NE(b.AddFile(5, {{"KEPT.TXT", ntfsbuild::kWin32Dos}}, {'k'}), 0u);
    const std::vector<uint8_t> ntfs = b.Build();
    ASSERT_FALSE(ntfs.empty()) << b.LastError();
    const uint32_t ntfsAt = 4096;  // the first partition: sectors 63 to 4095
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> disk(ntfsAt * 512 + ntfs.size());
        std::copy(ntfs.begin(), ntfs.end(), disk.begin() + ntfsAt * 512);
        auto entry = [&](int i, uint32_t start, uint32_t size) {
            unsigned char *e = &disk[446 + 16 * i];
            e[4] = 0x07;
            for (int k = 0; k < 4; k++) e[8 + k] = uint8_t(start >> (8 * k));
            for (int k = 0; k < 4; k++) e[12 + k] = uint8_t(size >> (8 * k));
        };
        entry(0, 63, ntfsAt - 63);
        entry(1, ntfsAt, uint32_t(ntfs.size() / 512));
        disk[510] = 0x55, disk[511] = 0xAA;
        unsigned char *boot = &disk[63 * 512];
        boot[0] = 0xEB, boot[1] = 0x76, boot[2] = 0x90;
        std::memcpy(boot + c.at, c.name, 8);
        if (c.signature) boot[510] = 0x55, boot[511] = 0xAA;
        const std::string path = WriteImage(disk, dir.path, "mixed.img");
        const std::string said = std::string("No Valid Boot Sector Found\n") +
                                 "quorvel: volume 1 (first sector 63) has no usable NTFS boot "
                                 "sector: its first sector " +
                                 c.said + "\n";

        RunResult list = RunQuorvel({"--list", path});
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.err, said);
        EXPECT_NE(list.out.find("\n2\t"), std::string::npos);
        EXPECT_EQ(list.out.find("\n1\t"), std::string::npos);
        // Only volume 2 asked for: volume 1 is not looked at.
        EXPECT_EQ(RunQuorvel({"--list", "--volume", "2", path}).err, "");
        // Only volume 1: nothing to list.
        RunResult one = RunQuorvel({"--list", "--volume", "1", path});
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(one.err, said + "quorvel: no volume could be listed\n");

        const std::string out = dir.path + "/out";
        RunResult save = RunQuorvel({"--save", out, path});
        EXPECT_EQ(save.status, 4);  // (volume 1 was not saved)
        EXPECT_EQ(save.err, said);
        EXPECT_EQ(save.out.rfind("volume 2: ", 0), 0u) << save.out;
        EXPECT_EQ(system(("test -f '" + out + "/VOLUME2/KEPT.TXT' && rm -rf '" + out + "'").c_str()), 0);
    }
}

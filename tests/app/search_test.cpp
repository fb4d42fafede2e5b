// The search route as a user and a script meet it: " Search Partition in
// HardDisk " and "Yes" on "Partition Table Corrupt" on a disk whose sector 0
// is gone, and `quorvel --list --search`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/run_binary.h"
#include "ntfs/search_disk.h"

namespace {

using namespace searchdisk;

// path with its sector 0 zeroed, as a copy.
std::string WithoutSectorZero(const std::string &path)
{
    const std::string copy = path + ".nomb";
    EXPECT_TRUE(Copy(path, copy));
    EXPECT_TRUE(ZeroSectors(copy, 0));
    return copy;
}

}  // namespace

// The volumes the search finds are listed as the partition tables list them:
// the same numbers, the same lines.
TEST(SearchListing, SameLinesAsThePartitionTables)
{
    if (!Tools()) GTEST_SKIP() << "mkntfs or sfdisk missing";
    TempDir dir;
    std::string log;
    const std::string disk = dir.path + "/two.img";
    ASSERT_TRUE(MakeDisk(disk, log)) << log;
    const std::string lost = WithoutSectorZero(disk);

    RunResult tables = RunQuorvel({"--list", disk});
    RunResult search = RunQuorvel({"--list", "--search", lost});
    ASSERT_EQ(tables.status, 0) << tables.err;
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(search.err, "");
    EXPECT_NE(tables.out.find("\n2\t"), std::string::npos);
    EXPECT_EQ(search.out, tables.out);

    RunResult second = RunQuorvel({"--list", "--search", "--volume", "2", lost});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, RunQuorvel({"--list", "--volume", "2", disk}).out);

    RunResult third = RunQuorvel({"--list", "--search", "--volume", "3", lost});
    EXPECT_EQ(third.status, 1);
    EXPECT_EQ(third.err, "quorvel: there is no volume 3 (the search found 2)\n");

    // Without --search the lost table is all there is.
    RunResult plain = RunQuorvel({"--list", lost});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("quorvel: no NTFS partition found in the partition tables "
                             "(--search scans the whole disk)\n"),
              std::string::npos)
        << plain.err;
}

TEST(SearchListing, NothingFound)
{
    TempDir dir;
    const std::string blank = dir.path + "/blank.img";
    ASSERT_TRUE(Sh("truncate -s 4M '" + blank + "'"));
    RunResult r = RunQuorvel({"--list", "--search", blank});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvel: the search found no NTFS volume on the disk\n");
}

// --save --search saves what --save saves from the intact table.
TEST(SearchSave, SameTreesAsThePartitionTables)
{
    TempDir dir;
    const std::string disk = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    const std::string lost = WithoutSectorZero(disk);
    RunResult tables = RunQuorvel({"--save", dir.path + "/tables", disk});
    RunResult search = RunQuorvel({"--save", dir.path + "/search", "--search", lost});
    ASSERT_EQ(tables.status, 0) << tables.err;
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_NE(tables.out.find("volume 2:"), std::string::npos) << tables.out;
    EXPECT_EQ(search.out, tables.out);
    std::string log;
    EXPECT_TRUE(Sh("diff -r '" + dir.path + "/tables' '" + dir.path + "/search'", &log)) << log;
    EXPECT_TRUE(Sh("test -d '" + dir.path + "/search/VOLUME2'"));
}

// The Windows-made samples with their MBR gone: the search finds the volume,
// lists it and saves it as the partition table does.
TEST(SearchListing, SamplesWithoutTheirMbr)
{
    if (SamplesDir().empty()) GTEST_SKIP() << "no sample images";
    for (const char *name : {"ntfs-lastaccess", "ntfs-ptrn", "ntfs-si-vs-fn"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string image = Gunzip(SamplesDir() + "/" + name + ".raw.gz", dir.path);
        ASSERT_FALSE(image.empty());
        RunResult tables = RunQuorvel({"--list", image});
        RunResult saved = RunQuorvel({"--save", dir.path + "/tables", image});
        ASSERT_TRUE(ZeroSectors(image, 0));
        RunResult search = RunQuorvel({"--list", "--search", image});
        ASSERT_EQ(tables.status, 0) << tables.err;
        ASSERT_EQ(search.status, 0) << search.err;
        EXPECT_GT(search.out.size(), 1000u);
        EXPECT_EQ(search.out, tables.out);
        // Its files are saved as from the intact disk (whose save the shell
        // comparison holds against icat).
        RunResult found = RunQuorvel({"--save", dir.path + "/search", "--search", image});
        ASSERT_EQ(saved.status, 0) << saved.err;
        ASSERT_EQ(found.status, 0) << found.err;
        std::string log;
        EXPECT_TRUE(Sh("diff -r '" + dir.path + "/tables' '" + dir.path + "/search'", &log)) << log;
        EXPECT_TRUE(Sh("test -s '" + dir.path + "/search/VOLUME1/LFN.DAT'"));
    }
}

// On the demo disk without its MBR: "Yes" on "Partition Table Corrupt"
// searches; the scan's screen, the volumes found, one opened after the
// other (the list comes back each time); then the search from the
// operation dialog, cancelled at its list.
TEST(SearchRoute, FromTheCorruptTableBoxAndFromTheOperationDialog)
{
    TempDir dir;
    const std::string disk =
        WithoutSectorZero(Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path));
    // A plain key after each Enter keeps the next dump from being taken
    // while a volume loads (only a blocking read passes a plain key); the
    // dump right after "Yes" is taken by the scan's first Esc check.
    // Each volume opened is left again with Esc and "  Ok  " on the
    // explorer's exit question.
    RunResult r = RunQuorvel({disk}, "Enter Enter dump Enter dump Down dump Up Enter Esc Enter "
                                     "Down dump Enter Esc Enter Esc Down Enter Esc Esc Esc Enter");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 5u) << r.err;  // with the one at the end
    EXPECT_NE(r.shots[0].FindRow("Partition Table Corrupt"), 0);

    // The scan steps over the holes of the sparse image from sector 63 on:
    // the first Esc check comes after the chunk of 64 sectors that holds the
    // first data.
    uint64_t first = 63;
    const int fd = open(disk.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const off_t data = lseek(fd, 63 * 512, SEEK_DATA);
    close(fd);
    if (data > 0) first += (uint64_t(data) / 512 - 63) / 64 * 64;
    char counter[48];
    std::snprintf(counter, sizeof counter, "Sector No.%10llu of     98304",
                  static_cast<unsigned long long>(first));
    const Snapshot &scan = r.shots[1];
    EXPECT_EQ(scan.Text(21, 10, 31), "Searching for Logical Drives...");
    EXPECT_EQ(scan.Text(22, 10, 33), counter);
    EXPECT_EQ(scan.Text(24, 10, 27), "Expected Partitions Found :");
    EXPECT_TRUE(scan.AllAttr(21, 10, 51, 0x9F));
    EXPECT_TRUE(scan.AllAttr(22, 10, 51, 0x9F));
    EXPECT_TRUE(scan.AllAttr(24, 10, 51, 0x9F));
    EXPECT_EQ(scan.Attr(23, 10), 0x0F);

    for (int i : {2, 3}) {
        const Snapshot &ld = r.shots[i];
        EXPECT_NE(ld.FindRow("Logical Drives"), 0);
        EXPECT_EQ(ld.Text(10, 17, 16), "Logical Drive 1 ");
        EXPECT_EQ(ld.Text(11, 17, 16), "Logical Drive 2 ");
        EXPECT_EQ(ld.Text(12, 17, 1), " ");
        EXPECT_EQ(ld.Attr(11, 17), 0x0F);  // Down moved to the second line
        for (int row : {21, 22, 23, 24}) {
            EXPECT_TRUE(ld.AllAttr(row, 10, 51, 0x9F)) << row;
            EXPECT_EQ(ld.Text(row, 10, 51), std::string(51, ' ')) << row;
        }
    }
    EXPECT_EQ(r.err, "");
}

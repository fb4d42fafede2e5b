// GUID partition tables made by sgdisk (or, for 4 KiB sectors, fdisk) on
// sparse image files, with NTFS volumes made by mkntfs; skipped when a tool
// is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "disk/gpt.h"
#include "disk/image.h"
#include "util/list.h"

namespace {

const char kPath[] = "PATH=\"$PATH:/usr/sbin:/sbin\"; export PATH; ";

// Runs a shell command; its output goes to `log` (shown when it fails).
bool Sh(const std::string &cmd, std::string *log = nullptr)
{
    FILE *p = popen((kPath + std::string("{ ") + cmd + "; } 2>&1").c_str(), "r");
    if (!p)
        return false;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int st = pclose(p);
    if (log)
        *log += out;
    return st == 0;
}

bool ToolsPresent()
{
    return Sh("command -v sgdisk && command -v mkntfs && command -v truncate");
}

struct Dir {
    Dir()
    {
        char tmpl[] = "/tmp/quorvel-gpt-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~Dir()
    {
        if (!path.empty())
            Sh("rm -rf '" + path + "'");
    }
    std::string path;
};

// A sparse image of `sectors` sectors partitioned by `sgdiskArgs`.
bool MakeDisk(const std::string &image, uint64_t sectors, const std::string &sgdiskArgs,
              std::string &log)
{
    return Sh("rm -f '" + image + "' && truncate -s " + std::to_string(sectors * 512) + " '" +
                  image + "' && sgdisk " + sgdiskArgs + " '" + image + "'",
              &log);
}

// An NTFS volume of `sectors` sectors of `sectorBytes` formatted on its own
// file, then put at `start` (in those sectors) of the image. `hidden` is what
// its boot sector records as its start (a 32-bit field).
bool PutNtfs(const std::string &image, uint64_t start, uint64_t sectors, uint64_t hidden,
             std::string &log, uint32_t sectorBytes = 512)
{
    const std::string vol = image + ".vol";
    return Sh("truncate -s " + std::to_string(sectors * sectorBytes) + " '" + vol +
                  "' && mkntfs -F -Q -s " + std::to_string(sectorBytes) + " -p " +
                  std::to_string(hidden) + " -H 255 -S 63 '" + vol + "' && dd if='" + vol +
                  "' of='" + image + "' bs=64K oflag=seek_bytes seek=" +
                  std::to_string(start * sectorBytes) +
                  " conv=notrunc,sparse status=none && rm -f '" + vol + "'",
              &log);
}

// Zeroes `count` bytes of the image at `offset`.
bool ZeroBytes(const std::string &image, uint64_t offset, uint64_t count, std::string &log)
{
    return Sh("dd if=/dev/zero of='" + image + "' bs=512 oflag=seek_bytes iflag=count_bytes seek=" +
                  std::to_string(offset) + " count=" + std::to_string(count) +
                  " conv=notrunc status=none",
              &log);
}

void Flip(const std::string &image, uint64_t offset)
{
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    char c = 0;
    f.get(c);
    f.seekp(static_cast<std::streamoff>(offset));
    f.put(static_cast<char>(c ^ 0x20));
}

struct Found {
    uint64_t start, size;
    uint32_t dwStart, dwSize;
    bool beyond;
    bool operator==(const Found &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Found &f)
{
    return o << "{" << f.start << "," << f.size << "," << f.dwStart << "," << f.dwSize << ","
             << f.beyond << "}";
}

// The drives listed for the image file, the copy of the table used, and
// (when asked) the sector size the disk was taken to have.
std::vector<Found> Walk(const std::string &image, int &used, uint32_t *sectorBytes = nullptr)
{
    std::vector<Found> out;
    std::string error;
    auto img = OpenImageFile(image, error);
    EXPECT_TRUE(img) << error;
    if (!img)
        return out;
    BiosDetachAll();
    PhysDisk disk;
    disk.SetDisk(BiosAttachDrive(std::move(img)));
    tagQuorvelDriveInfo *head = ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes, &used);
    if (sectorBytes)
        *sectorBytes = BiosDriveSectorBytes(disk.GetDiskNo());
    for (auto *n = head; n; n = n->next) {
        EXPECT_EQ(n->bType, 0x07);
        out.push_back({n->qwStartSector, n->qwNoOfSectors, n->dwStartSector, n->dwNoOfSectors,
                       DriveBeyond32Bit(n)});
    }
    DeleteList(head, nullptr);
    BiosDetachAll();
    return out;
}

Found Small(uint64_t start, uint64_t size)
{
    return {start, size, uint32_t(start), uint32_t(size), false};
}

constexpr uint64_t kSmallDisk = 131072;  // 64 MiB

class DiskGptTools : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolsPresent())
            GTEST_SKIP() << "sgdisk or mkntfs missing";
        ASSERT_FALSE(dir.path.empty());
    }

    // Basic data (NTFS), basic data without a file system, Windows recovery
    // (NTFS), in that order: made once per test, then copied.
    std::string SmallDisk()
    {
        const std::string base = dir.path + "/small.img";
        std::string log;
        if (!made) {
            made = MakeDisk(base, kSmallDisk,
                            "-n 1:2048:+16M -t 1:0700 -n 2:0:+8M -t 2:0700 -n 3:0:+16M -t 3:2700",
                            log) &&
                   PutNtfs(base, 2048, 32768, 2048, log) && PutNtfs(base, 51200, 32768, 51200, log);
            EXPECT_TRUE(made) << log;
            if (!made)
                return "";
        }
        const std::string image = dir.path + "/copy" + std::to_string(++copies) + ".img";
        if (!Sh("cp --sparse=always '" + base + "' '" + image + "'", &log)) {
            ADD_FAILURE() << log;
            return "";
        }
        return image;
    }

    bool made = false;
    int copies = 0;
    Dir dir;
};

TEST_F(DiskGptTools, NtfsPartitionsInEntryOrder)
{
    const std::string image = SmallDisk();
    ASSERT_FALSE(image.empty());
    int used = -1;
    EXPECT_EQ(Walk(image, used), (std::vector<Found>{Small(2048, 32768), Small(51200, 32768)}));
    EXPECT_EQ(used, kGptPrimary);
}

TEST_F(DiskGptTools, DamagedPrimaryAndLostTable)
{
    const std::vector<Found> listed = {Small(2048, 32768), Small(51200, 32768)};
    struct Case {
        std::string name;
        uint64_t flipAt;    // a byte to change, or 0
        bool zap;           // sgdisk -z: the headers go, the protective MBR stays
        int used;
        std::vector<Found> expect;
        uint64_t zeroed = 0;  // sectors zeroed from sector 0 on
    } cases[] = {
        {"primary header", 512 + 20, false, kGptBackup, listed},
        {"primary entry array", 1024 + 128 + 60, false, kGptBackup, listed},
        {"backup header", kSmallDisk * 512 - 512 + 20, false, kGptPrimary, listed},
        {"table gone", 0, true, kGptNoTable, {}},
        {"first 34 sectors zeroed", 0, false, kGptBackup, listed, 34},
        {"first 34 sectors zeroed, backup header damaged", kSmallDisk * 512 - 512 + 20, false,
         kGptNoTable, {}, 34},
    };
    for (const Case &c : cases) {
        const std::string image = SmallDisk();
        ASSERT_FALSE(image.empty());
        std::string log;
        if (c.zeroed) {
            ASSERT_TRUE(ZeroBytes(image, 0, c.zeroed * 512, log)) << log;
        }
        if (c.flipAt)
            Flip(image, c.flipAt);
        if (c.zap) {
            ASSERT_TRUE(Sh("sgdisk -z '" + image + "'", &log)) << log;
        }
        int used = -1;
        EXPECT_EQ(Walk(image, used), c.expect) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
    }
}

TEST_F(DiskGptTools, PartitionsAbove32BitSectors)
{
    const uint64_t two32 = 1ull << 32, disk = two32 + 100000;  // a little over 2 TiB
    const std::string image = dir.path + "/big.img";
    std::string log;
    if (!Sh("truncate -s " + std::to_string(disk * 512) + " '" + image + "'"))
        GTEST_SKIP() << "no sparse file of more than 2 TiB here";
    const std::string straddling = std::to_string(two32 - 16384);
    const std::string above = std::to_string(two32 + 32768);
    ASSERT_TRUE(MakeDisk(image, disk,
                         "-n 1:2048:+16M -t 1:0700 -n 2:" + straddling + ":+16M -t 2:0700 -n 3:" +
                             above + ":+16M -t 3:0700",
                         log))
        << log;
    ASSERT_TRUE(PutNtfs(image, 2048, 32768, 2048, log)) << log;
    ASSERT_TRUE(PutNtfs(image, two32 - 16384, 32768, two32 - 16384, log)) << log;
    ASSERT_TRUE(PutNtfs(image, two32 + 32768, 32768, 0, log)) << log;  // its start has no 32-bit form
    const std::vector<Found> expect = {
        Small(2048, 32768),
        {two32 - 16384, 32768, uint32_t(two32 - 16384), 32768, true},
        {two32 + 32768, 32768, 0xFFFFFFFFu, 32768, true},
    };
    int used = -1;
    EXPECT_EQ(Walk(image, used), expect);
    EXPECT_EQ(used, kGptPrimary);
    // The backup lies past 2^32 sectors too.
    Flip(image, 512 + 20);
    EXPECT_EQ(Walk(image, used), expect);
    EXPECT_EQ(used, kGptBackup);
}

bool FdiskSectorSize()
{
    return Sh("command -v fdisk && fdisk --help | grep -q -- --sector-size");
}

TEST_F(DiskGptTools, FourKibSectorDisks)
{
    if (!FdiskSectorSize())
        GTEST_SKIP() << "fdisk without --sector-size";
    // 256 MiB of 4 KiB sectors; an NTFS volume of 4 KiB sectors at LBA 256
    // (byte 1 MiB, 512-byte unit 2048) of 4096 sectors (16 MiB), then a
    // Linux partition, on a GUID partition table and on a master boot record.
    const uint64_t bytes = 256ull << 20;
    const Found expect = Small(2048, 32768);
    struct Case {
        std::string name;
        std::string fdisk;      // the commands given to fdisk -b 4096
        uint64_t zeroed;        // bytes zeroed from byte 0 on
        bool damageBackup;
        int used;
        std::vector<Found> listed;
    } cases[] = {
        {"GPT", "g\nn\n1\n256\n+16M\nt\nEBD0A0A2-B9E5-4433-87C0-68B6B72699C7\nn\n2\n\n+16M\nw\n", 0,
         false, kGptPrimary, {expect}},
        {"GPT, first 34 sectors zeroed",
         "g\nn\n1\n256\n+16M\nt\nEBD0A0A2-B9E5-4433-87C0-68B6B72699C7\nn\n2\n\n+16M\nw\n",
         34 * 4096, false, kGptBackup, {expect}},
        {"GPT, first 34 sectors zeroed, backup header damaged",
         "g\nn\n1\n256\n+16M\nt\nEBD0A0A2-B9E5-4433-87C0-68B6B72699C7\nn\n2\n\n+16M\nw\n",
         34 * 4096, true, kGptNoTable, {}},
        {"MBR", "o\nn\np\n1\n256\n+16M\nt\n7\nn\np\n2\n\n+16M\nw\n", 0, false, kGptNoTable,
         {expect}},
    };
    for (const Case &c : cases) {
        const std::string image = dir.path + "/4k.img";
        std::string log;
        ASSERT_TRUE(Sh("rm -f '" + image + "' && truncate -s " + std::to_string(bytes) + " '" +
                           image + "' && printf '" + c.fdisk + "' | fdisk -b 4096 '" + image + "'",
                       &log))
            << log;
        ASSERT_TRUE(PutNtfs(image, 256, 4096, 256, log, 4096)) << log;
        if (c.zeroed) {
            ASSERT_TRUE(ZeroBytes(image, 0, c.zeroed, log)) << log;
        }
        if (c.damageBackup)
            Flip(image, bytes - 4096 + 20);
        int used = -1;
        uint32_t sectorBytes = 0;
        EXPECT_EQ(Walk(image, used, &sectorBytes), c.listed) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
        // Without a table only the NTFS boot sector tells; with every table
        // gone nothing does.
        EXPECT_EQ(sectorBytes, c.listed.empty() ? 512u : 4096u) << c.name;
    }
}

TEST_F(DiskGptTools, ThreeTebibyteDisk)
{
    const uint64_t disk = 3ull << 31, start = 5000000000ull;  // 3 TiB; far above 2^32 sectors
    const std::string image = dir.path + "/3t.img";
    std::string log;
    if (!Sh("truncate -s " + std::to_string(disk * 512) + " '" + image + "'"))
        GTEST_SKIP() << "no sparse file of 3 TiB here";
    ASSERT_TRUE(MakeDisk(image, disk,
                         "-a 8 -n 1:2048:+16M -t 1:0700 -n 2:" + std::to_string(start) +
                             ":+16M -t 2:0700",
                         log))
        << log;
    ASSERT_TRUE(PutNtfs(image, 2048, 32768, 2048, log)) << log;
    ASSERT_TRUE(PutNtfs(image, start, 32768, 0, log)) << log;
    const std::vector<Found> expect = {Small(2048, 32768), {start, 32768, 0xFFFFFFFFu, 32768, true}};
    int used = -1;
    EXPECT_EQ(Walk(image, used), expect);
    EXPECT_EQ(used, kGptPrimary);
    // The first sectors gone: the backup header in the disk's last sector.
    ASSERT_TRUE(ZeroBytes(image, 0, 34 * 512, log)) << log;
    EXPECT_EQ(Walk(image, used), expect);
    EXPECT_EQ(used, kGptBackup);
}

}  // namespace

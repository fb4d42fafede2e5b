// GUID partition tables made by sgdisk on sparse image files, with NTFS
// volumes made by mkntfs; skipped when either tool is missing.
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

// An NTFS volume of `sectors` sectors formatted on its own file, then put at
// `start` of the image. `hidden` is what its boot sector records as its
// start (a 32-bit field).
bool PutNtfs(const std::string &image, uint64_t start, uint64_t sectors, uint64_t hidden,
             std::string &log)
{
    const std::string vol = image + ".vol";
    return Sh("truncate -s " + std::to_string(sectors * 512) + " '" + vol +
                  "' && mkntfs -F -Q -s 512 -p " + std::to_string(hidden) + " -H 255 -S 63 '" +
                  vol + "' && dd if='" + vol + "' of='" + image +
                  "' bs=64K oflag=seek_bytes seek=" + std::to_string(start * 512) +
                  " conv=notrunc,sparse status=none && rm -f '" + vol + "'",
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

// The drives listed for the image file, and the copy of the table used.
std::vector<Found> Walk(const std::string &image, int &used)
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
    tagQuorvelDriveInfo *head = ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes);
    for (auto *n = head; n; n = n->next) {
        EXPECT_EQ(n->bType, 0x07);
        out.push_back({n->qwStartSector, n->qwNoOfSectors, n->dwStartSector, n->dwNoOfSectors,
                       DriveBeyond32Bit(n)});
    }
    DeleteList(head, nullptr);
    DeleteList(ReturnGptDrivesList(&disk, &used), nullptr);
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
    } cases[] = {
        {"primary header", 512 + 20, false, kGptBackup, listed},
        {"primary entry array", 1024 + 128 + 60, false, kGptBackup, listed},
        {"backup header", kSmallDisk * 512 - 512 + 20, false, kGptPrimary, listed},
        {"table gone", 0, true, kGptNoTable, {}},
    };
    for (const Case &c : cases) {
        const std::string image = SmallDisk();
        ASSERT_FALSE(image.empty());
        if (c.flipAt)
            Flip(image, c.flipAt);
        std::string log;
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

}  // namespace

// The partition walk on the start of real Windows-made disks, when the
// sample images are present.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "disk/diskclas.h"
#include "disk/image.h"
#include "util/list.h"

namespace {

const std::string kSamples = QUORVEL_SOURCE_DIR "/../shared/samples";

// The first `bytes` bytes of a compressed sample.
std::vector<uint8_t> Head(const std::string &gz, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    FILE *p = popen(("gzip -dc '" + gz + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return {};
    size_t got = std::fread(out.data(), 1, bytes, p);
    pclose(p);
    out.resize(got);
    return out;
}

std::vector<tagQuorvelDriveInfo> Walk(std::vector<uint8_t> bytes)
{
    BiosDetachAll();
    uint8_t drive = BiosAttachDrive(MakeMemoryImage(std::move(bytes)));
    PhysDisk disk;
    disk.SetDisk(drive);
    tagQuorvelDriveInfo *head = ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes);
    std::vector<tagQuorvelDriveInfo> out;
    for (auto *n = head; n; n = n->next)
        out.push_back(*n);
    DeleteList(head, nullptr);
    BiosDetachAll();
    return out;
}

TEST(DiskSamples, MasterBootRecordAndVolumeImage)
{
    const std::string gz = kSamples + "/ntfs-lastaccess.raw.gz";
    struct stat st;
    if (stat(gz.c_str(), &st) != 0)
        GTEST_SKIP() << "no sample images";
    std::vector<uint8_t> start = Head(gz, 129 * 512);
    ASSERT_EQ(start.size(), 129u * 512);

    // The whole disk: one NTFS partition at sector 128 (the MBR has boot code).
    auto disk = Walk(start);
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk[0].dwStartSector, 128u);
    EXPECT_EQ(disk[0].dwNoOfSectors, 518144u);
    EXPECT_EQ(disk[0].bType, 0x07);

    // Its volume alone, as a partition image: one volume at sector 0 that
    // spans the partition (its counted sectors and the backup boot sector).
    std::vector<uint8_t> volume(start.begin() + 128 * 512, start.end());
    auto vol = Walk(volume);
    ASSERT_EQ(vol.size(), 1u);
    EXPECT_EQ(vol[0].dwStartSector, 0u);
    EXPECT_EQ(vol[0].dwNoOfSectors, 518144u);
    EXPECT_EQ(vol[0].bType, 0x07);
}

}  // namespace

// `quorvel --list` of disks partitioned with a GUID partition table (made by
// sgdisk; skipped without it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/run_binary.h"

namespace {

bool Sh(const std::string &cmd)
{
    return std::system(("PATH=\"$PATH:/usr/sbin:/sbin\"; export PATH; { " + cmd + "; } >/dev/null 2>&1")
                           .c_str()) == 0;
}

}  // namespace

TEST(GptListing, SameLinesAsTheMbrDisk)
{
    if (SamplesDir().empty())
        GTEST_SKIP() << "no sample images";
    if (!Sh("command -v sgdisk"))
        GTEST_SKIP() << "sgdisk missing";
    TempDir dir;
    const std::string mbr = Gunzip(SamplesDir() + "/ntfs-lastaccess.raw.gz", dir.path);
    ASSERT_FALSE(mbr.empty());
    // The sample's volume (sectors 128 .. 128 + 518144) as the only
    // partition of a GPT disk, at another start.
    const std::string gpt = dir.path + "/gpt.img";
    ASSERT_TRUE(Sh("truncate -s " + std::to_string((2048 + 518144 + 2048) * 512) + " '" + gpt +
                   "' && sgdisk -n 1:2048:" + std::to_string(2048 + 518144 - 1) + " -t 1:0700 '" +
                   gpt + "' && dd if='" + mbr + "' of='" + gpt +
                   "' bs=512 skip=128 seek=2048 count=518144 conv=notrunc,sparse status=none"));

    RunResult fromMbr = RunQuorvel({"--list", mbr});
    RunResult fromGpt = RunQuorvel({"--list", gpt});
    ASSERT_EQ(fromMbr.status, 0) << fromMbr.err;
    ASSERT_EQ(fromGpt.status, 0) << fromGpt.err;
    EXPECT_EQ(fromGpt.err, "");
    EXPECT_GT(fromMbr.out.size(), 1000u);
    EXPECT_EQ(fromGpt.out, fromMbr.out);

    // The table gone, the protective MBR left: nothing to list, and the
    // search is offered.
    ASSERT_TRUE(Sh("sgdisk -z '" + gpt + "'"));
    RunResult gone = RunQuorvel({"--list", gpt});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("Partition Table Corrupt Search for Logical Drives\n"), std::string::npos)
        << gone.err;
    // The search finds the volume all the same.
    RunResult searched = RunQuorvel({"--list", "--search", gpt});
    ASSERT_EQ(searched.status, 0) << searched.err;
    EXPECT_EQ(searched.out, fromMbr.out);
}

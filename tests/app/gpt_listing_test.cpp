// `quorvel --list` and the "Logical Drives" route of disks partitioned with a
// GUID partition table (made by sgdisk; skipped without it).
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

// The demo disk's two NTFS volumes (sectors 2048 and 73728) as the
// partitions of a GUID partition table, with room at the end for its backup.
std::string DemoAsGpt(const TempDir &dir, std::string &demo)
{
    demo = Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path);
    const std::string gpt = dir.path + "/gpt.img";
    if (demo.empty() ||
        !Sh("cp --sparse=always '" + demo + "' '" + gpt + "' && truncate -s +1M '" + gpt +
            "' && dd if=/dev/zero of='" + gpt + "' bs=512 count=1 conv=notrunc status=none" +
            " && sgdisk -o -n 1:2048:43007 -t 1:0700 -n 2:73728:98303 -t 2:0700 '" + gpt + "'"))
        return "";
    return gpt;
}

// Zeroes the first 34 sectors: the master boot record, the primary header
// and its array.
bool LoseFirstSectors(const std::string &image)
{
    return Sh("dd if=/dev/zero of='" + image + "' bs=512 count=34 conv=notrunc status=none");
}

// Changes a byte of the backup header (in the image's last sector).
bool DamageBackupHeader(const std::string &image)
{
    return Sh("size=$(stat -c %s '" + image + "') && printf '\\377' | dd of='" + image +
              "' bs=1 seek=$((size - 512 + 20)) conv=notrunc status=none");
}

const char kNote[] = "quorvel: the primary partition table is lost; the partitions are taken from"
                     " the backup GPT at the end of the disk\n";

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

TEST(GptListing, BackupTableNoteOnStderr)
{
    if (!Sh("command -v sgdisk"))
        GTEST_SKIP() << "sgdisk missing";
    TempDir dir;
    std::string demo;
    const std::string gpt = DemoAsGpt(dir, demo);
    ASSERT_FALSE(gpt.empty());
    RunResult fromMbr = RunQuorvel({"--list", demo});
    ASSERT_EQ(fromMbr.status, 0) << fromMbr.err;
    // Each case damages the disk further.
    struct Case {
        std::string name;
        bool lose, damage;
        int status;
        std::string out;      // the listing, or "" when there is none
        std::string err;      // all of stderr, or
        std::string errHas;   // a part of it
    } cases[] = {
        {"intact", false, false, 0, fromMbr.out, "", ""},
        {"first sectors lost", true, false, 0, fromMbr.out, kNote, ""},
        {"first sectors lost, backup damaged", true, true, 1, "", "",
         "Partition Table Corrupt Search for Logical Drives\n"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(!c.lose || LoseFirstSectors(gpt)) << c.name;
        ASSERT_TRUE(!c.damage || DamageBackupHeader(gpt)) << c.name;
        RunResult r = RunQuorvel({"--list", gpt});
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        if (c.errHas.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        } else {
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << r.err;
            EXPECT_EQ(r.err.find("backup GPT"), std::string::npos) << c.name << r.err;
        }
    }
}

TEST(GptListing, BackupTableBoxBeforeLogicalDrives)
{
    if (!Sh("command -v sgdisk"))
        GTEST_SKIP() << "sgdisk missing";
    TempDir dir;
    std::string demo;
    const std::string gpt = DemoAsGpt(dir, demo);
    ASSERT_FALSE(gpt.empty());
    ASSERT_TRUE(LoseFirstSectors(gpt));
    // Disk 1, " Use Partition Information ": the box; "  Ok  ": the list.
    // The first volume opened and left, the list comes back without the box.
    RunResult r = RunQuorvel({gpt}, "Enter Enter dump Enter dump Enter Esc Enter Down dump Esc Esc Esc Enter");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 4u) << r.err;  // with the one at the end

    const Snapshot &box = r.shots[0];
    // A frame from (8, 15) to (15, 55), as wide as the longer line and 4.
    EXPECT_EQ(box.Text(8, 15, 1), "\u250c");
    EXPECT_EQ(box.Text(8, 55, 1), "\u2510");
    EXPECT_EQ(box.Text(15, 15, 1), "\u2514");
    EXPECT_EQ(box.Text(15, 55, 1), "\u2518");
    EXPECT_EQ(box.Text(9, 16, 39), "     Primary Partition Table Lost      ");
    EXPECT_EQ(box.Text(10, 16, 39), " Partitions Taken from the Backup GPT  ");
    EXPECT_TRUE(box.AllAttr(9, 16, 39, 0x70));
    EXPECT_NE(box.Text(13, 16, 39).find("Ok"), std::string::npos);
    EXPECT_EQ(box.FindRow("Logical Drives"), 0);

    for (int i : {1, 2}) {
        const Snapshot &list = r.shots[i];
        EXPECT_EQ(list.FindRow("Primary Partition Table Lost"), 0) << i;
        EXPECT_EQ(list.FindRow("Backup GPT"), 0) << i;
        EXPECT_NE(list.FindRow("Logical Drives"), 0) << i;
        EXPECT_EQ(list.Text(10, 17, 24), "Logical Drive 1     20MB") << i;
        EXPECT_EQ(list.Text(11, 17, 24), "Logical Drive 2     12MB") << i;
    }
    EXPECT_EQ(r.shots[1].Attr(10, 17), 0x0F);
    EXPECT_EQ(r.shots[2].Attr(11, 17), 0x0F);  // after Down
}

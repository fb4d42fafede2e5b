// Lost directories: one placeholder BRIMnnnn under the root per missing
// parent, holding that parent's orphans; a search that resumes where it
// stopped; Esc stops it with a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/stop_reporter.h"
#include "ntfs/nt.h"
#include "platform/headless.h"
#include "test_pool_support.h"

using ntbtest::Entry;
using ntbtest::HandPool;
using ntbtest::Name83;

namespace {

TEST(LostDirectories, OnePlaceholderPerMissingParent)
{
    HandPool p;
    p.Add(Entry(20, 5, "DOCS", true));
    p.Add(Entry(21, 20, "A.TXT"));
    p.Add(Entry(30, 900, "ONE.TXT", false, true));
    p.Add(Entry(31, 900, "TWO.TXT", false, true));
    p.Add(Entry(32, 0, "NOPARENT.TXT"));  // parent 0: never a placeholder
    p.Add(Entry(33, 900, "SUB", true, true));
    p.Add(Entry(34, 33, "INSUB.TXT", false, true));  // parent 33 is in the pool
    p.Add(Entry(35, 21, "UNDERFILE"));  // 21 is a file, not a directory
    p.v.FindHangingDirEntries();

    std::vector<tagNTDIR> pool = p.Pool();
    ASSERT_EQ(pool.size(), 10u);
    EXPECT_EQ(p.v.GetNoOfHangingEntries(), 2u);
    EXPECT_EQ(p.v.LostSearchPosition(), 10u * 44);
    tagNTDIR want900{};
    std::strcpy(want900.bFileName, "BRIM0000");
    want900.bAttribute = 0x10;
    want900.dwFileId = 900;
    want900.dwParentId = 5;
    want900.bIsHanging = 1;
    EXPECT_EQ(std::memcmp(&pool[8], &want900, sizeof want900), 0) << Name83(pool[8]);
    EXPECT_EQ(Name83(pool[9]), "BRIM0001");
    EXPECT_EQ(uint32_t(pool[9].dwFileId), 21u);
    EXPECT_EQ(p.v.FindParent(900), 1);

    uint16_t h = 0;
    uint32_t len = 0;
    p.v.ShowDeletedEntries(1);
    p.v.FillDirEntriesForParentID(900, h, len, 0);
    EXPECT_EQ(len, 3u * 44);
    ReleaseMemory(h);

    // Again: only what was added since is examined, and nothing is found.
    p.v.FindHangingDirEntries();
    EXPECT_EQ(p.Pool().size(), 10u);
    p.Add(Entry(36, 901, "LATE.TXT"));
    p.Add(Entry(37, 900, "LATE2.TXT"));
    p.v.FindHangingDirEntries();
    pool = p.Pool();
    ASSERT_EQ(pool.size(), 13u);
    EXPECT_EQ(Name83(pool[12]), "BRIM0002");
    EXPECT_EQ(uint32_t(pool[12].dwFileId), 901u);
    EXPECT_EQ(p.v.LostSearchPosition(), 13u * 44);
}

TEST(LostDirectories, NoneWhenEveryParentExists)
{
    HandPool p;
    p.Add(Entry(20, 5, "D", true));
    p.Add(Entry(21, 20, "F"));
    p.Add(Entry(22, 20, "E", true, true));
    p.Add(Entry(23, 22, "G", false, true));
    p.v.FindHangingDirEntries();
    EXPECT_EQ(p.v.GetNoOfHangingEntries(), 0u);
    EXPECT_EQ(p.v.LostSearchPosition(), 4u * 44);
    EXPECT_EQ(p.Pool().size(), 4u);
}

// Past BRIM9999 the number keeps to eight characters.
TEST(LostDirectories, NamesBeyondBrim9999)
{
    HandPool p;
    p.v.SetHangingEntryCount(9999);
    p.Add(Entry(30, 800, "A"));
    p.Add(Entry(31, 801, "B"));
    p.v.FindHangingDirEntries();
    p.v.SetHangingEntryCount(999999);
    p.Add(Entry(32, 802, "C"));
    p.Add(Entry(33, 803, "D"));
    p.v.FindHangingDirEntries();
    std::vector<tagNTDIR> pool = p.Pool();
    ASSERT_EQ(pool.size(), 8u);
    EXPECT_EQ(Name83(pool[2]), "BRIM9999");
    EXPECT_EQ(Name83(pool[3]), "BR010000");
    EXPECT_EQ(Name83(pool[6]), "BR999999");
    EXPECT_EQ(Name83(pool[7]), "B1000000");
}

// A stop while searching: the warning is shown, the record being examined
// stays the next one, and the next search continues there without making a
// second placeholder for it.
TEST(LostDirectories, EscStopsAndTheSearchResumes)
{
    HandPool p;
    p.Add(Entry(30, 900, "A"));
    p.Add(Entry(31, 901, "B"));
    p.Add(Entry(32, 900, "C"));
    nttest::StoppingReporter stop(1);
    p.v.SetReporter(&stop);
    testing::internal::CaptureStderr();
    p.v.FindHangingDirEntries();
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Warning"), std::string::npos) << shown;
    EXPECT_NE(shown.find("by selecting option  : Find lost Dir/Files"), std::string::npos);
    EXPECT_EQ(p.v.LostSearchPosition(), 0u);
    EXPECT_EQ(p.v.GetNoOfHangingEntries(), 1u);  // record 0's parent was handled

    p.v.SetReporter(nullptr);
    p.v.FindHangingDirEntries();
    std::vector<tagNTDIR> pool = p.Pool();
    ASSERT_EQ(pool.size(), 5u);
    EXPECT_EQ(uint32_t(pool[3].dwFileId), 900u);
    EXPECT_EQ(uint32_t(pool[4].dwFileId), 901u);
    EXPECT_EQ(Name83(pool[4]), "BRIM0001");
    EXPECT_EQ(p.v.LostSearchPosition(), 5u * 44);
}

}  // namespace

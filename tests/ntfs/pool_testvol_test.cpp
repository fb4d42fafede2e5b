// The pools of the committed test volumes (made by mkntfs and ntfs-3g)
// against what The Sleuth Kit saw in them: every file and directory under
// its parent, live or deleted, with its size, its 8.3 name or a unique alias,
// and its long name; on the damaged volume, lost and hidden entries found.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ntfs/nt.h"
#include "test_boot_mft_support.h"
#include "test_pool_support.h"

using ntbtest::Name83;
using ntbtest::Opened;

namespace {

bool Is83(const std::string &n)
{
    size_t dot = n.find('.');
    std::string base = n.substr(0, dot), ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    for (char c : base + ext)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string("!#$%&'()-@^_`{}~").find(c) != std::string::npos))
            return false;
    return true;
}

// The long names of the whole pool at once are those of each entry alone.
void ExpectSameLongNames(Opened &vol)
{
    std::vector<std::string> all = vol.v.GetPoolLongNamesUtf8();
    ASSERT_EQ(all.size(), vol.pool.size());
    for (size_t k = 0; k < all.size(); k++) {
        const tagNTDIR &e = vol.pool[k];
        const std::string one =
            e.bIsHanging ? std::string() : vol.v.GetLongNameUtf8(e.dwFileId, e.dwParentId);
        EXPECT_EQ(all[k], one) << "pool record " << k;
    }
}

class TestVolumePool : public ::testing::TestWithParam<const char *> {};

TEST_P(TestVolumePool, EveryEntryOnceWithItsNamesAndSize)
{
    std::vector<uint8_t> image = nttest::TestVolume(GetParam());
    if (image.empty()) GTEST_SKIP() << "data/testvol/" << GetParam() << ".img.gz absent";
    const std::vector<nttest::ExpectRow> rows = nttest::TestVolumeExpect(GetParam());
    ASSERT_FALSE(rows.empty());
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());

    for (const auto &r : rows) {
        if (r.record == 5) continue;
        SCOPED_TRACE(r.name);
        tagNTDIR e = vol.One(r.record, r.parent);
        EXPECT_EQ(e.bAttribute, r.dir ? 0x10 : 0x20);
        EXPECT_EQ(e.bIsDeleted != 0, r.deleted);
        // The size of the file's own record, the system files' included
        // (NTFS leaves the copies in their directory entries stale).
        if (!r.dir && r.size >= 0) {  // (-1: a file without an unnamed data stream)
            EXPECT_EQ(long(NtEntrySize(e)), r.size);
        }
        if (r.shortName != "-") {
            EXPECT_EQ(Name83(e), r.shortName);
        } else {
            EXPECT_TRUE(Is83(Name83(e))) << Name83(e);
            EXPECT_EQ(vol.v.GetLongNameUtf8(r.record, r.parent), r.name);
        }
    }
    ExpectSameLongNames(vol);
    // 8.3 names are unique in each directory among its live entries.
    std::map<uint32_t, std::set<std::string>> names;
    for (const tagNTDIR &e : vol.pool) {
        if (e.bIsDeleted || e.bIsHanging) continue;
        EXPECT_TRUE(names[uint32_t(e.dwParentId)].insert(Name83(e)).second)
            << Name83(e) << " twice under " << uint32_t(e.dwParentId);
    }
}

INSTANTIATE_TEST_SUITE_P(Committed, TestVolumePool,
                         ::testing::Values("xp-style", "modern", "deleted", "contents", "bigdir"),
                         [](const auto &i) {
                             std::string n = i.param;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// Pool index of the entry of record rec under parent (-1 when none).
long IndexOf(const Opened &vol, uint32_t rec, uint32_t parent)
{
    for (size_t k = 0; k < vol.pool.size(); k++)
        if (vol.pool[k].dwFileId == rec && vol.pool[k].dwParentId == parent) return long(k);
    return -1;
}

// The long names taken from the MFT records while the pool is built are the
// records' own names under each entry's parent: each link of a file with
// links in two directories gets the name it has there. The same names come
// back when every name must be read again (the lookup tables forgotten),
// and an entry changed in place since gets the name of what it names now,
// not the one taken before. (Names read again all at once come from one
// pass over the MFT, the one changed entry's from its record alone.)
TEST(TestVolumeLongNames, LinksUnderTheirOwnParents)
{
    for (const std::string name : {"contents", "bigdir"}) {
        SCOPED_TRACE(name);
        if (nttest::TestVolume(name.c_str()).empty())
            GTEST_SKIP() << "data/testvol/" << name << ".img.gz absent";
        const bool links = name == "contents";
        std::vector<std::string> built;
        long a = -1, b = -1;
        {
            Opened vol(nttest::TestVolume(name.c_str()));
            ASSERT_TRUE(vol.v.IfDirHandleOK());
            built = vol.v.GetPoolLongNamesUtf8();
            ExpectSameLongNames(vol);
            // contents: record 81 is hardlink-a.txt in the root and
            // hardlink-b.txt in LINKED (record 80).
            a = IndexOf(vol, 81, 5);
            b = IndexOf(vol, 81, 80);
            if (links) {
                ASSERT_GE(a, 0);
                ASSERT_GE(b, 0);
                EXPECT_EQ(built[size_t(a)], "hardlink-a.txt");
                EXPECT_EQ(built[size_t(b)], "hardlink-b.txt");
            }
            vol.v.ResetPoolIndex();
            EXPECT_EQ(vol.v.GetPoolLongNamesUtf8(), built);
        }

        // One entry changed behind the tables' back: the second link moved
        // into the first one's directory, or (bigdir) a file entry pointed
        // at the next file of its directory.
        Opened vol(nttest::TestVolume(name.c_str()));
        size_t k = 0;
        tagNTDIR e{};
        std::string expect;
        if (links) {
            k = size_t(b);
            e = vol.pool[k];
            e.dwParentId = 5;
            expect = "hardlink-a.txt";
        } else {
            auto file = [&](size_t j) {
                return vol.pool[j].bAttribute == 0x20 && vol.pool[j].dwFileId >= 16;
            };
            while (k + 1 < vol.pool.size() &&
                   !(file(k) && file(k + 1) && built[k] != built[k + 1] &&
                     vol.pool[k].dwParentId == vol.pool[k + 1].dwParentId))
                k++;
            ASSERT_LT(k + 1, vol.pool.size());
            e = vol.pool[k];
            e.dwFileId = vol.pool[k + 1].dwFileId;
            expect = built[k + 1];
        }
        vol.v.PutPoolEntry(uint32_t(k), e);
        const std::vector<std::string> changed = vol.v.GetPoolLongNamesUtf8();
        ASSERT_EQ(changed.size(), built.size());
        EXPECT_EQ(changed[k], expect);
        EXPECT_EQ(changed[k], vol.v.GetLongNameUtf8(e.dwFileId, e.dwParentId));
        for (size_t j = 0; j < changed.size(); j++)
            if (j != k) {
                EXPECT_EQ(changed[j], built[j]) << "pool record " << j;
            }
    }
}

// The damaged volume: the children of a wiped deleted directory and of a
// directory record reused by a file are gathered under placeholders that
// carry the old directory's number; the live children of a directory whose
// record reads as BAAD are found under it.
TEST(TestVolumeLost, PlaceholdersAndHiddenChildren)
{
    std::vector<uint8_t> image = nttest::TestVolume("lost-dir");
    if (image.empty()) GTEST_SKIP() << "data/testvol/lost-dir.img.gz absent";
    const std::vector<nttest::ExpectRow> rows = nttest::TestVolumeExpect("lost-dir");
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());
    EXPECT_EQ(vol.v.GetNoOfHangingEntries(), 2u);
    ExpectSameLongNames(vol);
    for (uint32_t lost : {66u, 76u}) {
        std::vector<tagNTDIR> p;
        for (const tagNTDIR &e : vol.With(lost))
            if (e.bIsHanging) p.push_back(e);
        ASSERT_EQ(p.size(), 1u) << lost;
        EXPECT_EQ(uint32_t(p[0].dwParentId), 5u);
        EXPECT_EQ(Name83(p[0]).substr(0, 4), "BRIM");
    }
    for (const auto &r : rows) {
        if (r.record < 16 || r.parent == 11 || r.record == 66) continue;  // 66's record is gone
        SCOPED_TRACE(r.name);
        std::vector<tagNTDIR> hits;
        for (const tagNTDIR &e : vol.With(r.record))
            if (!e.bIsHanging && e.dwParentId == r.parent) hits.push_back(e);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].bIsDeleted != 0, r.deleted);
        if (!r.dir) {
            EXPECT_EQ(long(uint32_t(hits[0].dwFileSize)), r.size);
        }
    }
}

}  // namespace

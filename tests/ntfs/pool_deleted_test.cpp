// The pool of a volume: deleted files and directories found by the MFT scan
// (real sizes, aliases unique beside the live names, dates), files in use
// that a damaged directory record or index block hides, and damaged input
// that must neither crash nor hang the loading.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "ntfs/builder.h"
#include "ntfs/nt.h"
#include "test_pool_support.h"

using namespace ntfsbuild;
using ntbtest::Name83;
using ntbtest::Opened;

namespace {

DataOptions Resident()
{
    DataOptions o;
    o.mode = DataOptions::kResident;
    return o;
}

TEST(DeletedScan, EntriesWithRealSizesNamesAndDates)
{
    VolumeOptions vo;
    vo.time = (1246683968ull + 11644473600ull) * 10000000ull;  // 2009-07-04 05:06:08 UTC
    VolumeBuilder b(vo);
    const uint32_t d = b.AddDir(5, {{"LETTERS", kWin32Dos}});
    const uint32_t live = b.AddFile(d, {{"Report Final.txt", kWin32}}, Pattern(10, 1));
    const uint32_t draft = b.AddFile(d, {{"Report Draft.txt", kWin32}}, Pattern(300, 2), Resident());
    const uint32_t old = b.AddFile(d, {{"Report Old.txt", kWin32}, {"REPORT~1.TXT", kDos}},
                                   Pattern(20, 3), Resident());
    const uint32_t big = b.AddFile(d, {{"big.bin", kPosix}}, Pattern(70000, 4));
    const uint32_t gone = b.AddDir(d, {{"Old Dir", kWin32}});
    const uint32_t inner = b.AddFile(gone, {{"INNER.TXT", kWin32Dos}}, Pattern(5, 5));
    const uint32_t stale = b.AddFile(d, {{"STALE.TXT", kWin32Dos}}, Pattern(7, 6), Resident());
    for (uint32_t r : {draft, old, big, gone, inner}) b.Delete(r);
    b.Delete(stale, true);  // its index entry stays
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());

    struct Want {
        uint32_t rec, parent;
        const char *name;
        uint32_t size;
        bool dir, deleted;
    } wants[] = {
        {live, d, "REPORT~1.TXT", 10, false, false},
        {draft, d, "REPORT~2.TXT", 300, false, true},   // resident: its real length
        {old, d, "REPORT~1.TXT", 20, false, true},      // a real DOS name stays as it is
        {big, d, "BIG.BIN", 70000, false, true},
        {gone, d, "OLDDIR~1", 0, true, true},
        {inner, gone, "INNER.TXT", 5, false, true},
    };
    for (const Want &w : wants) {
        tagNTDIR e = vol.One(w.rec, w.parent);
        EXPECT_EQ(Name83(e), w.name) << w.rec;
        EXPECT_EQ(uint32_t(e.dwFileSize), w.size) << w.name;
        EXPECT_EQ(e.bAttribute, w.dir ? 0x10 : 0x20) << w.name;
        EXPECT_EQ(e.bIsDeleted, w.deleted ? 1 : 0) << w.name;
        EXPECT_EQ(e.bIsHanging, 0);
        EXPECT_EQ(uint32_t(e.wDate), (29 << 9) | (7 << 5) | 4) << w.name;
        EXPECT_EQ(uint32_t(e.wTime), (5 << 11) | (6 << 5) | 4) << w.name;
    }
    // A deleted record still named by an index entry is listed twice: live
    // from the index, deleted from the scan.
    std::vector<tagNTDIR> st = vol.With(stale);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].bIsDeleted + st[1].bIsDeleted, 1);
    // Deleted entries come after every live one.
    bool seenDeleted = false;
    for (const tagNTDIR &e : vol.pool) {
        if (e.bIsHanging) continue;
        if (!e.bIsDeleted) {
            EXPECT_FALSE(seenDeleted) << Name83(e);
        }
        seenDeleted |= e.bIsDeleted != 0;
    }
}

// An entry's date is its record's modification time ($STANDARD_INFORMATION)
// when the record has one; a time of 0 there (never set) leaves the date of
// the name the directory lists it under.
TEST(DeletedScan, DatesFromTheRecordUnlessItHasNone)
{
    VolumeOptions vo;
    vo.time = (1246683968ull + 11644473600ull) * 10000000ull;  // 2009-07-04 05:06:08 UTC
    VolumeBuilder b(vo);
    const uint32_t changed = b.AddFile(5, {{"CHANGED.TXT", kWin32Dos}}, Pattern(10, 1));
    const uint32_t unset = b.AddFile(5, {{"UNSET.TXT", kWin32Dos}}, Pattern(10, 2));
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();
    // The $STANDARD_INFORMATION value starts at 50h of a built record; its
    // modification time is at 8 in it.
    const uint64_t later = (1262401445ull + 11644473600ull) * 10000000ull;  // 2010-01-02 03:04:05
    std::vector<uint8_t> t(8), zero(8, 0);
    for (int i = 0; i < 8; i++) t[i] = uint8_t(later >> (8 * i));
    b.PatchRecord(image, changed, 0x58, t);
    b.PatchRecord(image, unset, 0x58, zero);
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());
    const tagNTDIR c = vol.One(changed, 5), u = vol.One(unset, 5);
    EXPECT_EQ(uint32_t(c.wDate), (30u << 9) | (1 << 5) | 2);
    EXPECT_EQ(uint32_t(c.wTime), (3u << 11) | (4 << 5) | 2);
    EXPECT_EQ(uint32_t(u.wDate), (29u << 9) | (7 << 5) | 4);
    EXPECT_EQ(uint32_t(u.wTime), (5u << 11) | (6 << 5) | 4);
}

struct Damage {
    const char *name;
    void (*apply)(const VolumeBuilder &b, std::vector<uint8_t> &image, uint32_t dir);
};
void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

class HiddenByDamage : public ::testing::TestWithParam<Damage> {};

// Files in use whose directory record or index block is damaged are still
// found, live, under their directory, each once; and so are the files of a
// subdirectory found that way.
TEST_P(HiddenByDamage, FilesInUseAreFoundUnderTheirDirectory)
{
    VolumeBuilder b;
    IndexOptions blocks;
    blocks.mode = IndexOptions::kBlocks;
    blocks.maxEntriesPerBlock = 4;
    const uint32_t dir = b.AddDir(5, {{"Photos 2004", kWin32}, {"PHOTOS~1", kDos}}, blocks);
    std::vector<uint32_t> files;
    for (int i = 0; i < 14; i++)
        files.push_back(b.AddFile(dir, {{"pic" + std::to_string(100 + i) + ".jpg", kPosix}},
                                  Pattern(100 + i, uint8_t(i))));
    const uint32_t sub = b.AddDir(dir, {{"SCANS", kWin32Dos}});
    const uint32_t scan = b.AddFile(sub, {{"SCAN001.PNG", kWin32Dos}}, Pattern(3000, 9));
    const uint32_t del = b.AddFile(dir, {{"GONE.TXT", kWin32Dos}}, Pattern(9, 9));
    b.Delete(del);
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();
    GetParam().apply(b, image, dir);
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());

    ASSERT_EQ(vol.With(dir).size(), 1u);
    for (size_t i = 0; i < files.size(); i++) {
        tagNTDIR e = vol.One(files[i], dir);
        EXPECT_EQ(Name83(e), "PIC" + std::to_string(100 + i) + ".JPG");
        EXPECT_EQ(uint32_t(e.dwFileSize), 100 + i);
        EXPECT_EQ(e.bIsDeleted, 0);
    }
    EXPECT_EQ(vol.One(sub, dir).bAttribute, 0x10);
    EXPECT_EQ(uint32_t(vol.One(scan, sub).dwFileSize), 3000u);
    EXPECT_EQ(vol.One(del, dir).bIsDeleted, 1);
    EXPECT_EQ(vol.Under(dir).size(), files.size() + 2);
    EXPECT_EQ(vol.v.GetNoOfHangingEntries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenByDamage,
    ::testing::Values(
        Damage{"DirectoryRecordBad",
               [](const VolumeBuilder &b, std::vector<uint8_t> &img, uint32_t dir) {
                   b.PatchRecord(img, dir, 0, {'B', 'A', 'A', 'D'});
               }},
        Damage{"IndexBlockUnsigned",
               [](const VolumeBuilder &b, std::vector<uint8_t> &img, uint32_t dir) {
                   int64_t at = b.StreamToImage(b.IndexRuns(dir), 4096);  // the second block
                   ASSERT_GE(at, 0);
                   VolumeBuilder::PatchBytes(img, uint64_t(at), {'X', 'X', 'X', 'X'});
               }}),
    [](const auto &i) { return std::string(i.param.name); });

// Bytes of the MFT and of index blocks overwritten at random: loading ends,
// the root is never an entry, and no directory is its own ancestor.
TEST(DamagedInput, LoadingEndsAndThePoolStaysATree)
{
    VolumeBuilder b;
    IndexOptions blocks;
    blocks.mode = IndexOptions::kBlocks;
    blocks.maxEntriesPerBlock = 6;
    std::vector<uint32_t> dirs{5};
    for (int i = 0; i < 6; i++)
        dirs.push_back(b.AddDir(dirs[size_t(i) / 2], {{"Directory " + std::to_string(i), kWin32}},
                                blocks));
    for (int i = 0; i < 60; i++) {
        uint32_t r = b.AddFile(dirs[size_t(i) % dirs.size()],
                               {{"file " + std::to_string(i) + ".dat", kWin32}},
                               Pattern(size_t(i) * 97, uint8_t(i)));
        if (i % 5 == 0) b.Delete(r);
    }
    b.Delete(dirs[6]);
    const std::vector<uint8_t> clean = b.Build();
    ASSERT_FALSE(clean.empty()) << b.LastError();

    // Byte ranges worth damaging: the records in use and the index blocks.
    std::vector<std::pair<uint64_t, uint64_t>> areas;
    for (uint32_t r = 5; r < b.MftRecordCount(); r++) {
        uint64_t sec[2];
        if (r > 5 && r < 16) continue;
        if (b.RecordSectors(r, sec))
            for (uint64_t s : sec) areas.push_back({s * 512, 510});
    }
    for (uint32_t d : dirs)
        for (const Extent &e : b.IndexRuns(d))
            areas.push_back({e.lcn * b.ClusterBytes(), e.len * b.ClusterBytes()});

    for (unsigned seed = 1; seed <= 300; seed++) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> img = clean;
        const int hits = 1 + int(rng() % 60);
        for (int k = 0; k < hits; k++) {
            const auto &a = areas[rng() % areas.size()];
            const uint64_t at = a.first + rng() % a.second;
            img[at] = (rng() % 3 == 0) ? 0 : uint8_t(rng());
        }
        Opened vol(std::move(img));
        if (!vol.v.IfDirHandleOK()) continue;
        EXPECT_LT(vol.pool.size(), 5000u) << "seed " << seed;
        for (const tagNTDIR &e : vol.pool) {
            EXPECT_NE(uint32_t(e.dwFileId), 5u) << "seed " << seed;
            if (e.bAttribute != 0x10) continue;
            // Walk up through directory entries: the root, a lost parent or
            // a dead end comes before the pool runs out.
            std::set<uint32_t> seen{e.dwFileId};
            uint32_t up = e.dwParentId;
            tagNTDIR pe;
            while (up != 5 && vol.v.GetDirEntryById(up, pe)) {
                ASSERT_TRUE(seen.insert(up).second) << "seed " << seed << ": loop at " << up;
                up = pe.dwParentId;
            }
        }
    }
}

}  // namespace

// The deep scan of a volume that opened from its MFT: FILE records the MFT
// does not account for become deleted entries numbered apart from the MFT's,
// under the directories found with them, or under a lost directory; records
// claiming one name in one directory are all kept, the newest first.
#include <algorithm>
#include <functional>
#include <map>

#include "ntfs/builder.h"
#include "ntfs/ntnames.h"
#include "ntfs/stop_reporter.h"
#include "test_boot_mft_support.h"
#include "xms/xms.h"

using namespace nttest;
using namespace ntfsbuild;

namespace {

// A volume, and copies of its records placed where its MFT does not reach
// (as the records of an older MFT lie there), each patched as a case wants.
struct OldRecords {
    VolumeOptions o;
    VolumeBuilder b{o};
    std::vector<uint8_t> img;
    uint64_t next = 6000;  // free sectors of the volume for the copies

    // Places a copy of record r; patch gets the copy (raw, its update
    // sequence in place) and the offset of its first $FILE_NAME value and
    // of its $STANDARD_INFORMATION value.
    void Place(uint32_t r, const std::function<void(uint8_t *, uint16_t, uint16_t)> &patch)
    {
        uint64_t sec[2];
        ASSERT_TRUE(b.RecordSectors(r, sec));
        uint8_t *copy = &img[next * 512];
        std::memcpy(copy, &img[sec[0] * 512], 512);
        std::memcpy(copy + 512, &img[sec[1] * 512], 512);
        uint8_t fixed[kMaxRecordBytes] = {};
        std::memcpy(fixed, copy, 1024);
        ASSERT_TRUE(NtFixupFileRecord(fixed));
        uint16_t name = 0, info = 0, it = 0;
        NtAttr a;
        while (NtNextAttribute(fixed, it, a)) {
            if (a.type == 0x30 && !name) name = a.valueOff;
            if (a.type == 0x10 && !info) info = a.valueOff;
        }
        ASSERT_TRUE(name && info && info + 16 < 510 && name + 8 < 510);
        patch(copy, name, info);
        next += 2;
    }
};

void SetSeq(uint8_t *rec, uint16_t seq) { rec[0x10] = uint8_t(seq); rec[0x11] = uint8_t(seq >> 8); }
uint16_t Seq(const uint8_t *rec) { return uint16_t(rec[0x10] | rec[0x11] << 8); }
void Put64(uint8_t *p, uint64_t v) { for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i)); }

// The entries the deep scan added (record numbers past the MFT's), in pool order.
std::vector<tagNTDIR> Found(NTFileSys &v, uint32_t before)
{
    std::vector<tagNTDIR> out;
    const std::vector<tagNTDIR> pool = Pool(v);
    for (size_t k = before; k < pool.size(); k++) out.push_back(pool[k]);
    return out;
}

TEST(DeepScan, AddsTheRecordsTheMftDoesNotAccountFor)
{
    OldRecords old;
    const uint32_t kept = old.b.AddFile(5, {{"KEPT.TXT", kWin32Dos}}, Pattern(3000, 1));
    old.img = old.b.Build();
    ASSERT_FALSE(old.img.empty()) << old.b.LastError();
    struct Case {
        const char *what;
        uint32_t record;
        std::function<void(uint8_t *, uint16_t, uint16_t)> patch;
        const char *name;  // the entry expected, or null for none
    } cases[] = {
        {"a copy of the MFT's record, as it is", kept, [](uint8_t *, uint16_t, uint16_t) {}, nullptr},
        {"an older incarnation of it (another sequence number)", kept,
         [](uint8_t *r, uint16_t, uint16_t) { SetSeq(r, uint16_t(Seq(r) + 7)); }, "KEPT~2.TXT"},
        {"a record numbered past the MFT's end", kept,
         [](uint8_t *r, uint16_t, uint16_t) { r[0x2C] = 0xF4; r[0x2D] = 0x01; }, "KEPT~3.TXT"},
    };
    for (const Case &c : cases) old.Place(c.record, c.patch);
    Drive d(old.img);
    auto v = Volume(d, 0, old.o.totalSectors);
    EXPECT_EQ(Open(*v), "");
    ASSERT_NE(v->Mft().Handle(), 0);
    const uint32_t before = v->PoolCount();
    const NtDeepScan r = v->DeepScan();
    EXPECT_EQ(r.outcome, NtDeepScan::kDone);
    const std::vector<tagNTDIR> found = Found(*v, before);
    // (The mirror's copies of records 0 to 3 are copies too: not added.)
    std::vector<std::string> names;
    for (const tagNTDIR &e : found) names.push_back(EntryName(e));
    std::vector<std::string> want;
    for (const Case &c : cases)
        if (c.name) want.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, want);
    for (const tagNTDIR &e : found) {
        SCOPED_TRACE(EntryName(e));
        EXPECT_GE(+e.dwFileId, 1000000u);  // numbered apart from the MFT's records
        EXPECT_EQ(+e.dwParentId, 5u);      // the root keeps its number
        EXPECT_EQ(+e.bIsDeleted, 1);
        EXPECT_EQ(+e.dwFileSize, 3000u);
        ExpectPlannedReadAsReadMftRecord(*v, e.dwFileId);
    }
    EXPECT_EQ(r.added, found.size());
    EXPECT_EQ(v->DeepScan().outcome, NtDeepScan::kAlreadyDone);
}

TEST(DeepScan, RecordsClaimingOneNameAreKeptNewestFirst)
{
    OldRecords old;
    const uint32_t f = old.b.AddFile(5, {{"SAME.TXT", kWin32Dos}}, Pattern(100, 3));
    old.img = old.b.Build();
    ASSERT_FALSE(old.img.empty()) << old.b.LastError();
    // Three older incarnations of SAME.TXT, modified in 2010, 2015 and 2012
    // (found in that order); the MFT's own SAME.TXT keeps its name.
    const uint64_t year = 315576000000000ull, y2010 = 129067776000000000ull;
    for (int k : {0, 5, 2})
        old.Place(f, [&](uint8_t *r, uint16_t, uint16_t info) {
            SetSeq(r, uint16_t(Seq(r) + 1 + k));
            Put64(r + info + 8, y2010 + uint64_t(k) * year);
        });
    Drive d(old.img);
    auto v = Volume(d, 0, old.o.totalSectors);
    Open(*v);
    const uint32_t before = v->PoolCount();
    ASSERT_EQ(v->DeepScan().outcome, NtDeepScan::kDone);
    const std::vector<tagNTDIR> found = Found(*v, before);
    ASSERT_EQ(found.size(), 3u);
    const char *const names[] = {"SAME~2.TXT", "SAME~3.TXT", "SAME~4.TXT"};
    const unsigned years[] = {2015, 2012, 2010};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(EntryName(found[i]), names[i]);
        NtCivilTime t;
        ASSERT_TRUE(v->GetPoolEntryTime(before + uint32_t(i), found[i], t));
        EXPECT_EQ(t.year, years[i]);
        EXPECT_EQ(v->GetEntryLongNameUtf8(found[i]), "");  // (an 8.3 name only)
    }
}

TEST(DeepScan, FoundFilesKeepTheirFoundDirectory)
{
    OldRecords old;
    const uint32_t dir = old.b.AddDir(5, {{"OLDDIR", kWin32Dos}});
    const uint32_t a = old.b.AddFile(dir, {{"Letter to Ann.txt", kWin32}}, Pattern(1500, 4));
    const uint32_t c = old.b.AddFile(dir, {{"C.TXT", kWin32Dos}}, Pattern(40, 5));
    old.img = old.b.Build();
    ASSERT_FALSE(old.img.empty()) << old.b.LastError();
    // The directory as it was freed (flags 2, its sequence number raised by
    // one), numbered past the MFT's end; its files name it by that number
    // and the sequence number it had in use.
    const uint32_t oldNumber = 900;
    uint16_t dirSeq = 0;
    old.Place(dir, [&](uint8_t *r, uint16_t, uint16_t) {
        dirSeq = Seq(r);
        SetSeq(r, uint16_t(dirSeq + 1));
        r[0x16] = 2;
        r[0x2C] = uint8_t(oldNumber);
        r[0x2D] = uint8_t(oldNumber >> 8);
    });
    auto inOldDir = [&](uint32_t parent, uint16_t number) {
        return [=](uint8_t *r, uint16_t name, uint16_t) {
            SetSeq(r, uint16_t(Seq(r) + 3));
            r[0x16] = 0;
            r[0x2C] = uint8_t(number);
            r[0x2D] = uint8_t(number >> 8);
            std::memset(r + name, 0, 8);
            r[name] = uint8_t(parent);
            r[name + 1] = uint8_t(parent >> 8);
            r[name + 6] = uint8_t(dirSeq);
            r[name + 7] = uint8_t(dirSeq >> 8);
        };
    };
    old.Place(a, inOldDir(oldNumber, 901));
    old.Place(c, inOldDir(777, 902));  // a directory no found record holds (where no
                                       // other C.TXT is: its name stays)
    Drive d(old.img);
    auto v = Volume(d, 0, old.o.totalSectors);
    Open(*v);
    const uint32_t before = v->PoolCount();
    ASSERT_EQ(v->DeepScan().outcome, NtDeepScan::kDone);
    std::map<std::string, tagNTDIR> byName;
    for (const tagNTDIR &e : Found(*v, before)) byName[EntryName(e)] = e;
    ASSERT_TRUE(byName.count("OLDDIR~2") && byName.count("LETTER~1.TXT") && byName.count("C.TXT"))
        << [&] { std::string s; for (auto &kv : byName) s += kv.first + " "; return s; }();
    const tagNTDIR &found = byName["OLDDIR~2"];  // (beside the MFT's OLDDIR)
    EXPECT_EQ(+found.bAttribute, 0x10);
    EXPECT_EQ(+found.dwParentId, 5u);
    EXPECT_EQ(+byName["LETTER~1.TXT"].dwParentId, +found.dwFileId);
    EXPECT_EQ(v->GetEntryLongNameUtf8(byName["LETTER~1.TXT"]), "Letter to Ann.txt");
    // The lost one: a placeholder numbered apart, under the root.
    const uint32_t lost = byName["C.TXT"].dwParentId;
    EXPECT_GE(lost, 1000000u);
    tagNTDIR brim;
    ASSERT_TRUE(v->GetDirEntryById(lost, brim));
    EXPECT_EQ(+brim.bIsHanging, 1);
    EXPECT_EQ(std::string(brim.bFileName, 4), "BRIM");
}

TEST(DeepScan, AStopAddsNothingAndAVolumeWithoutMftIsLeftAlone)
{
    OldRecords old;
    const uint32_t f = old.b.AddFile(5, {{"ONE.TXT", kWin32Dos}}, Pattern(10, 6));
    old.img = old.b.Build();
    ASSERT_FALSE(old.img.empty());
    old.Place(f, [](uint8_t *r, uint16_t, uint16_t) { SetSeq(r, uint16_t(Seq(r) + 1)); });
    {
        nttest::StoppingReporter stop(1);
        Drive d(old.img);
        auto v = Volume(d, 0, old.o.totalSectors);
        Open(*v);
        v->SetReporter(&stop);
        const uint32_t before = v->PoolCount();
        EXPECT_EQ(v->DeepScan().outcome, NtDeepScan::kStopped);
        EXPECT_EQ(v->PoolCount(), before);
        EXPECT_FALSE(v->DeepScanDone());
        EXPECT_EQ(v->FoundTable().Count(), 0u);
    }
    // Record 0 gone from the MFT and the mirror: the volume is rebuilt from a
    // scan already, and a deep scan has nothing to compare with.
    old.b.ZeroRecord(old.img, 0);
    VolumeBuilder::ZeroSectors(old.img, old.b.MirrorLcn() * old.o.sectorsPerCluster, 2);
    Drive d(old.img);
    auto v = Volume(d, 0, old.o.totalSectors);
    Open(*v);
    ASSERT_NE(v->Mft().ScanHandle(), 0);
    const uint32_t before = v->PoolCount();
    EXPECT_EQ(v->DeepScan().outcome, NtDeepScan::kNoMft);
    EXPECT_EQ(v->PoolCount(), before);
}

}  // namespace

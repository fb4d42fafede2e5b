// MFT loading on whole volumes: the run table and the record locator over
// fragmented MFTs, attribute lists in record 0, damaged record 0 and damaged
// extension records, and the committed damaged test volumes.
#include "ntfs/builder.h"
#include "test_boot_mft_support.h"

using namespace nttest;
using namespace ntfsbuild;

namespace {

struct Layout {
    const char *name;
    uint8_t spc;
    std::vector<uint32_t> runs;
    bool descending;
    bool attributeList;
    uint32_t runsInBase;
};

void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

class MftLayout : public testing::TestWithParam<Layout> {};

// A look that keeps the bytes it was given, by place, and the place the
// walk selects.
struct KeepingLook : NtRecordLook {
    std::vector<std::vector<unsigned char>> seen;
    size_t selected = kNotLooked;
    void Places(size_t places) override { seen.assign(places, {}); }
    void Look(size_t at, const unsigned char *rec) override { seen.at(at).assign(rec, rec + 1024); }
    void Select(size_t at) override { selected = at; }
};

// The walk of v's MFT with a look hands on every one of its `records` in
// order, each as ReadMftRecord gives it; a record is looked at, with the
// bytes handed on, exactly when it was read in a chunk (inChunk[n]: it lies
// whole in one run, and the chunk's read succeeded) and fixed up there.
// Returns the records looked at.
uint32_t ExpectWalkLooksAsItHandsOn(NTFileSys &v, uint32_t records,
                                    const std::vector<bool> &inChunk)
{
    KeepingLook look;
    uint32_t next = 0, looked = 0;
    unsigned char own[kMaxRecordBytes];
    v.WalkMftRecords(
        [&](uint32_t n, unsigned char *rec, uint64_t, uint64_t) {
            SCOPED_TRACE("record " + std::to_string(n));
            EXPECT_EQ(n, next++);
            const bool read = v.ReadMftRecord(n, own);
            if (read) {
                EXPECT_EQ(std::memcmp(own, rec, 1024), 0);
            }
            const bool wantLooked = read && inChunk.at(n);
            EXPECT_EQ(look.selected != NtRecordLook::kNotLooked, wantLooked);
            if (look.selected != NtRecordLook::kNotLooked) {
                looked++;
                const std::vector<unsigned char> &seen = look.seen.at(look.selected);
                EXPECT_TRUE(seen.size() == 1024 && std::memcmp(seen.data(), rec, 1024) == 0);
            }
            return true;
        },
        {}, false, &look);
    EXPECT_EQ(next, records);
    return looked;
}

TEST_P(MftLayout, LocatorFindsEveryRecordWhereItLies)
{
    const Layout &l = GetParam();
    VolumeOptions o;
    o.sectorsPerCluster = l.spc;
    o.mft.runs = l.runs;
    o.mft.descending = l.descending;
    o.mftAttributeList = l.attributeList;
    o.mftRunsInBase = l.runsInBase;
    VolumeBuilder b(o);
    ASSERT_NE(b.AddFile(5, {{"A.TXT", kWin32Dos}}, Pattern(10, 1)), 0u);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();

    Drive d(img);
    auto v = Volume(d, 0, o.totalSectors);
    EXPECT_EQ(Open(*v), "");
    ASSERT_EQ(v->Mft().RunCount(), b.MftRuns().size());
    EXPECT_EQ(v->Mft().AllocatedBytes(), b.MftRuns().size() * 20);  // 20-byte entries
    uint64_t sectors = 0;
    for (const Extent &e : b.MftRuns())
        sectors += e.len * l.spc;
    EXPECT_EQ(v->Mft().Sectors(), sectors);

    int splits = 0;
    std::vector<bool> whole;  // (the record lies whole in one run)
    unsigned char rec[kMaxRecordBytes];
    NtRecordWindow window;  // (the records read in turn, as a thread of a save does)
    const uint32_t records = static_cast<uint32_t>(sectors / 2);
    for (uint32_t n = 0; n < records; ++n) {
        uint64_t want[2];
        ASSERT_TRUE(b.RecordSectors(n, want));
        uint64_t first = 0, second = 0;
        ASSERT_TRUE(v->LocateMftRecord(n, first, second)) << n;
        EXPECT_EQ(first, want[0]) << n;
        EXPECT_EQ(second, want[1]) << n;
        uint64_t np = 99;
        EXPECT_EQ(v->FindNextMFTSectorOFTheBreakMFT(n, &np), want[0]);
        EXPECT_EQ(np, want[1] == want[0] + 1 ? 0u : want[1]) << n;
        splits += want[1] != want[0] + 1;
        whole.push_back(want[1] == want[0] + 1);
        if (n < 12 || n == 16) {
            EXPECT_TRUE(v->ReadMftRecord(n, rec)) << n;
            EXPECT_EQ(LeGet32(rec + 0x2C), n);  // the record's own number
        }
        ExpectPlannedReadAsReadMftRecord(*v, n, &window);
    }
    EXPECT_GT(ExpectWalkLooksAsItHandsOn(*v, records, whole), 0u);
    NtRecordRead plan;
    EXPECT_EQ(v->PlanRecordRead(records, plan), NTFileSys::RecordPlan::kNoRecord);
    if (l.spc == 1 && l.runs.size() > 1) {
        EXPECT_GT(splits, 0);
    }
    // Past the last run nothing is located and nothing is read.
    uint64_t first = 0, second = 0, np = 7;
    EXPECT_FALSE(v->LocateMftRecord(records, first, second));
    EXPECT_EQ(v->FindNextMFTSectorOFTheBreakMFT(records, &np), ~uint64_t(0) - v->GetStartOfPartition());
    EXPECT_EQ(np, 0u);
    EXPECT_FALSE(v->ReadMftRecord(records, rec));
    EXPECT_FALSE(v->ReadMftRecord(0xFFFFFFFFu, rec));
}

const Layout kLayouts[] = {
    {"OneRun", 8, {}, false, false, 1},
    {"OddRuns", 1, {3, 1, 5, 2, 7, 1, 9}, false, false, 1},
    {"OneSectorRunAtRecordStart", 1, {2, 1, 3, 1, 11}, false, false, 1},
    {"FallingClusters", 1, {33, 9, 31}, true, false, 1},
    {"TwoSectorClusters", 2, {5, 3, 7}, false, false, 1},
    {"AttributeList", 8, {4, 2, 2, 8}, false, true, 1},
    {"AttributeListSplit", 1, {20, 13, 7, 9}, false, true, 2},
};
INSTANTIATE_TEST_SUITE_P(Layouts, MftLayout, testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

// A chunk of the MFT that cannot be read whole: its records are read one by
// one and none is looked at; every record is still handed on, in order (the
// others than the one on the bad sector as ReadMftRecord gives them).
TEST(MftWalk, RecordsOfAFailedChunkAreNotLookedAt)
{
    VolumeOptions o;
    VolumeBuilder b(o);
    ASSERT_NE(b.AddFile(5, {{"A.TXT", kWin32Dos}}, Pattern(10, 1)), 0u);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    uint64_t at[2];
    ASSERT_TRUE(b.RecordSectors(20, at));
    Drive d(img, {uint32_t(at[0])});
    auto v = Volume(d, 0, o.totalSectors);
    EXPECT_EQ(Open(*v), "");
    const uint32_t records = uint32_t(v->Mft().Sectors() / 2);
    ASSERT_GT(records, 20u);
    ASSERT_LE(v->Mft().Sectors(), 512u);  // (one chunk)
    EXPECT_EQ(ExpectWalkLooksAsItHandsOn(*v, records, std::vector<bool>(records, false)), 0u);
}

// A volume whose MFT has an attribute list in record 0, with optional damage.
struct ListVolume {
    VolumeOptions o;
    std::unique_ptr<VolumeBuilder> b;
    std::vector<uint8_t> img;
    ListVolume()
    {
        o.mft.runs = {4, 2, 2, 8};
        o.mftAttributeList = true;
        o.mftRunsInBase = 1;
        o.mftExtensionRecord = 15;
        b = std::make_unique<VolumeBuilder>(o);
        b->AddFile(5, {{"A.TXT", kWin32Dos}}, Pattern(10, 1));
        img = b->Build();
    }
    // Zeroes record n in the mirror (its first four records).
    void ZeroMirrorRecord(uint32_t n)
    {
        VolumeBuilder::ZeroSectors(img, b->MirrorLcn() * o.sectorsPerCluster + 2 * n, 2);
    }
};

TEST(MftLoading, AttributeListDamage)
{
    struct Case {
        const char *name;
        bool zeroMft0, zeroMirror0, zeroExtension;
        size_t runs;   // entries of the run table
        bool scanned;  // rebuilt from scanned records
    } cases[] = {
        {"intact", false, false, false, 4, false},
        {"record 0 from the mirror, extension from the MFT", true, false, false, 4, false},
        {"extension lost: the runs so far stay", false, false, true, 1, false},
        {"mirror path with the extension lost: scanned", true, false, true, 0, true},
        {"record 0 lost in both: scanned", true, true, false, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListVolume lv;
        ASSERT_FALSE(lv.img.empty());
        if (c.zeroMft0)
            lv.b->ZeroRecord(lv.img, 0);
        if (c.zeroMirror0)
            lv.ZeroMirrorRecord(0);
        if (c.zeroExtension)
            lv.b->ZeroRecord(lv.img, 15);
        Drive d(lv.img);
        auto v = Volume(d, 0, lv.o.totalSectors);
        Open(*v);
        EXPECT_EQ(v->Mft().RunCount(), c.runs);
        EXPECT_EQ(v->Mft().Handle() != 0, !c.scanned);
        EXPECT_EQ(v->Mft().ScanHandle() != 0, c.scanned);
        EXPECT_EQ(v->IfDirHandleOK(), 1);
    }
}

TEST(MftLoading, ExtensionPieceOutOfOrderIsNotTaken)
{
    // The extension record's piece claims to start at VCN 0 again: taking it
    // would number every later record wrongly, so the table keeps the runs
    // of record 0 only.
    ListVolume lv;
    ASSERT_FALSE(lv.img.empty());
    unsigned char rec[kMaxRecordBytes];
    {
        Drive d(lv.img);
        auto v = Volume(d, 0, lv.o.totalSectors);
        Open(*v);
        ASSERT_TRUE(v->ReadMftRecord(15, rec));
    }
    NtAttr a;
    uint16_t it = 0;
    uint32_t dataAt = 0;
    while (NtNextAttribute(rec, it, a))
        if (a.type == 0x80)
            dataAt = a.off;
    ASSERT_NE(dataAt, 0u);
    lv.b->PatchRecord(lv.img, 15, dataAt + 0x10, std::vector<uint8_t>(8, 0));
    Drive d(lv.img);
    auto v = Volume(d, 0, lv.o.totalSectors);
    Open(*v);
    EXPECT_EQ(v->Mft().RunCount(), 1u);
}

TEST(MftLoading, DamagedRecordZeroSendsToTheMirror)
{
    // Record 0 whose second sector does not end in its update sequence number
    // (a torn write), or whose run list is destroyed, is not used: the mirror
    // gives the run table, and with the mirror gone too the volume is rebuilt
    // from scanned records.
    VolumeOptions o;
    o.mft.runs = {4, 3, 9};
    VolumeBuilder b(o);
    b.AddFile(5, {{"A.TXT", kWin32Dos}}, Pattern(10, 1));
    const std::vector<uint8_t> built = b.Build();
    ASSERT_FALSE(built.empty());
    uint16_t runList = 0;
    {
        Drive d(built);
        auto v = Volume(d, 0, o.totalSectors);
        Open(*v);
        unsigned char rec[kMaxRecordBytes];
        ASSERT_TRUE(v->ReadMftRecord(0, rec));
        NtAttr a;
        uint16_t it = 0;
        while (NtNextAttribute(rec, it, a))
            if (a.type == 0x80)
                runList = a.runListOff;
        ASSERT_NE(runList, 0);
    }
    const struct {
        const char *name;
        uint32_t at;
        std::vector<uint8_t> bytes;
    } damage[] = {
        {"torn second sector", 1022, {0x77, 0x66}},
        {"run list destroyed", runList, {0x00}},
    };
    for (const auto &c : damage) {
        for (bool mirrorToo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mirrorToo ? ", mirror gone" : ""));
            std::vector<uint8_t> img = built;
            b.PatchRecord(img, 0, c.at, c.bytes);
            if (mirrorToo)
                VolumeBuilder::ZeroSectors(img, b.MirrorLcn() * o.sectorsPerCluster, 2);
            Drive d(img);
            auto v = Volume(d, 0, o.totalSectors);
            Open(*v);
            EXPECT_EQ(v->Mft().RunCount(), mirrorToo ? 0u : 3u);
            EXPECT_EQ(v->Mft().ScanHandle() != 0, mirrorToo);
            EXPECT_EQ(v->IfDirHandleOK(), 1);
        }
    }
}

// ---- extension lists from attribute lists ----

// Attribute-list entries of (type, record) pairs, 20h bytes each.
std::vector<uint8_t> ListEntries(const std::vector<std::pair<uint8_t, uint32_t>> &e)
{
    std::vector<uint8_t> out(e.size() * 0x20, 0);
    for (size_t i = 0; i < e.size(); ++i) {
        out[i * 0x20] = e[i].first;
        Put16(out, i * 0x20 + 4, 0x20);
        Put32(out, i * 0x20 + 0x10, e[i].second);
    }
    return out;
}

std::vector<uint32_t> Refs(std::vector<uint32_t> list) { return list; }

TEST(MftLoading, ExtensionLists)
{
    using L = std::vector<std::pair<uint8_t, uint32_t>>;
    const struct {
        const char *name;
        L entries;
        std::vector<uint32_t> refs;
    } cases[] = {
        {"data pieces", {{0x10, 0}, {0x30, 0}, {0x80, 0}, {0x80, 0x20}, {0x80, 0x21}, {0xB0, 0}},
         {0, 0x20, 0x21}},
        {"index allocation after the root",
         {{0x10, 0}, {0x30, 0}, {0x90, 0}, {0xA0, 0x30}, {0xA0, 0x31}, {0xB0, 0}}, {0x30, 0x31}},
        {"root without allocation", {{0x10, 0}, {0x90, 0}, {0xB0, 0}}, {}},
        {"a record named twice is visited once",
         {{0x80, 0}, {0x80, 0x20}, {0x80, 0x20}, {0x80, 0}, {0x80, 0x22}}, {0, 0x20, 0x22}},
        {"no wanted entry", {{0x10, 0}, {0x30, 0}}, {}},
    };
    NTFileSys v;
    v.SetGeometry({uint16_t(1), 0, 0});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> raw = ListEntries(c.entries);
        Rec r;
        r.Resident(0x20, raw);
        std::vector<uint8_t> b = r.Done();
        ASSERT_TRUE(NtFixupFileRecord(b.data()));
        EXPECT_EQ(Refs(v.FindFileRefrenceOfBreakMft(b.data())), c.refs);
        std::vector<uint8_t> copy = raw;
        EXPECT_EQ(Refs(v.FindFileRefrenceOfNonResidentBre(copy.data(), uint32_t(copy.size()))),
                  c.refs);
    }
    // An entry of length 0 ends the list; so does one reaching past the data.
    std::vector<uint8_t> raw = ListEntries({{0x80, 0}, {0x80, 0x20}, {0x80, 0x21}});
    Put16(raw, 0x40 + 4, 0);
    EXPECT_EQ(Refs(v.FindFileRefrenceOfNonResidentBre(raw.data(), uint32_t(raw.size()))),
              std::vector<uint32_t>({0, 0x20}));
    raw = ListEntries({{0x80, 0}, {0x80, 0x20}});
    Put16(raw, 0x20 + 4, 0x40);
    EXPECT_EQ(Refs(v.FindFileRefrenceOfNonResidentBre(raw.data(), uint32_t(raw.size()))),
              std::vector<uint32_t>({0}));
    // A record without an attribute list gives none.
    Rec plain;
    plain.Resident(0x30, std::vector<uint8_t>(0x44, 0));
    std::vector<uint8_t> b = plain.Done();
    EXPECT_TRUE(v.FindFileRefrenceOfBreakMft(b.data()).empty());
}

TEST(MftLoading, NonResidentAttributeListAcrossRuns)
{
    // The list's data lies in two runs, 1 sector at 100 and 1 sector at 90,
    // and an entry crosses from one to the other.
    // 1B0h bytes of other entries (one of 30h, twelve of 20h), so that the
    // first data entry lies at 1F0h-210h.
    std::vector<uint8_t> padded(0x1B0, 0);
    for (size_t at = 0; at < padded.size(); at += at == 0 ? 0x30 : 0x20) {
        padded[at] = 0x10;
        Put16(padded, at + 4, at == 0 ? 0x30 : 0x20);
    }
    const std::vector<uint8_t> raw = ListEntries({{0x80, 0}, {0x80, 0x20}, {0x80, 0x21}});
    padded.insert(padded.end(), raw.begin(), raw.end());
    std::vector<uint8_t> img(256 * 512, 0);
    std::memcpy(&img[100 * 512], padded.data(), 512);
    std::memcpy(&img[90 * 512], padded.data() + 512, padded.size() - 512);
    Drive d(img);
    auto v = Volume(d, 0, 256);
    v->SetGeometry({uint16_t(1), 0, 0});
    Rec r;
    r.NonResident(0x20, {0x11, 0x01, 0x64, 0x11, 0x01, 0xF6, 0x00}, 0, padded.size());
    std::vector<uint8_t> b = r.Done();
    ASSERT_TRUE(NtFixupFileRecord(b.data()));
    EXPECT_EQ(Refs(v->FindFileRefrenceOfBreakMft(b.data())), std::vector<uint32_t>({0, 0x20, 0x21}));
}

// ---- committed volumes made by mkntfs and damaged on purpose ----

// Every row the volume held before the damage is in the pool: same record
// number, parent, kind and (files) size, deleted ones marked; live entries
// carry the modification date of their records (mkntfs leaves the times of
// record 0 at zero: $MFT has none). The entry of a record the damage
// destroyed keeps the size its directory index gives (the record cannot be
// read).
void ExpectWholeTree(NTFileSys &v, const std::string &name, uint32_t destroyed = 0xFFFFFFFFu)
{
    const std::vector<ExpectRow> rows = TestVolumeExpect(name);
    ASSERT_FALSE(rows.empty());
    const std::vector<tagNTDIR> pool = Pool(v);
    for (const ExpectRow &r : rows) {
        SCOPED_TRACE(r.name);
        const tagNTDIR *hit = nullptr;
        for (const tagNTDIR &e : pool)
            if (e.dwFileId == r.record && e.dwParentId == r.parent && !e.bIsHanging)
                hit = &e;
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(+hit->bAttribute, r.dir ? 0x10 : 0x20);
        EXPECT_EQ(+hit->bIsDeleted != 0, r.deleted);
        if (!r.dir && r.size >= 0 && r.record != destroyed) {
            EXPECT_EQ(long(NtEntrySize(*hit)), r.size);
        }
        if (!r.deleted && r.record != 0) {
            EXPECT_NE(+hit->wDate, 0);
        }
    }
    for (const tagNTDIR &e : pool)
        EXPECT_NE(+e.dwFileId, 5u);
}

TEST(MftLoading, BackupBootSectorOfAPartition)
{
    std::vector<uint8_t> img = TestVolume("bad-boot");
    if (img.empty())
        GTEST_SKIP() << "data/testvol/bad-boot.img.gz absent";
    Drive d(img);
    auto v = Volume(d, 63, 16384);
    EXPECT_EQ(Open(*v), "");
    EXPECT_NE(v->GetClusterSize(), 0);
    ExpectWholeTree(*v, "bad-boot");
}

TEST(MftLoading, RecordZeroFromTheMirror)
{
    std::vector<uint8_t> img = TestVolume("bad-mft0");
    if (img.empty())
        GTEST_SKIP() << "data/testvol/bad-mft0.img.gz absent";
    Drive d(img);
    auto v = Volume(d, 0, uint32_t(img.size() / 512));
    EXPECT_EQ(Open(*v), "");
    EXPECT_GT(v->Mft().RunCount(), 0u);
    // Record 0 itself is read from the mirror too: $MFT has its real size.
    unsigned char rec[kMaxRecordBytes];
    ASSERT_TRUE(v->ReadMftRecord(0, rec));
    EXPECT_EQ(LeGet32(rec + 0x2C), 0u);
    ExpectWholeTree(*v, "bad-mft0");
}

// A record whose copy in the MFT is unusable (not a FILE record, or torn) is
// read from the mirror when the mirror holds it - the records $MFTMirr's data
// holds, at least 4 - both by ReadMftRecord and by the walk that completes
// the pool (the entry gets the record's size and the date of its standard
// information, not the date of its index entry).
TEST(MftLoading, UnusableRecordsFromTheMirror)
{
    struct Case {
        const char *what;
        uint16_t spc;  // the builder's mirror holds max(4, cluster / 1024) records
        uint32_t record;
        enum { kZeroed, kTorn, kZeroedInBoth } damage;
        bool fromMirror;
    } cases[] = {
        {"record 2 zeroed", 8, 2, Case::kZeroed, true},
        {"record 3 torn", 8, 3, Case::kTorn, true},
        {"record 2 gone in the mirror too", 8, 2, Case::kZeroedInBoth, false},
        {"record 4 is past a mirror of 4", 8, 4, Case::kZeroed, false},
        {"record 1 zeroed: the mirror's size from its own copy", 64, 1, Case::kZeroed, true},
        {"a file in a mirror of 32", 64, 16, Case::kZeroed, true},
        {"a file past a mirror of 32", 64, 40, Case::kZeroed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VolumeOptions o;
        o.sectorsPerCluster = c.spc;
        o.totalSectors = 32768;
        VolumeBuilder b(o);
        for (uint32_t r : {16u, 40u})
            ASSERT_EQ(b.AddFile(5, {{"F" + std::to_string(r) + ".TXT", kWin32Dos}},
                                Pattern(3000 + r, uint8_t(r)), {}, r),
                      r);
        // (2011-11-11 11:11:10 in the record, 2000-01-01 in the names)
        b.SetTimes(c.record, 129654834700000000ull, 125911584000000000ull);
        const std::vector<uint8_t> intact = b.Build();
        ASSERT_FALSE(intact.empty()) << b.LastError();
        std::vector<uint8_t> img = intact;
        if (c.damage == Case::kTorn)
            b.PatchRecord(img, c.record, 1022, {0x77, 0x66});
        else
            b.ZeroRecord(img, c.record);
        if (c.damage == Case::kZeroedInBoth)
            VolumeBuilder::ZeroSectors(img, b.MirrorLcn() * c.spc + 2 * c.record, 2);

        unsigned char want[kMaxRecordBytes], got[kMaxRecordBytes];
        tagNTDIR wanted{};
        {
            Drive d(intact);
            auto v = Volume(d, 0, o.totalSectors);
            ASSERT_EQ(Open(*v), "");
            ASSERT_TRUE(v->ReadMftRecord(c.record, want));
            for (const tagNTDIR &e : Pool(*v))
                if (e.dwFileId == c.record) wanted = e;
        }
        Drive d(img);
        auto v = Volume(d, 0, o.totalSectors);
        ASSERT_EQ(Open(*v), "");
        EXPECT_EQ(v->MirrorRecordCount(), c.spc == 64 ? 32u : 4u);
        EXPECT_EQ(v->ReadMftRecord(c.record, got), c.fromMirror);
        if (c.fromMirror) {
            EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
        }
        bool listed = false;
        for (const tagNTDIR &e : Pool(*v)) {
            if (e.dwFileId != c.record) continue;
            listed = true;
            EXPECT_EQ(e.wDate == wanted.wDate && e.wTime == wanted.wTime, c.fromMirror);
            if (c.fromMirror) {
                EXPECT_EQ(NtEntrySize(e), NtEntrySize(wanted));
            }
        }
        EXPECT_TRUE(listed);
    }
}

TEST(MftLoading, RootRecordDestroyedStillShowsTheRealTree)
{
    std::vector<uint8_t> img = TestVolume("no-root");
    if (img.empty())
        GTEST_SKIP() << "data/testvol/no-root.img.gz absent";
    Drive d(img);
    auto v = Volume(d, 0, uint32_t(img.size() / 512));
    EXPECT_EQ(Open(*v), "");
    EXPECT_GT(v->Mft().RunCount(), 0u);
    EXPECT_EQ(v->Mft().ScanHandle(), 0);
    ExpectWholeTree(*v, "no-root");
}

}  // namespace

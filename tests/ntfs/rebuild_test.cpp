// Volumes rebuilt without their indexes: from every MFT record in use when
// the root is damaged, and from FILE records found by scanning the partition
// when neither the MFT nor its mirror holds record 0.
#include <algorithm>
#include <chrono>
#include <map>

#include "ntfs/stop_reporter.h"
#include "ntfs/builder.h"
#include "platform/headless.h"
#include "test_boot_mft_support.h"
#include "xms/xms.h"

using namespace nttest;
using namespace ntfsbuild;

namespace {

// The positions of the scanned-record table.
std::vector<uint64_t> ScannedTable(NTFileSys &v)
{
    return v.Mft().AllScanned();
}

// Sectors of the image that begin with "FILE", in disk order.
std::vector<uint64_t> FileSectors(const std::vector<uint8_t> &img, uint32_t from, uint32_t to)
{
    std::vector<uint64_t> out;
    for (uint32_t s = from; s < to && size_t(s + 1) * 512 <= img.size(); ++s)
        if (std::memcmp(&img[size_t(s) * 512], "FILE", 4) == 0)
            out.push_back(s);
    return out;
}

// The records of the scanned table that are entered into the pool, by
// their own numbers: the base records with a name at a position other than
// 5 (files and directories alike).
std::set<uint32_t> EnteredRecords(const std::vector<uint8_t> &img,
                                  const std::vector<uint64_t> &table)
{
    std::set<uint32_t> entered;
    for (size_t k = 0; k < table.size(); ++k) {
        uint8_t r[kMaxRecordBytes] = {};
        std::memcpy(r, &img[size_t(table[k]) * 512], sizeof r);
        if (k == 5 || !NtFixupFileRecord(r) || LeGet32(r + 0x20) != 0)
            continue;
        NtAttr a;
        uint16_t it = 0;
        while (NtNextAttribute(r, it, a))
            if (a.type == 0x30)
                entered.insert(LeGet32(r + 0x2C));
    }
    return entered;
}

// The path of long names from the root of a manifest row, and of a pool
// entry (through the directory entries of the pool, the 8.3 name where an
// entry has no long name).
std::string ExpectedPath(const std::map<uint32_t, ExpectRow> &dirs, const ExpectRow &r)
{
    std::string path = r.name;
    uint32_t p = r.parent;
    for (int depth = 0; p != 5 && depth < 64; ++depth) {
        auto it = dirs.find(p);
        if (it == dirs.end())
            return "?/" + path;
        path = it->second.name + "/" + path;
        p = it->second.parent;
    }
    return path;
}
std::string PoolPath(NTFileSys &v, const std::map<uint32_t, tagNTDIR> &dirs, const tagNTDIR &e)
{
    auto name = [&](const tagNTDIR &x) {
        const std::string l = v.GetEntryLongNameUtf8(x);
        return l.empty() ? EntryName(x) : l;
    };
    std::string path = name(e);
    uint32_t p = e.dwParentId;
    for (int depth = 0; p != 5 && depth < 64; ++depth) {
        auto it = dirs.find(p);
        if (it == dirs.end())
            return "?/" + path;
        path = name(it->second) + "/" + path;
        p = it->second.dwParentId;
    }
    return path;
}

// Each file and directory of the manifest is in the pool at its real path,
// files with their real size, exactly when its record was entered. Returns
// how many were expected there.
int ExpectTreeInPool(NTFileSys &v, const std::vector<ExpectRow> &rows,
                     const std::vector<tagNTDIR> &pool, const std::set<uint32_t> &entered)
{
    std::map<uint32_t, ExpectRow> dirRows;
    for (const ExpectRow &r : rows)
        if (r.dir) dirRows.emplace(r.record, r);
    std::map<uint32_t, tagNTDIR> dirs;
    for (const tagNTDIR &e : pool)
        if (e.bAttribute == 0x10) dirs.emplace(+e.dwFileId, e);
    std::multimap<std::string, tagNTDIR> byPath;
    for (const tagNTDIR &e : pool) byPath.emplace(PoolPath(v, dirs, e), e);
    int expected = 0;
    for (const ExpectRow &r : rows) {
        const std::string path = ExpectedPath(dirRows, r);
        SCOPED_TRACE(path);
        const bool want = entered.count(r.record) != 0;
        bool found = false;
        auto range = byPath.equal_range(path);
        for (auto it = range.first; it != range.second; ++it) {
            const tagNTDIR &e = it->second;
            if ((e.bAttribute == 0x10) == r.dir &&
                (r.dir || r.size < 0 || long(e.dwFileSize) == r.size))
                found = true;
        }
        EXPECT_EQ(found, want);
        expected += want;
    }
    return expected;
}

TEST(Rebuild, ScannedVolumeKeepsItsTree)
{
    std::vector<uint8_t> img = TestVolume("no-mft0");
    if (img.empty())
        GTEST_SKIP() << "data/testvol/no-mft0.img.gz absent";
    const uint32_t sectors = uint32_t(img.size() / 512);
    Drive d(img);
    auto v = Volume(d, 0, sectors);
    const std::string msgs = Open(*v);
    EXPECT_EQ(msgs, "");
    ASSERT_EQ(v->Mft().Handle(), 0);
    ASSERT_NE(v->Mft().ScanHandle(), 0);
    ASSERT_EQ(v->IfDirHandleOK(), 1);

    // Every FILE sector of the partition is in the table, in disk order.
    EXPECT_EQ(ScannedTable(*v), FileSectors(img, 0, sectors));
    EXPECT_EQ(v->Mft().ScanAllocatedBytes(), v->Mft().ScanCount() * 8);  // 8-byte positions
    for (uint32_t k = 0; k <= v->Mft().ScanCount(); k++) ExpectPlannedReadAsReadMftRecord(*v, k);

    const std::vector<tagNTDIR> pool = Pool(*v);
    for (const tagNTDIR &e : pool) {
        EXPECT_NE(+e.dwFileId, 5u);  // position 5 is never entered
        EXPECT_EQ(+e.bIsDeleted, 0);
    }
    // What lies at position 5 of the table (here the record of $Bitmap) is
    // not entered.
    const std::vector<uint64_t> table = ScannedTable(*v);
    ASSERT_GT(table.size(), 5u);
    const std::set<uint32_t> entered = EnteredRecords(img, table);
    const uint32_t recAt5 = LeGet32(&img[size_t(table[5]) * 512 + 0x2C]);
    EXPECT_FALSE(entered.count(recAt5));

    // Every file and directory the volume held, live or deleted, is listed
    // at its real path (its directories were found with it) with its real
    // size; no parent is lost.
    const std::vector<ExpectRow> rows = TestVolumeExpect("no-mft0");
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(ExpectTreeInPool(*v, rows, pool, entered), 15);
    v->FindHangingDirEntries();
    EXPECT_EQ(v->GetNoOfHangingEntries(), 0u);
    EXPECT_EQ(v->LostSearchPosition(), v->PoolCount() * 44);
}

// A small volume whose record 0 is gone from the MFT and from the mirror.
struct ScanVolume {
    VolumeOptions o;
    std::unique_ptr<VolumeBuilder> b;
    std::vector<uint8_t> img;
    std::vector<uint32_t> files;
    ScanVolume()
    {
        o.mftRecords = 96;
        b = std::make_unique<VolumeBuilder>(o);
        const uint32_t dir = b->AddDir(5, {{"DIR", kWin32Dos}});
        for (int i = 0; i < 40; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.TXT", i);
            files.push_back(b->AddFile(i % 2 ? dir : 5, {{name, kWin32Dos}},
                                       Pattern(100 + i, uint8_t(i))));
        }
        img = b->Build();
        if (img.empty())
            return;
        b->ZeroRecord(img, 0);
        VolumeBuilder::ZeroSectors(img, b->MirrorLcn() * o.sectorsPerCluster, 2);
    }
};

std::set<std::string> Names(NTFileSys &v)
{
    std::set<std::string> s;
    for (const tagNTDIR &e : Pool(v))
        s.insert(EntryName(e));
    return s;
}

TEST(Rebuild, ScanReadsAroundUnreadableSectors)
{
    ScanVolume sv;
    ASSERT_FALSE(sv.img.empty()) << sv.b->LastError();
    std::set<std::string> all;
    {
        Drive d(sv.img);
        auto v = Volume(d, 0, sv.o.totalSectors);
        Open(*v);
        ASSERT_NE(v->Mft().ScanHandle(), 0);
        all = Names(*v);
        EXPECT_TRUE(all.count("F20.TXT"));
        EXPECT_TRUE(all.count("F21.TXT"));
        // Resident data shows its real length; the date is the name's.
        for (const tagNTDIR &e : Pool(*v)) {
            if (EntryName(e) == "F07.TXT") {
                EXPECT_EQ(+e.dwFileSize, 107u);
                EXPECT_EQ(+e.wDate, (41 << 9) | (6 << 5) | 15);  // 2021-06-15
            }
        }
    }
    // One unreadable sector (the first half of F20's record) costs that file
    // only, not the other records read in the same request.
    uint64_t sec[2];
    ASSERT_TRUE(sv.b->RecordSectors(sv.files[20], sec));
    Drive d(sv.img, {uint32_t(sec[0])});
    auto v = Volume(d, 0, sv.o.totalSectors);
    Open(*v);
    std::set<std::string> names = Names(*v);
    EXPECT_FALSE(names.count("F20.TXT"));
    all.erase("F20.TXT");
    EXPECT_EQ(names, all);
}

TEST(Rebuild, ScanStaysInsideThePartition)
{
    // A FILE sector after the partition's last 64-sector block is not taken;
    // the partition's own records are.
    ScanVolume sv;
    ASSERT_FALSE(sv.img.empty());
    const uint32_t size = sv.o.totalSectors;
    std::vector<uint8_t> disk(size_t(size + 4096) * 512, 0);
    std::copy(sv.img.begin(), sv.img.end(), disk.begin());
    uint64_t sec[2];
    ASSERT_TRUE(sv.b->RecordSectors(sv.files[3], sec));
    std::memcpy(&disk[size_t(size + 64) * 512], &sv.img[sec[0] * 512], 1024);
    Drive d(disk);
    auto v = Volume(d, 0, size);
    Open(*v);
    ASSERT_NE(v->Mft().ScanHandle(), 0);
    EXPECT_EQ(ScannedTable(*v), FileSectors(disk, 0, size));
}

TEST(Rebuild, EscConfirmedStopsTheScanWithWhatItFound)
{
    // A copy of a record far into the partition is found by a full scan; a
    // stop wanted during the scan (and confirmed) ends it before that point,
    // and the records found so far make the volume.
    ScanVolume sv;
    ASSERT_FALSE(sv.img.empty());
    uint64_t sec[2];
    ASSERT_TRUE(sv.b->RecordSectors(sv.files[3], sec));
    const uint32_t far = sv.o.totalSectors - 64;
    std::memcpy(&sv.img[size_t(far) * 512], &sv.img[sec[0] * 512], 1024);
    {
        Drive d(sv.img);
        auto v = Volume(d, 0, sv.o.totalSectors);
        Open(*v);
        const std::vector<uint64_t> t = ScannedTable(*v);
        EXPECT_NE(std::find(t.begin(), t.end(), far), t.end());
    }
    nttest::StoppingReporter stop(1);
    Drive d(sv.img);
    auto v = Volume(d, 0, sv.o.totalSectors);
    v->SetReporter(&stop);
    const std::string msgs = Open(*v);
    EXPECT_NE(msgs.find("Are You Sure To Exit"), std::string::npos) << msgs;
    const std::vector<uint64_t> t = ScannedTable(*v);
    EXPECT_EQ(std::find(t.begin(), t.end(), far), t.end());
    EXPECT_GT(t.size(), 40u);
    EXPECT_TRUE(Names(*v).count("F03.TXT"));
}

TEST(Rebuild, NoFileRecordAnywhere)
{
    std::vector<uint8_t> img(4096 * 512, 0);
    BootFields f;
    auto bs = BootSector(f);
    std::memcpy(img.data(), bs.data(), 512);
    Drive d(img);
    auto v = Volume(d, 0, 4096);
    const std::string msgs = Open(*v);
    EXPECT_NE(msgs.find("Not A Valid Logical Drive"), std::string::npos) << msgs;
    EXPECT_EQ(v->IfDirHandleOK(), 0);
    EXPECT_EQ(v->Mft().ScanHandle(), 0);
    EXPECT_EQ(v->Mft().Handle(), 0);
}

TEST(Rebuild, TornRootRecordGivesThePoolFromAllRecords)
{
    // The root's record does not match its update sequence: it is damaged, the
    // listing from the root yields nothing, and the pool comes from every
    // record in use, in the real tree.
    VolumeOptions o;
    VolumeBuilder b(o);
    const uint32_t dir = b.AddDir(5, {{"DOCS", kWin32Dos}});
    const uint32_t sub = b.AddDir(dir, {{"OLD", kWin32Dos}});
    const uint32_t f1 = b.AddFile(sub, {{"A.TXT", kWin32Dos}}, Pattern(3000, 1));
    const uint32_t f2 = b.AddFile(5, {{"Long File Name.txt", kWin32}}, Pattern(40, 2));
    const uint32_t gone = b.AddFile(dir, {{"GONE.TXT", kWin32Dos}}, Pattern(50, 3));
    b.Delete(gone);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty());
    b.PatchRecord(img, 5, 510, {0x12, 0x34});
    Drive d(img);
    auto v = Volume(d, 0, o.totalSectors);
    EXPECT_EQ(Open(*v), "");
    ASSERT_NE(v->Mft().Handle(), 0);

    struct Want {
        uint32_t id, parent;
        uint8_t attr;
        uint32_t size;
        signed char deleted;
        const char *name;
    } want[] = {
        {dir, 5, 0x10, 0, 0, "DOCS"},
        {sub, dir, 0x10, 0, 0, "OLD"},
        {f1, sub, 0x20, 3000, 0, "A.TXT"},
        {f2, 5, 0x20, 40, 0, "LONGFI~1.TXT"},
        {gone, dir, 0x20, 50, 1, "GONE.TXT"},
    };
    const std::vector<tagNTDIR> pool = Pool(*v);
    for (const Want &w : want) {
        SCOPED_TRACE(w.name);
        int hits = 0;
        for (const tagNTDIR &e : pool) {
            if (e.dwFileId != w.id)
                continue;
            ++hits;
            EXPECT_EQ(+e.dwParentId, w.parent);
            EXPECT_EQ(+e.bAttribute, w.attr);
            EXPECT_EQ(+e.dwFileSize, w.size);
            EXPECT_EQ(+e.bIsDeleted, w.deleted);
            EXPECT_EQ(EntryName(e), w.name);
        }
        EXPECT_EQ(hits, 1);
    }
    for (const tagNTDIR &e : pool)
        EXPECT_NE(+e.dwFileId, 5u);
}

}  // namespace

// Makes the first attribute `type` of record r claim one run of `clusters`
// clusters where its data begins (sizes to match): a damaged length.
void ClaimOneRun(const VolumeBuilder &b, std::vector<uint8_t> &img, uint32_t r, uint8_t type,
                 uint32_t clusters)
{
    uint64_t sec[2];
    ASSERT_TRUE(b.RecordSectors(r, sec));
    std::vector<uint8_t> rec(1024);
    std::memcpy(rec.data(), &img[sec[0] * 512], 512);
    std::memcpy(rec.data() + 512, &img[sec[1] * 512], 512);
    ASSERT_TRUE(NtFixupFileRecord(rec.data()));
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec.data(), it, a) && a.type != type) {
    }
    ASSERT_EQ(a.type, type);
    ASSERT_TRUE(a.nonResident && a.runListOff);
    ASSERT_GE(uint32_t(a.off) + a.len, a.runListOff + 8u);
    // The first run's cluster (its offset field), in two bytes.
    const uint8_t h = rec[a.runListOff];
    uint64_t lcn = 0;
    for (unsigned i = 0; i < unsigned(h >> 4); i++)
        lcn |= uint64_t(rec[a.runListOff + 1 + (h & 15) + i]) << (8 * i);
    ASSERT_LT(lcn, 0x8000u);
    const uint64_t n = clusters, bytes = n * b.ClusterBytes();
    b.PatchRecord(img, r, a.runListOff,
                  {0x24, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), uint8_t(lcn),
                   uint8_t(lcn >> 8), 0});
    auto le64 = [](uint64_t v) {
        std::vector<uint8_t> out(8);
        for (int i = 0; i < 8; ++i) out[i] = uint8_t(v >> (8 * i));
        return out;
    };
    b.PatchRecord(img, r, a.off + 0x18, le64(n - 1));  // last VCN
    for (uint32_t at : {0x28u, 0x30u, 0x38u})          // allocated, real, initialized
        b.PatchRecord(img, r, a.off + at, le64(bytes));
}

// A boot sector (or a record) that claims far more than the disk holds
// bounds nothing: every scan over sectors stops at the end of the disk, so a
// 1 MiB image that claims 1.9 TiB opens at once, with what the disk holds.
TEST(Rebuild, ScansStopAtTheEndOfTheDisk)
{
    struct Case {
        const char *what;
        bool mftUnreadable;  // record 0 gone in the MFT and its mirror: the scan
        uint32_t claimRecord;  // with claimType: a record whose run claims the volume
        uint8_t claimType;
    } cases[] = {
        {"the record scan of a volume whose MFT is unreadable", true, 0, 0},
        {"the walks over an MFT that record 0 says fills the volume", false, 0, 0x80},
    };
    constexpr uint64_t kClaimed = 0xF0000000;  // sectors: 1.9 TiB
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VolumeOptions o;
        o.totalSectors = 2048;  // 1 MiB
        VolumeBuilder b(o);
        for (const char *name : {"ONE.TXT", "TWO.TXT"})
            ASSERT_NE(b.AddFile(5, {{name, kWin32Dos}}, Pattern(700, 7)), 0u);
        std::vector<uint8_t> img = b.Build();
        ASSERT_FALSE(img.empty()) << b.LastError();
        for (uint64_t at : {uint64_t(0), img.size() - 512})  // the boot sector and its backup
            for (int i = 0; i < 8; ++i) img[at + 0x28 + i] = uint8_t(kClaimed >> (8 * i));
        if (c.mftUnreadable) {
            b.ZeroRecord(img, 0);
            VolumeBuilder::ZeroSectors(img, b.MirrorLcn() * o.sectorsPerCluster, 2);
        }
        if (c.claimType)
            ClaimOneRun(b, img, c.claimRecord, c.claimType, uint32_t(kClaimed / o.sectorsPerCluster));
        Drive d(img);
        // As the volume image is offered: the size its boot sector gives.
        auto v = Volume(d, 0, uint32_t(kClaimed + 1));
        testing::internal::CaptureStderr();
        const auto t0 = std::chrono::steady_clock::now();
        bool pastEnd = false;
        const NtLoad r = v->LoadVolume(&pastEnd);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string msgs = testing::internal::GetCapturedStderr();
        EXPECT_LT(seconds, 2.0);
        EXPECT_TRUE(pastEnd);
        EXPECT_EQ(msgs.rfind("Partition Extends Beyond End of Disk", 0), 0u) << msgs;
        ASSERT_EQ(r, NtLoad::kLoaded) << msgs;
        EXPECT_EQ(v->Mft().ScanHandle() != 0, c.mftUnreadable);
        const std::set<std::string> names = Names(*v);
        EXPECT_TRUE(names.count("ONE.TXT") && names.count("TWO.TXT"));
    }
}

// A rebuilt volume follows attribute lists into their extension records,
// found by the numbers the records give themselves: names moved out (an
// 8.3 name, a new long name), data moved out, and a directory whose index
// root moved out still holds its files.
TEST(Rebuild, ScannedRecordsKeepWhatTheirExtensionRecordsHold)
{
    std::vector<uint8_t> img = TestVolume("extension");
    if (img.empty())
        GTEST_SKIP() << "data/testvol/extension.img.gz absent";
    // Record 0 gone from the MFT and from its mirror (their clusters at 30h
    // and 38h of the boot sector).
    const uint64_t cluster = uint64_t(LeGet16(&img[0x0B])) * img[0x0D];
    for (unsigned at : {0x30u, 0x38u})
        std::memset(&img[LeGet64(&img[at]) * cluster], 0, 1024);
    Drive d(img);
    auto v = Volume(d, 0, uint32_t(img.size() / 512));
    EXPECT_EQ(Open(*v), "");
    ASSERT_NE(v->Mft().ScanHandle(), 0);

    std::map<uint32_t, tagNTDIR> dirs;
    const std::vector<tagNTDIR> pool = Pool(*v);
    for (const tagNTDIR &e : pool)
        if (e.bAttribute == 0x10) dirs.emplace(+e.dwFileId, e);
    std::map<std::string, tagNTDIR> byPath;
    for (const tagNTDIR &e : pool) byPath.emplace(PoolPath(*v, dirs, e), e);
    const struct {
        const char *path, *name83;
        uint32_t size;
    } want[] = {
        {"Names Moved Out.txt", "NAMESM~1.TXT", 100},      // its 8.3 name in an extension
        {"Renamed After Streams Were Added.txt", "", 50},  // its new name there
        {"Data After Streams.bin", "", 300000},            // its data there
        {"Folder With Streams", "FOLDER~1", 0},            // its index root there
        {"Folder With Streams/first file in it.txt", "", 30},
        {"Folder With Streams/second file in it.txt", "", 40},
    };
    for (const auto &w : want) {
        SCOPED_TRACE(w.path);
        auto it = byPath.find(w.path);
        ASSERT_NE(it, byPath.end());
        EXPECT_EQ(+it->second.dwFileSize, w.size);
        if (*w.name83) {
            EXPECT_EQ(EntryName(it->second), w.name83);
        }
    }
}

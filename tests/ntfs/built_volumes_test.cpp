// Volumes laid out byte by byte by the test builder, opened through the
// engine as the program opens them, and their file pools checked entry by
// entry: index blocks across runs, 2 KB blocks, a fragmented MFT with
// one-sector runs and split records, an attribute list in record 0, deleted
// and lost entries, and raw damage. Where The Sleuth Kit is installed, the
// same images are first checked with it, so a failure of the engine cases
// points at the engine and not at the builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "disk/diskclas.h"
#include "disk/image.h"
#include "ntfs/builder.h"
#include "ntfs/nt.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/video.h"

using namespace ntfsbuild;

namespace {

// ---------------------------------------------------------------------------
// What a case expects of the pool.

struct Expect {
    uint32_t rec = 0, parent = 0;
    std::string name83;     // BASE or BASE.EXT, as the pool holds it
    uint32_t size = 0;
    bool dir = false;
    bool deleted = false;
    bool hanging = false;   // placeholder of a lost directory
    bool compressed = false, encrypted = false, overwritten = false;
    std::string longName;   // GetLongNameUtf8(rec), checked when not empty
    std::string shown;      // the name The Sleuth Kit lists; empty: not listed by it
    std::vector<uint8_t> content;  // data The Sleuth Kit must read back (empty: not checked)
    bool recovered = false;

    Expect &Deleted() { deleted = true; return *this; }
    Expect &Overwritten() { overwritten = true; return *this; }
    Expect &Long(std::string s) { longName = std::move(s); return *this; }
    Expect &NotShown() { shown.clear(); return *this; }
    Expect &Data(std::vector<uint8_t> d) { content = std::move(d); return *this; }
    // Not in its directory's index (a damaged block hides it): listed from
    // its own record after the index walk.
    Expect &Recovered() { recovered = true; shown.clear(); return *this; }
};

Expect File(uint32_t rec, uint32_t parent, std::string name83, uint32_t size, std::string shown = "")
{
    Expect e;
    e.rec = rec;
    e.parent = parent;
    e.shown = shown.empty() ? name83 : shown;
    e.name83 = std::move(name83);
    e.size = size;
    return e;
}
Expect Dir(uint32_t rec, uint32_t parent, std::string name83, std::string shown = "")
{
    Expect e = File(rec, parent, std::move(name83), 0, std::move(shown));
    e.dir = true;
    return e;
}
Expect Lost(uint32_t rec, std::string name)
{
    Expect e = Dir(rec, kRootRecord, std::move(name));
    e.hanging = true;
    e.shown.clear();
    return e;
}

struct Built {
    std::shared_ptr<VolumeBuilder> builder;  // its layout queries describe image
    std::vector<uint8_t> image;
    uint32_t sectors = 0;
    std::vector<Expect> expect;
    bool tsk = true;  // The Sleuth Kit can read the image as it stands
    std::vector<uint8_t> pristine;  // damage cases: the image before the damage
    uint32_t offset = 0;  // first sector of the volume on the disk
    std::string error;
    uint32_t focus = 0;  // the directory or record the case is about
};

Built Finish(std::shared_ptr<VolumeBuilder> b, const VolumeOptions &o, std::vector<Expect> expect)
{
    Built out;
    out.builder = b;
    out.image = b->Build();
    out.error = b->LastError();
    out.sectors = o.totalSectors;
    out.expect = std::move(expect);
    return out;
}

std::string Num(const char *fmt, int i)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, i);
    return buf;
}

// ---------------------------------------------------------------------------
// The cases. Each builds a volume and says what its pool must hold; its
// premise (checked on the builder's layout) says what makes the case hard.

// Names of every name space, resident and non-resident data, an index root
// only directory, a directory whose index outgrew its root, nesting, a hard
// link.
Built CasePlainNames()
{
    VolumeOptions o;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    uint32_t r;
    r = b.AddFile(5, {{"HELLO.TXT", kWin32Dos}}, {'h', 'i', '\n'});
    x.push_back(File(r, 5, "HELLO.TXT", 3));
    r = b.AddFile(5, {{"Long File Name.text", kWin32}, {"LONGFI~1.TEX", kDos}}, Pattern(5000, 1));
    x.push_back(File(r, 5, "LONGFI~1.TEX", 5000, "Long File Name.text").Long("Long File Name.text")
                    .Data(Pattern(5000, 1)));
    r = b.AddFile(5, {{"LETTER", kWin32Dos}}, Pattern(10, 2));
    x.push_back(File(r, 5, "LETTER", 10));
    r = b.AddFile(5, {{"A.B", kWin32Dos}}, Pattern(1, 3));
    x.push_back(File(r, 5, "A.B", 1));
    // No DOS name: listed once under an alias, long name from the record.
    r = b.AddFile(5, {{"posix.name", kPosix}}, Pattern(20, 4));
    x.push_back(File(r, 5, "POSIX~1.NAM", 20, "posix.name").Long("posix.name"));
    r = b.AddFile(5, {{"Only Win32 Long Name.document", kWin32}}, Pattern(70000, 5));
    x.push_back(File(r, 5, "ONLYWI~1.DOC", 70000, "Only Win32 Long Name.document")
                    .Long("Only Win32 Long Name.document").Data(Pattern(70000, 5)));
    // Two long names with the same alias stem: numbered in index order.
    r = b.AddFile(5, {{"Long name one.txt", kWin32}}, Pattern(2, 12));
    x.push_back(File(r, 5, "LONGNA~1.TXT", 2, "Long name one.txt").Long("Long name one.txt"));
    r = b.AddFile(5, {{"Long name two.txt", kWin32}}, Pattern(4, 13));
    x.push_back(File(r, 5, "LONGNA~2.TXT", 4, "Long name two.txt").Long("Long name two.txt"));
    const std::string unicode = "\xC3\x9C" "ber gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.txt";  // Über größe €.txt
    r = b.AddFile(5, {{unicode, kWin32}, {"BERGR~1.TXT", kDos}}, Pattern(8, 11));
    x.push_back(File(r, 5, "BERGR~1.TXT", 8, unicode).Long(unicode));
    r = b.AddFile(5, {{"SQUEEZE.DAT", kWin32Dos}}, Pattern(900, 6));
    b.SetFileFlags(r, 0x800);  // compressed
    x.push_back(File(r, 5, "SQUEEZE.DAT", 900));
    x.back().compressed = true;
    r = b.AddFile(5, {{"SECRET.DAT", kWin32Dos}}, Pattern(40, 7));
    b.SetFileFlags(r, 0x4000);  // encrypted
    x.push_back(File(r, 5, "SECRET.DAT", 40));
    x.back().encrypted = true;

    IndexOptions rootOnly;
    rootOnly.mode = IndexOptions::kResidentOnly;
    uint32_t sub = b.AddDir(5, {{"Sub Directory", kWin32}, {"SUBDIR~1", kDos}}, rootOnly);
    x.push_back(Dir(sub, 5, "SUBDIR~1", "Sub Directory").Long("Sub Directory"));
    r = b.AddFile(sub, {{"INNER.TXT", kWin32Dos}}, Pattern(200, 8));
    x.push_back(File(r, sub, "INNER.TXT", 200));
    // The DOS name first in the record, then the Win32 one.
    r = b.AddFile(sub, {{"INNER2~1.TXT", kDos}, {"inner two.txt", kWin32}}, Pattern(33, 9));
    x.push_back(File(r, sub, "INNER2~1.TXT", 33, "inner two.txt").Long("inner two.txt"));
    uint32_t deep = b.AddDir(sub, {{"DEEP", kWin32Dos}});
    x.push_back(Dir(deep, sub, "DEEP"));
    r = b.AddFile(deep, {{"LEAF.DAT", kWin32Dos}}, Pattern(12345, 10));
    x.push_back(File(r, deep, "LEAF.DAT", 12345).Data(Pattern(12345, 10)));
    // A hard link: the same record in the root and in DEEP.
    EXPECT_TRUE(b.AddLink(r, 5, {"LEAFLINK.DAT", kWin32Dos}));
    x.push_back(File(r, 5, "LEAFLINK.DAT", 12345));

    // Outgrows its root: index blocks. Made in falling name order, so that
    // record order and index order differ.
    uint32_t many = b.AddDir(5, {{"MANY", kWin32Dos}});
    x.push_back(Dir(many, 5, "MANY"));
    for (int i = 49; i >= 0; --i) {
        r = b.AddFile(many, {{Num("F%02d.TXT", i), kWin32Dos}}, Pattern(i * 3, uint8_t(i)));
        x.push_back(File(r, many, Num("F%02d.TXT", i), uint32_t(i * 3)));
    }
    Built out = Finish(bp, o, x);
    out.focus = many;
    return out;
}
void PremisePlainNames(const Built &b)
{
    EXPECT_GE(b.builder->IndexBlockCount(b.focus), 2u);
    EXPECT_EQ(b.builder->IndexBlockCount(kRootRecord), 1u);
}

// Index blocks that straddle runs, one over three runs because the middle run
// is shorter than a block; runs at falling cluster numbers; a root whose
// second block starts in its first run.
Built CaseIndexAcrossRuns()
{
    VolumeOptions o;
    o.sectorsPerCluster = 1;
    o.rootIndex.mode = IndexOptions::kBlocks;
    o.rootIndex.minBlocks = 2;
    o.rootIndex.alloc.runs = {9, 7};
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    IndexOptions io;
    io.mode = IndexOptions::kBlocks;
    io.minBlocks = 5;
    // 5 blocks of 8 sectors: [0-7] | 3+2+3 | 8 | 5+3 | 8
    io.alloc.runs = {11, 2, 3, 8, 5, 3, 8};
    io.alloc.gap = 3;
    io.alloc.descending = true;
    uint32_t d = b.AddDir(5, {{"SPREAD", kWin32Dos}}, io);
    x.push_back(Dir(d, 5, "SPREAD"));
    for (int i = 39; i >= 0; --i) {
        std::string lng = Num("spread file number %02d.text", i);
        std::string dos = Num("SPREAD%02d.TEX", i);
        uint32_t r = b.AddFile(d, {{lng, kWin32}, {dos, kDos}}, Pattern(100 + i, uint8_t(i)));
        x.push_back(File(r, d, dos, uint32_t(100 + i), lng).Long(lng));
    }
    for (int i = 0; i < 6; ++i) {
        uint32_t r = b.AddFile(5, {{Num("ROOT%d.TXT", i), kWin32Dos}}, Pattern(i, 1));
        x.push_back(File(r, 5, Num("ROOT%d.TXT", i), uint32_t(i)));
    }
    Built out = Finish(bp, o, x);
    out.focus = d;
    return out;
}

// Runs of a stream touched by bytes [offset, offset + len).
std::set<size_t> RunsTouched(const std::vector<Extent> &runs, uint64_t cs, uint64_t offset,
                             uint64_t len)
{
    std::set<size_t> out;
    uint64_t start = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        uint64_t a = start * cs, e = (start + runs[i].len) * cs;
        if (a < offset + len && e > offset) out.insert(i);
        start += runs[i].len;
    }
    return out;
}
void PremiseIndexAcrossRuns(const Built &b)
{
    std::vector<Extent> runs = b.builder->IndexRuns(b.focus);
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(b.builder->IndexBlockCount(b.focus), 5u);
    EXPECT_EQ(RunsTouched(runs, 512, 4096, 4096).size(), 3u) << "block 1 over three runs";
    EXPECT_EQ(RunsTouched(runs, 512, 3 * 4096, 4096).size(), 2u) << "block 3 over two runs";
    EXPECT_GT(runs[0].lcn, runs[1].lcn) << "runs at falling clusters";
    EXPECT_EQ(RunsTouched(b.builder->IndexRuns(kRootRecord), 512, 4096, 4096).size(), 2u);
}

// 2 KB index blocks, one of them over three runs.
Built CaseSmallIndexBlocks()
{
    VolumeOptions o;
    o.sectorsPerCluster = 1;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    IndexOptions io;
    io.mode = IndexOptions::kBlocks;
    io.blockSize = 2048;
    io.minBlocks = 6;
    // 6 blocks of 4 sectors: [0-3] [4-7] 2+2 | 1+1+2 | [2-5] of the 6 | 4
    io.alloc.runs = {10, 3, 1, 6, 4};
    uint32_t d = b.AddDir(5, {{"SMALLBLK", kWin32Dos}}, io);
    x.push_back(Dir(d, 5, "SMALLBLK"));
    for (int i = 29; i >= 0; --i) {
        uint32_t r = b.AddFile(d, {{Num("ITEM%03d.BIN", i), kWin32Dos}}, Pattern(i * 11, uint8_t(i)));
        x.push_back(File(r, d, Num("ITEM%03d.BIN", i), uint32_t(i * 11)));
    }
    Built out = Finish(bp, o, x);
    out.focus = d;
    return out;
}
void PremiseSmallIndexBlocks(const Built &b)
{
    std::vector<Extent> runs = b.builder->IndexRuns(b.focus);
    uint32_t blocks = b.builder->IndexBlockCount(b.focus);
    ASSERT_GE(blocks, 6u);
    EXPECT_EQ(RunsTouched(runs, 512, 3 * 2048, 2048).size(), 3u) << "block 3 over three runs";
}

// A 4 KB block index whose first run is shorter than a block: the block size
// cannot be told by looking at the first run.
Built CaseIndexFirstRunShort()
{
    VolumeOptions o;
    o.sectorsPerCluster = 1;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    IndexOptions io;
    io.mode = IndexOptions::kBlocks;
    io.minBlocks = 3;
    io.alloc.runs = {3, 5, 2, 6, 8};
    uint32_t d = b.AddDir(5, {{"SHORTRUN", kWin32Dos}}, io);
    x.push_back(Dir(d, 5, "SHORTRUN"));
    for (int i = 29; i >= 0; --i) {
        uint32_t r = b.AddFile(d, {{Num("S%02d.TXT", i), kWin32Dos}}, Pattern(i + 7, uint8_t(i)));
        x.push_back(File(r, d, Num("S%02d.TXT", i), uint32_t(i + 7)));
    }
    Built out = Finish(bp, o, x);
    out.focus = d;
    return out;
}
void PremiseIndexFirstRunShort(const Built &b)
{
    std::vector<Extent> runs = b.builder->IndexRuns(b.focus);
    ASSERT_FALSE(runs.empty());
    EXPECT_LT(runs[0].len * 512, 4096u);
}

// Adds directories and files at the given record numbers: a directory at
// each of dirs, every other record of [from, to) not in skip a file in them,
// named in falling order so that index order is not record order. With at
// most six files each, a directory's index stays in its root and reaches
// into the record's second sector.
void FillRecords(VolumeBuilder &b, std::vector<Expect> &x, const std::vector<uint32_t> &dirs,
                 uint32_t from, uint32_t to, const std::set<uint32_t> &skip = {})
{
    std::vector<uint32_t> made;
    for (uint32_t d : dirs) {
        uint32_t r = b.AddDir(5, {{Num("DIR%u", int(d)), kWin32Dos}}, {}, d);
        x.push_back(Dir(r, 5, Num("DIR%u", int(d))));
        made.push_back(r);
    }
    int k = 0;
    for (uint32_t rec = from; rec < to; ++rec) {
        bool isDir = false;
        for (uint32_t d : dirs) isDir |= d == rec;
        if (isDir || skip.count(rec)) continue;
        uint32_t parent = made[k++ % made.size()];
        std::string name = Num("F%03u.DAT", int(999 - rec));
        uint32_t r = b.AddFile(parent, {{name, kWin32Dos}}, Pattern(rec, uint8_t(rec)), {}, rec);
        x.push_back(File(r, parent, name, rec));
    }
}

// A deleted file at record rec whose DOS name lies in the record's second
// sector (after a long Win32 name).
void AddDeletedFar(VolumeBuilder &b, std::vector<Expect> &x, uint32_t parent, uint32_t rec,
                   const std::string &dos)
{
    std::string lng = "a long name that fills the first sector of the record " + std::string(100, 'x') +
                      Num(" %u.txt", int(rec));
    uint32_t r = b.AddFile(parent, {{lng, kWin32}, {dos, kDos}}, Pattern(rec * 3, uint8_t(rec)), {}, rec);
    b.Delete(r);
    x.push_back(File(r, parent, dos, rec * 3, lng).Deleted().Long(lng));
}

// Whether a record's index root is all it has (no index blocks).
void ExpectResidentIndex(const Built &b, uint32_t rec)
{
    EXPECT_EQ(b.builder->IndexBlockCount(rec), 0u) << "directory " << rec << " has index blocks";
    EXPECT_GE(b.builder->RootEntryCount(rec), 4u) << "directory " << rec;
}

// Index of the MFT run holding sector s of the volume (spc 1), or -1.
int MftRunOf(const VolumeBuilder &b, uint64_t s)
{
    const std::vector<Extent> &runs = b.MftRuns();
    for (size_t i = 0; i < runs.size(); ++i)
        if (s >= runs[i].lcn && s < runs[i].lcn + runs[i].len) return int(i);
    return -1;
}

// The MFT's runs with one sector per cluster: records 16 (a directory) and
// 21 (a deleted file) begin on a run of exactly one sector.
Built CaseMftOneSectorRun()
{
    VolumeOptions o;
    o.sectorsPerCluster = 1;
    o.mft.runs = {32, 1, 9, 1, 21};
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    FillRecords(b, x, {16, 26, 31, 36}, 16, 41, {21});
    AddDeletedFar(b, x, 5, 21, "ONESEC~1.TXT");
    return Finish(bp, o, x);
}
void PremiseMftOneSectorRun(const Built &b)
{
    for (uint32_t rec : {16u, 21u}) {
        uint64_t s[2];
        ASSERT_TRUE(b.builder->RecordSectors(rec, s));
        int run = MftRunOf(*b.builder, s[0]);
        ASSERT_GE(run, 0);
        EXPECT_EQ(b.builder->MftRuns()[size_t(run)].len, 1u) << "record " << rec;
        EXPECT_EQ(b.builder->MftRuns()[size_t(run)].lcn, s[0]) << "record " << rec;
        EXPECT_EQ(MftRunOf(*b.builder, s[1]), run + 1) << "record " << rec;
    }
    ExpectResidentIndex(b, 16);
}

// Records 16 and 36 split over two MFT runs (first sector at the end of one
// run, second at the start of the next), the runs at falling cluster
// numbers; deleted records at and after the splits.
Built CaseMftSplitRecord()
{
    VolumeOptions o;
    o.sectorsPerCluster = 1;
    o.mft.runs = {33, 9, 31};
    o.mft.descending = true;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    FillRecords(b, x, {16, 22, 28}, 16, 36);
    AddDeletedFar(b, x, 22, 36, "SPLITDEL.TXT");
    uint32_t r = b.AddFile(5, {{"AFTER.TXT", kWin32Dos}}, Pattern(78, 2), {}, 37);
    b.Delete(r);
    x.push_back(File(r, 5, "AFTER.TXT", 78).Deleted());
    r = b.AddFile(5, {{"LIVE38.TXT", kWin32Dos}}, Pattern(79, 3), {}, 38);
    x.push_back(File(r, 5, "LIVE38.TXT", 79));
    return Finish(bp, o, x);
}
void PremiseMftSplitRecord(const Built &b)
{
    for (uint32_t rec : {16u, 36u}) {
        uint64_t s[2];
        ASSERT_TRUE(b.builder->RecordSectors(rec, s));
        EXPECT_NE(s[1], s[0] + 1) << "record " << rec << " is not split";
        EXPECT_EQ(MftRunOf(*b.builder, s[1]), MftRunOf(*b.builder, s[0]) + 1);
    }
    EXPECT_GT(b.builder->MftRuns()[0].lcn, b.builder->MftRuns()[1].lcn);
    ExpectResidentIndex(b, 16);
}

// Record 0 with an attribute list: record 0's $DATA holds the first MFT run
// only, the rest of the runs are in extension record 15, and every user
// record lies in those later runs.
Built AttributeListVolume(bool nonResidentList)
{
    VolumeOptions o;
    o.mft.runs = {4, 2, 2, 8};  // 4 KB clusters: records 0-15 | 16-23 | 24-31 | 32-63
    o.mftAttributeList = true;
    o.mftAttributeListNonResident = nonResidentList;
    o.mftRunsInBase = 1;
    o.mftExtensionRecord = 15;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    FillRecords(b, x, {16, 24, 40}, 16, 30);
    AddDeletedFar(b, x, 16, 30, "DELEXT.TXT");
    uint32_t r = b.AddFile(40, {{"FAR.TXT", kWin32Dos}}, Pattern(41, 2), {}, 41);
    x.push_back(File(r, 40, "FAR.TXT", 41));
    return Finish(bp, o, x);
}
Built CaseMftAttributeList() { return AttributeListVolume(false); }
Built CaseMftAttributeListNonResident() { return AttributeListVolume(true); }
// Record 0 wiped as well: the run table comes from the mirror's record 0,
// the extension record is still read from the MFT.
Built CaseMirrorWithAttributeList()
{
    Built out = AttributeListVolume(false);
    out.pristine = out.image;
    if (!out.image.empty()) out.builder->ZeroRecord(out.image, 0);
    out.tsk = false;
    return out;
}
void PremiseAttributeList(const Built &b)
{
    const Extent &base = b.builder->MftRuns()[0];
    for (uint32_t rec : {16u, 30u, 41u}) {
        uint64_t s[2];
        ASSERT_TRUE(b.builder->RecordSectors(rec, s));
        uint64_t spc = b.builder->ClusterBytes() / 512;
        EXPECT_FALSE(s[0] >= base.lcn * spc && s[0] < (base.lcn + base.len) * spc)
            << "record " << rec << " lies in record 0's own run";
    }
}

// The same with one sector per cluster and two runs in record 0: record 16
// starts in the last sector of the second base run and ends in the first run
// that only the extension record names.
Built CaseMftAttributeListSplit()
{
    VolumeOptions o;
    o.sectorsPerCluster = 1;
    o.mft.runs = {20, 13, 7, 9};
    o.mftAttributeList = true;
    o.mftRunsInBase = 2;
    o.mftExtensionRecord = 15;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    FillRecords(b, x, {16, 20}, 16, 26);
    AddDeletedFar(b, x, 20, 26, "DELSPLIT.TXT");
    return Finish(bp, o, x);
}
void PremiseMftAttributeListSplit(const Built &b)
{
    uint64_t s[2];
    ASSERT_TRUE(b.builder->RecordSectors(16, s));
    EXPECT_EQ(MftRunOf(*b.builder, s[0]), 1);
    EXPECT_EQ(MftRunOf(*b.builder, s[1]), 2);
    ExpectResidentIndex(b, 16);
}

// Large clusters: index blocks and MFT records several to a cluster.
Built ClusterVolume(uint16_t spc)
{
    VolumeOptions o;
    o.sectorsPerCluster = spc;
    o.totalSectors = spc * 48u + 1;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    IndexOptions io;
    io.mode = IndexOptions::kBlocks;
    io.minBlocks = 3;
    uint32_t d = b.AddDir(5, {{"BIGCLUS", kWin32Dos}}, io);
    x.push_back(Dir(d, 5, "BIGCLUS"));
    for (int i = 23; i >= 0; --i) {
        uint32_t r = b.AddFile(d, {{Num("H%02d.BIN", i), kWin32Dos}}, Pattern(i * 30, uint8_t(i)));
        x.push_back(File(r, d, Num("H%02d.BIN", i), uint32_t(i * 30)));
    }
    uint32_t r = b.AddFile(5, {{"GONEBIG.BIN", kWin32Dos}}, Pattern(300000, 1));
    b.Delete(r);
    x.push_back(File(r, 5, "GONEBIG.BIN", 300000).Deleted());
    r = b.AddFile(5, {{"BIGFILE.BIN", kWin32Dos}}, Pattern(200000, 2));
    x.push_back(File(r, 5, "BIGFILE.BIN", 200000).Data(Pattern(200000, 2)));
    Built out = Finish(bp, o, x);
    out.focus = d;
    return out;
}
// 64 KB clusters, the largest a sectors-per-cluster byte holds as it stands.
Built CaseLargeClusters() { return ClusterVolume(128); }
// 128 KB clusters: the byte is F8h (2^(256 - F8h) sectors). The Sleuth Kit
// reads no cluster above 64 KB.
Built CaseHugeClusters()
{
    Built out = ClusterVolume(256);
    out.tsk = false;
    return out;
}
void PremiseLargeClusters(const Built &b)
{
    EXPECT_EQ(b.image[0x0D], b.builder->ClusterBytes() > 65536 ? 0xF8 : 0x80);
    EXPECT_EQ(b.builder->IndexRuns(b.focus).size(), 1u) << "all blocks in one cluster";
}

// FILE records in the older form (update sequence array at 2Ah).
Built CaseOldRecordHeaders()
{
    VolumeOptions o;
    o.oldRecordHeaders = true;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    uint32_t d = b.AddDir(5, {{"Old Style", kWin32}, {"OLDSTY~1", kDos}});
    x.push_back(Dir(d, 5, "OLDSTY~1", "Old Style").Long("Old Style"));
    for (int i = 44; i >= 0; --i) {
        uint32_t r = b.AddFile(d, {{Num("OLD%02d.TXT", i), kWin32Dos}}, Pattern(i * 5, uint8_t(i)));
        x.push_back(File(r, d, Num("OLD%02d.TXT", i), uint32_t(i * 5)));
    }
    uint32_t r = b.AddFile(5, {{"OLDGONE.TXT", kWin32Dos}}, Pattern(9, 1));
    b.Delete(r);
    x.push_back(File(r, 5, "OLDGONE.TXT", 9).Deleted());
    return Finish(bp, o, x);
}
void PremiseOldRecordHeaders(const Built &b)
{
    uint64_t s[2];
    ASSERT_TRUE(b.builder->RecordSectors(16, s));
    EXPECT_EQ(b.image[s[0] * 512 + 4], 0x2A);
}

// Deleted files and directories, found by the scan of the MFT.
Built CaseDeleted()
{
    VolumeOptions o;
    o.sectorsPerCluster = 2;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    uint32_t r = b.AddFile(5, {{"KEEP.TXT", kWin32Dos}}, Pattern(10, 1));
    x.push_back(File(r, 5, "KEEP.TXT", 10));
    // Resident data: its real length.
    r = b.AddFile(5, {{"GONE.TXT", kWin32Dos}}, Pattern(300, 2));
    b.Delete(r);
    x.push_back(File(r, 5, "GONE.TXT", 300).Deleted());
    r = b.AddFile(5, {{"Deleted Long Name.bin", kWin32}, {"DELETE~1.BIN", kDos}}, Pattern(9000, 3));
    b.Delete(r);
    x.push_back(File(r, 5, "DELETE~1.BIN", 9000, "Deleted Long Name.bin").Deleted()
                    .Long("Deleted Long Name.bin"));
    r = b.AddFile(5, {{"deleted only long.txt", kWin32}}, Pattern(20, 4));
    b.Delete(r);
    x.push_back(File(r, 5, "DELETE~1.TXT", 20, "deleted only long.txt").Deleted()
                    .Long("deleted only long.txt"));
    uint32_t old = b.AddDir(5, {{"OLDDIR", kWin32Dos}});
    r = b.AddFile(old, {{"OLDFILE.TXT", kWin32Dos}}, Pattern(55, 5));
    b.Delete(r);
    b.Delete(old);
    x.push_back(Dir(old, 5, "OLDDIR").Deleted());
    x.push_back(File(r, old, "OLDFILE.TXT", 55).Deleted());
    // Deleted, but still named by a stale index entry: listed from the index
    // and again from the scan. (The Sleuth Kit shows the name without its
    // record, and the record as an orphan.)
    r = b.AddFile(5, {{"STALE.TXT", kWin32Dos}}, Pattern(66, 6));
    b.Delete(r, true);
    x.push_back(File(r, 5, "STALE.TXT", 66).NotShown());
    x.push_back(File(r, 5, "STALE.TXT", 66).Deleted().NotShown());
    uint32_t live = b.AddDir(5, {{"LIVE", kWin32Dos}});
    x.push_back(Dir(live, 5, "LIVE"));
    r = b.AddFile(live, {{"INLIVE.TXT", kWin32Dos}}, Pattern(5000, 7));
    b.Delete(r);
    x.push_back(File(r, live, "INLIVE.TXT", 5000).Deleted());
    // A deleted file whose clusters were taken again: overwritten.
    r = b.AddFile(live, {{"REUSED.BIN", kWin32Dos}}, Pattern(6000, 8));
    b.Delete(r);
    b.ReuseClusters(r);
    x.push_back(File(r, live, "REUSED.BIN", 6000).Deleted().Overwritten());
    return Finish(bp, o, x);
}

// Lost directories: a deleted directory whose record was reused by a new
// file, and one whose record was wiped; their deleted children are found by
// the scan and gathered under placeholders in the root.
Built CaseLostDirectories()
{
    VolumeOptions o;
    o.sectorsPerCluster = 4;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    uint32_t lost = b.AddDir(5, {{"LOSTDIR", kWin32Dos}});
    for (const char *n : {"A.TXT", "B.TXT", "C.TXT"}) {
        uint32_t r = b.AddFile(lost, {{n, kWin32Dos}}, Pattern(123, uint8_t(n[0])));
        b.Delete(r);
        x.push_back(File(r, lost, n, 123).Deleted());
    }
    uint32_t sublost = b.AddDir(lost, {{"SUBLOST", kWin32Dos}});
    uint32_t r = b.AddFile(sublost, {{"DEEPER.TXT", kWin32Dos}}, Pattern(7, 1));
    b.Delete(r);
    b.Delete(sublost);
    x.push_back(Dir(sublost, lost, "SUBLOST").Deleted());
    x.push_back(File(r, sublost, "DEEPER.TXT", 7).Deleted());
    b.OverwriteRecord(lost, 5, {{"NEWFILE.TXT", kWin32Dos}}, Pattern(99, 2));
    x.push_back(File(lost, 5, "NEWFILE.TXT", 99));
    x.push_back(Lost(lost, "BRIM0000"));

    uint32_t zapped = b.AddDir(5, {{"ZAPPED", kWin32Dos}});
    r = b.AddFile(zapped, {{"ORPHAN.TXT", kWin32Dos}}, Pattern(321, 3));
    b.Delete(r);
    b.Delete(zapped);
    x.push_back(File(r, zapped, "ORPHAN.TXT", 321).Deleted());
    x.push_back(Lost(zapped, "BRIM0001"));
    Built out = Finish(bp, o, x);
    if (!out.image.empty()) b.ZeroRecord(out.image, zapped);
    return out;
}

// Hard links and a directory index that names an ancestor (a cycle): the
// open ends, and the cycle's entry is not taken.
Built CaseLinksAndCycle()
{
    VolumeOptions o;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    uint32_t a = b.AddDir(5, {{"OUTER", kWin32Dos}});
    x.push_back(Dir(a, 5, "OUTER"));
    uint32_t in = b.AddDir(a, {{"INNER", kWin32Dos}});
    x.push_back(Dir(in, a, "INNER"));
    uint32_t f = b.AddFile(5, {{"LINKED.TXT", kWin32Dos}}, Pattern(31, 1));
    x.push_back(File(f, 5, "LINKED.TXT", 31));
    EXPECT_TRUE(b.AddLink(f, in, {"OTHER.TXT", kWin32Dos}));
    x.push_back(File(f, in, "OTHER.TXT", 31));
    EXPECT_TRUE(b.AddLink(f, a, {"third name.txt", kWin32}));
    x.push_back(File(f, a, "THIRDN~1.TXT", 31, "third name.txt"));
    EXPECT_TRUE(b.AddLink(a, in, {"LOOP", kWin32Dos}, true));  // INNER names OUTER
    Built out = Finish(bp, o, x);
    return out;
}

// Records that filled up: names and data moved to extension records behind
// an attribute list, the extension record before or after its base in the
// MFT. The listing shows them from the indexes as usual; their long names,
// and for a record that no index lists the entry itself with its name and
// size, come from the extension record.
Built CaseNamesInExtensionRecords()
{
    VolumeOptions o;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    DataOptions nonResident;
    nonResident.mode = DataOptions::kNonResident;
    uint32_t a = b.AddFile(5, {{"Moved Names And Data.bin", kWin32}, {"MOVEDN~1.BIN", kDos}},
                           Pattern(9000, 11), nonResident);
    EXPECT_TRUE(b.MoveToExtension(a, 40));
    x.push_back(File(a, 5, "MOVEDN~1.BIN", 9000, "Moved Names And Data.bin")
                    .Long("Moved Names And Data.bin"));
    uint32_t c = b.AddFile(5, {{"only a long name here.txt", kWin32}}, Pattern(120, 12), {}, 45);
    EXPECT_TRUE(b.MoveToExtension(c, 20));
    x.push_back(File(c, 5, "ONLYAL~1.TXT", 120, "only a long name here.txt")
                    .Long("only a long name here.txt"));
    uint32_t d = b.AddDir(5, {{"Moved Folder", kWin32}, {"MOVEDF~1", kDos}});
    EXPECT_TRUE(b.MoveToExtension(d, 41));
    x.push_back(Dir(d, 5, "MOVEDF~1", "Moved Folder").Long("Moved Folder"));
    uint32_t in = b.AddFile(d, {{"INSIDE.TXT", kWin32Dos}}, Pattern(30, 13));
    x.push_back(File(in, d, "INSIDE.TXT", 30));
    uint32_t h = b.AddFile(5, {{"hidden from the index.txt", kWin32}}, Pattern(700, 14));
    EXPECT_TRUE(b.MoveToExtension(h, 42));
    b.LeaveOutOfIndex(h);
    x.push_back(File(h, 5, "HIDDEN~1.TXT", 700).Long("hidden from the index.txt").Recovered());
    return Finish(bp, o, x);
}

// A directory of 600 files: its leaves' separators do not fit the index
// root, which then points to one more block that holds them (three levels).
Built CaseDeepIndex()
{
    VolumeOptions o;
    o.totalSectors = 16384;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    uint32_t d = b.AddDir(5, {{"BIGDIR", kWin32Dos}});
    x.push_back(Dir(d, 5, "BIGDIR"));
    for (int i = 599; i >= 0; --i) {
        uint32_t r = b.AddFile(d, {{Num("N%03d.DAT", i), kWin32Dos}}, Pattern(i % 50, uint8_t(i)));
        x.push_back(File(r, d, Num("N%03d.DAT", i), uint32_t(i % 50)));
    }
    Built out = Finish(bp, o, x);
    out.focus = d;
    return out;
}
void PremiseDeepIndex(const Built &b)
{
    uint32_t blocks = b.builder->IndexBlockCount(b.focus);
    ASSERT_GE(blocks, 3u);
    EXPECT_EQ(b.builder->RootEntryCount(b.focus), 0u);
    EXPECT_EQ(b.builder->IndexBlockRecords(b.focus, blocks - 1).size(), blocks - 2)
        << "the last block holds the separators of the leaves";
}

// A directory's own record wiped while it and its files are in use: it is
// still listed from its parent's index, and its files are recovered from
// their records.
Built CaseDirectoryRecordWiped()
{
    VolumeOptions o;
    auto bp = std::make_shared<VolumeBuilder>(o);
    VolumeBuilder &b = *bp;
    std::vector<Expect> x;
    uint32_t d = b.AddDir(5, {{"HURT", kWin32Dos}});
    x.push_back(Dir(d, 5, "HURT"));
    for (int i = 0; i < 5; ++i) {
        uint32_t r = b.AddFile(d, {{Num("HURT%d.TXT", i), kWin32Dos}}, Pattern(i + 40, uint8_t(i)));
        x.push_back(File(r, d, Num("HURT%d.TXT", i), uint32_t(i + 40)));
    }
    uint32_t r = b.AddFile(5, {{"FINE.TXT", kWin32Dos}}, Pattern(3, 1));
    x.push_back(File(r, 5, "FINE.TXT", 3));
    Built out = Finish(bp, o, x);
    out.pristine = out.image;
    out.tsk = false;
    if (!out.image.empty()) b.ZeroRecord(out.image, d);
    for (Expect &e : out.expect)
        if (e.parent == d) e.Recovered();
    return out;
}

// A case moved to a disk on which its volume begins at sector `offset`.
Built AtOffset(Built b, uint32_t offset)
{
    for (std::vector<uint8_t> *img : {&b.image, &b.pristine})
        if (!img->empty()) img->insert(img->begin(), size_t(offset) * 512, 0);
    b.offset = offset;
    return b;
}

// A small volume used by the damage cases: a root and one directory with
// three index blocks.
struct Small {
    VolumeOptions o;
    std::shared_ptr<VolumeBuilder> b;
    std::vector<Expect> x;
    uint32_t dir = 0;
};
Small MakeSmall()
{
    Small s;
    s.b = std::make_shared<VolumeBuilder>(s.o);
    IndexOptions io;
    io.mode = IndexOptions::kBlocks;
    io.minBlocks = 3;
    s.dir = s.b->AddDir(5, {{"THREE", kWin32Dos}}, io);
    s.x.push_back(Dir(s.dir, 5, "THREE"));
    for (int i = 19; i >= 0; --i) {
        uint32_t r = s.b->AddFile(s.dir, {{Num("T%02d.TXT", i), kWin32Dos}}, Pattern(i + 1, 1));
        s.x.push_back(File(r, s.dir, Num("T%02d.TXT", i), uint32_t(i + 1)));
    }
    uint32_t r = s.b->AddFile(5, {{"TOP.TXT", kWin32Dos}}, Pattern(5, 2));
    s.x.push_back(File(r, 5, "TOP.TXT", 5));
    return s;
}

// The boot sector wiped: the copy in the last sector is used.
Built CaseBootSectorWiped()
{
    Small s = MakeSmall();
    Built out = Finish(s.b, s.o, s.x);
    out.pristine = out.image;
    if (!out.image.empty()) VolumeBuilder::ZeroSectors(out.image, 0, 1);
    out.tsk = false;
    return out;
}

// Record 0 wiped in the MFT: it is read from the MFT mirror.
Built CaseMftRecord0Wiped()
{
    Small s = MakeSmall();
    Built out = Finish(s.b, s.o, s.x);
    out.pristine = out.image;
    if (!out.image.empty()) s.b->ZeroRecord(out.image, 0);
    out.tsk = false;
    return out;
}

// The last index block of a directory no longer signed INDX: the other
// blocks and the separators in the root still list, and the files the block
// named, whose records are in use, are recovered from their records.
Built CaseLastIndexBlockWiped()
{
    Small s = MakeSmall();
    Built out = Finish(s.b, s.o, s.x);
    out.focus = s.dir;
    if (out.image.empty()) return out;
    uint32_t last = s.b->IndexBlockCount(s.dir) - 1;
    out.pristine = out.image;
    int64_t at = s.b->StreamToImage(s.b->IndexRuns(s.dir), uint64_t(last) * 4096);
    EXPECT_GE(at, 0);
    VolumeBuilder::PatchBytes(out.image, uint64_t(at), {'X', 'X', 'X', 'X'});
    std::vector<uint32_t> gone = s.b->IndexBlockRecords(s.dir, last);
    for (Expect &e : out.expect)
        if (std::find(gone.begin(), gone.end(), e.rec) != gone.end()) e.Recovered();
    out.tsk = false;
    return out;
}
void PremiseLastIndexBlockWiped(const Built &b)
{
    uint32_t blocks = b.builder->IndexBlockCount(b.focus);
    ASSERT_EQ(blocks, 3u);
    EXPECT_FALSE(b.builder->IndexBlockRecords(b.focus, blocks - 1).empty());
}

struct Case {
    const char *name;
    Built (*make)();
    void (*premise)(const Built &);
};
const Case kCases[] = {
    {"PlainNames", CasePlainNames, PremisePlainNames},
    {"IndexAcrossRuns", CaseIndexAcrossRuns, PremiseIndexAcrossRuns},
    {"SmallIndexBlocks", CaseSmallIndexBlocks, PremiseSmallIndexBlocks},
    {"IndexFirstRunShort", CaseIndexFirstRunShort, PremiseIndexFirstRunShort},
    {"MftOneSectorRun", CaseMftOneSectorRun, PremiseMftOneSectorRun},
    {"MftSplitRecord", CaseMftSplitRecord, PremiseMftSplitRecord},
    {"MftAttributeList", CaseMftAttributeList, PremiseAttributeList},
    {"MftAttributeListNonResident", CaseMftAttributeListNonResident, PremiseAttributeList},
    {"MftAttributeListSplit", CaseMftAttributeListSplit, PremiseMftAttributeListSplit},
    {"MirrorWithAttributeList", CaseMirrorWithAttributeList, PremiseAttributeList},
    {"LargeClusters", CaseLargeClusters, PremiseLargeClusters},
    {"HugeClusters", CaseHugeClusters, PremiseLargeClusters},
    {"OldRecordHeaders", CaseOldRecordHeaders, PremiseOldRecordHeaders},
    {"Deleted", CaseDeleted, nullptr},
    {"LostDirectories", CaseLostDirectories, nullptr},
    {"LinksAndCycle", CaseLinksAndCycle, nullptr},
    {"NamesInExtensionRecords", CaseNamesInExtensionRecords, nullptr},
    {"BootSectorWiped", CaseBootSectorWiped, nullptr},
    {"MftRecord0Wiped", CaseMftRecord0Wiped, nullptr},
    {"LastIndexBlockWiped", CaseLastIndexBlockWiped, PremiseLastIndexBlockWiped},
    {"DeepIndex", CaseDeepIndex, PremiseDeepIndex},
    {"DirectoryRecordWiped", CaseDirectoryRecordWiped, nullptr},
    // Volumes that do not begin at sector 0 of their disk.
    {"MftSplitRecordAtOffset", [] { return AtOffset(CaseMftSplitRecord(), 63); }, nullptr},
    {"MftAttributeListAtOffset", [] { return AtOffset(CaseMftAttributeList(), 2048); }, nullptr},
    {"LostDirectoriesAtOffset", [] { return AtOffset(CaseLostDirectories(), 2048); }, nullptr},
    {"BootSectorWipedAtOffset", [] { return AtOffset(CaseBootSectorWiped(), 63); }, nullptr},
};

// ---------------------------------------------------------------------------
// The engine, opened as the program opens a volume.

int g_boxes = 0;
std::string g_firstBox;
int CountBoxAndEsc()
{
    if (g_boxes++ == 0)
        for (int r = 0; r < kScreenRows; ++r) {
            std::string line;
            for (int c = 0; c < kScreenCols; ++c) {
                const int b = CellToCp437(g_video.cells[r][c].ch);
                line += char(b > 0 ? b : ' ');
            }
            g_firstBox += line + "\n";
        }
    if (g_boxes > 200) {
        ADD_FAILURE() << "a modal loop does not end on Esc";
        std::exit(1);
    }
    return 27;
}

struct Opened {
    NTFileSys v;
    PhysDisk pd;
    std::vector<tagNTDIR> pool;

    explicit Opened(Built &built)
    {
        std::string err;
        HeadlessStartScript("", "", err, "built-volume");
        HeadlessSetExhaustedHook(CountBoxAndEsc);
        g_boxes = 0;
        g_firstBox.clear();
        BiosDetachAll();
        uint8_t drive = BiosAttachDrive(MakeMemoryImage(std::move(built.image)));
        pd.SetDisk(drive);
        v.SetPhysicalDisk(&pd);
        v.SetStartOfPartition(built.offset, built.sectors);
        v.SetDiskNo();
        v.GetSpcAndMftPos();
        if (v.GetClusterSize() == 0) return;
        v.GetMasterMftHandle();
        if (v.IfDirHandleOK()) v.FindHangingDirEntries();
        for (uint32_t k = 0; k < v.PoolCount(); ++k) {
            tagNTDIR e{};
            if (!v.GetPoolEntry(k, e)) break;
            pool.push_back(e);
        }
    }
    ~Opened()
    {
        HeadlessSetExhaustedHook(nullptr);
        HeadlessStop();
        BiosDetachAll();
    }
};

std::string Name83(const tagNTDIR &e)
{
    std::string base(e.bFileName, strnlen(e.bFileName, sizeof e.bFileName));
    std::string ext(e.bExt, strnlen(e.bExt, sizeof e.bExt));
    return ext.empty() ? base : base + "." + ext;
}

std::string Describe(const tagNTDIR &e)
{
    std::ostringstream s;
    s << "{rec " << e.dwFileId << ", parent " << e.dwParentId << ", \"" << Name83(e)
      << "\", size " << e.dwFileSize << ", attr " << std::hex << int(e.bAttribute) << std::dec
      << (e.bIsDeleted ? ", deleted" : "") << (e.bIsHanging ? ", lost" : "")
      << (e.bIsBroken ? ", compressed" : "") << (NtEntryEncrypted(e) ? ", encrypted" : "") << (e.bOverWritten ? ", overwritten" : "") << "}";
    return s.str();
}
std::string Describe(const Expect &x)
{
    std::ostringstream s;
    s << "{rec " << x.rec << ", parent " << x.parent << ", \"" << x.name83 << "\", size "
      << x.size << ", attr " << (x.dir ? "10" : "20") << (x.deleted ? ", deleted" : "")
      << (x.hanging ? ", lost" : "") << (x.compressed ? ", compressed" : "")
      << (x.encrypted ? ", encrypted" : "") << (x.overwritten ? ", overwritten" : "") << "}";
    return s.str();
}

bool SameEntry(const tagNTDIR &e, const Expect &x)
{
    return e.dwFileId == x.rec && e.dwParentId == x.parent && Name83(e) == x.name83 &&
           e.dwFileSize == x.size && e.bAttribute == (x.dir ? 0x10 : 0x20) &&
           (e.bIsDeleted != 0) == x.deleted && (e.bIsHanging != 0) == x.hanging &&
           (e.bIsBroken != 0) == x.compressed && NtEntryEncrypted(e) == x.encrypted && (e.bOverWritten != 0) == x.overwritten;
}

class BuiltVolume : public ::testing::TestWithParam<Case> {};

// Every expected entry is in the pool exactly once, with its record, parent,
// name, size and flags; nothing else names a record or parent of the user
// area (no duplicates from a block read twice, no stray entries).
TEST_P(BuiltVolume, PoolHoldsExactlyTheExpectedEntries)
{
    Built built = GetParam().make();
    ASSERT_TRUE(built.error.empty()) << built.error;
    std::vector<Expect> expect = built.expect;
    Opened vol(built);
    EXPECT_EQ(g_boxes, 0) << "the engine showed a message:\n" << g_firstBox;
    ASSERT_NE(vol.v.GetClusterSize(), 0) << "boot sector not accepted";
    ASSERT_TRUE(vol.v.IfDirHandleOK()) << "no pool built";

    std::vector<int> used(vol.pool.size(), 0);
    for (const Expect &x : expect) {
        int hits = 0;
        for (size_t k = 0; k < vol.pool.size(); ++k)
            if (SameEntry(vol.pool[k], x)) {
                ++hits;
                ++used[k];
            }
        if (hits == 1) continue;
        std::string near;
        for (const tagNTDIR &e : vol.pool)
            if (e.dwFileId == x.rec) near += "\n    got " + Describe(e);
        ADD_FAILURE() << "expected once, found " << hits << ": " << Describe(x)
                      << (near.empty() ? "\n    (no entry with that record)" : near);
    }
    const uint32_t firstUser = 16;
    for (size_t k = 0; k < vol.pool.size(); ++k) {
        const tagNTDIR &e = vol.pool[k];
        bool userArea = e.dwFileId >= firstUser || e.dwParentId >= firstUser || e.bIsHanging;
        if (userArea && used[k] == 0) ADD_FAILURE() << "unexpected pool entry " << Describe(e);
    }
    // Each directory's live entries come in one piece, in the order of its
    // index (blocks in allocation order, then the root), as the listing reads
    // them; one entry per file: its DOS-space name, else its first other
    // name. (Names are given so that this is not record order: an entry
    // recovered from its record instead of read from the index shows.)
    std::set<uint32_t> dirs, recovered;
    for (const Expect &x : expect) {
        if (!x.deleted && !x.hanging) dirs.insert(x.parent);
        if (x.recovered) recovered.insert(x.rec);
    }
    for (uint32_t d : dirs) {
        std::vector<VolumeBuilder::WalkEntry> walk = built.builder->IndexWalk(d);
        std::set<uint32_t> hasDos, taken;
        for (const auto &w : walk)
            if (w.space == kDos || w.space == kWin32Dos) hasDos.insert(w.record);
        std::vector<uint32_t> want, got;
        std::vector<size_t> at;
        for (size_t k = 0; k < vol.pool.size(); ++k) {
            const tagNTDIR &e = vol.pool[k];
            if (e.dwParentId == d && !e.bIsDeleted && !e.bIsHanging && !recovered.count(e.dwFileId)) {
                got.push_back(e.dwFileId);
                at.push_back(k);
            }
        }
        if (!at.empty()) {
            EXPECT_EQ(at.back() - at.front() + 1, at.size())
                << "the listing of directory " << d << " is not in one piece";
        }
        std::set<uint32_t> present(got.begin(), got.end());
        for (const auto &w : walk) {
            bool dos = w.space == kDos || w.space == kWin32Dos;
            bool listed = dos || (!hasDos.count(w.record) && taken.insert(w.record).second);
            if (listed && w.record != kRootRecord && present.count(w.record)) want.push_back(w.record);
        }
        EXPECT_EQ(got, want) << "order of the entries of directory " << d;
    }

    for (const Expect &x : expect)
        if (!x.longName.empty()) {
            EXPECT_EQ(vol.v.GetLongNameUtf8(x.rec), x.longName) << "long name of record " << x.rec;
        }
}

// Each case's image really has the layout the case is about (a run of one
// sector where a record begins, a block over three runs, ...), so that a
// change to the builder cannot quietly make a case easy.
TEST(BuiltVolumeLayout, CasesHaveTheLayoutsTheyClaim)
{
    for (const Case &c : kCases) {
        if (!c.premise) continue;
        SCOPED_TRACE(c.name);
        Built built = c.make();
        ASSERT_TRUE(built.error.empty()) << built.error;
        c.premise(built);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltVolume, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// The root's own entries: the system files are listed, $MFT under record 0,
// the root's self entry never; entries carry the DOS date and time (UTC) of
// their names' modification time.
TEST(BuiltVolumeRoot, SystemEntriesAndDates)
{
    Built built = CasePlainNames();
    ASSERT_TRUE(built.error.empty()) << built.error;
    Opened vol(built);
    ASSERT_TRUE(vol.v.IfDirHandleOK());
    std::map<std::string, std::vector<uint32_t>> byName;
    for (const tagNTDIR &e : vol.pool)
        if (e.dwParentId == 5 && !e.bIsDeleted) byName[Name83(e)].push_back(e.dwFileId);
    const std::pair<const char *, uint32_t> sys[] = {
        {"$MFT", 0},     {"$MFTMirr", 1}, {"$LogFile", 2}, {"$Volume", 3},
        {"$AttrDef", 4}, {"$Bitmap", 6},  {"$Boot", 7},    {"$BadClus", 8},
        {"$Secure", 9},  {"$UpCase", 10}, {"$Extend", 11},
    };
    for (const auto &[name, rec] : sys)
        EXPECT_EQ(byName[name], std::vector<uint32_t>{rec}) << name;
    for (const tagNTDIR &e : vol.pool) EXPECT_NE(e.dwFileId, 5u) << Describe(e);

    // 2021-06-15 12:34:56 UTC
    const uint16_t date = uint16_t(((2021 - 1980) << 9) | (6 << 5) | 15);
    const uint16_t time = uint16_t((12 << 11) | (34 << 5) | (56 / 2));
    for (const tagNTDIR &e : vol.pool) {
        if (e.bIsHanging) continue;
        EXPECT_EQ(e.wDate, date) << Describe(e);
        EXPECT_EQ(e.wTime, time) << Describe(e);
    }
}

// ---------------------------------------------------------------------------
// The same images through The Sleuth Kit.

bool HaveTool(const char *tool)
{
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string RunCommand(const std::string &cmd, int &status)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

struct TskEntry {
    bool dir = false, deleted = false;
    uint32_t inode = 0;
    std::string path;
    uint64_t size = 0;
};

// Lines of `fls -l -r -p`: "r/r * 16-128-2:<TAB>path<TAB>4 times<TAB>size<TAB>uid<TAB>gid".
std::vector<TskEntry> ParseFls(const std::string &text)
{
    std::vector<TskEntry> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(":\t");
        if (colon == std::string::npos || line.size() < 4) continue;
        TskEntry e;
        e.dir = line[2] == 'd';
        std::string head = line.substr(4, colon - 4);
        if (head.rfind("* ", 0) == 0) {
            e.deleted = true;
            head = head.substr(2);
        }
        e.inode = uint32_t(std::strtoul(head.c_str(), nullptr, 10));
        std::vector<std::string> cols;
        std::string rest = line.substr(colon + 2);
        size_t p = 0;
        while (true) {
            size_t t = rest.find('\t', p);
            cols.push_back(rest.substr(p, t == std::string::npos ? std::string::npos : t - p));
            if (t == std::string::npos) break;
            p = t + 1;
        }
        if (cols.size() < 6) continue;
        e.path = cols[0];
        e.size = std::strtoull(cols[5].c_str(), nullptr, 10);
        out.push_back(e);
    }
    return out;
}

class BuiltVolumeTsk : public ::testing::TestWithParam<Case> {};

// The Sleuth Kit lists every expected file under its record number with its
// name, size and deleted state, and reads non-resident data back as written.
// A damaged image is checked as it was before the damage.
TEST_P(BuiltVolumeTsk, SleuthKitSeesWhatWasBuilt)
{
    if (!HaveTool("fls")) GTEST_SKIP() << "The Sleuth Kit (fls) is not installed";
    Built built = GetParam().make();
    ASSERT_TRUE(built.error.empty()) << built.error;
    const std::vector<uint8_t> &image = built.tsk ? built.image : built.pristine;
    if (image.empty()) GTEST_SKIP() << "a layout The Sleuth Kit does not read";
    struct TempFile {
        std::filesystem::path path;
        ~TempFile() { std::error_code ec; std::filesystem::remove(path, ec); }
    } temp{std::filesystem::temp_directory_path() /
           ("quorvel-built-" + std::string(GetParam().name) + "-" + std::to_string(getpid()) + ".img")};
    const std::filesystem::path &path = temp.path;
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
        ASSERT_TRUE(f.good());
    }
    int status = 0;
    const std::string tsk = "-f ntfs -o " + std::to_string(built.offset) + " '" + path.string() + "'";
    std::string fsstat = RunCommand("fsstat " + tsk + " 2>&1", status);
    EXPECT_EQ(status, 0) << fsstat;
    std::string text = RunCommand("fls -l -r -p " + tsk + " 2>&1", status);
    EXPECT_EQ(status, 0) << text;
    std::vector<TskEntry> listed = ParseFls(text);
    // The full path where every directory above is a live expected one,
    // else the name alone (orphans are listed under $OrphanFiles).
    auto pathOf = [&](const Expect &x, bool &full) {
        std::string p = x.shown;
        full = false;
        uint32_t up = x.parent;
        for (int depth = 0; depth < 64; ++depth) {
            if (up == kRootRecord) {
                full = true;
                break;
            }
            const Expect *d = nullptr;
            for (const Expect &y : built.expect)
                if (y.rec == up && y.dir && !y.deleted && !y.shown.empty()) d = &y;
            if (!d) break;
            p = d->shown + "/" + p;
            up = d->parent;
        }
        return p;
    };
    for (const Expect &x : built.expect) {
        if (x.shown.empty()) continue;
        bool full = false;
        const std::string want = pathOf(x, full);
        bool found = false;
        for (const TskEntry &t : listed) {
            size_t slash = t.path.rfind('/');
            std::string base = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
            if (t.inode != x.rec || t.deleted != x.deleted) continue;
            if (full ? t.path != want : base != x.shown) continue;
            found = true;
            EXPECT_EQ(t.dir, x.dir) << t.path;
            if (!x.dir) {
                EXPECT_EQ(t.size, x.size) << t.path;
            }
        }
        EXPECT_TRUE(found) << "fls does not list " << want << " (record " << x.rec << ")"
                           << (x.deleted ? " as deleted" : "") << "\n" << text;
    }
    // Data written through the run lists reads back through TSK's own mapping.
    for (const Expect &x : built.expect) {
        if (x.content.empty()) continue;
        std::string data = RunCommand("icat " + tsk + " " + std::to_string(x.rec), status);
        EXPECT_TRUE(data == std::string(x.content.begin(), x.content.end()))
            << "icat of " << x.shown << " gives " << data.size() << " bytes, other than written";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltVolumeTsk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace

// Directory listing on volumes laid out by the test builder: files without a
// DOS name are listed once under an alias unique in their directory, also
// when the DOS name it must avoid lies in another index node; long names;
// the directory bit of index entries; directories that name their ancestors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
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

// MFT record `rec` of a built image, fixed up for editing, and written back
// with its update sequence array renewed.
struct RecordEdit {
    std::vector<uint8_t> &image;
    uint64_t sec[2] = {0, 0};
    std::vector<uint8_t> r = std::vector<uint8_t>(1024);
    bool ok = false;

    RecordEdit(const VolumeBuilder &b, std::vector<uint8_t> &img, uint32_t rec) : image(img)
    {
        if (!b.RecordSectors(rec, sec)) return;
        for (int h = 0; h < 2; h++) std::memcpy(&r[512 * h], &image[sec[h] * 512], 512);
        const uint16_t usa = uint16_t(r[4] | r[5] << 8);
        for (int h = 0; h < 2; h++) std::memcpy(&r[512 * h + 510], &r[usa + 2 + 2 * h], 2);
        ok = true;
    }
    ~RecordEdit()
    {
        if (!ok) return;
        const uint16_t usa = uint16_t(r[4] | r[5] << 8);
        for (int h = 0; h < 2; h++) {
            std::memcpy(&r[usa + 2 + 2 * h], &r[512 * h + 510], 2);
            std::memcpy(&r[512 * h + 510], &r[usa], 2);
        }
        for (int h = 0; h < 2; h++) std::memcpy(&image[sec[h] * 512], &r[512 * h], 512);
    }
    // Offset of the index entry whose name is `name` (UTF-8), or -1.
    int Entry(const std::string &name) const
    {
        std::u16string u = Utf8To16(name);
        std::string n;
        for (char16_t c : u) {
            n += char(c & 0xFF);
            n += char(c >> 8);
        }
        for (size_t p = 0x52; p + n.size() <= r.size(); p++)
            if (r[p - 2] == u.size() && std::memcmp(&r[p], n.data(), n.size()) == 0 &&
                r[p - 0x52 + 8] >= 0x52)  // an index entry, not the record's own name
                return int(p - 0x52);
        return -1;
    }
    void Put32(int at, uint32_t v)
    {
        for (int i = 0; i < 4; i++) r[size_t(at) + i] = uint8_t(v >> (8 * i));
    }
};

struct Layout {
    const char *name;
    IndexOptions index;
};
void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

IndexOptions Blocks(uint32_t perBlock, uint32_t blockSize = 4096)
{
    IndexOptions o;
    o.mode = IndexOptions::kBlocks;
    o.maxEntriesPerBlock = perBlock;
    o.blockSize = blockSize;
    return o;
}
IndexOptions RootOnly()
{
    IndexOptions o;
    o.mode = IndexOptions::kResidentOnly;
    return o;
}

class AliasListing : public ::testing::TestWithParam<Layout> {};

// Every name of the directory once (a Win32 name and its DOS name are one
// entry, under the DOS name); DOS names as they are; the others under
// aliases that avoid every DOS name of the directory and each other. A file
// with two links in the directory is listed under each, with that name as
// its long name.
TEST_P(AliasListing, EachFileOnceUnderAUniqueName)
{
    VolumeBuilder b;
    const uint32_t d = b.AddDir(5, {{"MIXED", kWin32Dos}}, GetParam().index);
    struct File {
        std::vector<FileName> names;
        std::string longName;  // "" when none
        std::vector<std::string> shown;  // acceptable 8.3 names
    };
    // The Win32-only "Long File Name 2.txt" sorts before the DOS entry
    // LONGFI~1.TXT of its neighbour, so its alias must look ahead.
    const std::vector<File> files = {
        {{{"Long File Name.txt", kWin32}, {"LONGFI~1.TXT", kDos}}, "Long File Name.txt", {"LONGFI~1.TXT"}},
        {{{"Long File Name 2.txt", kWin32}}, "Long File Name 2.txt", {"LONGFI~2.TXT"}},
        {{{"Long File Name 3.txt", kWin32}}, "Long File Name 3.txt", {"LONGFI~3.TXT"}},
        {{{"SHORT.TXT", kWin32Dos}}, "", {"SHORT.TXT"}},
        {{{"readme.txt", kPosix}}, "readme.txt", {"README.TXT", "README~1.TXT"}},
        {{{"README.TXT", kPosix}}, "README.TXT", {"README.TXT", "README~1.TXT"}},
        {{{"one link", kPosix}, {"other link", kPosix}}, "one link", {"ONELIN~1"}},
        {{{"R\xc3\xa9sum\xc3\xa9.doc", kWin32}}, "R\xc3\xa9sum\xc3\xa9.doc", {"R_SUM_~1.DOC"}},
    };
    std::vector<uint32_t> recs;
    for (size_t i = 0; i < files.size(); i++)
        recs.push_back(b.AddFile(d, files[i].names, Pattern(10 + i, uint8_t(i))));
    const uint32_t sub = b.AddDir(d, {{"My Documents", kWin32}}, RootOnly());
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();

    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());
    std::vector<std::string> names;
    const uint32_t twoLinks = recs[6];
    for (size_t i = 0; i < files.size(); i++) {
        if (recs[i] == twoLinks) continue;
        tagNTDIR e = vol.One(recs[i], d);
        const std::vector<std::string> &ok = files[i].shown;
        EXPECT_NE(std::find(ok.begin(), ok.end(), Name83(e)), ok.end())
            << "record " << recs[i] << " listed as " << Name83(e);
        EXPECT_EQ(uint32_t(e.dwFileSize), 10 + i);
        EXPECT_EQ(e.bAttribute, 0x20);
        EXPECT_EQ(vol.v.GetLongNameUtf8(recs[i]), files[i].longName);
        names.push_back(Name83(e));
    }
    std::vector<std::string> links;
    const std::vector<std::string> longNames = vol.v.GetPoolLongNamesUtf8();
    for (size_t k = 0; k < vol.pool.size(); k++)
        if (vol.pool[k].dwFileId == twoLinks) {
            links.push_back(Name83(vol.pool[k]) + "=" + longNames[k]);
            names.push_back(Name83(vol.pool[k]));
        }
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"ONELIN~1=one link", "OTHERL~1=other link"}));
    tagNTDIR s = vol.One(sub, d);
    EXPECT_EQ(Name83(s), "MYDOCU~1");
    EXPECT_EQ(s.bAttribute, 0x10);
    names.push_back(Name83(s));
    EXPECT_EQ(vol.Under(d).size(), files.size() + 2);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name twice";
}

INSTANTIATE_TEST_SUITE_P(Layouts, AliasListing,
                         ::testing::Values(Layout{"Auto", IndexOptions{}},
                                           Layout{"OneEntryPerBlock", Blocks(1)},
                                           Layout{"TwoPerSmallBlock", Blocks(2, 2048)}),
                         [](const auto &i) { return std::string(i.param.name); });

// A large directory of names that share their first six characters: every
// file gets its own alias, the tails growing and the bases shrinking.
TEST(AliasListingLarge, OneFamilyOfAThousand)
{
    VolumeOptions vo;
    vo.totalSectors = 65536;
    VolumeBuilder b(vo);
    const uint32_t d = b.AddDir(5, {{"REPORTS", kWin32Dos}});
    const int n = 1050;
    for (int i = 0; i < n; i++)
        b.AddFile(d, {{"Quarter " + std::to_string(1000 + i) + ".txt", kWin32}}, {});
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());
    std::set<std::string> names;
    for (const tagNTDIR &e : vol.Under(d)) names.insert(Name83(e));
    EXPECT_EQ(names.size(), size_t(n));
    for (const char *want : {"QUARTE~1.TXT", "QUARTE~9.TXT", "QUART~10.TXT", "QUAR~100.TXT",
                             "QUA~1000.TXT", "QUA~1050.TXT"})
        EXPECT_TRUE(names.count(want)) << want;
}

// Short and long names read from a record: the DOS name, else the alias
// form; the long name in pieces of 40 characters, non-ASCII in code page 437.
TEST(RecordNames, ShortAndLongNamesOfARecord)
{
    VolumeBuilder b;
    const std::string long85(85, 'x');
    const std::string long40 = std::string(36, 'y') + ".txt";
    const uint32_t a = b.AddFile(5, {{long85, kWin32}, {"XXXXXX~1", kDos}}, {1});
    const uint32_t c = b.AddFile(5, {{long40, kPosix}}, {1});
    const uint32_t s = b.AddFile(5, {{"PLAIN.TXT", kWin32Dos}}, {1});
    const uint32_t u = b.AddFile(5, {{"Caf\xc3\xa9 \xe6\x97\xa5.txt", kWin32}}, {1});
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());

    struct Case {
        uint32_t rec;
        const char *shortName;
        bool alias;
        std::vector<std::string> lfn;
    } cases[] = {
        {a, "XXXXXX~1", false, {std::string(40, 'x'), std::string(40, 'x'), "xxxxx"}},
        {c, "YYYYYY~1.TXT", true, {long40}},
        {s, "PLAIN.TXT", false, {}},
        {u, "CAF__~1.TXT", true, {"Caf\x82 _.txt"}},
    };
    std::vector<unsigned char> rec(kMaxRecordBytes);
    for (const Case &k : cases) {
        ASSERT_TRUE(vol.v.ReadMftRecord(k.rec, rec.data()));
        bool alias = !k.alias;
        EXPECT_EQ(vol.v.GetShortFileName(rec.data(), &alias), k.shortName);
        EXPECT_EQ(alias, k.alias) << k.shortName;
        EXPECT_EQ(vol.v.GetLFN(k.rec), k.lfn) << k.shortName;
    }
    // A record that cannot be read: no name.
    EXPECT_TRUE(vol.v.GetLFN(uint32_t(100000)).empty());
    EXPECT_EQ(vol.v.GetLongNameUtf8(100000), "");
}

// Only the directory bit of an entry's file attribute flags makes it a
// directory: the extended-attribute size or reparse tag stored right after
// the flags does not.
TEST(IndexEntry, DirectoryBitOnly)
{
    VolumeBuilder b;
    const uint32_t d = b.AddDir(5, {{"HOLDER", kWin32Dos}}, RootOnly());
    const uint32_t f = b.AddFile(d, {{"WITHEA.TXT", kWin32Dos}}, {1, 2, 3});
    const uint32_t g = b.AddDir(d, {{"SUBDIR", kWin32Dos}}, RootOnly());
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();
    {
        RecordEdit ed(b, image, d);
        const int at = ed.Entry("WITHEA.TXT");
        ASSERT_GE(at, 0);
        ed.Put32(at + 0x4C, 0xA000000C);  // as a symbolic link's reparse tag would read
    }
    Opened vol(std::move(image));
    EXPECT_EQ(vol.One(f, d).bAttribute, 0x20);
    EXPECT_EQ(vol.One(g, d).bAttribute, 0x10);
}

// Entries that make a directory its own ancestor are not stored, and a
// directory reached through two entries is listed once: loading ends and
// every file is in the pool once (those whose index entries were bent are
// found by the MFT scan, under the directory their records name).
TEST(IndexEntry, DirectoryLoopsAreCut)
{
    VolumeBuilder b;
    const uint32_t a = b.AddDir(5, {{"ADIR", kWin32Dos}}, RootOnly());
    const uint32_t x = b.AddFile(a, {{"XFILE", kWin32Dos}}, {1});
    const uint32_t bd = b.AddDir(a, {{"BDIR", kWin32Dos}}, RootOnly());
    const uint32_t f = b.AddFile(bd, {{"FFILE", kWin32Dos}}, {1});
    const uint32_t g = b.AddFile(bd, {{"GFILE", kWin32Dos}}, {1});
    const uint32_t self = b.AddFile(bd, {{"SELF", kWin32Dos}}, {1});
    std::vector<uint8_t> image = b.Build();
    ASSERT_FALSE(image.empty()) << b.LastError();
    // ADIR: XFILE now names directory BDIR (BDIR reached twice). BDIR:
    // GFILE names ADIR, its own parent; SELF names BDIR itself.
    auto bend = [&](uint32_t dir, const char *name, uint32_t target) {
        RecordEdit ed(b, image, dir);
        const int at = ed.Entry(name);
        if (at < 0) return false;
        ed.Put32(at, target);
        ed.Put32(at + 0x48, 0x10000000);
        return true;
    };
    ASSERT_TRUE(bend(a, "XFILE", bd));
    ASSERT_TRUE(bend(bd, "GFILE", a));
    ASSERT_TRUE(bend(bd, "SELF", bd));
    Opened vol(std::move(image));
    ASSERT_TRUE(vol.v.IfDirHandleOK());
    EXPECT_EQ(vol.With(bd).size(), 2u);  // both entries of ADIR
    EXPECT_EQ(vol.With(a).size(), 1u);   // never under BDIR
    EXPECT_EQ(vol.Under(a).size(), 3u);
    for (uint32_t r : {f, g, self}) EXPECT_EQ(vol.One(r, bd).bAttribute, 0x20);
    EXPECT_EQ(vol.Under(bd).size(), 3u);
    EXPECT_EQ(vol.One(x, a).bAttribute, 0x20);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "disk/sparse_image.h"
#include "util/le.h"

namespace {

class DiskIo : public ::testing::Test {
protected:
    void SetUp() override { BiosDetachAll(); }
    void TearDown() override { BiosDetachAll(); }
};

// Bytes whose every sector differs from every other.
std::vector<uint8_t> Numbered(uint32_t sectors)
{
    std::vector<uint8_t> v(size_t(sectors) * 512);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>((i / 512) * 31 + i * 7);
    return v;
}

TEST(DiskGeometry, FromFunction08)
{
    struct Case {
        uint8_t ch, cl, dh;
        int16_t cyls;
        uint8_t sides, spt;
        uint32_t total;
    } cases[] = {
        // highest cylinder 1023, highest head 254, 63 sectors: the total
        // leaves out the last cylinder.
        {0xFF, 0xFF, 254, 1023, 255, 63, 16434495},
        {0x00, 0x3F, 15, 0, 16, 63, 0},
        {0x2C, 0x7F, 15, 300, 16, 63, 300 * 16 * 63},  // cylinder bit 8 from CL
    };
    for (const Case &c : cases) {
        PhysDisk d;
        d.TakeParas(c.ch, c.cl, c.dh);
        EXPECT_EQ(d.Cyls, c.cyls);
        EXPECT_EQ(d.Sides, c.sides);
        EXPECT_EQ(d.Spt, c.spt);
        EXPECT_EQ(d.TotalNoOfSectors, c.total);
    }
}

TEST(DiskGeometry, FromFunction48)
{
    struct Case {
        uint32_t cyls, heads, spt;
        uint64_t total;
        int16_t eCyls;
        uint8_t eSides, eSpt;
        uint64_t eTotal;
    } cases[] = {
        {0, 0, 0, 20000000, 1244, 255, 63, 20000000},  // 20000000 / 16065, truncated
        {0, 16, 32, 16064, 0, 255, 63, 16064},
        {1000, 16, 63, 1008000, 1000, 16, 63, 1008000},
        // the low parts of the geometry, the whole 64-bit total
        {0x12345, 0x1FF, 0x13F, 0x100000010ull, 0x2345, 0xFF, 0x3F, 0x100000010ull},
        {0, 0, 0, 0x180000000ull, int16_t(0x180000000ull / 16065), 255, 63, 0x180000000ull},
    };
    for (const Case &c : cases) {
        uint8_t buf[30] = {30};
        PutLe32(buf + 4, c.cyls);
        PutLe32(buf + 8, c.heads);
        PutLe32(buf + 12, c.spt);
        PutLe32(buf + 16, static_cast<uint32_t>(c.total));
        PutLe32(buf + 20, static_cast<uint32_t>(c.total >> 32));
        PhysDisk d;
        d.TakeExtendedParameters(buf);
        EXPECT_EQ(d.Cyls, c.eCyls);
        EXPECT_EQ(d.Sides, c.eSides);
        EXPECT_EQ(d.Spt, c.eSpt);
        EXPECT_EQ(d.TotalNoOfSectors, c.eTotal);
    }
}

TEST_F(DiskIo, SetDiskOnAnImage)
{
    uint8_t drive = BiosAttachDrive(std::make_unique<SparseImage>(20000000));
    EXPECT_EQ(drive, 0x80);
    EXPECT_EQ(BiosAttachDrive(MakeMemoryImage(std::vector<uint8_t>(512 * 10 + 100))), 0x81);
    EXPECT_EQ(BiosDriveCount(), 2);

    PhysDisk d;
    EXPECT_NE(d.SetDisk(0x80), 0);
    EXPECT_EQ(d.GetDiskNo(), 0x80);
    EXPECT_EQ(d.ExtensionsPresent, 1);
    EXPECT_EQ(d.GetTotalSectors(), 20000000u);
    EXPECT_EQ(d.Sides, 255);
    EXPECT_EQ(d.Spt, 63);
    EXPECT_EQ(d.Cyls, 1244);
    EXPECT_EQ(d.dwCurrentSector, 0u);

    // Function 08h answers with the same heads and sectors per track.
    EXPECT_EQ(d.GetParas(), 1);
    EXPECT_EQ(d.Sides, 255);
    EXPECT_EQ(d.Spt, 63);
    EXPECT_EQ(d.Cyls, 1023);  // highest cylinder, capped at 1023

    PhysDisk small;
    small.SetDisk(0x81);
    EXPECT_EQ(small.GetTotalSectors(), 10u);  // a partial last sector is not counted

    // No such drive: no extensions, the 48h path is not taken, 08h fails.
    PhysDisk none;
    EXPECT_EQ(none.SetDisk(0x82), 0);
    EXPECT_EQ(none.ExtensionsPresent, 0);
    EXPECT_EQ(GetExtension(0x82), 0);
    EXPECT_EQ(none.GetExtendedParameters(), 0);
    EXPECT_EQ(none.GetTotalSectors(), 0u);
    uint8_t ch, cl, dh;
    EXPECT_NE(BiosGetDriveParameters(0x82, ch, cl, dh), 0);
}

TEST_F(DiskIo, HugeImageTotalIsWhole)
{
    // 3 TiB: function 48h and the disk object count every sector.
    BiosAttachDrive(std::make_unique<SparseImage>(0x180000000ull));
    PhysDisk d;
    d.SetDisk(0x80);
    EXPECT_EQ(d.GetTotalSectors(), 0x180000000ull);
    uint8_t buf[30] = {30};
    ASSERT_TRUE(BiosGetExtendedParameters(0x80, buf));
    EXPECT_EQ(LeGet64(buf + 16), 0x180000000ull);
    EXPECT_EQ(LeGet16(buf + 24), 512);
}

TEST(DiskChs, BothDirections)
{
    struct Case {
        uint8_t heads, spt;
        uint32_t lba;
        int16_t cyl;
        uint8_t head, sec;
    } cases[] = {
        {255, 63, 0, 0, 0, 1},          {255, 63, 62, 0, 0, 63},     {255, 63, 63, 0, 1, 1},
        {255, 63, 16064, 0, 254, 63},   {255, 63, 16065, 1, 0, 1},   {255, 63, 16434494, 1022, 254, 63},
        {16, 63, 1008, 1, 0, 1},        {16, 63, 1007, 0, 15, 63},   {255, 63, 20000000, 1244, 240, 21},
    };
    for (const Case &c : cases) {
        PhysDisk d;
        d.Sides = c.heads;
        d.Spt = c.spt;
        d.PhysicalSectors(c.lba);
        EXPECT_EQ(d.Cyl, c.cyl) << c.lba;
        EXPECT_EQ(d.Head, c.head) << c.lba;
        EXPECT_EQ(d.Sec, c.sec) << c.lba;
        EXPECT_EQ(d.LongSectorNo(c.cyl, c.head, c.sec), c.lba);

        tagCHS chs{};
        tagDiskParas paras{0x80, 0, c.heads, c.spt};
        tagDiskLogicalToCHSInfo info{&chs, &paras, c.lba};
        PhysicalSectors(&info);
        EXPECT_EQ(chs.iCyl, c.cyl) << c.lba;
        EXPECT_EQ(chs.bHead, c.head) << c.lba;
        EXPECT_EQ(chs.bSec, c.sec) << c.lba;
    }
    // Cylinder 0, head 1, sector 1: the first sector after the first track.
    PhysDisk d;
    d.Sides = 255;
    d.Spt = 63;
    EXPECT_EQ(d.LongSectorNo(0, 1, 1), 63u);
    // A zero geometry converts to sector 0, which no CHS read accepts.
    PhysDisk zero;
    zero.PhysicalSectors(1234);
    EXPECT_EQ(zero.Sec, 0);
}

TEST_F(DiskIo, ReadsAreExactAndEndAtTheImageEnd)
{
    auto bytes = Numbered(100);
    BiosAttachDrive(MakeMemoryImage(bytes));
    PhysDisk d;
    d.SetDisk(0x80);
    struct Case {
        unsigned long lba;
        int count;
        bool ok;
    } cases[] = {
        {0, 1, true},   {99, 1, true},  {36, 64, true}, {0, 100, true},
        {99, 2, false}, {100, 1, false}, {37, 64, false}, {0, 0, false},
        {0, -1, false}, {0x100000000ul, 1, false},
    };
    for (const Case &c : cases) {
        size_t n = c.count > 0 ? size_t(c.count) * 512 : 512;
        std::vector<uint8_t> buf(n, 0x11);
        EXPECT_EQ(DiskIO(0x80, c.lba, 0, c.count, buf.data(), 0), c.ok ? 1 : 0) << c.lba;
        if (c.ok) {
            EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data() + c.lba * 512, n)) << c.lba;
        } else {
            EXPECT_EQ(buf, std::vector<uint8_t>(n, 0x11)) << c.lba;  // not filled
        }

        std::vector<uint8_t> buf2(n, 0x11);
        EXPECT_EQ(d.DiskIO(c.lba, c.count, buf2.data(), 0), c.ok ? 1 : 0) << c.lba;
        if (c.ok) {
            EXPECT_EQ(buf2, buf);
        } else if (c.count > 0) {
            EXPECT_EQ(buf2, std::vector<uint8_t>(n, 0xF6)) << c.lba;
        }
    }
}

TEST_F(DiskIo, ReadsBeyond32BitSectors)
{
    // An 8 TiB disk: the extended path addresses every sector of it, the CHS
    // path none past cylinder 1023.
    const uint64_t two32 = 1ull << 32, total = (1ull << 34) + 16;
    auto img = std::make_unique<SparseImage>(total);
    img->Sector(two32 + 5)[0] = 0xA5;
    img->Sector(total - 1)[0] = 0xA7;
    img->Sector(5)[0] = 0x05;  // where a dropped high half would read
    BiosAttachDrive(std::move(img));
    PhysDisk d;
    d.SetDisk(0x80);
    EXPECT_EQ(d.GetTotalSectors(), total);
    struct Case {
        uint64_t lba;
        int count;
        int first;  // the first byte read, or -1 when the read fails
    } cases[] = {
        {two32 + 5, 1, 0xA5}, {two32 + 4, 2, 0}, {total - 1, 1, 0xA7},
        {total - 1, 2, -1},   {total, 1, -1},    {~uint64_t(0), 1, -1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> buf(size_t(c.count) * 512, 0x11);
        const signed char ok = c.first >= 0 ? 1 : 0;
        EXPECT_EQ(d.DiskIO(c.lba, c.count, buf.data(), 0), ok) << c.lba;
        if (ok) {
            EXPECT_EQ(buf[0], c.first) << c.lba;
        }
        std::fill(buf.begin(), buf.end(), 0x11);
        EXPECT_EQ(DiskIO(0x80, c.lba, 0, c.count, buf.data(), 0), ok) << c.lba;
        if (ok) {
            EXPECT_EQ(buf[0], c.first) << c.lba;
            if (c.count == 2) {
                EXPECT_EQ(buf[512], 0xA5) << c.lba;
            }
        }
        EXPECT_EQ(ExtendedRead(0x80, c.lba, c.count, buf.data(), 0), ok) << c.lba;
    }
    uint8_t one[512];
    d.ExtensionsPresent = 0;
    d.GetParas();
    EXPECT_EQ(d.DiskIO(two32 + 5, 1, one, 0), 0);
    EXPECT_EQ(d.DiskIO(5, 1, one, 0), 1);
    EXPECT_EQ(one[0], 0x05);
}

TEST_F(DiskIo, FailedExtendedReadsFillF6h)
{
    auto bytes = Numbered(40);
    BiosAttachDrive(MakeMemoryImage(bytes, {5, 30}));
    PhysDisk d;
    d.SetDisk(0x80);
    std::vector<uint8_t> buf(2 * 512, 0);
    EXPECT_EQ(d.DiskIO(4, 2, buf.data(), 0), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), 0xF6));
    // The sectors around a bad one read, with their own bytes.
    for (unsigned long lba : {4ul, 6ul, 29ul, 31ul}) {
        EXPECT_EQ(d.DiskIO(lba, 1, buf.data(), 0), 1) << lba;
        EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data() + lba * 512, 512)) << lba;
    }
    std::vector<uint8_t> keep(512, 0x33);
    EXPECT_EQ(DiskIO(0x80, 30, 0, 1, keep.data(), 0), 0);
    EXPECT_EQ(keep, std::vector<uint8_t>(512, 0x33));
}

TEST_F(DiskIo, ThreeAttempts)
{
    // Reads of 512 sectors go to the image directly, one image read per
    // attempt, so the attempts can be counted.
    struct Case {
        int failing;
        signed char result;
    } cases[] = {{0, 1}, {2, 1}, {3, 0}};
    for (const Case &c : cases) {
        BiosDetachAll();
        auto img = std::make_unique<SparseImage>(2000);
        img->Sector(7)[0] = 0x77;
        SparseImage *raw = img.get();
        BiosAttachDrive(std::move(img));
        PhysDisk d;
        d.SetDisk(0x80);
        std::vector<uint8_t> buf(512 * 512);

        raw->failReads = c.failing;
        raw->reads = 0;
        EXPECT_EQ(d.DiskIO(0, 512, buf.data(), 0), c.result) << c.failing;
        EXPECT_EQ(raw->reads, std::min(c.failing + 1, 3));
        EXPECT_EQ(buf[7 * 512], c.result ? 0x77 : 0xF6);

        raw->failReads = c.failing;
        raw->reads = 0;
        EXPECT_EQ(DiskIO(0x80, 0, 0, 512, buf.data(), 0), c.result) << c.failing;
        EXPECT_EQ(raw->reads, std::min(c.failing + 1, 3));
    }
}

TEST_F(DiskIo, ChsPathAndItsReach)
{
    // Forced onto the CHS path: the same bytes as the extended path, and no
    // sector beyond cylinder 1023 (it would wrap to another one).
    auto img = std::make_unique<SparseImage>(66000ull * 16065);
    img->Sector(16065)[0] = 0xC1;
    img->Sector(5 * 16065)[0] = 0xC3;
    img->Sector(65541ul * 16065)[0] = 0xC5;
    img->Sector(1023ull * 16065)[0] = 0xC2;
    BiosAttachDrive(std::move(img));
    PhysDisk d;
    d.SetDisk(0x80);
    d.ExtensionsPresent = 0;
    EXPECT_EQ(d.GetParas(), 1);
    uint8_t buf[512];
    EXPECT_EQ(d.DiskIO(16065, 1, buf, 0), 1);
    EXPECT_EQ(buf[0], 0xC1);
    EXPECT_EQ(d.Cyl, 1);
    EXPECT_EQ(d.DiskIO(1023ul * 16065, 1, buf, 0), 1);
    EXPECT_EQ(buf[0], 0xC2);
    std::memset(buf, 0x44, sizeof buf);
    EXPECT_EQ(d.DiskIO(1024ul * 16065, 1, buf, 0), 0);
    EXPECT_EQ(buf[0], 0x44);  // the CHS path does not fill
    EXPECT_EQ(BiosReadCHS(0x80, 1, 0, 1, 1, buf), kBiosOk);
    EXPECT_EQ(buf[0], 0xC1);
    // Cylinder 65541 would narrow to cylinder 5 in 16 bits.
    std::memset(buf, 0x44, sizeof buf);
    EXPECT_EQ(d.DiskIO(65541ul * 16065, 1, buf, 0), 0);
    EXPECT_EQ(buf[0], 0x44);
    EXPECT_EQ(DiskIO(0x80, 65541ul * 16065, 0, 1, buf, 0), 1);  // extended path reads it
    EXPECT_EQ(buf[0], 0xC5);
    EXPECT_NE(BiosReadCHS(0x80, 1, 0, 0, 1, buf), kBiosOk);   // sector 0
    EXPECT_NE(BiosReadCHS(0x80, 1, 255, 1, 1, buf), kBiosOk); // head 255
}

TEST_F(DiskIo, NothingIsWritten)
{
    auto bytes = Numbered(4);
    BiosAttachDrive(MakeMemoryImage(bytes));
    PhysDisk d;
    d.SetDisk(0x80);
    std::vector<uint8_t> buf(512, 0xAB);
    EXPECT_EQ(DiskIO(0x80, 1, 0, 1, buf.data(), 1), 0);
    EXPECT_EQ(d.DiskIO(1, 1, buf.data(), 1), 0);
    d.ExtensionsPresent = 0;
    d.GetParas();
    EXPECT_EQ(d.DiskIO(1, 1, buf.data(), 1), 0);
    std::vector<uint8_t> back(4 * 512);
    ASSERT_EQ(DiskIO(0x80, 0, 0, 4, back.data(), 0), 1);
    EXPECT_EQ(back, bytes);
}

TEST_F(DiskIo, ReadAheadStaysExact)
{
    // Reads of every shape against the bytes themselves, across chunk
    // boundaries, near the end and around unreadable sectors.
    const uint32_t sectors = 3000;  // several 512-sector chunks, the last partial
    auto bytes = Numbered(sectors);
    const std::set<uint32_t> bad = {700, 1536, 2999};
    BiosAttachDrive(MakeMemoryImage(bytes, bad));
    uint32_t seed = 12345;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1103515245 + 12345;
        uint32_t lba = (seed >> 8) % (sectors + 5);
        if (i % 7 == 0)
            lba = 512 * (1 + i % 5) - 1 - i % 3;  // straddle a chunk boundary
        uint32_t count = 1 + (seed >> 3) % 64;
        std::vector<uint8_t> buf(size_t(count) * 512, 0x5C);
        bool touchesBad = false;
        for (uint32_t b : bad)
            touchesBad |= b >= lba && b < lba + count;
        bool expect = lba + count <= sectors && !touchesBad;
        ASSERT_EQ(BiosReadSectors(0x80, lba, count, buf.data()), expect) << lba << "+" << count;
        if (expect) {
            ASSERT_EQ(0, std::memcmp(buf.data(), bytes.data() + size_t(lba) * 512, buf.size()))
                << lba << "+" << count;
        }
    }
}

TEST_F(DiskIo, ReadsFromManyThreadsStayExact)
{
    // The threads of a parallel save read at once: scans through the
    // read-ahead cache, scattered reads and reads of more than a chunk,
    // against an image read outside the lock (memory) and one read under it
    // (a backend with state). Every byte must be the image's.
    const uint32_t sectors = 6000;
    const auto bytes = Numbered(sectors);
    for (const bool concurrent : {true, false}) {
        SCOPED_TRACE(concurrent ? "memory image" : "sparse image");
        BiosDetachAll();
        if (concurrent) {
            BiosAttachDrive(MakeMemoryImage(bytes));
        } else {
            auto img = std::make_unique<SparseImage>(sectors);
            for (uint32_t s = 0; s < sectors; ++s)
                std::memcpy(img->Sector(s), bytes.data() + size_t(s) * 512, 512);
            BiosAttachDrive(std::move(img));
        }
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                uint32_t seed = 777 + t;
                std::vector<uint8_t> buf(size_t(1024) * 512);
                for (int i = 0; i < 600; ++i) {
                    seed = seed * 1103515245 + 12345;
                    uint32_t lba = (seed >> 8) % sectors, count = 1 + (seed >> 3) % 16;
                    if (i % 50 < 20) lba = (t * 700 + uint32_t(i % 50) * 8) % sectors;  // a scan
                    if (i % 13 == 0) count = 600 + (seed >> 5) % 400;  // more than a chunk
                    count = std::min(count, sectors - lba);
                    if (!BiosReadSectors(0x80, lba, count, buf.data()) ||
                        std::memcmp(buf.data(), bytes.data() + size_t(lba) * 512, size_t(count) * 512))
                        ++wrong;
                }
            });
        }
        for (auto &th : threads) th.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

TEST_F(DiskIo, ReadAheadOfAThreadEndsWithItsDrive)
{
    // A thread scans a memory image (read outside the lock, through a
    // read-ahead of the thread's own); the drives are detached and another
    // image takes the same drive number. The same scan, on the same thread
    // and on another, reads the new image's bytes, never the chunks kept
    // of the old one.
    const uint32_t sectors = 2048;
    const auto before = Numbered(sectors);
    auto after = before;
    for (uint8_t &b : after) b = static_cast<uint8_t>(~b);
    std::vector<uint8_t> buf(sectors * size_t(512));
    const auto scan = [&](const std::vector<uint8_t> &want) {
        int wrong = 0;
        for (uint32_t s = 0; s < sectors; s += 4)
            if (!BiosReadSectors(0x80, s, 4, buf.data() + size_t(s) * 512)) ++wrong;
        return wrong + (std::memcmp(buf.data(), want.data(), want.size()) != 0);
    };
    ASSERT_EQ(BiosAttachDrive(MakeMemoryImage(before)), 0x80);
    EXPECT_EQ(scan(before), 0);
    BiosDetachAll();
    ASSERT_EQ(BiosAttachDrive(MakeMemoryImage(after)), 0x80);
    EXPECT_EQ(scan(after), 0);
    int other = -1;
    std::thread([&] { other = scan(after); }).join();
    EXPECT_EQ(other, 0);
}

}  // namespace

namespace {

TEST_F(DiskIo, SequentialReadsAreServedFromLargeChunks)
{
    auto img = std::make_unique<SparseImage>(4096);
    for (uint32_t s = 0; s < 4096; s += 100)
        img->Sector(s)[1] = static_cast<uint8_t>(s / 100 + 1);
    SparseImage *raw = img.get();
    BiosAttachDrive(std::move(img));
    uint8_t buf[2 * 512];
    for (uint32_t s = 0; s < 4096; s += 2) {
        ASSERT_EQ(DiskIO(0x80, s, 0, 2, buf, 0), 1);
        if (s % 100 == 0) {
            ASSERT_EQ(buf[1], s / 100 + 1) << s;
        }
    }
    // The first 64 KiB are read as asked (the run is not yet known to be a
    // scan), the rest of the 2 MiB in 256 KiB chunks, not 2048 reads.
    EXPECT_LE(raw->reads, 64 + 8);
    EXPECT_LE(raw->bytesRead, 2u * 1024 * 1024 + 256 * 1024);
}

TEST_F(DiskIo, ScatteredReadsDoNotReadAhead)
{
    // Directory index blocks and single records all over the disk: each read
    // costs what it asks for, not a 256 KiB chunk.
    auto img = std::make_unique<SparseImage>(1 << 20);
    for (uint32_t s = 0; s < (1u << 20); s += 4099) img->Sector(s)[0] = uint8_t(s);
    SparseImage *raw = img.get();
    BiosAttachDrive(std::move(img));
    uint8_t buf[8 * 512];
    int n = 0;
    for (uint32_t s = 0; s + 8 < (1u << 20); s += 4099, n++) {
        ASSERT_EQ(DiskIO(0x80, s, 0, 8, buf, 0), 1);
        ASSERT_EQ(buf[0], uint8_t(s)) << s;
    }
    EXPECT_EQ(raw->bytesRead, uint64_t(n) * 8 * 512);
    // Reading the same place again (a record read twice) still returns the
    // right bytes.
    ASSERT_EQ(DiskIO(0x80, 4099, 0, 8, buf, 0), 1);
    EXPECT_EQ(buf[0], uint8_t(4099));
}

}  // namespace

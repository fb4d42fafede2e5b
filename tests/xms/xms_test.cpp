#include "xms/xms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

namespace {

class XmsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        XMSReleaseAll();
        ASSERT_EQ(QueryXMSDriver(), 1);
    }
    void TearDown() override { XMSReleaseAll(); }

    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
        return v;
    }
    static std::vector<uint8_t> Read(uint16_t h, unsigned long off, unsigned long len)
    {
        std::vector<uint8_t> v(len);
        EXPECT_EQ(RestoreFromXMS(h, v.data(), off, len), 1);
        return v;
    }
};

TEST_F(XmsStore, FreeMemoryAndHandles)
{
    EXPECT_GT(QueryFreeMemory(), 0);
    EXPECT_GT(XMSStatus, 0);  // the largest free block
    uint16_t a = AllocateMemory(4), b = AllocateMemory(4);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(XMSBlockSize(a), 4096u);
    // Fresh memory reads as zeros.
    EXPECT_EQ(Read(a, 0, 4096), std::vector<uint8_t>(4096, 0));
}

TEST_F(XmsStore, InvalidHandlesAreRefused)
{
    uint16_t h = AllocateMemory(1);
    ReleaseMemory(h);
    EXPECT_EQ(XMSStatus, 1);
    uint8_t buf[16];
    std::memset(buf, 0x5A, sizeof buf);
    for (unsigned int bad : {0u, unsigned(h), 999u, 70000u}) {
        EXPECT_EQ(RestoreFromXMS(bad, buf, 0, sizeof buf), 0) << bad;
        EXPECT_EQ(SaveToXMS(bad, buf, 0, sizeof buf), 0) << bad;
        EXPECT_EQ(SaveToXMSFromXMS(bad, bad, 0, 0, 4), 0) << bad;
        EXPECT_EQ(ReAllocateMemory(static_cast<int>(bad), 2), 0) << bad;
        MoveXMS(bad, 0, 8, 4);
        EXPECT_EQ(XMSStatus, 0) << bad;
        ReleaseMemory(bad);
        EXPECT_EQ(XMSStatus, 0) << bad;
        EXPECT_NE(XMSError, 0) << bad;
    }
    EXPECT_EQ(ReAllocateMemory(-1, 2), 0);
    for (uint8_t c : buf)
        ASSERT_EQ(c, 0x5A);
}

// Each refusal names what is wrong: the handle (of the source or the
// destination of a copy) or the range.
TEST_F(XmsStore, RefusalsNameTheBadHandleOrRange)
{
    const uint16_t h = AllocateMemory(1);
    const uint16_t gone = AllocateMemory(1);
    ReleaseMemory(gone);
    const unsigned long wide = 1ul << 33;
    uint8_t buf[16] = {};
    const struct {
        const char *what;
        std::function<void()> call;
        uint16_t error;
    } cases[] = {
        {"read, handle 0", [&] { RestoreFromXMS(0, buf, 0, 4); }, kXmsBadSourceHandle},
        {"read, released", [&] { RestoreFromXMS(gone, buf, 0, 4); }, kXmsBadSourceHandle},
        {"read, past 16 bits", [&] { RestoreFromXMS(70000, buf, 0, 4); }, kXmsBadSourceHandle},
        {"read, wide offset", [&] { RestoreFromXMS(h, buf, wide, 4); }, kXmsBadSourceOffset},
        {"read, wide length", [&] { RestoreFromXMS(h, buf, 0, wide); }, kXmsBadSourceOffset},
        {"write, handle 0", [&] { SaveToXMS(0, buf, 0, 4); }, kXmsBadDestHandle},
        {"write, released", [&] { SaveToXMS(gone, buf, 0, 4); }, kXmsBadDestHandle},
        {"write, past 16 bits", [&] { SaveToXMS(70000, buf, 0, 4); }, kXmsBadDestHandle},
        {"write, wide offset", [&] { SaveToXMS(h, buf, wide, 4); }, kXmsBadDestOffset},
        {"write, wide length", [&] { SaveToXMS(h, buf, 0, wide); }, kXmsBadDestOffset},
        {"copy, source 0", [&] { SaveToXMSFromXMS(h, 0, 0, 0, 4); }, kXmsBadSourceHandle},
        {"copy, destination 0", [&] { SaveToXMSFromXMS(0, h, 0, 0, 4); }, kXmsBadDestHandle},
        {"copy, both 0", [&] { SaveToXMSFromXMS(0, 0, 0, 0, 4); }, kXmsBadSourceHandle},
        {"copy, source released", [&] { SaveToXMSFromXMS(h, gone, 0, 0, 4); }, kXmsBadSourceHandle},
        {"copy, destination released", [&] { SaveToXMSFromXMS(gone, h, 0, 0, 4); }, kXmsBadDestHandle},
        {"copy, wide source offset", [&] { SaveToXMSFromXMS(h, h, 0, wide, 4); }, kXmsBadSourceOffset},
        {"copy, wide destination offset", [&] { SaveToXMSFromXMS(h, h, wide, 0, 4); }, kXmsBadDestOffset},
        {"move, released", [&] { MoveXMS(gone, 0, 8, 4); }, kXmsBadHandle},
        {"release, released", [&] { ReleaseMemory(gone); }, kXmsBadHandle},
        {"resize, released", [&] { ReAllocateMemory(gone, 2); }, kXmsBadHandle},
        {"resize, negative", [&] { ReAllocateMemory(-1, 2); }, kXmsBadHandle},
    };
    for (const auto &c : cases) {
        XMSStatus = 1;
        XMSError = 0;
        c.call();
        EXPECT_EQ(XMSStatus, 0) << c.what;
        EXPECT_EQ(XMSError, c.error) << c.what;
    }
}

TEST_F(XmsStore, ReadPastTheEndIsRefusedAndLeavesTheBuffer)
{
    uint16_t h = AllocateMemory(1);
    auto data = Pattern(1024);
    ASSERT_EQ(SaveToXMS(h, data.data(), 0, 1024), 1);
    std::vector<uint8_t> buf(64, 0xEE);
    struct Case {
        unsigned long off, len;
    } cases[] = {{1000, 64}, {1024, 1}, {0xFFFFFFF0ul, 64}};
    for (const Case &c : cases) {
        EXPECT_EQ(RestoreFromXMS(h, buf.data(), c.off, c.len), 0) << c.off;
        EXPECT_EQ(XMSError, kXmsBadSourceOffset);
        EXPECT_EQ(buf, std::vector<uint8_t>(64, 0xEE));
    }
    // Length 0 succeeds and copies nothing, wherever it points.
    EXPECT_EQ(RestoreFromXMS(h, buf.data(), 1024, 0), 1);
    EXPECT_EQ(SaveToXMS(h, buf.data(), 1024, 0), 1);
    EXPECT_EQ(SaveToXMSFromXMS(h, h, 0, 1024, 0), 1);
    EXPECT_EQ(RestoreFromXMS(h, buf.data(), 5000, 0), 1);
    EXPECT_EQ(XMSBlockSize(h), 1024u);
    EXPECT_EQ(Read(h, 0, 1024), data);
}

TEST_F(XmsStore, WritePastTheEndGrowsTheBlock)
{
    // A table created at its cap keeps the records appended after it.
    uint16_t h = AllocateMemory(1);
    auto first = Pattern(1024, 1), more = Pattern(3000, 2);
    ASSERT_EQ(SaveToXMS(h, first.data(), 0, 1024), 1);
    ASSERT_EQ(SaveToXMS(h, more.data(), 1024 + 500, 3000), 1);
    EXPECT_EQ(XMSBlockSize(h), 1024u + 500 + 3000);
    EXPECT_EQ(Read(h, 0, 1024), first);
    EXPECT_EQ(Read(h, 1024, 500), std::vector<uint8_t>(500, 0));  // the gap
    EXPECT_EQ(Read(h, 1524, 3000), more);

    // Block to block also grows the destination.
    uint16_t d = AllocateMemory(0);
    ASSERT_EQ(SaveToXMSFromXMS(d, h, 10, 1524, 3000), 1);
    EXPECT_EQ(XMSBlockSize(d), 3010u);
    EXPECT_EQ(Read(d, 10, 3000), more);
}

TEST_F(XmsStore, ShrinkRuleKeepsEveryByteAndAtLeastOneKilobyte)
{
    for (unsigned long used : {0ul, 1ul, 1023ul, 1024ul, 5000ul}) {
        uint16_t h = AllocateMemory(64);
        auto data = Pattern(used, static_cast<uint8_t>(used));
        ASSERT_EQ(SaveToXMS(h, data.data(), 0, used), 1);
        ASSERT_EQ(ReAllocateMemory(h, static_cast<unsigned>(used / 1024 + 1)), 1);
        EXPECT_GE(XMSBlockSize(h), 1024u) << used;
        EXPECT_GT(XMSBlockSize(h), used) << used;
        EXPECT_EQ(Read(h, 0, used), data) << used;
        std::vector<uint8_t> one(1024);
        EXPECT_EQ(RestoreFromXMS(h, one.data(), 0, 1024), 1) << used;
        ReleaseMemory(h);
    }
}

TEST_F(XmsStore, MoveXMSBehavesLikeMemmove)
{
    // Lengths around the 4096-byte chunk, overlapping both ways, disjoint,
    // and to == from.
    struct Case {
        unsigned long from, to, len;
    } cases[] = {
        {100, 50, 9000},  {50, 100, 9000},   {0, 4096, 4096},  {4096, 0, 4096},
        {10, 11, 8192},   {11, 10, 8193},    {0, 1, 1},        {1, 0, 4095},
        {0, 12000, 5000}, {12000, 0, 5000},  {300, 300, 7000}, {5, 9, 0},
        {7, 3000, 4097},  {3000, 7, 12287},
    };
    const size_t size = 20000;
    for (const Case &c : cases) {
        uint16_t h = AllocateMemory(20);
        auto ref = Pattern(size);
        ref.resize(20 * 1024);
        ASSERT_EQ(SaveToXMS(h, ref.data(), 0, ref.size()), 1);
        std::memmove(ref.data() + c.to, ref.data() + c.from, c.len);
        MoveXMS(h, c.from, c.to, c.len);
        EXPECT_EQ(XMSStatus, 1);
        EXPECT_EQ(Read(h, 0, ref.size()), ref) << c.from << " -> " << c.to << " x " << c.len;
        ReleaseMemory(h);
    }
}

TEST_F(XmsStore, MoveXMSEdges)
{
    uint16_t h = AllocateMemory(2);
    auto data = Pattern(2048);
    ASSERT_EQ(SaveToXMS(h, data.data(), 0, 2048), 1);
    // A source range past the end is refused as a whole: nothing moves.
    MoveXMS(h, 1000, 0, 2000);
    EXPECT_EQ(XMSStatus, 0);
    EXPECT_EQ(Read(h, 0, 2048), data);
    // Moving the tail right past the end (an insertion) grows the block.
    MoveXMS(h, 1024, 1524, 1024);
    EXPECT_EQ(XMSStatus, 1);
    EXPECT_EQ(XMSBlockSize(h), 2548u);
    EXPECT_EQ(Read(h, 1524, 1024), std::vector<uint8_t>(data.begin() + 1024, data.end()));
}

TEST_F(XmsStore, MoveExtendedMemoryBetweenWorkingMemoryBuffers)
{
    char src[] = "quorvel", dst[8] = {};
    ExtMemMoveStruct m{};
    m.Length = sizeof src;
    m.SourcePtr = src;
    m.DestPtr = dst;
    MoveExtendedMemory(&m);
    EXPECT_EQ(XMSStatus, 1);
    EXPECT_STREQ(dst, "quorvel");
    m.DestPtr = nullptr;  // no address to copy to
    MoveExtendedMemory(&m);
    EXPECT_EQ(XMSStatus, 0);
    MoveExtendedMemory(nullptr);
    EXPECT_EQ(XMSStatus, 0);
}

}  // namespace

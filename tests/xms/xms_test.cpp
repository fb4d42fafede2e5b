/*
 * Checks memory blocks that are reached by a 16-bit handle and a byte offset: allocating, reading,
 * writing, copying between blocks, moving inside one, resizing and releasing. The calls take no
 * store object, so the fixture releases everything before and after each test. Calls without a
 * return value report through XmsLastResult, which has to be read before the next call replaces
 * it. The data tests write a known pattern, act on the block and compare what they read back.
 */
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

    // The i / 251 term keeps the bytes from repeating every 256, so data that lands 256 bytes off
    // is noticed. With seed 0, byte 0 is 0 and byte 256 is 1792 + 1, which is 1 as a byte; i * 7
    // alone would give 0 again. Different seeds tell two patterns apart.
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
        return v;
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a refused
    // read the caller still gets a vector of len bytes.
    static std::vector<uint8_t> Read(uint16_t h, unsigned long off, unsigned long len)
    {
        std::vector<uint8_t> v(len);
        EXPECT_EQ(RestoreFromXMS(h, v.data(), off, len), XmsResult::kOk);
        return v;
    }
};

TEST_F(XmsStore, FreeMemoryAndHandles)
{
    EXPECT_GT(QueryFreeMemory(), 0);
    EXPECT_EQ(XmsLastResult(), XmsResult::kOk);
    uint16_t a = AllocateMemory(4), b = AllocateMemory(4);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    // Allocation counts in kilobytes, the block size in bytes: 4 * 1024 = 4096.
    EXPECT_EQ(XMSBlockSize(a), 4096u);
    // Fresh memory reads as zeros.
    EXPECT_EQ(Read(a, 0, 4096), std::vector<uint8_t>(4096, 0));
}

TEST_F(XmsStore, InvalidHandlesAreRefused)
{
    uint16_t h = AllocateMemory(1);
    ReleaseMemory(h);
    EXPECT_EQ(XmsLastResult(), XmsResult::kOk);
    uint8_t buf[16];
    std::memset(buf, 0x5A, sizeof buf);
    // 70000 cut to 16 bits would be 4464, another handle altogether, so the range matters before
    // any narrowing.
    for (unsigned int bad : {0u, unsigned(h), 999u, 70000u}) {
        EXPECT_NE(RestoreFromXMS(bad, buf, 0, sizeof buf), XmsResult::kOk) << bad;
        EXPECT_NE(SaveToXMS(bad, buf, 0, sizeof buf), XmsResult::kOk) << bad;
        EXPECT_NE(SaveToXMSFromXMS(bad, bad, 0, 0, 4), XmsResult::kOk) << bad;
        EXPECT_NE(ReAllocateMemory(static_cast<int>(bad), 2), XmsResult::kOk) << bad;
        MoveXMS(bad, 0, 8, 4);
        EXPECT_NE(XmsLastResult(), XmsResult::kOk) << bad;
        ReleaseMemory(bad);
        EXPECT_NE(XmsLastResult(), XmsResult::kOk) << bad;
        // Asked a second time on purpose: reading the last result does not clear it.
        EXPECT_NE(XmsLastResult(), XmsResult::kOk) << bad;
    }
    EXPECT_NE(ReAllocateMemory(-1, 2), XmsResult::kOk);
    for (uint8_t c : buf)
        ASSERT_EQ(c, 0x5A);
}

// Each refusal names what is wrong: the handle (of the source or the
// destination of a copy) or the range.
TEST_F(XmsStore, RefusalsNameTheBadHandleOrRange)
{
    // h stays allocated throughout, so each row below has only the fault it names, and gone cannot
    // share its number.
    const uint16_t h = AllocateMemory(1);
    const uint16_t gone = AllocateMemory(1);
    ReleaseMemory(gone);
    // Needs a 64-bit unsigned long. The low 32 bits are all zero, so an offset or length cut to 32
    // bits would look like a harmless 0 and be accepted.
    const unsigned long wide = 1ul << 33;
    uint8_t buf[16] = {};
    const struct {
        const char *what;
        // Wraps calls with and without a return value alike; the result is dropped and the loop
        // reads XmsLastResult instead. The copy takes its destination before its source, for
        // handles and offsets both. When both handles are bad, the source is the one reported.
        std::function<void()> call;
        XmsResult error;
    } cases[] = {
        {"read, handle 0", [&] { RestoreFromXMS(0, buf, 0, 4); }, XmsResult::kBadSourceHandle},
        {"read, released", [&] { RestoreFromXMS(gone, buf, 0, 4); }, XmsResult::kBadSourceHandle},
        {"read, past 16 bits", [&] { RestoreFromXMS(70000, buf, 0, 4); }, XmsResult::kBadSourceHandle},
        {"read, wide offset", [&] { RestoreFromXMS(h, buf, wide, 4); }, XmsResult::kBadSourceOffset},
        {"read, wide length", [&] { RestoreFromXMS(h, buf, 0, wide); }, XmsResult::kBadSourceOffset},
        {"write, handle 0", [&] { SaveToXMS(0, buf, 0, 4); }, XmsResult::kBadDestHandle},
        {"write, released", [&] { SaveToXMS(gone, buf, 0, 4); }, XmsResult::kBadDestHandle},
        {"write, past 16 bits", [&] { SaveToXMS(70000, buf, 0, 4); }, XmsResult::kBadDestHandle},
        {"write, wide offset", [&] { SaveToXMS(h, buf, wide, 4); }, XmsResult::kBadDestOffset},
        {"write, wide length", [&] { SaveToXMS(h, buf, 0, wide); }, XmsResult::kBadDestOffset},
        {"copy, source 0", [&] { SaveToXMSFromXMS(h, 0, 0, 0, 4); }, XmsResult::kBadSourceHandle},
        {"copy, destination 0", [&] { SaveToXMSFromXMS(0, h, 0, 0, 4); }, XmsResult::kBadDestHandle},
        {"copy, both 0", [&] { SaveToXMSFromXMS(0, 0, 0, 0, 4); }, XmsResult::kBadSourceHandle},
        {"copy, source released", [&] { SaveToXMSFromXMS(h, gone, 0, 0, 4); }, XmsResult::kBadSourceHandle},
        {"copy, destination released", [&] { SaveToXMSFromXMS(gone, h, 0, 0, 4); }, XmsResult::kBadDestHandle},
        {"copy, wide source offset", [&] { SaveToXMSFromXMS(h, h, 0, wide, 4); }, XmsResult::kBadSourceOffset},
        {"copy, wide destination offset", [&] { SaveToXMSFromXMS(h, h, wide, 0, 4); }, XmsResult::kBadDestOffset},
        {"move, released", [&] { MoveXMS(gone, 0, 8, 4); }, XmsResult::kBadHandle},
        {"release, released", [&] { ReleaseMemory(gone); }, XmsResult::kBadHandle},
        {"resize, released", [&] { ReAllocateMemory(gone, 2); }, XmsResult::kBadHandle},
        {"resize, negative", [&] { ReAllocateMemory(-1, 2); }, XmsResult::kBadHandle},
    };
    for (const auto &c : cases) {
        // Resets the last result to kOk, so an error left by the row before cannot pass for this
        // one; neighbouring rows often expect the same value.
        QueryFreeMemory();  // (a call that goes well)
        c.call();
        EXPECT_EQ(XmsLastResult(), c.error) << c.what;
    }
}

TEST_F(XmsStore, ReadPastTheEndIsRefusedAndLeavesTheBuffer)
{
    uint16_t h = AllocateMemory(1);
    auto data = Pattern(1024);
    ASSERT_EQ(SaveToXMS(h, data.data(), 0, 1024), XmsResult::kOk);
    std::vector<uint8_t> buf(64, 0xEE);
    struct Case {
        unsigned long off, len;
    } cases[] = {{1000, 64}, {1024, 1}, {0xFFFFFFF0ul, 64}};
    // The first range starts inside the block and ends at 1064, the second starts just past the
    // last byte. In the third, offset plus length cut to 32 bits would be 48 and seem to fit.
    for (const Case &c : cases) {
        EXPECT_NE(RestoreFromXMS(h, buf.data(), c.off, c.len), XmsResult::kOk) << c.off;
        EXPECT_EQ(XmsLastResult(), XmsResult::kBadSourceOffset);
        // No partial copy either: the first case has 24 readable bytes, and even those must not
        // arrive.
        EXPECT_EQ(buf, std::vector<uint8_t>(64, 0xEE));
    }
    // Length 0 succeeds and copies nothing, wherever it points.
    EXPECT_EQ(RestoreFromXMS(h, buf.data(), 1024, 0), XmsResult::kOk);
    EXPECT_EQ(SaveToXMS(h, buf.data(), 1024, 0), XmsResult::kOk);
    EXPECT_EQ(SaveToXMSFromXMS(h, h, 0, 1024, 0), XmsResult::kOk);
    EXPECT_EQ(RestoreFromXMS(h, buf.data(), 5000, 0), XmsResult::kOk);
    // The empty write at the very end must not have grown the block.
    EXPECT_EQ(XMSBlockSize(h), 1024u);
    EXPECT_EQ(Read(h, 0, 1024), data);
}

TEST_F(XmsStore, WritePastTheEndGrowsTheBlock)
{
    // A table created at its cap keeps the records appended after it.
    uint16_t h = AllocateMemory(1);
    auto first = Pattern(1024, 1), more = Pattern(3000, 2);
    ASSERT_EQ(SaveToXMS(h, first.data(), 0, 1024), XmsResult::kOk);
    ASSERT_EQ(SaveToXMS(h, more.data(), 1024 + 500, 3000), XmsResult::kOk);
    // Growth goes to the exact end of the write, 4524 bytes, and is not rounded up to a whole
    // kilobyte.
    EXPECT_EQ(XMSBlockSize(h), 1024u + 500 + 3000);
    EXPECT_EQ(Read(h, 0, 1024), first);
    EXPECT_EQ(Read(h, 1024, 500), std::vector<uint8_t>(500, 0));  // the gap
    EXPECT_EQ(Read(h, 1524, 3000), more);

    // Block to block also grows the destination.
    uint16_t d = AllocateMemory(0);
    // d was allocated with 0 kilobytes and is still a usable handle; the copy brings it to 10 +
    // 3000 bytes.
    ASSERT_EQ(SaveToXMSFromXMS(d, h, 10, 1524, 3000), XmsResult::kOk);
    EXPECT_EQ(XMSBlockSize(d), 3010u);
    EXPECT_EQ(Read(d, 10, 3000), more);
}

TEST_F(XmsStore, ShrinkRuleKeepsEveryByteAndAtLeastOneKilobyte)
{
    for (unsigned long used : {0ul, 1ul, 1023ul, 1024ul, 5000ul}) {
        uint16_t h = AllocateMemory(64);
        auto data = Pattern(used, static_cast<uint8_t>(used));
        ASSERT_EQ(SaveToXMS(h, data.data(), 0, used), XmsResult::kOk);
        // The rule is used / 1024 + 1 kilobytes: 0 and 1023 give 1, 1024 gives 2, 5000 gives 5
        // (5120 bytes). The block therefore stays strictly larger than the data, even when the
        // data fills whole kilobytes.
        ASSERT_EQ(ReAllocateMemory(h, static_cast<unsigned>(used / 1024 + 1)), XmsResult::kOk);
        EXPECT_GE(XMSBlockSize(h), 1024u) << used;
        EXPECT_GT(XMSBlockSize(h), used) << used;
        EXPECT_EQ(Read(h, 0, used), data) << used;
        std::vector<uint8_t> one(1024);
        EXPECT_EQ(RestoreFromXMS(h, one.data(), 0, 1024), XmsResult::kOk) << used;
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
    // The pattern stops at 20000 and zeros fill the rest of the 20480 bytes. The furthest move
    // ends at 17000, so no case here grows the block.
    const size_t size = 20000;
    for (const Case &c : cases) {
        uint16_t h = AllocateMemory(20);
        auto ref = Pattern(size);
        ref.resize(20 * 1024);
        ASSERT_EQ(SaveToXMS(h, ref.data(), 0, ref.size()), XmsResult::kOk);
        // memmove on a plain copy gives the expected bytes. Direction matters for a chunked move:
        // for 50 -> 100, a first chunk copied from the front would overwrite 4146 to 4195, which
        // the second chunk has yet to read.
        std::memmove(ref.data() + c.to, ref.data() + c.from, c.len);
        MoveXMS(h, c.from, c.to, c.len);
        EXPECT_EQ(XmsLastResult(), XmsResult::kOk);
        // Compares the whole block, so a stray write outside the destination shows up too.
        EXPECT_EQ(Read(h, 0, ref.size()), ref) << c.from << " -> " << c.to << " x " << c.len;
        ReleaseMemory(h);
    }
}

TEST_F(XmsStore, MoveXMSEdges)
{
    uint16_t h = AllocateMemory(2);
    auto data = Pattern(2048);
    ASSERT_EQ(SaveToXMS(h, data.data(), 0, 2048), XmsResult::kOk);
    // A source range past the end is refused as a whole: nothing moves.
    MoveXMS(h, 1000, 0, 2000);
    EXPECT_NE(XmsLastResult(), XmsResult::kOk);
    // The source would end at 3000 in a block of 2048, although the destination alone would have
    // fitted.
    EXPECT_EQ(Read(h, 0, 2048), data);
    // Moving the tail right past the end (an insertion) grows the block.
    MoveXMS(h, 1024, 1524, 1024);
    EXPECT_EQ(XmsLastResult(), XmsResult::kOk);
    EXPECT_EQ(XMSBlockSize(h), 2548u);
    // Compared with the saved data, since the move has overwritten part of its own source, from
    // 1524 to 2047.
    EXPECT_EQ(Read(h, 1524, 1024), std::vector<uint8_t>(data.begin() + 1024, data.end()));
}

TEST_F(XmsStore, MoveExtendedMemoryBetweenWorkingMemoryBuffers)
{
    char src[] = "quorvel", dst[8] = {};
    ExtMemMoveStruct m{};
    // Counts the terminating zero: 8 bytes, which fill dst exactly and let it be compared as a
    // string.
    m.Length = sizeof src;
    m.SourcePtr = src;
    m.DestPtr = dst;
    MoveExtendedMemory(&m);
    EXPECT_EQ(XmsLastResult(), XmsResult::kOk);
    EXPECT_STREQ(dst, "quorvel");
    m.DestPtr = nullptr;  // no address to copy to
    MoveExtendedMemory(&m);
    EXPECT_NE(XmsLastResult(), XmsResult::kOk);
    MoveExtendedMemory(nullptr);
    EXPECT_NE(XmsLastResult(), XmsResult::kOk);
}

}  // namespace

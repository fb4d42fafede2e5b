#include "util/packed.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Rec {
    uint8_t tag;
    PackedU32 a;  // at offset 1: misaligned for a plain uint32_t
    PackedU16 b;
    PackedU64 c;
};
static_assert(sizeof(Rec) == 15 && alignof(Rec) == 1);

TEST(PackedInt, LittleEndianBytesAndValueOperations)
{
    Rec r{};
    r.tag = 7;
    r.a = 0x11223344u;
    r.b = 0xBEEF;
    r.c = 0x0102030405060708ull;
    unsigned char raw[sizeof r];
    std::memcpy(raw, &r, sizeof r);
    const unsigned char want[] = {7,    0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 8,
                                  7,    6,    5,    4,    3,    2,    1};
    EXPECT_EQ(0, std::memcmp(raw, want, sizeof want));

    r.a += 0x10;
    r.a |= 0x80000000u;
    ++r.b;  // wraps like the integer
    EXPECT_EQ(uint32_t(r.a), 0x91223354u);
    EXPECT_EQ(uint16_t(r.b), 0xBEF0);
    EXPECT_EQ(r.b++, 0xBEF0);
    EXPECT_EQ(r.b.Get(), 0xBEF1);
    // A value taken by a function that wants a reference is a copy.
    const uint32_t &ref = r.a;
    r.a = 5;
    EXPECT_EQ(ref, 0x91223354u);
    Rec zero{};
    EXPECT_EQ(uint64_t(zero.c), 0u);
}

}  // namespace

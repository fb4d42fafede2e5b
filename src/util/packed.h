// Little-endian integer fields of byte-packed records (the pool's directory
// entries, run table entries and the other fixed-size records kept in the
// store or written to files).
//
// A field is an array of bytes, so its alignment is 1: a record made of such
// fields needs no packing pragma, and a field can only be used as a value
// (by conversion or assignment). Nothing can bind a reference or a pointer
// of the integer type to it, which at an odd offset would be a misaligned
// access.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
class PackedInt {
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>, "unsigned integers only");

public:
    PackedInt() = default;
    constexpr PackedInt(T v) { Set(v); }  // NOLINT: implicit, like the integer it stands for

    constexpr operator T() const { return Get(); }
    constexpr T Get() const
    {
        T v = 0;
        for (unsigned i = sizeof(T); i-- > 0;) v = T(v << 8 | m_b[i]);
        return v;
    }
    constexpr void Set(T v)
    {
        for (unsigned i = 0; i < sizeof(T); i++) m_b[i] = uint8_t(v >> (8 * i));
    }
    constexpr PackedInt &operator=(T v)
    {
        Set(v);
        return *this;
    }
    constexpr PackedInt &operator+=(T v) { return *this = T(Get() + v); }
    constexpr PackedInt &operator-=(T v) { return *this = T(Get() - v); }
    constexpr PackedInt &operator|=(T v) { return *this = T(Get() | v); }
    constexpr PackedInt &operator&=(T v) { return *this = T(Get() & v); }
    constexpr PackedInt &operator++() { return *this += T(1); }
    constexpr PackedInt &operator--() { return *this -= T(1); }
    constexpr T operator++(int)
    {
        const T old = Get();
        *this += T(1);
        return old;
    }

private:
    uint8_t m_b[sizeof(T)];
};

using PackedU16 = PackedInt<uint16_t>;
using PackedU32 = PackedInt<uint32_t>;
using PackedU64 = PackedInt<uint64_t>;
static_assert(sizeof(PackedU32) == 4 && alignof(PackedU32) == 1, "a packed field is its bytes");
static_assert(std::is_trivial_v<PackedU32>, "records are copied and cleared bytewise");

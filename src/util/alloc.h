// Allocations a caller can survive: where running out of memory is handled
// (a dialog without its buttons, a sort in place of a faster one), these give
// null instead of throwing, and what they give owns what it holds.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// A T made from args, or null when memory is short.
template <class T, class... Args>
std::unique_ptr<T> TryMake(Args &&...args)
{
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// n value-initialised T (zeros for plain data), or null when memory is short.
template <class T>
std::unique_ptr<T[]> TryMakeArray(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

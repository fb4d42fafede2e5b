/*
 * Loads the C library's maths at run time through SharedLibrary::Load, which runs a callback to
 * look functions up and gives back an empty string on success or a message on failure. One test
 * calls through the pointers found; the other checks the messages.
 */
#include "util/sharedlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The C library's maths, there in every program, to be loaded by name.
#define TEST_LIBM_FUNCTIONS(X) X(floor) X(hypot)
QUORVEL_LIBRARY_POINTERS(TEST_LIBM_FUNCTIONS)

bool FindLibm(const SharedLibrary &library, std::string &error) { return QUORVEL_FIND_FUNCTIONS(TEST_LIBM_FUNCTIONS); }

bool FindMissing(const SharedLibrary &library, std::string &error)
{
    void (*quorvel_no_such_function)() = nullptr;
    return library.Find("quorvel_no_such_function", quorvel_no_such_function, error);
}

TEST(SharedLibrary, FoundFunctionsAreTheLibrarysOwn)
{
    ASSERT_EQ(SharedLibrary::Load("libm.so.6", FindLibm), "");
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(hypot, nullptr);
    EXPECT_EQ(floor(-2.5), -3.0);
    EXPECT_EQ(hypot(3.0, 4.0), 5.0);
}

TEST(SharedLibrary, WhatCannotBeHadIsNamed)
{
    const std::string missingLibrary = SharedLibrary::Load("libquorvel-none.so.9", FindLibm);
    EXPECT_NE(missingLibrary.find("libquorvel-none.so.9 cannot be loaded ("), std::string::npos) << missingLibrary;

    // The library itself loads here; the failure comes from the callback, and its error text has
    // to reach Load's result.
    const std::string missingFunction = SharedLibrary::Load("libm.so.6", FindMissing);
    EXPECT_NE(missingFunction.find("libm.so.6 has no function quorvel_no_such_function"), std::string::npos)
        << missingFunction;

    // With nothing loaded, even a name that libm has is refused.
    SharedLibrary unopened;
    std::string error;
    void (*fn)() = nullptr;
    EXPECT_FALSE(unopened.Find("floor", fn, error));
    EXPECT_EQ(fn, nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace

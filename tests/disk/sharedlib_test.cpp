/*
 * Loads libraries by name through SharedLibrary::Load with a finder callback that looks up their
 * functions, expecting an empty string on success and otherwise a text naming what was missing.
 */
#include "disk/sharedlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// zlib is linked into the disk layer, so it is there to be loaded by name.
#define TEST_ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
// The pointers carry zlib's own names inside this unnamed namespace, so the tests need a leading
// :: to reach the linked functions.
QUORVEL_LIBRARY_POINTERS(TEST_ZLIB_FUNCTIONS)

bool FindZlib(const SharedLibrary &library, std::string &error) { return QUORVEL_FIND_FUNCTIONS(TEST_ZLIB_FUNCTIONS); }

bool FindMissing(const SharedLibrary &library, std::string &error)
{
    void (*quorvel_no_such_function)() = nullptr;
    return library.Find("quorvel_no_such_function", quorvel_no_such_function, error);
}

TEST(SharedLibrary, FoundFunctionsAreTheLibrarysOwn)
{
    ASSERT_EQ(SharedLibrary::Load("libz.so.1", FindZlib), "");
    // Stops the test on null, because the next check calls through this pointer.
    ASSERT_NE(zlibVersion, nullptr);
    EXPECT_STREQ(zlibVersion(), ::zlibVersion());
    const unsigned char text[] = "quorvel";
    // 7 counts the letters of "quorvel" without the terminating NUL.
    EXPECT_EQ(crc32(0, text, 7), ::crc32(0, text, 7));
}

TEST(SharedLibrary, WhatCannotBeHadIsNamed)
{
    const std::string missingLibrary = SharedLibrary::Load("libquorvel-none.so.9", FindZlib);
    EXPECT_NE(missingLibrary.find("libquorvel-none.so.9 cannot be loaded ("), std::string::npos) << missingLibrary;

    const std::string missingFunction = SharedLibrary::Load("libz.so.1", FindMissing);
    EXPECT_NE(missingFunction.find("libz.so.1 has no function quorvel_no_such_function"), std::string::npos)
        << missingFunction;

    // Here crc32 is a name zlib does have, so the lookup fails because no library was opened.
    SharedLibrary unopened;
    std::string error;
    void (*fn)() = nullptr;
    EXPECT_FALSE(unopened.Find("crc32", fn, error));
    EXPECT_EQ(fn, nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace

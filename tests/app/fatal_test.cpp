// A volume whose loading meets a fatal error (no extended memory to be had):
// the engine shows its box and stops, never ends the program itself, and the
// program ends with a failure status.
#include <gtest/gtest.h>

#include <vector>

#include "app/listing.h"
#include "app/run_binary.h"
#include "disk/image.h"
#include "ui/screen.h"
#include "xms/xms.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

TEST(FatalErrors, NoStoreLeftEndsTheListingWithFailure)
{
    TempDir dir;
    std::vector<uint8_t> disk = ReadAll(Gunzip(SourceDir() + "/data/demo-disk.img.gz", dir.path));
    ASSERT_FALSE(disk.empty());
    BiosDetachAll();
    BiosAttachDrive(MakeMemoryImage(std::move(disk)));
    UiSetReportMode(true);
    QueryXMSDriver();
    // Every handle of the store taken: the first table of the loading fails.
    std::vector<uint16_t> taken;
    for (uint16_t h; (h = AllocateMemory(1)) != 0;) taken.push_back(h);
    ASSERT_FALSE(taken.empty());

    testing::internal::CaptureStderr();
    FILE *out = tmpfile();
    const int status = ListDisk(0, out);
    const std::string said = testing::internal::GetCapturedStderr();
    fclose(out);
    for (uint16_t h : taken) ReleaseMemory(h);
    UiSetReportMode(false);
    BiosDetachAll();

    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("Error Allocating Memory -> GetMasterMftHandle()"), std::string::npos)
        << said;
    // The loading stopped at the first volume: the second was not tried.
    EXPECT_EQ(said.find("Error Allocating Memory -> GetMasterMftHandle()"),
              said.rfind("Error Allocating Memory -> GetMasterMftHandle()"))
        << said;
}

}  // namespace

// Run lists that claim more than the volume holds, and stopping the walk
// over the MFT: a damaged length must not send the engine through billions
// of records past the end of the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/stop_reporter.h"
#include "ntfs/nt.h"
#include "platform/headless.h"
#include "test_boot_mft_support.h"
#include "test_pool_support.h"

using ntbtest::Opened;

namespace {

uint64_t Le(const std::vector<uint8_t> &b, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = n; i-- > 0;) v = v << 8 | b[at + size_t(i)];
    return v;
}

// Rewrites the first run of record 0's $DATA run list in the MFT (not in the
// mirror) to claim `clusters` clusters at the same place. False when the
// record does not have the expected shape.
bool ClaimMftClusters(std::vector<uint8_t> &img, uint32_t clusters)
{
    const uint32_t spc = img[0x0D];
    const size_t rec = size_t(Le(img, 0x30, 8) * spc * 512);
    size_t a = rec + Le(img, rec + 0x14, 2);
    while (a + 8 < rec + 1024 && img[a] != 0xFF) {
        const uint32_t len = uint32_t(Le(img, a + 4, 4));
        if (len < 0x18) return false;
        if (img[a] == 0x80) {
            const size_t run = a + Le(img, a + 0x20, 2);
            const unsigned O = img[run] >> 4, L = img[run] & 0x0F;
            std::vector<uint8_t> off(img.begin() + long(run + 1 + L),
                                     img.begin() + long(run + 1 + L + O));
            std::vector<uint8_t> repl{uint8_t(0x04 | (O << 4)), uint8_t(clusters),
                                      uint8_t(clusters >> 8), uint8_t(clusters >> 16),
                                      uint8_t(clusters >> 24)};
            repl.insert(repl.end(), off.begin(), off.end());
            repl.push_back(0);
            if (run + repl.size() > a + len) return false;
            std::memcpy(img.data() + run, repl.data(), repl.size());
            return true;
        }
        a += len;
    }
    return false;
}

std::vector<std::vector<uint8_t>> Bytes(const std::vector<tagNTDIR> &pool)
{
    std::vector<std::vector<uint8_t>> out;
    for (const tagNTDIR &e : pool) {
        const auto *p = reinterpret_cast<const uint8_t *>(&e);
        out.emplace_back(p, p + sizeof e);
    }
    return out;
}

TEST(DamagedRuns, MftRunClaimingFarTooMuchEndsAtTheMftsDataSize)
{
    std::vector<uint8_t> image = nttest::TestVolume("xp-style");
    if (image.empty()) GTEST_SKIP() << "data/testvol/xp-style.img.gz absent";
    std::vector<uint8_t> damaged = image;
    ASSERT_TRUE(ClaimMftClusters(damaged, 0x12000000));

    std::vector<tagNTDIR> want;
    {
        Opened ok(image);
        ASSERT_TRUE(ok.v.IfDirHandleOK());
        want = ok.pool;
    }
    const auto t0 = std::chrono::steady_clock::now();
    Opened bad(damaged);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(bad.v.IfDirHandleOK());
    EXPECT_EQ(Bytes(bad.pool), Bytes(want));
    EXPECT_EQ(bad.v.Mft().RunCount(), 1u);
    EXPECT_LT(secs, 2.0);  // (seconds per million records before)
}

TEST(DamagedRuns, EscStopsTheWalkOverTheMft)
{
    std::vector<uint8_t> image = nttest::TestVolume("deleted");
    if (image.empty()) GTEST_SKIP() << "data/testvol/deleted.img.gz absent";
    size_t deletedBefore = 0;
    {
        Opened all(image);
        for (const tagNTDIR &e : all.pool) deletedBefore += e.bIsDeleted ? 1 : 0;
    }
    ASSERT_GT(deletedBefore, 0u);

    // A stop wanted (and confirmed) while the volume opens: the first walk
    // that polls for it is the one over the MFT for deleted entries, which
    // ends there.
    testing::internal::CaptureStderr();
    nttest::StoppingReporter stop(1);
    PhysDisk pd;
    NTFileSys v;
    v.SetReporter(&stop);
    BiosDetachAll();
    pd.SetDisk(BiosAttachDrive(MakeMemoryImage(image)));
    v.SetPhysicalDisk(&pd);
    v.SetStartOfPartition(0, uint32_t(image.size() / 512));
    v.SetDiskNo();
    v.GetSpcAndMftPos();
    v.GetMasterMftHandle();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Are You Sure To Exit"), std::string::npos) << said;
    ASSERT_TRUE(v.IfDirHandleOK());
    size_t deleted = 0;
    tagNTDIR e;
    for (uint32_t k = 0; v.GetPoolEntry(k, e); k++) deleted += e.bIsDeleted ? 1 : 0;
    EXPECT_LT(deleted, deletedBefore);
    BiosDetachAll();
}

}  // namespace

// The fixture of the logical drive search tests: a disk of two NTFS volumes
// made with mkntfs and sfdisk, copies of it with sectors zeroed, and an image
// whose chosen sectors fail to read.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "disk/image.h"
#include "ntfs/nt.h"
#include "ntfs/search_disk.h"
#include "platform/headless.h"

namespace searchtest {

using namespace searchdisk;
using Found = std::vector<std::pair<uint64_t, uint64_t>>;  // position, size
constexpr uint64_t kOddStart2 = 21000;  // on no mebibyte, track or cylinder boundary

// An image whose sectors in `bad` fail to read; the set may change while the
// image is in use.
class FlakyImage final : public DiskImage {
public:
    FlakyImage(std::unique_ptr<DiskImage> inner, const std::set<uint64_t> &bad)
        : m_inner(std::move(inner)), m_bad(bad)
    {
    }
    uint64_t Size() const override { return m_inner->Size(); }
    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (len && !m_bad.empty()) {
            auto it = m_bad.lower_bound(offset / 512);
            if (it != m_bad.end() && *it <= (offset + len - 1) / 512) return false;
        }
        return m_inner->ReadAt(offset, buf, len);
    }

private:
    std::unique_ptr<DiskImage> m_inner;
    const std::set<uint64_t> &m_bad;
};

// Sectors of a snapshot row (1-based row and column), ASCII rows only.
inline std::string ShotText(const std::string &shot, int row, int col, int n)
{
    std::istringstream in(shot);
    std::string line;
    std::getline(in, line);  // === screen ===
    for (int r = 1; r <= row; r++) std::getline(in, line);
    return line.substr(size_t(col - 1), size_t(n));
}

// The fixture over the test base Base (a plain test, or one with a screen).
template <class Base>
class SearchOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (!Tools()) GTEST_SKIP() << "mkntfs or sfdisk missing";
        ASSERT_FALSE(dir.path.empty());
        std::string log;
        base = dir.path + "/two.img";
        ASSERT_TRUE(MakeDisk(base, log)) << log;
        BiosDetachAll();
    }
    void TearDown() override
    {
        BiosDetachAll();
        Base::TearDown();
    }

    // A copy of the two-volume disk with sector 0 and the sectors given zeroed.
    std::string Damaged(std::vector<uint64_t> zero)
    {
        const std::string path = dir.path + "/copy" + std::to_string(++copies) + ".img";
        EXPECT_TRUE(Copy(base, path));
        zero.push_back(0);
        for (uint64_t lba : zero) EXPECT_TRUE(ZeroSectors(path, lba));
        return path;
    }

    // A copy of the two-volume disk without its partition table whose second
    // volume lies at kOddStart2, on no mebibyte, track or cylinder boundary,
    // where only the full scan finds it.
    std::string Shifted()
    {
        const std::string path = Damaged({});
        const std::vector<char> v2 = ReadSectors(base, kStart2, kSectors2);
        EXPECT_TRUE(ZeroSectors(path, kStart2, kSectors2));
        EXPECT_TRUE(ZeroSectors(path, kExtStart));
        EXPECT_TRUE(PutSectors(path, kOddStart2, v2));
        return path;
    }

    // Attaches the image as drive 80h (alone) and points the volume at it.
    void Attach(const std::string &path)
    {
        BiosDetachAll();
        std::string err;
        std::unique_ptr<DiskImage> img = OpenImageFile(path, err);
        ASSERT_TRUE(img) << err;
        ASSERT_EQ(BiosAttachDrive(std::make_unique<FlakyImage>(std::move(img), bad)), 0x80);
        ASSERT_TRUE(disk.SetDisk(0x80));
        vol = std::make_unique<NTFileSys>();
        vol->SetPhysicalDisk(&disk);
        if (reporter) vol->SetReporter(reporter);
    }

    Found Scan(NtSearchDepth depth = NtSearchDepth::kFull)
    {
        vol->ScanForLogicalDrives(depth);
        Found out;
        for (const tagSearchedDrive &d : vol->GetSearchedDrives()) {
            EXPECT_EQ(d.bReserved, 0);
            out.emplace_back(d.dwBootSectorPosition, d.dwPartitionSize);
        }
        return out;
    }

    Dir dir;
    std::string base;
    int copies = 0;
    std::set<uint64_t> bad;
    PhysDisk disk;
    std::unique_ptr<NTFileSys> vol;
    NtReporter *reporter = nullptr;  // the volume's, when it is not the default one
};

inline const Found kBoth = {{kStart1, kTotal1}, {kStart2, kTotal2}};
inline const Found kBothShifted = {{kStart1, kTotal1}, {kOddStart2, kTotal2}};

}  // namespace searchtest


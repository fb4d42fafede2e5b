// The logical drive search on disks whose partition table is gone: what the
// scan finds (and refuses), its screen and its Esc question, the dialog of
// the volumes found and the opening of one pick after another.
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
#include "ui/screen.h"
#include "ui/uitest.h"

namespace {

using namespace searchdisk;
using Found = std::vector<std::pair<uint32_t, uint32_t>>;  // position, size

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
std::string ShotText(const std::string &shot, int row, int col, int n)
{
    std::istringstream in(shot);
    std::string line;
    std::getline(in, line);  // === screen ===
    for (int r = 1; r <= row; r++) std::getline(in, line);
    return line.substr(size_t(col - 1), size_t(n));
}

class Search : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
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
        ScreenTest::TearDown();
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
    }

    Found Scan()
    {
        vol->ScanForLogicalDrives();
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
};

const Found kBoth = {{kStart1, kTotal1}, {kStart2, kTotal2}};

}  // namespace

// Each volume is listed once, at its first sector and with its boot sector's
// count, although its backup boot sector is seen too; a volume whose first
// sector is gone is found through the backup in its last sector.
TEST_F(Search, EachVolumeOnceInDiskOrder)
{
    struct Case {
        const char *name;
        std::vector<uint64_t> zero;
    } cases[] = {
        {"boot sectors intact", {}},
        {"first volume's boot sector destroyed", {kStart1}},
        {"second volume's boot sector destroyed", {kStart2}},
        {"both destroyed", {kStart1, kStart2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Attach(Damaged(c.zero));
        EXPECT_EQ(Scan(), kBoth);
    }
}

// A copy of a boot sector whose MFT is not at the distance it gives (as an
// image of a volume kept inside another one) is not a volume.
TEST_F(Search, BootSectorCopyWithoutItsMftIsNotListed)
{
    const std::string path = Damaged({});
    ASSERT_TRUE(PutSectors(path, 17000, ReadSectors(base, kStart1)));  // between the partitions
    // After both: its MFT would lie past the end of the disk, where nothing
    // can be read (the read before it found the second volume's MFT).
    ASSERT_TRUE(PutSectors(path, 40940, ReadSectors(base, kStart2)));
    Attach(path);
    EXPECT_EQ(Scan(), kBoth);
}

// A volume image (the volume at sector 0) whose boot sector is gone: the scan
// starts after the first track, so only the backup can tell where it is.
TEST_F(Search, VolumeAtSectorZeroFoundThroughItsBackup)
{
    std::string log;
    const std::string path = dir.path + "/bare.img";
    ASSERT_TRUE(MakeVolume(path, kSectors2, 0, log)) << log;
    ASSERT_TRUE(ZeroSectors(path, 0));
    Attach(path);
    EXPECT_EQ(Scan(), (Found{{0, kTotal2}}));
}

// Unreadable sectors beside a boot sector (in the same large read) hide
// neither it nor its MFT.
TEST_F(Search, UnreadableSectorsHideNothingElse)
{
    bad = {kStart1 + 1, kStart2 + 5, kStart2 + 100};
    Attach(Damaged({}));
    EXPECT_EQ(Scan(), kBoth);
}

// Esc during the scan asks whether to stop: " Yes " stops with what was
// found (the first chunk holds the first volume's boot sector), " No " and
// Esc on the question go on.
TEST_F(Search, EscAsksBeforeStopping)
{
    struct Case {
        const char *keys;
        Found expect;
    } cases[] = {
        {"~Esc Enter", {{kStart1, kTotal1}}},
        {"~Esc Right Enter", kBoth},
        {"~Esc Esc", kBoth},
    };
    const std::string path = Damaged({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Keys(c.keys);
        Attach(path);
        EXPECT_EQ(Scan(), c.expect);
        ExpectAllKeysUsedNoWait();
    }
}

// The opening screen while the scan runs: the caption, the sector counter,
// the bar and the last find; the question box; everything wiped at the end.
TEST_F(Search, ScreenWhileScanning)
{
    // The Esc check after the first chunk drops the space; the one after the
    // second chunk takes the snapshot, then finds Esc.
    Keys("~Space dump ~Esc dump Right Enter");
    Attach(Damaged({}));
    EXPECT_EQ(Scan(), kBoth);
    ExpectAllKeysUsedNoWait();
    const std::vector<std::string> &shots = HeadlessSnapshots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(ShotText(shots[0], 21, 10, 32), "Searching for Logical Drives... ");
    EXPECT_EQ(ShotText(shots[0], 22, 10, 34), "Sector No.       127 of     40960 ");
    EXPECT_EQ(ShotText(shots[0], 24, 10, 45), "Expected Partitions Found :  1 at         63 ");
    EXPECT_NE(shots[1].find("Are You Sure To Exit This Operation"), std::string::npos);
    for (int row = 21; row <= 24; row++) {
        EXPECT_EQ(uitest::Text(row, 10, 51), std::string(51, ' ')) << row;
        for (int col = 10; col <= 60; col++)
            EXPECT_EQ(uitest::At(row, col), 0x9F) << row << "," << col;
    }
}

// The volumes found, in a dialog: each pick is loaded in the same object
// (its end at position + size, where its backup lies) and explored; when the
// explorer is left the dialog comes back and another one opens; Cancel ends
// the search and releases the list.
TEST_F(Search, DialogOpensOnePickAfterAnother)
{
    Keys("Enter Down Enter Esc");
    Attach(Damaged({}));
    struct Seen {
        uint32_t start, end;
        bool loaded;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;
    NTFileSys *self = vol.get();
    vol->SearchLogicalDrives([&](NTFileSys &v) {
        EXPECT_EQ(&v, self);
        seen.push_back({v.m_dwStartOfPartition, v.m_dwEndOfPartition,
                        v.IfDirHandleOK() && v.m_dwRootXmsCounter > 10});
    });
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(seen, (std::vector<Seen>{{kStart1, kStart1 + kTotal1, true},
                                       {kStart2, kStart2 + kTotal2, true}}));
    EXPECT_EQ(vol->m_wSearchedDrivesHandle, 0);
    EXPECT_EQ(vol->m_dwSearchedDrivesLength, 0u);
}

TEST_F(Search, DialogListsTheVolumesInTheOrderFound)
{
    Attach(Damaged({}));
    int explored = 0;
    vol->SearchLogicalDrives([&](NTFileSys &) { explored++; });
    // The script ran out at the dialog: its screen was kept, Esc cancelled it.
    ASSERT_EQ(uitest::g_exhausted, 1);
    EXPECT_EQ(explored, 0);
    int title = 0, first = 0, second = 0, third = 0;
    for (int r = 1; r <= 25; r++) {
        const std::string row = uitest::Text(uitest::g_captured, r, 1, 80);
        if (row.find("Logical Drives") != std::string::npos) title = r;
        if (row.find("Logical Drive 1") != std::string::npos) first = r;
        if (row.find("Logical Drive 2") != std::string::npos) second = r;
        if (row.find("Logical Drive 3") != std::string::npos) third = r;
    }
    EXPECT_EQ(title, 7);
    EXPECT_GT(first, title);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, 0);
}

// A pick whose boot sectors can no longer be read gets the boot sector's box
// and no explorer, even right after another volume was open in the object.
TEST_F(Search, PickWhoseBootSectorsBecameUnreadable)
{
    UiSetReportMode(true);
    Keys("Down Enter Up Enter Esc");
    Attach(Damaged({}));
    std::vector<uint32_t> explored;
    testing::internal::CaptureStderr();
    vol->SearchLogicalDrives([&](NTFileSys &v) {
        explored.push_back(v.m_dwStartOfPartition);
        bad = {kStart1, kStart1 + kTotal1};
    });
    const std::string err = testing::internal::GetCapturedStderr();
    ExpectAllKeysUsedNoWait();
    EXPECT_EQ(explored, (std::vector<uint32_t>{kStart2}));
    EXPECT_EQ(err, "No Valid Boot Sector Found\n");
}

// Nothing found: no dialog.
TEST_F(Search, NothingFoundShowsNoDialog)
{
    const std::string path = dir.path + "/blank.img";
    ASSERT_TRUE(Sh("truncate -s 8M '" + path + "'"));
    Attach(path);
    vol->SearchLogicalDrives([](NTFileSys &) { ADD_FAILURE() << "explored"; });
    EXPECT_EQ(uitest::g_exhausted, 0);
    EXPECT_EQ(vol->m_wSearchedDrivesHandle, 0);
}

// More volumes than the list's first kilobyte holds (113): every one is kept
// and the dialog offers them all.
TEST_F(Search, EveryVolumeFoundIsKeptAndOffered)
{
    // 120 copies of the first volume's boot sector, each with a copy of its
    // MFT record 0 where the boot sector says (32 sectors on).
    constexpr uint32_t kCopies = 120, kStep = 64;
    const std::vector<char> boot = ReadSectors(base, kStart1);
    const std::vector<char> mft0 = ReadSectors(base, kStart1 + 32, 2);
    ASSERT_EQ(std::string(mft0.data(), 4), "FILE");
    const std::string path = dir.path + "/many.img";
    ASSERT_TRUE(Sh("truncate -s " + std::to_string((kStart1 + kCopies * kStep + 64) * 512) + " '" +
                   path + "'"));
    Found expect;
    for (uint32_t i = 0; i < kCopies; i++) {
        const uint32_t b = kStart1 + i * kStep;
        ASSERT_TRUE(PutSectors(path, b, boot));
        ASSERT_TRUE(PutSectors(path, b + 32, mft0));
        expect.emplace_back(b, kTotal1);
    }
    Keys("End");
    Attach(path);
    vol->ScanForLogicalDrives();
    Found found;
    for (const tagSearchedDrive &d : vol->GetSearchedDrives())
        found.emplace_back(d.dwBootSectorPosition, d.dwPartitionSize);
    EXPECT_EQ(found, expect);
    vol->MakeNShowSearchedDrivesList();
    ASSERT_EQ(uitest::g_exhausted, 1);
    int last = 0;
    for (int r = 1; r <= 25; r++) {
        const std::string row = uitest::Text(uitest::g_captured, r, 1, 80);
        if (row.find("Logical Drive 120") != std::string::npos) last = r;
    }
    EXPECT_NE(last, 0);
}

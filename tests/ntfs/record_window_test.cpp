// Records read through the read-ahead windows (NTFileSys::SetRecordReadAhead)
// are those read one by one: every record of the test volumes, in ascending,
// descending and scattered order, gives the same result and the same bytes,
// also where a sector of the MFT cannot be read (the window holding it is
// never used, its other records are still read) and after the read-ahead is
// switched off and on again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ntfs/test_boot_mft_support.h"
#include "ntfs/test_pool_support.h"

namespace {

struct Volume {
    NTFileSys v;
    PhysDisk pd;
    Volume(std::vector<uint8_t> image, std::set<uint32_t> bad)
    {
        const uint32_t sectors = uint32_t(image.size() / 512);
        BiosDetachAll();
        pd.SetDisk(BiosAttachDrive(MakeMemoryImage(std::move(image), std::move(bad))));
        v.SetPhysicalDisk(&pd);
        v.SetStartOfPartition(0, sectors);
        v.SetDiskNo();
        v.GetSpcAndMftPos();
        v.GetMasterMftHandle();
    }
    ~Volume() { BiosDetachAll(); }
};

// What ReadMftRecord gives for each record, in the order asked.
struct Read {
    bool ok;
    std::string bytes;
    bool operator==(const Read &o) const { return ok == o.ok && bytes == o.bytes; }
};
std::vector<Read> ReadAll(NTFileSys &v, const std::vector<uint32_t> &order)
{
    std::vector<Read> out;
    unsigned char rec[kMaxRecordBytes];
    for (uint32_t n : order) {
        std::memset(rec, 0x5A, sizeof rec);
        const bool ok = v.ReadMftRecord(n, rec);
        out.push_back({ok, std::string(reinterpret_cast<char *>(rec), sizeof rec)});
    }
    return out;
}

uint32_t RecordCount(NTFileSys &v)
{
    uint64_t first = 0, second = 0;
    uint32_t n = 0;
    while (n < 200000 && v.LocateMftRecord(n, first, second)) n++;
    return n;
}

struct Case {
    const char *volume;
    int badRecord;  // the first sector of this record unreadable (-1: none)
};

TEST(NtRecordWindow, RecordsAreThoseReadOneByOne)
{
    const Case cases[] = {
        {"contents", -1}, {"bigdir", -1}, {"four-k", -1}, {"extension", -1},
        {"pieces", -1},   {"bigdir", 40}, {"bigdir", 2},  {"contents", 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.volume) + " bad record " + std::to_string(c.badRecord));
        std::vector<uint8_t> image = nttest::TestVolume(c.volume);
        ASSERT_FALSE(image.empty());
        ntbtest::Quiet quiet;
        std::set<uint32_t> bad;
        if (c.badRecord >= 0) {
            Volume probe(image, {});
            uint64_t first = 0, second = 0;
            ASSERT_TRUE(probe.v.LocateMftRecord(uint32_t(c.badRecord), first, second));
            bad.insert(uint32_t(first));
        }
        Volume vol(std::move(image), bad);
        NTFileSys &v = vol.v;
        const uint32_t count = RecordCount(v);
        ASSERT_GT(count, 16u);
        std::vector<uint32_t> order;
        for (uint32_t n = 0; n < count; n++) order.push_back(n);
        for (uint32_t n = count; n-- > 0;) order.push_back(n);
        for (uint32_t n = 0; n < count; n++) order.push_back(n * 7919u % count);
        order.push_back(count + 5);  // past the MFT: no record either way
        const std::vector<Read> alone = ReadAll(v, order);
        // (a record of the first four is taken from the mirror; one past
        // them is no record)
        if (c.badRecord >= 0) {
            EXPECT_EQ(alone[size_t(c.badRecord)].ok, c.badRecord < 4);
        }
        for (int round = 0; round < 2; round++) {
            v.SetRecordReadAhead(true);
            const std::vector<Read> windowed = ReadAll(v, order);
            v.SetRecordReadAhead(false);
            ASSERT_EQ(windowed.size(), alone.size());
            for (size_t i = 0; i < alone.size(); i++)
                ASSERT_TRUE(windowed[i] == alone[i]) << "record " << order[i] << " round " << round;
        }
    }
}

}  // namespace

// The sector reader of the whole-range scans: one bad sector (or the end of
// the disk) costs only itself.
#include <gtest/gtest.h>

#include <vector>

#include "disk/bios.h"
#include "disk/image.h"
#include "ntfs/ntsectors.h"

TEST(NtReadSectorsPiecewise, UnreadableSectorsAloneAreZero)
{
    constexpr uint32_t kSectors = 300;
    std::vector<uint8_t> bytes(kSectors * 512);
    for (uint32_t s = 0; s < kSectors; s++)
        for (int i = 0; i < 512; i++) bytes[s * 512 + i] = uint8_t(s + 1);
    BiosDetachAll();
    const uint8_t drive = BiosAttachDrive(MakeMemoryImage(bytes, {70, 71, 200}));

    struct Case {
        uint32_t lba, count, unreadable;
    } cases[] = {
        {10, 250, 3},  // bad sectors inside; a whole read fails
        {280, 40, 20}, // past the end of the disk
        {0, 64, 0},    // all readable
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lba);
        std::vector<uint8_t> buf(c.count * 512, 0xEE);
        EXPECT_EQ(NtReadSectorsPiecewise(drive, c.lba, c.count, buf.data()), c.unreadable);
        for (uint32_t k = 0; k < c.count; k++) {
            const uint32_t s = c.lba + k;
            const bool unreadable = s == 70 || s == 71 || s == 200 || s >= kSectors;
            const uint8_t want = unreadable ? 0 : uint8_t(s + 1);
            ASSERT_EQ(buf[k * 512], want) << s;
            ASSERT_EQ(buf[k * 512 + 511], want) << s;
        }
    }
    BiosDetachAll();
}

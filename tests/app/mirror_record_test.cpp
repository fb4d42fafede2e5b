// A volume opened through its MFT mirror because MFT record 0 is destroyed:
// record 0 is read from its copy in the mirror, so $MFT is listed with its
// real size (not the stale one of its index entry) and saved whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/run_binary.h"

namespace {

std::string ReadBytes(const std::string &path, uint64_t at, size_t n)
{
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(at));
    std::string s(n, '\0');
    f.read(s.data(), std::streamsize(n));
    s.resize(size_t(f.gcount()));
    return s;
}

uint64_t Le(const std::string &s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

}  // namespace

TEST(MirrorRecord, MftListedAndSavedWhole)
{
    struct Case {
        std::string gz;
        uint64_t partition;  // first sector of the volume
        bool damage;         // record 0 still to be zeroed
        const char *size;    // $MFT's real size
    } cases[] = {
        // Record 0 zeroed, its mirror copy intact (its index entry says 27648).
        {SourceDir() + "/data/testvol/bad-mft0.img.gz", 0, false, "81920"},
        // Windows-made (its index entry says 16384).
        {SamplesDir().empty() ? "" : SamplesDir() + "/ntfs-lastaccess.raw.gz", 128, true, "262144"},
    };
    for (const Case &c : cases) {
        if (c.gz.empty()) continue;  // (the samples are absent)
        SCOPED_TRACE(c.gz);
        TempDir dir;
        const std::string disk = Gunzip(c.gz, dir.path);
        ASSERT_FALSE(disk.empty());
        const std::string boot = ReadBytes(disk, c.partition * 512, 512);
        ASSERT_EQ(boot.substr(3, 4), "NTFS");
        const uint64_t mftAt = (c.partition + Le(boot, 0x30, 8) * uint8_t(boot[0x0D])) * 512;
        if (c.damage) {
            std::fstream f(disk, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(std::streamoff(mftAt));
            f.write(std::string(1024, '\0').data(), 1024);
        }
        ASSERT_EQ(ReadBytes(disk, mftAt, 4), std::string(4, '\0'));

        RunResult list = RunQuorvel({"--list", disk});
        ASSERT_EQ(list.status, 0) << list.err;
        std::istringstream in(list.out);
        std::string line, row;
        while (std::getline(in, line))
            if (line.find("\t/$MFT\t") != std::string::npos) row = line;
        ASSERT_NE(row, "") << list.out;
        EXPECT_EQ(row.substr(0, row.find("\t$MFT\t")), "1\t0\t5\tf\tlive\t-");
        EXPECT_EQ(row.substr(row.find("\t$MFT\t") + 6, std::strlen(c.size) + 1),
                  std::string(c.size) + "\t");

        // The MFT lies in one run on both: what is saved is what is there.
        const std::string out = dir.path + "/out";
        RunResult save = RunQuorvel({"--save", out, disk});
        ASSERT_EQ(save.status, 0) << save.err;
        const size_t size = std::stoul(c.size);
        std::ifstream saved(out + "/VOLUME1/$MFT", std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got.size(), size);
        EXPECT_TRUE(got == ReadBytes(disk, mftAt, size));
    }
}

// Random access to a file's data (NtDataReader::Read): at any offset it
// gives the bytes the sequential reader gives there (and icat, where The
// Sleuth Kit is installed) for plain, fragmented, sparse, resident and
// compressed files and a 5 GiB sparse one; unreadable sectors are zeros,
// counted once however often they are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ntfs/ntdata.h"
#include "ntfs/test_boot_mft_support.h"
#include "ntfs/test_pool_support.h"

namespace {

// The data pieces Next gives (holes left out: they are zeros).
struct SparseBytes {
    // Kept apart from pieces because a file may end in a hole, which leaves no piece to show where
    // the data ends.
    uint64_t size = 0;
    std::map<uint64_t, std::string> pieces;
    std::vector<uint64_t> bounds;  // where each piece begins
    std::string At(uint64_t off, size_t n) const
    {
        // Clamped as a read at the end of the file is: with size 100, off 90 and n 20 the result
        // is 10 bytes, and an off at or past size gives an empty string.
        std::string out(size_t(std::min<uint64_t>(n, off < size ? size - off : 0)), '\0');
        for (const auto &[at, bytes] : pieces) {
            // The overlap of this piece with the request, in file offsets. A piece of 4096 bytes
            // at 4096, read from 8000 for 500 bytes, gives lo 8000 and hi 8192: 192 bytes are
            // copied from 3904 into the piece to the start of out. An empty out makes hi at most
            // off, so nothing is copied.
            const uint64_t lo = std::max(at, off), hi = std::min(at + bytes.size(), off + out.size());
            if (lo < hi) std::memcpy(&out[size_t(lo - off)], bytes.data() + (lo - at), size_t(hi - lo));
        }
        return out;
    }
};
// Builds the reference for Read by walking Next to its end with a separate reader. Offsets are the
// running sum of the piece lengths, so a hole must advance the sum too.
SparseBytes Sequential(NTFileSys &v, uint32_t record)
{
    SparseBytes s;
    NtDataReader r(v);
    EXPECT_EQ(r.Open(record), NtDataReader::OpenResult::kOk);
    std::vector<uint8_t> buf(NtDataReader::kPieceBytes);
    NtDataReader::Piece p;
    uint64_t at = 0;
    while (r.Next(buf.data(), buf.size(), p)) {
        s.bounds.push_back(at);
        if (!p.hole) s.pieces[at].assign(reinterpret_cast<char *>(buf.data()), size_t(p.bytes));
        at += p.bytes;
    }
    s.size = at;
    return s;
}
std::string ReadAt(NtDataReader &r, uint64_t off, size_t n)
{
    // Filled with 0x55 so that a byte Read counts but does not write shows up as a mismatch
    // instead of passing for a zero of a hole.
    std::string out(n, '\x55');
    out.resize(r.Read(off, reinterpret_cast<uint8_t *>(&out[0]), n));
    return out;
}

TEST(NtDataRead, AnyOffsetGivesTheBytesOfTheSequentialRead)
{
    for (const char *name : {"contents", "large-file", "pieces"}) {
        ntbtest::Quiet quiet;
        std::vector<uint8_t> image = nttest::TestVolume(name);
        if (image.empty()) GTEST_SKIP() << name << " volume absent";
        ntbtest::Opened o(std::move(image));
        std::set<uint32_t> seen;
        for (const tagNTDIR &e : o.pool) {
            // Directories, hanging entries and the first 16 records, which NTFS reserves for its
            // metadata, are left out. The set lets a record with several entries in the pool
            // through once.
            if ((e.bAttribute & 0x10) || e.bIsHanging || e.dwFileId < 16 || !seen.insert(e.dwFileId).second)
                continue;
            const SparseBytes want = Sequential(o.v, e.dwFileId);
            NtDataReader r(o.v);
            ASSERT_EQ(r.Open(e.dwFileId), NtDataReader::OpenResult::kOk);
            ASSERT_EQ(r.Size(), want.size) << name << " " << e.dwFileId;
            // On either side of the 512, 4096 and 65536 byte boundaries, then places relative to
            // the end. For small files the subtractions wrap to huge unsigned values, which the
            // check against want.size drops; 1 << 32 counts only in files over 4 GiB.
            std::vector<uint64_t> offsets = {0, 1, 511, 512, 4095, 4096, 65535, 65536, 65537,
                                             want.size / 3, want.size / 2, want.size - 1,
                                             want.size - 4097, uint64_t(1) << 32};
            // Holes have bounds too, so the steps between data and hole are crossed. For the first
            // bound, 0, b - 1 wraps and is dropped like the others.
            for (uint64_t b : want.bounds) offsets.insert(offsets.end(), {b - 1, b, b + 1});
            // Reads in both orders: the unit kept from the last read must not leak.
            for (int pass = 0; pass < 2; ++pass) {
                for (uint64_t off : offsets) {
                    if (off >= want.size) continue;
                    for (size_t n : {size_t(1), size_t(3000), size_t(70000)})
                        ASSERT_TRUE(ReadAt(r, off, n) == want.At(off, n))
                            << name << " record " << e.dwFileId << " offset " << off << " bytes " << n;
                }
                std::reverse(offsets.begin(), offsets.end());
            }
            // A read exactly at the end must return 0 without touching the buffer, which is null
            // here. For an empty file this is the only read made, as every offset above is
            // skipped.
            EXPECT_EQ(r.Read(want.size, nullptr, 10), 0u);
            EXPECT_EQ(r.UnreadableSectors(), 0u);
        }
    }
}

bool HaveIcat() { return std::system("command -v icat >/dev/null 2>&1") == 0; }

TEST(NtDataRead, WholeFilesReadInOddPiecesAreWhatIcatReads)
{
    if (!HaveIcat()) GTEST_SKIP() << "no icat";
    std::vector<uint8_t> image = nttest::TestVolume("contents");
    if (image.empty()) GTEST_SKIP() << "contents volume absent";
    // A writable array, since mkstemp replaces the X characters in place.
    char path[] = "/tmp/quorvel-read-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
    // Closing flushes the image to disk before icat opens it by path, and closes fd as well.
    std::fclose(f);
    ntbtest::Quiet quiet;
    ntbtest::Opened o(std::move(image));
    // Resident, plain, odd-sized, fragmented, sparse, a hole at the end, and
    // compressed: compressible, incompressible, resident, with a hole.
    for (uint32_t record : {65u, 69u, 68u, 78u, 76u, 77u, 72u, 73u, 74u, 75u}) {
        std::string want;
        FILE *p = popen(("icat '" + std::string(path) + "' " + std::to_string(record)).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) want.append(buf, n);
        pclose(p);
        // Without output from icat, a reader that returned nothing would compare equal.
        ASSERT_FALSE(want.empty()) << record;
        NtDataReader r(o.v);
        ASSERT_EQ(r.Open(record), NtDataReader::OpenResult::kOk);
        std::string got;
        // An odd step keeps moving the start within a sector: the second read begins at 7777,
        // which is 97 bytes into sector 15. The loop ends on the empty string ReadAt gives at the
        // end of the file.
        for (uint64_t at = 0;;) {
            const std::string piece = ReadAt(r, at, 7777);
            if (piece.empty()) break;
            got += piece;
            at += piece.size();
        }
        EXPECT_TRUE(got == want) << "record " << record << ": " << got.size() << " bytes, icat "
                                 << want.size();
    }
    std::remove(path);
}

TEST(NtDataRead, AnUnreadableSectorIsZerosAndCountedOnce)
{
    std::vector<uint8_t> image = nttest::TestVolume("contents");
    if (image.empty()) GTEST_SKIP() << "contents volume absent";
    const std::vector<uint8_t> copy = image;
    std::string data;
    {
        ntbtest::Quiet quiet;
        ntbtest::Opened o(std::move(image));
        NtDataReader r(o.v);
        ASSERT_EQ(r.Open(69), NtDataReader::OpenResult::kOk);  // nonresident.txt, 50000 bytes
        data = ReadAt(r, 0, 50000);
    }
    // Where the file's first cluster lies in the image.
    const auto it = std::search(copy.begin(), copy.end(), data.begin(), data.begin() + 4096);
    ASSERT_NE(it, copy.end());
    // Byte offset to sector number, so a match at byte 409600 gives sector 800. The partition
    // starts at sector 0, so image and disk sectors are the same.
    const uint32_t first = uint32_t((it - copy.begin()) / 512);
    ntbtest::Quiet quiet;
    BiosDetachAll();
    PhysDisk pd;
    // The sector after the file's first one fails, which is bytes 512 to 1023 of the file, the
    // range zeroed in want below.
    pd.SetDisk(BiosAttachDrive(MakeMemoryImage(copy, {first + 1})));
    NTFileSys v;
    v.SetPhysicalDisk(&pd);
    v.SetStartOfPartition(0, uint32_t(copy.size() / 512));
    v.SetDiskNo();
    v.GetSpcAndMftPos();
    v.GetMasterMftHandle();
    NtDataReader r(v);
    ASSERT_EQ(r.Open(69), NtDataReader::OpenResult::kOk);
    std::string want = data;
    std::fill(want.begin() + 512, want.begin() + 1024, '\0');
    // Each pass meets the bad sector twice, in the full read and in the 10 bytes at 700, while the
    // read at 1024 begins just behind it and must return real data. The count has to stay 1
    // through both passes.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(ReadAt(r, 0, 50000) == want) << pass;
        EXPECT_TRUE(ReadAt(r, 700, 10) == std::string(10, '\0')) << pass;
        EXPECT_TRUE(ReadAt(r, 1024, 100) == data.substr(1024, 100)) << pass;
        EXPECT_EQ(r.UnreadableSectors(), 1u) << pass;
    }
    BiosDetachAll();
}

}  // namespace

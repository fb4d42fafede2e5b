// The writer of one file's bytes (save/filedata.h) against the reader's own
// pieces: with buffers of any size, and whether the digest is taken between
// the writes or by a second thread, the file written holds exactly the bytes
// the reader gives in its smallest pieces (data, holes, compressed units, an
// unreadable sector as zeros), and its digest is theirs. A stop or a failing
// write while the second thread digests ends the file at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/diskclas.h"
#include "disk/image.h"
#include "ntfs/builder.h"
#include "ntfs/nt.h"
#include "ntfs/ntdata.h"
#include "ntfs/ntrecord.h"
#include "ntfs/ntrecords.h"
#include "ntfs/test_boot_mft_support.h"
#include "platform/dosfiles.h"
#include "save/filedata.h"
#include "save/report.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// A reporter that answers `key` from its `after`-th poll on.
class KeyReporter : public SaveReporter {
public:
    explicit KeyReporter(Key key = Key::kNone, int after = 0) : key_(key), after_(after) {}
    void Error(const std::string &) override {}
    void Directory(const std::string &) override {}
    void File(const std::string &) override {}
    void FileBegin(uint64_t) override {}
    void FileStep(uint64_t s) override { steps += s; }
    void FileEnd() override {}
    Key Poll() override { return polls++ >= after_ ? key_ : Key::kNone; }
    void Wrote(uint64_t n) override { wrote += n; }
    uint64_t steps = 0, wrote = 0;
    int polls = 0;

private:
    Key key_;
    int after_;
};

// A volume image opened on a memory disk whose `bad` sectors cannot be read.
struct Volume {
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
    PhysDisk pd;
    NTFileSys v;
};

// The sector of the volume holding sector k of the data of record n as it
// lies on the disk (holes not counted); 0 when the runs hold fewer.
uint32_t DataSector(NTFileSys &v, uint32_t n, uint64_t k)
{
    unsigned char rec[kMaxRecordBytes];
    if (!v.ReadMftRecord(n, rec)) return 0;
    std::vector<mft> runs;
    NtDataRuns(v, NtRecordView(rec), runs, v.RecordClusterSectors(n));
    uint64_t pos = 0;
    for (const mft &e : runs) {
        if (NtRunIsSparse(e)) continue;
        pos = NtRunPosition(pos, e, v.GetClusterSize());
        if (k < e.Cluster) return uint32_t(pos + k);
        k -= e.Cluster;
    }
    return 0;
}

// What the reader gives in its smallest pieces, holes as zeros.
struct Pieces {
    std::string bytes;
    uint32_t unreadable = 0;
};
Pieces ReadInPieces(NTFileSys &v, uint32_t record)
{
    NtDataReader r(v);
    EXPECT_EQ(r.Open(record), NtDataReader::OpenResult::kOk);
    std::vector<uint8_t> buf(NtDataReader::kPieceBytes);
    NtDataReader::Piece p;
    Pieces out;
    while (r.Next(buf.data(), buf.size(), p))
        out.bytes += p.hole ? std::string(size_t(p.bytes), '\0')
                            : std::string(reinterpret_cast<char *>(buf.data()), size_t(p.bytes));
    out.unreadable = r.UnreadableSectors();
    return out;
}

std::string DigestOf(const std::string &bytes)
{
    Sha256 h;
    h.Update(bytes.data(), bytes.size());
    return h.Hex();
}

// A file of the temporary directory, removed when done.
struct TempFile {
    TempFile()
    {
        char name[] = "/tmp/quorvel-filedata-XXXXXX";
        fd = mkstemp(name);
        path = name;
    }
    ~TempFile()
    {
        if (fd >= 0) close(fd);
        std::remove(path.c_str());
    }
    std::string Contents() const
    {
        std::string out;
        FILE *f = std::fopen(path.c_str(), "rb");
        char buf[65536];
        size_t n;
        while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        if (f) std::fclose(f);
        return out;
    }
    int fd = -1;
    std::string path;
};

// A volume of the builder holding one file of 3.5 MiB in runs of 100
// clusters (400 KiB) apart from each other.
std::vector<uint8_t> ManyRunsVolume(uint32_t &record)
{
    ntfsbuild::VolumeOptions o;
    o.totalSectors = 16384;
    ntfsbuild::VolumeBuilder b(o);
    ntfsbuild::DataOptions runs;
    runs.mode = ntfsbuild::DataOptions::kNonResident;
    runs.layout.runs = {100};
    record = b.AddFile(5, {{"RUNS.BIN", ntfsbuild::kWin32Dos}},
                       ntfsbuild::Pattern(3 * kMiB + kMiB / 2 + 100, 9), runs);
    std::vector<uint8_t> image = b.Build();
    EXPECT_FALSE(image.empty()) << b.LastError();
    return image;
}

struct Case {
    const char *what;
    const char *volume;  // a test volume, or "" for ManyRunsVolume
    uint32_t record;     // (of the test volume)
    std::vector<uint64_t> badData;  // sectors of the data on the disk that cannot be read
};

}  // namespace

TEST(FileDataWriter, WritesAndDigestsWhatTheReadersPiecesHold)
{
    const Case cases[] = {
        {"compressed units, holes and a unit stored plain; a bad sector in a compressed unit",
         "contents", 75, {1}},
        {"compressed throughout, a bad sector", "contents", 72, {3}},
        {"compressed, incompressible", "contents", 73, {}},
        {"fragmented, a bad sector in its second run", "contents", 78, {9}},
        {"sparse", "contents", 76, {}},
        {"a hole at the end", "contents", 77, {}},
        {"resident", "contents", 65, {}},
        {"empty", "contents", 66, {}},
        {"3.5 MiB in nine runs, bad sectors in two", "", 0, {5, 2000}},
    };
    const FileDataWriter::Options options[] = {
        {NtDataReader::kPieceBytes, 0},           // the smallest buffers, a second thread
        {3 * kMiB + 512, 0},                      // buffers ending inside a run
        {FileDataWriter::Options().bufferBytes, uint64_t(1) << 40},  // digest inline
        {FileDataWriter::Options()},              // as a save writes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t record = c.record;
        std::vector<uint8_t> image = *c.volume ? nttest::TestVolume(c.volume) : ManyRunsVolume(record);
        if (image.empty()) GTEST_SKIP() << c.volume << " volume absent";
        std::set<uint32_t> bad;
        {
            Volume clean(image, {});
            for (uint64_t k : c.badData) {
                const uint32_t s = DataSector(clean.v, record, k);
                ASSERT_NE(s, 0u) << "data sector " << k;
                bad.insert(s);
            }
        }
        Volume vol(std::move(image), bad);
        const Pieces want = ReadInPieces(vol.v, record);
        EXPECT_EQ(want.unreadable, uint32_t(c.badData.size()));
        for (const FileDataWriter::Options &o : options) {
            SCOPED_TRACE("buffer " + std::to_string(o.bufferBytes) + ", thread from " +
                         std::to_string(o.pipelineFrom));
            NtDataReader r(vol.v);
            ASSERT_EQ(r.Open(record), NtDataReader::OpenResult::kOk);
            TempFile out;
            ASSERT_GE(out.fd, 0);
            KeyReporter reporter;
            Sha256 hash;
            FileDataWriter w(out.fd, reporter, &hash, o);
            ASSERT_TRUE(w.Write(r)) << w.error;
            if (w.endsInHole) {
                ASSERT_TRUE(DosSetLength(out.fd, w.written));
            }
            EXPECT_EQ(w.pipelined, r.Size() >= o.pipelineFrom);
            EXPECT_EQ(w.written, want.bytes.size());
            EXPECT_EQ(reporter.wrote, want.bytes.size());
            EXPECT_TRUE(out.Contents() == want.bytes);
            EXPECT_EQ(hash.Hex(), DigestOf(want.bytes));
            EXPECT_EQ(r.UnreadableSectors(), want.unreadable);
        }
    }
}

// Esc, Ctrl-End and a write that fails end the file at the step they come
// in, with the digest's thread stopped; without a digest nothing is hashed.
TEST(FileDataWriter, StopsAtOnceWhileTheSecondThreadDigests)
{
    uint32_t record = 0;
    std::vector<uint8_t> image = ManyRunsVolume(record);
    ASSERT_FALSE(image.empty());
    Volume vol(std::move(image), {});
    struct Stop {
        const char *what;
        SaveReporter::Key key;
        int after;        // polls answered kNone first
        bool readOnlyFd;  // the target refuses the write
        SaveResult result;
        int error;
    } stops[] = {
        {"Esc on the first poll", SaveReporter::Key::kSkipFile, 0, false, SaveResult::kSkipped, 0},
        {"Ctrl-End after three", SaveReporter::Key::kAbort, 3, false, SaveResult::kAborted, 0},
        {"a failing write", SaveReporter::Key::kNone, 0, true, SaveResult::kDone, EBADF},
    };
    for (const Stop &s : stops) {
        SCOPED_TRACE(s.what);
        NtDataReader r(vol.v);
        ASSERT_EQ(r.Open(record), NtDataReader::OpenResult::kOk);
        TempFile out;
        ASSERT_GE(out.fd, 0);
        const int fd = s.readOnlyFd ? open(out.path.c_str(), O_RDONLY) : out.fd;
        KeyReporter reporter(s.key, s.after);
        Sha256 hash;
        FileDataWriter w(fd, reporter, &hash, {NtDataReader::kPieceBytes, 0});
        EXPECT_FALSE(w.Write(r));
        EXPECT_TRUE(w.pipelined);
        EXPECT_EQ(w.result, s.result);
        EXPECT_EQ(w.error, s.error);
        // (one 400 KiB run a piece: no piece is read after the stop)
        if (s.readOnlyFd) {
            close(fd);
        } else {
            EXPECT_EQ(reporter.polls, s.after + 1);
        }
    }
    // Without a hash the writer digests nothing and starts no thread.
    NtDataReader r(vol.v);
    ASSERT_EQ(r.Open(record), NtDataReader::OpenResult::kOk);
    TempFile out;
    KeyReporter reporter;
    FileDataWriter w(out.fd, reporter, nullptr, {NtDataReader::kPieceBytes, 0});
    EXPECT_TRUE(w.Write(r));
    EXPECT_FALSE(w.pipelined);
    EXPECT_TRUE(out.Contents() == ReadInPieces(vol.v, record).bytes);
}

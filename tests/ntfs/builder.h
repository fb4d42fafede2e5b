// A builder of raw NTFS volumes in memory, for engine tests that need layouts
// no formatter makes: index blocks that straddle runs, a fragmented MFT whose
// records begin on one-sector runs or are split over two runs, an attribute
// list in record 0, deleted and overwritten records, raw damage.
//
// The volume is laid out as a 3.1-style NTFS volume: boot sector at sector 0
// and its copy in the last sector, $Boot at cluster 0, then the MFT (records
// 0-15 are the system files, 12-15 in use and empty), the MFT mirror, the
// other system files' data, and the data of the directories and files added.
// Every FILE record and INDX block carries a correct update sequence array.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ntfsbuild {

// $FILE_NAME name spaces.
enum : uint8_t { kPosix = 0, kWin32 = 1, kDos = 2, kWin32Dos = 3 };

constexpr uint32_t kRootRecord = 5;

struct FileName {
    std::string name;         // UTF-8
    uint8_t space = kWin32Dos;
};

// One run of clusters. A sparse run has no clusters on the volume.
struct Extent {
    uint64_t lcn = 0;
    uint64_t len = 0;  // clusters
    bool sparse = false;
};

// How a set of clusters is cut into runs and placed.
struct RunLayout {
    // Run lengths in clusters, used in order; the last is cut to what is
    // needed, and a final run takes whatever the list leaves over. Empty means
    // one run.
    std::vector<uint32_t> runs;
    // Free clusters left between consecutive runs, so that no two runs are
    // adjacent on the volume (a reader that ignores the run list reads zeros).
    uint32_t gap = 2;
    // Place the runs at falling cluster numbers (negative run offsets).
    bool descending = false;
};

struct IndexOptions {
    enum Mode { kAuto, kResidentOnly, kBlocks };
    Mode mode = kAuto;           // kAuto: index blocks only when the root overflows
    uint32_t blockSize = 4096;   // 4096 or 2048
    uint32_t minBlocks = 0;      // with blocks: at least this many leaf blocks
    uint32_t maxEntriesPerBlock = 0;  // 0: as many as fit
    RunLayout alloc;             // runs of the $INDEX_ALLOCATION
};

struct DataOptions {
    enum Mode { kAuto, kResident, kNonResident };
    Mode mode = kAuto;           // kAuto: resident when it fits the record
    RunLayout layout;            // runs of a non-resident $DATA
};

struct VolumeOptions {
    uint32_t totalSectors = 8192;  // volume size including the backup boot sector
    uint16_t sectorsPerCluster = 8;  // power of two, 1..4096 (above 128: 256 - log2 in the boot sector)
    uint32_t mftRecords = 64;      // at least; grows to hold every record added
    RunLayout mft;                 // the MFT's own runs
    uint32_t firstUserRecord = 16;
    // Record 0 holds an $ATTRIBUTE_LIST; only the first mftRunsInBase runs of
    // the MFT stay in record 0's $DATA, the rest go to the $DATA extent of
    // record mftExtensionRecord (which must lie within those first runs).
    bool mftAttributeList = false;
    uint32_t mftRunsInBase = 1;
    uint32_t mftExtensionRecord = 15;
    bool mftAttributeListNonResident = false;  // the list itself in a cluster of its own
    // FILE records in the older form: update sequence array at 2Ah, first
    // attribute at 30h, no record number field (volume version 1.2).
    bool oldRecordHeaders = false;
    IndexOptions rootIndex;        // kAuto: blocks, as the system entries overflow the root
    bool systemEntriesInRoot = true;
    uint64_t time = 0;             // NTFS time of every time stamp; 0: 2021-06-15 12:34:56 UTC
};

class VolumeBuilder {
public:
    explicit VolumeBuilder(VolumeOptions options = {});
    ~VolumeBuilder();
    VolumeBuilder(const VolumeBuilder &) = delete;
    VolumeBuilder &operator=(const VolumeBuilder &) = delete;

    // Add a directory or a file under parent. Every name gets a $FILE_NAME
    // attribute in the record (in the order given) and an entry in the
    // parent's index. With record = 0 the next free record number from
    // firstUserRecord on is taken. Return the record number, or 0 on a bad
    // argument (see LastError()). kResident data that does not fit the
    // record makes Build fail.
    uint32_t AddDir(uint32_t parent, std::vector<FileName> names, IndexOptions index = {},
                    uint32_t record = 0);
    uint32_t AddFile(uint32_t parent, std::vector<FileName> names, std::vector<uint8_t> data,
                     DataOptions options = {}, uint32_t record = 0);

    // Clear the in-use flag of a record (a deleted file or directory). Its
    // index entries go away from the parent unless keepIndexEntry.
    void Delete(uint32_t record, bool keepIndexEntry = false);

    // The record of an existing file or directory is reused by a new file
    // (sequence number + 1) under newParent: the old node's record and index
    // are gone, its children keep naming it as their parent.
    uint32_t OverwriteRecord(uint32_t record, uint32_t newParent, std::vector<FileName> names,
                             std::vector<uint8_t> data);

    // One more name of an existing record in directory parent: a $FILE_NAME
    // attribute in the record and an entry in the parent's index (a hard
    // link); with indexOnly only the index entry (a corrupt or stale index).
    bool AddLink(uint32_t record, uint32_t parent, FileName name, bool indexOnly = false);

    // The record has filled up: its names (links included) and, for a file,
    // its unnamed data go to extension record extRecord, and the record keeps
    // its standard information, a resident $ATTRIBUTE_LIST naming where
    // every attribute lies, and (a directory) its index. False when the
    // record is unknown or extRecord is taken.
    bool MoveToExtension(uint32_t record, uint32_t extRecord);
    // The clusters of a deleted file are marked in use again in $Bitmap (as
    // if another file now held them); otherwise a deleted file's clusters
    // are free.
    void ReuseClusters(uint32_t record);
    // The record's names are left out of its parent's index (an index that
    // lost them); the record itself stays in use.
    void LeaveOutOfIndex(uint32_t record);

    // Extra $STANDARD_INFORMATION / $FILE_NAME attribute flags (for example
    // 0x800 compressed, 0x4000 encrypted).
    void SetFileFlags(uint32_t record, uint32_t flags);
    // The time stamps of a record (NTFS time, 0 allowed): those of its
    // $STANDARD_INFORMATION, and those of its $FILE_NAME attributes and of
    // their index entries. Otherwise both are the volume's time.
    void SetTimes(uint32_t record, uint64_t stdInfoTime, uint64_t nameTime);

    // Lays the volume out. Empty on failure (see LastError()).
    std::vector<uint8_t> Build();
    const std::string &LastError() const { return error_; }

    // ---- layout of the last Build ----
    uint32_t ClusterBytes() const { return spc_ * 512u; }
    uint32_t MftRecordCount() const { return mftRecords_; }
    uint64_t MftLcn() const;
    uint64_t MirrorLcn() const { return mirror_.empty() ? 0 : mirror_[0].lcn; }
    const std::vector<Extent> &MftRuns() const { return mftRuns_; }
    std::vector<Extent> IndexRuns(uint32_t record) const;  // $INDEX_ALLOCATION runs
    std::vector<Extent> DataRuns(uint32_t record) const;   // non-resident $DATA runs
    uint32_t IndexBlockCount(uint32_t record) const;
    // Entries (other than the end entry) in a directory's index root.
    uint32_t RootEntryCount(uint32_t record) const;
    // Records named by the entries of index block b of a directory.
    std::vector<uint32_t> IndexBlockRecords(uint32_t record, uint32_t b) const;
    struct WalkEntry {
        uint32_t record;
        uint8_t space;
    };
    // The entries of a directory's index in the order a reader meets them
    // going through the blocks in allocation order and then the index root.
    std::vector<WalkEntry> IndexWalk(uint32_t record) const;
    // Image byte offset of byte `offset` of a stream laid out on `runs`; -1
    // when it lies past the runs or in a sparse run.
    int64_t StreamToImage(const std::vector<Extent> &runs, uint64_t offset) const;
    // The two sector numbers holding record n (they differ by more than one
    // when the record is split over two MFT runs).
    bool RecordSectors(uint32_t record, uint64_t sectors[2]) const;

    // ---- raw damage on a built image ----
    void ZeroRecord(std::vector<uint8_t> &image, uint32_t record) const;
    // Overwrites bytes of record n as they lie on disk (after the fix-up is
    // applied, so bytes 510-511 and 1022-1023 are the update sequence number).
    void PatchRecord(std::vector<uint8_t> &image, uint32_t record, uint32_t offset,
                     const std::vector<uint8_t> &bytes) const;
    static void ZeroSectors(std::vector<uint8_t> &image, uint64_t sector, uint32_t count);
    static void PatchBytes(std::vector<uint8_t> &image, uint64_t offset,
                           const std::vector<uint8_t> &bytes);

    struct Node;  // defined in builder.cpp

private:
    class BuildPass;  // the work of one Build

    Node *Find(uint32_t record);
    const Node *Find(uint32_t record) const;
    uint32_t NewRecordNumber(uint32_t wanted);
    uint32_t AddNode(std::unique_ptr<Node> node, uint32_t wanted);

    VolumeOptions opt_;
    uint32_t spc_ = 8;
    std::vector<std::unique_ptr<Node>> nodes_;  // every node ever added
    std::map<uint32_t, Node *> current_;        // record number -> node written there
    std::string error_;

    // layout of the last Build
    uint32_t mftRecords_ = 0;
    std::vector<Extent> mftRuns_;
    std::vector<Extent> mirror_;
};

// Little helpers for tests.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed);
std::u16string Utf8To16(const std::string &s);

}  // namespace ntfsbuild

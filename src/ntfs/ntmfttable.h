// Where the MFT's records lie. Normally the run table of the MFT's data (a
// store table of mft entries, the engine's only copy of the MFT's layout)
// with a locator beside it: per run, the sectors of data before it and its
// start, so that a record is found by a binary search instead of a walk from
// the first run. On a volume rebuilt from a scan, the table of the absolute
// sectors at which FILE records were found instead.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ntfs/ntrecords.h"

class NtMftTable {
public:
    // ---- the run table ----
    // Takes store block `handle` (0: none) as the run table, empty.
    void Adopt(uint16_t handle);
    bool Exists() const { return m_handle != 0; }
    uint16_t Handle() const { return m_handle; }
    uint32_t RunCount() const { return m_count; }
    // Sectors of data the runs cover.
    uint64_t Sectors() const { return m_sectors; }
    // Bytes of the block the runs were shrunk to (0 until Shrink).
    uint32_t AllocatedBytes() const { return m_allocated; }
    // Appends runs to the table; returns the sectors they cover.
    uint64_t AppendRuns(const std::vector<mft> &runs);
    // Cuts the runs so that they cover at most maxSectors of data.
    void Trim(uint64_t maxSectors);
    // Forgets the runs and the sectors they covered (the block stays).
    void ClearRuns();
    // Shrinks the block to (bytes / 1024) + 1 KB.
    void Shrink();
    // Releases the run table's block (the scan table stays).
    void ReleaseRuns();
    // Releases the block and the scan table; everything is forgotten.
    void Release();
    // Run k (zeros beyond the table).
    mft Run(uint32_t k) const;

    // ---- the locator (with the volume's sectors per cluster) ----
    // Where record n of `recordSectors` sectors lies (offsets from the
    // volume's first sector): its first `firstCount` sectors from `first`,
    // the rest from `second` (a record split over two runs; a record never
    // spans three, as runs hold whole clusters). False when a sector of it
    // lies past the runs or in a hole.
    struct Place {
        uint64_t first = 0;
        uint32_t firstCount = 0;  // all of the record when it is not split
        uint64_t second = 0;      // (split records only)
    };
    bool Locate(uint32_t n, uint32_t spc, uint32_t recordSectors, Place &at);
    // The runs as the locator knows them, for walks in the order of the runs.
    struct IndexedRun {
        uint64_t firstSector;  // sectors of data before the run
        uint64_t length;       // sectors
        uint64_t pos;          // start, from the volume's first sector
        bool sparse;
    };
    const std::vector<IndexedRun> &Runs(uint32_t spc);

    // ---- the records found by a scan ----
    void AdoptScan(uint16_t handle);
    bool ScanExists() const { return m_scanHandle != 0; }
    uint16_t ScanHandle() const { return m_scanHandle; }
    uint32_t ScanCount() const { return m_scanCount; }
    // Bytes of the scan table's block after ShrinkScan.
    uint32_t ScanAllocatedBytes() const { return m_scanAllocated; }
    // Appends the absolute sector of a record found; false when the table
    // can hold no more (4 GiB of positions).
    bool AppendScanned(uint64_t lba);
    // The absolute sector of scanned record k; false beyond the table.
    bool Scanned(uint32_t k, uint64_t &lba) const;
    std::vector<uint64_t> AllScanned() const;
    void ShrinkScan();
    void ReleaseScan();

    // ---- the mirror ----
    // The records $MFTMirr holds (0 until worked out).
    uint32_t MirrorRecords() const { return m_mirrorRecords; }
    void SetMirrorRecords(uint32_t n) { m_mirrorRecords = n; }

private:
    void Sync(uint32_t spc);

    uint16_t m_handle = 0;
    uint32_t m_count = 0;
    uint64_t m_sectors = 0;
    uint32_t m_allocated = 0;
    // The locator: rebuilt or extended whenever the table's block (handle
    // and its allocation), count or cluster size differ from the cached ones.
    std::vector<IndexedRun> m_runs;
    uint16_t m_indexHandle = 0;
    uint64_t m_indexGeneration = 0;  // XMSBlockGeneration of that handle
    uint32_t m_indexCount = 0;
    uint32_t m_indexSpc = 0;

    uint16_t m_scanHandle = 0;
    uint32_t m_scanCount = 0;
    uint32_t m_scanCapacity = 0;  // bytes the scan block holds
    uint32_t m_scanAllocated = 0;

    uint32_t m_mirrorRecords = 0;
};

// The FILE records a scan of the volume's sectors found, each with what its
// header says about it: where it lies, the number it has in the MFT it was
// written for (records of NTFS 3.1 name themselves; older ones do not), its
// sequence number, its base record (0 for a base record) and its flags.
// Record k of the table is known to the engine under number FirstId() + k:
// the positions of the scan table on a volume rebuilt from a scan (first id
// 0), numbers past the current MFT's on a volume scanned in depth.
constexpr uint32_t kNoOwnNumber = 0xFFFFFFFFu;
struct NtFoundRecord {
    uint64_t lba = 0;              // absolute sector of its first sector
    uint32_t own = kNoOwnNumber;   // its number in its own MFT
    uint32_t base = 0;             // its base record's number there
    uint16_t seq = 0;              // its sequence number
    uint8_t flags = 0;             // 01h in use, 02h directory
    uint8_t sectors = 0;           // its size in 512-byte sectors; 0: no usable record
    uint16_t spc = 0;              // sectors per cluster its attributes tell (0: none do)
};

class NtFoundRecords {
public:
    // Forgets every record; the next one added gets number firstId.
    void Reset(uint32_t firstId);
    uint32_t FirstId() const { return m_first; }
    uint32_t Count() const { return uint32_t(m_recs.size()); }
    bool Holds(uint32_t id) const { return id >= m_first && id - m_first < m_recs.size(); }
    // Record `id` (Holds(id) must be true).
    const NtFoundRecord &Get(uint32_t id) const { return m_recs[id - m_first]; }
    // Adds a record; returns its number.
    uint32_t Add(const NtFoundRecord &r);
    // The sectors per cluster most records that tell one tell (0: none do),
    // taken for the records that tell none.
    uint16_t CommonSpc() const;
    // The first record added that has number `own` in its MFT, base record
    // `base` and (unless seq is 0) sequence number seq - or, failing that,
    // seq + 1 in a record no longer in use (freeing a record raises its
    // number) - among directories only with wantDir; kNoOwnNumber when
    // there is none.
    uint32_t Find(uint32_t own, uint32_t base, uint16_t seq, bool wantDir);

private:
    uint32_t m_first = 0;
    std::vector<NtFoundRecord> m_recs;
    std::unordered_multimap<uint32_t, uint32_t> m_byOwn;  // own number -> index, once asked
    size_t m_indexed = 0;
};

// The file pool of a volume: every directory entry of the volume, live,
// deleted and lost, in one store table of tagNTDIR records in the order they
// were found, with lookup tables beside it (entries by parent, directories
// by record number, names by directory, long names and seconds of dates).
#pragma once
#include <cstdint>
#include <memory>

#include "ntfs/ntrecords.h"

struct NtPoolIndex;

class NtPool {
public:
    NtPool();
    ~NtPool();
    NtPool(const NtPool &) = delete;
    NtPool &operator=(const NtPool &) = delete;

    // Takes store block `handle` (0: none) as the pool, empty. (The lookup
    // tables follow on their next use: those of a block of another
    // allocation are never taken for it.)
    void Adopt(uint16_t handle);
    // Releases the block and forgets the lookup tables.
    void Release();
    // Shrinks the block to what the records use, (bytes / 1024) + 1 KB.
    void Shrink();
    // Makes room for `records` records in all.
    void Reserve(uint64_t records);

    bool Exists() const { return m_handle != 0; }
    uint16_t Handle() const { return m_handle; }
    uint32_t Count() const { return m_count; }
    uint64_t Bytes() const { return uint64_t(m_count) * sizeof(tagNTDIR); }

    // Record k; false (out zeroed) when k is beyond the pool.
    bool Get(uint32_t k, tagNTDIR &out) const;
    // Records [first, first + count) into out[0 .. count), zeros beyond the
    // pool, in one store read.
    void GetRange(uint32_t first, uint32_t count, tagNTDIR *out) const;
    // Rewrites record k (its lookup entries stay as they were; a long name
    // captured for it is dropped when its record number or parent changes).
    void Put(uint32_t k, const tagNTDIR &e);
    // The one checked way to add a record: stores rec at the end and updates
    // the lookup tables. With pRecord (the fixed-up MFT record rec was made
    // from) an entry whose record has no DOS name gets its alias renumbered
    // (~2, ~3, ...) to be unique in its directory. Refuses (kPoolNotStored)
    // record 5 and a directory entry that would make a directory its own
    // ancestor; else returns the record index.
    uint32_t Append(tagNTDIR &rec, const unsigned char *pRecord = nullptr);
    // Stores rec at the end without those checks, as a damaged volume's
    // listing could have put it there (for tests of what such a pool does).
    uint32_t AppendUnchecked(const tagNTDIR &rec);

    // The lookup tables, brought up to date with the records.
    NtPoolIndex &Index();
    // Forgets them (they are rebuilt from the records on next use).
    void ResetIndex();

private:
    uint16_t m_handle = 0;
    uint32_t m_count = 0;
    std::unique_ptr<NtPoolIndex, NtPoolIndexDeleter> m_index;
};

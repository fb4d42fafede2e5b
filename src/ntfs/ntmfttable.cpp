/*
 * Keeps the layout of an NTFS volume's MFT in two XMS tables, one of data runs and one of sector
 * positions found by a scan, and looks up found records by their own number. Adopt hands over a
 * block and AppendRuns fills it; Locate and Runs first call Sync, which brings the entries into
 * m_runs so that the searches work in memory. The scan table has its own handle, count and
 * capacity, so either table can be released without the other. NtFoundRecords shares no state with
 * NtMftTable and indexes its records only when Find is called.
 */
#include "ntfs/ntmfttable.h"

#include <algorithm>

#include "xms/xms.h"

// ---- the run table ----

void NtMftTable::Adopt(uint16_t handle)
{
    m_handle = handle;
    m_count = 0;
    m_sectors = 0;
    m_allocated = 0;
}

// Needs a block adopted first. The Cluster field of an entry is summed as the run's length in
// sectors, here and in Trim and Sync.
uint64_t NtMftTable::AppendRuns(const std::vector<mft> &runs)
{
    uint64_t sum = 0;
    for (const mft &e : runs) {
        mft copy = e;
        SaveToXMS(m_handle, &copy, uint64_t(m_count) * sizeof(mft), sizeof(mft));
        m_count++;
        sum += e.Cluster;
    }
    m_sectors += sum;
    return sum;
}

void NtMftTable::Trim(uint64_t maxSectors)
{
    uint64_t sum = 0;
    for (uint32_t k = 0; k < m_count; k++) {
        mft e = Run(k);
        const uint64_t len = e.Cluster;
        if (sum + len >= maxSectors) {
            // With runs of 100, 50 and 80 sectors and a limit of 120, the second run is rewritten
            // to 20 and the count becomes 2.
            if (sum + len > maxSectors) {
                e.Cluster = maxSectors - sum;
                SaveToXMS(m_handle, &e, uint64_t(k) * sizeof(mft), sizeof(mft));
            }
            // sum is below maxSectors here unless maxSectors is 0; in that case no run is kept.
            m_count = k + (maxSectors > sum ? 1 : 0);
            m_sectors = maxSectors;
            return;
        }
        sum += len;
    }
    m_sectors = sum;
}

void NtMftTable::ClearRuns()
{
    m_count = 0;
    m_sectors = 0;
}

void NtMftTable::Shrink()
{
    m_allocated = m_count * sizeof(mft);
    if (m_handle) ReAllocateMemory(m_handle, m_allocated / 1024 + 1);
}

void NtMftTable::ReleaseRuns()
{
    if (m_handle) ReleaseMemory(m_handle);
    Adopt(0);
}

void NtMftTable::Release()
{
    ReleaseRuns();
    m_runs.clear();
    m_indexHandle = 0;
    m_indexGeneration = 0;
    m_indexCount = 0;
    m_indexSpc = 0;
    ReleaseScan();
    m_mirrorRecords = 0;
}

mft NtMftTable::Run(uint32_t k) const
{
    mft e{};
    // The check against m_count also hides entries still lying in the block after Trim or
    // ClearRuns.
    if (m_handle && k < m_count) RestoreFromXMS(m_handle, &e, uint64_t(k) * sizeof(mft), sizeof(mft));
    return e;
}

// ---- the locator ----

void NtMftTable::Sync(uint32_t spc)
{
    const uint64_t gen = XMSBlockGeneration(m_handle);
    // A handle number alone does not identify a block, so its generation is compared too. Another
    // spc also forces a rebuild, since the cached positions were computed with the old one.
    if (m_indexHandle != m_handle || m_indexGeneration != gen || m_indexCount > m_count ||
        m_indexSpc != spc || m_handle == 0) {
        m_runs.clear();
        m_indexHandle = m_handle;
        m_indexGeneration = gen;
        m_indexCount = 0;
        m_indexSpc = spc;
    }
    if (m_handle == 0) return;
    // Only runs added since the last call are read. They must be taken in order, because each
    // position and first sector is derived from the entry before it.
    for (uint32_t k = m_indexCount; k < m_count; ++k) {
        const mft e = Run(k);
        const uint64_t prevPos = m_runs.empty() ? 0 : m_runs.back().pos;
        const uint64_t first = m_runs.empty() ? 0 : m_runs.back().firstSector + m_runs.back().length;
        m_runs.push_back({first, e.Cluster, NtRunPosition(prevPos, e, spc), NtRunIsSparse(e)});
    }
    m_indexCount = m_count;
}

const std::vector<NtMftTable::IndexedRun> &NtMftTable::Runs(uint32_t spc)
{
    Sync(spc);
    return m_runs;
}

namespace {

// Index of the run holding data sector s, or -1 when s lies past the runs.
long RunOfSector(const std::vector<NtMftTable::IndexedRun> &runs, uint64_t s)
{
    // The last run whose first sector is <= s; runs of length 0 share their
    // first sector with the run after them, which upper_bound passes over.
    auto it = std::upper_bound(runs.begin(), runs.end(), s,
                               [](uint64_t v, const NtMftTable::IndexedRun &r) {
                                   return v < r.firstSector;
                               });
    if (it == runs.begin()) return -1;
    const long k = static_cast<long>(it - runs.begin()) - 1;
    if (s >= runs[size_t(k)].firstSector + runs[size_t(k)].length) return -1;
    return k;
}

}  // namespace

// With 2-sector records and runs of 3 and 5 sectors at 1000 and 2000, record 1 starts at data
// sector 2: first is 1002, firstCount 1 and second 2000. On false, at may already be partly
// written and must not be used.
bool NtMftTable::Locate(uint32_t n, uint32_t spc, uint32_t recordSectors, Place &at)
{
    Sync(spc);
    const uint64_t target = uint64_t(n) * recordSectors;
    const long k = RunOfSector(m_runs, target);
    if (k < 0 || m_runs[size_t(k)].sparse) return false;
    const IndexedRun &a = m_runs[size_t(k)];
    at.first = a.pos + (target - a.firstSector);
    const uint64_t inRun = a.firstSector + a.length - target;
    if (inRun >= recordSectors) {
        at.firstCount = recordSectors;
        at.second = 0;
        return true;
    }
    // The rest lies at the start of the next run that holds sectors.
    const long j = RunOfSector(m_runs, target + inRun);
    // target + inRun is exactly where run j begins, which is why b.pos can serve as the start of
    // the remainder.
    if (j < 0 || m_runs[size_t(j)].sparse) return false;
    const IndexedRun &b = m_runs[size_t(j)];
    if (target + recordSectors > b.firstSector + b.length) return false;  // a third run
    at.firstCount = uint32_t(inRun);
    at.second = b.pos;
    return true;
}

// ---- the records found by a scan ----

void NtMftTable::AdoptScan(uint16_t handle)
{
    m_scanHandle = handle;
    m_scanCount = 0;
    m_scanAllocated = 0;
    m_scanCapacity = handle ? static_cast<uint32_t>(XMSBlockSize(handle)) : 0;
}

bool NtMftTable::AppendScanned(uint64_t lba)
{
    const uint64_t at = uint64_t(m_scanCount) * 8;
    if (!m_scanHandle || at + 8 > 0xFFFFFFFFull) return false;
    // Doubling keeps reallocations rare: a capacity of 4096 bytes grows to 12288. The extra 4096
    // lets a table of capacity 0 grow as well.
    if (at + 8 > m_scanCapacity) {
        // Grow the table rather than lose positions.
        const uint64_t want =
            std::min<uint64_t>(uint64_t(m_scanCapacity) * 2 + 4096, 0xFFFFFFFFull);
        ReAllocateMemory(m_scanHandle, static_cast<unsigned>(want / 1024));
        m_scanCapacity = static_cast<uint32_t>(want / 1024 * 1024);
    }
    SaveToXMS(m_scanHandle, &lba, at, 8);
    m_scanCount++;
    return true;
}

bool NtMftTable::Scanned(uint32_t k, uint64_t &lba) const
{
    if (!m_scanHandle || k >= m_scanCount) return false;
    lba = 0;
    RestoreFromXMS(m_scanHandle, &lba, uint64_t(k) * 8, 8);
    return true;
}

std::vector<uint64_t> NtMftTable::AllScanned() const
{
    std::vector<uint64_t> out(m_scanHandle ? m_scanCount : 0);
    // One read fetches the whole table, where Scanned would need one per position.
    if (!out.empty()) RestoreFromXMS(m_scanHandle, out.data(), 0, uint64_t(out.size()) * 8);
    return out;
}

void NtMftTable::ShrinkScan()
{
    m_scanAllocated = m_scanCount * 8;
    if (m_scanHandle) ReAllocateMemory(m_scanHandle, m_scanAllocated / 1024 + 1);
    // The capacity must follow the new block size, or AppendScanned would not know when to grow.
    // For 200 positions, 1600 bytes give a 2 KB block and a capacity of 2048.
    m_scanCapacity = (m_scanAllocated / 1024 + 1) * 1024;
}

void NtMftTable::ReleaseScan()
{
    if (m_scanHandle) ReleaseMemory(m_scanHandle);
    m_scanHandle = 0;
    m_scanCount = 0;
    m_scanCapacity = 0;
    m_scanAllocated = 0;
}

// ---- the records found by a scan, with their headers ----

void NtFoundRecords::Reset(uint32_t firstId)
{
    m_first = firstId;
    m_recs.clear();
    m_byOwn.clear();
    m_indexed = 0;
}

uint32_t NtFoundRecords::Add(const NtFoundRecord &r)
{
    m_recs.push_back(r);
    return m_first + uint32_t(m_recs.size() - 1);
}

uint32_t NtFoundRecords::Find(uint32_t own, uint32_t base, uint16_t seq, bool wantDir)
{
    if (own == kNoOwnNumber) return kNoOwnNumber;
    // Resumes where the last call stopped, so records added in between are picked up. Unusable
    // records and those without an own number stay out of the map but keep their index, and so
    // their id.
    for (; m_indexed < m_recs.size(); m_indexed++)
        if (m_recs[m_indexed].sectors && m_recs[m_indexed].own != kNoOwnNumber)
            m_byOwn.emplace(m_recs[m_indexed].own, uint32_t(m_indexed));
    // A record that was freed had its sequence number raised by one as it
    // was freed: the references made while it was in use name the one before.
    uint32_t exact = kNoOwnNumber, freed = kNoOwnNumber;
    // kNoOwnNumber is the largest 32-bit value, so it serves both as "nothing yet" and as the
    // start value for the minimum.
    auto range = m_byOwn.equal_range(own);
    for (auto it = range.first; it != range.second; ++it) {
        const NtFoundRecord &r = m_recs[it->second];
        if (r.base != base || (wantDir && !(r.flags & 0x02))) continue;
        // (the map keeps no order among equal keys: the first found is taken)
        if (!seq || r.seq == seq)
            exact = std::min(exact, it->second);
        else if (!(r.flags & 0x01) && r.seq == uint16_t(seq + 1))
            freed = std::min(freed, it->second);
    }
    // An exact match wins even over a freed record added earlier. For seq 5, a record with 5 is
    // preferred to an unused one with 6; for seq 65535, the freed number wraps to 0.
    const uint32_t best = exact != kNoOwnNumber ? exact : freed;
    return best == kNoOwnNumber ? best : m_first + best;
}

// On a tie the value that reached the top count first stays: 8, 4, 4, 8 gives 4.
uint16_t NtFoundRecords::CommonSpc() const
{
    std::unordered_map<uint16_t, uint32_t> votes;
    uint16_t best = 0;
    for (const NtFoundRecord &r : m_recs)
        if (r.spc && ++votes[r.spc] > votes[best]) best = r.spc;
    return best;
}

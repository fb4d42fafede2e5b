/*
 * Answers whether clusters are marked in use, from the data of MFT record 6. The first query loads
 * that data's runs into a list of extents, and each query then fetches the 4 KiB pages it touches
 * and tests their bits. Extents and pages stay in the object, so later queries see the bitmap as
 * first read.
 */
#include "ntfs/ntbitmap.h"

#include <algorithm>

#include "ntfs/ntrecord.h"
#include "ntfs/ntsectors.h"

namespace {
constexpr uint64_t kPageBytes = 4096;  // one page covers 32768 clusters
}  // namespace

bool NtVolumeBitmap::Load()
{
    if (m_tried) return m_ok;
    // Set before any read, so a failed load is not repeated: every later call returns false at
    // once.
    m_tried = true;
    NtRecordCopy copy;
    if (!m_fs.ReadMftRecord(6, copy.base.data())) return false;
    NtRecordView view(copy.base.data());
    copy.ext.Load(m_fs, 6, view);
    std::vector<mft> runs;
    const NtDataSize size = view.DataSize();
    if (!size.found || size.resident || !NtDataRuns(m_fs, view, runs)) return false;
    m_bytes = size.size;
    uint64_t pos = 0;
    for (const mft &e : runs) {
        if (NtRunIsSparse(e)) {
            // A hole keeps its length here so later extents stay at their right offset in the
            // data, but leaves pos alone, since the next run is placed from the last real one.
            m_extents.emplace_back(kSparseExtent, e.Cluster);
            continue;
        }
        pos = NtRunPosition(pos, e, m_fs.GetClusterSize());
        m_extents.emplace_back(pos, e.Cluster);
    }
    m_ok = true;
    return true;
}

const std::vector<uint8_t> *NtVolumeBitmap::Page(uint64_t page)
{
    auto it = m_pages.find(page);
    if (it != m_pages.end()) return &it->second;
    // Map elements keep their address when others are added, so the returned pointer outlives
    // later page loads.
    std::vector<uint8_t> &bytes = m_pages[page];
    bytes.assign(kPageBytes, 0);
    // The page's 8 sectors, wherever the runs put them.
    uint64_t want = page * (kPageBytes / kSectorBytes);
    uint64_t at = 0;
    for (const auto &x : m_extents) {
        if (want >= at + x.second) {
            at += x.second;
            continue;
        }
        uint32_t done = 0;
        while (done < kPageBytes / kSectorBytes && want < at + x.second) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kPageBytes / kSectorBytes - done, at + x.second - want));
            if (x.first != kSparseExtent)
                NtReadSectorsPiecewise(m_fs.GetDiskNo(),
                                       m_fs.GetStartOfPartition() + x.first + (want - at), n,
                                       bytes.data() + size_t(done) * kSectorBytes);
            done += n;
            want += n;
        }
        at += x.second;
        if (done >= kPageBytes / kSectorBytes) break;
    }
    return &bytes;
}

bool NtVolumeBitmap::AnyInUse(uint64_t lcn, uint64_t count)
{
    if (count == 0 || !Load()) return false;
    // Clusters past the bitmap's last bit count as not in use.
    const uint64_t end = std::min<uint64_t>(lcn + count, m_bytes * 8);
    for (uint64_t c = lcn; c < end;) {
        const uint64_t page = c / (kPageBytes * 8);
        const std::vector<uint8_t> *p = Page(page);
        const uint64_t pageEnd = std::min<uint64_t>(end, (page + 1) * kPageBytes * 8);
        for (; c < pageEnd; c++) {
            // Cluster 32770 is on page 1 as bit 2: byte 0, mask 4.
            const uint64_t bit = c - page * kPageBytes * 8;
            // Whole bytes at once where the range covers them.
            if ((bit & 7) == 0 && c + 8 <= pageEnd) {
                if ((*p)[bit / 8]) return true;
                // The loop's own increment adds the eighth.
                c += 7;
                continue;
            }
            if ((*p)[bit / 8] & (1u << (bit % 8))) return true;
        }
    }
    return false;
}

bool NtVolumeBitmap::AnyInUse(const std::vector<mft> &runs)
{
    const uint32_t spc = m_fs.GetClusterSize() ? m_fs.GetClusterSize() : 1;
    uint64_t pos = 0;
    for (const mft &e : runs) {
        if (NtRunIsSparse(e)) continue;
        pos = NtRunPosition(pos, e, spc);
        // Run lengths are in sectors and round up to whole clusters: 20 sectors at 8 per cluster
        // test 3.
        if (AnyInUse(pos / spc, (uint64_t(e.Cluster) + spc - 1) / spc)) return true;
    }
    return false;
}

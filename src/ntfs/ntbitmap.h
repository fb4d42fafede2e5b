// The volume's cluster bitmap ($Bitmap, record 6): which clusters are in
// use. A deleted file some of whose clusters are in use again may no longer
// hold its own data. Engine-internal.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ntfs/nt.h"

class NtVolumeBitmap {
public:
    explicit NtVolumeBitmap(NTFileSys &fs) : m_fs(fs) {}
    // Whether any cluster of [lcn, lcn + count) is marked in use. False when
    // the bitmap cannot be read (nothing is then known to be reused).
    bool AnyInUse(uint64_t lcn, uint64_t count);
    // The same for the clusters of a run table (holes hold none).
    bool AnyInUse(const std::vector<mft> &runs);

private:
    bool Load();
    const std::vector<uint8_t> *Page(uint64_t page);
    NTFileSys &m_fs;
    bool m_tried = false, m_ok = false;
    uint64_t m_bytes = 0;                    // bytes of bitmap data
    std::vector<std::pair<uint64_t, uint64_t>> m_extents;  // (sector offset or kSparseExtent, sectors)
    std::unordered_map<uint64_t, std::vector<uint8_t>> m_pages;  // 4 KiB pieces read so far
};

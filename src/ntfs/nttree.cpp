// Queries of the file pool for the directory tree and the explorer's list:
// the children counts of a directory, the entries of a directory, and
// whether a directory record exists. They use the pool's lookup tables, so
// none of them scans the pool.
#include <algorithm>
#include <cstring>

#include "ntfs/nt.h"
#include "ntfs/ntpoolindex.h"
#include "xms/xms.h"

void NTFileSys::FindChild(uint32_t dwId, uint32_t &dwDirChilds, uint32_t &dwFileChilds,
                          uint32_t &dwDeletedChilds)
{
    dwDirChilds = dwFileChilds = dwDeletedChilds = 0;
    NtPoolIndex &ix = PoolIndex();
    auto it = ix.byParent.find(dwId);
    if (it == ix.byParent.end()) return;
    dwDirChilds = it->second.dirs;
    dwFileChilds = it->second.files;
    dwDeletedChilds = it->second.deleted;
}

void NTFileSys::FillDirEntriesForParentID(uint32_t dwParentId, uint16_t &wHandle,
                                          uint32_t &dwLength, signed char bParentDeleted)
{
    dwLength = 0;
    NtPoolIndex &ix = PoolIndex();
    auto it = ix.byParent.find(dwParentId);
    const uint32_t n = it == ix.byParent.end() ? 0 : uint32_t(it->second.records.size());
    wHandle = AllocateMemory(unsigned(uint64_t(n) * sizeof(tagNTDIR) / 1024 + 1));
    if (!wHandle || n == 0) return;
    const std::vector<uint32_t> &records = it->second.records;
    std::vector<tagNTDIR> out;
    out.reserve(n);
    for (uint32_t k : records) {
        tagNTDIR e;
        if (!GetPoolEntry(k, e)) continue;
        // Children of a deleted directory count as deleted.
        if (!e.bIsDeleted) e.bIsDeleted = bParentDeleted;
        if (m_bShowDeletedEntries || !e.bIsDeleted) out.push_back(e);
    }
    dwLength = uint32_t(out.size() * sizeof(tagNTDIR));
    if (dwLength) SaveToXMS(wHandle, out.data(), 0, dwLength);
    ReAllocateMemory(wHandle, dwLength / 1024 + 1);
}

signed char NTFileSys::FindParent(uint32_t dwId)
{
    NtPoolIndex &ix = PoolIndex();
    return ix.dirById.count(dwId) ? 1 : 0;
}

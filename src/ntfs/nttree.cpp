// Queries of the file pool for the directory tree and the explorer's list:
// the children counts of a directory, the entries of a directory, whether a
// directory record exists, and the tree store's expansion and contraction.
// They use the pool's lookup tables, so none of them scans the pool.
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

namespace {

constexpr uint32_t kTreeRecord = sizeof(tagTree);

// The tree node of a pool directory entry (counts, name, flags), below a
// parent whose branch string and level are given.
tagTree NodeOf(NTFileSys &fs, const tagNTDIR &e, const tagTree &work)
{
    tagTree n = work;
    std::memset(n.bName, 0, sizeof n.bName);
    const size_t base = strnlen(e.bFileName, 8);
    std::memcpy(n.bName, e.bFileName, base);
    const size_t ext = strnlen(e.bExt, 3);
    if (ext) {
        n.bName[base] = '.';
        std::memcpy(n.bName + base + 1, e.bExt, ext);
    }
    n.dwId = e.dwFileId;
    n.bIsDeleted = e.bIsDeleted;
    n.IsHanging = e.bIsHanging;
    n.bOverWritten = e.bOverWritten;
    n.bIsBroken = e.bIsBroken;
    n.dwSectorNo = e.dwSectorNo;
    n.dwOffset = e.dwOffset;
    uint32_t dirs = 0, files = 0, deleted = 0;
    fs.FindChild(e.dwFileId, dirs, files, deleted);
    n.dwDirChilds = dirs;
    n.dwFileChilds = files;
    n.dwDeletedChilds = deleted;
    return n;
}

}  // namespace

void NTFileSys::FillTreeForParentID(const tagTree *tree, uint16_t XMSHandle,
                                    uint32_t dwInsertionPoint, uint32_t &dwTreeLength,
                                    signed char bParentDeleted)
{
    if (!tree || !XMSHandle || dwInsertionPoint > dwTreeLength) return;
    // The children's branch string: the parent's, its last character turned
    // into the line that continues below it (or a blank after a last child),
    // then a branch. Past the field's room the prefix keeps its last columns.
    tagTree work{};
    size_t len = strnlen(tree->bTreeBranches, sizeof tree->bTreeBranches);
    std::memcpy(work.bTreeBranches, tree->bTreeBranches, len);
    if (len > 0) work.bTreeBranches[len - 1] = tree->IsLast ? ' ' : kTreeVertical;
    if (len + 2 > sizeof work.bTreeBranches) {
        std::memmove(work.bTreeBranches, work.bTreeBranches + 1, len - 1);
        len--;
    }
    work.bTreeBranches[len] = kTreeBranch;
    work.bTreeBranches[len + 1] = 0;
    work.dwParentId = tree->dwId;
    work.TreeLevel = static_cast<uint8_t>(tree->TreeLevel < 255 ? tree->TreeLevel + 1 : 255);

    NtPoolIndex &ix = PoolIndex();
    auto it = ix.byParent.find(tree->dwId);
    if (it == ix.byParent.end()) return;
    const std::vector<uint32_t> records = it->second.records;  // (FindChild may touch the index)
    std::vector<tagTree> nodes;
    {
        NtProgressScope bar(Reporter(), Progress("Creating Tree Structure...", records.size()));
        for (uint32_t k : records) {
            bar.Step();
            tagNTDIR e;
            if (!GetPoolEntry(k, e) || !(e.bAttribute & 0x10)) continue;
            if (!e.bIsDeleted) e.bIsDeleted = bParentDeleted;
            if (!m_bShowDeletedEntries && e.bIsDeleted) continue;
            nodes.push_back(NodeOf(*this, e, work));
        }
    }
    if (nodes.empty()) return;
    nodes.back().bTreeBranches[len] = kTreeLastBranch;
    nodes.back().IsLast = 1;
    const uint32_t bytes = uint32_t(nodes.size()) * kTreeRecord;
    if (dwTreeLength > dwInsertionPoint)
        MoveXMS(XMSHandle, dwInsertionPoint, dwInsertionPoint + bytes, dwTreeLength - dwInsertionPoint);
    SaveToXMS(XMSHandle, nodes.data(), dwInsertionPoint, bytes);
    dwTreeLength += bytes;
}

void NTFileSys::ContractTree(uint16_t XMSHandle, uint32_t dwPosition, uint32_t &dwTreeLength,
                             uint8_t bLevel)
{
    if (!XMSHandle || dwPosition >= dwTreeLength) return;
    // The descendants end at the first node of the same or a lower level;
    // the store is read a few hundred nodes at a time.
    uint32_t p = dwPosition;
    std::vector<tagTree> chunk(256);
    bool found = false;
    while (p < dwTreeLength && !found) {
        const uint32_t n = std::min<uint32_t>(256, (dwTreeLength - p) / kTreeRecord);
        if (n == 0) break;
        RestoreFromXMS(XMSHandle, chunk.data(), p, n * kTreeRecord);
        for (uint32_t i = 0; i < n; i++, p += kTreeRecord)
            if (chunk[i].TreeLevel <= bLevel) {
                found = true;
                break;
            }
    }
    if (p <= dwPosition) return;
    if (p < dwTreeLength) MoveXMS(XMSHandle, p, dwPosition, dwTreeLength - p);
    dwTreeLength -= p - dwPosition;
}

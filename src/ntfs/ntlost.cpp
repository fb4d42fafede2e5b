// Lost directories: entries whose parent directory is not in the pool get a
// placeholder directory under the root, one per missing parent, named
// BRIM0000, BRIM0001, ... and carrying the missing parent's record number.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ntfs/nt.h"
#include "ntfs/ntpoolindex.h"
#include "xms/xms.h"

namespace {

// "BRIM%04lu", and past BRIM9999 the same number with fewer letters, so the
// name keeps to the eight characters of an 8.3 base.
void PlaceholderName(uint32_t n, char out[9])
{
    char buf[16];
    if (n < 10000u)
        std::snprintf(buf, sizeof buf, "BRIM%04u", unsigned(n));
    else if (n < 1000000u)
        std::snprintf(buf, sizeof buf, "BR%06u", unsigned(n));
    else if (n < 10000000u)
        std::snprintf(buf, sizeof buf, "B%07u", unsigned(n));
    else
        std::snprintf(buf, sizeof buf, "%08u", unsigned(n % 100000000u));
    std::memcpy(out, buf, 9);
}

// The warning after the search was stopped: lost entries can still be
// found from the Tools menu.
const std::vector<std::string> &StoppedWarning()
{
    static const std::vector<std::string> lines = {"\xDC\xDC\xDC\xDC\xDC\xDC\xDC",
                                                   "Warning",
                                                   "\xDF\xDF\xDF\xDF\xDF\xDF\xDF",
                                                   "If you find any directory or files missing",
                                                   "from the tree generated , You can continue",
                                                   "this procedure i.e. searching lost entries",
                                                   "by selecting option  : Find lost Dir/Files",
                                                   "In the tools option of the menu bar"};
    return lines;
}

}  // namespace

void NTFileSys::FindHangingDirEntries()
{
    if (!m_pool.Exists()) return;
    NtProgress p = Progress("Searching Lost Directory Entries...", m_pool.Count());
    p.resume = true;  // (from where an earlier search stopped)
    p.done = m_dwTreeHanging / sizeof(tagNTDIR);
    NtProgressScope bar(Reporter(), p);

    // The bound is read again each round: placeholders appended here are
    // examined too (their parent is the root, so they add nothing). The
    // entries are read a few hundred at a time (those appended since a read
    // lie past it), and the last parent found is not looked up again for
    // its next children (a parent found stays found: nothing leaves the pool).
    constexpr uint32_t kBatch = 512;
    tagNTDIR batch[kBatch];
    uint32_t batchFirst = 0, batchCount = 0;
    uint32_t lastFound = 0;
    while (m_dwTreeHanging < m_pool.Bytes()) {
        const uint32_t k = uint32_t(m_dwTreeHanging / sizeof(tagNTDIR));
        if (k < batchFirst || k - batchFirst >= batchCount) {
            batchFirst = k;
            batchCount = std::min<uint32_t>(kBatch, m_pool.Count() - k);
            GetPoolEntries(k, batchCount, batch);
        }
        const uint32_t parent = batch[k - batchFirst].dwParentId;
        if (parent == lastFound || parent == 5 || parent == 0) {
            // (the root, none, or the parent just found)
        } else if (FindParent(parent)) {
            lastFound = parent;
        } else {
            tagNTDIR p{};
            PlaceholderName(m_dwHangingEntries, p.bFileName);
            p.bAttribute = 0x10;
            p.dwFileId = parent;
            p.dwParentId = 5;
            p.bIsHanging = 1;
            m_pool.Reserve(uint64_t(m_pool.Count()) + 1);
            if (AppendPoolEntry(p) != kPoolNotStored) m_dwHangingEntries++;
        }
        bar.Step();
        if (Reporter().StopWanted(nullptr)) {
            Reporter().Tell(NtNotice::kLostSearchStopped, StoppedWarning());
            break;
        }
        m_dwTreeHanging += sizeof(tagNTDIR);
    }
}

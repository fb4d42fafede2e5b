// Lost directories: entries whose parent directory is not in the pool get a
// placeholder directory under the root, one per missing parent, named
// BRIM0000, BRIM0001, ... and carrying the missing parent's record number.
#include <cstdio>
#include <cstring>

#include "ntfs/nt.h"
#include "ntfs/ntpoolindex.h"
#include "platform/keyboard.h"
#include "ui/dlg.h"
#include "ui/progress.h"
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

void ShowStoppedWarning()
{
    const char upper[] = "\xDC\xDC\xDC\xDC\xDC\xDC\xDC";
    const char lower[] = "\xDF\xDF\xDF\xDF\xDF\xDF\xDF";
    const char *lines[] = {upper,
                           "Warning",
                           lower,
                           "If you find any directory or files missing",
                           "from the tree generated , You can continue",
                           "this procedure i.e. searching lost entries",
                           "by selecting option  : Find lost Dir/Files",
                           "In the tools option of the menu bar"};
    const char *buttons[] = {"  Ok  "};
    MsgBox(7, (58 - 42) / 2 + 1, lines, buttons, 1, 0x70, 8, 42, nullptr, 1);
}

}  // namespace

void NTFileSys::FindHangingDirEntries()
{
    if (!m_wDirHandle) return;
    CProgressEx bar;
    SetProgressBarNMessage(&bar, "Searching Lost Directory Entries...", m_dwRootXmsCounter, 0);
    bar.Hide();
    bar.SetCurrentCount(m_dwTreeHanging / sizeof(tagNTDIR));
    bar.Show();

    // The bound is read again each round: placeholders appended here are
    // examined too (their parent is the root, so they add nothing).
    while (m_dwTreeHanging < uint64_t(m_dwRootXmsCounter) * sizeof(tagNTDIR)) {
        tagNTDIR e;
        GetPoolEntry(m_dwTreeHanging / sizeof(tagNTDIR), e);
        const uint32_t parent = e.dwParentId;
        if (parent != 5 && parent != 0 && !FindParent(parent)) {
            tagNTDIR p{};
            PlaceholderName(m_dwHangingEntries, p.bFileName);
            p.bAttribute = 0x10;
            p.dwFileId = parent;
            p.dwParentId = 5;
            p.bIsHanging = 1;
            ReAllocateMemory(m_wDirHandle,
                             unsigned((uint64_t(m_dwRootXmsCounter) + 1) * sizeof(tagNTDIR) / 1024 + 1));
            if (AppendPoolEntry(p) != kPoolNotStored) m_dwHangingEntries++;
        }
        bar.Update();
        if (KbHit() && KbGetch() == 27) {
            ShowStoppedWarning();
            break;
        }
        m_dwTreeHanging += sizeof(tagNTDIR);
    }
    bar.DestroyObject();
}

/*
 * Runs the logical drive search, lists what it found in a dialog and opens the chosen drive in the
 * same volume object before handing it to the explore callback. The list returns after each choice
 * until it is cancelled or an open fails fatally. The search results are released only once the
 * list is done with.
 */
#include "app/search.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ntfs/nt.h"
#include "ui/dialog.h"
#include "ui/screen.h"

void SearchLogicalDrives(NTFileSys &vol, const NtExploreFn &explore)
{
    vol.ScanForLogicalDrives();
    MakeNShowSearchedDrivesList(vol, explore);
    vol.ReleaseSearchedDrivesList();
}

void MakeNShowSearchedDrivesList(NTFileSys &vol, const NtExploreFn &explore)
{
    const std::vector<tagSearchedDrive> found = vol.GetSearchedDrives();
    // A list dialog holds at most what its 16-bit count allows.
    const uint32_t n = std::min<uint32_t>(uint32_t(found.size()), 0x7FFF);
    if (n == 0)
        return;
    std::vector<std::string> lines;
    std::vector<const char *> items;
    lines.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Logical Drive %u", static_cast<unsigned>(i + 1));
        lines.emplace_back(buf);
    }
    // Pointers are taken once lines is complete, because a reallocation would leave them dangling.
    for (const std::string &l : lines)
        items.push_back(l.c_str());
    static const char *const kButtons[] = {"  Ok  ", "Cancel"};
    CDialog dlg;
    if (dlg.Create(items.data(), kButtons, static_cast<int16_t>(n), 2, "Logical Drives", 7, 14,
                   0x1F, 0x0F, 36, 10, 0)) {
        for (;;) {
            const int16_t k = dlg.Run();
            if (k < 0 || static_cast<uint32_t>(k) >= n)
                break;
            const NtLoad r = vol.OpenSearchedDrive(static_cast<uint32_t>(k));
            if (r == NtLoad::kFatal)
                break;
            // A load that is neither fatal nor complete skips exploring and leads back to the
            // list.
            if (r == NtLoad::kLoaded && explore)
                explore(vol);
            clrwin(25, 1, 25, 17, 0x1B, ' ');
            clrwin(21, 10, 23, 60, 0x9F, ' ');
        }
    }
    dlg.CleanUp();
}

void ClearRows() { clrwin(21, 10, 24, 60, 0x9F, ' '); }

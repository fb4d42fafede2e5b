// The logical drive search as the user meets it: the scan of the whole disk
// with its progress on the opening screen, then the dialog "Logical Drives"
// over the volumes found, each one picked opened and explored.
#pragma once
#include <functional>

class NTFileSys;

// What the search calls to explore a volume it has loaded.
using NtExploreFn = std::function<void(NTFileSys &)>;

// The scan of the disk of vol (its PhysDisk must be set), the dialog of the
// volumes found, each one picked loaded in vol and handed to explore (when
// given), until the dialog is cancelled; then the list is released.
void SearchLogicalDrives(NTFileSys &vol, const NtExploreFn &explore = {});
// The dialog "Logical Drives" over vol's found-volume list and the opening
// of the picked volumes; nothing when the list is empty.
void MakeNShowSearchedDrivesList(NTFileSys &vol, const NtExploreFn &explore = {});
// Blanks rows 21 to 24, columns 10 to 60, in 9Fh: the search's messages.
void ClearRows();

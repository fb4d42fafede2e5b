// The volumes a scripted command (the listing, the save) works on, opened one
// at a time as the explorer opens them.
#pragma once
#include <functional>

#include "app/options.h"

class NTFileSys;

struct VolumeWalk {
    int offered = 0;     // volumes "Logical Drives" offers for the disk
    int wanted = 0;      // of those, the ones asked for (all, or volume onlyVolume)
    int used = 0;        // volumes handed to the caller
    bool fatal = false;  // a loading had to stop: the program is to fail
};

// The volumes of BIOS drive 80h that "Logical Drives" offers: those of the
// partition tables or, with a search, those the logical drive search finds
// (its quick pass alone with SearchMode::kQuick; in the order of the disk;
// the search's own object is reused for each, as its dialog
// does). Only volume onlyVolume when it is above 0, numbered as the dialog
// numbers them. Each volume whose pool holds records is handed to
// fn(volume, number) and closed when fn returns; a volume of which nothing
// could be read (not even the root's system files) is not handed on as if
// it were an empty one. A fatal loading error ends the walk. Message boxes
// are shown (in report mode: written to stderr) as opening shows them; a
// volume with no usable boot sector is then named on stderr, with its first
// sector and what that sector says it holds.
VolumeWalk ForEachVolume(SearchMode search, int onlyVolume,
                         const std::function<void(NTFileSys &volume, int number)> &fn);

// The deep scan of an opened volume (NTFileSys::DeepScan) for a scripted
// command; a volume that was not loaded from its MFT (rebuilt from a scan
// already) is named on stderr as left as it is.
void DeepScanVolume(NTFileSys &volume, int number);

// When a walk was offered no volume: says so on stderr (after the question
// whether to search the disk, for a disk whose tables name no NTFS
// partition).
void ReportNoVolumes(SearchMode search);

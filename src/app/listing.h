// The scripted listing: every file-pool record of every NTFS volume of a
// disk, one tab-separated line each.
#pragma once
#include <cstdio>

#include "app/options.h"

// Lists the volumes of BIOS drive 80h (volume N only when onlyVolume > 0)
// to out: those of the partition tables or, with search, those the logical
// drive search finds. Returns the exit status: 0 when at least one volume
// was listed.
// With deep, each volume is scanned in depth first (DeepScanVolume).
int ListDisk(int onlyVolume, FILE *out, SearchMode search = SearchMode::kNone, bool deep = false);

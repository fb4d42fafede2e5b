// The scripted save: every volume of a disk saved whole into a directory.
#pragma once
#include <string>

struct ProgramOptions;

// Saves the volumes of BIOS drive 80h (volume N only with opt.volume; those
// the logical drive search finds with opt.search) into opt.saveDir/VOLUME<n>/,
// as F2 saves with every root entry marked in the list view (deleted entries
// too with opt.saveDeleted). Prints one summary
// line per volume; every file that could not be written or read whole is
// named on stderr. Returns the exit status: 0 when everything was saved, 4
// when something could not be, 1 when no volume opened (or the target
// cannot be used).
int SaveDisk(const ProgramOptions &opt);

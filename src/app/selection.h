// What `--save` writes of a volume when it is given --path, --record,
// --name or --deleted-only: the entries those choose, found in the pool as
// the listing names them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "save/session.h"

struct ProgramOptions;
class NTFileSys;

// The choice of one volume, and what it comes to.
struct VolumeChoice {
    SaveChoice choice;
    // For each of SaveChoiceLabels(opt), in order: whether it matched
    // something on the volume.
    std::vector<bool> matched;
    // The files the save will write and their bytes (for a progress line).
    uint64_t files = 0, bytes = 0;
};

// The selections of the command line as the user wrote them ("--path
// /A/B", "--record 40", "--name *.txt"; "--deleted-only" given alone or
// narrowing the others).
std::vector<std::string> SaveChoiceLabels(const ProgramOptions &opt);

// Finds the entries opt chooses on vol (whose deleted entries are shown or
// not as the save will show them); without a choice in opt, counts what a
// whole save writes. An entry below a chosen directory is chosen; entries
// no path from the root reaches, and those the save would not show, are
// never chosen.
VolumeChoice ChooseOnVolume(NTFileSys &vol, const ProgramOptions &opt);

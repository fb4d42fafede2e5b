// The command line of quorvel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where the volumes of a scripted command come from: the partition tables, or
// the logical drive search, its quick pass alone or that and the full scan.
enum class SearchMode : uint8_t { kNone, kQuick, kFull };

struct ProgramOptions {
    std::string keysFile;          // --keys FILE: run headless from a key script
    std::string dumpFile;          // --dump FILE: append screen snapshots here
    bool list = false;             // --list: print the file pool of each volume
    bool showDisks = false;        // --disks: print the disks that would be offered
    std::string saveDir;           // --save DIR: save every volume's tree into DIR/VOLUME<n>
    bool saveDeleted = false;      // --deleted with --save: deleted entries too
    bool deep = false;             // --deep with --list or --save: each volume scanned in
                                   // depth for FILE records its MFT does not account for
    bool longNames = false;        // --long-names: save under long names, no LFN.DAT
    std::string saveTo;            // --save-to DIR: F2's path dialog opens on DIR
    bool force = false;            // --force with --save: also onto the disk being read
    int volume = 0;                // --volume N with --list (0 = every volume)
    SearchMode search = SearchMode::kNone;  // --search[=quick] with --list or --save:
                                   // the volumes the search finds, not those of the tables
    bool help = false;
    bool version = false;
    std::vector<std::string> disks;
    // With --save: what is chosen (a union; none: everything), where the
    // report goes, and whether the progress line is shown.
    std::vector<std::string> savePaths;  // --path PATH: an entry by its listed path
    std::vector<uint32_t> saveRecords;   // --record N: the entries of MFT record N
    std::vector<std::string> saveNames;  // --name GLOB: entries whose name matches
    bool deletedOnly = false;            // --deleted-only: deleted entries only
    std::string reportFile;              // --report FILE: one report of every volume
    bool quiet = false;                  // --quiet: no progress line
    bool HasSaveChoice() const
    {
        return !savePaths.empty() || !saveRecords.empty() || !saveNames.empty() || deletedOnly;
    }
};

// Parses argv. On a usage error returns false and sets error to the message.
bool ParseOptions(int argc, char **argv, ProgramOptions &opt, std::string &error);
const char *UsageText();
const char *VersionText();

// The command line of quorvel.
#pragma once
#include <string>
#include <vector>

struct ProgramOptions {
    std::string keysFile;          // --keys FILE: run headless from a key script
    std::string dumpFile;          // --dump FILE: append screen snapshots here
    bool list = false;             // --list: print the file pool of each volume
    bool showDisks = false;        // --disks: print the disks that would be offered
    int volume = 0;                // --volume N with --list (0 = every volume)
    bool search = false;           // --search with --list: the volumes a scan of the
                                   // whole disk finds, not those of the partition tables
    bool help = false;
    bool version = false;
    std::vector<std::string> disks;
};

// Parses argv. On a usage error returns false and sets error to the message.
bool ParseOptions(int argc, char **argv, ProgramOptions &opt, std::string &error);
const char *UsageText();
const char *VersionText();

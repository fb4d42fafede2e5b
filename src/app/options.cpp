/*
 * Turns the command line into a ProgramOptions, or into one sentence saying why it was refused.
 * ParseOptions walks argv once, handles the general options itself and passes the remaining ones
 * to TakeSaveChoiceOption. Both use Is to recognise an option that carries a value and TakeValue
 * to fetch it, sharing the index i, which moves on when the value is an argument of its own.
 * RefusedCombination judges the options together only after the walk, so their order on the line
 * does not matter to it. The help text is written by hand and has to follow the parser.
 */
#include "app/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Fetches the value of the option at argv[i], written either as --volume=3, which leaves i alone,
// or as --volume 3, which moves i onto the 3 so that the caller's loop does not read it as a DISK.
// Returns false with error set when the line ends before a value.
bool TakeValue(int argc, char **argv, int &i, const char *name, std::string &out, std::string &error)
{
    const char *arg = argv[i];
    size_t n = strlen(name);
    // An empty value such as --save= is accepted here and comes back as an empty string; callers
    // that cannot use one refuse it themselves.
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        out = arg + n + 1;
        return true;
    }
    if (i + 1 >= argc) {
        error = std::string("option '") + name + "' needs a value";
        return false;
    }
    // The next argument is taken whatever it looks like, even when it begins with a dash.
    out = argv[++i];
    return true;
}

bool Is(const char *arg, const char *name)
{
    size_t n = strlen(name);
    // The character after the name must end the argument or be '='. This keeps --save from
    // matching --save-to, whose next character is '-', so the order of the tests in ParseOptions
    // does not matter for these two. Reading arg[n] stays in bounds because the first n characters
    // have just matched.
    return strncmp(arg, name, n) == 0 && (arg[n] == 0 || arg[n] == '=');
}

// The options that choose what --save writes and how it reports it: 1 when
// argv[i] was one of them (i moved past its value), 0 when it was but its
// value is bad (error says why), -1 when it is none of them.
int TakeSaveChoiceOption(int argc, char **argv, int &i, ProgramOptions &opt, std::string &error)
{
    const char *a = argv[i];
    std::string v;
    if (Is(a, "--path")) {
        if (!TakeValue(argc, argv, i, "--path", v, error)) return 0;
        if (v.empty()) {
            error = "--path needs a path (as --list gives it)";
            return 0;
        }
        // Paths, record numbers and names are collected, so each of these options may be repeated;
        // --report instead overwrites its field, and the last one counts.
        opt.savePaths.push_back(v);
    } else if (Is(a, "--record")) {
        if (!TakeValue(argc, argv, i, "--record", v, error)) return 0;
        char *end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an older error
        // would make a good number look bad.
        errno = 0;
        const unsigned long long n = strtoull(v.c_str(), &end, 10);
        // The first character must be a digit because strtoull also accepts blanks and signs: it
        // would turn -18446744073709551615 into 1. The test of *end refuses trailing text such as
        // 12x, and the last limit makes 4294967295 the largest number that fits the uint32_t.
        if (v.empty() || !isdigit(static_cast<unsigned char>(v[0])) || *end != 0 || errno ||
            n > 0xFFFFFFFFull) {
            error = "invalid record number '" + v + "' (an MFT record number, as --list gives it)";
            return 0;
        }
        opt.saveRecords.push_back(static_cast<uint32_t>(n));
    } else if (Is(a, "--name")) {
        if (!TakeValue(argc, argv, i, "--name", v, error)) return 0;
        if (v.empty()) {
            error = "--name needs a pattern";
            return 0;
        }
        opt.saveNames.push_back(v);
    } else if (strcmp(a, "--deleted-only") == 0) {
        opt.deletedOnly = true;  // (and deleted entries are saved: SaveDisk)
    } else if (Is(a, "--report")) {
        if (!TakeValue(argc, argv, i, "--report", opt.reportFile, error)) return 0;
        if (opt.reportFile.empty()) {
            error = "--report needs a file name";
            return 0;
        }
    } else if (strcmp(a, "--quiet") == 0) {
        opt.quiet = true;
    } else {
        // Nothing has been changed at this point, neither i nor opt nor error, so the caller can
        // go on to report the argument as unrecognized.
        return -1;
    }
    return 1;
}

// The reason the options given cannot go together, or null. An option that
// would change nothing in the mode asked for is refused too, so that nobody
// believes it did something.
const char *RefusedCombination(const ProgramOptions &opt)
{
    // Whether --save was given is read from saveDir being non-empty, which works only because
    // ParseOptions refuses an empty directory. The tests of saveTo and reportFile below rely on
    // the same rule.
    const bool save = !opt.saveDir.empty();
    const bool screen = !opt.keysFile.empty() || !opt.dumpFile.empty();
    // Every condition is worked out while the table is built, so each must be valid for any mix of
    // options. A new rule needs only a new row.
    const struct {
        bool refused;
        const char *why;
    } rules[] = {
        {opt.saveDeleted && !save, "--deleted is used only with --save"},
        {opt.force && !save, "--force is used only with --save"},
        {opt.longNames && (opt.list || opt.showDisks),
         "--long-names is used only with --save and in the explorer (for F2)"},
        {!opt.saveTo.empty() && (save || opt.list || opt.showDisks),
         "--save-to is used only in the explorer (where F2 opens on it)"},
        {save && (opt.list || opt.showDisks), "--save, --list and --disks are separate commands"},
        {save && screen, "--save draws no screen: it takes neither --keys nor --dump"},
        {save && opt.disks.size() != 1, "--save takes one DISK"},
        {opt.showDisks && (opt.list || opt.volume || opt.search != SearchMode::kNone || screen),
         "--disks only prints the disks: it takes no other option"},
        {opt.search != SearchMode::kNone && !opt.list && !save,
         "--search is used only with --list and --save"},
        {opt.volume && !opt.list && !save, "--volume is used only with --list and --save"},
        {opt.deep && !opt.list && !save, "--deep is used only with --list and --save"},
        {opt.list && opt.disks.empty(), "--list needs a DISK"},
        {opt.list && opt.disks.size() > 1, "--list takes one DISK"},
        {opt.list && screen, "--list draws no screen: it takes neither --keys nor --dump"},
        {opt.disks.size() > 127, "too many disks (at most 127)"},
        {!save && !opt.savePaths.empty(), "--path is used only with --save"},
        {!save && !opt.saveRecords.empty(), "--record is used only with --save"},
        {!save && !opt.saveNames.empty(), "--name is used only with --save"},
        {!save && opt.deletedOnly, "--deleted-only is used only with --save"},
        {!save && !opt.reportFile.empty(), "--report is used only with --save"},
        {!save && opt.quiet, "--quiet is used only with --save"},
    };
    // The first row that applies wins, so the order decides the message: --save D --list A B
    // reports the separate commands, not the number of disks. The returned pointer refers to a
    // string literal and outlives the table.
    for (const auto &r : rules)
        if (r.refused) return r.why;
    return nullptr;
}

}  // namespace

// On false, error holds the message and opt may be partly filled, so its contents should not be
// used.
bool ParseOptions(int argc, char **argv, ProgramOptions &opt, std::string &error)
{
    bool onlyDisks = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // After "--" every argument is a DISK, which allows image names that begin with a dash. A
        // lone "-" and an empty argument count as disks too.
        if (onlyDisks || a[0] != '-' || strcmp(a, "-") == 0) {
            opt.disks.push_back(a);
            continue;
        }
        if (strcmp(a, "--") == 0) {
            onlyDisks = true;
        } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            opt.help = true;
        } else if (strcmp(a, "--version") == 0) {
            opt.version = true;
        } else if (strcmp(a, "--list") == 0) {
            opt.list = true;
        } else if (strcmp(a, "--search") == 0) {
            opt.search = SearchMode::kFull;
        } else if (strncmp(a, "--search=", 9) == 0) {
            // The mode has to be attached with '='. In --search quick the second word would be
            // taken as a DISK, since plain --search takes no value. The 9 is the length of
            // "--search=".
            if (strcmp(a + 9, "quick") != 0) {
                error = std::string("invalid --search value '") + (a + 9) +
                        "' (--search=quick stops after the quick pass)";
                return false;
            }
            opt.search = SearchMode::kQuick;
        } else if (strcmp(a, "--disks") == 0) {
            opt.showDisks = true;
        } else if (strcmp(a, "--deep") == 0) {
            opt.deep = true;
        } else if (strcmp(a, "--deleted") == 0) {
            opt.saveDeleted = true;
        } else if (strcmp(a, "--long-names") == 0) {
            opt.longNames = true;
        } else if (strcmp(a, "--force") == 0) {
            opt.force = true;
        } else if (Is(a, "--save-to")) {
            if (!TakeValue(argc, argv, i, "--save-to", opt.saveTo, error)) return false;
            if (opt.saveTo.empty()) {
                error = "--save-to needs a directory";
                return false;
            }
        } else if (Is(a, "--save")) {
            if (!TakeValue(argc, argv, i, "--save", opt.saveDir, error)) return false;
            // An empty saveDir means that --save was not given, so accepting one here would
            // silently turn the command into another mode.
            if (opt.saveDir.empty()) {
                error = "--save needs a directory";
                return false;
            }
        } else if (Is(a, "--keys")) {
            if (!TakeValue(argc, argv, i, "--keys", opt.keysFile, error)) return false;
        } else if (Is(a, "--dump")) {
            if (!TakeValue(argc, argv, i, "--dump", opt.dumpFile, error)) return false;
        } else if (Is(a, "--volume")) {
            std::string v;
            if (!TakeValue(argc, argv, i, "--volume", v, error)) return false;
            char *end = nullptr;
            long n = strtol(v.c_str(), &end, 10);
            // No errno test is needed: on overflow strtol returns the largest or smallest long,
            // and both fall outside 1 to 100000. Zero must be refused because RefusedCombination
            // reads a volume of 0 as no --volume at all.
            if (v.empty() || *end != 0 || n < 1 || n > 100000) {
                error = "invalid volume number '" + v + "' (volumes are numbered from 1)";
                return false;
            }
            // Reached only when no test above matched. The call itself stores the option and moves
            // i; 0 means error is already filled in, and -1 falls through to the unrecognized
            // case.
            opt.volume = static_cast<int>(n);
        } else if (const int taken = TakeSaveChoiceOption(argc, argv, i, opt, error); taken >= 0) {
            if (taken == 0) return false;
        } else {
            error = std::string("unrecognized option '") + a + "'";
            return false;
        }
    }
    // Help and version skip the combination rules, so --help --list works without a DISK. Bad
    // values are still refused, because the walk above stops at them first.
    if (opt.help || opt.version) return true;
    if (const char *why = RefusedCombination(opt)) {
        error = why;
        return false;
    }
    return true;
}

const char *UsageText()
{
    // Adjacent literals join into one string with static storage, so the caller must not free it.
    // An option added to the parser needs its line here too, and the quoted dialog titles have to
    // match those on the screen.
    return "Usage: quorvel [--keys FILE] [--dump FILE] [--save-to DIR] [DISK ...]\n"
           "       quorvel --list [--search[=quick]] [--volume N] [--deep] DISK\n"
           "       quorvel --save DIR [--search[=quick]] [--volume N] [--deep] [--deleted]\n"
           "                          [--long-names] [--force] [--path PATH] [--record N]\n"
           "                          [--name GLOB] [--deleted-only] [--report FILE] [--quiet] DISK\n"
           "       quorvel --disks [DISK ...]\n"
           "Read-only NTFS data-recovery explorer. Each DISK is a disk image (raw, split\n"
           "raw, E01, VHD, VHDX, VMDK or QCOW2, told by its content), a block device or\n"
           "a volume image; the first is hard disk 1. With no DISK, every whole-disk\n"
           "block device that opens read-only is offered.\n"
           "\n"
           "  --keys FILE   run without a terminal, taking keys from FILE\n"
           "  --dump FILE   append screen snapshots to FILE (with --keys)\n"
           "  --list        print every file and directory of each NTFS volume of DISK\n"
           "                as tab-separated lines, then exit\n"
           "  --volume N    with --list or --save: only volume N, numbered as \"Logical\n"
           "                Drives\" does\n"
           "  --search      with --list or --save: the volumes a scan of the whole disk\n"
           "                finds (as \" Search Partition in HardDisk \" does) instead of\n"
           "                those of the partition tables; it looks first where volumes\n"
           "                usually begin, then reads every sector\n"
           "  --search=quick  the same, stopping after the look where volumes usually\n"
           "                begin (seconds on any disk)\n"
           "  --save DIR    save the whole tree of each volume into DIR/VOLUME<n>, as F2\n"
           "                saves every marked entry, then exit\n"
           "  --deep        with --list or --save: also scan every sector of each volume\n"
           "                for file records its MFT does not account for (files from\n"
           "                before a quick format, records past the MFT's end) and add\n"
           "                them as deleted entries under their old paths; --save then\n"
           "                saves deleted entries too\n"
           "  --deleted     with --save: deleted files and directories too\n"
           "  --path PATH   with --save: only the entry at PATH (a directory with all\n"
           "                below it), by 8.3 names or long names as --list gives them\n"
           "  --record N    with --save: only the entries of MFT record N (and below)\n"
           "  --name GLOB   with --save: only entries whose long or 8.3 name matches the\n"
           "                shell pattern GLOB (* ? [...], ignoring case), and below them\n"
           "  --deleted-only  with --save: only deleted entries (of those chosen)\n"
           "  --report FILE with --save: the report of what was saved in FILE (every\n"
           "                volume in it) instead of DIR/VOLUME<n>.tsv\n"
           "  --quiet       with --save: no progress line on a terminal\n"
           "  --long-names  save files under their long names (UTF-8) instead of their\n"
           "                8.3 names, without LFN.DAT (also for F2 in the explorer,\n"
           "                which then starts in the long-name view, F6)\n"
           "  --force       with --save: save even onto a file system of the disk being\n"
           "                read (which can overwrite the data being recovered)\n"
           "  --save-to DIR in the explorer: F2's \"Select Path for Saving Files\" opens\n"
           "                on DIR instead of the current directory\n"
           "  --disks       print the disks that would be offered (number, path, format,\n"
           "                size, model), one line each, then exit: run it first to\n"
           "                tell which hard disk is the one to recover\n"
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Nothing is ever written to a DISK: sources are opened read-only.\n";
}

const char *VersionText()
{
    // CMainScreen::Show draws the same version number from its own literals, so a new version has
    // to be entered in both places.
    return "quorvel (Brimlot Quorvel For NTFS File System) 1.0\n";
}

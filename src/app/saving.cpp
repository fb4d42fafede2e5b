#include "app/saving.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <memory>
#include <thread>

#include "app/mainscreen.h"
#include "app/options.h"
#include "app/progressline.h"
#include "app/selection.h"
#include "app/volumes.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "platform/settings.h"
#include "platform/ttyline.h"
#include "save/report.h"
#include "save/session.h"

namespace {

// Closes fd when it is not -1, on every way out.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) DosClose(fd);
    }
};

// Whether deleted entries are saved (--deleted-only saves only those; the
// entries a deep scan finds are deleted entries, and they are what it is
// asked for).
signed char ShowsDeleted(const ProgramOptions &opt)
{
    return opt.saveDeleted || opt.deletedOnly || opt.deep ? 1 : 0;
}

// An opened volume made ready for choosing and saving: scanned in depth
// with --deep (saying so on stderr when `tell`), its deleted entries shown
// as the options ask.
void PrepareVolume(NTFileSys &vol, int number, const ProgramOptions &opt, bool tell)
{
    if (opt.deep) {
        if (tell) DeepScanVolume(vol, number);
        else vol.DeepScan();
    }
    vol.ShowDeletedEntries(ShowsDeleted(opt));
}

// The threads that create and write the files of a save: the setting
// QUORVEL_SAVE_THREADS (a number from 1), else as many as the machine has
// cores, at most 8 (beyond that the target file system's creation of files
// gains little).
unsigned SaveThreads()
{
    std::string v;
    if (PlatformSetting("QUORVEL_SAVE_THREADS", v)) {
        char *end = nullptr;
        const unsigned long n = std::strtoul(v.c_str(), &end, 10);
        if (!v.empty() && end && *end == '\0' && n >= 1)
            return unsigned(std::min<unsigned long>(n, SaveSession::kMaxThreads));
        fprintf(stderr, "quorvel: QUORVEL_SAVE_THREADS is not a number from 1: one thread\n");
        return 1;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 1 ? 1 : std::min(cores, 8u);
}

// How one volume is saved: what of it (null: everything), telling whom,
// with the lines of which report.
struct VolumeSave {
    const SaveChoice *choice = nullptr;
    SaveReporter *reporter = nullptr;
    SaveReport *report = nullptr;
    bool targetMade = false;  // the volume's directory was made for this save
};

// Saves one opened volume into the directory open as dirFd (which the save
// closes); the stats tell what came of it.
void SaveVolume(NTFileSys &vol, const ProgramOptions &opt, int dirFd, const std::string &dir,
                SaveStats &stats, const VolumeSave &how)
{
    SaveSession session(vol, how.reporter);  // (its errors a line on stderr each)
    session.SetSaveLongNames(opt.longNames);
    session.SetSaveLFNFlag(opt.longNames ? 0 : 1);
    session.SetChoice(how.choice);
    session.SetReport(how.report);
    session.SetThreads(SaveThreads());
    session.SetTargetEmpty(how.targetMade);
    session.SaveRootEntries(&stats, dirFd, dir);
}

// The choices of every volume, found before anything is written: a
// selection that matches nothing on any volume stops the save (false,
// having said which) with nothing written. One that matches on some
// volumes only is named for the others.
bool ChooseOnEveryVolume(const ProgramOptions &opt, std::map<int, VolumeChoice> &choices)
{
    const std::vector<std::string> labels = SaveChoiceLabels(opt);
    std::vector<std::vector<int>> missedOn(labels.size());
    std::vector<bool> matchedSomewhere(labels.size(), false);
    ForEachVolume(opt.search, opt.volume, [&](NTFileSys &vol, int number) {
        PrepareVolume(vol, number, opt, false);
        VolumeChoice c = ChooseOnVolume(vol, opt);
        for (size_t i = 0; i < labels.size(); i++) {
            if (c.matched[i]) matchedSomewhere[i] = true;
            else missedOn[i].push_back(number);
        }
        choices[number] = std::move(c);
    });
    if (choices.empty()) return true;  // (the save's own walk says why)
    bool ok = true;
    for (size_t i = 0; i < labels.size(); i++) {
        for (int number : missedOn[i])
            fprintf(stderr, "quorvel: %s matches nothing on volume %d\n", labels[i].c_str(), number);
        if (!matchedSomewhere[i]) ok = false;
    }
    if (!ok) fprintf(stderr, "quorvel: nothing was saved\n");
    return ok;
}

// Why a report could not be created (errno err): the system's text, or, when
// its digests cannot be made, which library could not be loaded and why.
std::string ReportRefusal(int err)
{
    std::string why;
    if (err == ELIBACC && !Sha256::Available(&why)) return "its digests cannot be made: " + why;
    return std::strerror(err);
}

// The report named `path` (a file the user named: its directory is opened
// as given, the file itself created there without following a link), or
// false having said why.
bool CreateNamedReport(const std::string &path, SaveReport &report)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    FdCloser dirFd{DosOpenTargetDir(dir)};
    if (dirFd.fd >= 0 && !name.empty() && report.Create(dirFd.fd, name, true)) return true;
    fprintf(stderr, "quorvel: %s: the report cannot be written: %s\n", path.c_str(),
            ReportRefusal(name.empty() ? EISDIR : errno).c_str());
    return false;
}

// Finishes a report: flushed to its disk before the summary. False, having
// said so, when it could not be written whole.
bool FinishReport(SaveReport &report, const std::string &shown)
{
    if (!report.IsOpen()) return true;
    if (report.Finish()) return true;
    fprintf(stderr, "quorvel: %s: the report could not be written: %s\n", shown.c_str(),
            report.Error().c_str());
    return false;
}

// Where a report went when its own name was taken (on stdout, after the
// summary of its volume).
void NoteReportName(int number, const std::string &dir, const std::string &wanted,
                    const SaveReport &report)
{
    if (report.NameWasTaken())
        printf("volume %d: report written to %s/%s (%s was taken)\n", number, dir.c_str(),
               report.Name().c_str(), wanted.c_str());
}

unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// The summary line of one volume on stdout, and each file that could not be
// saved as it is on the volume on stderr.
void PrintVolumeSummary(int number, const std::string &dir, const SaveStats &stats)
{
    printf("volume %d: %llu files and %llu directories written, %llu bytes, %zu files "
           "with unreadable sectors, %zu files not written, %zu files cut to their clusters, "
           "%llu names already taken (saved under their next free form)\n",
           number, U(stats.filesWritten), U(stats.dirsWritten), U(stats.bytesWritten),
           stats.unreadable.size(), stats.failed.size(), stats.cut.size(), U(stats.namesTaken));
    for (const std::string &f : stats.unreadable)
        fprintf(stderr, "quorvel: %s/%s: unreadable sectors, saved as zeros\n", dir.c_str(),
                f.c_str());
    for (const auto &f : stats.failed)
        fprintf(stderr, "quorvel: %s/%s: not written: %s\n", dir.c_str(), f.first.c_str(),
                f.second.c_str());
    for (const SaveCut &c : stats.cut)
        fprintf(stderr,
                "quorvel: %s/%s: its record claims %llu bytes, more than its clusters hold: "
                "saved the %llu bytes they hold\n",
                dir.c_str(), c.path.c_str(), U(c.claimed), U(c.kept));
    for (const auto &t : stats.timesNotSet)
        fprintf(stderr, "quorvel: warning: %s/%s: times not set: %s\n", dir.c_str(),
                t.first.c_str(), t.second.c_str());
    if (!stats.flushError.empty())
        fprintf(stderr, "quorvel: %s: what was written could not be flushed to its disk: %s\n",
                dir.c_str(), stats.flushError.c_str());
}

const char *SignalName(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}


// What the walk over the volumes shares: the target, the choices found
// beforehand, the one report of --report, and what came of it all.
struct DiskSave {
    explicit DiskSave(const ProgramOptions &o) : opt(o) {}
    const ProgramOptions &opt;
    int top = -1;
    std::map<int, VolumeChoice> choices;
    SaveReport named;  // --report FILE
    bool incomplete = false;
    int saved = 0;  // volumes whose directory could be used
};

// Saves volume `number` (opened as vol) into VOLUME<number> of the target,
// with its report, and prints its summary.
void SaveOneVolume(DiskSave &ds, NTFileSys &vol, int number)
{
    const ProgramOptions &opt = ds.opt;
    const std::string name = "VOLUME" + std::to_string(number);
    const std::string dir = opt.saveDir + "/" + name;
    VolumeChoice found;
    const VolumeChoice *choice = nullptr;
    if (opt.HasSaveChoice()) {
        auto it = ds.choices.find(number);
        if (it == ds.choices.end() || it->second.choice.entries.empty()) {
            printf("volume %d: nothing chosen on it, nothing written\n", number);
            return;
        }
        choice = &it->second;
    }
    PrepareVolume(vol, number, opt, true);
    const bool progress = !opt.quiet && DosStderrIsTerminal();
    if (progress && !choice) {
        found = ChooseOnVolume(vol, opt);  // (the totals of the whole save)
        choice = &found;
    }
    SaveStats stats;
    int fd = -1;
    const bool made = DosMakeDirAt(ds.top, name);
    if (made || errno == EEXIST) fd = DosOpenDirAt(ds.top, name);
    if (fd < 0) {
        // (A link by that name is not followed: ELOOP.)
        fprintf(stderr, "quorvel: cannot use %s: %s\n", dir.c_str(), std::strerror(errno));
        ds.incomplete = true;
        PrintVolumeSummary(number, dir, stats);
        return;
    }
    ds.saved++;
    SaveReport own;
    SaveReport *report = &ds.named;
    if (opt.reportFile.empty()) {
        report = &own;
        if (!own.Create(ds.top, name + ".tsv", false)) {
            fprintf(stderr, "quorvel: %s.tsv: the report cannot be written: %s\n", dir.c_str(),
                    ReportRefusal(errno).c_str());
            ds.incomplete = true;
        }
    }
    report->SetVolume(number);
    report->SetPathPrefix(name + "/");
    ProgressLine line(progress, choice ? choice->files : 0, choice ? choice->bytes : 0);
    VolumeSave how;
    how.choice = opt.HasSaveChoice() ? &choice->choice : nullptr;
    how.reporter = &line;
    how.report = report->IsOpen() ? report : nullptr;
    how.targetMade = made;
    SaveVolume(vol, opt, fd, dir, stats, how);
    if (report == &own && !FinishReport(own, dir + ".tsv")) ds.incomplete = true;
    line.Clear();
    PrintVolumeSummary(number, dir, stats);
    if (report == &own) NoteReportName(number, opt.saveDir, name + ".tsv", own);
    if (stats.Incomplete()) ds.incomplete = true;
}

}  // namespace

int SaveDisk(const ProgramOptions &opt)
{
    DiskSave ds(opt);
    // A selection that matches nothing writes nothing, not even the target.
    if (opt.HasSaveChoice() && !ChooseOnEveryVolume(opt, ds.choices)) return 1;
    const std::string &target = opt.saveDir;
    if (!DosIsDirectory(target) && !DosMakeDir(target)) {
        fprintf(stderr, "quorvel: cannot use %s as the target: %s\n", target.c_str(), std::strerror(errno));
        return 1;
    }
    if (!opt.force && !opt.disks.empty() && PathIsOnDevice(target, opt.disks[0])) {
        fprintf(stderr,
                "quorvel: %s lies on a file system of %s, the disk being read: saving there can "
                "overwrite the very data being recovered (use --force to save there all the same)\n",
                target.c_str(), opt.disks[0].c_str());
        return 1;
    }
    // The directory named is opened once (a link to a directory is the
    // user's own choice); everything below it is reached through it.
    FdCloser top{DosOpenTargetDir(target)};
    if (top.fd < 0) {
        fprintf(stderr, "quorvel: cannot use %s as the target: %s\n", target.c_str(), std::strerror(errno));
        return 1;
    }
    ds.top = top.fd;
    if (!opt.reportFile.empty() && !CreateNamedReport(opt.reportFile, ds.named)) ds.incomplete = true;
    DosCatchInterrupts(true);
    const VolumeWalk walk =
        ForEachVolume(opt.search, opt.volume, [&](NTFileSys &vol, int number) {
            if (DosInterruptSignal()) return;
            SaveOneVolume(ds, vol, number);
        });
    if (!FinishReport(ds.named, opt.reportFile)) ds.incomplete = true;
    if (ds.named.NameWasTaken()) {
        const size_t slash = opt.reportFile.rfind('/');
        printf("report written to %s%s (%s was taken)\n",
               slash == std::string::npos ? "" : opt.reportFile.substr(0, slash + 1).c_str(),
               ds.named.Name().c_str(), opt.reportFile.c_str());
    }
    fflush(stdout);
    const int sig = DosInterruptSignal();
    DosCatchInterrupts(false);
    if (sig) {
        fprintf(stderr,
                "quorvel: the save was interrupted by %s: what the summary counts was saved, "
                "the file being written was removed\n",
                SignalName(sig));
        return 128 + sig;
    }
    if (walk.offered == 0) {
        ReportNoVolumes(opt.search);
        return 1;
    }
    if (walk.fatal) return 1;
    if (opt.volume && opt.volume > walk.offered) {
        fprintf(stderr, "quorvel: there is no volume %d (the %s %d)\n", opt.volume,
                opt.search != SearchMode::kNone ? "search found" : "disk has", walk.offered);
        return 1;
    }
    if (!walk.used) {
        fprintf(stderr, "quorvel: no volume could be opened\n");
        return 1;
    }
    if (ds.saved == 0) return 1;  // nothing could be saved anywhere
    // A volume that could not be opened (its box said why) was not saved:
    // the disk was not saved whole.
    if (walk.used < walk.wanted) ds.incomplete = true;
    return ds.incomplete ? 4 : 0;
}

#include "app/saving.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/mainscreen.h"
#include "app/options.h"
#include "app/volumes.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "save/session.h"

namespace {

// Saves one opened volume into the directory open as dirFd (which the save
// closes); the stats tell what came of it.
void SaveVolume(NTFileSys &vol, int number, const ProgramOptions &opt, int dirFd,
                const std::string &dir, SaveStats &stats)
{
    // (The entries a deep scan finds are deleted entries: they are what it
    // is asked for.)
    if (opt.deep) DeepScanVolume(vol, number);
    vol.ShowDeletedEntries(opt.saveDeleted || opt.deep ? 1 : 0);
    SaveSession session(vol);  // (its errors a line on stderr each)
    session.SetSaveLongNames(opt.longNames);
    session.SetSaveLFNFlag(opt.longNames ? 0 : 1);
    session.SaveRootEntries(&stats, dirFd, dir);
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

// Closes fd when it is not -1, on every way out.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) DosClose(fd);
    }
};

}  // namespace

int SaveDisk(const ProgramOptions &opt)
{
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
    DosCatchInterrupts(true);
    bool incomplete = false;
    int saved = 0;  // volumes whose directory could be used
    const VolumeWalk walk =
        ForEachVolume(opt.search, opt.volume, [&](NTFileSys &vol, int number) {
            if (DosInterruptSignal()) return;
            const std::string name = "VOLUME" + std::to_string(number);
            const std::string dir = target + "/" + name;
            SaveStats stats;
            int fd = -1;
            if (DosMakeDirAt(top.fd, name) || errno == EEXIST) fd = DosOpenDirAt(top.fd, name);
            if (fd < 0) {
                // (A link by that name is not followed: ELOOP.)
                fprintf(stderr, "quorvel: cannot use %s: %s\n", dir.c_str(), std::strerror(errno));
                incomplete = true;
                PrintVolumeSummary(number, dir, stats);
                return;
            }
            saved++;
            SaveVolume(vol, number, opt, fd, dir, stats);
            PrintVolumeSummary(number, dir, stats);
            if (stats.Incomplete()) incomplete = true;
        });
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
    if (saved == 0) return 1;  // nothing could be saved anywhere
    // A volume that could not be opened (its box said why) was not saved:
    // the disk was not saved whole.
    if (walk.used < walk.wanted) incomplete = true;
    return incomplete ? 4 : 0;
}

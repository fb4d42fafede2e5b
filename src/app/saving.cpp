#include "app/saving.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/mainscreen.h"
#include "app/options.h"
#include "app/volumes.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "platform/dosfiles.h"
#include "ui/progwind.h"

namespace {

// Saves one opened volume into the current directory; the stats tell what
// came of it.
void SaveVolume(NTFileSys &vol, const ProgramOptions &opt, NtSaveStats &stats)
{
    vol.ShowDeletedEntries(opt.saveDeleted ? 1 : 0);
    vol.SetSaveLongNames(opt.longNames);
    vol.SetSaveLFNFlag(opt.longNames ? 0 : 1);
    MessageWindowWithProgressBar win;  // (draws nothing in a scripted run)
    win.Create(10, 5, 0xF9, 0x7F, 0x0E, 5, 70, "Esc - Skip File \xB3 Ctrl-End - Abort");
    win.Show();
    vol.SetProgressBar(&win);
    vol.SaveRootEntries(&stats);
    vol.SetProgressBar(nullptr);
    win.CloseWindow();
}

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
    std::string home;
    if (!DosGetCurrentDir(home)) {
        fprintf(stderr, "quorvel: cannot tell the current directory: %s\n", std::strerror(errno));
        return 1;
    }
    bool incomplete = false;
    const VolumeWalk walk =
        ForEachVolume(opt.search, opt.volume, [&](NTFileSys &vol, int number) {
            const std::string dir = target + "/VOLUME" + std::to_string(number);
            if ((!DosIsDirectory(dir) && !DosMakeDir(dir)) || !DosChangeDir(dir)) {
                fprintf(stderr, "quorvel: cannot use %s: %s\n", dir.c_str(), std::strerror(errno));
                incomplete = true;
                DosChangeDir(home);
                return;
            }
            NtSaveStats stats;
            SaveVolume(vol, opt, stats);
            DosChangeDir(home);
            printf("volume %d: %llu files and %llu directories written, %llu bytes, %zu files "
                   "with unreadable sectors, %zu files not written\n",
                   number, static_cast<unsigned long long>(stats.filesWritten),
                   static_cast<unsigned long long>(stats.dirsWritten),
                   static_cast<unsigned long long>(stats.bytesWritten), stats.unreadable.size(),
                   stats.failed.size());
            for (const std::string &f : stats.unreadable)
                fprintf(stderr, "quorvel: %s/%s: unreadable sectors, saved as zeros\n", dir.c_str(),
                        f.c_str());
            for (const auto &f : stats.failed)
                fprintf(stderr, "quorvel: %s/%s: not written: %s\n", dir.c_str(), f.first.c_str(),
                        f.second.c_str());
            if (!stats.unreadable.empty() || !stats.failed.empty()) incomplete = true;
        });
    fflush(stdout);
    if (walk.offered == 0) {
        ReportNoVolumes(opt.search);
        return 1;
    }
    if (walk.fatal) return 1;
    if (opt.volume && opt.volume > walk.offered) {
        fprintf(stderr, "quorvel: there is no volume %d (the %s %d)\n", opt.volume,
                opt.search ? "search found" : "disk has", walk.offered);
        return 1;
    }
    if (!walk.used) {
        fprintf(stderr, "quorvel: no volume could be opened\n");
        return 1;
    }
    return incomplete ? 4 : 0;
}

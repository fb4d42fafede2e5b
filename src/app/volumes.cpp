#include "app/volumes.h"

#include <cstdio>
#include <vector>

#include "app/mainscreen.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "util/list.h"

namespace {

bool Wanted(int onlyVolume, int number) { return onlyVolume <= 0 || onlyVolume == number; }

bool HasRecords(const NTFileSys &vol) { return vol.IfDirHandleOK() && vol.m_dwRootXmsCounter > 0; }

}  // namespace

VolumeWalk ForEachVolume(bool search, int onlyVolume,
                         const std::function<void(NTFileSys &, int)> &fn)
{
    VolumeWalk walk;
    PhysDisk disk;
    disk.SetDisk(0x80);
    if (search) {
        NTFileSys vol;
        vol.SetPhysicalDisk(&disk);
        vol.ScanForLogicalDrives();
        walk.offered = static_cast<int>(vol.GetSearchedDrives().size());
        for (int k = 0; k < walk.offered && !walk.fatal; k++) {
            if (!Wanted(onlyVolume, k + 1)) continue;
            const NtLoad r = vol.OpenSearchedDrive(static_cast<uint32_t>(k));
            walk.fatal = r == NtLoad::kFatal;
            if (r != NtLoad::kLoaded || !HasRecords(vol)) continue;
            fn(vol, k + 1);
            walk.used++;
        }
        vol.ReleaseSearchedDrivesList();
        return walk;
    }
    tagQuorvelDriveInfo *list = ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes);
    for (tagQuorvelDriveInfo *p = list; p && !walk.fatal; p = p->next) {
        const int number = ++walk.offered;
        if (!Wanted(onlyVolume, number)) continue;
        OpenedVolume opened = OpenVolume(&disk, p);
        walk.fatal = opened.status == OpenedVolume::kFatal;
        if (!opened.volume || !HasRecords(*opened.volume)) continue;
        fn(*opened.volume, number);
        walk.used++;
    }
    DeleteList(list, nullptr);
    return walk;
}

void ReportNoVolumes(bool search)
{
    if (search) {
        fprintf(stderr, "quorvel: the search found no NTFS volume on the disk\n");
        return;
    }
    AskSearchAfterCorruptTable();
    fprintf(stderr, "quorvel: no NTFS partition found in the partition tables"
                    " (--search scans the whole disk)\n");
}

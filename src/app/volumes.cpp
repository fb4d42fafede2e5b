#include "app/volumes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/gptnote.h"
#include "app/mainscreen.h"
#include "disk/bios.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "util/list.h"

namespace {

bool Wanted(int onlyVolume, int number) { return onlyVolume <= 0 || onlyVolume == number; }

bool HasRecords(const NTFileSys &vol) { return vol.IfDirHandleOK() && vol.PoolCount() > 0; }

// The name of the file system a boot sector says it holds, as the boot
// sectors of the FAT family, exFAT and NTFS name theirs: the file-system type
// of a FAT boot sector (at 52h for FAT32, at 36h for FAT12 and FAT16), else
// the OEM name at 3 ("EXFAT   ", "NTFS    ", "-FVE-FS-" of BitLocker, ...).
// Empty when the sector names none: no boot signature, or no text there.
std::string FileSystemNamed(const unsigned char *s)
{
    if (s[510] != 0x55 || s[511] != 0xAA) return {};
    auto text = [s](size_t at) -> std::string {
        bool blank = true;
        for (size_t i = at; i < at + 8; i++) {
            if (s[i] < 0x20 || s[i] > 0x7E) return {};
            blank = blank && s[i] == ' ';
        }
        return blank ? std::string() : std::string(reinterpret_cast<const char *>(s) + at, 8);
    };
    if (std::memcmp(s + 0x52, "FAT32", 5) == 0) return text(0x52);
    if (std::memcmp(s + 0x36, "FAT", 3) == 0) return text(0x36);
    return text(3);
}

// After the boxes of a volume that could not be opened, which say why but
// not which volume: its number, its first sector, and what that sector says
// it holds.
void ReportUnopened(int number, uint64_t firstSector)
{
    unsigned char s[512] = {};
    std::string what = "its first sector cannot be read";
    if (BiosReadSectors(0x80, firstSector, 1, s)) {
        const std::string fs = FileSystemNamed(s);
        what = fs.empty() ? "its first sector names no file system"
                          : "its first sector says \"" + fs + "\"";
    }
    fprintf(stderr, "quorvel: volume %d (first sector %llu) has no usable NTFS boot sector: %s\n",
            number, static_cast<unsigned long long>(firstSector), what.c_str());
}

}  // namespace

VolumeWalk ForEachVolume(SearchMode search, int onlyVolume,
                         const std::function<void(NTFileSys &, int)> &fn)
{
    VolumeWalk walk;
    PhysDisk disk;
    disk.SetDisk(0x80);
    if (search != SearchMode::kNone) {
        NTFileSys vol;
        vol.SetPhysicalDisk(&disk);
        vol.ScanForLogicalDrives(search == SearchMode::kQuick ? NtSearchDepth::kQuick
                                                              : NtSearchDepth::kFull);
        walk.offered = static_cast<int>(vol.GetSearchedDrives().size());
        for (int k = 0; k < walk.offered && !walk.fatal; k++) {
            if (!Wanted(onlyVolume, k + 1)) continue;
            walk.wanted++;
            const NtLoad r = vol.OpenSearchedDrive(static_cast<uint32_t>(k));
            walk.fatal = r == NtLoad::kFatal;
            if (r == NtLoad::kNoBootSector) ReportUnopened(k + 1, vol.GetStartOfPartition());
            if (r != NtLoad::kLoaded || !HasRecords(vol)) continue;
            fn(vol, k + 1);
            walk.used++;
        }
        vol.ReleaseSearchedDrivesList();
        return walk;
    }
    int gptCopy = 0;
    const OwnedList<tagQuorvelDriveInfo> list(
        ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes, &gptCopy));
    if (list) NoteBackupGptOnStderr(gptCopy);
    for (tagQuorvelDriveInfo *p = list.get(); p && !walk.fatal; p = p->next) {
        const int number = ++walk.offered;
        if (!Wanted(onlyVolume, number)) continue;
        walk.wanted++;
        OpenedVolume opened = OpenVolume(&disk, p);
        walk.fatal = opened.status == OpenedVolume::kFatal;
        if (opened.status == OpenedVolume::kNoBootSector)
            ReportUnopened(number, p->qwStartSector);
        if (!opened.volume || !HasRecords(*opened.volume)) continue;
        fn(*opened.volume, number);
        walk.used++;
    }
    return walk;
}

void DeepScanVolume(NTFileSys &vol, int number)
{
    if (vol.DeepScan().outcome == NtDeepScan::kNoMft)
        fprintf(stderr,
                "quorvel: volume %d was rebuilt from a scan of its sectors (its MFT is gone): "
                "--deep adds nothing to it\n",
                number);
}

void ReportNoVolumes(SearchMode search)
{
    if (search != SearchMode::kNone) {
        fprintf(stderr, "quorvel: the search found no NTFS volume on the disk\n");
        return;
    }
    AskSearchAfterCorruptTable();
    fprintf(stderr, "quorvel: no NTFS partition found in the partition tables"
                    " (--search scans the whole disk)\n");
}

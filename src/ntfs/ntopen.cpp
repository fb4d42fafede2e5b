// The opening of a volume whose place on the disk is known: the same steps
// for a partition of the partition tables and for a volume the logical drive
// search found.
#include "ntfs/nt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "ui/msgbox.h"

namespace {

// "Partition Extends Beyond End of Disk", with the sizes of both.
void ShowPastEndOfDisk(uint64_t partitionSectors, uint64_t diskSectors)
{
    char part[64], disk[64];
    std::snprintf(part, sizeof part, "Partition: %llu Sectors (%llu MB)",
                  static_cast<unsigned long long>(partitionSectors),
                  static_cast<unsigned long long>(partitionSectors >> 11));
    std::snprintf(disk, sizeof disk, "Disk: %llu Sectors (%llu MB)",
                  static_cast<unsigned long long>(diskSectors),
                  static_cast<unsigned long long>(diskSectors >> 11));
    const char *lines[] = {"Partition Extends Beyond End of Disk", part, disk};
    const char *buttons[] = {"  Ok  "};
    int width = 36;
    for (const char *l : lines) width = std::max(width, static_cast<int>(std::strlen(l)));
    MsgBox(lines, buttons, 1, 0x70, 3, static_cast<uint8_t>(width), nullptr, 0);
}

}  // namespace

NtLoad NTFileSys::LoadVolume(bool *pastEnd)
{
    if (pastEnd) *pastEnd = false;
    SetDiskNo();
    const uint64_t diskSectors = BiosDriveSectors(m_bDrive);
    if (uint64_t(m_dwStartOfPartition) + m_dwPartitionSize > diskSectors) {
        // Opened all the same, as far as it can be read.
        if (pastEnd) *pastEnd = true;
        ShowPastEndOfDisk(m_dwPartitionSize, diskSectors);
    }
    GetSpcAndMftPos();
    if (GetClusterSize() == 0) return NtLoad::kNoBootSector;
    GetMasterMftHandle();
    if (HadFatalError()) return NtLoad::kFatal;
    if (!IfDirHandleOK()) {
        ErrorBox("Invalid Partition/Partition Entries");
        return NtLoad::kNoPool;
    }
    FindHangingDirEntries();
    return NtLoad::kLoaded;
}

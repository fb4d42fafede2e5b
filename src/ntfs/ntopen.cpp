// The opening of a volume whose place on the disk is known: the same steps
// for a partition of the partition tables and for a volume the logical drive
// search found.
#include "ntfs/nt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disk/bios.h"
#include "disk/diskclas.h"

NtLoad NTFileSys::LoadVolume(bool *pastEnd)
{
    if (pastEnd) *pastEnd = false;
    SetDiskNo();
    const uint64_t diskSectors = BiosDriveSectors(m_bDrive);
    if (uint64_t(m_dwStartOfPartition) + m_dwPartitionSize > diskSectors) {
        // Opened all the same, as far as it can be read.
        if (pastEnd) *pastEnd = true;
        Reporter().Tell(NtNotice::kPastEndOfDisk, NtPastEndOfDiskLines(m_dwPartitionSize, diskSectors));
    }
    GetSpcAndMftPos();
    if (GetClusterSize() == 0) return NtLoad::kNoBootSector;
    GetMasterMftHandle();
    if (HadFatalError()) return NtLoad::kFatal;
    if (!IfDirHandleOK()) {
        Reporter().Tell(NtNotice::kError, {"Invalid Partition/Partition Entries"});
        return NtLoad::kNoPool;
    }
    FindHangingDirEntries();
    return NtLoad::kLoaded;
}

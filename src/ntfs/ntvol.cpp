// NTFileSys: construction, destruction, the volume setters and the progress
// of the engine's long operations.
#include "ntfs/nt.h"

#include "disk/diskclas.h"
#include "xms/xms.h"

NTFileSys::NTFileSys() = default;

NTFileSys::~NTFileSys()
{
    // The MFT run table, the pool and the scanned records, then the list of
    // found volumes.
    ReleaseVolumeTables();
    if (m_wSearchedDrivesHandle) {
        ReleaseMemory(m_wSearchedDrivesHandle);
        m_wSearchedDrivesHandle = 0;
    }
}

void NTFileSys::SetStartOfPartition(uint64_t start, uint64_t size)
{
    m_dwStartOfPartition = start;
    m_dwPartitionSize = size;
    m_dwEndOfPartition = start + size - 1;
}

void NTFileSys::SetDiskNo()
{
    if (m_physDisk)
        m_bDrive = m_physDisk->GetDiskNo();
}

NtProgress NTFileSys::Progress(const char *caption, uint64_t total) const
{
    NtProgress p;
    p.caption = caption;
    p.total = total;
    p.inExplorer = m_bFromExplorer != 0;
    return p;
}

void NTFileSys::ReleaseVolumeTables()
{
    m_mft.Release();
    m_pool.Release();
    m_found.Reset(0);
    m_bDeepScanned = false;
    m_foundSpc = 0;
}

void NTFileSys::ForgetVolume()
{
    ReleaseVolumeTables();
    // Nothing of the volume opened before carries over: a boot sector that
    // can no longer be read must not leave the last volume's geometry in
    // place, and the explorer's filters and windows are gone with it.
    m_bFromExplorer = 0;
    m_dwTreeHanging = 0;
    m_dwHangingEntries = 0;
    m_bSpc = 0;
    m_dwMasterMftPosition = 0;
    m_dwMirrorPosition = 0;
    m_dwBootTotalSectors = 0;
    m_bytesPerSector = 0;
    m_recordBytes = kMftRecordBytes;
    m_indexBlockBytes = 0;
    m_bMftBreak = 'N';
    m_pFilters = nullptr;
    m_bShowDeletedEntries = 0;
}

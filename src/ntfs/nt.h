// NTFileSys: one NTFS volume being read from one physical disk, and the
// records its tables hold. The operations are split into one source file per
// concern (boot, mft, attributes, index, pool, tree, lost, rebuild, ...).
#pragma once
#include <cstdint>

class PhysDisk;
struct tagFilterStrings;
struct MessageWindowWithProgressBar;

// ---- records (44-byte tagNTDIR, 12-byte mft run entry, ROFFSET, file_ref, ...) ----
// (owned by the engine helpers; see the section markers below)

class NTFileSys {
public:
    NTFileSys();
    ~NTFileSys();
    NTFileSys(const NTFileSys &) = delete;
    NTFileSys &operator=(const NTFileSys &) = delete;

    // ---- construction, accessors, boot sector, MFT, attributes, rebuild ----

    // ---- directory listing, file pool, tree queries, lost directories ----

public:
    uint8_t m_bDrive = 0;
    uint8_t m_bSpc = 0;
    uint32_t m_dwStartOfPartition = 0;
    uint32_t m_dwEndOfPartition = 0;
    uint32_t m_dwPartitionSize = 0;
    uint32_t m_dwMasterMftPosition = 0;
    uint32_t m_dwMirrorPosition = 0;
    char m_bMftBreak = 'N';
    uint16_t m_wMasterMftHandle = 0;
    uint32_t m_dwMasterMftXmsCounter = 0;
    uint32_t m_dwMemoryAllocToMasterMft = 0;
    uint32_t m_dwMftSectorCount = 0;
    uint16_t m_wSearchedMftHandle = 0;
    uint32_t m_dwSearchedMftXmsCounter = 0;
    uint32_t m_dwMemoryAllocToSearchedMft = 0;
    uint16_t m_wDirHandle = 0;
    uint32_t m_dwRootXmsCounter = 0;
    uint32_t m_dwMemoryAllocToRoot = 0;
    tagFilterStrings *m_pFilters = nullptr;
    PhysDisk *m_physDisk = nullptr;
    signed char m_bFromExplorer = 0;
    signed char m_bShowDeletedEntries = 0;
    signed char m_bSaveLFNInfo = 0;
    MessageWindowWithProgressBar *m_pmwwpb = nullptr;
    uint32_t m_dwHangingEntries = 0;
    uint32_t m_dwTreeHanging = 0;
    uint16_t m_wSearchedDrivesHandle = 0;
    uint32_t m_dwSearchedDrivesLength = 0;

    // ---- engine-private state (members of the sections above) ----
};

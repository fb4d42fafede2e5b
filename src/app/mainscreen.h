// The opening screen and its top-level loop, and the dialogs that lead from
// a chosen hard disk to an opened volume.
#pragma once
#include <cstdint>

#include "disk/diskclas.h"

class NTFileSys;

class CMainScreen {
public:
    CMainScreen();

    void Create();
    void Show();
    uint8_t Run();

    signed char SelectPhysicalDisk(const char *title);
    signed char SelectOperation(const char *title);
    void CreateVolumesFromPartitions(signed char disk);
    void SearchInHDDs(signed char disk);
    void SelectVolume(tagQuorvelDriveInfo *volume);

    uint8_t m_bNoOfDisks;
    PhysDisk m_physDisk;

private:
    signed char RunSelection(const char *title, const char *const *items, int count,
                             bool altKeysClose);
};

// Wipes what volume operations leave on the opening screen: the bottom-left
// status cells and the message rows 21 to 23.
void ClearBulbsNMessages();

// Answers a critical error of a file-system operation (see platform/critical.h):
// 1 = retry the operation, 0 = fail it back to the caller.
int ret_value(int errval, int ax, int bp, int si);

// Number of hard disks: BIOS drives 80h, 81h, ... that answer the parameter query.
int NoOfPhysicalDisks();

// Opens one volume exactly as the explorer's opening does, up to and including
// the search for lost directories. Returns the loaded volume object (pool
// present) or null; boxes are shown by the engine on the way, and
// "Invalid Partition/Partition Entries" when no pool could be built.
// bootSector (optional) tells whether a valid boot sector was found.
NTFileSys *OpenVolume(PhysDisk *disk, const tagQuorvelDriveInfo *volume,
                      bool *bootSector = nullptr);

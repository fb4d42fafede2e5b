// The opening screen and its top-level loop, and the dialogs that lead from
// a chosen hard disk to an opened volume.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "disk/diskclas.h"
#include "ntfs/nt.h"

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
    // Set when opening a volume met a fatal error: every loop of the screen
    // returns, and the program ends with a failure status.
    bool m_bFatal = false;
    // F2 in the explorer saves under long names (--long-names), and its path
    // dialog opens on this directory (--save-to; empty: the current one).
    bool m_bSaveLongNames = false;
    std::string m_saveStartDir;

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

// Opens one partition exactly as the explorer's opening does, up to and
// including the search for lost directories (NTFileSys::LoadVolume, whose
// messages and progress go to reporter: null for a line on stderr per
// message), wherever on the disk it lies.
class NtReporter;
struct OpenedVolume {
    enum Status { kOpened, kNoBootSector, kNoPool, kFatal };
    Status status = kNoBootSector;
    std::unique_ptr<NTFileSys> volume;  // the loaded volume (kOpened only)
    bool pastEndOfDisk = false;         // the partition reaches past the disk's end
};
OpenedVolume OpenVolume(PhysDisk *disk, const tagQuorvelDriveInfo *volume,
                        NtReporter *reporter = nullptr);

// Runs the explorer on a loaded volume until the user leaves it: the one
// way both the partition route and the logical drive search explore. F2
// saves under long names when saveLongNames is set (and the panes then
// start in the long-name view), opens its path dialog on saveStartDir
// (empty: the current directory), and asks before saving onto a file system
// of the disk the volume is read from.
void ExploreVolume(NTFileSys &volume, bool saveLongNames = false,
                   const std::string &saveStartDir = std::string());

// The box of a disk whose partition tables name no NTFS partition: true when
// the user asks to search the disk instead ("Yes").
bool AskSearchAfterCorruptTable();

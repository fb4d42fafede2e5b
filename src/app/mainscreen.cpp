/*
 * Draws the opening screen and runs the dialogs that lead from a hard disk to an explored volume,
 * through either the partition tables or a search of the disk. Both routes point the shared
 * m_physDisk at the chosen drive and end in ExploreVolume. A fatal error is kept in m_bFatal,
 * which the loops test once the work returns, so that Run ends with 1. Create has to come before
 * Run, because the constructor leaves the disk count at zero.
 */
#include "app/mainscreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/bios.h"
#include "disk/image.h"
#include "app/gptnote.h"
#include "app/search.h"
#include "explorer/explorer.h"
#include "explorer/screen_reporter.h"
#include "platform/dosfiles.h"
#include "platform/keyboard.h"
#include "ntfs/nt.h"
#include "ui/dlg.h"
#include "util/list.h"

namespace {

const char *const kOkCancel[] = {"  Ok  ", "Cancel"};

// Geometry shared by the three list dialogs of the opening screen.
constexpr unsigned char kDlgRow = 7, kDlgCol = 14, kDlgAttr = 0x1F, kDlgHiAttr = 0x0F;
constexpr unsigned char kDlgWidth = 36, kDlgHeight = 10;

void WriteCentred64(int row, unsigned char attr, const char *text)
{
    // A text of 27 characters starts at column (64 - 27) / 2 + 1 = 19. The text has to fit in 64
    // columns: one of 66 would already start at column 0.
    int len = static_cast<int>(strlen(text));
    writestrng(row, (64 - len) / 2 + 1, attr, text, len);
}

}  // namespace

CMainScreen::CMainScreen() : m_bNoOfDisks(0), m_physDisk() {}

void CMainScreen::Create()
{
    // NoOfPhysicalDisks stops at 127, so the clamp only guards the narrowing to uint8_t. That
    // limit also lets every disk index fit the signed char used by the dialogs.
    int n = NoOfPhysicalDisks();
    m_bNoOfDisks = static_cast<uint8_t>(n > 255 ? 255 : n);
}

void CMainScreen::Show()
{
    clrwin(1, 1, 25, 80, 0x1B, ' ');
    clrwin(1, 1, 24, 65, 0x9F, ' ');
    WriteCentred64(2, 0x94, "Brimlot Quorvel For NTFS File System");
    WriteCentred64(3, 0x9F, "Supports Windows NT/2000/XP");
    writestrng(25, NoOfCols - 11, 0x1E, "Version 1.0", 11);
    // The digits begin 8 characters into "Version 1.0", at NoOfCols - 11 + 8 = NoOfCols - 3, so
    // this write only recolours them. Change both lines together.
    writestrng(25, NoOfCols - 3, 0x1C, "1.0", 3);
}

uint8_t CMainScreen::Run()
{
    Show();
    SetBlink(0);
    PrintBrimlot();
    for (;;) {
        signed char d = SelectPhysicalDisk("Select Disk for Partition Info");
        if (d == -1) {
            const char *yesNo[] = {" Yes ", " No "};
            if (MsgBox("Are You Sure To Exit", yesNo, 2, 0x70) == 0) return 0;
            continue;
        }
        // RunSelection gives -2 for "ask again" (Alt-T, Alt-H or an empty list), which brings the
        // disk dialog back without the exit question.
        if (d < 0 || d >= m_bNoOfDisks) continue;
        // Each operation returns here, so the other one can be tried on the same disk; only Esc or
        // Cancel leads back to the disk list.
        for (;;) {
            signed char op = SelectOperation("Select Operation");
            if (op == 0)
                CreateVolumesFromPartitions(d);
            else if (op == 1)
                SearchInHDDs(d);
            else if (op == -1)
                break;
            if (m_bFatal) return 1;
        }
    }
}

// The key loop shared by the disk and the operation dialogs.
signed char CMainScreen::RunSelection(const char *title, const char *const *items, int count,
                                      bool altKeysClose)
{
    // Returns the chosen line counted from 0, -1 for Esc, Cancel or a dialog that could not be
    // created, and -2 when nothing was chosen. The signed char limits a list to 128 lines.
    CDialog dlg;
    if (!dlg.Create(items, kOkCancel, static_cast<int16_t>(count), 2, title, kDlgRow, kDlgCol,
                    kDlgAttr, kDlgHiAttr, kDlgWidth, kDlgHeight, 0))
        return -1;
    dlg.Show();
    // Alt-T and Alt-H close the dialog without choosing anything; the caller
    // then shows the dialog again.
    signed char result = -2;
    for (;;) {
        bool listFocus = dlg.GetCurrentView() == 0;
        if (listFocus) dlg.ShowCurrentLine(1);
        int c = KbGetch();
        // An extended key arrives as 0 followed by its scan code. The second read must happen at
        // once: the 0x50 of the Down key would otherwise be taken as a plain 'P' on the next pass.
        int scan = c == 0 ? KbGetch() : -1;
        if (listFocus) dlg.ShowCurrentLine(0);
        if (c == 27) {
            result = -1;
            break;
        }
        if (c == 13) {
            result = static_cast<signed char>(dlg.GetCurrentSelection());
            break;
        }
        if (c == 9) {
            dlg.SwitchView(0);
        } else if (c == 0 && scan == 0x0F) {
            dlg.SwitchView(1);
        } else if (c == 0 && scan == 0x48) {
            dlg.MoveUp();
        } else if (c == 0 && scan == 0x50) {
            dlg.MoveDown();
        } else if (altKeysClose && c == 0 && (scan == 0x14 || scan == 0x23)) {
            break;
        }
    }
    dlg.Hide();
    // Enter stores the current list line even when a button has the focus, so Cancel (button 1)
    // has to override it here.
    if (dlg.GetCurrentView() != 0 && dlg.GetCurrentButton() == 1) result = -1;
    // With no list line at all there is nothing to choose.
    if (result >= 0 && count == 0) result = -2;
    return result;
}

signed char CMainScreen::SelectPhysicalDisk(const char *title)
{
    std::vector<std::string> lines;
    std::vector<const char *> items;
    for (int i = 0; i < m_bNoOfDisks; i++) {
        char buf[40];
        snprintf(buf, sizeof buf, "Hard Disk   %d", i + 1);
        lines.emplace_back(buf);
    }
    // The pointers are taken only once lines is complete: a growing vector moves its strings,
    // which would leave earlier c_str() results dangling.
    for (auto &s : lines) items.push_back(s.c_str());
    return RunSelection(title, items.data(), static_cast<int>(items.size()), true);
}

signed char CMainScreen::SelectOperation(const char *title)
{
    const char *items[] = {" Use Partition Information ", " Search Partition in HardDisk "};
    return RunSelection(title, items, 2, false);
}

void CMainScreen::CreateVolumesFromPartitions(signed char disk)
{
    m_physDisk.SetDisk(static_cast<unsigned char>(0x80 + disk));
    int gptCopy = 0;
    const OwnedList<tagQuorvelDriveInfo> list(
        ReturnLogicalDrivesList(&m_physDisk, kNtfsPartitionTypes, &gptCopy));
    // An empty list means no partition was found, and the user may go on to the search of the same
    // disk instead.
    if (!list) {
        if (AskSearchAfterCorruptTable()) SearchInHDDs(disk);
        return;
    }
    NoteBackupGptOnScreen(gptCopy);
    std::vector<std::string> lines;
    for (tagQuorvelDriveInfo *p = list.get(); p; p = p->next) {
        char buf[40];
        // 2048 sectors of 512 bytes make 1 MB, hence the shift by 11: 4194304 sectors show as
        // 2048MB.
        snprintf(buf, sizeof buf, "Logical Drive %d  %5luMB", static_cast<int>(lines.size() + 1),
                 static_cast<unsigned long>(p->qwNoOfSectors >> 11));
        lines.emplace_back(buf);
    }
    std::vector<const char *> items;
    for (auto &s : lines) items.push_back(s.c_str());
    CDialog dlg;
    if (dlg.Create(items.data(), kOkCancel, static_cast<int16_t>(items.size()), 2, "Logical Drives",
                   kDlgRow, kDlgCol, kDlgAttr, kDlgHiAttr, kDlgWidth, kDlgHeight, 0)) {
        for (;;) {
            int16_t choice = dlg.Run();
            if (choice < 0 || choice >= static_cast<int16_t>(items.size())) break;
            tagQuorvelDriveInfo *node = list.get();
            // The dialog has one line per list node in the same order, so the line number is also
            // the number of steps from the head.
            for (int i = 0; i < choice && node; i++) node = node->next;
            if (node) SelectVolume(node);
            if (m_bFatal) break;
        }
    }
    dlg.CleanUp();
}

void CMainScreen::SearchInHDDs(signed char disk)
{
    NTFileSys volume;
    m_physDisk.SetDisk(static_cast<unsigned char>(0x80 + disk));
    volume.SetPhysicalDisk(&m_physDisk);
    volume.SetReporter(&ScreenReporter());
    SearchLogicalDrives(volume, [this](NTFileSys &v) {
        ExploreVolume(v, m_bSaveLongNames, m_saveStartDir);
    });
    // The callback returns nothing to this method, so a fatal error is picked up from the volume
    // after the search ends.
    if (volume.HadFatalError()) m_bFatal = true;
    ClearBulbsNMessages();
}

void CMainScreen::SelectVolume(tagQuorvelDriveInfo *volume)
{
    OpenedVolume opened = OpenVolume(&m_physDisk, volume, &ScreenReporter());
    if (opened.status == OpenedVolume::kFatal) {
        m_bFatal = true;
        return;
    }
    // Without a valid boot sector its box was the only thing drawn.
    if (opened.status == OpenedVolume::kNoBootSector) return;
    // kNoPool also gets here: nothing is explored, but what the attempt drew is still wiped below.
    if (opened.status == OpenedVolume::kOpened)
        ExploreVolume(*opened.volume, m_bSaveLongNames, m_saveStartDir);
    ClearBulbsNMessages();
}

void ExploreVolume(NTFileSys &volume, bool saveLongNames, const std::string &saveStartDir)
{
    // The explorer puts back the screen it found when the user leaves.
    CExplorerDisplay explorer;
    explorer.m_bSaveLongNames = saveLongNames;
    explorer.m_SaveStartDir = saveStartDir;
    explorer.m_bLongNameView = saveLongNames;  // --long-names: the panes start in long names
    const DiskImage *image = BiosDriveImage(volume.GetDiskNo());
    const std::string source = image ? image->Path() : std::string();
    // Without an image path the hook stays unset. The lambda holds its own copy of the path.
    if (!source.empty())
        explorer.m_SaveTargetOnSource = [source](const std::string &dir) {
            return PathIsOnDevice(dir, source);
        };
    if (explorer.Create(&volume)) explorer.Run();
}

OpenedVolume OpenVolume(PhysDisk *disk, const tagQuorvelDriveInfo *volume, NtReporter *reporter)
{
    OpenedVolume out;
    std::unique_ptr<NTFileSys> vol(new NTFileSys);
    vol->SetPhysicalDisk(disk);
    vol->SetReporter(reporter);
    vol->SetStartOfPartition(volume->qwStartSector, volume->qwNoOfSectors);
    switch (vol->LoadVolume(&out.pastEndOfDisk)) {
    case NtLoad::kLoaded:
        out.status = OpenedVolume::kOpened;
        // Ownership passes to the caller only on this branch; in the other cases vol frees the
        // volume on return and out.volume stays null.
        out.volume = std::move(vol);
        break;
    case NtLoad::kNoBootSector:
        out.status = OpenedVolume::kNoBootSector;
        break;
    case NtLoad::kNoPool:
        out.status = OpenedVolume::kNoPool;
        break;
    case NtLoad::kFatal:
        out.status = OpenedVolume::kFatal;
        break;
    }
    return out;
}

bool AskSearchAfterCorruptTable()
{
    const char *lines[] = {"Partition Table Corrupt", "Search for Logical Drives"};
    const char *buttons[] = {"Yes", " No "};
    // The box is 25 wide, the length of its longer line, so it starts at column (64 - 25) / 2 + 1
    // = 20. Only button 0, "Yes", gives true.
    return MsgBox(8, (64 - 25) / 2 + 1, lines, buttons, 2, 0x70, 2, 25, nullptr, 0) == 0;
}

void ClearBulbsNMessages()
{
    // Both attributes repeat those Show gives these areas, so wiped cells match their
    // surroundings; change them together.
    clrwin(25, 1, 25, 17, 0x1B, ' ');
    clrwin(21, 10, 23, 60, 0x9F, ' ');
}

int NoOfPhysicalDisks()
{
    int n = 0;
    for (;;) {
        uint8_t ch = 0, cl = 0, dh = 0;
        // Counting ends at the first drive that does not answer, so a drive after a gap is not
        // counted. At most 80h to FEh are asked.
        if (BiosGetDriveParameters(static_cast<uint8_t>(0x80 + n), ch, cl, dh) != kBiosOk) break;
        if (++n >= 127) break;
    }
    return n;
}

int ret_value(int errval, int ax, int bp, int si)
{
    return CriticalErrorPrompt(errval, ax, bp, si) == kCritRetry ? 1 : 0;
}

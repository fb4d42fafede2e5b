// The explorer's key loop: the screen frame, the menu bar and its items, the
// key map, entering a directory from the list, showing and hiding deleted
// entries, and the exit question.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/filters.h"
#include "explorer/save_window.h"
#include "explorer/sort.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/session.h"
#include "save/report.h"
#include "save/session.h"
#include "ui/msgbox.h"
#include "ui/pathdlg.h"
#include "util/filterlist.h"
#include "xms/xms.h"

namespace {

constexpr uint8_t kStatusAttr = 0x8F;
constexpr uint8_t kBottomAttr = 0x70;
constexpr uint8_t kNo = kMenuNoHotLetter;

// Pads and the items of each pad (null: a separator line).
enum : uint8_t { kPadFile, kPadTools, kPadSort, kPadHelp, kPads };
constexpr uint8_t kFileItems = 10, kToolsItems = 13, kSortItems = 6, kHelpItems = 6;

const char kShowDeleted[] = "Show Deleted Entries  F4";
const char kHideDeleted[] = "Hide Deleted Entries  F4";

}  // namespace

// The tables the menu bar points to while Run runs.
struct ExplorerMenuTables {
    const char *pads[kPads] = {"File", "Tools", "Sort", "Help"};
    const char *file[kFileItems] = {"Save Files            F2", nullptr,
                                    "Add File Filters",          "Select All            ^A",
                                    "Unselect All          ^U", nullptr,
                                    kShowDeleted,                nullptr,
                                    "Dos Shell",                 "Exit"};
    const char *tools[kToolsItems] = {"Find...",
                                      "Find Next             F3",
                                      nullptr,
                                      "Property Sheet        F10",
                                      "View Contents         \x11\xD9",
                                      nullptr,
                                      "Find Lost Dir/Files",
                                      nullptr,
                                      "View Links            ^F5",
                                      nullptr,
                                      "View Long File Name   F11",
                                      nullptr,
                                      "Deep Scan"};
    const char *sort[kSortItems] = {"Ascending", nullptr, "Name", "Ext", "File Size", "Date"};
    const char *help[kHelpItems] = {"Index...", "Licence Agreement", nullptr,
                                    "About...", nullptr,             "Legend"};
    const char *const *pulls[kPads] = {file, tools, sort, help};
    uint8_t counts[kPads] = {kFileItems, kToolsItems, kSortItems, kHelpItems};
    uint8_t widths[kPads] = {26, 26, 10, 20};
    uint8_t fileHot[kFileItems] = {0, kNo, 0, 8, 0, kNo, 5, kNo, 5, 0};
    // (Deep Scan's hot letter is its S: D and V are taken by the items above.)
    uint8_t toolsHot[kToolsItems] = {0, 5, kNo, 0, 0, kNo, 10, kNo, 0, kNo, 0, kNo, 5};
    uint8_t sortHot[kSortItems] = {0, kNo, 0, 0, 0, 0};
    uint8_t helpHot[kHelpItems] = {0, 0, kNo, 0, kNo, 2};
    const uint8_t *hots[kPads] = {fileHot, toolsHot, sortHot, helpHot};
    uint8_t fileOff[kFileItems] = {};
    uint8_t toolsOff[kToolsItems] = {};
    uint8_t sortOff[kSortItems] = {1, 1, 1, 1, 1, 1};
    const uint8_t *disabled[kPads] = {fileOff, toolsOff, sortOff, nullptr};
};

uint8_t ExitFunc()
{
    const char *buttons[] = {"  Ok  ", "Cancel"};
    return MsgBox("Are You Sure to Exit", buttons, 2, 0x70) == 0 ? kKeyEsc : 0;
}

void CExplorerDisplay::SetSortItems(bool enabled)
{
    if (!m_pMenuTables) return;
    for (uint8_t &off : m_pMenuTables->sortOff) off = enabled ? 0 : 1;
}

void CExplorerDisplay::CreateScrollBars()
{
    m_pTreeBar = std::make_unique<CScrollBar>();
    m_pTreeBar->Create(3, 27, 0x1B, 20, m_dwTreeLength, 0);
    m_pTreeBar->ShowScrollBars();
    m_pListBar = std::make_unique<CScrollBar>();
    m_pListBar->Create(3, 80, 0x1B, 20, m_dwListLength, 0);
    m_pListBar->ShowScrollBars();
}

// The menu bar over the tables; Sort item 0 shows the buffer `ascending`.
void CExplorerDisplay::CreateMenu(ExplorerMenuTables &tables, char *ascending)
{
    m_pMenuTables = &tables;
    m_pAscending = ascending;
    tables.sort[0] = m_pAscending;
    m_menu.Create(tables.pads, tables.pulls, kPads, tables.counts, tables.widths, tables.hots,
                  tables.disabled, 0x70, 0x20, 0x24, 0x74);
    m_menu.ShowPads();
}

// The status rows 2 and 24, the bottom row with the title, and the tree's
// heading.
void CExplorerDisplay::DrawFrame()
{
    clrwin(2, 1, 2, 80, kStatusAttr, ' ');
    clrwin(24, 1, 24, 80, kStatusAttr, ' ');
    clrwin(25, 1, 25, 80, kBottomAttr, ' ');
    static const char kTitle[] = "\xB3"
                                 "Brimlot Quorvel for (NTFS)";
    m_botMesLen = uint8_t(sizeof kTitle - 1);
    writestrng(25, 80 - m_botMesLen, kBottomAttr, kTitle, m_botMesLen);
    writestrng(25, 75, 0x74, "NTFS", 4);
    writestrng(2, 1, kStatusAttr, "Directory Tree", 14);
}

// What changes between two keys: the deleted-entries item, the sort order
// item, the heading, the scroll bars and whether there is anything to save.
void CExplorerDisplay::ShowLoopState(ExplorerMenuTables &tables)
{
    writestrng(25, 1, kBottomAttr, "Linking Mode Meta Fat", 21);
    tables.file[6] = m_pVolume->DeletedEntriesDisplayed() ? kHideDeleted : kShowDeleted;
    std::strcpy(m_pAscending, m_IsDescending ? "Descending" : "Ascending");
    ShowHeading(m_SortedOn);
    m_pTreeBar->UpdateScrollBar(m_dwTreeOffset);
    m_pListBar->UpdateScrollBar(m_dwListOffset);
    tables.fileOff[0] = GetSelectedItems() == 0 ? 1 : 0;
}

// The tree view: the cursor drawn, the list showing the directory under it,
// one key read (key, and scan after a 0).
void CExplorerDisplay::ReadKeyInTree(ExplorerMenuTables &tables, int &key, int &scan)
{
    tables.toolsOff[3] = tables.toolsOff[4] = 1;
    DisplayTree();
    ReadTree(m_dwTreeOffset, m_CurrentTreeItem);
    ShowTreeItem(1);
    // The list always shows the directory under the tree cursor.
    const uint32_t parent = m_CurrentListItem.dwParentId, id = m_CurrentTreeItem.dwId;
    if (m_dwListLength == 0 || parent != id) FillAndDisplayList();
    ShowStatusNUpdateScrollBars();
    ShowCursorLongName();
    key = KbGetch();
    if (key == 0) scan = KbGetch();
    ShowTreeItem(0);
}

void CExplorerDisplay::ReadKeyInList(ExplorerMenuTables &tables, int &key, int &scan)
{
    tables.toolsOff[3] = tables.toolsOff[4] = 0;
    DisplayList();
    // An empty list (a directory whose entries are all hidden) has no line
    // to show.
    if (m_dwListLength) {
        ReadList(m_dwListOffset, m_CurrentListItem);
        ShowListItem(1);
    }
    ShowStatusNUpdateScrollBars();
    ShowCursorLongName();
    key = KbGetch();
    if (key == 0) scan = KbGetch();
    if (m_dwListLength) ShowListItem(0);
}

void CExplorerDisplay::Run()
{
    if (!m_pVolume || !m_TreeHandle) return;
    m_pScreenBuffer.Save(1, 1, 80, 25);
    tagFilterStrings strings;
    Filters editor;
    editor.Create(&strings);
    m_pFilters = &editor;

    CreateScrollBars();
    SetBlink(0);
    SetCursor(32, 9);
    DisplayInitialList();

    ExplorerMenuTables tables;
    char ascending[16] = "Ascending";
    CreateMenu(tables, ascending);
    DrawFrame();
    m_SortedOn = -1;
    ShowHelp(nullptr);

    for (;;) {
        ShowLoopState(tables);
        int key = 0, scan = 0;
        if (m_CurrentView == 0) ReadKeyInTree(tables, key, scan);
        else ReadKeyInList(tables, key, scan);
        if (HandleKey(key, scan) == kKeyEsc) break;
    }

    // The filter record goes with this loop: the volume must not keep it.
    m_pVolume->SetFileFilters(nullptr);
    m_pTreeBar.reset();
    m_pListBar.reset();
    m_pFilters = nullptr;
    m_pMenuTables = nullptr;
    m_pAscending = nullptr;
    m_pCaptionBuff.Forget();
    m_pScreenBuffer.Restore();
}

void CExplorerDisplay::ToggleTreeMark()
{
    tagTree &t = m_CurrentTreeItem;
    if (!t.IsExpanded) {
        t.IsSelected = t.IsSelected ? 0 : 1;
        WriteTree(m_dwTreeOffset, t);
        ShowTreeItem(0);
        m_lSelectedTreeItems += t.IsSelected ? 1 : -1;
        TreeDown();
    }
    if (m_lSelectedTreeItems < 0) m_lSelectedTreeItems = 0;
}

void CExplorerDisplay::ToggleListMark()
{
    if (m_dwListLength == 0) return;
    tagNTDIR &e = m_CurrentListItem;
    e.bIsSelected = e.bIsSelected ? 0 : 1;
    WriteList(m_dwListOffset, e);
    ShowListItem(0);
    m_lSelectedListItems += e.bIsSelected ? 1 : -1;
    if (m_lSelectedListItems < 0) m_lSelectedListItems = 0;
    ListDown();
}

// Tab: from the tree to the list when the node under the cursor has
// entries, from the list back to the tree.
void CExplorerDisplay::SwitchView()
{
    if (m_CurrentView == 0) {
        const uint32_t dirs = m_CurrentTreeItem.dwDirChilds;
        const uint32_t files = m_CurrentTreeItem.dwFileChilds;
        if (uint64_t(dirs) + files > 0) {
            m_CurrentView = 1;
            SetSortItems(true);
        }
    } else {
        m_CurrentView = 0;
        SetSortItems(false);
    }
}

int CExplorerDisplay::HandleAsciiKey(int key)
{
    const bool tree = m_CurrentView == 0;
    switch (key) {
    case kKeyCtrlA:
        if (tree) SelectAllTreeItems(1);
        else SelectAllListItems(1);
        break;
    case kKeyTab: SwitchView(); break;
    case kKeyEnter: EnterKey(); break;
    case kKeyCtrlU:
        if (tree) SelectAllTreeItems(0);
        else SelectAllListItems(0);
        break;
    case kKeyEsc: return ExitFunc();
    case ' ':
        if (tree) ToggleTreeMark();
        else ToggleListMark();
        break;
    case '*':
        if (tree) ExpandAll();
        break;
    case '+':
        if (tree) TreeRight();
        break;
    case '-':
        if (tree) TreeLeft();
        break;
    default: break;
    }
    return 0;
}

int CExplorerDisplay::HandleScanKey(int scan)
{
    const bool tree = m_CurrentView == 0;
    switch (scan) {
    case kScanAltT: return HandleMenuOptions(m_menu.Run(kPadTools));
    case kScanAltS: return HandleMenuOptions(m_menu.Run(kPadSort));
    case kScanAltF: return HandleMenuOptions(m_menu.Run(kPadFile));
    case kScanAltH: return HandleMenuOptions(m_menu.Run(kPadHelp));
    case kScanF1: HandleHelp(); break;
    case kScanF2:
        if (GetSelectedItems() > 0) HandleF2Key();
        break;
    case kScanF3: HandleSearch(0); break;
    case kScanF4: ShowHideDeletedEntries(); break;
    case kScanF6: ToggleLongNameView(); break;
    case kScanF10:
        if (!tree) SeeProperties();
        break;
    case kScanHome:
        if (tree) TreeHome();
        else ListHome();
        break;
    case kScanUp:
        if (tree) TreeUp();
        else ListUp();
        break;
    case kScanPgUp:
        if (tree) TreePgUp();
        else ListPgUp();
        break;
    case kScanLeft:
        if (tree) TreeLeft();
        break;
    case kScanRight:
        if (tree) TreeRight();
        break;
    case kScanEnd:
        if (tree) TreeEnd();
        else ListEnd();
        break;
    case kScanDown:
        if (tree) TreeDown();
        else ListDown();
        break;
    case kScanPgDn:
        if (tree) TreePgDn();
        else ListPgDn();
        break;
    case kScanCtrlF5: ViewLinks(); break;
    case kScanF11: ShowLFN(); break;
    default: break;
    }
    return 0;
}

int CExplorerDisplay::HandleKey(int key, int scan)
{
    return key != 0 ? HandleAsciiKey(key) : HandleScanKey(scan);
}

void CExplorerDisplay::SortList(signed char item)
{
    if (item == 0) {
        m_IsDescending = m_IsDescending ? 0 : 1;
        if (m_SortedOn == -1) m_SortedOn = kSortName;
    } else if (item >= 2 && item <= 5) {
        m_SortedOn = static_cast<signed char>(item - 2);
    } else {
        return;
    }
    ShowWaitMessage(1);
    PlatformPresent();
    SortNtDirectory(m_ListHandle, m_dwListLength, uint8_t(m_SortedOn), m_IsDescending);
    RefreshList();
    ShowWaitMessage(0);
}

int CExplorerDisplay::HandleMenuOptions(signed char item)
{
    m_menu.HideMenu();
    if (item < 0) return 0;
    switch (m_menu.GetCurrentPad()) {
    case kPadFile:
        switch (item) {
        case 0:
            if (GetSelectedItems() > 0) HandleF2Key();
            break;
        case 2:
            ShowHelp(nullptr);
            if (m_pFilters) {
                m_pFilters->Run();
                m_pFilters->Hide();
                m_pVolume->SetFileFilters(m_pFilters->GetFilterStrings());
            }
            break;
        case 3:
            if (m_CurrentView == 0) SelectAllTreeItems(1);
            else SelectAllListItems(1);
            break;
        case 4:
            if (m_CurrentView == 0) SelectAllTreeItems(0);
            else SelectAllListItems(0);
            break;
        case 6: ShowHideDeletedEntries(); break;
        case 8: DosShell(); break;
        case 9: return ExitFunc();
        default: break;
        }
        break;
    case kPadTools:
        switch (item) {
        case 0: HandleSearch(1); break;
        case 1: HandleSearch(0); break;
        case 3:
            if (m_CurrentView == 1) SeeProperties();
            break;
        case 4: EnterKey(); break;
        case 6: return AttachHangigEntries();
        case 8: ViewLinks(); break;
        case 10: ShowLFN(); break;
        case 12: return DeepScanVolume();
        default: break;
        }
        break;
    case kPadSort: SortList(item); break;
    case kPadHelp:
        switch (item) {
        case 0: HandleHelp(); break;
        case 1: ViewLicense(); break;
        case 3: AboutBox(); break;
        case 5: Legends(); break;
        default: break;
        }
        break;
    default: break;
    }
    return 0;
}

void CExplorerDisplay::EnterKey()
{
    if (m_CurrentView != 1 || m_dwListLength == 0) return;
    const tagNTDIR entry = m_CurrentListItem;
    if (!(entry.bAttribute & 0x10)) {
        ViewContents();
        return;
    }
    const uint32_t id = entry.dwFileId;
    const uint32_t node = m_dwTreeOffset;

    // The directory the list shows is the node under the tree cursor: its
    // subdirectories follow it once it is expanded.
    TreeRight();
    DisplayTree();
    TreeDown();
    uint32_t p = LocateTreeItemWithGivenId(id, m_dwTreeOffset);
    if (p == 0) {
        // The node's children were built before deleted entries were shown:
        // build them again under the current setting and look once more.
        if (m_dwTreeOffset != node) {
            m_dwTreeOffset = node;
            --m_TreeRowCounter;
        }
        TreeLeft();
        TreeRight();
        DisplayTree();
        TreeDown();
        p = LocateTreeItemWithGivenId(id, m_dwTreeOffset);
        if (p == 0) {
            if (m_dwTreeOffset != node) {
                m_dwTreeOffset = node;
                --m_TreeRowCounter;
            }
            ReadTree(m_dwTreeOffset, m_CurrentTreeItem);
            return;
        }
    }
    MoveCursorTo(p, m_dwTreeOffset, m_TreeRowCounter, m_TreeDisplayInvalid, kTreeRecordSize);
    // A node below the page: the tree shows its page now, not when the tree
    // view comes back.
    DisplayTree();
    ReadTree(m_dwTreeOffset, m_CurrentTreeItem);
    FillAndDisplayList();

    const uint32_t dirs = m_CurrentTreeItem.dwDirChilds, files = m_CurrentTreeItem.dwFileChilds;
    const uint32_t deleted = m_CurrentTreeItem.dwDeletedChilds;
    int64_t shown = int64_t(dirs) + files;
    if (!m_pVolume->DeletedEntriesDisplayed()) shown -= deleted;
    if (shown <= 0) m_CurrentView = 0;
}

void CExplorerDisplay::ShowHideDeletedEntries()
{
    m_pVolume->ShowDeletedEntries(m_pVolume->DeletedEntriesDisplayed() ? 0 : 1);
    if (m_dwTreeOffset < m_dwTreeLength) ReadTree(m_dwTreeOffset, m_CurrentTreeItem);
    FillAndDisplayList();
    TreeLeft();
    TreeRight();
    RefreshTree();
}

namespace {

// Asked when the chosen directory lies on the disk being read: writing there
// can land on the very clusters that hold what is being recovered. Saving
// there only on "Save There" (Esc and Enter on the first button cancel).
bool SaveOntoSourceConfirmed()
{
    static const char *const lines[] = {"The Selected Path Lies on the Disk Being Read.",
                                        "Saving There Can Overwrite the Lost Data.",
                                        "", "Save There All the Same?"};
    static const char *const buttons[] = {" Cancel ", "Save There"};
    return MsgBox(lines, buttons, 2, 0x70, 4, 52, "Warning", 0) == 1;
}

// What the user is told after a save that could not do everything, or did
// something other than asked: files with unreadable sectors (saved with
// zeros there), files not written, files cut to their clusters, data that
// could not be flushed, names the target already held, times not set.
void ReportIncompleteSave(const SaveStats &stats)
{
    char text[8][96];
    const char *lines[8];
    uint8_t n = 0;
    auto add = [&](size_t count, const char *format) {
        if (count == 0) return;
        std::snprintf(text[n], sizeof text[n], format, count);
        lines[n] = text[n];
        n++;
    };
    add(stats.unreadable.size(), "%zu File(s) with Unreadable Sectors (Saved as Zeros)");
    add(stats.failed.size(), "%zu File(s) Could Not be Written");
    add(stats.cut.size(), "%zu File(s) Larger Than Their Clusters (Cut)");
    if (!stats.flushError.empty()) lines[n++] = "Saved Data Could Not be Flushed to Its Disk";
    if (!stats.reportError.empty()) lines[n++] = "The Report of the Save Could Not be Written";
    add(size_t(stats.namesTaken), "%zu Name(s) Already Taken (Saved as the Next Form)");
    add(stats.timesNotSet.size(), "%zu File Time(s) Could Not be Set");
    if (!stats.reportName.empty()) {
        // (its own name was taken: the one it got)
        std::snprintf(text[n], sizeof text[n], "Report Saved as %.38s", stats.reportName.c_str());
        lines[n] = text[n];
        n++;
    }
    if (n == 0) return;
    static const char *const ok[] = {"  Ok  "};
    MsgBox(lines, ok, 1, 0x70, n, 56, stats.Incomplete() ? "Save Incomplete" : "Save Done", 0);
}

}  // namespace

namespace {

// The report of an F2 save goes beside the directory chosen, as that of
// `--save` goes beside VOLUME<n>: NAME.tsv in the directory above it for a
// chosen directory NAME, the paths in it starting with NAME/.
void OpenF2Report(SaveReport &report, SaveStats &stats)
{
    std::string cwd;
    const int above = DosGetCurrentDir(cwd) ? DosOpenTargetDir(cwd == "/" ? "/" : "..") : -1;
    while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
    const std::string name = cwd.substr(cwd.rfind('/') + 1);
    const std::string file = (name.empty() ? std::string("save") : name) + ".tsv";
    if (above < 0 || !report.Create(above, file, false)) stats.reportError = std::strerror(errno);
    if (above >= 0) DosClose(above);
    report.SetPathPrefix(name.empty() ? "" : name + "/");
    if (report.NameWasTaken()) stats.reportName = report.Name();
}

// Saves the marked lines of a store (tree nodes or list entries, `step`
// bytes each) into the current directory, in the save window.
SaveStats SaveMarked(NTFileSys &vol, bool longNames, bool tree, uint16_t handle, uint32_t length,
                     uint32_t step)
{
    SaveStats stats;
    SaveWindow win;
    SaveSession session(vol, &win);
    session.SetSaveLFNFlag(1);
    session.SetSaveLongNames(longNames);
    // (A target that cannot be opened is counted as not written.)
    const bool opened = session.BeginSave(&stats);
    SaveReport report;
    if (opened) OpenF2Report(report, stats);
    session.SetReport(report.IsOpen() ? &report : nullptr);
    const int lfn = opened ? session.OpenSaveLfnFile() : -1;
    // The store is read a block of records at a time; a mark is the
    // record's own flag.
    constexpr uint32_t kBlock = 256;
    std::vector<unsigned char> block(size_t(kBlock) * step);
    SaveResult result = SaveResult::kDone;
    for (uint32_t at = 0; opened && at < length && result != SaveResult::kAborted;
         at += kBlock * step) {
        const uint32_t bytes = std::min(length - at, kBlock * step);
        RestoreFromXMS(handle, block.data(), at, bytes);
        for (uint32_t k = 0; k + step <= bytes && result != SaveResult::kAborted; k += step) {
            if (tree) {
                tagTree t;
                std::memcpy(&t, block.data() + k, sizeof t);
                if (t.IsSelected) result = session.SaveTreeNode(lfn, t);
            } else {
                tagNTDIR e;
                std::memcpy(&e, block.data() + k, sizeof e);
                if (e.bIsSelected) result = session.SaveEntry(lfn, e);
            }
        }
    }
    session.CloseSaveLfnFile(lfn);
    session.EndSave();  // (flushes the target: saved means on its disk)
    if (report.IsOpen() && !report.Finish()) stats.reportError = report.Error();
    return stats;
}

}  // namespace

void CExplorerDisplay::HandleF2Key()
{
    std::string home;
    if (!DosGetCurrentDir(home)) {
        ErrorBox("Can not Tell the Current Directory");
        return;
    }
    const bool tree = m_CurrentView == 0;
    if (ChangeSavePath(m_SaveStartDir, m_SaveTargetOnSource)) {
        std::string target;
        const bool go = !m_SaveTargetOnSource || !DosGetCurrentDir(target) ||
                        !m_SaveTargetOnSource(target) || SaveOntoSourceConfirmed();
        if (go) {
            const SaveStats stats =
                SaveMarked(*m_pVolume, m_bSaveLongNames, tree, tree ? m_TreeHandle : m_ListHandle,
                           tree ? m_dwTreeLength : m_dwListLength,
                           tree ? kTreeRecordSize : kListRecordSize);
            ReportIncompleteSave(stats);
        }
    }
    SetCursor(32, 9);
    if (!DosChangeDir(home)) ErrorBox("Can not Return to the Starting Directory");
}

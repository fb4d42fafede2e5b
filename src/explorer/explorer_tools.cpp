// The explorer's tools: the name search, the property sheet, the long-name
// box, the search for lost directories, the help index, the about box, the
// legend, the shell and the licence viewer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "explorer/explorer.h"
#include "explorer/help_texts.h"
#include "explorer/links.h"
#include "platform/datafile.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/session.h"
#include "platform/shell.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/msgbox.h"
#include "ui/viewer.h"
#include "util/textmatch.h"
#include "util/textcells.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kChunk = 256;
constexpr int kSearchChars = 15;  // the longest search text, in characters
constexpr int kLfnCells = 40;     // a line of a long name in its boxes

// "%s%c%s" of an entry's name part, a dot (a blank without extension) and
// its extension.
std::string DottedName(const tagNTDIR &e)
{
    std::string s(e.bFileName, strnlen(e.bFileName, 8));
    const size_t ext = strnlen(e.bExt, 3);
    s += ext ? '.' : ' ';
    s.append(e.bExt, ext);
    return s;
}

// "BASE.EXT" (or "BASE") of an entry in UTF-8: its 8.3 name as it is read.
std::string Name83(const tagNTDIR &e)
{
    std::string s = Cp437NameToUtf8(e.bFileName, strnlen(e.bFileName, 8));
    if (strnlen(e.bExt, 3)) s += '.' + Cp437NameToUtf8(e.bExt, strnlen(e.bExt, 3));
    return s;
}

}  // namespace

// ---- name search ----

int64_t CExplorerDisplay::FindInPane(bool list, uint32_t first, uint32_t end,
                                     const std::string &needle)
{
    const uint16_t handle = list ? m_ListHandle : m_TreeHandle;
    const uint32_t size = list ? kListRecordSize : kTreeRecordSize;
    auto holds = [&](const std::string &name) {
        return !name.empty() && FoldedContains(FoldForMatch(name), needle);
    };
    // The records a chunk at a time; a line matches by its 8.3 name or by
    // its long name.
    std::vector<uint8_t> chunk(size_t(kChunk) * size);
    for (uint32_t i = first; i < end;) {
        const uint32_t count = std::min<uint32_t>(kChunk, end - i);
        RestoreFromXMS(handle, chunk.data(), i * size, count * size);
        for (uint32_t k = 0; k < count; ++k, ++i) {
            const uint8_t *rec = chunk.data() + size_t(k) * size;
            bool hit;
            if (list) {
                tagNTDIR e;
                std::memcpy(&e, rec, sizeof e);
                hit = holds(Name83(e)) || holds(LongNameOf(e));
            } else {
                tagTree t;
                std::memcpy(&t, rec, sizeof t);
                hit = holds(Cp437NameToUtf8(t.bName, strnlen(t.bName, sizeof t.bName - 1))) ||
                      holds(LongNameOf(t));
            }
            if (hit) return i;
        }
    }
    return -1;
}

void CExplorerDisplay::HandleSearch(signed char ask)
{
    const bool list = m_CurrentView == 1;
    const uint32_t length = list ? m_dwListLength : m_dwTreeLength;
    const uint32_t size = list ? kListRecordSize : kTreeRecordSize;
    const uint32_t offset = list ? m_dwListOffset : m_dwTreeOffset;
    const uint32_t count = length / size;
    if (count == 0) return;
    if (ask || m_pSearchString.empty()) {
        if (GetStringUtf8(10, 10, m_pSearchString, "Enter Search String", kSearchChars, 0x70) ==
            kKeyEsc)
            return;
    }
    if (m_pSearchString.empty()) return;
    const std::string needle = FoldForMatch(m_pSearchString);

    // From the line after the cursor to the end, then from the first line
    // round to the cursor's own.
    const uint32_t cur = std::min(offset / size, count - 1);
    int64_t found = FindInPane(list, cur + 1, count, needle);
    if (found < 0) found = FindInPane(list, 0, cur + 1, needle);
    if (found < 0) {
        ErrorBox("String Not Found");
        return;
    }
    const uint32_t p = uint32_t(found) * size;
    if (list)
        MoveCursorToFound(p, m_dwListOffset, m_ListRowCounter, m_ListDisplayInvalid, size);
    else
        MoveCursorToFound(p, m_dwTreeOffset, m_TreeRowCounter, m_TreeDisplayInvalid, size);
}

// ---- long names and the property sheet ----

std::vector<std::string> CExplorerDisplay::GetLFN(uint8_t &count)
{
    std::string name;
    if (m_CurrentView == 1) {
        const tagNTDIR &e = m_CurrentListItem;
        name = LongNameOf(e);
        if (name.empty()) name = Cp437NameToUtf8(DottedName(e).c_str(), 12);
    } else {
        const tagTree &t = m_CurrentTreeItem;
        name = LongNameOf(t);
        if (name.empty()) name = Cp437NameToUtf8(t.bName, strnlen(t.bName, 15));
    }
    std::vector<std::string> lines = SplitUtf8Cells(name, kLfnCells);
    if (lines.size() > 255) lines.resize(255);
    count = uint8_t(lines.size());
    return lines;
}

void CExplorerDisplay::ShowLFN()
{
    // In the list view there must be an entry under the cursor.
    if (m_CurrentView == 1 && m_dwListLength == 0) return;
    uint8_t count = 0;
    const std::vector<std::string> lines = GetLFN(count);
    ShowLFN(lines, count);
}

void CExplorerDisplay::ShowLFN(const std::vector<std::string> &lines, uint8_t count)
{
    const int n = std::min<int>(count, int(lines.size()));
    const int row = m_CurrentView == 1 ? m_ListRowCounter : m_TreeRowCounter;
    const int left = m_CurrentView == 1 ? 28 : 3;
    const int right = left + 42;
    // One row below the cursor line, or, when that runs off the screen,
    // ending on the row just above it.
    int top = row + 4;
    if (top + n + 1 > 25) top = row + 1 - n;
    if (top < 1) top = 1;
    const int bottom = top + n + 1;
    CScreenArea under(left, top, right, bottom);
    clrwin(top, left, bottom, right, 0x70, ' ');
    box(top, left, bottom, right, 0x70, 2, 0);
    writestrng(top, left + 1, 0x70, "LFN", 3);
    // Each line in the box's 41 columns (UTF-8 lines: GetLFN cut them).
    for (int i = 0; i < n; ++i) {
        const std::string &line = lines[size_t(i)];
        writeutf8(top + 1 + i, left + 1, 0x70, line, std::min(Utf8Cells(line), 41));
    }
    if (KbGetch() == 0) KbGetch();
    under.Restore();
}

void CExplorerDisplay::SeeProperties()
{
    if (m_CurrentView != 1 || m_dwListLength == 0) return;
    const tagNTDIR &e = m_CurrentListItem;
    // Every line in UTF-8: the lines of code page 437 as they show, the
    // long name as it is.
    std::vector<std::string> text;
    auto add = [&](const std::string &cp437) { text.push_back(Cp437NameToUtf8(cp437.c_str(), cp437.size())); };
    const std::string name = DottedName(e);
    add(std::string(name.size(), '\xDC'));
    add(name);
    add(std::string(name.size(), '\xDF'));
    uint8_t count = 0;
    std::vector<std::string> lfn = GetLFN(count);
    for (size_t i = 0; i < lfn.size(); ++i) text.push_back(i == 0 ? "LFN :" + lfn[i] : lfn[i]);
    text.emplace_back();

    char buf[96];
    const uint32_t id = e.dwFileId;
    const unsigned long cluster = e.bIsHanging || !m_pVolume ? 0 : m_pVolume->GetStartCluster(id);
    std::snprintf(buf, sizeof buf, "Start Cluster :  %-10lu", cluster);
    add(buf);
    if (!(e.bAttribute & 0x10)) {
        std::snprintf(buf, sizeof buf, "File Size     :  %llu Bytes",
                      static_cast<unsigned long long>(NtEntrySize(e)));
        add(buf);
    }
    const uint8_t a = e.bAttribute;
    std::snprintf(buf, sizeof buf, "Attributes    :  %s%s%s%s", (a & 0x01) ? "Read Only " : "",
                  (a & 0x02) ? "Hidden " : "", (a & 0x04) ? "System " : "",
                  (a & 0x20) ? "Archive" : "");
    add(buf);
    if (e.bIsDeleted) {
        std::snprintf(buf, sizeof buf, "Deleted %s", e.bOverWritten ? "& Overwritten" : "");
        add(buf);
    }
    if (text.size() > 255) text.resize(255);
    std::vector<const char *> lines;
    for (const std::string &s : text) lines.push_back(s.c_str());
    const char *buttons[] = {"  Ok  "};
    MsgBoxUtf8(lines.data(), buttons, 1, 0x70, uint8_t(lines.size()), 44, "Property Sheet", 1);
}

void CExplorerDisplay::ViewLinks()
{
    // An empty list has no entry to show the links of.
    if (m_dwListLength == 0 || !m_pVolume) return;
    ViewEntryLinks(*m_pVolume, m_CurrentListItem);
}

// ---- lost directories ----

int CExplorerDisplay::AttachHangigEntries()
{
    WriteProgressCaption("Finding Lost Directories...");
    PlatformPresent();
    m_pVolume->FindHangingDirEntries();
    WriteProgressCaption(nullptr);
    const uint32_t count = m_pVolume->GetNoOfHangingEntries();
    if (count == 0) {
        ErrorBox("No Lost Dirs Found");
        return 0;
    }
    // Everything is built again; the marks go with the old stores.
    if (!Create(m_pVolume)) return kKeyEsc;
    const uint64_t back = uint64_t(count) * kTreeRecordSize;
    m_dwTreeOffset = back < m_dwTreeLength ? uint32_t(m_dwTreeLength - back) : 0;
    m_TreeRowCounter = 0;
    m_TreeDisplayInvalid = 1;
    DisplayTree();
    char text[64];
    std::snprintf(text, sizeof text, "%lu No. of Lost Dirs found", static_cast<unsigned long>(count));
    ErrorBox(text);
    return 0;
}

// ---- the deep scan ----

int CExplorerDisplay::DeepScanVolume()
{
    const NtDeepScan r = m_pVolume->DeepScan();
    switch (r.outcome) {
    case NtDeepScan::kNoMft:
        ErrorBox("Volume Was Rebuilt From a Scan");
        return 0;
    case NtDeepScan::kAlreadyDone:
        ErrorBox("Deep Scan Already Done");
        return 0;
    case NtDeepScan::kStopped:
        return 0;  // nothing was added: the explorer stays as it was
    case NtDeepScan::kDone:
        break;
    }
    if (r.added == 0) {
        ErrorBox("No Lost Files Found");
        return 0;
    }
    // The entries found are deleted ones: they are shown, in the tree built
    // again (the marks go with the old stores).
    m_pVolume->ShowDeletedEntries(1);
    if (!Create(m_pVolume)) return kKeyEsc;
    m_TreeDisplayInvalid = 1;
    DisplayTree();
    char text[64];
    std::snprintf(text, sizeof text, "%lu Entries Found by Deep Scan",
                  static_cast<unsigned long>(r.added));
    ErrorBox(text);
    return 0;
}

// ---- help, about, legend, shell, licence ----

// The index's topics, in order, and the file of help/ each one shows.
namespace {
struct HelpTopic {
    const char *title;
    const char *file;
};
constexpr HelpTopic kHelpTopics[] = {
    {"Keys of the Menus and Dialogs", "dialog-keys"},
    {"Saving Files and Their Names", "saving"},
    {"Colours, Lost Data and Damaged Disks", "colours-lost-damaged"},
    {"How to Naviagate between tree and list", "tree-and-list"},
    {"How to Recover Compressed Files", "recovering-compressed"},
    {"What are compressed files", "compressed-files"},
    {"Tree Branches", "tree-branches"},
    {"Expandable Branches", "expandable-branches"},
};
constexpr size_t kHelpTopicCount = sizeof kHelpTopics / sizeof kHelpTopics[0];
}  // namespace

// The index stays up while a topic is read: Ok or Enter shows the topic's
// text in the viewer, and Esc there comes back to the index on the same
// topic; Cancel or Esc in the index goes back to the explorer.
void CExplorerDisplay::HandleHelp()
{
    const char *titles[kHelpTopicCount + 1];
    for (size_t i = 0; i < kHelpTopicCount; ++i) titles[i] = kHelpTopics[i].title;
    titles[kHelpTopicCount] = nullptr;
    static const char *const kButtons[] = {"  Ok  ", "Cancel", nullptr};
    auto show = [](int topic) {
        if (topic < 0 || size_t(topic) >= kHelpTopicCount) return;
        ViewText(HelpText(kHelpTopics[topic].file), kHelpTopics[topic].title);
    };
    int chosen = 0;
    Dialog(titles, kButtons, chosen, 0x5B, 0x1B, " Help Index ", show);
}

void CExplorerDisplay::AboutBox()
{
    const char *lines[] = {"Brimlot Quorvel For NTFS File System", "Supports Windows NT/2000/XP",
                           "Version 1.0", "MIT License"};
    const char *buttons[] = {"  Ok  "};
    MsgBox(lines, buttons, 1, 0x70, 4, 40, " About ", 0);
}

void CExplorerDisplay::ViewLicense()
{
    // (from the current directory, else the copy installed with the program)
    const std::string path = PlatformDataFile("licence.txt");
    ViewTextFile(path.c_str(), "Brimlot Quorvel 8.0", "Licence File Not Found");
}

void Legends()
{
    struct Row {
        uint8_t attr;
        const char *text;
    };
    static const Row kRows[] = {{0x7E, "Lost Entries"},
                                {0x7B, "Normal Entries"},
                                {0x7A, "Deleted Entries"},
                                {0x7C, "Compressed Entries"},
                                {0x70, "Deleted & May be Overwritten Entries"}};
    CScreenArea under(20, 8, 62, 18);
    clrwin(8, 20, 17, 60, 0x70, ' ');
    box(8, 20, 17, 60, 0x70, 2, 1);
    writestrng(8, 20 + (40 - 6) / 2, 0x70, "Legend", 6);
    for (int i = 0; i < 5; ++i) {
        writechar(9 + i, 21, kRows[i].attr, 0xDF);
        writestrng(9 + i, 24, 0x70, kRows[i].text, int(std::strlen(kRows[i].text)));
    }
    // The key that shows the names of the panes in another form, on the
    // free row above the button.
    static const char kNamesKey[] = "F6 Long Names / 8.3 Names";
    writestrng(14, 21, 0x70, kNamesKey, int(sizeof kNamesKey - 1));
    PushButton ok(15, 36, 8, "  Ok  ", 0x4F);
    ok.ShowButton();
    ok.ActivateButton(1);
    for (;;) {
        const int c = KbGetch();
        if (c == 0) {
            KbGetch();  // an extended key's scan code never counts
            continue;
        }
        if (c == kKeyEnter || c == kKeyEsc) break;
    }
    under.Restore();
}

void DosShell()
{
    CScreenArea screen(1, 1, 80, 25);
    SetCursor(8, 9);
    clrwin(1, 1, 25, 80, 0x07, ' ');
    const int result = RunShell();
    screen.Restore();
    SetCursor(32, 9);
    SetBlink(0);
    if (result == kShellNotStarted) ErrorBox("Insert Disk with command.com");
    else if (result == kShellScripted) ErrorBox("No Shell in a Scripted Run");
}

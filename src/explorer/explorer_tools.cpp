// The explorer's tools: the name search, the property sheet, the long-name
// box, the search for lost directories, the help index, the about box, the
// legend, the shell and the licence viewer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "explorer/explorer.h"
#include "explorer/links.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/session.h"
#include "platform/shell.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/msgbox.h"
#include "ui/viewer.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kChunk = 256;

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Does name (a field of `size` bytes, NUL-terminated or full) begin with the
// first n characters of text, letter case aside?
bool BeginsWith(const char *name, size_t size, const char *text, size_t n)
{
    const size_t len = strnlen(name, size);
    if (len < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiUpper(name[i]) != AsciiUpper(text[i])) return false;
    return true;
}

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

}  // namespace

// ---- name search ----

void CExplorerDisplay::HandleSearch(signed char ask)
{
    const bool list = m_CurrentView == 1;
    const uint16_t handle = list ? m_ListHandle : m_TreeHandle;
    const uint32_t length = list ? m_dwListLength : m_dwTreeLength;
    const uint32_t size = list ? kListRecordSize : kTreeRecordSize;
    uint32_t &offset = list ? m_dwListOffset : m_dwTreeOffset;
    if (length == 0 || uint64_t(offset) + size >= length) return;
    if (ask || m_pSearchString[0] == 0) {
        if (GetString(10, 10, m_pSearchString, "Enter Search String", 15, 0x70) == kKeyEsc) return;
    }
    const size_t n = strnlen(m_pSearchString, sizeof m_pSearchString - 1);
    if (n == 0) return;

    // The records after the cursor, a chunk at a time.
    std::vector<uint8_t> chunk(size_t(kChunk) * size);
    for (uint32_t p = offset + size; p < length;) {
        const uint32_t count = std::min<uint32_t>(kChunk, (length - p) / size);
        if (count == 0) break;
        RestoreFromXMS(handle, chunk.data(), p, count * size);
        for (uint32_t i = 0; i < count; ++i, p += size) {
            const uint8_t *rec = chunk.data() + size_t(i) * size;
            bool hit;
            if (list) {
                tagNTDIR e;
                std::memcpy(&e, rec, sizeof e);
                hit = BeginsWith(e.bFileName, sizeof e.bFileName, m_pSearchString, n);
            } else {
                tagTree t;
                std::memcpy(&t, rec, sizeof t);
                hit = BeginsWith(t.bName, sizeof t.bName, m_pSearchString, n);
            }
            if (hit) {
                if (list)
                    MoveCursorTo(p, m_dwListOffset, m_ListRowCounter, m_ListDisplayInvalid, size);
                else
                    MoveCursorTo(p, m_dwTreeOffset, m_TreeRowCounter, m_TreeDisplayInvalid, size);
                return;
            }
        }
    }
    ErrorBox("String Not Found");
}

// ---- long names and the property sheet ----

std::vector<std::string> CExplorerDisplay::GetLFN(uint8_t &count)
{
    std::vector<std::string> lines;
    if (m_CurrentView == 1) {
        const tagNTDIR &e = m_CurrentListItem;
        // A lost directory's number is that of its missing record, which may
        // hold another file by now: it has no long name of its own.
        if (m_pVolume && !e.bIsHanging) lines = m_pVolume->GetLFN(e.dwFileId, e.dwParentId);
        if (lines.empty()) lines.push_back(DottedName(e));
    } else {
        const tagTree &t = m_CurrentTreeItem;
        if (m_pVolume && !t.IsHanging) lines = m_pVolume->GetLFN(t.dwId, t.dwParentId);
        if (lines.empty()) lines.emplace_back(t.bName, strnlen(t.bName, 15));
    }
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
    for (int i = 0; i < n; ++i) {
        const int len = std::min<int>(int(lines[size_t(i)].size()), 41);
        writestrng(top + 1 + i, left + 1, 0x70, lines[size_t(i)].data(), len);
    }
    if (KbGetch() == 0) KbGetch();
    under.Restore();
}

void CExplorerDisplay::SeeProperties()
{
    if (m_CurrentView != 1 || m_dwListLength == 0) return;
    const tagNTDIR &e = m_CurrentListItem;
    std::vector<std::string> text;
    const std::string name = DottedName(e);
    text.push_back(std::string(name.size(), '\xDC'));
    text.push_back(name);
    text.push_back(std::string(name.size(), '\xDF'));
    uint8_t count = 0;
    std::vector<std::string> lfn = GetLFN(count);
    for (size_t i = 0; i < lfn.size(); ++i) text.push_back(i == 0 ? "LFN :" + lfn[i] : lfn[i]);
    text.emplace_back();

    char buf[96];
    const uint32_t id = e.dwFileId;
    const unsigned long cluster = e.bIsHanging || !m_pVolume ? 0 : m_pVolume->GetStartCluster(id);
    std::snprintf(buf, sizeof buf, "Start Cluster :  %-10lu", cluster);
    text.push_back(buf);
    if (!(e.bAttribute & 0x10)) {
        std::snprintf(buf, sizeof buf, "File Size     :  %llu Bytes",
                      static_cast<unsigned long long>(NtEntrySize(e)));
        text.push_back(buf);
    }
    const uint8_t a = e.bAttribute;
    std::snprintf(buf, sizeof buf, "Attributes    :  %s%s%s%s", (a & 0x01) ? "Read Only " : "",
                  (a & 0x02) ? "Hidden " : "", (a & 0x04) ? "System " : "",
                  (a & 0x20) ? "Archive" : "");
    text.push_back(buf);
    if (e.bIsDeleted) {
        std::snprintf(buf, sizeof buf, "Deleted %s", e.bOverWritten ? "& Overwritten" : "");
        text.push_back(buf);
    }
    if (text.size() > 255) text.resize(255);
    std::vector<const char *> lines;
    for (const std::string &s : text) lines.push_back(s.c_str());
    const char *buttons[] = {"  Ok  "};
    MsgBox(lines.data(), buttons, 1, 0x70, uint8_t(lines.size()), 44, "Property Sheet", 1);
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

void CExplorerDisplay::HandleHelp()
{
    static const char *const kTopics[] = {"First Option",
                                          "Second Option",
                                          "Third Option",
                                          "How to Naviagate between tree and list",
                                          "How to Recover Compressed Files",
                                          "What are compressed files",
                                          "Tree Branches",
                                          "Expandable Branches",
                                          nullptr};
    static const char *const kButtons[] = {"  Ok  ", "Cancel", nullptr};
    int chosen = 0;
    Dialog(kTopics, kButtons, chosen, 0x5B, 0x1B, " Help Index ");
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
    ViewTextFile("licence.txt", "Brimlot Quorvel 8.0", "Licence File Not Found");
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

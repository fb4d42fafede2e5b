// The explorer's panes: the tree and list stores, drawing their lines, the
// cursor moves, expanding and contracting the tree, and the marks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "explorer/screen_reporter.h"
#include "explorer/explorer.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/session.h"
#include "ui/msgbox.h"
#include "util/textcells.h"
#include "xms/xms.h"

// Keeps the directory tree and the file list as arrays of fixed-size records in XMS and draws the
// part of each that fits its pane. Create must run first: it fills both stores and resets the
// cursors. A cursor is a byte offset into its store plus a pane row, and the two have to change
// together. Single steps shift the lines already on screen, while page moves and expanding or
// contracting set a redraw flag that DisplayTree and DisplayList act on. Drawing works through
// m_CurrentTreeItem and m_CurrentListItem, so painting other rows overwrites the current record
// until it is read again.
const char *const Months[13] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                "Aug", "Sep", "Oct", "Nov", "Dec", "err"};

namespace {

constexpr uint8_t kEmptyAttr = 0x1B;     // a pane row with nothing on it
constexpr uint8_t kBranchAttr = 0x1A, kBranchCursorAttr = 0x0A;
constexpr uint8_t kMarkerAttr = 0x1F, kMarkerCursorAttr = 0x0F;
constexpr uint8_t kStatusAttr = 0x8F;
constexpr uint8_t kBottomAttr = 0x70;
constexpr int kFirstRow = 3;             // screen row of pane row 0
constexpr int kTreeLeft = 1, kTreeRight = 26;
constexpr int kListLeft = 28, kListRight = 79;
constexpr int kListScrollRight = 78;     // the list's lines move in columns 28-78
// Columns 28 to 79 make these 52 cells: 51 characters of text and a closing NUL in column 79.
constexpr int kListCells = 52;
constexpr int kListNameLeft = 29, kListNameCells = 12;  // name, blank and extension
constexpr int kStatusCells = 72;         // row 24 up to the "Wait..." mark
// Walks copy this many records into an array on the stack, so a larger value costs stack space in
// each of them.
constexpr uint32_t kChunk = 256;         // records read at a time in a walk

// Any nonzero flag counts as marked; CP437 shows character 4 as a diamond.
char SelectMark(signed char selected) { return selected ? '\x04' : ' '; }

}  // namespace

// The order of the tests sets the precedence: an entry both deleted and lost gets the deleted
// colours 0x1A and 0x0A. The overwritten flag has an effect only together with the deleted one.
// Each pair holds the normal attribute first, then the one under the cursor.
EntryColours EntryKindColours(signed char deleted, signed char overwritten, signed char lost,
                              signed char compressed)
{
    if (deleted && overwritten) return {0x10, 0x08};
    if (deleted) return {0x1A, 0x0A};
    if (lost) return {0x1E, 0x0E};
    if (compressed) return {0x1C, 0x0C};
    return {0x1B, 0x0B};
}

// Builds the line cell by cell to match the headings: mark, 8 for the name, 3 for the extension, 5
// for the type, 10 for the size, then date and time, with blanks between, 51 characters in all.
// Changing a width here shifts the columns that ShowHeading and the long-name view count on.
std::string FormatListLine(const tagNTDIR &e)
{
    // The name fields need not end in a NUL when full, so they are copied into zeroed buffers one
    // byte longer: eight characters still leave a terminator for the %s below.
    char name[9] = {}, ext[4] = {};
    std::memcpy(name, e.bFileName, strnlen(e.bFileName, 8));
    std::memcpy(ext, e.bExt, strnlen(e.bExt, 3));
    const uint16_t date = e.wDate, time = e.wTime;
    const int day = date & 0x1F;  // 0 .. 31, shown as it stands
    const int month = (date >> 5) & 0x0F;
    // The four-bit month can also be 0 or 13 to 15; those take the thirteenth entry, "err", which
    // keeps the column three cells wide.
    const char *mon = month >= 1 && month <= 12 ? Months[month - 1] : Months[12];
    const int year = 1980 + (date >> 9);
    // The time is packed as hour, minute and half-seconds in 5, 6 and 5 bits: 0x7BCF gives 15, 30
    // and 15, shown as 15:30:30. An hour above 23 is shown as 0.
    int hour = time >> 11;
    if (hour < 1 || hour > 23) hour = 0;
    int minute = (time >> 5) & 0x3F;
    if (minute < 1 || minute > 60) minute = 0;
    int second = 2 * (time & 0x1F);
    if (second < 1 || second > 60) second = 0;

    // Ten cells of size: bytes while they fit, else the first unit in which
    // the size fits nine digits.
    char size[24];
    const unsigned long long bytes = NtEntrySize(e);
    // 9999999999 is the largest number of ten digits. One byte more, 10000000000, is shifted once
    // to 9765625 and shown with a K, right-aligned in the same ten cells. The loop ends at T at
    // the latest, so the index stays inside kUnits.
    if (bytes <= 9999999999ull) {
        std::snprintf(size, sizeof size, "%10llu", bytes);
    } else {
        static const char kUnits[] = "KMGT";
        unsigned long long v = bytes;
        int u = 0;
        for (;; ++u) {
            v >>= 10;
            if (v <= 999999999ull || u == 3) break;
        }
        std::snprintf(size, sizeof size, "%9llu%c", v, kUnits[u]);
    }
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%c%-8s %-3s %s %s %2d %3s %4d %02d:%02d:%02d",
                                SelectMark(e.bIsSelected), name, ext,
                                (e.bAttribute & 0x10) ? "<dir>" : "     ", size, day, mon, year,
                                hour, minute, second);
    // snprintf returns the length it wanted to write, or a negative value on failure; the clamp
    // turns either into a count from 0 to 51, inside the buffer.
    std::string out(line, size_t(std::clamp(n, 0, kListCells - 1)));
    out.resize(kListCells, '\0');  // the last cell is a NUL (shows blank)
    return out;
}

// A handle of 0 means that there is no store, which CleanUp and the tree moves test for, and a
// sort key of -1 means that no heading is marked.
CExplorerDisplay::CExplorerDisplay()
    : m_pAscending(nullptr),
      m_IsDescending(0),
      m_pSearchString{},
      m_lSelectedTreeItems(0),
      m_lSelectedListItems(0),
      m_SortedOn(-1),
      m_TreeDisplayInvalid(0),
      m_ListDisplayInvalid(0),
      m_botMesLen(0),
      m_TreeRowCounter(0),
      m_ListRowCounter(0),
      m_CurrentView(0),
      m_TreeHandle(0),
      m_dwTreeOffset(0),
      m_dwTreeLength(0),
      m_ListHandle(0),
      m_dwListOffset(0),
      m_dwListLength(0),
      m_CurrentTreeItem(),
      m_CurrentListItem(),
      m_pVolume(nullptr),
      m_pFilters(nullptr),
      m_pMenuTables(nullptr)
{
}

CExplorerDisplay::~CExplorerDisplay()
{
    // The screen of a Run left early is not put back here: Run does that.
    m_pScreenBuffer.Forget();
    m_pCaptionBuff.Forget();
    CleanUp();
}

// Releases both stores and zeroes handles, offsets and lengths, so a second call does nothing
// more. Create calls it before building and after a failed allocation, the destructor at the end.
void CExplorerDisplay::CleanUp()
{
    if (m_TreeHandle) ReleaseMemory(m_TreeHandle);
    if (m_ListHandle) ReleaseMemory(m_ListHandle);
    m_TreeHandle = m_ListHandle = 0;
    m_dwTreeOffset = m_dwTreeLength = 0;
    m_dwListOffset = m_dwListLength = 0;
}

// ---- store records ----

void CExplorerDisplay::ReadTree(uint32_t offset, tagTree &t) const
{
    // Offsets are in bytes, not record numbers: a caller steps by kTreeRecordSize and has to keep
    // the offset below the store's length.
    RestoreFromXMS(m_TreeHandle, &t, offset, kTreeRecordSize);
}

void CExplorerDisplay::WriteTree(uint32_t offset, const tagTree &t) const
{
    // SaveToXMS gets the address of a writable copy, so the caller's const record is not handed
    // out.
    tagTree copy = t;
    SaveToXMS(m_TreeHandle, &copy, offset, kTreeRecordSize);
}

void CExplorerDisplay::ReadList(uint32_t offset, tagNTDIR &e) const
{
    RestoreFromXMS(m_ListHandle, &e, offset, kListRecordSize);
}

void CExplorerDisplay::WriteList(uint32_t offset, const tagNTDIR &e) const
{
    tagNTDIR copy = e;
    SaveToXMS(m_ListHandle, &copy, offset, kListRecordSize);
}

// ---- building ----

int CExplorerDisplay::Create(NTFileSys *volume)
{
    CleanUp();
    m_pVolume = volume;
    // Zeroed before the test for a volume, so a call without one leaves nothing of the last volume
    // behind. The root node below also relies on it: the fields not set there, its TreeLevel among
    // them, stay 0.
    std::memset(&m_CurrentTreeItem, 0, sizeof m_CurrentTreeItem);
    std::memset(&m_CurrentListItem, 0, sizeof m_CurrentListItem);
    if (!volume) return 0;
    // A volume shown here shows its messages and progress here too.
    volume->SetReporter(&ScreenReporter());
    const uint32_t root = volume->GetRootCluster();
    volume->FillDirEntriesForParentID(root, m_ListHandle, m_dwListLength, 0);

    // Room for one node per pool entry.
    const uint64_t entries = volume->GetDirSize() / kListRecordSize;
    // The size is asked for in units of 1024 bytes. The added 1 covers the remainder the division
    // drops and keeps the request above 0 for a volume without entries.
    m_TreeHandle = AllocateMemory(unsigned(entries * kTreeRecordSize / 1024 + 1));
    if (!m_TreeHandle) {
        CleanUp();
        // The stores are already released here, so the box comes up with both panes' lengths at 0.
        ErrorBox("Error Allocating Memory -> Create()");
        return 0;
    }
    tagTree &r = m_CurrentTreeItem;
    r.bTreeBranches[0] = kTreeLastBranch;
    std::strcpy(r.bName, "Root");
    r.dwId = root;
    r.IsLast = 1;
    r.IsExpanded = 1;
    // FindChild counts into plain locals, which are then copied to the record's own fields for the
    // marker and the status line.
    uint32_t dirs = 0, files = 0, deleted = 0;
    volume->FindChild(root, dirs, files, deleted);
    r.dwDirChilds = dirs;
    r.dwFileChilds = files;
    r.dwDeletedChilds = deleted;
    // The root goes in as record 0 and is counted in the length before its children are filled in
    // behind it, from the second record on.
    WriteTree(0, r);
    m_dwTreeLength = kTreeRecordSize;
    volume->FillTreeForParentID(&r, m_TreeHandle, kTreeRecordSize, m_dwTreeLength, 0);

    // A new tree and list: no marks, cursors at the top, the tree view.
    m_lSelectedTreeItems = m_lSelectedListItems = 0;
    m_dwTreeOffset = m_dwListOffset = 0;
    m_TreeRowCounter = m_ListRowCounter = 0;
    m_CurrentView = 0;
    m_SortedOn = -1;
    m_TreeDisplayInvalid = m_ListDisplayInvalid = 1;
    volume->SetToExplorerView(1);
    return 1;
}

void CExplorerDisplay::FillAndDisplayList()
{
    // The old store is released and its handle and length zeroed before the fill. Without a volume
    // the length stays 0 and the pane is simply cleared.
    if (m_ListHandle) ReleaseMemory(m_ListHandle);
    m_ListHandle = 0;
    m_dwListLength = 0;
    const uint32_t id = m_CurrentTreeItem.dwId;
    if (m_pVolume)
        m_pVolume->FillDirEntriesForParentID(id, m_ListHandle, m_dwListLength,
                                             m_CurrentTreeItem.bIsDeleted);
    m_SortedOn = -1;
    ShowHeading(m_SortedOn);  // no heading stays marked as the sort key
    // An empty list has no record: nothing of the last directory stays.
    if (m_dwListLength == 0) std::memset(&m_CurrentListItem, 0, sizeof m_CurrentListItem);
    DisplayInitialList();
}

// ---- drawing ----

void CExplorerDisplay::ShowTreeItem(signed char cursor)
{
    const tagTree &t = m_CurrentTreeItem;
    // The fourth flag that picks the colours is bIsBroken, for list entries as well.
    const EntryColours c = EntryKindColours(t.bIsDeleted, t.bOverWritten, t.IsHanging, t.bIsBroken);
    const uint8_t nameAttr = cursor ? c.cursor : c.normal;
    const int row = kFirstRow + m_TreeRowCounter;
    writechar(row, kTreeLeft, nameAttr, uint8_t(SelectMark(t.IsSelected)));

    const uint32_t dirs = t.dwDirChilds;
    const bool marker = dirs > 0;
    // In the long-name view the node's long name takes the place of its 8.3
    // name; the branches leave it as much room as they leave an 8.3 name.
    const std::string nameText = m_bLongNameView ? ShownNameOf(t) : std::string();
    const int nameLen = nameText.empty() ? int(strnlen(t.bName, sizeof t.bName - 1))
                                         : std::min(Utf8Cells(nameText), int(sizeof t.bName - 1));
    int prefixLen = int(strnlen(t.bTreeBranches, sizeof t.bTreeBranches));
    const char *prefix = t.bTreeBranches;
    // Columns 2-26 hold the line: a deep node keeps the right end of its
    // branches, so its marker and name stay in the pane.
    const int room = std::max(0, kTreeRight - kTreeLeft - (marker ? 1 : 0) - nameLen);
    if (prefixLen > room) {
        prefix += prefixLen - room;
        prefixLen = room;
    }
    int col = kTreeLeft + 1;
    writestrng(row, col, cursor ? kBranchCursorAttr : kBranchAttr, prefix, prefixLen);
    col += prefixLen;
    if (marker) {
        // In CP437 0x11 points left, for a node that can be contracted, and 0x10 points right, for
        // one that can be expanded.
        writechar(row, col, cursor ? kMarkerCursorAttr : kMarkerAttr, t.IsExpanded ? 0x11 : 0x10);
        ++col;
    }
    if (nameText.empty()) {
        writestrng(row, col, nameAttr, t.bName, nameLen);
        col += nameLen;
    } else {
        // The long name in what the line leaves of the pane, cut with "…".
        const int room = std::max(0, kTreeRight + 1 - col);
        const std::string fitted = FitUtf8(nameText, room);
        col += writeutf8(row, col, nameAttr, fitted, std::min(Utf8Cells(fitted), room));
    }
    // The test keeps a line that already reaches column 26 from giving clrwin a left edge beyond
    // its right one.
    if (col <= kTreeRight) clrwin(row, col, row, kTreeRight, nameAttr, 0);
}

// Draws m_CurrentListItem on row m_ListRowCounter. The whole line is written first, and the
// long-name view then overwrites its name and extension cells, 29 to 40, leaving mark, size and
// date as they are.
void CExplorerDisplay::ShowListItem(signed char cursor)
{
    const tagNTDIR &e = m_CurrentListItem;
    const EntryColours c = EntryKindColours(e.bIsDeleted, e.bOverWritten, e.bIsHanging, e.bIsBroken);
    const std::string line = FormatListLine(e);
    const int row = kFirstRow + m_ListRowCounter;
    const uint8_t attr = cursor ? c.cursor : c.normal;
    writestrng(row, kListLeft, attr, line.data(), kListCells);
    // The long-name view: the name and extension columns together hold the
    // long name (the 8.3 name where there is none), cut with "…".
    if (m_bLongNameView)
        writeutf8(row, kListNameLeft, attr, FitUtf8(ShownNameOf(e), kListNameCells), kListNameCells);
}

// Draws records from offset on, starting at a pane row, until the pane or the store ends, and
// returns the number of rows drawn. The row counter is put back afterwards but m_CurrentTreeItem
// is not: it keeps the last record drawn, so a caller that needs the cursor's record must read it
// again, as RefreshTree does.
int CExplorerDisplay::DrawTreeRows(uint32_t offset, int row)
{
    if (row < 0 || row >= kPaneLines || offset >= m_dwTreeLength) return 0;
    // The count is capped by the rows left in the pane, which also keeps the read inside recs.
    const uint32_t n = std::min<uint32_t>(uint32_t(kPaneLines - row),
                                          (m_dwTreeLength - offset) / kTreeRecordSize);
    tagTree recs[kPaneLines];
    RestoreFromXMS(m_TreeHandle, recs, offset, n * kTreeRecordSize);
    const signed char saved = m_TreeRowCounter;
    for (uint32_t i = 0; i < n; ++i) {
        m_CurrentTreeItem = recs[i];
        m_TreeRowCounter = static_cast<signed char>(row + int(i));
        ShowTreeItem(0);
    }
    m_TreeRowCounter = saved;
    return int(n);
}

// The list's counterpart of DrawTreeRows, with the same effect: m_CurrentListItem is left at the
// last record drawn.
int CExplorerDisplay::DrawListRows(uint32_t offset, int row)
{
    if (row < 0 || row >= kPaneLines || offset >= m_dwListLength) return 0;
    const uint32_t n = std::min<uint32_t>(uint32_t(kPaneLines - row),
                                          (m_dwListLength - offset) / kListRecordSize);
    tagNTDIR recs[kPaneLines];
    RestoreFromXMS(m_ListHandle, recs, offset, n * kListRecordSize);
    const signed char saved = m_ListRowCounter;
    for (uint32_t i = 0; i < n; ++i) {
        m_CurrentListItem = recs[i];
        m_ListRowCounter = static_cast<signed char>(row + int(i));
        ShowListItem(0);
    }
    m_ListRowCounter = saved;
    return int(n);
}

// Redraws from the cursor row down and leaves the rows above alone. That is enough after expanding
// or contracting, which change only what follows the cursor's node, and after a page move, which
// puts the cursor on row 0.
void CExplorerDisplay::DisplayTree()
{
    if (!m_TreeDisplayInvalid) return;
    m_TreeDisplayInvalid = 0;
    clrwin(kFirstRow + m_TreeRowCounter, kTreeLeft, kFirstRow + kPaneLines - 1, kTreeRight,
           kEmptyAttr, ' ');
    DrawTreeRows(m_dwTreeOffset, m_TreeRowCounter);
}

// Works like DisplayTree but draws first and then clears only the rows below the last one drawn.
// With an empty list nothing is drawn and everything from the cursor row down is cleared.
void CExplorerDisplay::DisplayList()
{
    if (!m_ListDisplayInvalid) return;
    m_ListDisplayInvalid = 0;
    const int drawn = DrawListRows(m_dwListOffset, m_ListRowCounter);
    clrwin(kFirstRow + m_ListRowCounter + drawn, kListLeft, kFirstRow + kPaneLines - 1, kListRight,
           kEmptyAttr, ' ');
}

// Setting the flag first is what makes DisplayList draw; without it the call would return at once.
void CExplorerDisplay::DisplayInitialList()
{
    m_dwListOffset = 0;
    m_ListRowCounter = 0;
    m_ListDisplayInvalid = 1;
    DisplayList();
}

// Redraws the whole pane without moving the cursor. The top record is found by going back one
// record per row above the cursor: with the cursor on the eighth record and on row 3, drawing
// starts at the fifth. The cursor's record is read back at the end because drawing has replaced
// it.
void CExplorerDisplay::RefreshTree()
{
    const uint32_t back = uint32_t(std::max<int>(m_TreeRowCounter, 0)) * kTreeRecordSize;
    const uint32_t top = m_dwTreeOffset >= back ? m_dwTreeOffset - back : 0;
    const int drawn = DrawTreeRows(top, 0);
    // Rows past the end of a store that became shorter hold nothing now.
    clrwin(kFirstRow + drawn, kTreeLeft, kFirstRow + kPaneLines - 1, kTreeRight, kEmptyAttr, ' ');
    if (m_dwTreeOffset < m_dwTreeLength) ReadTree(m_dwTreeOffset, m_CurrentTreeItem);
}

void CExplorerDisplay::RefreshList()
{
    const uint32_t back = uint32_t(std::max<int>(m_ListRowCounter, 0)) * kListRecordSize;
    const uint32_t top = m_dwListOffset >= back ? m_dwListOffset - back : 0;
    const int drawn = DrawListRows(top, 0);
    clrwin(kFirstRow + drawn, kListLeft, kFirstRow + kPaneLines - 1, kListRight, kEmptyAttr, ' ');
    if (m_dwListOffset < m_dwListLength) ReadList(m_dwListOffset, m_CurrentListItem);
}

// ---- cursor moves ----

void CExplorerDisplay::ScrollTreeUp()
{
    if (m_TreeRowCounter >= 0) return;
    movetext(kTreeLeft, kFirstRow, kTreeRight, kFirstRow + kPaneLines - 2, kTreeLeft, kFirstRow + 1);
    m_TreeRowCounter = 0;
}

// The mirror of ScrollTreeUp, for a row past kPageLines: the lines move up by one and the cursor
// stays on the bottom row.
void CExplorerDisplay::ScrollTreeDown()
{
    if (m_TreeRowCounter <= kPageLines) return;
    movetext(kTreeLeft, kFirstRow + 1, kTreeRight, kFirstRow + kPaneLines - 1, kTreeLeft, kFirstRow);
    m_TreeRowCounter = kPageLines;
}

// Column 79 is left out of the move; it holds the blank last cell of each line, so nothing visible
// is missed.
void CExplorerDisplay::ScrollListUp()
{
    if (m_ListRowCounter >= 0) return;
    movetext(kListLeft, kFirstRow, kListScrollRight, kFirstRow + kPaneLines - 2, kListLeft,
             kFirstRow + 1);
    m_ListRowCounter = 0;
}

void CExplorerDisplay::ScrollListDown()
{
    if (m_ListRowCounter <= kPageLines) return;
    movetext(kListLeft, kFirstRow + 1, kListScrollRight, kFirstRow + kPaneLines - 1, kListLeft,
             kFirstRow);
    m_ListRowCounter = kPageLines;
}

// Moves offset and row by one record and scrolls if the row leaves the pane. Neither the record is
// read nor a line drawn here; that is left to the caller.
void CExplorerDisplay::TreeUp()
{
    if (m_dwTreeOffset == 0) return;
    m_dwTreeOffset -= kTreeRecordSize;
    --m_TreeRowCounter;
    ScrollTreeUp();
}

void CExplorerDisplay::TreeDown()
{
    // Stops on the last record: in a store of five, the fifth begins four record sizes in, and one
    // more reaches the length. The sum is taken in 64 bits so that it cannot wrap, and an empty
    // store stops here too.
    if (uint64_t(m_dwTreeOffset) + kTreeRecordSize >= m_dwTreeLength) return;
    m_dwTreeOffset += kTreeRecordSize;
    ++m_TreeRowCounter;
    ScrollTreeDown();
}

namespace {

// The page moves of a pane: its cursor offset, cursor row and redraw flag,
// the bytes in its store and the size of its records. Each puts the cursor
// on the top row and has the pane redrawn.
void PageUp(uint32_t &offset, signed char &row, signed char &invalid, uint32_t step)
{
    if (offset == 0) return;
    const uint32_t page = kPageLines * step;
    // Compared before subtracting, since the offset is unsigned and would wrap below 0; less than
    // a page from the start, the move ends on the first record.
    offset = offset > page ? offset - page : 0;
    row = 0;
    invalid = 1;
}

void PageDown(uint32_t &offset, signed char &row, signed char &invalid, uint32_t length,
              uint32_t step)
{
    // On the last record, or in an empty store, nothing changes. Past this test the store holds at
    // least one record after the cursor, so length - step below cannot wrap and is the furthest
    // the move can go.
    if (uint64_t(offset) + step >= length) return;
    offset = uint32_t(std::min<uint64_t>(uint64_t(offset) + kPageLines * step, length - step));
    row = 0;
    invalid = 1;
}

void PageHome(uint32_t &offset, signed char &row, signed char &invalid)
{
    offset = 0;
    row = 0;
    invalid = 1;
}

// End: the first line of the last page.
void PageEnd(uint32_t &offset, signed char &row, signed char &invalid, uint32_t length,
             uint32_t step)
{
    const uint32_t page = kPageLines * step;
    // A store of no more than kPageLines records has a single page, so End puts the cursor on its
    // first record there.
    offset = length > page ? length - page : 0;
    row = 0;
    invalid = 1;
}

}  // namespace

void CExplorerDisplay::TreePgUp()
{
    PageUp(m_dwTreeOffset, m_TreeRowCounter, m_TreeDisplayInvalid, kTreeRecordSize);
}

void CExplorerDisplay::TreePgDn()
{
    PageDown(m_dwTreeOffset, m_TreeRowCounter, m_TreeDisplayInvalid, m_dwTreeLength,
             kTreeRecordSize);
}

void CExplorerDisplay::TreeHome() { PageHome(m_dwTreeOffset, m_TreeRowCounter, m_TreeDisplayInvalid); }

void CExplorerDisplay::TreeEnd()
{
    PageEnd(m_dwTreeOffset, m_TreeRowCounter, m_TreeDisplayInvalid, m_dwTreeLength,
            kTreeRecordSize);
}

void CExplorerDisplay::ListUp()
{
    if (m_dwListOffset == 0) return;
    m_dwListOffset -= kListRecordSize;
    --m_ListRowCounter;
    ScrollListUp();
}

void CExplorerDisplay::ListDown()
{
    if (uint64_t(m_dwListOffset) + kListRecordSize >= m_dwListLength) return;
    m_dwListOffset += kListRecordSize;
    ++m_ListRowCounter;
    ScrollListDown();
}

void CExplorerDisplay::ListPgUp()
{
    PageUp(m_dwListOffset, m_ListRowCounter, m_ListDisplayInvalid, kListRecordSize);
}

void CExplorerDisplay::ListPgDn()
{
    PageDown(m_dwListOffset, m_ListRowCounter, m_ListDisplayInvalid, m_dwListLength,
             kListRecordSize);
}

void CExplorerDisplay::ListHome() { PageHome(m_dwListOffset, m_ListRowCounter, m_ListDisplayInvalid); }

void CExplorerDisplay::ListEnd()
{
    PageEnd(m_dwListOffset, m_ListRowCounter, m_ListDisplayInvalid, m_dwListLength,
            kListRecordSize);
}

// Moves the cursor forward to the record at p; a p at or before the cursor is ignored. If the
// target is still in the pane the row moves by the number of records between, so four records on
// from row 5 is row 9. Otherwise the target becomes the top row and the pane is marked for
// redrawing. The distance p - offset must be a whole number of records.
void CExplorerDisplay::MoveCursorTo(uint32_t p, uint32_t &offset, signed char &row,
                                    signed char &invalid, uint32_t size)
{
    if (p <= offset) return;
    if (uint64_t(p) > uint64_t(offset) + uint64_t(kPageLines - row) * size) {
        invalid = 1;
        row = 0;
    } else {
        row = static_cast<signed char>(row + int((p - offset) / size));
    }
    offset = p;
}

// Also goes backwards, which MoveCursorTo does not. From row 5, three records back is row 2 and no
// redraw is needed; six back lies above the pane, so the target goes to row 0 and the pane is
// redrawn.
void CExplorerDisplay::MoveCursorToFound(uint32_t p, uint32_t &offset, signed char &row,
                                         signed char &invalid, uint32_t size)
{
    if (p >= offset) {
        MoveCursorTo(p, offset, row, invalid, size);
        return;
    }
    const uint64_t top = uint64_t(std::max<int>(row, 0)) * size;
    if (uint64_t(offset) - p <= top) {
        row = static_cast<signed char>(row - int((offset - p) / size));
    } else {
        invalid = 1;
        row = 0;
    }
    offset = p;
}

// ---- expanding and contracting ----

namespace {

// Expands the node at offset when it has subdirectories and is not expanded
// yet; the node is unmarked (its contents show instead). True when done.
bool ExpandNodeAt(CExplorerDisplay &x, uint32_t offset, tagTree &node)
{
    // The node is read before any test, so the caller gets the record even when the result is
    // false; TreeRight counts on that.
    RestoreFromXMS(x.m_TreeHandle, &node, offset, kTreeRecordSize);
    const uint32_t dirs = node.dwDirChilds;
    if (dirs == 0 || node.IsExpanded) return false;
    x.WriteProgressCaption("Loading Tree...");
    PlatformPresent();
    // The children go in directly behind the node, so its own offset stays valid for the save
    // below, while those of the records after it move.
    x.m_pVolume->FillTreeForParentID(&node, x.m_TreeHandle, offset + kTreeRecordSize,
                                     x.m_dwTreeLength, node.bIsDeleted);
    // The second call takes the caption away again: WriteProgressCaption works as a switch, so the
    // two calls must stay paired.
    x.WriteProgressCaption(nullptr);
    node.IsExpanded = 1;
    node.IsSelected = 0;
    SaveToXMS(x.m_TreeHandle, &node, offset, kTreeRecordSize);
    x.m_TreeDisplayInvalid = 1;
    return true;
}

}  // namespace

// The node is copied to m_CurrentTreeItem whether or not it was expanded, so the current record
// matches the cursor afterwards.
void CExplorerDisplay::TreeRight()
{
    if (!m_TreeHandle || m_dwTreeOffset >= m_dwTreeLength) return;
    tagTree node;
    ExpandNodeAt(*this, m_dwTreeOffset, node);
    m_CurrentTreeItem = node;
}

// Takes the records below the node out of the store and clears its expanded flag. The node lies
// before them, so the cursor's offset still holds. A node without subdirectories or already
// contracted is only read into m_CurrentTreeItem.
void CExplorerDisplay::TreeLeft()
{
    if (!m_TreeHandle || m_dwTreeOffset >= m_dwTreeLength) return;
    tagTree node;
    ReadTree(m_dwTreeOffset, node);
    m_CurrentTreeItem = node;
    const uint32_t dirs = node.dwDirChilds;
    if (dirs == 0 || !node.IsExpanded) return;
    m_pVolume->ContractTree(m_TreeHandle, m_dwTreeOffset + kTreeRecordSize, m_dwTreeLength,
                            node.TreeLevel);
    node.IsExpanded = 0;
    WriteTree(m_dwTreeOffset, node);
    m_CurrentTreeItem = node;
    m_TreeDisplayInvalid = 1;
}

// Expands the cursor's node and everything below it in one forward walk. Children are inserted
// right behind their parent, so the next step reaches them and expands them in turn; no recursion
// is needed. The walk ends at the first record whose level is not deeper than the starting node's,
// at the end of the store, or on Esc.
void CExplorerDisplay::ExpandAll()
{
    if (!m_TreeHandle || m_dwTreeOffset >= m_dwTreeLength) return;
    tagTree node;
    ReadTree(m_dwTreeOffset, node);
    const uint8_t level = node.TreeLevel;
    uint32_t offset = m_dwTreeOffset;
    for (;;) {
        ExpandNodeAt(*this, offset, node);
        offset += kTreeRecordSize;
        if (offset >= m_dwTreeLength) break;
        ReadTree(offset, node);
        if (node.TreeLevel <= level) break;
        // Keys are looked at between two nodes, so Esc leaves each node either fully expanded or
        // untouched. Any other key is swallowed.
        if (KbHit()) {
            const int c = KbGetch();
            if (c == kKeyEsc) break;
            if (c == 0) KbGetch();  // the scan code of a dropped extended key
        }
    }
    // Needed even when Esc ended the walk, as the nodes expanded until then are already in the
    // store. It also reads the cursor's record back into m_CurrentTreeItem.
    RefreshTree();
}

// Searches the store forward from the byte offset from and returns the offset of the first record
// with this id. Directories under contracted nodes are not in the store and so are not found. The
// result 0 stands for "not found" but is also the root's offset, so a caller looking for the root
// has to tell the two apart.
uint32_t CExplorerDisplay::LocateTreeItemWithGivenId(uint32_t id, uint32_t from)
{
    tagTree chunk[kChunk];
    for (uint32_t p = from; p < m_dwTreeLength;) {
        const uint32_t n = std::min<uint32_t>(kChunk, (m_dwTreeLength - p) / kTreeRecordSize);
        if (n == 0) break;
        RestoreFromXMS(m_TreeHandle, chunk, p, n * kTreeRecordSize);
        for (uint32_t i = 0; i < n; ++i, p += kTreeRecordSize) {
            const uint32_t at = chunk[i].dwId;
            if (at == id) return p;
        }
    }
    return 0;
}

// ---- marks ----

int32_t CExplorerDisplay::GetSelectedItems() const
{
    // View 0 is the tree; any other value counts as the list.
    return m_CurrentView == 0 ? m_lSelectedTreeItems : m_lSelectedListItems;
}

// Sets or clears the mark of each node in the store and counts the marks afresh, since expanded
// nodes are skipped and the total cannot be taken from the store's length.
void CExplorerDisplay::SelectAllTreeItems(signed char f)
{
    m_lSelectedTreeItems = 0;
    tagTree chunk[kChunk];
    for (uint32_t p = 0; p < m_dwTreeLength;) {
        const uint32_t n = std::min<uint32_t>(kChunk, (m_dwTreeLength - p) / kTreeRecordSize);
        if (n == 0) break;
        RestoreFromXMS(m_TreeHandle, chunk, p, n * kTreeRecordSize);
        for (uint32_t i = 0; i < n; ++i) {
            // An expanded node is never marked: its contents show instead.
            chunk[i].IsSelected = chunk[i].IsExpanded ? 0 : f;
            if (chunk[i].IsSelected) ++m_lSelectedTreeItems;
        }
        SaveToXMS(m_TreeHandle, chunk, p, n * kTreeRecordSize);
        p += n * kTreeRecordSize;
    }
    RefreshTree();
}

// Each list record takes the mark, so the count follows from the length of the store, unlike in
// the tree.
void CExplorerDisplay::SelectAllListItems(signed char f)
{
    tagNTDIR chunk[kChunk];
    for (uint32_t p = 0; p < m_dwListLength;) {
        const uint32_t n = std::min<uint32_t>(kChunk, (m_dwListLength - p) / kListRecordSize);
        if (n == 0) break;
        RestoreFromXMS(m_ListHandle, chunk, p, n * kListRecordSize);
        for (uint32_t i = 0; i < n; ++i) chunk[i].bIsSelected = f;
        SaveToXMS(m_ListHandle, chunk, p, n * kListRecordSize);
        p += n * kListRecordSize;
    }
    m_lSelectedListItems = f ? int32_t(m_dwListLength / kListRecordSize) : 0;
    RefreshList();
}

// ---- heading, status and bottom lines ----

void CExplorerDisplay::ShowHeading(signed char key)
{
    struct Heading {
        int col;
        const char *text;
    };
    static const Heading kHeadings[] = {{29, "Name"}, {38, "Ext"},  {42, "Type"},
                                        {54, "Size"}, {62, "Date"}, {73, "Time"}};
    for (const Heading &h : kHeadings)
        writestrng(2, h.col, kStatusAttr, h.text, int(std::strlen(h.text)));
    if (key < 0 || key > 3) return;
    // Keys 0 and 1 are the first two headings; from 2 on the index skips "Type", so 2 is "Size"
    // and 3 is "Date".
    const Heading &h = kHeadings[key < 2 ? key : key + 1];  // "Type" is never a key
    writestrng(2, h.col, 0x8C, h.text, int(std::strlen(h.text)));
}

// Takes the counts from m_CurrentTreeItem, so that must hold the cursor's record when this is
// called, not one left over from drawing.
void CExplorerDisplay::ShowStatusNUpdateScrollBars()
{
    const unsigned long dirs = uint32_t(m_CurrentTreeItem.dwDirChilds);
    const unsigned long files = uint32_t(m_CurrentTreeItem.dwFileChilds);
    const unsigned long deleted = uint32_t(m_CurrentTreeItem.dwDeletedChilds);
    char line[128];
    std::snprintf(line, sizeof line,
                  "%c %c to Expand/Shrink Tree \xB3%4lu Dir(s) %4lu File(s) Deleted %-4lu", 0x1A,
                  0x1B, dirs, files, deleted);
    // Padded up to the "Wait..." mark, so a shorter count leaves no digits
    // of a longer one behind.
    std::string text(line);
    // The resize also cuts a line that large counts make longer than 72 cells, so it cannot run
    // into the "Wait..." mark at column 73.
    text.resize(kStatusCells, ' ');
    writestrng(24, 1, kStatusAttr, text.data(), kStatusCells);
    if (m_pTreeBar) {
        // The bar runs over cursor offsets, so its upper end is the offset of the last record, or
        // 0 for an empty store, where the subtraction would wrap.
        m_pTreeBar->SetHiVal(m_dwTreeLength >= kTreeRecordSize ? m_dwTreeLength - kTreeRecordSize : 0);
        m_pTreeBar->UpdateScrollBar(m_dwTreeOffset);
    }
    if (m_pListBar) {
        m_pListBar->SetHiVal(m_dwListLength >= kListRecordSize ? m_dwListLength - kListRecordSize : 0);
        m_pListBar->UpdateScrollBar(m_dwListOffset);
    }
}

void CExplorerDisplay::ShowWaitMessage(signed char on)
{
    // The blanks are as wide as the text, so switching the message off erases it completely.
    writestrng(24, 73, kStatusAttr, on ? "Wait..." : "       ", 7);
}

// Switches the caption on and off: the first call saves columns 1 to 40 of row 25 and writes the
// text, the next restores them whatever text it is given. Two calls with different texts therefore
// do not replace one caption by another.
void CExplorerDisplay::WriteProgressCaption(const char *text)
{
    if (m_pCaptionBuff.IsSaved()) {
        m_pCaptionBuff.Restore();
        return;
    }
    m_pCaptionBuff.Save(1, 25, 40, 25);
    clrwin(25, 1, 25, 40, kBottomAttr, ' ');
    if (text) writestrng(25, 1, kBottomAttr, text, int(strnlen(text, 40)));
}

// The text passed in is not used; the call just blanks the hint area. ToggleLongNameView uses this
// to clear the row before a name is written there.
void CExplorerDisplay::ShowHelp(const char *)
{
    clrwin(25, 1, 25, 52, kBottomAttr, ' ');
}

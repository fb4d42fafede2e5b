// The explorer: the two-pane browser of one opened NTFS volume.
//
// The whole 80 x 25 screen: the menu bar on row 1 (File, Tools, Sort,
// Help), the heading row 2, the directory tree in columns 1-26 of rows 3-23
// with its scroll bar in column 27, the entries of the directory under the
// tree cursor in columns 28-79 with their scroll bar in column 80, the
// status line on row 24 and the bottom line on row 25.
//
// Neither pane lives in working memory: the tree is a store of 84-byte
// tagTree records in display order (every expanded node followed by its
// subtree), the list a store of 44-byte tagNTDIR records, and the panes
// read back only the records they draw.
//
// How the volume selection uses it:
//
//     CExplorerDisplay explorer;
//     if (explorer.Create(volume))   // 0: the tree store could not be had
//         explorer.Run();            // until the exit question says "  Ok  "
//
// The explorer files: explorer_panes.cpp (stores, drawing, cursor moves,
// expanding, selection), explorer_loop.cpp (the key loop, the menus, Enter,
// showing deleted entries), explorer_tools.cpp (search, property sheet,
// long names, lost directories, help, about, legend, shell, licence),
// explorer_view.cpp (a file's contents in the viewer).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/nt.h"
#include "ui/list.h"
#include "ui/menu.h"
#include "ui/screen.h"

class Filters;
struct ExplorerMenuTables;

// Record sizes of the two stores, and the lines of a pane.
constexpr uint32_t kTreeRecordSize = sizeof(tagTree);   // 84
constexpr uint32_t kListRecordSize = sizeof(tagNTDIR);  // 44
constexpr int kPaneLines = 21;                          // rows 3 .. 23
constexpr int kPageLines = 20;                          // a page move

// The month names of the date column; index 12 for a month outside 1-12.
extern const char *const Months[13];

// The attribute of an entry by its state flags, off and under the cursor.
struct EntryColours {
    uint8_t normal, cursor;
};
EntryColours EntryKindColours(signed char deleted, signed char overwritten, signed char lost,
                              signed char compressed);

// The 52 cells of a list line (columns 28-79) for an entry: the mark, the
// 8.3 name and extension, "<dir>", the size, the date and the time. A size
// above 9,999,999,999 bytes is written in ten cells in KiB ("%9lluK"), else
// MiB, GiB or TiB, whichever first fits.
std::string FormatListLine(const tagNTDIR &e);

// The UTF-8 form of a name held in code page 437 (at most `size` bytes,
// ending at a NUL).
std::string Cp437NameToUtf8(const char *name, size_t size);
// UTF-8 text in lines of at most `cells` columns (a wide character takes
// two), cut between characters; a combining mark stays with the character
// it marks. Empty text gives one empty line.
std::vector<std::string> SplitUtf8Cells(const std::string &text, int cells);

// The exit question "Are You Sure to Exit": 27 for "  Ok  ", else 0.
uint8_t ExitFunc();
// The colour legend window.
void Legends();
// Hands the terminal to the user's shell until it ends.
void DosShell();
// The file viewer's title for an entry: its long name (UTF-8; the 8.3 name
// when it has none), and for a deleted file " - deleted", with
// ", overwritten" when its clusters are in use again.
std::string FileViewerTitle(const tagNTDIR &e, const std::string &longName);

class CExplorerDisplay {
public:
    CExplorerDisplay();
    ~CExplorerDisplay();
    CExplorerDisplay(const CExplorerDisplay &) = delete;
    CExplorerDisplay &operator=(const CExplorerDisplay &) = delete;

    // ---- panes (explorer_panes.cpp) ----
    // Builds the list of the root and the tree with the root expanded. 1, or
    // 0 after the error box when the tree store cannot be had (both stores
    // are released then and the explorer must not run).
    int Create(NTFileSys *volume);
    // Releases both stores.
    void CleanUp();
    // Redraw the pane from the cursor row down, when it is marked invalid.
    void DisplayTree();
    void DisplayList();
    // The list cursor to the first entry, top row; the list redrawn.
    void DisplayInitialList();
    // Reloads the list store for the node in m_CurrentTreeItem (unsorted)
    // and redraws the list.
    void FillAndDisplayList();
    // Redraw all 21 lines of the pane, then reread the record under the
    // cursor into the current copy.
    void RefreshTree();
    void RefreshList();
    // Draw m_CurrentTreeItem / m_CurrentListItem on the row of the pane's
    // row counter; nonzero = in the cursor's colours.
    void ShowTreeItem(signed char cursor);
    void ShowListItem(signed char cursor);
    void TreeUp();
    void TreeDown();
    void TreePgUp();
    void TreePgDn();
    void TreeHome();
    void TreeEnd();
    void ListUp();
    void ListDown();
    void ListPgUp();
    void ListPgDn();
    void ListHome();
    void ListEnd();
    // Bring a row counter that has left 0..20 back, moving the pane's lines
    // one row (ScrollXUp: the cursor went above the top row, the lines move
    // down; ScrollXDown: below the bottom row, the lines move up).
    void ScrollTreeUp();
    void ScrollTreeDown();
    void ScrollListUp();
    void ScrollListDown();
    // Expand / contract the node under the tree cursor; expand its whole
    // subtree (Esc between two nodes stops).
    void TreeRight();
    void TreeLeft();
    void ExpandAll();
    // Offset of the first tree record at or after `from` whose dwId is id;
    // 0 when there is none.
    uint32_t LocateTreeItemWithGivenId(uint32_t id, uint32_t from);
    // The mark counter of the pane with the cursor.
    int32_t GetSelectedItems() const;
    // Mark (1) or unmark (0) every line of the pane.
    void SelectAllTreeItems(signed char f);
    void SelectAllListItems(signed char f);
    void ShowHeading(signed char key);
    void ShowStatusNUpdateScrollBars();
    void ShowWaitMessage(signed char on);
    // Shows a caption on row 25, or takes the shown one away (text ignored).
    void WriteProgressCaption(const char *text);
    // Blanks the hint area of row 25 (columns 1-52).
    void ShowHelp(const char *text);

    // ---- the key loop (explorer_loop.cpp) ----
    // The modal loop; returns with the screen put back when the user has
    // confirmed the exit. Create must have succeeded.
    void Run();
    // Carries out item of the pad the menu reports (-1: nothing chosen).
    // 27 when the explorer is to end, else 0.
    int HandleMenuOptions(signed char item);
    // In the list view: opens the directory under the list cursor, or shows
    // the file under it (ViewContents).
    void EnterKey();
    // Shows the data of the file under the list cursor in the viewer, as a
    // save would write it, read only as far as the rows shown need
    // (explorer_view.cpp).
    void ViewContents();
    void ShowHideDeletedEntries();
    // The save flow (F2, "Save Files"): every marked line of the pane with
    // the cursor, with all below it, into a directory the user chooses.
    void HandleF2Key();

    // ---- long names (explorer_names.cpp) ----
    // The long name of a list entry or a tree node in UTF-8; empty when it
    // has none (a lost directory, the root).
    std::string LongNameOf(const tagNTDIR &e) const;
    std::string LongNameOf(const tagTree &t) const;
    // The name the long-name view shows: the long name, else the 8.3 name
    // ("BASE.EXT"), in UTF-8.
    std::string ShownNameOf(const tagNTDIR &e) const;
    std::string ShownNameOf(const tagTree &t) const;
    // F6: the panes between the 8.3 view and the long-name view.
    void ToggleLongNameView();
    // In the long-name view, the name of the entry under the cursor in the
    // hint area of row 25 (columns 1-52), in place of the label.
    void ShowCursorLongName();

    // ---- tools (explorer_tools.cpp) ----
    // Searches the pane with the cursor, from the line after the cursor
    // round to the cursor line, for a line whose 8.3 name or long name holds
    // the search text, letter case and accent encoding aside (1: ask for a
    // new text first).
    void HandleSearch(signed char ask);
    void SeeProperties();
    // The long name of the entry under the cursor in UTF-8 lines of at most
    // 40 columns (its 8.3 name when it has none); count = the lines.
    std::vector<std::string> GetLFN(uint8_t &count);
    void ShowLFN();
    void ShowLFN(const std::vector<std::string> &lines, uint8_t count);
    // The sector ranges of the list entry last drawn or under the list
    // cursor (Ctrl+F5, "View Links").
    void ViewLinks();
    // Finds further lost directories; 0, or 27 when the explorer cannot go
    // on (its stores could not be made again).
    int AttachHangigEntries();
    // Tools, "Deep Scan": the volume scanned for FILE records its MFT does
    // not account for (NTFileSys::DeepScan); what it finds is shown with the
    // deleted entries. Returns kKeyEsc when the explorer cannot go on.
    int DeepScanVolume();
    void HandleHelp();
    void AboutBox();
    void ViewLicense();

    // ---- data ----
    char *m_pAscending;             // label of Sort item 0, a buffer of Run
    signed char m_IsDescending;     // 0 ascending, 1 descending
    std::string m_pSearchString;    // the last search text (UTF-8, up to 15 characters)
    int32_t m_lSelectedTreeItems;   // marked tree nodes, never below 0
    int32_t m_lSelectedListItems;   // marked list entries, never below 0
    CScreenArea m_pCaptionBuff;     // row 25, columns 1-40, while a caption shows
    signed char m_SortedOn;         // -1 unsorted, 0 name, 1 ext, 2 size, 3 date
    std::unique_ptr<CScrollBar> m_pTreeBar, m_pListBar;  // while Run runs
    signed char m_TreeDisplayInvalid, m_ListDisplayInvalid;
    uint8_t m_botMesLen;            // length of the title on row 25 (27)
    signed char m_TreeRowCounter, m_ListRowCounter;  // cursor rows, 0 .. 20
    uint8_t m_CurrentView;          // 0 tree, 1 list
    uint16_t m_TreeHandle;
    uint32_t m_dwTreeOffset;        // node under the cursor (a multiple of 84)
    uint32_t m_dwTreeLength;        // bytes in use
    uint16_t m_ListHandle;
    uint32_t m_dwListOffset;        // entry under the cursor (a multiple of 44)
    uint32_t m_dwListLength;        // bytes in use
    tagTree m_CurrentTreeItem;      // the node under the cursor or last drawn
    tagNTDIR m_CurrentListItem;     // the entry under the cursor or last drawn
    NTFileSys *m_pVolume;           // not owned
    CMenus m_menu;
    Filters *m_pFilters;            // the filter editor of Run
    CScreenArea m_pScreenBuffer;    // the whole screen as Run found it
    ExplorerMenuTables *m_pMenuTables;  // the menu tables of Run

    // How F2 saves, set by whoever runs the explorer: files under their long
    // names (no LFN.DAT) instead of their 8.3 names; and the test of whether
    // a chosen directory lies on the disk being read (the save then asks
    // before writing there). Unset, no directory counts as on the disk.
    bool m_bSaveLongNames = false;
    std::function<bool(const std::string &)> m_SaveTargetOnSource;
    // The directory F2's path dialog opens on (--save-to); empty for the
    // current directory.
    std::string m_SaveStartDir;
    // The panes show long names (F6 switches; false: the 8.3 view).
    bool m_bLongNameView = false;

private:
    // Store records, one or a run of them.
    void ReadTree(uint32_t offset, tagTree &t) const;
    void WriteTree(uint32_t offset, const tagTree &t) const;
    void ReadList(uint32_t offset, tagNTDIR &e) const;
    void WriteList(uint32_t offset, const tagNTDIR &e) const;
    // Draw rows from the cursor row (or the top) for DisplayX / RefreshX.
    int DrawTreeRows(uint32_t offset, int row);
    int DrawListRows(uint32_t offset, int row);
    // A found record at offset p of the pane: on the page, the cursor moves
    // down to it; below the page, the page is redrawn with it on top.
    void MoveCursorTo(uint32_t p, uint32_t &offset, signed char &row, signed char &invalid,
                      uint32_t size);
    // The same for a record found anywhere in the pane's store: one above
    // the cursor on its page moves the cursor up to it, one above the page
    // is shown on the top line of a redrawn page.
    void MoveCursorToFound(uint32_t p, uint32_t &offset, signed char &row, signed char &invalid,
                           uint32_t size);
    // The first record of the pane with the cursor at or after index
    // `first` and before `end` whose names hold `needle` (folded); -1 when
    // none does.
    int64_t FindInPane(bool list, uint32_t first, uint32_t end, const std::string &needle);
    // The loop of Run: its set-up, what it shows between keys, and one key
    // read in either view.
    void CreateScrollBars();
    void CreateMenu(ExplorerMenuTables &tables, char *ascending);
    void DrawFrame();
    void ShowLoopState(ExplorerMenuTables &tables);
    void ReadKeyInTree(ExplorerMenuTables &tables, int &key, int &scan);
    void ReadKeyInList(ExplorerMenuTables &tables, int &key, int &scan);
    // One key (key, or its scan code after a 0): 27 when the explorer is
    // to end, else 0.
    int HandleKey(int key, int scan);
    int HandleAsciiKey(int key);
    int HandleScanKey(int scan);
    void SwitchView();
    void SetSortItems(bool enabled);
    void ToggleTreeMark();
    void ToggleListMark();
    void SortList(signed char item);
};

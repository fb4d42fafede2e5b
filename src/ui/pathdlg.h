// The path and file chooser: a modal dialog in which the user picks a
// directory, or a file in one, by browsing. Three framed panes side by side
// list the files of the working directory (filtered by a pattern), its
// subdirectories and the "drives" (the root and the writable mounted file
// systems); push buttons sit below them and the working directory has a line
// of its own. Paths are POSIX paths; a chosen directory ends with '/'.
//
// Keys: Tab / Shift+Tab move the focus over the panes that have entries and
// the buttons; Up / Down move in a pane; Enter enters a directory or a drive,
// or accepts; a letter or digit jumps to the next name with that character
// at the position typed so far (case is ignored); Esc cancels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DosFindData;

// One entry of a listing: the links of the generic list node (util/list.h)
// and the name as the file system gives it, in a heap block of its own
// (malloc) that belongs to the node.
struct tagDirList {
    tagDirList *prev;
    tagDirList *next;
    char *pName;
};

// Action of a button after the first two: the current file and directory
// nodes (either may be null), the current drive and the working directory.
using PathButtonCallback = void (*)(tagDirList *file, tagDirList *dir, const char *drive,
                                    const char *path);

// One dialog button. The first two act as Ok and Cancel whatever their
// captions and callbacks.
struct tagButtonInfo {
    PathButtonCallback pCallback;
    const char *pCaption;
};

// The chooser. path: on entry the directory (or a file in it) to open on,
// empty for the current directory; a relative one is taken from the current
// directory. Returns 13 when accepted, and path then holds the chosen
// directory with a trailing '/', followed by the chosen file's name unless
// dirsOnly is set; 27 when cancelled, with path untouched. With fewer than
// two buttons (or none given) the dialog has "  Ok  " and "Cancel". The
// screen under the dialog is put back and the cursor is hidden on return.
int GetFileName(std::string &path, const char *title, signed char dirsOnly, const char *pattern,
                const tagButtonInfo *buttons, uint8_t nButtons);
// Pattern "*.*", buttons "  Ok  " and "Cancel".
int GetFileName(std::string &path, const char *title, signed char dirsOnly);

// Lets the user choose the directory to save into ("Select Path for Saving
// Files") and makes it the current directory. 1 when that was done; 0 when
// cancelled, or after the error box "Can not select specified path" when the
// directory cannot be entered.
int ChangeSavePath();

// Lists the directory of searchPath ("/dir/" followed by a pattern, "*.*" for
// all): the entries that are not directories go to the file list unless
// dirsOnly is set, the directories to the directory list, "." never, ".."
// except in the root. Both lists come out in the order the file system gives;
// both are null when the directory cannot be read. When memory runs short the
// lists stop there.
void MakeDirList(const std::string &searchPath, tagDirList *&files, tagDirList *&dirs,
                 signed char dirsOnly);
// Appends after last (null starts a list) a node with a copy of the found
// name; null when memory is short (nothing is then added).
tagDirList *AddItem(tagDirList *last, const DosFindData &found);
// Frees the node's name: the per-node action for DeleteList.
void DeleteFileName(void *node);
// The first node from start onwards whose name, as the screen shows it, has
// ch at position index (letters in either case); null when none has.
tagDirList *LocateChar(tagDirList *start, char ch, int index);
// Puts the names of the list in ascending strcmp order.
void SortFiles(tagDirList *head);

// The chooser's drives: "/" and every writable mounted file system that can
// be entered, in that order (the root first, the rest by name), at most 255.
void NoOfDisks(uint8_t &count, std::vector<std::string> &drives);
// The first count drives as heap strings (malloc), to be released with
// FreeLogicalDrivesStrings; null when memory is short.
char **GetLogicalDrivesStrings(uint8_t count, const std::vector<std::string> &drives);
void FreeLogicalDrivesStrings(char **strings, uint8_t count);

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
#include <functional>
#include <string>
#include <vector>

struct DosFindData;

// Action of a button after the first two: the names of the current file and
// directory (either is null when its pane is empty), the current drive and
// the working directory.
using PathButtonCallback = void (*)(const char *file, const char *dir, const char *drive,
                                    const char *path);

// Action of a button after the first two that may change what the working
// directory holds: given the working directory (with a trailing '/'), the
// name of a directory in it for the chooser to enter (it lists it anew and
// puts the focus on the first button, Ok), or "" to stay as it is.
using PathButtonAction = std::function<std::string(const std::string &dir)>;

// One dialog button. The first two act as Ok and Cancel whatever their
// captions and callbacks. A further button runs pAction when it is set,
// else pCallback.
struct tagButtonInfo {
    PathButtonCallback pCallback;
    const char *pCaption;
    PathButtonAction pAction = nullptr;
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
// Files") and makes it the current directory. The chooser opens on start (a
// directory, with or without a trailing '/'), or on the current directory
// when start is empty. Beside "  Ok  " and "Cancel" it has " New Dir ", which
// makes a directory in the one shown (MakeDirectoryIn) and enters it, except
// where onSource, when set, says the directory lies on the disk being read:
// there it makes nothing and says so. 1 when a directory was made current; 0
// when cancelled, or after the error box "Can not select specified path"
// when the directory cannot be entered.
int ChangeSavePath(const std::string &start = std::string(),
                   const std::function<bool(const std::string &)> &onSource = nullptr);

// Asks for a name (" New Directory ") and makes a directory of that name in
// dir: one name, typed in code page 437 and made in UTF-8, never "." or "..",
// never holding '/', no longer than dir's file system takes, and made
// relative to dir opened as a directory, so no link is followed. A name
// that anything in dir has already is refused ("... Already Exists"). Each
// refusal and failure is told in an error box and makes nothing. The name
// made (UTF-8), or "" when nothing was.
std::string MakeDirectoryIn(const std::string &dir);

// Lists the directory of searchPath ("/dir/" followed by a pattern, "*.*" for
// all): the entries that are not directories go to the file list unless
// dirsOnly is set, the directories to the directory list, "." never, ".."
// except in the root. Both lists come out in the order the file system gives;
// both are empty when the directory cannot be read. When memory runs short the
// lists stop there.
void MakeDirList(const std::string &searchPath, std::vector<std::string> &files,
                 std::vector<std::string> &dirs, signed char dirsOnly);
// Appends a copy of the found name; false when memory is short (nothing is
// then added).
bool AddItem(std::vector<std::string> &names, const DosFindData &found);
// The index of the first name from start onwards that, as the screen shows
// it, has ch at position index (letters in either case); kNoName when none
// has.
constexpr size_t kNoName = static_cast<size_t>(-1);
size_t LocateChar(const std::vector<std::string> &names, size_t start, char ch, int index);
// Puts the names in ascending strcmp order.
void SortFiles(std::vector<std::string> &names);

// The chooser's drives: "/" and every writable mounted file system that can
// be entered, in that order (the root first, the rest by name), at most 255.
void NoOfDisks(uint8_t &count, std::vector<std::string> &drives);
// The first count drives as C strings, for the first-letter search of
// SearchCharInStringList (ui/input.h): pointers into `drives`, valid while
// it is not changed.
std::vector<const char *> GetLogicalDrivesStrings(uint8_t count,
                                                  const std::vector<std::string> &drives);

// The link window: the sector ranges ("links") that hold a file's data,
// shown a page at a time, and written to a link file (.TAG) with Ctrl+S.
//
// A link list is a store block of tagTags records (ntfs/nt.h) back to back
// from offset 0: 16 bytes each, dwFrom (the first sector of a range, from the
// volume's first sector) and dwTo (the sector after it), 64-bit. A link file
// is the same records one after the other in 8 bytes each, bytes 0-3 dwFrom
// and 4-7 dwTo, both unsigned 32-bit little-endian, with no header or
// trailer: a list with a number past 32 bits is not written (a message box
// says why).
//
// How the explorer shows the links of a list entry (ViewEntryLinks below
// does exactly this):
//
//     uint32_t length = 0;
//     const uint16_t handle = volume.GetTags(&entry, length);
//     if (!handle) { ErrorBox("File is Resident"); return; }
//     {
//         CTags tags;
//         tags.SetTagsHandle(handle);
//         tags.SetTagsLength(length);
//         tags.SetReadOnly(1);
//         tags.Create(7, 16, 0x70, 0x07, 0x7E, 0x0E, 8, 22);
//         tags.Run(0, 0);            // modal; the window is gone on return
//     }
//     ReleaseMemory(handle);         // the block stays the caller's
//
// The window, for row r, column c, height h and width w as given to Create
// (the explorer's 7, 16, 8, 22 in brackets): a double frame with a shadow on
// rows r-3..r+h+7, columns c-4..c+w+4 [4-22, 12-42] titled "View Links"; the
// list in a single frame on rows r-1..r+h+1, columns c-1..c+w+1 [6-16,
// 15-39], h + 1 lines from row r, each "%10lu" of dwFrom at column c and of
// dwTo at column c+12 (an eleven-digit number fills the eleventh cell, a
// wider one shows as eleven '#'), the last line after the last link showing the end
// values (0 and 0 unless Run is given others); a scroll bar on the list
// frame's right side; an "  Ok  " button on row r+h+2; the hints and the
// position "Sr No.%5lu of %-5lu" on rows r+h+4..r+h+6 [19-21].
//
// Keys: Up, Down, PgUp, PgDn, Home and End move the cursor; Tab and Enter
// toggle between the two numbers of a line, every second Enter moving down
// one line; Esc closes; Ctrl+S asks for a directory (once per window object)
// and a file name, writes the link file and closes. A file that cannot be
// created or written is reported in a message box; a cancelled choice writes
// nothing and says nothing. The list is never changed (Ins, Del and Ctrl+Del
// do nothing).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "ntfs/nt.h"
#include "ui/list.h"
#include "ui/screen.h"

// The prompts of a save.
constexpr const char *kTagPathTitle = "Select Path";
constexpr const char *kTagNamePrompt = "Enter File Name";
constexpr int kTagNameMax = 8;           // characters typed for a file name
constexpr int kTagNameBuffer = 14;       // the name, ".TAG" and a NUL
constexpr unsigned kTagEmptyListKb = 1000;  // block made when none is given
// The refusal of a list whose sectors a link file cannot hold.
constexpr const char *kTagTooFarMessage = "Links Beyond 2 TB Can Not Be Written To A .TAG File";

class CTags {
public:
    CTags();
    // Frees the name and path, takes the window off the screen, and releases
    // a block that Run made itself (a block given by SetTagsHandle stays its
    // owner's).
    ~CTags();
    CTags(const CTags &) = delete;
    CTags &operator=(const CTags &) = delete;

    // Geometry and colours: the first list line's row and column, the
    // attributes of a link line and of the cursor on it, of the end line and
    // of the cursor on it, the page size (the list shows height + 1 lines)
    // and the width of the list area.
    void Create(uint8_t row, uint8_t col, uint8_t attr, uint8_t hi, uint8_t nullAttr,
                uint8_t nullHi, uint8_t height, uint8_t width);
    void SetTagsHandle(uint16_t handle) { m_wTagsHandle = handle; }
    // Bytes of the list; a part of a record at the end is not a link and is
    // left out.
    void SetTagsLength(uint32_t bytes);
    void SetReadOnly(signed char readOnly) { m_bIsReadOnly = readOnly ? 1 : 0; }
    uint32_t GetTagsLength() const { return m_dwTagsLength; }

    // Shows the window and handles keys until Esc, or Ctrl+S and its save;
    // then takes the window off the screen. A non-zero from sets both end
    // values to it, a non-zero to then sets the end line's dwTo.
    void Run(uint32_t from, uint32_t to);

    // Draws the window (taking an earlier copy away first) over a saved
    // rectangle of the screen; Hide puts the rectangle back.
    void Show();
    void Hide();
    // Redraws the list when it is marked invalid.
    void Draw();
    // Draws the list lines from the one on the top row.
    void Refresh();
    // Draws the position line and the cursor line, in the cursor attributes
    // when active; active, it then waits for a key and returns its first code
    // (0 for an extended key, whose scan code is the next read); else 0.
    uint8_t ShowCurrentTag(signed char active);
    // One list line: dwFrom in 11 cells from col, dwTo in 11 cells from
    // col + 12 (the eleventh cell of each blank).
    void ShowTag(uint8_t row, uint8_t col, uint8_t attr, const tagTags *tag);

    // Writes the list to a link file: the directory (GetSavePath), then the
    // name (".TAG" appended when it has no dot). 1 when the file was written
    // in full; 0 when a choice was cancelled, the list does not fit the
    // file's 32-bit numbers, or the file could not be created or written
    // (each of the last two reported in a message box).
    signed char SaveTagsToFile();
    // 1 when a directory for link files is known, asking for one with the
    // path chooser the first time; 0 when that was cancelled.
    signed char GetSavePath();

    // The directory chosen (ending with '/'), empty until chosen, and the
    // name last typed.
    std::string GetTagPath() const { return m_pTagPath ? *m_pTagPath : std::string(); }
    std::string GetTagFileName() const { return m_pTagFileName ? m_pTagFileName.get() : ""; }
    uint32_t GetCurrent() const { return m_dwCurrent; }
    signed char GetRowCounter() const { return m_RowCounter; }
    signed char IsSecond() const { return m_bIsSecond; }

    uint16_t m_wXMSSoFar;       // the block's size in KB: length / 1024 + 1
    uint8_t m_bRow, m_bCol;     // first list line
    uint8_t m_bHeight;          // page size; the list shows m_bHeight + 1 lines
    uint8_t m_bWidth;           // list area columns
    uint8_t m_bAttb, m_bHi;     // link line, and the cursor on one
    uint8_t m_bNull, m_bNullHi; // end line, and the cursor on it
    signed char m_bInvalidDisplay;
    signed char m_RowCounter;   // cursor line, 0..m_bHeight
    uint16_t m_wTagsHandle;
    uint32_t m_dwTagsLength;    // bytes of the list
    uint32_t m_dwCurrent;       // byte offset of the cursor; m_dwTagsLength = end line
    tagTags m_tags;             // the end line's values
    signed char m_bIsSecond;    // 0 dwFrom, 1 dwTo is the current number
    signed char m_bIsReadOnly;
    CScrollBar m_bar;
    CScreenArea m_DispBuff;     // the screen under the window while shown
    std::unique_ptr<std::string> m_pTagPath;  // null until chosen
    std::unique_ptr<char[]> m_pTagFileName;   // kTagNameBuffer bytes, null until asked

private:
    void MoveUp();
    void MoveDown();
    void PageUp();
    void PageDown();
    void GoHome();
    void GoEnd();
    // The link at byte offset off (zeros when the block cannot give it).
    tagTags ReadTag(uint32_t off) const;
    // Whether every number of the list fits the link file's 32 bits.
    bool TagsFitLinkFile() const;
    // Copies the list to the open file; false when a write failed (errno
    // holds the reason).
    bool WriteTags(int fd) const;

    bool m_bOwnsBlock;          // Run made the block
};

// The explorer's "View Links" for a list entry: the link window on the
// volume's link list of the entry's data, read-only, at the explorer's place,
// with the block released afterwards; the message box "File is Resident"
// when the volume gives no list. 1 when the window was shown.
int ViewEntryLinks(NTFileSys &volume, const tagNTDIR &entry);

// The text viewer: a text file paged in a framed window that switches
// between a normal and a full-screen size, with scroll bars for the line and
// the column shown.
//
// The file is read once. Each line is cleaned (a tab becomes 4 spaces, a CR
// a space, the line end is dropped) and cut into records of at most 80
// characters, so a line of 200 characters becomes three records of 80, 80
// and 40. A record is 82 bytes padded with zero bytes (shown blank) and
// record k lies at byte k x 82 of one extended-memory block; the window
// reads back only the records it shows.
//
// A file of any size is shown through LoadSource instead: its bytes are read
// by offset (CViewDocument), as text or as a hex dump (F4 switches), and only
// the records of the rows shown are made; the first row is then named by
// the byte offset of its record, and the vertical scroll bar shows that
// offset in the file.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "ui/list.h"
#include "ui/screen.h"
#include "ui/viewdoc.h"

constexpr int kViewerRecordSize = 82;   // bytes of one line record
constexpr int kViewerRecordChars = 80;  // characters of the file in one record
constexpr int kViewerTabWidth = 4;
// The vertical scroll bar of a file shown through LoadSource goes from 0 to
// this, in proportion to the offset of the first row in the file.
constexpr uint32_t kFileBarScale = 1u << 16;

// LoadFile results.
constexpr int kViewerLoaded = 1;
constexpr int kViewerReadError = 0;   // the file could not be read
constexpr int kViewerNoMemory = -1;   // the line store could not be had

class CTextViewer {
public:
    CTextViewer();
    // Releases the line store (and puts back a window still shown).
    ~CTextViewer();
    CTextViewer(const CTextViewer &) = delete;
    CTextViewer &operator=(const CTextViewer &) = delete;

    // Reads the whole open file (from its start) into line records and keeps
    // the title (the caller's). A store held before is released first. On a
    // result other than kViewerLoaded the viewer holds no lines.
    int LoadFile(int handle, const char *title);
    // The same for a text held in memory (the help texts built into the
    // program): the same records as LoadFile makes of a file of these bytes.
    int LoadText(std::string_view text, const char *title);
    // Shows the bytes of source (read by offset, never all at once) under
    // the title (UTF-8, the caller's), as text or, for a binary file, as a
    // hex dump. A store held before is released first.
    void LoadSource(ViewerSource source, const char *title);
    // The number of records LoadFile makes of the file; the position is put
    // back to the start.
    uint32_t GetNoOfLines(int handle);
    uint32_t GetNoOfLines() const { return m_dwNoOfLines; }
    uint32_t GetCurrentLine() const { return m_dwCurrentLine; }
    uint8_t GetCurrentCol() const { return m_bCurrentCol; }
    void IncrementCurrentLine() { ++m_dwCurrentLine; }
    void DecrementCurrentLine() { --m_dwCurrentLine; }
    void IncrementCol() { ++m_bCurrentCol; }
    void DecrementCol() { --m_bCurrentCol; }
    // Copies record `line` into buffer (kViewerRecordSize bytes); 0, copying
    // nothing, when there is no such record.
    signed char ReadLine(uint32_t line, char *buffer);

    // Frame, title and status line of the current size; the screen beneath
    // is saved first.
    void Display();
    // Paints the text once after the frame has been drawn.
    void DisplayView();
    // Paints the whole text area from the current line and column.
    void Refresh();
    // Paints the first row (bottom 0) or the last row (bottom non-zero).
    void DisplayLine(signed char bottom);
    void ViewUp();
    void ViewDown();
    void HandlePgUp();
    void HandlePgDn();
    void HandleHome();
    void HandleEnd();
    void HandleLeft();
    void HandleRight();
    // Full-screen size for a non-zero flag, else the normal size; redraws
    // the window and makes new scroll bars.
    void Maximize(signed char flag);
    // Puts back the screen under the window.
    void Hide();
    // The key loop, until Esc; the window stays shown until Hide.
    void Run(signed char maximized);

    uint8_t m_bRow;            // first row of the text area
    uint8_t m_bCol;            // first column of the text area
    uint8_t m_bHeight;         // H: the text area has H + 1 rows
    uint8_t m_bWidth;          // W: the text area has W columns
    signed char m_bMaximized;
    const char *m_pTitle;
    std::unique_ptr<CScrollBar> m_pVertBar;  // while running
    std::unique_ptr<CScrollBar> m_pHorzBar;
    uint16_t m_wHandle;        // line store, 0 = none
    uint32_t m_dwNoOfLines;
    uint32_t m_dwCurrentLine;  // line shown on the first row
    uint8_t m_bCurrentCol;     // first character shown in each row
    signed char m_bDisplayed;  // the frame is new and the text not painted
    CScreenArea m_DispBuff;    // the screen under the window while shown

private:
    void ReleaseStore();
    void PaintRow(int row, uint32_t line);
    void MakeScrollBars();

    // The file shown through LoadSource (viewer_file.cpp).
    std::unique_ptr<CViewDocument> m_pDoc;
    uint64_t m_qwTop = 0;        // start of the record on the first row
    uint32_t m_dwNoteShown = 0;  // unreadable sectors the status line names
    void FileTexts();
    void FileStatus();
    void FileRefresh();
    // Moves the first row `count` records down (negative: up), as far as
    // the file goes; false when it did not move.
    bool FileStep(int64_t count);
    void FilePgDn();
    void FileEnd();
    void FileToggleHex();
    uint32_t FileBarPosition() const;
};

// Shows the text file at path in a viewer in the normal size, with title,
// until Esc, and takes it off the screen again. When the file cannot be
// opened, shows the message box `missing` instead; when it cannot be read or
// stored, a box saying so. Returns 1 when the text was shown, else 0.
int ViewTextFile(const char *path, const char *title, const char *missing);
// The same for a text in memory: shown until Esc; when its lines cannot be
// stored, a box says so. Returns 1 when the text was shown, else 0.
int ViewText(std::string_view text, const char *title);

/*
 * Turns text into fixed-size line records kept in extended memory and pages through them in a
 * framed window driven by the keyboard. A load cuts the text and stores its records; Run then
 * picks a size, which draws the frame and builds the scroll bars, and loops over painting, bar
 * updates and keys. Moves change m_dwCurrentLine or m_bCurrentCol and repaint from them. While
 * m_pDoc is set, painting and vertical moves go to the File methods instead, with m_qwTop naming
 * the first row. Run leaves the window on screen until Hide.
 */
#include "ui/viewer.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/textfile.h"
#include "ui/msgbox.h"
#include "xms/xms.h"

namespace {

int Len(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

constexpr uint8_t kTextAttr = 0x30;    // black on cyan
constexpr uint8_t kStatusAttr = 0x8F;  // bright white on dark grey
const char *const kDefaultTitle = "Brimlot Quorvel for Novell NetWare";

// Row and col name the first text cell, and height is one less than the number of text rows. In
// kNormal the text takes rows 6 to 18, the status line row 19 and the frame rows 5 and 20.
struct Geometry {
    uint8_t row, col, height, width;
};
constexpr Geometry kFullScreen{2, 2, 21, 77};  // frame on rows 1-25, columns 1-80
constexpr Geometry kNormal{6, 11, 12, 58};     // frame on rows 5-20, columns 10-70

// Cuts the bytes of a text into line records. A line ends at LF (a CR right
// after the LF belongs to the line end); a CR right before the LF is dropped,
// any other CR becomes a space, a tab becomes kViewerTabWidth spaces; the
// cleaned line fills as many records of kViewerRecordChars characters as it
// needs, an empty line one empty record. Every record goes to the sink.
template <class Sink>
class LineCutter {
public:
    explicit LineCutter(Sink &sink) : m_sink(sink) { std::memset(m_rec, 0, sizeof m_rec); }

    // False when the sink refused a record.
    bool Feed(const uint8_t *p, size_t n)
    {
        for (size_t i = 0; i < n && m_ok; ++i) Byte(p[i]);
        return m_ok;
    }
    bool Finish()
    {
        // A CR as the very last byte has no LF to join, so it becomes a space like other lone CRs.
        if (m_pendingCr) Put(' ');
        m_pendingCr = false;
        // Text that ends in LF leaves nothing started and adds no empty record; a last line
        // without LF is still sent.
        if (m_started) Emit();
        m_started = false;
        return m_ok;
    }

private:
    void Byte(uint8_t b)
    {
        // LF CR counts as one line end, so the CR is swallowed here before it can be taken for the
        // start of a CR LF.
        if (m_skipCr) {
            m_skipCr = false;
            if (b == '\r') return;
        }
        // The decision on a CR waits for the next byte, which may come in a later Feed call when
        // the pair straddles two buffers. In CR CR LF the first CR becomes a space and the second
        // is dropped with the LF.
        if (m_pendingCr) {
            m_pendingCr = false;
            if (b == '\n') {
                EndLine();
                return;
            }
            Put(' ');
        }
        switch (b) {
        case '\n': EndLine(); break;
        case '\r': m_pendingCr = true; break;
        case '\t':
            for (int i = 0; i < kViewerTabWidth; ++i) Put(' ');
            break;
        default: Put(char(b)); break;
        }
    }
    void Put(char c)
    {
        // A full record goes out only when another character arrives. A line of exactly 80
        // characters thus gives one record, sent by EndLine, and one of 81 gives two.
        if (m_n == kViewerRecordChars) Emit();
        m_rec[m_n++] = c;
        m_started = true;
    }
    void Emit()
    {
        if (m_ok && !m_sink(m_rec)) m_ok = false;
        // Clearing the whole record keeps the bytes after a short line zero, which is the padding
        // readers of a record rely on.
        std::memset(m_rec, 0, sizeof m_rec);
        m_n = 0;
    }
    void EndLine()
    {
        // Emits even when nothing was put, which is how an empty line gets its record.
        Emit();
        m_started = false;
        m_skipCr = true;
    }

    Sink &m_sink;
    char m_rec[kViewerRecordSize];
    int m_n = 0;
    bool m_started = false;    // the line has produced characters
    bool m_pendingCr = false;  // a CR waits to see whether an LF follows
    bool m_skipCr = false;     // just after an LF
    bool m_ok = true;
};

// Runs the whole file from its start through a cutter. False on a read
// error or when the sink refused a record.
template <class Sink>
bool CutFile(int handle, Sink &sink)
{
    if (TextFileRewind(handle) != 0) return false;
    LineCutter<Sink> cutter(sink);
    uint8_t buf[4096];
    for (;;) {
        const long got = TextFileRead(handle, buf, sizeof buf);
        if (got < 0) return false;
        if (got == 0) break;
        if (!cutter.Feed(buf, size_t(got))) return false;
        // A short read is taken as the end of the file, which saves one more read.
        if (size_t(got) < sizeof buf) break;
    }
    return cutter.Finish();
}

}  // namespace

CTextViewer::CTextViewer()
{
    m_bRow = m_bCol = m_bHeight = m_bWidth = 0;
    m_bMaximized = 0;
    m_pTitle = nullptr;
    m_wHandle = 0;
    m_dwNoOfLines = 0;
    m_dwCurrentLine = 0;
    m_bCurrentCol = 0;
    m_bDisplayed = 0;
}

CTextViewer::~CTextViewer() { ReleaseStore(); }

void CTextViewer::ReleaseStore()
{
    // Zero means no store, so repeated calls release the block once.
    if (m_wHandle) ReleaseMemory(m_wHandle);
    m_wHandle = 0;
    m_dwNoOfLines = 0;
    // Dropping the document also switches the other methods back to the line store, since they
    // test m_pDoc to choose their path.
    m_pDoc.reset();
    m_qwTop = 0;
}

uint32_t CTextViewer::GetNoOfLines(int handle)
{
    uint32_t count = 0;
    auto counter = [&count](const char *) {
        if (count == UINT32_MAX) return false;
        ++count;
        return true;
    };
    // The result is not looked at: after a read error the count covers the records cut before it.
    CutFile(handle, counter);
    TextFileRewind(handle);
    return count;
}

// Makes two passes over the file: the first counts records so that one block of the right size can
// be allocated, the second cuts them again and stores them. The title is kept as a pointer and
// read at each redraw, so it must outlive its use by the viewer.
int CTextViewer::LoadFile(int handle, const char *title)
{
    ReleaseStore();
    m_pTitle = title;
    m_dwCurrentLine = 0;
    m_bCurrentCol = 0;

    uint32_t lines = 0;
    bool tooMany = false;
    auto counter = [&](const char *) {
        // Record offsets are 32-bit.
        if ((uint64_t(lines) + 1) * kViewerRecordSize > 0xFFFFFFFFull) {
            tooMany = true;
            return false;
        }
        ++lines;
        return true;
    };
    if (!CutFile(handle, counter)) {
        TextFileRewind(handle);
        return tooMany ? kViewerNoMemory : kViewerReadError;
    }

    // Rounds up to whole kilobytes: 100 records are 8200 bytes, 8 after the division, so 9 are
    // asked for. The added 1 also gives an empty file a block, so its handle is not zero.
    const uint64_t kb = uint64_t(lines) * kViewerRecordSize / 1024 + 1;
    m_wHandle = AllocateMemory(static_cast<unsigned int>(kb));
    if (!m_wHandle) {
        TextFileRewind(handle);
        return kViewerNoMemory;
    }
    uint32_t stored = 0;
    bool storeFailed = false;
    auto store = [&](const char *rec) {
        if (stored == lines) return false;  // the file grew while being read
        char copy[kViewerRecordSize];
        std::memcpy(copy, rec, sizeof copy);
        if (SaveToXMS(m_wHandle, copy, uint64_t(stored) * kViewerRecordSize, sizeof copy) != XmsResult::kOk) {
            storeFailed = true;
            return false;
        }
        ++stored;
        return true;
    };
    const bool read = CutFile(handle, store);
    TextFileRewind(handle);
    // The second pass can stop for three reasons. A failed store and a read error drop everything;
    // a stop with stored equal to lines means the block is full, and the records in it are kept.
    if (!read && storeFailed) {
        ReleaseStore();
        return kViewerNoMemory;
    }
    if (!read && stored < lines) {
        ReleaseStore();
        return kViewerReadError;
    }
    // A file that changed between the two passes shows what the second
    // pass found, up to the records there is room for.
    m_dwNoOfLines = stored;
    return kViewerLoaded;
}

int CTextViewer::LoadText(std::string_view text, const char *title)
{
    ReleaseStore();
    m_pTitle = title;
    m_dwCurrentLine = 0;
    m_bCurrentCol = 0;

    // The text is at hand, so its records are cut in one pass and stored
    // as one block.
    std::vector<char> records;
    bool tooMany = false;
    auto keep = [&](const char *rec) {
        // Record offsets are 32-bit.
        if (records.size() + kViewerRecordSize > 0xFFFFFFFFull) {
            tooMany = true;
            return false;
        }
        records.insert(records.end(), rec, rec + kViewerRecordSize);
        return true;
    };
    LineCutter<decltype(keep)> cutter(keep);
    cutter.Feed(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    // Finish also reports a refusal that happened during Feed, because the cutter remembers it.
    if (!cutter.Finish() || tooMany) return kViewerNoMemory;

    const uint64_t kb = uint64_t(records.size()) / 1024 + 1;
    m_wHandle = AllocateMemory(static_cast<unsigned int>(kb));
    if (!m_wHandle) return kViewerNoMemory;
    // An empty text has a block but no bytes to copy, and still counts as loaded with zero lines.
    if (!records.empty() &&
        SaveToXMS(m_wHandle, records.data(), 0, records.size()) != XmsResult::kOk) {
        ReleaseStore();
        return kViewerNoMemory;
    }
    m_dwNoOfLines = uint32_t(records.size() / kViewerRecordSize);
    return kViewerLoaded;
}

// The range check lets callers ask for rows past the end: they get 0 and paint a blank row.
signed char CTextViewer::ReadLine(uint32_t line, char *buffer)
{
    if (!m_wHandle || line >= m_dwNoOfLines || !buffer) return 0;
    return RestoreFromXMS(m_wHandle, buffer, uint64_t(line) * kViewerRecordSize,
                          kViewerRecordSize) == XmsResult::kOk
               ? 1
               : 0;
}

void CTextViewer::Display()
{
    if (!m_pTitle) m_pTitle = kDefaultTitle;
    // A window still shown is taken down first; otherwise Save would capture the window itself as
    // the screen beneath it.
    if (m_DispBuff.IsSaved()) Hide();
    const int r = m_bRow, c = m_bCol, H = m_bHeight, W = m_bWidth;
    // The screen area takes column before row, while clrwin, box and writestrng take row before
    // column.
    m_DispBuff.Save(c - 1, r - 1, c + W + 1, r + H + 2);

    clrwin(r, c, r + H + 1, c + W, kTextAttr, ' ');
    box(r - 1, c - 1, r + H + 2, c + W + 1, kTextAttr, 1, 0);
    if (m_pDoc) {
        FileTexts();
        m_bDisplayed = 1;
        return;
    }
    const int tlen = Len(m_pTitle);
    // Centres the title on the top border: the default title has 34 characters, so at width 58 it
    // starts 12 columns in, at column 23.
    writestrng(r - 1, c + (W - tlen) / 2, kTextAttr, m_pTitle, tlen);

    char status[80];
    std::snprintf(status, sizeof status, "F5-%s \xB3" "Esc to Exit \xB3" "Use \x18 \x19 PgUp PgDn to Scroll",
                  m_bMaximized ? "Minimize" : "Maximize");
    const int slen = Len(status);
    clrwin(r + H + 1, c, r + H + 1, c + W, kStatusAttr, ' ');
    writestrng(r + H + 1, c + (W - slen) / 2, kStatusAttr, status, slen);
    // Set here to tell DisplayView that the text is still to be painted.
    m_bDisplayed = 1;
}

void CTextViewer::DisplayView()
{
    if (!m_bDisplayed) return;
    // Cleared before painting, so the key loop can call this on every turn and repaint in full
    // only after a new frame.
    m_bDisplayed = 0;
    Refresh();
}

void CTextViewer::PaintRow(int row, uint32_t line)
{
    const int W = m_bWidth;
    char rec[kViewerRecordSize];
    if (!ReadLine(line, rec)) {
        clrwin(row, m_bCol, row, m_bCol + W - 1, kTextAttr, ' ');
        return;
    }
    // The column may lie further right than this size scrolls to (it is
    // kept when the size changes); cells past the record show blank.
    char cells[kViewerRecordSize] = {};
    const int from = m_bCurrentCol;
    // Column 24, reached in the normal size, leaves 58 bytes of the record; at the full-screen
    // width of 77 the other 19 cells stay zero.
    const int avail = from < kViewerRecordSize ? kViewerRecordSize - from : 0;
    const int n = W < avail ? W : avail;
    if (n > 0) std::memcpy(cells, rec + from, size_t(n));
    writestrng(row, m_bCol, kTextAttr, cells, W);
}

void CTextViewer::Refresh()
{
    if (m_pDoc) {
        FileRefresh();
        return;
    }
    const int r = m_bRow, c = m_bCol, H = m_bHeight, W = m_bWidth;
    // Runs to H inclusive, because the text area has H + 1 rows.
    for (int j = 0; j <= H; ++j) {
        const uint64_t line = uint64_t(m_dwCurrentLine) + uint64_t(j);
        if (line < m_dwNoOfLines) PaintRow(r + j, uint32_t(line));
        else clrwin(r + j, c, r + j, c + W, kTextAttr, ' ');
    }
}

void CTextViewer::DisplayLine(signed char bottom)
{
    const int H = m_bHeight;
    if (bottom) {
        const uint32_t step = m_dwNoOfLines < uint32_t(H) ? m_dwNoOfLines : uint32_t(H);
        PaintRow(m_bRow + H, m_dwCurrentLine + step);
    } else {
        PaintRow(m_bRow, m_dwCurrentLine);
    }
}

// Positions and counts are compared as signed numbers, so a text with no
// more lines than the window has rows does not scroll.
void CTextViewer::ViewUp()
{
    if (m_pDoc) {
        FileStep(-1);
        return;
    }
    if (m_dwCurrentLine == 0) return;
    --m_dwCurrentLine;
    const int r = m_bRow, c = m_bCol, H = m_bHeight, W = m_bWidth;
    // Shifts the rows already on screen down by one, so only the first row has to be read and
    // painted. This relies on the screen showing the lines from the old position.
    movetext(c, r, c + W - 1, r + H - 1, c, r + 1);
    DisplayLine(0);
}

void CTextViewer::ViewDown()
{
    if (m_pDoc) {
        FileStep(1);
        return;
    }
    const int64_t H = m_bHeight;
    // Stops once the last record is on the bottom row: with 100 records and H 12 the first row
    // goes no further than 87, showing records 87 to 99.
    if (int64_t(m_dwCurrentLine) >= int64_t(m_dwNoOfLines) - H - 1) return;
    ++m_dwCurrentLine;
    const int r = m_bRow, c = m_bCol, W = m_bWidth;
    movetext(c, r + 1, c + W - 1, r + m_bHeight, c, r);
    DisplayLine(1);
}

void CTextViewer::HandlePgUp()
{
    if (m_pDoc) {
        FileStep(-int64_t(m_bHeight));
        return;
    }
    if (m_dwCurrentLine == 0) return;
    // Compared before subtracting, since the unsigned line number would wrap below zero. A page is
    // H lines, one less than the rows shown, so the old first row stays visible at the bottom.
    m_dwCurrentLine = m_dwCurrentLine > m_bHeight ? m_dwCurrentLine - m_bHeight : 0;
    Refresh();
}

void CTextViewer::HandlePgDn()
{
    if (m_pDoc) {
        FilePgDn();
        return;
    }
    // The limit is one line further than in ViewDown: with 100 records and H 12 it is 88, where
    // the last row is blank.
    const int64_t last = int64_t(m_dwNoOfLines) - m_bHeight;
    if (int64_t(m_dwCurrentLine) >= last) return;
    int64_t next = int64_t(m_dwCurrentLine) + m_bHeight;
    if (next > last) next = last;
    m_dwCurrentLine = uint32_t(next);
    Refresh();
}

void CTextViewer::HandleHome()
{
    // Both positions are reset, and Refresh uses the one that fits the current source.
    m_qwTop = m_pDoc ? m_pDoc->First() : 0;
    m_dwCurrentLine = 0;
    Refresh();
}

void CTextViewer::HandleEnd()
{
    if (m_pDoc) {
        FileEnd();
        return;
    }
    // Also keeps the unsigned subtraction below from wrapping; with H + 1 records the result is 0.
    if (m_dwNoOfLines <= m_bHeight) return;
    m_dwCurrentLine = m_dwNoOfLines - m_bHeight - 1;
    Refresh();
}

void CTextViewer::HandleLeft()
{
    if (m_bCurrentCol == 0) return;
    --m_bCurrentCol;
    Refresh();
}

void CTextViewer::HandleRight()
{
    // The furthest column is 24 in the normal size and 5 in full screen. The column may already be
    // past 5 after a switch, hence the test with >=.
    if (m_bCurrentCol >= kViewerRecordSize - m_bWidth) return;
    ++m_bCurrentCol;
    Refresh();
}

void CTextViewer::MakeScrollBars()
{
    const int r = m_bRow, c = m_bCol, H = m_bHeight, W = m_bWidth;
    // The line store's range ends at the highest first row ViewDown reaches, 87 for 100 records
    // and H 12; a document uses a fixed scale because its records are not counted.
    const uint32_t vTotal =
        m_pDoc ? (m_pDoc->Size() ? kFileBarScale : 0)
               : m_dwNoOfLines > uint32_t(H) ? m_dwNoOfLines - uint32_t(H) - 1 : m_dwNoOfLines;
    m_pVertBar = std::make_unique<CScrollBar>();
    m_pHorzBar = std::make_unique<CScrollBar>();
    m_pVertBar->Create(uint8_t(r), uint8_t(c + W + 1), kTextAttr, uint8_t(H + 1), vTotal, 0);
    m_pHorzBar->Create(uint8_t(r + H + 2), uint8_t(c), kTextAttr, uint8_t(W),
                       uint32_t(kViewerRecordSize - W), 1);
    m_pVertBar->ShowScrollBars();
    m_pHorzBar->ShowScrollBars();
}

// Line and column are kept across the change. The bars lie on the right and bottom borders, so
// they are made after Display has drawn the box.
void CTextViewer::Maximize(signed char flag)
{
    Hide();
    const Geometry &g = flag ? kFullScreen : kNormal;
    m_bMaximized = flag ? 1 : 0;
    m_bRow = g.row;
    m_bCol = g.col;
    m_bHeight = g.height;
    m_bWidth = g.width;
    Display();
    MakeScrollBars();
}

void CTextViewer::Hide() { m_DispBuff.Restore(); }

void CTextViewer::Run(signed char maximized)
{
    Maximize(maximized);
    for (;;) {
        // Paints after a size change only; the moves repaint for themselves.
        DisplayView();
        if (m_pDoc) FileStatus();  // (a note of sectors that could not be read)
        m_pVertBar->UpdateScrollBar(m_pDoc ? FileBarPosition() : m_dwCurrentLine);
        m_pHorzBar->UpdateScrollBar(m_bCurrentCol);
        const int key = KbGetch();
        if (key == kKeyEsc) break;
        // An extended key arrives as 0 followed by its scan code, so the second KbGetch belongs to
        // the same key press. Other plain keys are ignored.
        if (key != 0) continue;
        switch (KbGetch()) {
        case kScanF5: Maximize(m_bMaximized ? 0 : 1); break;
        case kScanF4:
            if (m_pDoc) FileToggleHex();
            break;
        case kScanHome: HandleHome(); break;
        case kScanUp: ViewUp(); break;
        case kScanPgUp: HandlePgUp(); break;
        case kScanLeft: HandleLeft(); break;
        case kScanRight: HandleRight(); break;
        case kScanEnd: HandleEnd(); break;
        case kScanDown: ViewDown(); break;
        case kScanPgDn: HandlePgDn(); break;
        default: break;
        }
    }
    m_pVertBar.reset();
    m_pHorzBar.reset();
}

int ViewTextFile(const char *path, const char *title, const char *missing)
{
    const int handle = TextFileOpen(path);
    if (handle < 0) {
        ErrorBox(missing);
        return 0;
    }
    CTextViewer viewer;
    const int loaded = viewer.LoadFile(handle, title);
    // The file can be closed before the window opens, as the records are all in the store by now.
    TextFileClose(handle);
    if (loaded != kViewerLoaded) {
        ErrorBox(loaded == kViewerNoMemory ? "Error Allocating Memory -> LoadFile()"
                                           : "Error Reading File");
        return 0;
    }
    viewer.Run(0);
    viewer.Hide();
    return 1;
}

int ViewText(std::string_view text, const char *title)
{
    CTextViewer viewer;
    if (viewer.LoadText(text, title) != kViewerLoaded) {
        ErrorBox("Error Allocating Memory -> LoadText()");
        return 0;
    }
    viewer.Run(0);
    viewer.Hide();
    return 1;
}

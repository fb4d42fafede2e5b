/*
 * Shows a link list in a modal window and writes it to disk on request. Run is the centre: each
 * pass redraws the list, draws the cursor line, takes one key and moves the cursor. Two fields
 * hold the position and must change together: m_dwCurrent, a byte offset into the store block, and
 * m_RowCounter, the screen line; the top line's offset is worked out from both. Geometry, block
 * handle and length must be set before Run. Saving checks the range first, then asks for path and
 * name, then converts the records in chunks.
 */
#include "explorer/links.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dosfiles.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "ui/input.h"
#include "ui/msgbox.h"
#include "ui/pathdlg.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kTagBytes = sizeof(tagTags);  // a link in the store
constexpr uint32_t kFileTagBytes = 8;             // a link in a link file
constexpr uint64_t kFileTagMax = 0xFFFFFFFFull;   // what its 32-bit numbers hold

constexpr uint8_t kButtonAttr = 0x4F;
constexpr uint8_t kHintAttr = 0x8F;
constexpr uint8_t kPositionAttr = 0x8E;

int Len(const char *s) { return static_cast<int>(std::strlen(s)); }

// Links copied to the file at a time.
constexpr uint32_t kWriteChunkTags = 1024;

// A two-line box: what failed, and why.
void ReportFileError(const char *what, const char *name, int err)
{
    // The string has to stay alive until MsgBox returns, because lines holds only a pointer into
    // it.
    std::string first = std::string(what) + " " + name;
    const char *reason = std::strerror(err);
    const char *lines[2] = {first.c_str(), reason};
    static const char *const kOk[1] = {"  Ok  "};
    int width = Len(lines[0]);
    if (Len(reason) > width) width = Len(reason);
    if (width > 70) width = 70;
    MsgBox(lines, kOk, 1, 0x70, 2, uint8_t(width), nullptr, 0);
}

}  // namespace

CTags::CTags()
{
    m_wXMSSoFar = 0;
    m_bRow = m_bCol = m_bHeight = m_bWidth = 0;
    m_bAttb = m_bHi = m_bNull = m_bNullHi = 0;
    m_bInvalidDisplay = 0;
    m_RowCounter = 0;
    m_wTagsHandle = 0;
    m_dwTagsLength = 0;
    m_dwCurrent = 0;
    m_tags.dwFrom = 0;
    m_tags.dwTo = 0;
    m_bIsSecond = 0;
    m_bIsReadOnly = 0;
    m_bOwnsBlock = false;
}

CTags::~CTags()
{
    m_pTagFileName.reset();
    m_pTagPath.reset();
    Hide();
    // Only a block that Run allocated is released here. One passed in through SetTagsHandle has
    // another owner, and releasing it here as well would free it twice.
    if (m_bOwnsBlock && m_wTagsHandle) ReleaseMemory(m_wTagsHandle);
}

void CTags::Create(uint8_t row, uint8_t col, uint8_t attr, uint8_t hi, uint8_t nullAttr,
                   uint8_t nullHi, uint8_t height, uint8_t width)
{
    m_bRow = row;
    m_bCol = col;
    m_bAttb = attr;
    m_bHi = hi;
    m_bNull = nullAttr;
    m_bNullHi = nullHi;
    m_bHeight = height;
    m_bWidth = width;
}

void CTags::SetTagsLength(uint32_t bytes)
{
    // Rounds down to whole records, so that stepping by kTagBytes from 0 lands exactly on the
    // length, which marks the end line. With 16-byte records, 100 bytes become 96, or six links.
    m_dwTagsLength = bytes - bytes % kTagBytes;
    m_wXMSSoFar = uint16_t(m_dwTagsLength / 1024 + 1);
    // An offset equal to the length is still valid, as it is the end line. Beyond that the cursor
    // returns to the first link, and the row goes with it to keep the top line's offset from
    // falling below zero.
    if (m_dwCurrent > m_dwTagsLength) {
        m_dwCurrent = 0;
        m_RowCounter = 0;
    }
}

tagTags CTags::ReadTag(uint32_t off) const
{
    tagTags t;
    t.dwFrom = 0;
    t.dwTo = 0;
    if (m_wTagsHandle && RestoreFromXMS(m_wTagsHandle, &t, off, kTagBytes) == XmsResult::kOk) return t;
    // Zeroed again so that a failed read gives zeros whatever it left in the record.
    t.dwFrom = 0;
    t.dwTo = 0;
    return t;
}

void CTags::ShowTag(uint8_t row, uint8_t col, uint8_t attr, const tagTags *tag)
{
    if (!tag) return;
    // A number of up to ten digits stands in ten cells and a blank, one of
    // eleven fills the eleven; a wider one (a sector past 46 TiB) would lose
    // digits and shows as a row of '#' instead.
    auto show = [&](uint8_t c, uint64_t v) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%10llu", static_cast<unsigned long long>(v));
        if (std::strlen(buf) > 11) std::memset(buf, '#', 11), buf[11] = 0;
        writestrng(row, c, attr, buf, 11);
    };
    show(col, tag->dwFrom);
    show(uint8_t(col + 12), tag->dwTo);
}

void CTags::Show()
{
    // A window still up is taken away first; otherwise Save would copy the window itself and Hide
    // would later put that back.
    if (m_DispBuff.IsSaved()) Hide();
    const int r = m_bRow, c = m_bCol, h = m_bHeight, w = m_bWidth;
    SetCursor(32, 9);
    // The saved area is one row and two columns larger than the frame, which leaves room for the
    // shadow. For 7, 16, 8, 22 it spans rows 4-23 and columns 12-44.
    m_DispBuff.Save(c - 4, r - 3, c + w + 6, r + h + 8);

    clrwin(r - 3, c - 4, r + h + 7, c + w + 4, m_bAttb, ' ');
    box(r - 3, c - 4, r + h + 7, c + w + 4, m_bAttb, 1, 1);
    writestrng(r - 3, c - 4 + (w + 8 - 10) / 2, m_bAttb, "View Links", 10);
    box(r - 1, c - 1, r + h + 1, c + w + 1, m_bAttb, 2, 0);

    PushButton ok(r + h + 2, c + (w - 8) / 2, 8, "  Ok  ", kButtonAttr);
    ok.ShowButton();

    clrwin(r + h + 4, c - 3, r + h + 6, c + w + 3, kHintAttr, ' ');
    static const char kSaveHint[] = "Ctrl S   - Save Links to File";
    static const char kRemoveHint[] = "Ctrl Del - Remove All Links";
    writestrng(r + h + 4, c - 3, kHintAttr, kSaveHint, Len(kSaveHint));
    writestrng(r + h + 5, c - 3, kHintAttr, kRemoveHint, Len(kRemoveHint));
}

void CTags::Hide() { m_DispBuff.Restore(); }

void CTags::Draw()
{
    if (!m_bInvalidDisplay) return;
    m_bInvalidDisplay = 0;
    Refresh();
}

void CTags::Refresh()
{
    const int r = m_bRow, c = m_bCol, h = m_bHeight, w = m_bWidth;
    // Steps back from the cursor to the record on the top line. With the cursor at offset 80 on
    // row 3, drawing starts at 80 - 48 = 32, the third link. The subtraction is unsigned, so the
    // row must never exceed the number of links before the cursor.
    uint32_t off = m_dwCurrent - kTagBytes * uint32_t(m_RowCounter);
    int line = 0;
    for (; line <= h; ++line, off += kTagBytes) {
        if (off < m_dwTagsLength) {
            const tagTags t = ReadTag(off);
            ShowTag(uint8_t(r + line), uint8_t(c), m_bAttb, &t);
        } else if (off == m_dwTagsLength) {
            ShowTag(uint8_t(r + line), uint8_t(c), m_bNull, &m_tags);
        } else {
            // Past the end line there is nothing to draw; the rows that remain are blanked below,
            // which removes lines left from an earlier position.
            break;
        }
    }
    clrwin(r + line, c, r + h, c + w, m_bAttb, ' ');
}

uint8_t CTags::ShowCurrentTag(signed char active)
{
    const int r = m_bRow, c = m_bCol, h = m_bHeight, w = m_bWidth;

    // The position line fills the hint band's last row; numbers too wide for
    // it are cut at the band's edge rather than drawn over the frame.
    char pos[48];
    // On the end line the serial number is one more than the total: with 20 links it reads 21 of
    // 20.
    std::snprintf(pos, sizeof pos, "Sr No.%5lu of %-5lu",
                  static_cast<unsigned long>(m_dwCurrent / kTagBytes + 1),
                  static_cast<unsigned long>(m_dwTagsLength / kTagBytes));
    const int band = w + 7;
    int n = Len(pos);
    if (n > band) n = band;
    writestrng(r + h + 6, c - 3, kPositionAttr, pos, n);
    clrwin(r + h + 6, c - 3 + n, r + h + 6, c + w + 3, kHintAttr, ' ');

    tagTags t;
    uint8_t attr;
    if (m_dwCurrent < m_dwTagsLength) {
        t = ReadTag(m_dwCurrent);
        attr = active ? m_bHi : m_bAttb;
    } else {
        t = m_tags;
        attr = active ? m_bNullHi : m_bNull;
    }
    m_bar.SetHiVal(m_dwTagsLength);
    m_bar.UpdateScrollBar(m_dwCurrent);
    ShowTag(uint8_t(r + m_RowCounter), uint8_t(c), attr, &t);
    // The inactive call only repaints the line in its plain colours and reads no key. Run relies
    // on this: it makes that call between the two codes of an extended key.
    if (!active) return 0;
    int key;
    do key = KbGetch();
    while (key >= kTypedCharMin);  // a typed character: no key of this list
    return uint8_t(key);
}

void CTags::MoveUp()
{
    if (m_dwCurrent == 0) return;
    m_dwCurrent -= kTagBytes;
    // On row 0 the cursor stays where it is and the list scrolls instead, since the top line's
    // offset drops by one record.
    if (m_RowCounter > 0) --m_RowCounter;
}

void CTags::MoveDown()
{
    if (m_dwCurrent >= m_dwTagsLength) return;
    m_dwCurrent += kTagBytes;
    if (m_RowCounter < m_bHeight) ++m_RowCounter;
}

void CTags::PageUp()
{
    const uint32_t page = kTagBytes * m_bHeight;
    m_dwCurrent = m_dwCurrent > page ? m_dwCurrent - page : 0;
    m_RowCounter = 0;
}

void CTags::PageDown()
{
    // Added in 64 bits so that a list near the 32-bit limit can't wrap round to a small offset. A
    // jump past the last link stops on the end line.
    const uint64_t next = uint64_t(m_dwCurrent) + uint64_t(kTagBytes) * m_bHeight;
    m_dwCurrent = next < m_dwTagsLength ? uint32_t(next) : m_dwTagsLength;
    m_RowCounter = 0;
}

void CTags::GoHome()
{
    m_dwCurrent = 0;
    m_RowCounter = 0;
}

void CTags::GoEnd()
{
    // A list of at most one page has no later page to show, so the cursor stays. Otherwise the
    // last page of links starts on the top row: with 20 links and height 8 the offset is 320 - 128
    // = 192, and the end line falls on the ninth row.
    if (m_dwTagsLength / kTagBytes <= m_bHeight) return;
    m_dwCurrent = m_dwTagsLength - kTagBytes * m_bHeight;
    m_RowCounter = 0;
}

void CTags::Run(uint32_t from, uint32_t to)
{
    if (!m_wTagsHandle) {
        m_wTagsHandle = AllocateMemory(kTagEmptyListKb);
        m_bOwnsBlock = m_wTagsHandle != 0;
        // The new block holds no links, so the length is set to 0 and just the end line is shown,
        // also when the allocation fails.
        SetTagsLength(0);
    }
    // The order matters: from fills both numbers, then to replaces the second. Run(100, 0) gives
    // 100 and 100, Run(100, 200) gives 100 and 200.
    if (from) {
        m_tags.dwFrom = from;
        m_tags.dwTo = from;
    }
    if (to) m_tags.dwTo = to;

    const int r = m_bRow, c = m_bCol, w = m_bWidth;
    m_bar.Create(uint8_t(r), uint8_t(c + w + 1), m_bAttb, m_bHeight, m_dwTagsLength, 0);
    Show();
    // Drawn after Show, because the bar lies on the right side of the list frame and Show would
    // paint over it.
    m_bar.ShowScrollBars();

    for (;;) {
        m_bInvalidDisplay = 1;
        Draw();
        const uint8_t key = ShowCurrentTag(1);
        ShowCurrentTag(0);
        if (key == 0) {
            switch (KbGetch()) {
            case kScanHome: GoHome(); break;
            case kScanUp: MoveUp(); break;
            case kScanPgUp: PageUp(); break;
            case kScanEnd: GoEnd(); break;
            case kScanDown: MoveDown(); break;
            case kScanPgDn: PageDown(); break;
            default: break;  // Ins, Del, Ctrl+Del: the list is not changed
            }
            continue;
        }
        if (key == kKeyEsc) break;
        if (key == kKeyCtrlS) {
            // The result isn't used: the window closes after a cancelled or failed save as well.
            SaveTagsToFile();
            break;
        }
        if (key == kKeyTab) {
            m_bIsSecond = m_bIsSecond ? 0 : 1;
        } else if (key == kKeyEnter) {
            if (m_bIsSecond) MoveDown();
            m_bIsSecond = m_bIsSecond ? 0 : 1;
        }
    }
    Hide();
}

signed char CTags::GetSavePath()
{
    if (m_pTagPath) return 1;
    std::string path;
    // Anything but Enter leaves m_pTagPath null, so the next save asks again. A path once stored
    // is used without asking.
    if (GetFileName(path, kTagPathTitle, 1) != kKeyEnter) return 0;
    if (path.empty() || path.back() != '/') path += '/';
    m_pTagPath = std::make_unique<std::string>(path);
    return 1;
}

bool CTags::TagsFitLinkFile() const
{
    for (uint32_t off = 0; off + kTagBytes <= m_dwTagsLength; off += kTagBytes) {
        // ReadTag gives zeros for a record it can't read, and zeros pass this test. Such a failure
        // is caught in WriteTags, which checks the store's result itself.
        const tagTags t = ReadTag(off);
        if (t.dwFrom > kFileTagMax || t.dwTo > kFileTagMax) return false;
    }
    return true;
}

// Requires that TagsFitLinkFile has accepted the list, because the casts below keep just the low
// 32 bits. Records go through in chunks: 2500 links take three passes of 1024, 1024 and 452. An
// empty list writes nothing and succeeds.
bool CTags::WriteTags(int fd) const
{
    std::vector<tagTags> in(kWriteChunkTags);
    std::vector<unsigned char> out(kWriteChunkTags * kFileTagBytes);
    for (uint32_t off = 0; off < m_dwTagsLength;) {
        uint32_t n = (m_dwTagsLength - off) / kTagBytes;
        if (n > kWriteChunkTags) n = kWriteChunkTags;
        if (RestoreFromXMS(m_wTagsHandle, in.data(), off, n * kTagBytes) != XmsResult::kOk) {
            // The caller takes the reason for its message from errno, so a failed store read has
            // to set one.
            errno = EIO;
            return false;
        }
        // Each record as the file has it, whatever the store's layout.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v[2] = {uint32_t(in[i].dwFrom), uint32_t(in[i].dwTo)};
            for (uint32_t k = 0; k < kFileTagBytes; ++k)
                out[i * kFileTagBytes + k] = uint8_t(v[k / 4] >> (8 * (k % 4)));
        }
        if (!DosWrite(fd, out.data(), n * kFileTagBytes)) return false;
        off += n * kTagBytes;
    }
    return true;
}

signed char CTags::SaveTagsToFile()
{
    // A link file holds 32-bit sector numbers: a list that reaches past them
    // is refused before anything is asked or written.
    if (!TagsFitLinkFile()) {
        ErrorBox(kTagTooFarMessage);
        return 0;
    }
    if (!GetSavePath()) return 0;
    if (!m_pTagFileName) {
        m_pTagFileName = std::make_unique<char[]>(kTagNameBuffer);
        std::memset(m_pTagFileName.get(), 0, kTagNameBuffer);
    }
    char *name = m_pTagFileName.get();
    if (GetStringEx(0, 0, name, kTagNamePrompt, kTagNameMax, 0x70) != kKeyEnter) return 0;
    name[kTagNameBuffer - 1] = '\0';
    if (name[0] == '\0') {
        // There is nothing to name the file after; ".TAG" alone would be a
        // hidden file nobody asked for.
        ErrorBox("No File Name Given");
        return 0;
    }
    if (!std::strchr(name, '.')) {
        const size_t len = std::strlen(name);
        // Five bytes are copied, the suffix and its NUL, so "DATA" becomes "DATA.TAG". The suffix
        // goes into the kept buffer, and GetTagFileName returns it too.
        if (len + 4 < size_t(kTagNameBuffer)) std::memcpy(name + len, ".TAG", 5);
    }

    const std::string full = *m_pTagPath + name;
    const int fd = DosCreateFile(full);
    if (fd < 0) {
        ReportFileError("Can not create link file", name, errno);
        return 0;
    }
    if (!WriteTags(fd)) {
        // Kept before the close, which may change errno.
        const int err = errno;
        DosClose(fd);
        ReportFileError("Can not write link file", name, err);
        return 0;
    }
    // A failure reported at the close also counts as a failed write, since data may be rejected as
    // late as that.
    if (!DosClose(fd)) {
        ReportFileError("Can not write link file", name, errno);
        return 0;
    }
    return 1;
}

int ViewEntryLinks(NTFileSys &volume, const tagNTDIR &entry)
{
    uint32_t length = 0;
    const uint16_t handle = volume.GetTags(&entry, length);
    if (!handle) {
        ErrorBox("File is Resident");
        return 0;
    }
    {
        // The inner block ends the window object before the store block is released, so nothing
        // refers to the handle by then.
        CTags tags;
        tags.SetTagsHandle(handle);
        tags.SetTagsLength(length);
        tags.SetReadOnly(1);
        tags.Create(7, 16, 0x70, 0x07, 0x7E, 0x0E, 8, 22);
        tags.Run(0, 0);
    }
    ReleaseMemory(handle);
    return 1;
}

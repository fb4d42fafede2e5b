// What the file viewer shows of a file: its bytes read by offset through a
// small block cache (never the whole file), as text or as a hex dump, cut
// into records of at most kViewDocColumns columns that are found lazily from
// byte offsets.
//
// A record is named by the offset of its first byte. In the hex dump record
// k starts at byte 16 k. In text a line runs to CR LF, LF or a lone CR (the
// line end belongs to the line's last record), a tab is 4 spaces, and a line
// longer than a record goes on in the next record; the records before an
// offset are found by scanning back to the line start. So opening a file,
// and going to its end, reads only the blocks near the records shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr int kViewDocColumns = 80;  // columns of one record
constexpr int kViewDocTabWidth = 4;

// A file to view: its size, a reader of its bytes by offset (the bytes
// given: n, fewer only at the end), and optionally the count of unreadable
// sectors read so far (shown as zeros).
struct ViewerSource {
    uint64_t size = 0;
    std::function<size_t(uint64_t offset, uint8_t *buf, size_t n)> read;
    std::function<uint32_t()> unreadable;
};

// How the bytes are read as text.
enum class ViewEncoding { kUtf8, kUtf16LE, kUtf16BE, kCp437, kBinary };

// The encoding of a file from its first bytes: UTF-16 by its byte-order mark
// (LE or BE), UTF-8 when the bytes are valid UTF-8 (a sequence cut off at
// the end of the sample counts as valid) with or without its mark, code page
// 437 when nearly all bytes are printable text, else binary. bom is set to
// the bytes of the mark.
ViewEncoding DetectViewEncoding(const uint8_t *p, size_t n, size_t &bom);

// The cells of one hex dump line: the offset in `digits` hex digits, the 16
// bytes in hex (a wider gap after the eighth) and the bytes as characters,
// '.' for a control byte.
std::u32string HexDumpLine(uint64_t offset, const uint8_t *bytes, size_t n, int digits);
// Hex digits of the hex dump's offsets for a file of `size` bytes: enough
// for its last offset, at least 8.
int HexDumpDigits(uint64_t size);

class CViewDocument {
public:
    CViewDocument() = default;
    CViewDocument(const CViewDocument &) = delete;
    CViewDocument &operator=(const CViewDocument &) = delete;

    // Takes the source and looks at its first 4 KiB for the encoding;
    // binary files open in the hex dump.
    void Open(ViewerSource source);
    uint64_t Size() const { return m_src.size; }
    ViewEncoding Encoding() const { return m_enc; }
    bool Hex() const { return m_hex; }
    void SetHex(bool hex) { m_hex = hex; }

    // The first record's start (past a byte-order mark in text).
    uint64_t First() const { return m_hex ? 0 : m_bom; }
    // The record at start: its characters (a wide one takes two of the
    // record's columns, a combining mark none) and the
    // start of the record after it (Size() after the last). False when no
    // record starts there (at or past the end).
    bool Record(uint64_t start, std::u32string &cells, uint64_t &next);
    // The start of the record before the one at start; false at the first.
    bool Prev(uint64_t start, uint64_t &prev);
    // The start of the record that holds byte offset `at`, in the current
    // mode (for keeping the place when the mode changes).
    uint64_t Align(uint64_t at);

    // Bytes asked of the source so far, and the unreadable sectors it met.
    uint64_t BytesFetched() const { return m_fetched; }
    uint32_t Unreadable() const { return m_src.unreadable ? m_src.unreadable() : 0; }

    static constexpr size_t kBlockBytes = 64 * 1024;
    static constexpr int kBlocks = 4;
    // A line start is looked for at most this far back; a longer line is
    // cut there.
    static constexpr uint64_t kMaxBackScan = 64 * 1024;

private:
    // The byte at off, or -1 past the end.
    int Byte(uint64_t off);
    // The character at off and its bytes (at least 1; U+FFFD for what is
    // not valid in the encoding).
    char32_t Decode(uint64_t off, uint32_t &len);
    // Bytes of one code unit (2 in UTF-16, else 1).
    uint32_t Unit() const;
    // Whether the code unit at off ends a line (CR or LF), and which.
    char32_t LineEndAt(uint64_t off);
    // The start of the line whose text ends at t.
    uint64_t LineStart(uint64_t t);
    bool TextRecord(uint64_t start, std::u32string &cells, uint64_t &next);

    struct Block {
        uint64_t index = ~uint64_t(0);
        uint64_t used = 0;  // when last used
        std::vector<uint8_t> bytes;
    };
    ViewerSource m_src;
    ViewEncoding m_enc = ViewEncoding::kCp437;
    size_t m_bom = 0;
    bool m_hex = false;
    int m_digits = 8;
    Block m_blocks[kBlocks];
    uint64_t m_clock = 0;
    uint64_t m_fetched = 0;
};

// A source over bytes in memory (kept by the caller).
ViewerSource MemoryViewerSource(std::string_view bytes);

#include "ui/viewdoc.h"

#include <algorithm>

#include "platform/cp437.h"
#include "util/textcells.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the valid UTF-8 sequence at p (n bytes there) and its code
// point; 0 when it is not valid, -1 when it is cut off by the end of p.
int Utf8Sequence(const uint8_t *p, size_t n, char32_t &cp)
{
    const uint8_t b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int len;
    uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;  // (no overlong forms)
        if (b == 0xED) hi = 0x9F;  // (no surrogates)
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // (nothing past U+10FFFF)
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if (size_t(i) >= n) return -1;
        const uint8_t c = p[i];
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

// A control byte of no text: below 20h other than tab, LF, FF, CR, the DOS
// end-of-file mark and Esc, and DEL.
bool ControlByte(uint8_t b)
{
    if (b == 0x7F) return true;
    if (b >= 0x20) return false;
    return b != '\t' && b != '\n' && b != '\f' && b != '\r' && b != 0x1A && b != 0x1B;
}

// What a decoded character shows as: control characters as the glyphs of
// the text screen (a NUL blank), the C1 controls as U+FFFD, so that nothing
// drawn is a control code.
char32_t Shown(char32_t c, ViewEncoding enc)
{
    if (enc == ViewEncoding::kCp437) return c == 0 ? U' ' : kCp437ToUnicode[c & 0xFF];
    if (c == 0) return U' ';
    if (c < 0x20 || c == 0x7F) return kCp437ToUnicode[c];
    if (c >= 0x80 && c < 0xA0) return kReplacement;
    return c;
}

}  // namespace

ViewEncoding DetectViewEncoding(const uint8_t *p, size_t n, size_t &bom)
{
    bom = 0;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        bom = 2;
        return ViewEncoding::kUtf16LE;
    }
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        bom = 2;
        return ViewEncoding::kUtf16BE;
    }
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        bom = 3;
        return ViewEncoding::kUtf8;
    }
    bool valid = true;
    size_t controls = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] == 0) return ViewEncoding::kBinary;
        if (ControlByte(p[i])) controls++;
        char32_t cp;
        const int len = Utf8Sequence(p + i, n - i, cp);
        if (len == 0) valid = false;
        if (len <= 0) break;  // (a sequence cut off by the sample's end counts as valid)
        i += size_t(len);
    }
    if (!valid) {  // count the rest of the controls for code page 437
        controls = 0;
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == 0) return ViewEncoding::kBinary;
            if (ControlByte(p[i])) controls++;
        }
    }
    // Text has hardly any control bytes (at most one in 20).
    if (controls * 20 > n) return ViewEncoding::kBinary;
    return valid ? ViewEncoding::kUtf8 : ViewEncoding::kCp437;
}

int HexDumpDigits(uint64_t size)
{
    int digits = 1;
    for (uint64_t last = size ? size - 1 : 0; last >> 4; last >>= 4) digits++;
    return std::max(digits, 8);
}

std::u32string HexDumpLine(uint64_t offset, const uint8_t *bytes, size_t n, int digits)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::u32string out;
    for (int d = digits - 1; d >= 0; --d) out += char32_t(kHex[d < 16 ? (offset >> (4 * d)) & 15 : 0]);
    out += U"  ";
    for (size_t i = 0; i < 16; ++i) {
        if (i < n) {
            out += char32_t(kHex[bytes[i] >> 4]);
            out += char32_t(kHex[bytes[i] & 15]);
        } else {
            out += U"  ";
        }
        out += i == 7 ? U"  " : U" ";
    }
    out += U' ';
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        out += b < 0x20 || b == 0x7F || b == 0xFF ? U'.' : kCp437ToUnicode[b];
    }
    return out;
}

void CViewDocument::Open(ViewerSource source)
{
    m_src = std::move(source);
    for (Block &b : m_blocks) b = Block{};
    m_fetched = 0;
    uint8_t sample[4096];
    size_t n = 0;
    for (; n < sizeof sample; ++n) {
        const int b = Byte(n);
        if (b < 0) break;
        sample[n] = uint8_t(b);
    }
    m_enc = DetectViewEncoding(sample, n, m_bom);
    m_hex = m_enc == ViewEncoding::kBinary;
    if (m_hex) m_enc = ViewEncoding::kCp437;  // (what F4 shows as text)
    m_digits = HexDumpDigits(m_src.size);
}

int CViewDocument::Byte(uint64_t off)
{
    if (off >= m_src.size) return -1;
    const uint64_t index = off / kBlockBytes;
    Block *oldest = &m_blocks[0];
    for (Block &b : m_blocks) {
        if (b.index == index) {
            b.used = ++m_clock;
            return b.bytes[size_t(off - index * kBlockBytes)];
        }
        if (b.used < oldest->used) oldest = &b;
    }
    Block &b = *oldest;
    const uint64_t from = index * kBlockBytes;
    const size_t n = size_t(std::min<uint64_t>(kBlockBytes, m_src.size - from));
    b.bytes.assign(n, 0);
    if (m_src.read) m_src.read(from, b.bytes.data(), n);  // (short: zeros)
    m_fetched += n;
    b.index = index;
    b.used = ++m_clock;
    return b.bytes[size_t(off - from)];
}

uint32_t CViewDocument::Unit() const
{
    return m_enc == ViewEncoding::kUtf16LE || m_enc == ViewEncoding::kUtf16BE ? 2 : 1;
}

char32_t CViewDocument::Decode(uint64_t off, uint32_t &len)
{
    len = 1;
    const int b0 = Byte(off);
    if (b0 < 0) return kReplacement;
    if (m_enc == ViewEncoding::kCp437) return char32_t(b0);
    if (m_enc == ViewEncoding::kUtf8) {
        uint8_t p[4] = {uint8_t(b0)};
        size_t n = 1;
        for (; n < 4; ++n) {
            const int b = Byte(off + n);
            if (b < 0) break;
            p[n] = uint8_t(b);
        }
        char32_t cp;
        const int got = Utf8Sequence(p, n, cp);
        if (got <= 0) return kReplacement;
        len = uint32_t(got);
        return cp;
    }
    const bool le = m_enc == ViewEncoding::kUtf16LE;
    auto unit = [&](uint64_t at, char32_t &u) {
        const int a = Byte(at), b = Byte(at + 1);
        if (a < 0 || b < 0) return false;
        u = le ? char32_t(a | b << 8) : char32_t(a << 8 | b);
        return true;
    };
    char32_t u, v;
    if (!unit(off, u)) return kReplacement;  // an odd byte at the end
    len = 2;
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && unit(off + 2, v) && v >= 0xDC00 && v <= 0xDFFF) {
        len = 4;
        return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
    }
    return kReplacement;  // a lone surrogate
}

char32_t CViewDocument::LineEndAt(uint64_t off)
{
    if (off + Unit() > m_src.size) return 0;
    uint32_t len;
    char32_t c;
    if (Unit() == 2) c = Decode(off, len);
    else c = char32_t(Byte(off));
    return c == '\n' || c == '\r' ? c : 0;
}

uint64_t CViewDocument::LineStart(uint64_t t)
{
    const uint64_t u = Unit(), first = m_bom;
    if (t <= first) return first;
    uint64_t q = first + (t - first) / u * u;
    const uint64_t lower = t - first > kMaxBackScan ? q - kMaxBackScan / u * u : first;
    while (q > lower) {
        q -= u;
        if (LineEndAt(q)) return q + u;
    }
    return lower;
}

bool CViewDocument::TextRecord(uint64_t start, std::u32string &cells, uint64_t &next)
{
    cells.clear();
    if (start >= m_src.size) return false;
    uint64_t p = start;
    int col = 0;
    while (p < m_src.size) {
        uint32_t len;
        const char32_t c = Decode(p, len);
        if (c == '\n') {
            p += len;
            break;
        }
        if (c == '\r') {  // CR LF is one line end, a lone CR one too
            p += len;
            uint32_t l2;
            if (p < m_src.size && Decode(p, l2) == '\n') p += l2;
            break;
        }
        // A character that does not fit opens the next record (a line end
        // right after a full record is still its own): a tab whole, a wide
        // character in both its columns. A combining mark (no column) stays
        // with the character before it.
        char32_t shown = c == '\t' ? U' ' : Shown(c, m_enc);
        int width = c == '\t' ? kViewDocTabWidth : CodePointCells(shown);
        if (width < 0) {
            shown = kReplacement;
            width = 1;
        }
        if (width > 0 && col + width > kViewDocColumns) break;
        cells.append(c == '\t' ? size_t(kViewDocTabWidth) : 1, shown);
        col += width;
        p += len;
    }
    next = p;
    return true;
}

bool CViewDocument::Record(uint64_t start, std::u32string &cells, uint64_t &next)
{
    if (!m_hex) return TextRecord(start, cells, next);
    cells.clear();
    if (start >= m_src.size) return false;
    uint8_t bytes[16];
    const size_t n = size_t(std::min<uint64_t>(16, m_src.size - start));
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(Byte(start + i));
    cells = HexDumpLine(start, bytes, n, m_digits);
    next = start + n;
    return true;
}

bool CViewDocument::Prev(uint64_t start, uint64_t &prev)
{
    if (start <= First()) return false;
    if (m_hex) {
        prev = (start - 1) / 16 * 16;
        return true;
    }
    // The line of the record before: the one holding start, or, when a line
    // end comes just before start, the line that ends there.
    const uint64_t u = Unit();
    uint64_t t = start;
    const bool aligned = (start - m_bom) % u == 0;
    const char32_t end = aligned ? LineEndAt(start - u) : 0;
    if (end) {
        t = start - u;
        if (end == '\n' && t >= m_bom + u && LineEndAt(t - u) == '\r') t -= u;
    }
    uint64_t r = LineStart(t), next;
    std::u32string cells;
    while (Record(r, cells, next) && next < start) r = next;
    prev = r;
    return true;
}

uint64_t CViewDocument::Align(uint64_t at)
{
    if (m_hex) return at >= m_src.size && m_src.size ? (m_src.size - 1) / 16 * 16 : at / 16 * 16;
    if (at <= m_bom) return m_bom;
    const uint64_t u = Unit();
    at = m_bom + (at - m_bom) / u * u;
    // The LF of a CR LF belongs to the line the CR ends.
    if (at >= m_bom + u && LineEndAt(at) == '\n' && LineEndAt(at - u) == '\r') at -= u;
    uint64_t r = LineStart(at), next;
    std::u32string cells;
    while (Record(r, cells, next) && next <= at) r = next;
    return r;
}

ViewerSource MemoryViewerSource(std::string_view bytes)
{
    ViewerSource s;
    s.size = bytes.size();
    s.read = [bytes](uint64_t offset, uint8_t *buf, size_t n) {
        if (offset >= bytes.size()) return size_t(0);
        n = std::min<size_t>(n, bytes.size() - size_t(offset));
        std::copy_n(bytes.data() + offset, n, buf);
        return n;
    };
    return s;
}

// A raw image split into pieces (disk.001, disk.002, ... or disk.aa,
// disk.ab, ...), read as one image: the pieces follow each other in name
// order, a read that crosses pieces reads from each. A set can have
// hundreds of pieces, more than the files a process may keep open, so only
// the pieces read most recently are kept open.
#include <algorithm>
#include <cstring>
#include <list>
#include <vector>

#include "disk/image_backends.h"
#include "platform/rofile.h"

namespace {

constexpr size_t kOpenPieces = 16;
// How many names past a missing one are looked at for pieces after a gap.
constexpr int kGapLookahead = 8;

struct Piece {
    std::string path;
    uint64_t start = 0, size = 0;
};

class SplitImage final : public DiskImage {
public:
    SplitImage(std::vector<Piece> pieces, std::unique_ptr<ReadOnlyFile> first)
        : m_pieces(std::move(pieces))
    {
        m_size = m_pieces.back().start + m_pieces.back().size;
        m_open.push_front({0, std::move(first)});
    }

    uint64_t Size() const override { return m_size; }
    std::string Path() const override { return m_pieces.front().path; }
    std::string Format() const override
    {
        return "split raw (" + std::to_string(m_pieces.size()) + " pieces)";
    }

    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (!InImageRange(offset, len, m_size))
            return false;
        auto *out = static_cast<uint8_t *>(buf);
        while (len > 0) {
            const size_t i = PieceAt(offset);
            const Piece &p = m_pieces[i];
            const uint64_t in = offset - p.start;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(len, p.size - in));
            ReadOnlyFile *f = File(i);
            if (!f || !f->ReadAt(in, out, n))
                return false;
            out += n;
            offset += n;
            len -= n;
        }
        return true;
    }

    uint64_t NextData(uint64_t offset) const override
    {
        for (size_t i = offset < m_size ? PieceAt(offset) : m_pieces.size(); i < m_pieces.size(); ++i) {
            const Piece &p = m_pieces[i];
            const uint64_t in = offset > p.start ? offset - p.start : 0;
            ReadOnlyFile *f = const_cast<SplitImage *>(this)->File(i);
            if (!f)
                return std::max(offset, p.start);  // cannot tell: may be data
            const uint64_t next = f->NextData(in);
            if (next < p.size)
                return p.start + next;
        }
        return m_size;
    }

private:
    // The piece holding byte `offset` (< Size()); empty pieces hold none.
    size_t PieceAt(uint64_t offset) const
    {
        auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), offset,
                                   [](uint64_t off, const Piece &p) { return off < p.start; });
        size_t i = static_cast<size_t>(it - m_pieces.begin()) - 1;
        while (m_pieces[i].size == 0 || offset - m_pieces[i].start >= m_pieces[i].size) ++i;
        return i;
    }

    // Piece i, open; the least recently used one is closed past kOpenPieces.
    ReadOnlyFile *File(size_t i)
    {
        for (auto it = m_open.begin(); it != m_open.end(); ++it)
            if (it->first == i) {
                m_open.splice(m_open.begin(), m_open, it);
                return m_open.front().second.get();
            }
        std::string error;
        std::unique_ptr<ReadOnlyFile> f = ReadOnlyFile::Open(m_pieces[i].path, error);
        // A piece that changed size since the set was opened no longer fits
        // the offsets: its reads fail rather than return shifted bytes.
        if (!f || f->Size() != m_pieces[i].size)
            return nullptr;
        m_open.push_front({i, std::move(f)});
        if (m_open.size() > kOpenPieces) m_open.pop_back();
        return m_open.front().second.get();
    }

    std::vector<Piece> m_pieces;
    uint64_t m_size = 0;
    std::list<std::pair<size_t, std::unique_ptr<ReadOnlyFile>>> m_open;
};

std::string Increment(std::string s, bool digits, int step)
{
    const char lo = digits ? '0' : 'a', hi = digits ? '9' : 'z';
    for (size_t i = s.size(); i-- > 0;) {
        if (step > 0 ? s[i] < hi : s[i] > lo) {
            s[i] = static_cast<char>(s[i] + step);
            return s;
        }
        s[i] = step > 0 ? lo : hi;
    }
    return {};  // past the last or before the first name of this width
}

std::string BaseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ParsePieceName(const std::string &path, PieceName &out)
{
    const std::string base = BaseName(path);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string suffix = base.substr(dot + 1);
    if (suffix.size() < 2) return false;
    const bool digits = std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool letters = std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!digits && !letters) return false;
    out.stem = path.substr(0, path.size() - suffix.size());
    out.suffix = suffix;
    out.digits = digits;
    return true;
}

std::string NextPieceName(const PieceName &name)
{
    const std::string s = Increment(name.suffix, name.digits, +1);
    return s.empty() ? s : name.stem + s;
}

std::string PreviousPieceName(const PieceName &name)
{
    const std::string s = Increment(name.suffix, name.digits, -1);
    return s.empty() ? s : name.stem + s;
}

std::string WidenedPieceName(const PieceName &name)
{
    const char last = name.digits ? '9' : 'z', nextToLast = static_cast<char>(last - 1);
    const std::string &s = name.suffix;
    // Split starts with two characters and, each time it widens, fixes one
    // more leading `last` and counts on with one more character than before:
    // the counted part is two longer than the fixed one, and it is at its
    // final value, nextToLast and then `last`s.
    const size_t fixed = s.find_first_not_of(last);
    if (fixed == std::string::npos || s.size() - fixed != fixed + 2 || s[fixed] != nextToLast ||
        s.find_first_not_of(last, fixed + 1) != std::string::npos)
        return {};
    return name.stem + std::string(fixed + 1, last) + std::string(s.size() - fixed + 1, name.digits ? '0' : 'a');
}

bool IsFirstPieceSuffix(const PieceName &name)
{
    const char zero = name.digits ? '0' : 'a';
    const std::string head = name.suffix.substr(0, name.suffix.size() - 1);
    const char last = name.suffix.back();
    return std::all_of(head.begin(), head.end(), [zero](char c) { return c == zero; }) &&
           (last == zero || (name.digits && last == '1'));
}

std::unique_ptr<DiskImage> OpenSplitImage(const std::string &path, std::unique_ptr<ReadOnlyFile> &first,
                                          std::string &error)
{
    error.clear();
    PieceName name;
    if (!ParsePieceName(path, name)) return nullptr;
    // Opened from a later piece, the image would lose what comes before it.
    const std::string before = PreviousPieceName(name);
    if (!before.empty() && SourceExists(before)) {
        PieceName p = name;
        std::string earliest = before;
        for (int guard = 0; guard < 100000 && ParsePieceName(earliest, p); ++guard) {
            const std::string prev = PreviousPieceName(p);
            if (prev.empty() || !SourceExists(prev)) break;
            earliest = prev;
        }
        error = "cannot open " + path + ": it is a later piece of a split image; open its first piece, " + earliest;
        return nullptr;
    }
    std::vector<Piece> pieces{{path, 0, first->Size()}};
    PieceName at = name;
    // The next piece: the suffix counted on, or widened as GNU split widens it.
    auto following = [](const PieceName &n) {
        std::string next = NextPieceName(n);
        if (next.empty() || !SourceExists(next)) {
            const std::string wider = WidenedPieceName(n);
            if (!wider.empty() && SourceExists(wider)) next = wider;
        }
        return next;
    };
    for (std::string next = following(at); !next.empty() && SourceExists(next); next = following(at)) {
        std::unique_ptr<ReadOnlyFile> f = ReadOnlyFile::Open(next, error);
        if (!f) {
            error += " (a piece of the split image " + path + ")";
            return nullptr;
        }
        pieces.push_back({next, pieces.back().start + pieces.back().size, f->Size()});
        ParsePieceName(next, at);
    }
    const bool first1 = IsFirstPieceSuffix(name);
    if (pieces.size() == 1 && !first1) return nullptr;  // a file that happens to end in .05
    // A piece after a gap means the set is incomplete: without the missing
    // piece every later byte would sit at the wrong offset.
    const std::string missing = NextPieceName(at);
    PieceName probe = at;
    int probeCount = 0;
    for (std::string later = missing; !later.empty() && ParsePieceName(later, probe);) {
        later = NextPieceName(probe);
        if (!later.empty() && SourceExists(later)) {
            error = "cannot open " + path + ": piece " + missing + " of the split image is missing (" + later +
                    " exists)";
            return nullptr;
        }
        if (++probeCount >= kGapLookahead) break;
    }
    if (pieces.size() == 1) return nullptr;  // one file alone is a raw image
    if (!first1) {
        error = "cannot open " + path + ": it is a piece of a split image whose first piece " + before +
                " is missing";
        return nullptr;
    }
    return std::make_unique<SplitImage>(std::move(pieces), std::move(first));
}

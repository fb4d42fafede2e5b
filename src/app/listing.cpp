#include "app/listing.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/mainscreen.h"
#include "app/volumes.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "ntfs/ntnames.h"
#include "platform/cp437.h"
#include "ui/dlg.h"

namespace {

constexpr uint32_t kRootRecord = 5;

// UTF-8 of each code page 437 character, made once.
const std::string &Utf8Of(uint8_t ch)
{
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t(256);
        for (int c = 0; c < 256; c++) t[c] = Cp437ToUtf8(static_cast<uint8_t>(c));
        return t;
    }();
    return table[ch];
}

// Names are written so that they stay on their line and can be read back
// exactly, and so that a terminal showing the listing meets no control
// character a volume put there: tab as \t, line feed as \n, a backslash as
// \\, every other control character (C0, DEL, and the C1 controls U+0080 to
// U+009F, two bytes in UTF-8) as \xHH for each of its bytes.
void AppendByteEscape(std::string &out, uint8_t c)
{
    static const char kHex[] = "0123456789abcdef";
    if (c == '\t') {
        out += "\\t";
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\\') {
        out += "\\\\";
    } else {
        const char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 4);
    }
}

// Whether byte c of a name is written as an escape (see AppendByteEscape),
// and whether c and the byte after it (0 at the end) are a C1 control.
inline bool NeedsEscape(uint8_t c) { return c < 0x20 || c == 0x7F || c == '\\'; }
inline bool StartsC1(uint8_t c, uint8_t next) { return c == 0xC2 && next >= 0x80 && next <= 0x9F; }

// Appends UTF-8 text s[0, n) with its escapes.
void AppendEscaped(std::string &out, const char *s, size_t n)
{
    size_t from = 0;
    for (size_t i = 0; i < n; i++) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        const bool c1 = StartsC1(c, i + 1 < n ? static_cast<uint8_t>(s[i + 1]) : 0);
        if (!NeedsEscape(c) && !c1) continue;
        out.append(s + from, i - from);
        AppendByteEscape(out, c);
        if (c1) AppendByteEscape(out, static_cast<uint8_t>(s[++i]));
        from = i + 1;
    }
    out.append(s + from, n - from);
}

// Appends a name field of the pool, code page 437 cells, in UTF-8 with its
// escapes. (The engine makes every control character of an 8.3 name '_', so
// only a backslash is met here in practice; a code page 437 character above
// 7Fh is never a control character in Unicode.)
void AppendCells(std::string &out, const char *s, size_t max)
{
    size_t i = 0;
    while (i < max && s[i]) {
        // A run of printable ASCII in one piece, then one other character.
        size_t j = i;
        while (j < max && static_cast<uint8_t>(s[j]) >= 0x20 && static_cast<uint8_t>(s[j]) < 0x7F &&
               s[j] != '\\')
            j++;
        out.append(s + i, j - i);
        if (j >= max || !s[j]) break;
        const uint8_t c = static_cast<uint8_t>(s[j]);
        if (NeedsEscape(c)) AppendByteEscape(out, c);
        else out += Utf8Of(c);
        i = j + 1;
    }
}

// "BASE.EXT" (or "BASE") of an entry in UTF-8 with its escapes, into name
// (cleared first).
void ShortName(const tagNTDIR &e, std::string &name)
{
    name.clear();
    AppendCells(name, reinterpret_cast<const char *>(e.bFileName), sizeof e.bFileName);
    if (e.bExt[0]) {
        name += '.';
        AppendCells(name, reinterpret_cast<const char *>(e.bExt), sizeof e.bExt);
    }
}

char *PutNumber(char *p, uint64_t v)
{
    return std::to_chars(p, p + 20, v).ptr;
}

char *PutText(char *p, const char *s)
{
    while (*s) *p++ = *s++;
    return p;
}

// "YYYY-MM-DD hh:mm:ss" (at most 20 characters: a year past 9999 takes
// five digits).
char *PutDate(char *p, const NtCivilTime &t)
{
    // Each field as %02u would print it (the year as %04u): below the year
    // no field reaches 100 (a DOS date's seconds go up to 62).
    auto two = [&p](unsigned v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    if (t.year >= 10000) p = std::to_chars(p, p + 5, t.year / 100).ptr;
    else two(t.year / 100);
    two(t.year % 100);
    *p++ = '-';
    two(t.month);
    *p++ = '-';
    two(t.day);
    *p++ = ' ';
    two(t.hour);
    *p++ = ':';
    two(t.minute);
    *p++ = ':';
    two(t.second);
    return p;
}

// Buffered output that remembers a failed write: the listing goes on (there
// is nothing to gain by stopping half-way) and the caller reports it.
class Output {
public:
    explicit Output(FILE *f) : m_file(f) { m_buf.reserve(1 << 20); }
    std::string &Buffer() { return m_buf; }
    void MaybeFlush()
    {
        if (m_buf.size() >= (1u << 20) - 4096) Flush();
    }
    void Flush()
    {
        if (!m_buf.empty() && std::fwrite(m_buf.data(), 1, m_buf.size(), m_file) != m_buf.size())
            Failed();
        m_buf.clear();
    }
    // Flushes the stream too; false when any write failed.
    bool Finish()
    {
        Flush();
        if (std::fflush(m_file) != 0 || std::ferror(m_file)) Failed();
        return !m_failed;
    }
    // Why the first write failed.
    int Error() const { return m_errno; }

private:
    void Failed()
    {
        if (!m_failed) m_errno = errno ? errno : EIO;
        m_failed = true;
    }
    int m_errno = 0;
    FILE *m_file;
    std::string m_buf;
    bool m_failed = false;
};

// The 8.3 path of each directory: a parent number names its first directory
// entry in pool order; a chain that does not reach the root gives "?".
class DirectoryPaths {
public:
    explicit DirectoryPaths(NTFileSys &vol)
    {
        const uint32_t n = vol.PoolCount();
        std::vector<tagNTDIR> chunk(kChunk);
        for (uint32_t k0 = 0; k0 < n; k0 += kChunk) {
            const uint32_t m = std::min(kChunk, n - k0);
            vol.GetPoolEntries(k0, m, chunk.data());
            for (uint32_t i = 0; i < m; i++) {
                const tagNTDIR &e = chunk[i];
                if (e.bAttribute != 0x10 || m_dirOf.count(e.dwFileId)) continue;
                Dir &d = m_dirOf[e.dwFileId];
                d.parent = e.dwParentId;
                ShortName(e, d.name);
            }
        }
    }
    static constexpr uint32_t kChunk = 1024;

    // The path of directory `parent` (the entries of one parent mostly follow
    // one another: the last one is kept at hand).
    const std::string &Of(uint32_t parent)
    {
        if (!m_haveLast || parent != m_lastParent) {
            m_last = Build(parent);
            m_lastParent = parent;
            m_haveLast = true;
        }
        return m_last;
    }

private:
    struct Dir {
        uint32_t parent;
        std::string name;
    };
    std::string Build(uint32_t parent)
    {
        std::vector<uint32_t> chain;
        std::unordered_set<uint32_t> seen;
        uint32_t cur = parent;
        std::string prefix;
        for (;;) {
            if (cur == kRootRecord) break;
            auto known = m_path.find(cur);
            if (known != m_path.end()) {
                prefix = known->second;
                break;
            }
            auto it = m_dirOf.find(cur);
            if (it == m_dirOf.end() || !seen.insert(cur).second) {
                prefix.assign(1, '?');
                break;
            }
            chain.push_back(cur);
            cur = it->second.parent;
        }
        std::string p = prefix;
        for (size_t i = chain.size(); i-- > 0;) {
            p += '/';
            p += m_dirOf[chain[i]].name;
            if (prefix != "?") m_path.emplace(chain[i], p);
        }
        return p;
    }

    std::unordered_map<uint32_t, Dir> m_dirOf;
    std::unordered_map<uint32_t, std::string> m_path;  // record -> path of that directory
    uint32_t m_lastParent = 0;
    std::string m_last;
    bool m_haveLast = false;
};

// One line of the listing for pool record k (entry e) of volume `number`.
void AppendLine(std::string &out, NTFileSys &vol, int number, uint32_t k, const tagNTDIR &e,
                const std::string &dirPath, const char *longName, size_t longLen,
                std::string &name)
{
    const char *state = e.bIsHanging ? "lost" : e.bIsDeleted ? "deleted" : "live";
    static const char *const kFlags[8] = {"-",
                                          "compressed",
                                          "encrypted",
                                          "compressed,encrypted",
                                          "overwritten",
                                          "compressed,overwritten",
                                          "encrypted,overwritten",
                                          "compressed,encrypted,overwritten"};
    const char *flags = kFlags[(e.bIsBroken ? 1 : 0) | (NtEntryEncrypted(e) ? 2 : 0) |
                               (e.bOverWritten && e.bIsDeleted ? 4 : 0)];
    ShortName(e, name);
    char line[96];  // the fixed fields: numbers, kind, state, flags, size, date
    char *p = PutNumber(line, static_cast<uint32_t>(number));
    *p++ = '\t';
    p = PutNumber(p, e.dwFileId);
    *p++ = '\t';
    p = PutNumber(p, e.dwParentId);
    *p++ = '\t';
    *p++ = e.bAttribute == 0x10 ? 'd' : 'f';
    *p++ = '\t';
    p = PutText(p, state);
    *p++ = '\t';
    p = PutText(p, flags);
    *p++ = '\t';
    out.append(line, size_t(p - line));
    out += name;
    p = line;
    *p++ = '\t';
    p = PutNumber(p, NtEntrySize(e));
    *p++ = '\t';
    NtCivilTime when;
    if (vol.GetPoolEntryTime(k, e, when)) p = PutDate(p, when);
    else *p++ = '-';
    *p++ = '\t';
    out.append(line, size_t(p - line));
    out += dirPath;
    out += '/';
    out += name;
    out += '\t';
    // ("-" stands for no long name: a long name that is "-" itself is
    // written as an escape.)
    if (longLen == 0) out += '-';
    else if (longLen == 1 && longName[0] == '-') out += "\\x2d";
    else AppendEscaped(out, longName, longLen);
    out += '\n';
}

void ListVolume(NTFileSys &vol, int number, Output &out)
{
    DirectoryPaths paths(vol);
    // Every long name at once (mostly taken while the pool was built), in pool order.
    std::string longText;
    std::vector<size_t> longAt;
    vol.GetPoolLongNamesUtf8(longText, longAt);
    const uint32_t n = vol.PoolCount();
    std::vector<tagNTDIR> chunk(DirectoryPaths::kChunk);
    std::string name;
    for (uint32_t k0 = 0; k0 < n; k0 += DirectoryPaths::kChunk) {
        const uint32_t m = std::min(DirectoryPaths::kChunk, n - k0);
        vol.GetPoolEntries(k0, m, chunk.data());
        for (uint32_t i = 0; i < m; i++) {
            const uint32_t k = k0 + i;
            const tagNTDIR &e = chunk[i];
            const size_t from = k + 1 < longAt.size() ? longAt[k] : 0;
            const size_t to = k + 1 < longAt.size() ? longAt[k + 1] : 0;
            AppendLine(out.Buffer(), vol, number, k, e, paths.Of(e.dwParentId),
                       longText.data() + from, to - from, name);
            out.MaybeFlush();
        }
    }
}

}  // namespace

int ListDisk(int onlyVolume, FILE *file, SearchMode search, bool deep)
{
    Output out(file);
    bool header = false;
    const VolumeWalk walk = ForEachVolume(search, onlyVolume, [&](NTFileSys &vol, int number) {
        if (!header)
            out.Buffer() += "volume\trecord\tparent\tkind\tstate\tflags\tname\tsize\tdate\tpath\tlong_name\n";
        header = true;
        if (deep) DeepScanVolume(vol, number);
        ListVolume(vol, number, out);
    });
    if (walk.offered == 0) {
        ReportNoVolumes(search);
        return 1;
    }
    if (!out.Finish()) {
        fprintf(stderr, "quorvel: cannot write the listing: %s\n", std::strerror(out.Error()));
        return 1;
    }
    if (walk.fatal) return 1;
    if (onlyVolume && onlyVolume > walk.offered) {
        fprintf(stderr, "quorvel: there is no volume %d (the %s %d)\n", onlyVolume,
                search != SearchMode::kNone ? "search found" : "disk has", walk.offered);
        return 1;
    }
    if (!walk.used) {
        fprintf(stderr, "quorvel: no volume could be listed\n");
        return 1;
    }
    return 0;
}

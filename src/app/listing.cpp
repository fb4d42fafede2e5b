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
#include "app/poolpaths.h"
#include "app/volumes.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "ntfs/ntnames.h"
#include "save/report.h"
#include "ui/dlg.h"
#include "util/fieldescape.h"

namespace {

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

// One line of the listing for pool record k (entry e) of volume `number`.
void AppendLine(std::string &out, NTFileSys &vol, int number, uint32_t k, const tagNTDIR &e,
                const std::string &dirPath, const std::string &longDirPath, const char *longName,
                size_t longLen, std::string &name)
{
    const char *state = SaveEntryState(e);
    const char *flags = SaveEntryFlags(e);
    EscapedShortName(e, name);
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
    const size_t escapedAt = out.size();
    if (longLen == 0) out += '-';
    else if (longLen == 1 && longName[0] == '-') out += "\\x2d";
    else AppendEscapedField(out, longName, longLen);
    const size_t escapedLen = out.size() - escapedAt;
    // The path by long names, the 8.3 name standing in where there is none
    // (the long name escaped as in the column before).
    out += '\t';
    out += longDirPath;
    out += '/';
    if (longLen == 0) {
        out += name;
    } else if (longLen == 1 && longName[0] == '-') {
        out += '-';
    } else {
        out.append(escapedLen, '\0');
        std::memcpy(out.data() + out.size() - escapedLen, out.data() + escapedAt, escapedLen);
    }
    out += '\n';
}

void ListVolume(NTFileSys &vol, int number, Output &out)
{
    // Every long name at once (mostly taken while the pool was built).
    NtPoolLongNames longNames;
    vol.GetPoolLongNames(longNames);
    PoolPaths paths(vol, longNames);
    const uint32_t n = vol.PoolCount();
    std::vector<tagNTDIR> chunk(PoolPaths::kChunk);
    std::string name;
    for (uint32_t k0 = 0; k0 < n; k0 += PoolPaths::kChunk) {
        const uint32_t m = std::min(PoolPaths::kChunk, n - k0);
        vol.GetPoolEntries(k0, m, chunk.data());
        for (uint32_t i = 0; i < m; i++) {
            const uint32_t k = k0 + i;
            const tagNTDIR &e = chunk[i];
            const std::string_view longName = longNames.Of(k);
            AppendLine(out.Buffer(), vol, number, k, e, paths.Of(e.dwParentId),
                       paths.LongOf(e.dwParentId), longName.data(), longName.size(), name);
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
            out.Buffer() += "volume\trecord\tparent\tkind\tstate\tflags\tname\tsize\tdate\tpath\tlong_name\t"
                            "long_path\n";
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

#include "app/listing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/mainscreen.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "platform/cp437.h"
#include "ui/dlg.h"
#include "util/list.h"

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

// Appends a name field of the pool; tabs and line breaks would break the
// line format, so they never come through (names are made safe by the
// engine, this only guards the format).
void AppendCells(std::string &out, const char *s, size_t max)
{
    size_t i = 0;
    while (i < max && s[i]) {
        // A run of printable ASCII in one piece, then one other character.
        size_t j = i;
        while (j < max && static_cast<uint8_t>(s[j]) >= 0x20 && static_cast<uint8_t>(s[j]) < 0x7F)
            j++;
        out.append(s + i, j - i);
        if (j >= max || !s[j]) break;
        const uint8_t c = static_cast<uint8_t>(s[j]);
        if (c == '\t' || c == '\n' || c == '\r') out += '_';
        else out += Utf8Of(c);
        i = j + 1;
    }
}

// "BASE.EXT" (or "BASE") of an entry in UTF-8, into name (cleared first).
void ShortName(const tagNTDIR &e, std::string &name)
{
    name.clear();
    AppendCells(name, reinterpret_cast<const char *>(e.bFileName), sizeof e.bFileName);
    if (e.bExt[0]) {
        name += '.';
        AppendCells(name, reinterpret_cast<const char *>(e.bExt), sizeof e.bExt);
    }
}

char *PutNumber(char *p, uint32_t v)
{
    return std::to_chars(p, p + 10, v).ptr;
}

char *PutText(char *p, const char *s)
{
    while (*s) *p++ = *s++;
    return p;
}

// "YYYY-MM-DD hh:mm:ss" of a DOS date and time, or "-" when both are 0
// (at most 19 characters).
char *PutDate(char *p, uint16_t date, uint16_t time)
{
    if (date == 0 && time == 0) {
        *p++ = '-';
        return p;
    }
    // Each field as %02u would print it (the year as %04u): no field
    // reaches 100 (the seconds go up to 62, the year to 2107).
    auto two = [&p](unsigned v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    const unsigned year = 1980u + (date >> 9);
    two(year / 100);
    two(year % 100);
    *p++ = '-';
    two((date >> 5) & 0x0Fu);
    *p++ = '-';
    two(date & 0x1Fu);
    *p++ = ' ';
    two(time >> 11);
    *p++ = ':';
    two((time >> 5) & 0x3Fu);
    *p++ = ':';
    two((time & 0x1Fu) * 2u);
    return p;
}

// Appends s with tabs and line breaks made '_' (they would break the line).
void AppendText(std::string &out, const char *s, size_t n)
{
    size_t from = 0;
    for (size_t i = 0; i < n; i++) {
        const char c = s[i];
        if (c != '\t' && c != '\n' && c != '\r') continue;
        out.append(s + from, i - from);
        out += '_';
        from = i + 1;
    }
    out.append(s + from, n - from);
}

void ListVolume(NTFileSys &vol, int number, FILE *out_)
{
    const uint32_t n = vol.m_dwRootXmsCounter;
    // The pool is read twice, a chunk at a time: first for its directories,
    // then for the lines.
    constexpr uint32_t kChunk = 1024;
    std::vector<tagNTDIR> chunk(kChunk);

    // The directory a parent number names: its first directory entry in
    // pool order (its parent and its name).
    struct Dir {
        uint32_t parent;
        std::string name;
    };
    std::unordered_map<uint32_t, Dir> dirOf;
    for (uint32_t k0 = 0; k0 < n; k0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - k0);
        vol.GetPoolEntries(k0, m, chunk.data());
        for (uint32_t i = 0; i < m; i++) {
            const tagNTDIR &e = chunk[i];
            if (e.bAttribute != 0x10 || dirOf.count(e.dwFileId)) continue;
            Dir &d = dirOf[e.dwFileId];
            d.parent = e.dwParentId;
            ShortName(e, d.name);
        }
    }

    std::unordered_map<uint32_t, std::string> dirPath;  // record -> path of that directory
    auto pathOf = [&](uint32_t parent) -> std::string {
        std::vector<uint32_t> chain;
        std::unordered_set<uint32_t> seen;
        uint32_t cur = parent;
        std::string prefix;
        for (;;) {
            if (cur == kRootRecord) break;
            auto known = dirPath.find(cur);
            if (known != dirPath.end()) {
                prefix = known->second;
                break;
            }
            auto it = dirOf.find(cur);
            if (it == dirOf.end() || !seen.insert(cur).second) {
                prefix.assign(1, '?');
                break;
            }
            chain.push_back(cur);
            cur = it->second.parent;
        }
        std::string p = prefix;
        for (size_t i = chain.size(); i-- > 0;) {
            p += '/';
            p += dirOf[chain[i]].name;
            if (prefix != "?") dirPath.emplace(chain[i], p);
        }
        return p;
    };
    // The path depends on the parent alone, and the entries of one parent
    // mostly follow one another: keep the last one.
    uint32_t lastParent = 0;
    std::string lastPath;
    bool havePath = false;

    // Every long name at once (mostly taken while the pool was built), in pool order.
    std::string longText;
    std::vector<size_t> longAt;
    vol.GetPoolLongNamesUtf8(longText, longAt);
    std::string out;
    out.reserve(1 << 20);
    std::string name;
    char line[96];  // the fixed fields of a line: numbers, kind, state, flags, size, date
    for (uint32_t k0 = 0; k0 < n; k0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - k0);
        vol.GetPoolEntries(k0, m, chunk.data());
        for (uint32_t i = 0; i < m; i++) {
            const uint32_t k = k0 + i;
            const tagNTDIR &e = chunk[i];
            const char *state = e.bIsHanging ? "lost" : e.bIsDeleted ? "deleted" : "live";
            const char *flags = "-";
            if (e.bIsBroken && e.bOverWritten && !e.bIsDeleted) flags = "compressed,encrypted";
            else if (e.bIsBroken) flags = "compressed";
            else if (e.bOverWritten && !e.bIsDeleted) flags = "encrypted";
            ShortName(e, name);
            const uint32_t parent = e.dwParentId;
            if (!havePath || parent != lastParent) {
                lastPath = pathOf(parent);
                lastParent = parent;
                havePath = true;
            }
            char *p = PutNumber(line, static_cast<uint32_t>(number));
            *p++ = '\t';
            p = PutNumber(p, e.dwFileId);
            *p++ = '\t';
            p = PutNumber(p, parent);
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
            p = PutNumber(p, e.dwFileSize);
            *p++ = '\t';
            p = PutDate(p, e.wDate, e.wTime);
            *p++ = '\t';
            out.append(line, size_t(p - line));
            out += lastPath;
            out += '/';
            out += name;
            out += '\t';
            const size_t from = k + 1 < longAt.size() ? longAt[k] : 0;
            const size_t to = k + 1 < longAt.size() ? longAt[k + 1] : 0;
            if (from == to) out += '-';
            else AppendText(out, longText.data() + from, to - from);
            out += '\n';
            if (out.size() >= (1u << 20) - 4096) {
                fwrite(out.data(), 1, out.size(), out_);
                out.clear();
            }
        }
    }
    fwrite(out.data(), 1, out.size(), out_);
}

}  // namespace

int ListDisk(int onlyVolume, FILE *out)
{
    PhysDisk disk;
    disk.SetDisk(0x80);
    tagQuorvelDriveInfo *list = ReturnLogicalDrivesList(&disk, kNtfsPartitionTypes);
    if (!list) {
        const char *lines[] = {"Partition Table Corrupt", "Search for Logical Drives"};
        const char *buttons[] = {"Yes", " No "};
        MsgBox(8, (64 - 25) / 2 + 1, lines, buttons, 2, 0x70, 2, 25, nullptr, 0);
        fprintf(stderr, "quorvel: no NTFS partition found in the partition tables\n");
        return 1;
    }
    int number = 0, listed = 0;
    bool header = false;
    for (tagQuorvelDriveInfo *p = list; p; p = p->next) {
        number++;
        if (onlyVolume && number != onlyVolume) continue;
        std::unique_ptr<NTFileSys> vol(OpenVolume(&disk, p));
        if (!vol) continue;
        if (!header) {
            fputs("volume\trecord\tparent\tkind\tstate\tflags\tname\tsize\tdate\tpath\tlong_name\n", out);
            header = true;
        }
        ListVolume(*vol, number, out);
        listed++;
    }
    DeleteList(list, nullptr);
    fflush(out);
    if (onlyVolume && onlyVolume > number) {
        fprintf(stderr, "quorvel: there is no volume %d (the disk has %d)\n", onlyVolume, number);
        return 1;
    }
    if (!listed) {
        fprintf(stderr, "quorvel: no volume could be listed\n");
        return 1;
    }
    return 0;
}

#include "app/listing.h"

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
    for (size_t i = 0; i < max && s[i]; i++) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        if (c == '\t' || c == '\n' || c == '\r') out += '_';
        else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else out += Utf8Of(c);
    }
}

std::string ShortName(const tagNTDIR &e)
{
    std::string name;
    AppendCells(name, reinterpret_cast<const char *>(e.bFileName), sizeof e.bFileName);
    if (e.bExt[0]) {
        name += '.';
        AppendCells(name, reinterpret_cast<const char *>(e.bExt), sizeof e.bExt);
    }
    return name;
}

void AppendNumber(std::string &out, uint32_t v)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendDate(std::string &out, uint16_t date, uint16_t time)
{
    if (date == 0 && time == 0) {
        out += '-';
        return;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9),
             (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
             (time & 0x1Fu) * 2u);
    out += buf;
}

void AppendText(std::string &out, const std::string &s)
{
    for (char c : s) out += (c == '\t' || c == '\n' || c == '\r') ? '_' : c;
}

void ListVolume(NTFileSys &vol, int number, FILE *out_)
{
    const uint32_t n = vol.m_dwRootXmsCounter;
    std::vector<tagNTDIR> pool(n);
    for (uint32_t k = 0; k < n; k++) vol.GetPoolEntry(k, pool[k]);

    // The directory a parent number names: its first directory entry in pool order.
    std::unordered_map<uint32_t, uint32_t> dirOf;
    for (uint32_t k = 0; k < n; k++)
        if (pool[k].bAttribute == 0x10) dirOf.emplace(pool[k].dwFileId, k);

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
                prefix = "?";
                break;
            }
            chain.push_back(cur);
            cur = pool[it->second].dwParentId;
        }
        std::string p = prefix;
        for (size_t i = chain.size(); i-- > 0;) {
            p += '/';
            p += ShortName(pool[dirOf[chain[i]]]);
            if (prefix != "?") dirPath.emplace(chain[i], p);
        }
        return p;
    };

    // Every long name in one pass over the MFT, in pool order.
    const std::vector<std::string> longNames = vol.GetPoolLongNamesUtf8();
    std::string out;
    out.reserve(1 << 20);
    for (uint32_t k = 0; k < n; k++) {
        const tagNTDIR &e = pool[k];
        const char *state = e.bIsHanging ? "lost" : e.bIsDeleted ? "deleted" : "live";
        const char *flags = "-";
        if (e.bIsBroken && e.bOverWritten && !e.bIsDeleted) flags = "compressed,encrypted";
        else if (e.bIsBroken) flags = "compressed";
        else if (e.bOverWritten && !e.bIsDeleted) flags = "encrypted";
        std::string name = ShortName(e);
        static const std::string none;
        const std::string &longName = k < longNames.size() ? longNames[k] : none;
        AppendNumber(out, static_cast<uint32_t>(number));
        out += '\t';
        AppendNumber(out, e.dwFileId);
        out += '\t';
        AppendNumber(out, e.dwParentId);
        out += '\t';
        out += e.bAttribute == 0x10 ? 'd' : 'f';
        out += '\t';
        out += state;
        out += '\t';
        out += flags;
        out += '\t';
        out += name;
        out += '\t';
        AppendNumber(out, e.dwFileSize);
        out += '\t';
        AppendDate(out, e.wDate, e.wTime);
        out += '\t';
        out += pathOf(e.dwParentId);
        out += '/';
        out += name;
        out += '\t';
        if (longName.empty()) out += '-';
        else AppendText(out, longName);
        out += '\n';
        if (out.size() >= (1u << 20) - 4096) {
            fwrite(out.data(), 1, out.size(), out_);
            out.clear();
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

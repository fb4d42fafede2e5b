#include "app/listing.h"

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

std::string CellText(const uint8_t *s, size_t max)
{
    std::string out;
    for (size_t i = 0; i < max && s[i]; i++) out += Cp437ToUtf8(s[i]);
    return out;
}

std::string ShortName(const tagNTDIR &e)
{
    std::string name = CellText(reinterpret_cast<const uint8_t *>(e.bFileName), sizeof e.bFileName);
    std::string ext = CellText(reinterpret_cast<const uint8_t *>(e.bExt), sizeof e.bExt);
    return ext.empty() ? name : name + "." + ext;
}

std::string DateText(uint16_t date, uint16_t time)
{
    if (date == 0 && time == 0) return "-";
    char buf[32];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9),
             (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
             (time & 0x1Fu) * 2u);
    return buf;
}

// Tabs and line breaks in a name would break the line format.
std::string Field(std::string s)
{
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = '_';
    return s;
}

void ListVolume(NTFileSys &vol, int number, FILE *out)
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
            p += "/" + ShortName(pool[dirOf[chain[i]]]);
            if (prefix != "?") dirPath.emplace(chain[i], p);
        }
        return p;
    };

    for (uint32_t k = 0; k < n; k++) {
        const tagNTDIR &e = pool[k];
        const char *state = e.bIsHanging ? "lost" : e.bIsDeleted ? "deleted" : "live";
        std::string flags;
        if (e.bIsBroken) flags = "compressed";
        if (e.bOverWritten && !e.bIsDeleted) flags += flags.empty() ? "encrypted" : ",encrypted";
        if (flags.empty()) flags = "-";
        std::string name = ShortName(e);
        std::string longName = vol.GetLongNameUtf8(e.dwFileId);
        if (longName.empty()) longName = "-";
        std::string path = pathOf(e.dwParentId) + "/" + name;
        fprintf(out, "%d\t%u\t%u\t%c\t%s\t%s\t%s\t%u\t%s\t%s\t%s\n", number, e.dwFileId,
                e.dwParentId, e.bAttribute == 0x10 ? 'd' : 'f', state, flags.c_str(),
                Field(name).c_str(), e.dwFileSize, DateText(e.wDate, e.wTime).c_str(),
                Field(path).c_str(), Field(longName).c_str());
    }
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

// Directory listing: the entries of a directory's index root and index
// blocks become tagNTDIR records of a table (usually the file pool), one per
// file under its 8.3 name; short and long names of MFT records.
//
// The entries of one directory are collected first and stored together, so
// that a file known only by a Win32 or POSIX name can be given an 8.3 alias
// that no other entry of the directory uses, and is stored once even when
// its DOS-name entry lies in another index node.
#include <algorithm>
#include <cstring>
#include <memory>

#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "ntfs/ntpoolindex.h"
#include "ntfs/ntrecord.h"
#include "xms/xms.h"

namespace {

// Converts one index entry (whose name lies inside the node) and collects it.
void StageEntry(NtPoolIndex &ix, const unsigned char *e, uint32_t fileId)
{
    const uint8_t nameSpace = e[0x51];
    if (nameSpace > kNameSpaceWin32Dos || fileId == 5) return;
    NtPoolIndex::Staged s{};
    tagNTDIR &r = s.rec;
    r.dwFileId = fileId;
    r.dwFileSize = LeGet32(e + 0x40);
    r.dwParentId = LeGet32(e + 0x10);
    // The directory bit of the name's file attribute flags. (The reparse tag
    // or extended-attribute size that follows the flags is not part of them.)
    r.bAttribute = (LeGet32(e + 0x48) & 0x10000000u) ? 0x10 : 0x20;
    s.time = LeGet64(e + 0x20);
    uint16_t date = 0, time = 0;
    NtTimeToDos(s.time, date, time);
    r.wDate = date;
    r.wTime = time;
    r.bReserved = e[0x49] == 0x40 ? 1 : 0;  // encrypted
    r.bIsBroken = e[0x49] == 0x08 ? 1 : 0;
    NtName name{e + 0x52, e[0x50]};
    s.nameSpace = nameSpace;
    if (nameSpace == kNameSpaceDos || nameSpace == kNameSpaceWin32Dos) {
        NtSplit83(name, r.bFileName, r.bExt);
    } else {
        s.nameOff = uint32_t(ix.stagedNames.size());
        s.nameChars = uint16_t(name.length);
        ix.stagedNames.append(reinterpret_cast<const char *>(name.chars), 2 * name.length);
    }
    ix.staged.push_back(s);
}

// Walks the entries of one index node, buf[start, end), collecting them. The
// walk ends at the end entry, at an entry naming record 0 other than the
// MFT's own entry, at an entry too short to step over, and at the node's end.
void StageNode(NtPoolIndex &ix, const unsigned char *buf, uint32_t start, uint32_t end)
{
    uint32_t pos = start;
    while (pos + 0x10 <= end) {
        const unsigned char *e = buf + pos;
        const uint32_t ref = LeGet32(e);
        const uint32_t len = LeGet16(e + 8);
        if (LeGet16(e + 0x0C) & 2) break;  // the end entry has no name
        const bool complete = len >= 0x52 && pos + 0x52 <= end &&
                              0x52u + 2u * e[0x50] <= len && pos + 0x52 + 2u * e[0x50] <= end;
        if (ref == 0) {
            // Record 0, the MFT itself, is a real entry ("$MFT"); any other
            // entry with reference 0 ends the node.
            if (!complete || e[0x50] < 2 || e[0x52] != '$' || e[0x53] != 0 || e[0x54] != 'M' ||
                e[0x55] != 0)
                break;
        }
        if (complete) StageEntry(ix, e, ref);
        if (len < 0x10) break;
        const uint32_t next = pos + len;
        if (next + 0x10 > end || LeGet16(buf + next + 8) == 0) break;
        pos = next;
    }
}

// Stores the collected entries in the pool: DOS-space names as they are;
// for a file with no DOS-space name in this listing, its first Win32 or
// POSIX name as an alias unique in its directory.
void FlushStaged(NTFileSys &fs, NtPoolIndex &ix)
{
    std::vector<NtPoolIndex::Staged> items;
    items.swap(ix.staged);
    std::string utf16;
    utf16.swap(ix.stagedNames);
    const size_t n = items.size();
    auto isDos = [](uint8_t ns) { return ns == kNameSpaceDos || ns == kNameSpaceWin32Dos; };

    // The names of one file in one directory (record number and parent) side
    // by side, in listing order. Each name is a directory entry of its own
    // (a hard link), except that a Win32 name and the DOS name that goes
    // with it are one entry, shown under the DOS name: a file with DOS-space
    // names here is stored under each of them, and under each of its names
    // that no DOS name stands for (its POSIX names, and Win32 names beyond
    // the number of its DOS names); a file without one, under every name it
    // has here. A name other than a DOS name is stored under an 8.3 alias
    // unique in its directory, and its long name is that name.
    // Identical names of one file are stored once.
    std::vector<std::pair<uint64_t, uint32_t>> order(n);
    for (size_t i = 0; i < n; i++)
        order[i] = {uint64_t(items[i].rec.dwFileId) << 32 | items[i].rec.dwParentId, uint32_t(i)};
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<bool> aliased(n, false);
    NtNameSet reserved;
    auto sameName = [&](uint32_t a, uint32_t b) {
        return items[a].nameChars == items[b].nameChars &&
               std::memcmp(utf16.data() + items[a].nameOff, utf16.data() + items[b].nameOff,
                           size_t(items[a].nameChars) * 2) == 0;
    };
    std::vector<uint32_t> aliasedList;  // the items aliased so far, in group order
    for (size_t g = 0; g < n;) {
        size_t h = g;
        unsigned dosOnly = 0;  // DOS names, each standing for one Win32 name
        while (h < n && order[h].first == order[g].first) {
            const NtPoolIndex::Staged &s = items[order[h].second];
            if (isDos(s.nameSpace)) reserved.insert(NtNameKey(s.rec));
            if (s.nameSpace == kNameSpaceDos) dosOnly++;
            h++;
        }
        // (Most files have one name here: nothing to compare.)
        const size_t firstTaken = aliasedList.size();
        for (size_t j = g; j < h; j++) {
            const uint32_t i = order[j].second;
            const uint8_t ns = items[i].nameSpace;
            if (isDos(ns)) continue;
            if (ns == kNameSpaceWin32 && dosOnly > 0) {
                dosOnly--;  // the long form of a DOS name
                continue;
            }
            bool same = false;
            for (size_t t = firstTaken; t < aliasedList.size() && !same; t++)
                same = sameName(aliasedList[t], i);
            if (same) continue;
            aliasedList.push_back(i);
            aliased[i] = true;
        }
        g = h;
    }

    for (size_t i = 0; i < n; i++) {
        tagNTDIR &r = items[i].rec;
        NtName name;
        if (!isDos(items[i].nameSpace)) {
            if (!aliased[i]) continue;
            name = NtName{reinterpret_cast<const uint8_t *>(utf16.data()) + items[i].nameOff,
                          items[i].nameChars};
            NtSetEntryName(r, NtUniqueAlias(ix, r.dwParentId, name, &reserved));
        }
        const uint32_t k = fs.AppendPoolEntry(r);
        // An alias stored is in use in its directory from now on, as the
        // pool's names show; one the pool refused stays taken all the same.
        if (name.chars && k == kPoolNotStored) reserved.insert(NtNameKey(r));
        if (k != kPoolNotStored) ix.CaptureTime(k, items[i].time, r.wDate, r.wTime);
        // An entry under an alias is that name of the file: its long name.
        if (name.chars && k != kPoolNotStored) ix.CaptureLongName(k, name);
    }
}

// Collects the entries of the readers called while it lives and stores them
// when the outermost one ends.
class ListingScope {
public:
    explicit ListingScope(NTFileSys &fs) : fs_(fs), ix_(fs.Pool().Index())
    {
        outer_ = ix_.depth++ == 0;
        if (outer_) {
            ix_.staged.clear();
            ix_.stagedNames.clear();
        }
    }
    ~ListingScope()
    {
        if (--ix_.depth == 0) {
            if (outer_) FlushStaged(fs_, ix_);
            ix_.blockSizeHint = 0;
        }
    }
    NtPoolIndex &Index() { return ix_; }

private:
    NTFileSys &fs_;
    NtPoolIndex &ix_;
    bool outer_ = false;
};

// End of the attribute (or of its resident value) that holds offset off of
// the record; 0 when no attribute holds it.
uint32_t AttributeEndAt(const unsigned char *rec, uint32_t off)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (off < a.off || off >= uint32_t(a.off) + a.len) continue;
        uint32_t end = uint32_t(a.off) + a.len;
        if (!a.nonResident && a.valueOff && off >= a.valueOff)
            end = std::min<uint32_t>(end, uint32_t(a.valueOff) + a.valueLen);
        return end;
    }
    return 0;
}

// The index root ($I30) of a directory record: its first entry, the end of
// its node, and the index block size it states. False when there is none.
bool FindIndexRoot(const unsigned char *rec, uint32_t &first, uint32_t &end, uint32_t &blockSize)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type != 0x90 || a.nonResident || !a.valueOff || a.valueLen < 0x20) continue;
        const uint32_t node = a.valueOff + 0x10;
        const uint32_t vend = uint32_t(a.valueOff) + a.valueLen;
        blockSize = LeGet32(rec + a.valueOff + 8);
        first = node + LeGet32(rec + node);
        end = std::min<uint32_t>(vend, node + LeGet32(rec + node + 4));
        if (end < first || first < node + 0x10) end = vend;
        return first + 0x10 <= vend;
    }
    return false;
}

// Puts the saved sector ends of an index block back. A block whose sectors
// do not all carry its update sequence number (a torn write) is repaired
// from its array all the same, as far as the array lies in the first sector.
void FixupIndexBlock(unsigned char *buf, unsigned bytes)
{
    if (NtFixupRecord(buf, bytes)) return;
    const unsigned sectors = bytes / kSectorBytes;
    uint32_t usa = LeGet16(buf + 4);
    if (usa < 0x18 || usa + 2 + 2 * sectors > kSectorBytes - 2) usa = 0x28;
    for (unsigned t = 0; t < sectors; t++)
        std::memcpy(buf + t * kSectorBytes + kSectorBytes - 2, buf + usa + 2 + 2 * t, 2);
}

}  // namespace

signed char NTFileSys::GetDirListingForResident(unsigned char *Buffer, ROFFSET &Roffset)
{
    ListingScope scope(*this);
    NtFixupRecord(Buffer, NtRecordBytes(Buffer));
    if (Roffset.RunStart) {
        uint32_t end = AttributeEndAt(Buffer, Roffset.RunStart);
        if (end) StageNode(scope.Index(), Buffer, Roffset.RunStart, end);
    }
    return 1;
}

void NTFileSys::PushResidentDir(unsigned char *Buffer, ROFFSET &Roffset)
{
    GetDirListingForResident(Buffer, Roffset);
}

namespace {

// The sectors of a directory's index allocation read block after block,
// wherever its runs put them: the blocks of one run are read together, up
// to kWindowSectors at a time and no further than the blocks still wanted.
// A window that cannot be read whole is given up for that run, whose pieces
// are then read one by one (so an unreadable sector spoils no more).
class IndexBlockReader {
public:
    IndexBlockReader(uint8_t drive, uint64_t volumeStart, std::vector<mft> runs, uint32_t spc)
        : drive_(drive), volumeStart_(volumeStart), runs_(std::move(runs)), start_(runs_.size())
    {
        uint64_t pos = 0;
        for (size_t k = 0; k < runs_.size(); k++) {
            if (!NtRunIsSparse(runs_[k])) pos = NtRunPosition(pos, runs_[k], spc);
            start_[k] = pos;
            total_ += runs_[k].Cluster;
        }
    }
    uint64_t TotalSectors() const { return total_; }

    // The block size in sectors: the one the index root states, else the
    // one the boot sector gives (volume), else probed from the first run (a
    // second 2 KB block begins 2048 bytes in).
    uint32_t BlockSectors(uint32_t volume, uint32_t hint)
    {
        if (hint >= 512 && hint <= kMaxIndexBlockBytes && (hint & (hint - 1)) == 0)
            return hint / kSectorBytes;
        if (volume) return volume / kSectorBytes;
        if (runs_[0].Cluster <= 7) return 4;
        std::vector<unsigned char> probe(4096);
        if (!NtRunIsSparse(runs_[0])) ReadSectors(start_[0], 8, probe.data());
        return (probe[2048] == 'I' && probe[2049] == 'N') ? 4 : 8;
    }

    // The next block of idx sectors into block; false when the runs end
    // before it is whole. `wanted`: the sectors of the blocks still wanted.
    bool NextBlock(uint32_t idx, uint64_t wanted, unsigned char *block)
    {
        uint32_t have = 0;
        while (have < idx && k_ < runs_.size()) {
            if (inRun_ >= runs_[k_].Cluster) {
                k_++;
                inRun_ = 0;
                continue;
            }
            const uint32_t n = uint32_t(std::min<uint64_t>(idx - have, runs_[k_].Cluster - inRun_));
            unsigned char *dst = block + size_t(have) * kSectorBytes;
            if (NtRunIsSparse(runs_[k_]))
                std::memset(dst, 0, size_t(n) * kSectorBytes);
            else
                ReadPiece(start_[k_] + inRun_, n, wanted - have, dst);
            have += n;
            inRun_ += n;
        }
        return have == idx;
    }

private:
    static constexpr uint32_t kWindowSectors = 128;

    void ReadSectors(uint64_t sector, uint32_t count, unsigned char *dst)
    {
        std::memset(dst, 0, size_t(count) * kSectorBytes);
        DiskIO(drive_, volumeStart_ + sector, 0, int(count), dst, 0);
    }
    // count sectors at sector of run k_, through the window of the run.
    void ReadPiece(uint64_t sector, uint32_t count, uint64_t wanted, unsigned char *dst)
    {
        if (sector < winFirst_ || sector + count > winFirst_ + winCount_ ||
            winRun_ != k_) {
            winCount_ = 0;
            winRun_ = kNoRun;
            if (failedRun_ != k_) {
                const uint64_t n = std::min<uint64_t>(
                    {uint64_t(runs_[k_].Cluster - inRun_), wanted, kWindowSectors});
                if (n > count) {  // more than this piece: worth a window
                    // (Left as it is: only a read that filled it is used.)
                    if (n > windowRoom_) {
                        window_.reset(new unsigned char[size_t(n) * kSectorBytes]);
                        windowRoom_ = n;
                    }
                    if (DiskIO(drive_, volumeStart_ + sector, 0, int(n), window_.get(), 0)) {
                        winFirst_ = sector;
                        winCount_ = uint32_t(n);
                        winRun_ = k_;
                    } else {
                        failedRun_ = k_;
                    }
                }
            }
        }
        if (winRun_ == k_)
            std::memcpy(dst, window_.get() + size_t(sector - winFirst_) * kSectorBytes,
                        size_t(count) * kSectorBytes);
        else
            ReadSectors(sector, count, dst);
    }

    static constexpr size_t kNoRun = ~size_t(0);
    uint8_t drive_;
    uint64_t volumeStart_;
    std::vector<mft> runs_;
    std::vector<uint64_t> start_;  // each run's first sector
    uint64_t total_ = 0;
    size_t k_ = 0;         // run of the next sector
    uint64_t inRun_ = 0;   // sectors of run k_ already used
    // The window: sectors [winFirst_, winFirst_ + winCount_) of the volume.
    std::unique_ptr<unsigned char[]> window_;
    uint64_t windowRoom_ = 0;  // sectors window_ holds
    uint64_t winFirst_ = 0;
    uint32_t winCount_ = 0;
    size_t winRun_ = kNoRun, failedRun_ = kNoRun;
};

}  // namespace

signed char NTFileSys::GetDirListingFromIndexBuffer(uint16_t XmsDirFatHandle,
                                                    uint32_t MemAllocToDirFat)
{
    ListingScope scope(*this);
    const uint32_t nRuns = MemAllocToDirFat / sizeof(mft);
    if (nRuns == 0) return 1;
    std::vector<mft> runs(nRuns);
    RestoreFromXMS(XmsDirFatHandle, runs.data(), 0, uint64_t(nRuns) * sizeof(mft));
    IndexBlockReader reader(m_bDrive, m_dwStartOfPartition, std::move(runs), m_bSpc);
    const uint32_t idx = reader.BlockSectors(m_indexBlockBytes, scope.Index().blockSizeHint);

    // The index allocation is the runs' sectors end to end; block b is
    // sectors [b * idx, (b + 1) * idx) of it, wherever the runs put them.
    uint64_t blocks = reader.TotalSectors() / idx;
    if (m_dwPartitionSize) blocks = std::min<uint64_t>(blocks, m_dwPartitionSize / idx + 1);
    std::vector<unsigned char> block(size_t(idx) * kSectorBytes);
    for (uint64_t b = 0; b < blocks; b++) {
        if (!reader.NextBlock(idx, (blocks - b) * idx, block.data()) ||
            std::memcmp(block.data(), "INDX", 4) != 0)
            return 0;
        FixupIndexBlock(block.data(), idx * kSectorBytes);
        const uint32_t first = 0x18 + LeGet32(block.data() + 0x18);
        if (first >= 0x28 && first < idx * kSectorBytes)
            StageNode(scope.Index(), block.data(), first, idx * kSectorBytes);
    }
    return 1;
}

signed char NTFileSys::CreatListOfDir(uint32_t m_dwDirRefrence)
{
    const uint16_t freeKb = QueryFreeMemory();
    if (freeKb == 0) {
        Reporter().Tell(NtNotice::kError, {"Error Allocating Memory -> CreatListOfDir"});
        return 0;
    }
    uint16_t runTable = AllocateMemory(std::min<unsigned>(freeKb, 1000));
    uint32_t runCount = 0;
    std::vector<unsigned char> rec(kMaxRecordBytes), ext(kMaxRecordBytes);
    auto finish = [&](signed char r) {
        if (runTable) ReleaseMemory(runTable);
        return r;
    };

    if (!ReadMftRecord(m_dwDirRefrence, rec.data())) return finish(0);
    ROFFSET ro;
    CalculateRoffset(rec.data(), ro);
    if (ro.Type != 'D') return finish(0);
    const bool hasList = m_bMftBreak == 'Y';

    {
        ListingScope scope(*this);
        uint32_t rootFirst = 0, rootEnd = 0, blockSize = 0;
        const bool root = FindIndexRoot(rec.data(), rootFirst, rootEnd, blockSize);
        scope.Index().blockSizeHint = blockSize;
        if (ro.Resident == 1) {
            GetDirListingForResident(rec.data(), ro);
        } else {
            if (hasList) {
                // The index allocation may be cut into pieces held by
                // extension records; gather the runs of every piece.
                const std::vector<uint32_t> list = FindFileRefrenceOfBreakMft(rec.data());
                for (size_t i = 0; i < list.size() && i < 4096; i++) {
                    if (list[i] == m_dwDirRefrence)
                        ext = rec;
                    else if (!ReadMftRecord(list[i], ext.data()))
                        continue;
                    ROFFSET r2;
                    CalculateRoffset(ext.data(), r2);
                    if (r2.RunStart && !r2.Resident)
                        InterpretFat(ext.data(), &r2, &runTable, &runCount);
                }
            } else if (ro.RunStart) {
                InterpretFat(rec.data(), &ro, &runTable, &runCount);
            }
            if (runCount)
                GetDirListingFromIndexBuffer(runTable, runCount * sizeof(mft));
            // Then the entries still in the index root of the directory's
            // own record.
            if (root) {
                ROFFSET r3 = ro;
                r3.RunStart = uint16_t(rootFirst);
                PushResidentDir(rec.data(), r3);
            }
        }
    }
    return finish(m_pool.Count() > 0 ? 1 : 0);
}

// ---- names of MFT records ----

std::string NTFileSys::GetShortFileName(const unsigned char *Buffer, bool *pIsAlias)
{
    if (pIsAlias) *pIsAlias = false;
    if (!Buffer || std::memcmp(Buffer, "FILE", 4) != 0) return {};
    std::vector<NtFileNameAttr> names = NtRecordNames(Buffer);
    if (names.empty()) return {};
    const uint32_t parent = names.front().parent;
    if (const NtFileNameAttr *d = NtPickDosName(names, parent)) return NtSafeName(d->name);
    if (const NtFileNameAttr *l = NtPickLongName(names, parent)) {
        if (pIsAlias) *pIsAlias = true;
        return NtMakeAlias(l->name, 0);
    }
    return {};
}

namespace {

// The long name under parent (kAnyParent: the first name's directory).
const NtFileNameAttr *LongNameUnder(const std::vector<NtFileNameAttr> &names, uint32_t parent)
{
    if (names.empty()) return nullptr;
    const NtFileNameAttr *l =
        NtPickLongName(names, parent == kAnyParent ? names.front().parent : parent);
    return l && l->name.length ? l : nullptr;
}

std::vector<std::string> InPieces(const NtFileNameAttr *l)
{
    std::vector<std::string> out;
    if (!l) return out;
    const std::string s = NtSafeName(l->name);
    for (size_t i = 0; i < s.size(); i += 40) out.push_back(s.substr(i, 40));
    return out;
}

}  // namespace

std::vector<std::string> NTFileSys::GetLFN(const unsigned char *Buffer, uint32_t parent)
{
    if (!Buffer || std::memcmp(Buffer, "FILE", 4) != 0) return {};
    return InPieces(LongNameUnder(NtRecordNames(Buffer), parent));
}

std::vector<std::string> NTFileSys::GetLFN(uint32_t FileRefrence, uint32_t parent)
{
    NtRecordCopy copy;
    std::vector<NtFileNameAttr> names;
    if (!NtReadRecordNames(*this, FileRefrence, names, copy)) return {};
    return InPieces(LongNameUnder(names, parent));
}

std::string NTFileSys::GetLongNameUtf8(uint32_t record, uint32_t parent)
{
    NtRecordCopy copy;
    std::vector<NtFileNameAttr> names;
    if (!NtReadRecordNames(*this, record, names, copy)) return {};
    const NtFileNameAttr *l = LongNameUnder(names, parent);
    return l ? NtUtf16ToUtf8(l->name) : std::string();
}

std::string NTFileSys::GetEntryLongNameUtf8(const tagNTDIR &entry)
{
    NtPoolIndex &ix = PoolIndex();
    const uint32_t id = entry.dwFileId, parent = entry.dwParentId;
    // (the same 8.3 bytes are the same key; other bytes are keyed to compare)
    const auto sameName = [&](const tagNTDIR &e) {
        return (std::strncmp(e.bFileName, entry.bFileName, sizeof e.bFileName) == 0 &&
                std::strncmp(e.bExt, entry.bExt, sizeof e.bExt) == 0) ||
               NtNameKey(e) == NtNameKey(entry);
    };
    for (uint32_t k : ix.EntriesOf(id)) {
        if (!ix.HasLongName(k)) continue;
        tagNTDIR e;
        if (!GetPoolEntry(k, e) || e.dwFileId != id || e.dwParentId != parent || !sameName(e))
            continue;
        std::string name;
        ix.longNameText.AppendTo(ix.entry[k].longOff, name);
        return name;
    }
    if (entry.bIsHanging) return {};
    return GetLongNameUtf8(id, parent);
}

std::vector<std::string> NTFileSys::GetPoolLongNamesUtf8()
{
    std::string text;
    std::vector<size_t> at;
    GetPoolLongNamesUtf8(text, at);
    std::vector<std::string> out(at.size() - 1);
    for (size_t k = 0; k + 1 < at.size(); k++) out[k].assign(text, at[k], at[k + 1] - at[k]);
    return out;
}

namespace {

// The long names of the pool that are not captured yet: the records to read
// them from, in record order.
struct WantedName {
    uint32_t record, k, parent;
    bool operator<(const WantedName &o) const
    {
        return record != o.record ? record < o.record : k < o.k;
    }
};
enum : uint8_t { kNoName, kCaptured, kToRead };  // lost-directory placeholders have none

// Sorts the pool's records into those whose long name was captured while the
// pool was built (how = kCaptured) and those to be read now (kToRead, into
// want); returns the bytes of the captured names when countBytes (else 0).
size_t SortLongNames(const NtPool &pool, const NtPoolIndex &ix, std::vector<uint8_t> &how,
                     std::vector<WantedName> &want, bool countBytes)
{
    const uint32_t n = pool.Count();
    how.assign(n, kNoName);
    size_t bytes = 0;
    tagNTDIR chunk[512];
    for (uint32_t k0 = 0; k0 < n; k0 += 512) {
        const uint32_t m = std::min<uint32_t>(512, n - k0);
        pool.GetRange(k0, m, chunk);
        for (uint32_t i = 0; i < m; i++) {
            const tagNTDIR &e = chunk[i];
            const uint32_t k = k0 + i;
            if (e.bIsHanging) continue;
            const NtPoolIndex::Entry *c = k < ix.entry.size() ? &ix.entry[k] : nullptr;
            if (c && c->longOff != NtPoolIndex::kNoLongName) {
                how[k] = kCaptured;
                if (countBytes) bytes += ix.longNameText.Length(c->longOff);
            } else {
                how[k] = kToRead;
                want.push_back({uint32_t(e.dwFileId), k, uint32_t(e.dwParentId)});
            }
        }
    }
    std::sort(want.begin(), want.end());
    return bytes;
}

// The long names of the wanted records (read[i] for want[i]): a few records
// (up to one in 16 of the MFT's) read one by one, through the same locator
// the walk follows; many in one pass over the MFT. Without an MFT run table
// (a volume rebuilt from scanned records) always one by one.
std::vector<std::string> ReadLongNames(NTFileSys &fs, const std::vector<WantedName> &want)
{
    std::vector<std::string> read(want.size());
    auto take = [&](size_t from, size_t to, const unsigned char *rec) {
        // (Names moved to extension records are read from there.)
        NtRecordView view(rec);
        NtExtensionRecords ext;
        ext.Load(fs, want[from].record, view);
        std::vector<NtFileNameAttr> names;
        view.Names(names);
        if (names.empty()) return;
        for (size_t i = from; i < to; i++)
            if (const NtFileNameAttr *l = NtPickLongName(names, want[i].parent))
                read[i] = NtUtf16ToUtf8(l->name);
    };
    // Records a deep scan found lie outside the MFT, past every number of
    // it (the walk never meets them): they are read one by one.
    size_t split = want.size();
    while (split > 0 && fs.IsFoundRecord(want[split - 1].record)) split--;
    auto readEach = [&](size_t from, size_t to) {
        std::vector<unsigned char> rec(kMaxRecordBytes);
        for (size_t i = from; i < to;) {
            size_t j = i;
            while (j < to && want[j].record == want[i].record) j++;
            if (fs.ReadMftRecord(want[i].record, rec.data())) take(i, j, rec.data());
            i = j;
        }
    };
    size_t records = 0;  // distinct records wanted
    for (size_t i = 0; i < split; i++)
        if (i == 0 || want[i].record != want[i - 1].record) records++;
    const NtMftTable &mft = fs.Mft();
    const bool few = uint64_t(records) * 16 <= mft.Sectors() / 2;
    if (!mft.Exists() || (!mft.ScanExists() && few)) {
        readEach(0, split);
    } else if (split > 0) {
        size_t pos = 0;
        fs.WalkMftRecords([&](uint32_t rn, unsigned char *rec, uint64_t, uint64_t) {
            while (pos < split && want[pos].record < rn) pos++;
            if (pos >= split) return false;
            size_t end = pos;
            while (end < split && want[end].record == rn) end++;
            if (end > pos && std::memcmp(rec, "FILE", 4) == 0) take(pos, end, rec);
            pos = end;
            return true;
        });
    }
    readEach(split, want.size());
    return read;
}

}  // namespace

std::string_view NtPoolLongNames::Of(uint32_t k, std::string &scratch) const
{
    if (k >= m_how.size()) return {};
    if (m_how[k] == kCaptured) {
        return m_ix->longNameText.View(m_ix->entry[k].longOff, scratch);
    }
    if (m_how[k] != kToRead) return {};
    const size_t i = size_t(std::lower_bound(m_readK.begin(), m_readK.end(), k) - m_readK.begin());
    return std::string_view(m_readText).substr(m_readAt[i], m_readAt[i + 1] - m_readAt[i]);
}

void NTFileSys::GetPoolLongNames(NtPoolLongNames &out)
{
    NtPoolIndex &ix = PoolIndex();
    out.m_ix = &ix;
    std::vector<WantedName> want;
    SortLongNames(m_pool, ix, out.m_how, want, false);
    const std::vector<std::string> read = ReadLongNames(*this, want);
    // The names read, in pool order.
    std::vector<uint32_t> order(want.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = uint32_t(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return want[a].k < want[b].k; });
    out.m_readK.clear();
    out.m_readAt.assign(1, 0);
    out.m_readText.clear();
    for (uint32_t i : order) {
        out.m_readK.push_back(want[i].k);
        out.m_readText += read[i];
        out.m_readAt.push_back(out.m_readText.size());
    }
}

void NTFileSys::GetPoolLongNamesUtf8(std::string &text, std::vector<size_t> &at)
{
    const uint32_t n = m_pool.Count();
    NtPoolIndex &ix = PoolIndex();
    text.clear();
    at.assign(size_t(n) + 1, 0);

    // Most names were captured while the pool was built (from the records
    // the deleted-entry scan walks past); the others are read from their
    // records now: entries made otherwise (a rebuilt volume), entries whose
    // record number drifted from the walk's, and entries changed since.
    std::vector<uint8_t> how;
    std::vector<WantedName> want;
    size_t bytes = SortLongNames(m_pool, ix, how, want, true);
    const std::vector<std::string> read = ReadLongNames(*this, want);

    // The names in pool order.
    std::vector<uint32_t> slot;  // k -> its index in want
    if (!want.empty()) {
        slot.assign(n, 0);
        for (size_t i = 0; i < want.size(); i++) {
            slot[want[i].k] = uint32_t(i);
            bytes += read[i].size();
        }
    }
    text.reserve(bytes);
    for (uint32_t k = 0; k < n; k++) {
        at[k] = text.size();
        if (how[k] == kCaptured)
            ix.longNameText.AppendTo(ix.entry[k].longOff, text);
        else if (how[k] == kToRead)
            text += read[slot[k]];
    }
    at[n] = text.size();
}

// The pass over every MFT record that completes the pool after the
// directories are listed: deleted files and directories (with the check of
// their record numbers), records in use that no directory index listed, and
// the long names of every entry already in the pool, all taken in the one
// walk that reads the MFT anyway.
//
// A record with an attribute list may keep its names and its data in
// extension records, which the walk meets before or after it. Such records
// and the extension records that matter are kept aside and looked at when
// the walk is over, so that nothing is read twice.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "ntfs/nt.h"
#include "ntfs/ntbitmap.h"
#include "ntfs/ntpoolindex.h"
#include "ntfs/ntrecord.h"
#include "xms/xms.h"

namespace {

// Records kept aside for the end of the walk, at most this many bytes; past
// it they are read again from the disk.
constexpr size_t kMaxKeptBytes = size_t(64) << 20;

// Records kept aside, back to back in chunks of 1 MiB that never move (a
// directory with an attribute list keeps its record here until the walk is
// over: a volume of large directories has thousands, and one buffer doubling
// as it grows would hold twice their bytes at times). A record is kept up
// to where the walk over its attributes stops (every byte a reader of the
// record looks at: its header and its attributes), and read back with zeros
// past that. Only records whose walks stay within the volume's record size
// are kept (NtRecordBytes no larger than it).
class KeptRecords {
public:
    explicit KeptRecords(unsigned stride) : stride_(stride) {}
    // Whether rec fits a slot (a record that says it is larger than the
    // volume's records is read again instead).
    bool Fits(const unsigned char *rec) const { return NtRecordBytes(rec) <= stride_; }
    size_t Add(const unsigned char *rec)
    {
        size_t len = std::min<size_t>(stride_, WalkedBytes(rec));
        if (chunks_.empty() || used_ + len > kChunkBytes) {
            chunks_.push_back(std::make_unique<unsigned char[]>(kChunkBytes));
            used_ = 0;
        }
        std::memcpy(chunks_.back().get() + used_, rec, len);
        slots_.push_back({uint32_t(chunks_.size() - 1), uint32_t(used_), uint32_t(len)});
        used_ += len;
        bytes_ += len;
        return slots_.size() - 1;
    }
    // Record i, whole, in buf (kMaxRecordBytes bytes, zeros past the record).
    const unsigned char *At(size_t i, std::vector<unsigned char> &buf) const
    {
        const Slot &s = slots_[i];
        buf.assign(kMaxRecordBytes, 0);
        std::memcpy(buf.data(), chunks_[s.chunk].get() + s.at, s.len);
        return buf.data();
    }
    size_t Bytes() const { return bytes_; }

private:
    static constexpr size_t kChunkBytes = size_t(1) << 20;
    // The bytes of rec the attribute walk reads: its header, each attribute,
    // and the 16 bytes at the place it stops (the end marker, or the header
    // it refused).
    static size_t WalkedBytes(const unsigned char *rec)
    {
        uint16_t pos = 0;
        NtAttr a;
        size_t stop = LeGet16(rec + 0x14);
        while (NtNextAttribute(rec, pos, a)) stop = pos;
        return std::max<size_t>(0x40, stop + 16);
    }
    struct Slot {
        uint32_t chunk, at, len;
    };
    unsigned stride_;
    size_t used_ = 0, bytes_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
};

// A record in use that no directory index listed, as it will be stored.
struct Unlisted {
    tagNTDIR rec{};
    std::string aliasFrom;  // UTF-16 bytes of the long name when the 8.3 name is an alias
    std::string longUtf8;   // the long name under rec's parent
    uint64_t time = 0;      // the time stamp of rec's date
};

// What the walk looks at in a record before it takes it: its kind, and for
// a FILE record without an attribute list what its view on its own says
// (the size and time of its data, the parent of its first name). Taken by
// the thread that reads the MFT for the records it reads in chunks, and by
// the walk itself for the others, with the same calls.
struct Glance {
    bool file = false;      // a FILE record
    uint8_t flags = 0;      // its in-use and directory flags
    bool extension = false; // an extension record
    bool list = false;      // it has an attribute list
    // (the fields below are set for a FILE record without a list: Viewed)
    bool haveTime = false;
    bool haveParent = false;
    uint32_t parent = 0;
    uint64_t modified = 0;
    NtDataSize size;

    void Of(const unsigned char *rec)
    {
        *this = Glance{};
        file = std::memcmp(rec, "FILE", 4) == 0;
        if (!file) return;
        flags = rec[0x16];
        extension = NtIsExtensionRecord(rec);
        list = NtHasAttributeList(rec);
        if (list) return;
        const NtRecordView view(rec);
        size = view.DataSizeAndModified(modified, haveTime);
        haveParent = view.FirstNameParent(parent);
    }
    bool Viewed() const { return file && !list; }
};

// The glances the reading thread takes, one place per record its chunks
// hold, and the one the walk hands on next.
class Glances : public NtRecordLook {
public:
    void Places(size_t places) override { at_.assign(places, Glance{}); }
    void Look(size_t at, const unsigned char *rec) override { at_[at].Of(rec); }
    void Select(size_t at) override { selected_ = at == kNotLooked ? nullptr : &at_[at]; }
    // The glance of record rec as the walk hands it on (taken here when the
    // reading thread did not).
    const Glance &Of(const unsigned char *rec)
    {
        if (selected_) return *selected_;
        own_.Of(rec);
        return own_;
    }

private:
    std::vector<Glance> at_;
    const Glance *selected_ = nullptr;
    Glance own_;
};

class DeletedPass {
public:
    explicit DeletedPass(NTFileSys &fs)
        : fs_(fs), ix_(fs.Pool().Index()), bitmap_(fs), kept_(fs.RecordBytes())
    {
    }
    void Run();

private:
    void PrepareCapture();
    void CaptureUpTo(uint32_t walkN);
    // With glance, its size, time and parent stand for view's own (a view
    // of its base record alone).
    void CaptureEntriesOf(uint32_t n, size_t from, size_t to, const NtRecordView *view,
                          const Glance *glance = nullptr);
    // The parent of entry want_[i] in the pool.
    uint32_t ParentOf(size_t i);

    bool OnRecord(uint32_t walkN, unsigned char *rec, uint64_t first, uint64_t second);
    // A record in use: an entry when its directory's index missed it.
    void CheckUnlisted(uint32_t n, const NtRecordView &view, uint8_t flags, size_t from,
                       size_t to, const Glance *glance = nullptr);
    // A deleted record without an attribute list: an entry once its record
    // number is confirmed.
    void TakeDeleted(uint32_t walkN, unsigned char *rec, uint64_t first, uint64_t second);
    // The entry of deleted record n (seen by the walk as walkN, on sectors
    // first and second) from its view; inWalk is false for one taken when
    // the walk is over (its record number is then only confirmed, never
    // looked for among its neighbours).
    void AddDeleted(uint32_t n, uint32_t walkN, const unsigned char *rec, const NtRecordView &view,
                    uint64_t first, uint64_t second, bool inWalk);
    bool Confirms(uint32_t n, const std::string &base, uint64_t first, uint64_t second);

    void KeepBase(uint32_t n, const unsigned char *rec);
    void KeepExtension(uint32_t n, const unsigned char *rec);
    void FinishKept();
    void PlaceUnlisted();

    NTFileSys &fs_;
    NtPoolIndex &ix_;
    NtVolumeBitmap bitmap_;
    Glances glances_;
    std::vector<mft> runs_;
    // The pool entries present when the walk began, (record << 32 | index),
    // sorted: the walk captures their long names when it reaches them.
    std::vector<uint64_t> want_;
    uint32_t WantedId(size_t i) const { return uint32_t(want_[i] >> 32); }
    // The parents of want_[parentsFrom_ ...] as CaptureEntriesOf read them
    // from the pool, for the CheckUnlisted that follows it.
    std::vector<uint32_t> parents_;
    size_t parentsFrom_ = 0;
    size_t at_ = 0;
    std::vector<NtFileNameAttr> names_;
    std::vector<unsigned char> probe_ = std::vector<unsigned char>(kMaxRecordBytes);
    int64_t drift_ = 0;        // counted record number minus the walk's record number
    bool aheadOfWalk_ = false; // an entry was stored under a drifted number
    std::vector<Unlisted> unlisted_;

    // Base records with an attribute list, and the extension records that
    // hold names or data, by base record number.
    KeptRecords kept_;
    std::vector<std::pair<uint32_t, size_t>> keptBase_;  // (number, slot in kept_)
    std::vector<uint32_t> rereadBase_;  // those not kept (the limit was reached)
    // Deleted records with an attribute list: record number (as counted),
    // its two sectors. Their names and data pieces lie in extension records
    // freed with them; they are read again when the walk is over.
    struct DeletedWithList {
        uint32_t n;
        uint64_t first, second;  // the record's two halves
    };
    std::vector<DeletedWithList> deletedWithList_;
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, size_t>>> keptExt_;  // (number, slot)
    bool extOverflow_ = false;
};

void DeletedPass::PrepareCapture()
{
    // (record number << 32 | pool index), put in order by counting when the
    // record numbers are not far above the entries' count (as on any sound
    // volume): the pool is read twice, once to count the entries of each
    // number and once to place them, so that no second list is made; else
    // by sorting, so that a damaged index's numbers never size a table.
    const uint32_t n = ix_.count;
    tagNTDIR chunk[512];
    auto eachId = [&](const auto &take) {
        for (uint32_t k0 = 0; k0 < n; k0 += 512) {
            const uint32_t m = std::min<uint32_t>(512, n - k0);
            fs_.GetPoolEntries(k0, m, chunk);
            for (uint32_t i = 0; i < m; i++) take(k0 + i, uint32_t(chunk[i].dwFileId));
        }
    };
    uint32_t top = 0;
    eachId([&](uint32_t, uint32_t id) { top = std::max(top, id); });
    want_.resize(n);
    if (uint64_t(top) > 4 * uint64_t(n) + 4096) {
        eachId([&](uint32_t k, uint32_t id) { want_[k] = uint64_t(id) << 32 | k; });
        std::sort(want_.begin(), want_.end());
        return;
    }
    std::vector<uint32_t> start(size_t(top) + 2, 0);
    eachId([&](uint32_t, uint32_t id) { start[size_t(id) + 1]++; });
    for (size_t i = 1; i < start.size(); i++) start[i] += start[i - 1];
    eachId([&](uint32_t k, uint32_t id) { want_[start[id]++] = uint64_t(id) << 32 | k; });
}

void DeletedPass::CaptureUpTo(uint32_t walkN)
{
    // Entries of records the walk never reached have no long name to take.
    const size_t from = at_;
    while (at_ < want_.size() && WantedId(at_) < walkN) at_++;
    CaptureEntriesOf(0, from, at_, nullptr);
}

void DeletedPass::CaptureEntriesOf(uint32_t, size_t from, size_t to, const NtRecordView *view,
                                   const Glance *glance)
{
    if (from >= to) return;
    // What the entries of this record show is what the record says: its
    // long name, the real size of its data and its modification time. The
    // copies in the directory index (the fallback when the record cannot
    // be read) are zeros for the system files and stale for files that were
    // open when the system stopped.
    NtDataSize size;
    uint64_t modified = 0;
    bool haveTime = false;
    // (An entry listed under an alias has its own name as its long name
    // already: the names are read only for the others.)
    bool needNames = false;
    for (size_t i = from; i < to && !needNames; i++)
        needNames = !ix_.HasLongName(uint32_t(want_[i]));
    names_.clear();
    if (view) {
        if (needNames) view->Names(names_);
        if (glance) {
            size = glance->size;
            modified = glance->modified;
            haveTime = glance->haveTime;
        } else {
            size = view->DataSizeAndModified(modified, haveTime);
        }
    }
    parents_.clear();
    parentsFrom_ = from;
    for (size_t i = from; i < to; i++) {
        const uint32_t k = uint32_t(want_[i]);
        if (!view) {
            if (!ix_.HasLongName(k)) ix_.CaptureLongName(k, nullptr);
            continue;
        }
        tagNTDIR e;
        const bool got = fs_.GetPoolEntry(k, e);
        parents_.push_back(e.dwParentId);  // (one per entry, in step with want_)
        if (!got) continue;
        if (!ix_.HasLongName(k))
            ix_.CaptureLongName(k, names_.empty() ? nullptr : NtPickLongName(names_, e.dwParentId));
        if (!size.found && !haveTime) continue;
        const tagNTDIR before = e;
        if (size.found && e.bAttribute != 0x10) NtSetEntrySize(e, size.size);
        if (haveTime) {
            uint16_t date = 0, time = 0;
            NtTimeToDos(modified, date, time);
            e.wDate = date;
            e.wTime = time;
            ix_.CaptureTime(k, modified, date, time);
        }
        if (std::memcmp(&before, &e, sizeof e) != 0) fs_.PutPoolEntry(k, e);
    }
}

uint32_t DeletedPass::ParentOf(size_t i)
{
    if (i >= parentsFrom_ && i - parentsFrom_ < parents_.size()) return parents_[i - parentsFrom_];
    tagNTDIR e;
    fs_.GetPoolEntry(uint32_t(want_[i]), e);
    return e.dwParentId;
}

bool DeletedPass::Confirms(uint32_t n, const std::string &base, uint64_t first, uint64_t second)
{
    // Record n, as the locator finds it, is the walked record when both lie
    // on the same sectors, or when its short name begins with base.
    uint64_t f = 0, s = 0;
    if (fs_.LocateMftRecord(n, f, s) && f == first && s == second) return true;
    if (!fs_.ReadMftRecord(n, probe_.data())) return false;
    const std::string sn = fs_.GetShortFileName(probe_.data());
    return !sn.empty() && sn.compare(0, base.size(), base) == 0;
}

void DeletedPass::CheckUnlisted(uint32_t n, const NtRecordView &view, uint8_t flags, size_t from,
                                size_t to, const Glance *glance)
{
    if (n == 5) return;
    // (The parent of the first name, as GetParentIdOfDeletedMetaData reads it.)
    uint32_t parent = glance ? glance->parent : 0;
    if (glance ? !glance->haveParent : !view.FirstNameParent(parent)) return;
    // Listed: the pool had the entry when the walk began (want_[from, to)
    // holds those of record n), or it was stored since under a drifted number.
    for (size_t i = from; i < to; i++)
        if (ParentOf(i) == parent) return;
    if (aheadOfWalk_ && ix_.HasEntry(n, parent)) return;
    // Not listed: all its names are wanted now (NtMakeRecordEntry takes
    // them into names_).
    Unlisted u;
    bool alias = false;
    if (!NtMakeRecordEntry(view, u.rec, &alias, &names_, &u.time)) return;
    u.rec.dwFileId = n;
    u.rec.bAttribute = flags == 3 ? 0x10 : 0x20;
    if (flags == 3) u.rec.dwFileSize = 0;
    if (const NtFileNameAttr *l = NtPickLongName(names_, parent)) {
        if (alias) u.aliasFrom.assign(reinterpret_cast<const char *>(l->name.chars), 2 * l->name.length);
        NtAppendUtf8(u.longUtf8, l->name);
    }
    unlisted_.push_back(std::move(u));
}

void DeletedPass::TakeDeleted(uint32_t walkN, unsigned char *rec, uint64_t first, uint64_t second)
{
    NtRecordView view(rec);
    AddDeleted(uint32_t(int64_t(walkN) + drift_), walkN, rec, view, first, second, true);
}

void DeletedPass::AddDeleted(uint32_t n, uint32_t walkN, const unsigned char *rec,
                             const NtRecordView &view, uint64_t first, uint64_t second, bool inWalk)
{
    const uint8_t flags = rec[0x16];
    tagNTDIR e;
    uint64_t time = 0;
    if (!NtMakeRecordEntry(view, e, nullptr, &names_, &time)) return;
    e.dwFileId = n;
    e.bIsDeleted = 1;
    e.bAttribute = 0x20;
    if (flags == 2) {
        e.bAttribute = 0x10;
        NtSetEntrySize(e, 0);
    } else if (NtDataRuns(fs_, view, runs_) && bitmap_.AnyInUse(runs_)) {
        // Some of its clusters are in use again: they may hold another
        // file's data by now.
        e.bOverWritten = 1;
    }
    const std::string base(e.bFileName, strnlen(e.bFileName, sizeof e.bFileName));
    bool confirmed = Confirms(n, base, first, second);
    if (!confirmed && inWalk) {
        // The count and the locator disagree: the record is looked for among
        // its neighbours, and the count follows the one found.
        const uint32_t lo = n >= 10 ? n - 10 : 0;
        for (uint64_t m = lo; m <= uint64_t(n) + 9 && m <= 0xFFFFFFFFu; m++) {
            if (Confirms(uint32_t(m), base, first, second)) {
                e.dwFileId = uint32_t(m);
                drift_ = int64_t(m) - int64_t(walkN);
                confirmed = true;
                break;
            }
        }
    }
    if (!confirmed || e.dwFileId == 5) return;
    // A made-up 8.3 name must not be one its directory already shows (the
    // names may lie in extension records, so they come from the view).
    if (!NtPickDosName(names_, e.dwParentId))
        if (const NtFileNameAttr *ln = NtPickLongName(names_, e.dwParentId))
            NtSetEntryName(e, NtUniqueAlias(ix_, e.dwParentId, ln->name, nullptr));
    const uint32_t k = fs_.AppendPoolEntry(e, nullptr);
    if (k == kPoolNotStored) return;
    ix_.CaptureTime(k, time, e.wDate, e.wTime);
    // The walked record is the entry's own unless the numbering drifted.
    if (!inWalk || e.dwFileId == walkN)
        ix_.CaptureLongName(k, NtPickLongName(names_, e.dwParentId));
    else
        aheadOfWalk_ = true;
}

void DeletedPass::KeepBase(uint32_t n, const unsigned char *rec)
{
    if (kept_.Bytes() + fs_.RecordBytes() > kMaxKeptBytes || !kept_.Fits(rec)) {
        rereadBase_.push_back(n);
        return;
    }
    keptBase_.emplace_back(n, kept_.Add(rec));
}

void DeletedPass::KeepExtension(uint32_t n, const unsigned char *rec)
{
    if (!NtExtensionMatters(rec)) return;
    if (kept_.Bytes() + fs_.RecordBytes() > kMaxKeptBytes || !kept_.Fits(rec)) {
        extOverflow_ = true;
        return;
    }
    keptExt_[NtBaseRecordOf(rec)].emplace_back(n, kept_.Add(rec));
}

bool DeletedPass::OnRecord(uint32_t walkN, unsigned char *rec, uint64_t first, uint64_t second)
{
    CaptureUpTo(walkN);
    const size_t here = at_;
    while (at_ < want_.size() && WantedId(at_) == walkN) at_++;
    // want_[here, at_): the pool's entries of record walkN.
    const Glance &g = glances_.Of(rec);
    if (!g.file) {
        CaptureEntriesOf(walkN, here, at_, nullptr);
        return true;
    }
    const uint8_t flags = g.flags;
    const bool inUse = flags == 1 || flags == 3;
    const Glance *viewed = g.Viewed() ? &g : nullptr;
    if (inUse && g.extension) {
        KeepExtension(walkN, rec);
        // (An index that names an extension record itself gets what that
        // record holds, as reading it again would give.)
        NtRecordView own(rec);
        CaptureEntriesOf(walkN, here, at_, &own, viewed);
        return true;
    }
    if (inUse && g.list) {
        // Its names and data may be in extension records not seen yet.
        KeepBase(walkN, rec);
        return true;
    }
    NtRecordView view(rec);
    CaptureEntriesOf(walkN, here, at_, &view, viewed);
    if (inUse)
        CheckUnlisted(walkN, view, flags, here, at_, viewed);
    else if ((flags == 0 || flags == 2) && g.extension)
        return true;  // a freed extension record belongs to its base record's entry
    else if ((flags == 0 || flags == 2) && !g.list)
        TakeDeleted(walkN, rec, first, second);
    else if (flags == 0 || flags == 2)
        deletedWithList_.push_back({uint32_t(int64_t(walkN) + drift_), first, second});
    return true;
}

void DeletedPass::FinishKept()
{
    auto process = [&](uint32_t n, const unsigned char *rec, const NtRecordView &view) {
        auto lo = std::lower_bound(want_.begin(), want_.end(), uint64_t(n) << 32);
        auto hi = std::upper_bound(lo, want_.end(), uint64_t(n) << 32 | 0xFFFFFFFFu);
        const size_t from = size_t(lo - want_.begin()), to = size_t(hi - want_.begin());
        CaptureEntriesOf(n, from, to, &view);
        const uint8_t flags = rec[0x16];
        if (flags == 1 || flags == 3) CheckUnlisted(n, view, flags, from, to);
    };
    // (The records of one base, whole, while its view reads them.)
    std::vector<unsigned char> baseBuf;
    std::vector<std::vector<unsigned char>> extBufs;
    for (const auto &kb : keptBase_) {
        const unsigned char *base = kept_.At(kb.second, baseBuf);
        NtRecordView view(base);
        NtExtensionRecords read;
        if (extOverflow_) {
            read.Load(fs_, kb.first, view);
        } else {
            // Those its attribute list names, as reading the record again
            // would find them.
            auto it = keptExt_.find(kb.first);
            std::vector<unsigned char> list;
            if (it != keptExt_.end() && fs_.ReadAttributeList(base, list)) {
                std::unordered_set<uint32_t> named;
                for (const NtAttrListEntry &e : NtParseAttrList(list.data(), uint32_t(list.size())))
                    named.insert(e.record);
                if (extBufs.size() < it->second.size()) extBufs.resize(it->second.size());
                size_t used = 0;
                for (const auto &[num, r] : it->second)
                    if (named.count(num)) view.AddExtension(kept_.At(r, extBufs[used++]));
            }
        }
        process(kb.first, base, view);
    }
    NtRecordCopy copy;
    for (uint32_t n : rereadBase_) {
        if (!fs_.ReadMftRecord(n, copy.base.data())) continue;
        NtRecordView view(copy.base.data());
        copy.ext.Load(fs_, n, view);
        process(n, copy.base.data(), view);
    }
    for (const DeletedWithList &d : deletedWithList_) {
        if (!fs_.ReadMftRecord(d.n, copy.base.data())) continue;
        const uint8_t flags = copy.base[0x16];
        if ((flags != 0 && flags != 2) || !NtHasAttributeList(copy.base.data())) continue;
        NtRecordView view(copy.base.data());
        copy.ext.Load(fs_, d.n, view);
        AddDeleted(d.n, d.n, copy.base.data(), view, d.first, d.second, false);
    }
}

void DeletedPass::PlaceUnlisted()
{
    // In record order (records kept for the end of the walk join the others).
    std::stable_sort(unlisted_.begin(), unlisted_.end(), [](const Unlisted &a, const Unlisted &b) {
        return uint32_t(a.rec.dwFileId) < uint32_t(b.rec.dwFileId);
    });
    // Each under its directory once that is in the pool (directories among
    // them first open the way for their children); those whose directory is
    // unknown last, for the lost-directory search.
    auto append = [&](Unlisted &u) {
        if (!u.aliasFrom.empty()) {
            NtName name{reinterpret_cast<const uint8_t *>(u.aliasFrom.data()),
                        unsigned(u.aliasFrom.size() / 2)};
            NtSetEntryName(u.rec, NtUniqueAlias(ix_, u.rec.dwParentId, name, nullptr));
        }
        const uint32_t k = fs_.AppendPoolEntry(u.rec);
        if (k == kPoolNotStored) return;
        ix_.CaptureLongName(k, u.longUtf8);
        ix_.CaptureTime(k, u.time);
    };
    std::unordered_map<uint32_t, std::vector<size_t>> waiting;
    for (size_t i = 0; i < unlisted_.size(); i++) waiting[unlisted_[i].rec.dwParentId].push_back(i);
    std::vector<bool> done(unlisted_.size(), false);
    std::vector<uint32_t> open;
    for (const auto &w : waiting)
        if (w.first == 5 || fs_.FindParent(w.first)) open.push_back(w.first);
    std::sort(open.begin(), open.end());
    std::unordered_set<uint32_t> opened(open.begin(), open.end());
    for (size_t q = 0; q < open.size(); q++) {
        auto it = waiting.find(open[q]);
        if (it == waiting.end()) continue;
        for (size_t i : it->second) {
            if (done[i]) continue;
            done[i] = true;
            append(unlisted_[i]);
            const uint32_t id = unlisted_[i].rec.dwFileId;
            if (unlisted_[i].rec.bAttribute == 0x10 && waiting.count(id) && opened.insert(id).second)
                open.push_back(id);
        }
    }
    for (size_t i = 0; i < unlisted_.size(); i++)
        if (!done[i]) append(unlisted_[i]);
}

void DeletedPass::Run()
{
    NtProgressScope bar(fs_.Reporter(), fs_.Progress("Finding Deleted Directory Entries...",
                                                     fs_.Mft().RunCount()));
    PrepareCapture();
    fs_.WalkMftRecords(
        [&](uint32_t walkN, unsigned char *rec, uint64_t first, uint64_t second) {
            return OnRecord(walkN, rec, first, second);
        },
        [&]() {
            bar.Step();
            return true;
        },
        true, &glances_);
    FinishKept();
    CaptureUpTo(0xFFFFFFFFu);
    CaptureEntriesOf(0xFFFFFFFFu, at_, want_.size(), nullptr);
    PlaceUnlisted();
}

}  // namespace

void NTFileSys::AddDeletedEntriesToBigPoolOfFile()
{
    if (!m_mft.Exists() || !m_pool.Exists()) return;
    DeletedPass(*this).Run();
}

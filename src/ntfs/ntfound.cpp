// Entries made from FILE records found by scanning sectors rather than by
// following the MFT: the deep scan of a volume that opened normally (records
// of an MFT that a quick format wrote over, records past the MFT's end), and
// the pool of a volume rebuilt from a scan because its MFT is gone.
//
// Either way a record names its parent by the parent's number in the MFT it
// was written for. Records of NTFS 3.1 carry their own number, so a found
// directory is matched to the files that name it and the found records keep
// their tree; only a parent no found record holds becomes a lost directory.
// Records with an attribute list are read with their extension records, which
// are looked for among the found records by the same numbers.
#include "ntfs/ntfound.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "ntfs/ntbitmap.h"
#include "ntfs/ntpoolindex.h"
#include "ntfs/ntrecord.h"
#include "ntfs/ntsectors.h"

namespace {

constexpr uint32_t kScanChunk = 2048;  // sectors per read of the deep scan (1 MiB)
constexpr uint32_t kLookAhead = kMaxRecordBytes / kSectorBytes;  // a record's rest past a chunk

// The file attribute flags of a record's $STANDARD_INFORMATION (0 without one).
uint32_t StdInfoFlags(const unsigned char *rec)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a))
        if (a.type == 0x10 && !a.nonResident && a.valueOff && a.valueLen >= 0x24)
            return LeGet32(rec + a.valueOff + 0x20);
    return 0;
}

// The sectors per cluster a record's first non-resident attribute that
// begins at cluster 0 tells (its allocated bytes over its clusters), or 0.
uint16_t RecordSpc(const unsigned char *rec)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (!a.nonResident || a.len < 0x40 || LeGet64(rec + a.off + 0x10) != 0) continue;
        const uint64_t clusters = LeGet64(rec + a.off + 0x18) + 1;
        const uint64_t bytes = LeGet64(rec + a.off + 0x28);
        if (!clusters || bytes % clusters) return 0;
        const uint64_t c = bytes / clusters;
        // (a power of two from 512 bytes to 2 MiB)
        return c >= kSectorBytes && c <= (2u << 20) && !(c & (c - 1)) ? uint16_t(c / kSectorBytes) : 0;
    }
    return 0;
}

// "BASE~N.EXT" of an entry's name, its base cut to keep 8 characters.
std::string TildeForm(const tagNTDIR &e, unsigned n)
{
    const std::string suffix = "~" + std::to_string(n);
    std::string base(e.bFileName, strnlen(e.bFileName, sizeof e.bFileName));
    base = base.substr(0, 8 > suffix.size() ? 8 - suffix.size() : 0) + suffix;
    const size_t ext = strnlen(e.bExt, sizeof e.bExt);
    return ext ? base + "." + std::string(e.bExt, ext) : base;
}

}  // namespace

NtFoundRecord NtFoundHeader(uint64_t lba, const unsigned char *rec)
{
    NtFoundRecord f;
    f.lba = lba;
    f.sectors = uint8_t(NtRecordBytes(rec) / kSectorBytes);
    if (LeGet16(rec + 4) >= 0x30) f.own = LeGet32(rec + 0x2C);  // (NTFS 3.1 records)
    f.base = LeGet32(rec + 0x20);
    f.seq = LeGet16(rec + 0x10);
    f.flags = rec[0x16];
    return f;
}

NtFoundPass::NtFoundPass(NTFileSys &fs, bool deep) : fs_(fs), deep_(deep)
{
    if (deep_) bitmap_ = std::make_unique<NtVolumeBitmap>(fs);
}

NtFoundPass::~NtFoundPass() = default;

void NtFoundPass::Take(uint32_t id, const unsigned char *rec)
{
    // Extension records are read with their base records; position 5 of a
    // rebuilt volume stands for the root, and so does every record of the
    // root directory (record 5 in every MFT of the volume).
    if (NtIsExtensionRecord(rec) || (!deep_ && id == 5) || fs_.RecordOwnNumber(id) == 5) return;
    if (NtHasAttributeList(rec)) {
        withList_.push_back(id);
        return;
    }
    MakePending(id, rec, NtRecordView(rec));
}

void NtFoundPass::MakePending(uint32_t id, const unsigned char *rec, const NtRecordView &view)
{
    Pending p;
    bool alias = false;
    if (!NtMakeRecordEntry(view, p.e, &alias, &names_, &p.time)) return;
    const uint8_t flags = rec[0x16];
    p.e.dwFileId = id;
    p.parentOwn = p.e.dwParentId;
    // The sequence number of the parent reference, when the first name lies
    // in the base record itself.
    const NtFileNameAttr &first = names_.front();
    if (first.name.chars >= rec && first.name.chars < rec + kMaxRecordBytes)
        p.parentSeq = LeGet16(rec + first.value + 6);
    p.e.bAttribute = (flags & 0x02) ? 0x10 : 0x20;
    if (flags & 0x02) NtSetEntrySize(p.e, 0);
    p.e.bIsDeleted = deep_ ? 1 : 0;
    const uint32_t attrs = StdInfoFlags(rec);
    NtSetEntryCompressed(p.e, (attrs & 0x800) != 0);
    NtSetEntryEncrypted(p.e, (attrs & 0x4000) != 0);
    // Clusters the volume gives to a file now may hold that file's data.
    if (deep_ && !(flags & 0x02) &&
        NtDataRuns(fs_, view, runs_, fs_.RecordClusterSectors(p.e.dwFileId)) &&
        bitmap_->AnyInUse(runs_))
        p.e.bOverWritten = 1;
    if (const NtFileNameAttr *l = NtPickLongName(names_, p.parentOwn)) {
        NtAppendUtf8(p.longUtf8, l->name);
        if (alias)
            p.aliasFrom.assign(reinterpret_cast<const char *>(l->name.chars), 2 * l->name.length);
    }
    pending_.push_back(std::move(p));
}

uint32_t NtFoundPass::ResolveParent(const Pending &p, const std::unordered_set<uint32_t> &dirs)
{
    // The root keeps its number in every MFT of the volume.
    if (p.parentOwn == 5) return 5;
    const uint32_t dir = fs_.FoundTable().Find(p.parentOwn, 0, p.parentSeq, true);
    if (dir != kNoOwnNumber && dirs.count(dir)) return dir;
    // A parent no found record holds: one number of its own (past every
    // found record's), under which the lost-directory search places it. (The
    // MFT's own record of that number is not taken for it: after a format
    // the new records reuse the old numbers, and sequence numbers too.)
    const NtFoundRecords &t = fs_.FoundTable();
    const uint32_t next = t.FirstId() + t.Count() + uint32_t(lost_.size());
    return lost_.emplace(p.parentOwn, next).first->second;
}

std::vector<size_t> NtFoundPass::AppendOrder() const
{
    // In the order the records were found, except that records claiming the
    // same name in the same directory come newest first.
    std::vector<size_t> order(pending_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::unordered_map<NtNameKey128, std::vector<size_t>, NtNameKeyHash> groups;
    for (size_t i = 0; i < pending_.size(); i++) groups[NtNameKey(pending_[i].e)].push_back(i);
    for (auto &g : groups) {
        std::vector<size_t> &slots = g.second;
        if (slots.size() < 2) continue;
        std::vector<size_t> members = slots;
        std::stable_sort(members.begin(), members.end(), [&](size_t a, size_t b) {
            return pending_[a].time > pending_[b].time;
        });
        for (size_t j = 0; j < slots.size(); j++) order[slots[j]] = members[j];
    }
    return order;
}

void NtFoundPass::Name(Pending &p)
{
    NtPoolIndex &ix = fs_.Pool().Index();
    const uint32_t parent = p.e.dwParentId;
    if (!p.aliasFrom.empty()) {
        const NtName name{reinterpret_cast<const uint8_t *>(p.aliasFrom.data()),
                          unsigned(p.aliasFrom.size() / 2)};
        NtSetEntryName(p.e, NtUniqueAlias(ix, parent, name, nullptr));
        return;
    }
    if (!ix.NameInUse(NtNameKey(p.e))) return;
    for (unsigned n = 2; n < 1000000u; n++) {
        const std::string form = TildeForm(p.e, n);
        if (!ix.NameInUse(NtNameKey(parent, form))) {
            NtSetEntryName(p.e, form);
            return;
        }
    }
}

uint32_t NtFoundPass::Finish()
{
    // Records with an attribute list, read again with their extension records.
    for (uint32_t id : withList_) {
        NtRecordCopy copy;
        if (!fs_.ReadMftRecord(id, copy.base.data())) continue;
        NtRecordView view(copy.base.data());
        copy.ext.Load(fs_, id, view);
        MakePending(id, copy.base.data(), view);
    }
    std::unordered_set<uint32_t> dirs;
    for (const Pending &p : pending_)
        if (p.e.bAttribute == 0x10) dirs.insert(p.e.dwFileId);
    for (Pending &p : pending_) p.e.dwParentId = ResolveParent(p, dirs);

    uint32_t added = 0;
    NtPoolIndex &ix = fs_.Pool().Index();
    for (size_t i : AppendOrder()) {
        Pending &p = pending_[i];
        Name(p);
        const uint32_t k = fs_.AppendPoolEntry(p.e, nullptr);
        if (k == kPoolNotStored) continue;
        ix.CaptureLongName(k, p.longUtf8);
        ix.CaptureTime(k, p.time);
        added++;
    }
    return added;
}

// ---- the record numbers of found records ----

uint32_t NTFileSys::RecordOwnNumber(uint32_t id) const
{
    return m_found.Holds(id) ? m_found.Get(id).own : id;
}

uint32_t NTFileSys::RecordClusterSectors(uint32_t id) const
{
    if (!IsFoundRecord(id)) return m_bSpc;
    const uint16_t spc = m_found.Get(id).spc ? m_found.Get(id).spc : m_foundSpc;
    return spc ? spc : m_bSpc;
}

uint32_t NTFileSys::ExtensionRecordId(uint32_t baseId, uint32_t ref)
{
    if (!m_found.Holds(baseId)) return ref;
    // The extension record named by its number in its own MFT, which names
    // the base record the same way.
    return m_found.Find(ref, m_found.Get(baseId).own, 0, false);
}

uint64_t NTFileSys::RecordScanStop() const
{
    // From the first sector in whole 64-sector blocks while a block starts
    // before the last sector, limited to the disk: however large a damaged
    // boot sector says the volume is, nothing past the disk's end can be read.
    const uint64_t start = m_dwStartOfPartition;
    const uint64_t sectors =
        m_dwEndOfPartition > m_dwStartOfPartition ? m_dwEndOfPartition - m_dwStartOfPartition : 0;
    uint64_t stop = start;
    if (sectors) stop = start + (sectors + 63) / 64 * 64;
    return std::min<uint64_t>(stop, std::max(start, BiosDriveSectors(m_bDrive)));
}

// ---- the deep scan ----

// Where the current MFT puts its records, by sector: a found record lying
// where the MFT has record c is that record (when it names itself c).
class NTFileSys::MftSlots {
public:
    explicit MftSlots(NTFileSys &fs) : rs_(fs.RecordSectors())
    {
        for (const NtMftTable::IndexedRun &r : fs.Mft().Runs(fs.GetClusterSize()))
            if (!r.sparse && r.length) runs_.push_back(r);
        std::sort(runs_.begin(), runs_.end(),
                  [](const auto &a, const auto &b) { return a.pos < b.pos; });
    }
    // The record of the current MFT whose first sector is sector `rel` of
    // the volume; false when no record begins there.
    bool At(uint64_t rel, uint32_t &c) const
    {
        auto it = std::upper_bound(runs_.begin(), runs_.end(), rel,
                                   [](uint64_t v, const auto &r) { return v < r.pos; });
        if (it == runs_.begin()) return false;
        const NtMftTable::IndexedRun &r = *--it;
        if (rel >= r.pos + r.length) return false;
        const uint64_t data = r.firstSector + (rel - r.pos);
        if (data % rs_ || data / rs_ > 0xFFFFFFFFu) return false;
        c = uint32_t(data / rs_);
        return true;
    }

private:
    uint32_t rs_;
    std::vector<NtMftTable::IndexedRun> runs_;
};

bool NTFileSys::AccountedFor(const NtFoundRecord &f, const MftSlots &slots)
{
    uint32_t c = 0;
    if (slots.At(f.lba - m_dwStartOfPartition, c)) return f.own == kNoOwnNumber || f.own == c;
    // Elsewhere: a copy of the current record of its number (the mirror's
    // records, a copy an MFT left behind when it moved) is that record too.
    if (f.own == kNoOwnNumber || uint64_t(f.own) >= m_mft.Sectors() / RecordSectors()) return false;
    unsigned char rec[kMaxRecordBytes];
    return ReadMftCopy(f.own, rec) && LeGet16(rec + 0x10) == f.seq && LeGet32(rec + 0x20) == f.base;
}

void NTFileSys::TakeScannedRecord(uint64_t lba, unsigned char *rec, const MftSlots &slots,
                                  NtFoundPass &pass)
{
    if (!NtFixupFileRecord(rec, 0)) return;
    NtFoundRecord f = NtFoundHeader(lba, rec);
    f.spc = RecordSpc(rec);
    if (AccountedFor(f, slots)) return;
    pass.Take(m_found.Add(f), rec);
}

NtDeepScan NTFileSys::DeepScan()
{
    NtDeepScan r;
    if (!m_pool.Exists() || !m_mft.Exists() || m_mft.ScanExists()) {
        r.outcome = NtDeepScan::kNoMft;
        return r;
    }
    if (m_bDeepScanned) {
        r.outcome = NtDeepScan::kAlreadyDone;
        return r;
    }
    // Found records are numbered from the first million past the MFT's.
    const uint64_t records = m_mft.Sectors() / RecordSectors();
    m_found.Reset(uint32_t(std::min<uint64_t>((records / 1000000 + 1) * 1000000, 0x80000000u)));
    const MftSlots slots(*this);
    NtFoundPass pass(*this, true);

    const uint64_t start = m_dwStartOfPartition, stop = RecordScanStop();
    const uint64_t diskEnd = BiosDriveSectors(m_bDrive);
    std::vector<unsigned char> buf(size_t(kScanChunk + kLookAhead) * kSectorBytes);
    unsigned char rec[kMaxRecordBytes];
    {
        NtProgressScope bar(Reporter(), Progress("Deep Scan for File Records...", stop - start));
        for (uint64_t s = start; s < stop;) {
            const uint32_t count = uint32_t(std::min<uint64_t>(kScanChunk, stop - s));
            // A record that begins in the chunk's last sectors ends in the
            // sectors read after it.
            const uint32_t more = uint32_t(std::min<uint64_t>(
                kLookAhead, diskEnd > s + count ? diskEnd - (s + count) : 0));
            std::memset(buf.data() + size_t(count) * kSectorBytes, 0, size_t(kLookAhead) * kSectorBytes);
            NtReadSectorsPiecewise(m_bDrive, s, count + more, buf.data());
            for (uint32_t i = 0; i < count; i++) {
                const unsigned char *at = buf.data() + size_t(i) * kSectorBytes;
                if (std::memcmp(at, "FILE", 4) != 0) continue;
                std::memcpy(rec, at, kMaxRecordBytes);
                TakeScannedRecord(s + i, rec, slots, pass);
            }
            bar.Step(count);
            s += count;
            if (Reporter().StopWanted("Are You Sure To Exit")) {
                // Nothing of a scan stopped half-way is kept.
                m_found.Reset(0);
                r.outcome = NtDeepScan::kStopped;
                return r;
            }
        }
    }
    r.found = m_found.Count();
    m_foundSpc = m_found.CommonSpc();
    r.added = pass.Finish();
    m_bDeepScanned = true;
    r.outcome = NtDeepScan::kDone;
    FindHangingDirEntries();
    return r;
}

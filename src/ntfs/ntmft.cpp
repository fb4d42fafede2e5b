// MFT loading: the MFT run table, the record locator, the record reader,
// the extension lists of attribute lists and the walk over every record.
//
// The run table lives in the store as the engine's only copy of the MFT's
// layout. Beside it the object keeps an index (prefix sums of the run
// lengths and the runs' start positions) so that a record is located by a
// binary search instead of a walk from the first run.
#include "ntfs/nt.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "xms/xms.h"

namespace {

const char kMftNoMemory[] = "Error Allocating Memory -> GetMasterMftHandle()";

constexpr uint32_t kChunkSectors = 512;  // 256 KiB per read in the record walk
// NTFS attribute lists never exceed 256 KiB.
constexpr uint32_t kMaxAttrListBytes = 256 * 1024;

// Attribute-list entries: type at 0, entry length at 4, base file reference
// at 10h; an entry is at least 1Ah bytes. The pieces wanted are those of the
// data (80h) or, for a directory, of the index allocation (A0h) that follows
// its index root (90h).
std::vector<uint32_t> BuildExtensionList(const unsigned char *p, uint32_t len)
{
    std::vector<uint32_t> out;
    // A record is visited once whatever the list names it for.
    auto add = [&](uint32_t ref) {
        if (std::find(out.begin(), out.end(), ref) == out.end()) out.push_back(ref);
    };
    auto valid = [&](uint32_t e) {
        return e + 0x1A <= len && LeGet16(p + e + 4) >= 0x1A && LeGet16(p + e + 4) <= len - e;
    };
    auto next = [&](uint32_t e) { return e + LeGet16(p + e + 4); };

    uint32_t e = 0;
    while (valid(e) && p[e] != 0x80 && p[e] != 0x90)
        e = next(e);
    if (!valid(e))
        return out;
    if (p[e] == 0x80) {
        add(LeGet32(p + e + 0x10));
        e = next(e);
    } else {
        e = next(e);
        if (valid(e) && p[e] == 0xA0) {
            add(LeGet32(p + e + 0x10));
            e = next(e);
        }
    }
    while (valid(e) && (p[e] == 0x80 || p[e] == 0xA0)) {
        add(LeGet32(p + e + 0x10));
        e = next(e);
    }
    return out;
}

// The lowest VCN of the first data attribute of a record, or false when the
// record holds no non-resident data attribute before its 10th attribute.
bool FirstDataPieceVcn(const unsigned char *rec, uint64_t &vcn)
{
    NtAttr a;
    uint16_t it = 0;
    for (int count = 1; NtNextAttribute(rec, it, a) && count <= 9; ++count) {
        if (a.type == 0x80) {
            if (!a.nonResident || a.len < 0x18)
                return false;
            vcn = LeGet64(rec + a.off + 0x10);
            return true;
        }
    }
    return false;
}

// The data size in sectors (rounded up) of the first data attribute of a
// record when it is the attribute's first piece (VCN 0), else 0 (unknown).
uint64_t DataSizeSectors(const unsigned char *rec)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type != 0x80) continue;
        if (!a.nonResident || a.len < 0x40 || LeGet64(rec + a.off + 0x10) != 0) return 0;
        return (LeGet64(rec + a.off + 0x30) + kSectorBytes - 1) / kSectorBytes;
    }
    return 0;
}

// The chunk reads of a record walk, made by threads of their own a few
// chunks ahead of the walk, so that the copying of the MFT out of the disk
// (most of a walk's time on a cached image) runs beside the work done on
// the records. The reads are those the walk would make, with the same calls,
// taken by two threads in turn (read i by thread i % 2); a chunk is handed to
// the walk whole and in order, with whether its read succeeded, and its slot
// is filled again only once the walk has let it go. The thread that read a
// chunk also fixes up the records that lie whole in it when it was read whole
// (as the walk would, with the same call, while their bytes are in that
// core's cache), and gives each one that it fixed up to the walk's look.
class ChunkReadAhead {
public:
    struct Read {
        uint64_t lba;
        uint32_t count;
    };
    static constexpr size_t kReaders = 2;
    static constexpr size_t kSlots = 6;

    // rs sectors (recordBytes bytes) to a record; chunks of at most
    // maxCount sectors.
    ChunkReadAhead(uint8_t drive, std::vector<Read> reads, uint32_t maxCount, uint32_t rs,
                   unsigned recordBytes, NtRecordLook *look)
        : drive_(drive), reads_(std::move(reads)), ok_(reads_.size(), 0),
          done_(reads_.size(), 0), rs_(rs), recordBytes_(recordBytes), perSlot_(maxCount / rs),
          look_(look)
    {
        // (A slot's chunk is filled by its read, and looked at only when the
        // read succeeded: only the room after it is cleared.)
        const size_t chunkBytes = size_t(maxCount) * kSectorBytes;
        for (auto &s : slots_) {
            s.reset(new unsigned char[chunkBytes + kMaxRecordBytes]);
            std::memset(s.get() + chunkBytes, 0, kMaxRecordBytes);
        }
        for (auto &f : fixed_) f.assign(perSlot_, 0);
        if (look_) look_->Places(kSlots * perSlot_);
        if (reads_.empty()) return;
        try {
            for (size_t t = 0; t < kReaders; t++) threads_.emplace_back([this, t] { Fill(t); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~ChunkReadAhead() { Stop(); }
    ChunkReadAhead(const ChunkReadAhead &) = delete;
    ChunkReadAhead &operator=(const ChunkReadAhead &) = delete;

    // Read i (taken in order): its buffer, and whether the read succeeded.
    unsigned char *Take(size_t i, bool &ok)
    {
        std::unique_lock<std::mutex> lock(m_);
        if (i > 0) released_ = i;  // the walk is done with read i - 1
        if (readersWaiting_ > 0) free_.notify_all();
        walkWaits_ = true;
        ready_.wait(lock, [&] { return done_[i] != 0; });
        walkWaits_ = false;
        ok = ok_[i] != 0;
        taken_ = i % kSlots;
        return slots_[taken_].get();
    }
    // Of the read taken last (when it succeeded): whether the record at
    // sector `at` of it was fixed up, and the place the look had it in.
    bool FixedUp(uint32_t at) const { return fixed_[taken_][at / rs_] != 0; }
    size_t Place(uint32_t at) const { return taken_ * perSlot_ + at / rs_; }

private:
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        free_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
    }
    void Fill(size_t first)
    {
        for (size_t i = first; i < reads_.size(); i += kReaders) {
            {
                std::unique_lock<std::mutex> lock(m_);
                readersWaiting_++;
                free_.wait(lock, [&] { return stop_ || i < released_ + kSlots; });
                readersWaiting_--;
                if (stop_) return;
            }
            const size_t slot = i % kSlots;
            unsigned char *chunk = slots_[slot].get();
            const uint32_t count = reads_[i].count;
            const bool ok =
                DiskIO(drive_, reads_[i].lba, 0, static_cast<int>(count), chunk, 0) != 0;
            if (ok)
                for (uint32_t at = 0; at + rs_ <= count; at += rs_) {
                    unsigned char *rec = chunk + size_t(at) * kSectorBytes;
                    const bool fixed = NtFixupFileRecord(rec, recordBytes_);
                    fixed_[slot][at / rs_] = fixed;
                    if (fixed && look_) look_->Look(slot * perSlot_ + at / rs_, rec);
                }
            bool wake = false;
            {
                const std::lock_guard<std::mutex> lock(m_);
                ok_[i] = ok;
                done_[i] = 1;
                wake = walkWaits_;
            }
            if (wake) ready_.notify_one();
        }
    }

    uint8_t drive_;
    std::vector<Read> reads_;
    std::vector<uint8_t> ok_, done_;  // per read: it succeeded; it is ready (under m_)
    uint32_t rs_;
    unsigned recordBytes_;
    size_t perSlot_;  // records a chunk holds at most
    NtRecordLook *look_;
    std::unique_ptr<unsigned char[]> slots_[kSlots];
    std::vector<uint8_t> fixed_[kSlots];  // per record of the slot's chunk: fixed up
    size_t taken_ = 0;                    // the slot the walk took last (its thread only)
    std::mutex m_;
    std::condition_variable free_;   // a slot was let go of (or stop_): for the readers
    std::condition_variable ready_;  // a read is ready: for the walk
    size_t released_ = 0;            // reads the walk has let go of
    unsigned readersWaiting_ = 0;    // readers waiting on free_
    bool walkWaits_ = false;         // the walk waits on ready_
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The walk's chunks were read by another thread, so that each record's
// bytes reach this one from that core's cache: asked for a few records
// ahead, their lines arrive while the records before them are parsed rather
// than one wait after another as the parse goes on.
constexpr uint32_t kPrefetchRecords = 3;

// Asks for the lines of the record at sector `at` of a chunk of `count`
// sectors (rs to a record), when it lies whole in the chunk.
void PrefetchRecord(const unsigned char *chunk, uint32_t at, uint32_t rs, uint32_t count)
{
    if (at + rs > count) return;
    const unsigned char *p = chunk + size_t(at) * kSectorBytes;
    for (size_t line = 0; line < size_t(rs) * kSectorBytes; line += 64)
        __builtin_prefetch(p + line);
}

// Where a run of the MFT holds records: the sectors [first, end) of the run
// (in the MFT's sectors) that hold the records whose first sector lies in
// the run (one that began in the run before was completed there), none past
// the end of the disk.
void RunRecordSpan(const NtMftTable::IndexedRun &run, uint64_t volumeStart, uint64_t diskEnd,
                   uint32_t rs, uint64_t &first, uint64_t &end)
{
    const uint64_t at = volumeStart + run.pos;
    end = run.firstSector + std::min<uint64_t>(run.length, at < diskEnd ? diskEnd - at : 0);
    first = (run.firstSector + rs - 1) / rs * rs;
}

// The chunk reads of a walk over the runs of table, in walk order, and the
// longest of them (in sectors).
std::vector<ChunkReadAhead::Read> ChunkReads(const std::vector<NtMftTable::IndexedRun> &table,
                                             uint64_t volumeStart, uint64_t diskEnd, uint32_t rs,
                                             uint32_t &longest)
{
    std::vector<ChunkReadAhead::Read> reads;
    longest = 0;
    for (const NtMftTable::IndexedRun &run : table) {
        uint64_t s = 0, runEnd = 0;
        if (!run.sparse) RunRecordSpan(run, volumeStart, diskEnd, rs, s, runEnd);
        for (; s < runEnd; s += kChunkSectors) {
            const uint32_t count = uint32_t(std::min<uint64_t>(runEnd, s + kChunkSectors) - s);
            reads.push_back({volumeStart + run.pos + (s - run.firstSector), count});
            longest = std::max(longest, count);
        }
    }
    return reads;
}

}  // namespace

bool NTFileSys::ReadAttributeList(const unsigned char *Buffer, std::vector<unsigned char> &out)
{
    out.clear();
    NtAttr a;
    uint16_t it = 0;
    bool found = false;
    while (NtNextAttribute(Buffer, it, a)) {
        if (a.type == 0x20) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    if (!a.nonResident) {
        if (!a.valueOff)
            return false;
        out.assign(Buffer + a.valueOff, Buffer + a.valueOff + a.valueLen);
        return true;
    }

    // A non-resident list: gather its data from its runs (holes read as
    // zeros), up to its real size.
    ROFFSET r;
    r.RunStart = a.runListOff;
    r.AttrEnd = static_cast<uint16_t>(a.off + a.len);
    if (!r.RunStart)
        return false;
    std::vector<unsigned char> rec(kMaxRecordBytes, 0);
    std::memcpy(rec.data(), Buffer, NtRecordBytes(Buffer));
    std::vector<mft> runs = InterpretFat(rec.data(), &r);
    if (runs.empty())
        return false;
    uint64_t size = a.len >= 0x38 ? LeGet64(Buffer + a.off + 0x30) : 0;
    if (size == 0 || size > kMaxAttrListBytes)
        size = kMaxAttrListBytes;
    uint64_t pos = 0;
    for (const mft &e : runs) {
        pos = NtRunPosition(pos, e, m_bSpc);
        const uint64_t want = std::min<uint64_t>(uint64_t(e.Cluster) * kSectorBytes,
                                                 size - out.size());
        const uint32_t sectors = static_cast<uint32_t>((want + kSectorBytes - 1) / kSectorBytes);
        const size_t at = out.size();
        out.resize(at + size_t(sectors) * kSectorBytes, 0);
        if (!NtRunIsSparse(e))
            DiskIO(m_bDrive, m_dwStartOfPartition + pos, 0, static_cast<int>(sectors),
                   out.data() + at, 0);
        out.resize(at + static_cast<size_t>(want));
        if (out.size() >= size)
            break;
    }
    return true;
}

std::vector<uint32_t> NTFileSys::FindFileRefrenceOfBreakMft(const unsigned char *Buffer)
{
    std::vector<unsigned char> list;
    if (!ReadAttributeList(Buffer, list))
        return {};
    return BuildExtensionList(list.data(), static_cast<uint32_t>(list.size()));
}

std::vector<uint32_t> NTFileSys::FindFileRefrenceOfNonResidentBre(const unsigned char *Buffer,
                                                                  uint32_t length)
{
    return BuildExtensionList(Buffer, length);
}

bool NTFileSys::LocateRecord(uint32_t n, NtMftTable::Place &at)
{
    return m_mft.Locate(n, m_bSpc, RecordSectors(), at);
}

bool NTFileSys::LocateMftRecord(uint32_t n, uint64_t &first, uint64_t &second)
{
    NtMftTable::Place at;
    if (!LocateRecord(n, at))
        return false;
    first = at.first;
    second = at.firstCount == RecordSectors() ? at.first + 1 : at.second;
    return true;
}

uint64_t NTFileSys::FindNextMFTSectorOFTheBreakMFT(uint32_t FileRefrence, uint64_t *newPosition)
{
    uint64_t first = 0, second = 0;
    if (!LocateMftRecord(FileRefrence, first, second)) {
        *newPosition = 0;
        return ~uint64_t(0) - m_dwStartOfPartition;
    }
    *newPosition = second == first + 1 ? 0 : second;
    return first;
}

bool NTFileSys::ReadRecordAt(const NtMftTable::Place &at, unsigned char *rec)
{
    // A record whose sectors cannot be read is no record (whatever a failed
    // read left in the buffer).
    const uint32_t all = RecordSectors();
    if (!ReadRecordSectors(m_dwStartOfPartition + at.first, at.firstCount, rec))
        return false;
    if (at.firstCount < all &&
        !ReadRecordSectors(m_dwStartOfPartition + at.second, all - at.firstCount,
                           rec + size_t(at.firstCount) * kSectorBytes))
        return false;
    return true;
}

void NTFileSys::SetRecordReadAhead(bool on)
{
    m_readAhead = on;
    m_windowsFailed.clear();
    for (RecordWindow &w : m_windows) {
        w.count = 0;
        if (!on) std::vector<unsigned char>().swap(w.bytes);
    }
}

bool NTFileSys::ReadRecordSectors(uint64_t lba, uint32_t count, unsigned char *buf)
{
    const auto direct = [&] { return DiskIO(m_bDrive, lba, 0, int(count), buf, 0) != 0; };
    if (!m_readAhead || lba < m_dwStartOfPartition) return direct();
    for (RecordWindow &w : m_windows) {
        if (w.count && lba >= w.first && lba + count <= w.first + w.count) {
            std::memcpy(buf, w.bytes.data() + (lba - w.first) * kSectorBytes,
                        size_t(count) * kSectorBytes);
            w.used = ++m_windowClock;
            return true;
        }
    }
    // Windows lie on whole window sizes from the volume's first sector, and
    // end at the end of the disk; what crosses one's end is read alone.
    const uint64_t first =
        m_dwStartOfPartition + (lba - m_dwStartOfPartition) / kChunkSectors * kChunkSectors;
    const uint64_t diskEnd = BiosDriveSectors(m_bDrive);
    const uint64_t end = std::min<uint64_t>(first + kChunkSectors, diskEnd);
    if (lba + count > end || m_windowsFailed.count(first)) return direct();
    RecordWindow &w = m_windows[0].used <= m_windows[1].used ? m_windows[0] : m_windows[1];
    w.count = 0;
    w.bytes.resize(size_t(kChunkSectors) * kSectorBytes);
    if (!DiskIO(m_bDrive, first, 0, int(end - first), w.bytes.data(), 0)) {
        // (a sector of it is unreadable: its records are read one by one)
        m_windowsFailed.insert(first);
        return direct();
    }
    w.first = first;
    w.count = uint32_t(end - first);
    w.used = ++m_windowClock;
    std::memcpy(buf, w.bytes.data() + (lba - first) * kSectorBytes, size_t(count) * kSectorBytes);
    return true;
}

bool NTFileSys::ReadMftCopy(uint32_t n, unsigned char *rec)
{
    // Zeros past the record; the record's own bytes are read over (and
    // zeroed too when they cannot be).
    const size_t own = std::min<size_t>(size_t(RecordSectors()) * kSectorBytes, kMaxRecordBytes);
    std::memset(rec + own, 0, kMaxRecordBytes - own);
    NtMftTable::Place at;
    if (!LocateRecord(n, at) || !ReadRecordAt(at, rec)) {
        std::memset(rec, 0, own);
        return false;
    }
    return NtFixupFileRecord(rec, m_recordBytes);
}

uint32_t NTFileSys::MirrorRecordCount()
{
    if (m_mft.MirrorRecords())
        return m_mft.MirrorRecords();
    m_mft.SetMirrorRecords(4);  // what every mirror holds
    // $MFTMirr's own record, from the MFT or else from the mirror itself.
    unsigned char rec[kMaxRecordBytes];
    if (!ReadMftCopy(1, rec)) {
        std::memset(rec, 0, sizeof rec);
        DiskIO(m_bDrive, m_dwStartOfPartition + m_dwMirrorPosition + RecordSectors(), 0,
               int(RecordSectors()), rec, 0);
        if (!NtFixupFileRecord(rec, m_recordBytes))
            return m_mft.MirrorRecords();
    }
    // Its unnamed data, whose first run must be where the boot sector puts
    // the mirror: the records it holds are those that lie in that run.
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type != 0x80 || a.nameLen != 0) continue;
        if (!a.nonResident || a.len < 0x40 || !a.runListOff || LeGet64(rec + a.off + 0x10) != 0)
            break;
        std::vector<mft> runs;
        uint32_t p = a.runListOff;
        DecodeRunList(rec, p, uint32_t(a.off) + a.len, runs);
        if (runs.empty() || NtRunIsSparse(runs[0]) ||
            NtRunPosition(0, runs[0], m_bSpc) != m_dwMirrorPosition)
            break;
        const uint64_t inData = LeGet64(rec + a.off + 0x30) / m_recordBytes;
        const uint64_t inRun = runs[0].Cluster / RecordSectors();
        m_mft.SetMirrorRecords(uint32_t(std::max<uint64_t>(4, std::min(inData, inRun))));
        break;
    }
    return m_mft.MirrorRecords();
}

bool NTFileSys::ReadMirrorRecord(uint32_t n, unsigned char *rec)
{
    if (m_bSpc == 0 || n >= MirrorRecordCount())
        return false;
    std::memset(rec, 0, kMaxRecordBytes);
    if (!DiskIO(m_bDrive, m_dwStartOfPartition + m_dwMirrorPosition + uint64_t(n) * RecordSectors(),
                0, int(RecordSectors()), rec, 0) ||
        !NtFixupFileRecord(rec, m_recordBytes))
        return false;
    // A record of the 3.1 form names itself: it must be record n.
    return LeGet16(rec + 4) < 0x30 || LeGet32(rec + 0x2C) == n;
}

bool NTFileSys::ReadMftRecord(uint32_t n, unsigned char *rec)
{
    if (IsFoundRecord(n) || m_mft.ScanExists()) {
        // A record of the deep scan (where it was found, of the size it
        // has), or of a rebuilt volume's scanned-record table.
        NtRecordRead read;
        if (PlanRecordRead(n, read) != RecordPlan::kRead) {
            std::memset(rec, 0, kMaxRecordBytes);
            return false;
        }
        return ReadPlannedRecord(read, rec);
    }
    if (ReadMftCopy(n, rec))
        return true;
    unsigned char copy[kMaxRecordBytes];
    if (!ReadMirrorRecord(n, copy))
        return false;
    std::memcpy(rec, copy, kMaxRecordBytes);
    return true;
}

NTFileSys::RecordPlan NTFileSys::PlanRecordRead(uint32_t n, NtRecordRead &read)
{
    read = NtRecordRead{};
    read.drive = m_bDrive;
    const auto one = [&](uint64_t lba, uint32_t sectors, uint32_t fixup) {
        read.pieces = 1;
        read.lba[0] = lba;
        read.count[0] = sectors;
        read.ownBytes = std::min<uint32_t>(sectors * kSectorBytes, kMaxRecordBytes);
        read.fixupBytes = fixup;
        return RecordPlan::kRead;
    };
    // (the three ways ReadMftRecord reads, but for the mirror's records,
    // which only it can give)
    if (IsFoundRecord(n)) {
        const NtFoundRecord &f = m_found.Get(n);
        if (!f.sectors) return RecordPlan::kNoRecord;
        return one(f.lba, f.sectors, uint32_t(f.sectors) * kSectorBytes);
    }
    if (m_mft.ScanExists()) {
        uint64_t abs = 0;
        if (!m_mft.Scanned(n, abs)) return RecordPlan::kNoRecord;
        return one(abs, RecordSectors(), m_recordBytes);
    }
    if (n < MirrorRecordCount()) return RecordPlan::kHere;
    NtMftTable::Place at;
    if (!LocateRecord(n, at)) return RecordPlan::kNoRecord;
    one(m_dwStartOfPartition + at.first, at.firstCount, m_recordBytes);
    read.ownBytes = std::min<uint32_t>(RecordSectors() * kSectorBytes, kMaxRecordBytes);
    if (at.firstCount < RecordSectors()) {
        read.pieces = 2;
        read.lba[1] = m_dwStartOfPartition + at.second;
        read.count[1] = RecordSectors() - at.firstCount;
    }
    return RecordPlan::kRead;
}

namespace {

// count sectors at lba into to, from the window when it holds them, else
// through a new window when the read follows the last one, else alone.
bool ReadThroughWindow(uint8_t drive, uint64_t lba, uint32_t count, unsigned char *to,
                       NtRecordWindow *w)
{
    if (!w) return DiskIO(drive, lba, 0, int(count), to, 0) != 0;
    const bool sameDrive = w->drive == drive;
    const auto copy = [&] {
        std::memcpy(to, w->bytes.data() + (lba - w->first) * kSectorBytes,
                    size_t(count) * kSectorBytes);
        w->lastEnd = lba + count;
        return true;
    };
    if (sameDrive && w->count && lba >= w->first && lba + count <= w->first + w->count)
        return copy();
    // (a record just after the last one read, a few sectors on at most)
    const bool follows = sameDrive && w->lastEnd != ~uint64_t(0) && lba >= w->lastEnd &&
                         lba - w->lastEnd <= 16 && lba >= w->failedEnd;
    if (follows) {
        w->drive = drive;
        w->count = 0;
        const uint64_t end =
            std::min<uint64_t>(lba + NtRecordWindow::kSectors, BiosDriveSectors(drive));
        w->bytes.resize(size_t(NtRecordWindow::kSectors) * kSectorBytes);
        if (end >= lba + count && DiskIO(drive, lba, 0, int(end - lba), w->bytes.data(), 0)) {
            w->first = lba;
            w->count = uint32_t(end - lba);
            return copy();
        }
        w->failedEnd = lba + NtRecordWindow::kSectors;
    }
    if (!sameDrive) w->count = 0;
    w->drive = drive;
    w->lastEnd = lba + count;
    return DiskIO(drive, lba, 0, int(count), to, 0) != 0;
}

}  // namespace

bool NTFileSys::ReadPlannedRecord(const NtRecordRead &read, unsigned char *rec,
                                  NtRecordWindow *window)
{
    std::memset(rec + read.ownBytes, 0, kMaxRecordBytes - read.ownBytes);
    unsigned char *to = rec;
    for (unsigned i = 0; i < read.pieces; i++) {
        if (!ReadThroughWindow(read.drive, read.lba[i], read.count[i], to, window)) {
            std::memset(rec, 0, read.ownBytes);
            return false;
        }
        to += size_t(read.count[i]) * kSectorBytes;
    }
    return NtFixupFileRecord(rec, read.fixupBytes);
}

void NTFileSys::WalkMftRecords(
    const std::function<bool(uint32_t, unsigned char *, uint64_t, uint64_t)> &fn,
    const std::function<bool()> &runDone, bool stopOnEsc, NtRecordLook *look)
{
    const std::vector<NtMftTable::IndexedRun> table = m_mft.Runs(m_bSpc);
    const uint32_t rs = RecordSectors();
    // Records past the end of the disk cannot be read, however far a damaged
    // record 0 (or boot sector) says the MFT reaches: they are not walked.
    const uint64_t diskEnd = BiosDriveSectors(m_bDrive);
    auto span = [&](const NtMftTable::IndexedRun &run, uint64_t &first, uint64_t &end) {
        RunRecordSpan(run, m_dwStartOfPartition, diskEnd, rs, first, end);
    };
    uint32_t longest = 0;
    std::vector<ChunkReadAhead::Read> reads =
        ChunkReads(table, m_dwStartOfPartition, diskEnd, rs, longest);
    // Records that lie whole in a chunk read are fixed up by the thread that
    // read it and handed on in place (each chunk has a record's room after
    // its end, so that nothing read about a record ever leaves it); rec
    // holds those read on their own, fixed up here.
    ChunkReadAhead ahead(m_bDrive, std::move(reads), longest, rs, m_recordBytes, look);
    size_t readNo = 0;
    unsigned char rec[kMaxRecordBytes], mirrored[kMaxRecordBytes];
    for (const NtMftTable::IndexedRun &run : table) {
        if (!run.sparse) {
            uint64_t s = 0, runEnd = 0;
            span(run, s, runEnd);
            while (s < runEnd) {
                if (stopOnEsc && Reporter().StopWanted("Are You Sure To Exit"))
                    return;
                const uint64_t wholeEnd = std::min<uint64_t>(runEnd, s + kChunkSectors);
                const uint32_t count = static_cast<uint32_t>(wholeEnd - s);
                const uint64_t base = run.pos + (s - run.firstSector);
                // The chunk is only looked at when the whole read succeeded.
                bool chunkOk = false;
                unsigned char *chunk = ahead.Take(readNo++, chunkOk);
                if (chunkOk)
                    for (uint32_t j = 0; j < kPrefetchRecords; j++)
                        PrefetchRecord(chunk, j * rs, rs, count);
                for (uint32_t i = 0; i < count; i += rs) {
                    const uint32_t n = static_cast<uint32_t>((s + i) / rs);
                    const uint64_t first = base + i;
                    uint64_t second = first + 1;
                    unsigned char *r = rec;
                    // (fixed: -1 until the record is fixed up here)
                    int fixed = -1;
                    size_t place = NtRecordLook::kNotLooked;
                    if (i + rs <= count) {
                        if (chunkOk) {
                            r = chunk + size_t(i) * kSectorBytes;
                            PrefetchRecord(chunk, i + kPrefetchRecords * rs, rs, count);
                            fixed = ahead.FixedUp(i) ? 1 : 0;
                            if (fixed) place = ahead.Place(i);
                        } else {
                            std::memset(rec, 0, kMaxRecordBytes);
                            DiskIO(m_bDrive, m_dwStartOfPartition + first, 0, int(rs), rec, 0);
                        }
                    } else {
                        // The record's rest lies in a later run.
                        NtMftTable::Place place;
                        if (!LocateRecord(n, place))
                            break;  // a part record at the end of the MFT
                        std::memset(rec, 0, kMaxRecordBytes);
                        ReadRecordAt(place, rec);
                        second = place.second;
                    }
                    // A record the MFT holds no usable copy of is taken
                    // from the mirror, as ReadMftRecord takes it.
                    if (fixed < 0) fixed = NtFixupFileRecord(r, m_recordBytes) ? 1 : 0;
                    if (!fixed && ReadMirrorRecord(n, mirrored)) r = mirrored;
                    if (look) look->Select(place);
                    if (!fn(n, r, first, second))
                        return;
                }
                s += count;
            }
        }
        if (runDone && !runDone())
            return;
    }
}

uint16_t NTFileSys::AllocateVolumeTable(unsigned capKb, const char *operation)
{
    const uint16_t freeKb = QueryFreeMemory();
    const uint16_t h = freeKb ? AllocateMemory(std::min<unsigned>(freeKb, capKb)) : 0;
    if (!h)
        FatalError(operation);
    return h;
}

void NTFileSys::FatalError(const char *text)
{
    Reporter().Tell(NtNotice::kError, {text});
    m_bFatalError = true;
}

void NTFileSys::LoadMftRunTable(unsigned char *rec, bool mirrorMode)
{
    // Record 0's own runs, then (with an attribute list) those of each
    // extension record, read through the runs gathered so far.
    ROFFSET r;
    CalculateRoffset(rec, r);
    const bool hasList = m_bMftBreak == 'Y';
    bool failed = false;
    m_mft.ClearRuns();
    if (!hasList) {
        if (r.Type == 'F' && !r.Resident)
            m_mft.AppendRuns(InterpretFat(rec, &r));
    } else {
        const std::vector<uint32_t> list = FindFileRefrenceOfBreakMft(rec);
        uint64_t vcn = 1;
        if (r.Type == 'F' && !r.Resident && FirstDataPieceVcn(rec, vcn) && vcn == 0)
            m_mft.AppendRuns(InterpretFat(rec, &r));
        // The first element names the piece in record 0 itself.
        for (size_t i = 1; m_mft.RunCount() > 0 && i < list.size(); i++) {
            const uint32_t ref = list[i];
            if (ref == 0)
                continue;
            unsigned char ext[kMaxRecordBytes];
            // Each piece must continue where the runs so far end, or the
            // records would be numbered wrongly.
            if (!ReadMftRecord(ref, ext) || !FirstDataPieceVcn(ext, vcn) || m_bSpc == 0 ||
                vcn * m_bSpc != m_mft.Sectors()) {
                failed = true;
                break;
            }
            ROFFSET er;
            CalculateRoffset(ext, er);
            if (er.Type != 'F' || er.Resident)
                break;
            m_mft.AppendRuns(InterpretFat(ext, &er));
        }
    }
    // The MFT ends at its data size: runs that claim more (a damaged length)
    // would be walked as records far past the volume's end.
    const uint64_t size = DataSizeSectors(rec);
    if (size && m_mft.RunCount())
        m_mft.Trim(size);
    if (mirrorMode && failed)
        m_mft.ClearRuns();
    if (!mirrorMode || m_mft.RunCount() != 0)
        m_mft.Shrink();
}

void NTFileSys::BuildPoolFromMft()
{
    m_pool.Adopt(AllocateVolumeTable(20000, kMftNoMemory));
    if (!m_pool.Exists())
        return;
    // A root that lists nothing: the pool is built from the records in use.
    if (CreatListOfDir(5))
        GenerateBigPoolOfFilesAndDir();
    else
        GenerateBigPoolOfFilesAndDirFrom();
    AddDeletedEntriesToBigPoolOfFile();
    m_pool.Shrink();
}

void NTFileSys::RebuildFromScannedRecords()
{
    if (!Search_and_CreatHandle_of_FILE()) {
        if (!m_bFatalError)
            Reporter().Tell(NtNotice::kError, {"Not A Valid Logical Drive"});
        return;
    }
    m_pool.Adopt(AllocateVolumeTable(20000, kMftNoMemory));
    if (!m_pool.Exists())
        return;
    GenerateDirPoolFromSearchedMFT();
    m_pool.Shrink();
}

void NTFileSys::GetMasterMftHandle()
{
    m_mft.Adopt(AllocateVolumeTable(1500, kMftNoMemory));
    if (!m_mft.Exists())
        return;

    // Record 0 in the MFT, else its copy in the mirror. A record 0 that is a
    // FILE record but yields no run (its run list destroyed) also sends the
    // load to the mirror.
    unsigned char rec[kMaxRecordBytes];
    for (int pass = 0; pass < 2 && m_mft.RunCount() == 0; ++pass) {
        std::memset(rec, 0, sizeof rec);
        DiskIO(m_bDrive,
               m_dwStartOfPartition + (pass == 0 ? m_dwMasterMftPosition : m_dwMirrorPosition), 0,
               int(RecordSectors()), rec, 0);
        if (NtFixupFileRecord(rec, m_recordBytes))
            LoadMftRunTable(rec, pass == 1);
    }
    if (m_mft.RunCount() > 0) {
        BuildPoolFromMft();
        return;
    }
    // Neither the MFT nor its mirror: the volume is rebuilt from the FILE
    // records a scan of the partition finds.
    m_mft.ReleaseRuns();
    RebuildFromScannedRecords();
}

#include "ntfs/ntdata.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "ntfs/nt.h"
#include "ntfs/ntlznt1.h"
#include "ntfs/ntrecord.h"
#include "ntfs/ntsectors.h"

bool NtRecordTimes(const unsigned char *rec, uint64_t &modified, uint64_t &accessed)
{
    uint64_t m[2] = {}, ac[2] = {};  // [0] standard information, [1] name
    bool seen[2] = {};
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.nonResident || !a.valueOff) continue;
        if (a.type == 0x10 && !seen[0] && a.valueLen >= 0x20) {
            m[0] = LeGet64(rec + a.valueOff + 0x08);
            ac[0] = LeGet64(rec + a.valueOff + 0x18);
            seen[0] = true;
        } else if (a.type == 0x30 && !seen[1] && a.valueLen >= 0x42) {
            m[1] = LeGet64(rec + a.valueOff + 0x10);
            ac[1] = LeGet64(rec + a.valueOff + 0x20);
            seen[1] = true;
        }
    }
    const int k = m[0] ? 0 : 1;
    if (!m[k]) return false;
    modified = m[k];
    accessed = ac[k] ? ac[k] : m[k];
    return true;
}

namespace {

constexpr uint32_t kReadSectors = uint32_t(NtDataReader::kPieceBytes / kSectorBytes);

// How a file's data is stored: in its record, or in runs (compressed in
// units, sparse, with an initialized size below its size).
struct DataInfo {
    bool found = false;
    bool resident = false;
    std::vector<uint8_t> value;
    uint64_t size = 0, initialized = 0;
    uint64_t allocated = 0;     // bytes of clusters the attribute claims (non-resident)
    uint32_t unitClusters = 0;  // compression unit; 0 = not compressed
    std::vector<mft> runs;
};

bool LoadData(const NTFileSys &fs, const NtRecordView &view, uint32_t recordSpc, DataInfo &d)
{
    // The first piece (VCN 0) of the unnamed data attribute, wherever it is;
    // a file with named streams only is read as its first one, the data
    // whose size it is listed with (NtRecordView::DataSize).
    std::vector<const unsigned char *> records{view.Base()};
    for (size_t i = 0; i < view.ExtensionCount(); i++) records.push_back(view.Extension(i));
    bool unnamed = false;
    for (const unsigned char *rec : records) {
        NtAttr a;
        uint16_t it = 0;
        while (NtNextAttribute(rec, it, a)) unnamed = unnamed || (a.type == 0x80 && a.nameLen == 0);
    }
    for (const unsigned char *rec : records) {
        NtAttr a;
        uint16_t it = 0;
        while (NtNextAttribute(rec, it, a)) {
            if (a.type != 0x80 || (unnamed && a.nameLen != 0)) continue;
            if (!a.nonResident) {
                d.found = d.resident = true;
                if (a.valueOff) d.value.assign(rec + a.valueOff, rec + a.valueOff + a.valueLen);
                d.size = d.initialized = d.value.size();
                return true;
            }
            if (a.len < 0x40 || LeGet64(rec + a.off + 0x10) != 0) continue;
            d.found = true;
            d.allocated = LeGet64(rec + a.off + 0x28);
            d.size = LeGet64(rec + a.off + 0x30);
            d.initialized = std::min(d.size, LeGet64(rec + a.off + 0x38));
            const uint16_t flags = LeGet16(rec + a.off + 0x0C);
            const unsigned cu = rec[a.off + 0x22];
            if ((flags & 0x0001) && cu > 0 && cu < 16) d.unitClusters = 1u << cu;
            if (unnamed) {
                NtDataRuns(fs, view, d.runs, recordSpc);
            } else if (a.runListOff) {  // a named stream: its own runs, in this record
                uint32_t p = a.runListOff;
                fs.DecodeRunList(rec, p, uint32_t(a.off) + a.len, d.runs);
                if (!NtRescaleRuns(d.runs, fs.GetClusterSize(), recordSpc, fs.VolumeSectorLimit()))
                    d.runs.clear();
            }
            return true;
        }
    }
    return false;
}

// The runs as (position, sectors) pieces, holes with kSparseExtent.
struct Extent {
    uint64_t pos;
    uint64_t sectors;
};
std::vector<Extent> Extents(const std::vector<mft> &runs, uint32_t spc)
{
    std::vector<Extent> out;
    uint64_t pos = 0;
    for (const mft &e : runs) {
        if (NtRunIsSparse(e)) {
            out.push_back({kSparseExtent, e.Cluster});
        } else {
            pos = NtRunPosition(pos, e, spc);
            out.push_back({pos, e.Cluster});
        }
    }
    return out;
}

}  // namespace

struct NtDataReader::State {
    explicit State(NTFileSys &f) : fs(f) {}
    NTFileSys &fs;
    bool opened = false;  // Open was called on it
    NtRecordCopy copy;
    DataInfo data;
    bool haveTimes = false;
    uint64_t modified = 0, accessed = 0;
    std::vector<Extent> ext;
    std::vector<uint64_t> extFirst;  // the data's sector where each extent begins
    uint64_t size = 0, init = 0, sectors = 0;
    uint32_t unitSectors = 0;  // compressed: sectors of a compression unit
    uint32_t bad = 0;
    // Where the reader stands.
    uint64_t at = 0;       // file offset
    size_t xi = 0;         // extent
    uint64_t inExt = 0;    // sectors of ext[xi] taken (compressed) / read (plain)
    uint64_t left = 0;     // plain: bytes of ext[xi] still to give
    bool inRun = false;    // plain: in the middle of ext[xi]
    bool tail = false;     // compressed: the runs ended before the size
    bool residentDone = false;
    std::vector<uint8_t> raw, out;
    // Random access: the unreadable sectors met (each counted once however
    // often it is read), the last compression unit decoded, a read buffer.
    std::set<uint64_t> badSeen;
    uint64_t unitCached = ~uint64_t(0);
    std::vector<uint8_t> unitBuf, scratch;

    // Reads count sectors at pos; `distinct` counts the unreadable ones in
    // badSeen instead of bad.
    void Read(uint64_t pos, uint32_t count, uint8_t *buf, bool distinct = false)
    {
        const uint64_t lba = fs.GetStartOfPartition() + pos;
        if (!distinct) {
            bad += NtReadSectorsPiecewise(fs.GetDiskNo(), lba, count, buf);
            return;
        }
        std::vector<uint64_t> lost;
        NtReadSectorsPiecewise(fs.GetDiskNo(), lba, count, buf, &lost);
        badSeen.insert(lost.begin(), lost.end());
    }
    bool NextPlain(uint8_t *buf, size_t room, Piece &p);
    bool NextCompressed(uint8_t *buf, Piece &p);
    // The pieces of one compression unit from extent x, sector `in` of it
    // on (both moved past the unit): where each lies or a hole. Returns the
    // sectors found (fewer than a unit where the runs end); onDisk counts
    // those on the disk.
    uint32_t UnitParts(size_t &x, uint64_t &in, std::vector<Extent> &parts, uint32_t &onDisk) const;
    // The bytes of a unit that has sectors on the disk: read plain when all
    // of it is there, else decompressed; in raw or out.
    const uint8_t *DecodeUnit(const std::vector<Extent> &parts, uint32_t got, uint32_t onDisk,
                              bool distinct);
    size_t ReadPlain(uint64_t offset, uint8_t *buf, size_t n);
    size_t ReadCompressed(uint64_t offset, uint8_t *buf, size_t n);
    // The extent holding sector s of the data; ext.size() past the runs.
    size_t ExtentOf(uint64_t s) const
    {
        const auto it = std::upper_bound(extFirst.begin(), extFirst.end(), s);
        if (it == extFirst.begin()) return ext.size();
        const size_t i = size_t(it - extFirst.begin()) - 1;
        return s < extFirst[i] + ext[i].sectors ? i : ext.size();
    }
};

NtDataReader::NtDataReader(NTFileSys &fs) : m_state(std::make_unique<State>(fs)) {}
NtDataReader::~NtDataReader() = default;

NtDataReader::OpenResult NtDataReader::Open(uint32_t record)
{
    NTFileSys &fs = m_state->fs;
    // (a reader opened before starts again from a new state; the one the
    // constructor made is new)
    if (m_state->opened) m_state = std::make_unique<State>(fs);
    State &s = *m_state;
    s.opened = true;
    if (!fs.ReadMftRecord(record, s.copy.base.data())) return OpenResult::kNoRecord;
    Load(record, true);
    return OpenResult::kOk;
}

void NtDataReader::OpenRecord(uint32_t record, const unsigned char *rec)
{
    if (m_state->opened) m_state = std::make_unique<State>(m_state->fs);
    m_state->opened = true;
    std::memcpy(m_state->copy.base.data(), rec, kMaxRecordBytes);
    Load(record, false);
}

void NtDataReader::Load(uint32_t record, bool extensions)
{
    State &s = *m_state;
    NTFileSys &fs = s.fs;
    NtRecordView view(s.copy.base.data());
    if (extensions) s.copy.ext.Load(fs, record, view);
    const uint32_t recordSpc = fs.RecordClusterSectors(record);
    LoadData(fs, view, recordSpc, s.data);
    s.haveTimes = NtRecordTimes(s.copy.base.data(), s.modified, s.accessed);
    s.size = s.data.size;
    if (s.data.found && !s.data.resident) {
        s.ext = Extents(s.data.runs, fs.GetClusterSize());
        uint64_t covered = 0;
        for (const Extent &x : s.ext) {
            s.extFirst.push_back(covered / kSectorBytes);
            covered += uint64_t(x.sectors) * kSectorBytes;
            s.sectors += x.sectors;
        }
        const uint64_t held = s.data.allocated ? std::min(covered, s.data.allocated) : covered;
        s.size = std::min(s.size, held);
        // (NTFS compresses in units of 16 clusters of at most 4 KiB; a larger
        // unit is no compressed data and is read as it lies.)
        const uint64_t unit = uint64_t(s.data.unitClusters) * recordSpc;
        if (unit && unit <= kReadSectors) s.unitSectors = uint32_t(unit);
    }
    s.init = std::min(s.size, s.data.initialized);
    if (s.unitSectors) {
        s.raw.resize(size_t(s.unitSectors) * kSectorBytes);
        s.out.resize(size_t(s.unitSectors) * kSectorBytes);
    }
}

bool NtDataReader::HasData() const { return m_state->data.found; }
bool NtDataReader::Resident() const { return m_state->data.resident; }
uint64_t NtDataReader::Size() const { return m_state->size; }
uint64_t NtDataReader::ClaimedSize() const { return m_state->data.size; }
uint64_t NtDataReader::Sectors() const { return m_state->sectors; }
uint32_t NtDataReader::UnreadableSectors() const
{
    return m_state->bad + uint32_t(std::min<size_t>(m_state->badSeen.size(), UINT32_MAX - m_state->bad));
}

bool NtDataReader::Times(uint64_t &modified, uint64_t &accessed) const
{
    if (!m_state->haveTimes) return false;
    modified = m_state->modified;
    accessed = m_state->accessed;
    return true;
}

bool NtDataReader::Next(uint8_t *buf, size_t room, Piece &piece)
{
    State &s = *m_state;
    piece = Piece{};
    if (!s.data.found || room < kPieceBytes) return false;
    if (s.data.resident) {
        if (s.residentDone) return false;
        s.residentDone = true;
        if (!s.data.value.empty()) std::memcpy(buf, s.data.value.data(), s.data.value.size());
        piece.bytes = s.data.value.size();
        return true;
    }
    return s.unitSectors ? s.NextCompressed(buf, piece) : s.NextPlain(buf, room, piece);
}

// Plain (uncompressed) data: size bytes from the extents, a sparse extent or
// one past the initialized size as a hole, the others in reads of as many
// whole sectors as room holds (at least kPieceBytes), with zeros past the
// initialized size.
bool NtDataReader::State::NextPlain(uint8_t *buf, size_t room, Piece &p)
{
    if (!inRun) {
        if (at >= size) return false;
        if (xi >= ext.size()) {  // the runs ended before the size: the rest is zeros
            p.hole = true;
            p.bytes = size - at;
            at = size;
            return true;
        }
        const Extent &x = ext[xi];
        left = std::min<uint64_t>(uint64_t(x.sectors) * kSectorBytes, size - at);
        inExt = 0;
        if (x.pos == kSparseExtent || at >= init) {
            p.hole = true;
            p.bytes = left;
            p.sectors = x.sectors;
            at += left;
            xi++;
            return true;
        }
        inRun = true;
    }
    const Extent &x = ext[xi];
    // (a read is at most 0xFFFF sectors, what one BIOS transfer moves)
    const uint64_t roomSectors = std::min<uint64_t>(room / kSectorBytes, 0xFFFF);
    const uint32_t n = uint32_t(std::min<uint64_t>(roomSectors, (left + kSectorBytes - 1) / kSectorBytes));
    const uint64_t bytes = std::min<uint64_t>(uint64_t(n) * kSectorBytes, left);
    // Bytes past the initialized size are zeros whatever the disk holds.
    const uint64_t real = at < init ? std::min<uint64_t>(bytes, init - at) : 0;
    Read(x.pos + inExt, uint32_t((real + kSectorBytes - 1) / kSectorBytes), buf);
    if (real < bytes) std::memset(buf + real, 0, size_t(bytes - real));
    p.bytes = bytes;
    p.sectors = n;
    p.read = true;
    at += bytes;
    left -= bytes;
    inExt += n;
    if (left == 0) {
        inRun = false;
        xi++;
    }
    return true;
}

// LZNT1-compressed data, one compression unit at a time: a unit whose
// clusters are all on the disk is stored plain, one that is all hole is
// zeros, and one with clusters followed by a hole holds compressed chunks.
bool NtDataReader::State::NextCompressed(uint8_t *buf, Piece &p)
{
    if (at >= size) return false;
    if (tail) {  // the runs ended before the size: the rest is zeros
        p.hole = true;
        p.bytes = size - at;
        at = size;
        return true;
    }
    const size_t unitBytes = size_t(unitSectors) * kSectorBytes;
    std::vector<Extent> parts;
    uint32_t onDisk = 0;
    const uint32_t got = UnitParts(xi, inExt, parts, onDisk);
    const uint64_t bytes = std::min<uint64_t>(unitBytes, size - at);
    if (onDisk == 0 || at >= init) {
        p.hole = true;
    } else {
        std::memcpy(buf, DecodeUnit(parts, got, onDisk, false), size_t(bytes));
        if (at + bytes > init)  // zeros past the initialized size
            std::memset(buf + (init - at), 0, size_t(at + bytes - init));
    }
    p.bytes = bytes;
    p.sectors = got ? got : unitSectors;
    p.read = true;
    at += bytes;
    if (got == 0) tail = true;
    return true;
}

uint32_t NtDataReader::State::UnitParts(size_t &x, uint64_t &in, std::vector<Extent> &parts,
                                        uint32_t &onDisk) const
{
    uint32_t got = 0;  // (at most unitSectors)
    onDisk = 0;
    while (got < unitSectors && x < ext.size()) {
        const uint32_t n = uint32_t(std::min<uint64_t>(unitSectors - got, ext[x].sectors - in));
        const uint64_t pos = ext[x].pos == kSparseExtent ? kSparseExtent : ext[x].pos + in;
        parts.push_back({pos, n});
        if (pos != kSparseExtent) onDisk += n;
        got += n;
        in += n;
        if (in == ext[x].sectors) {
            x++;
            in = 0;
        }
    }
    return got;
}

const uint8_t *NtDataReader::State::DecodeUnit(const std::vector<Extent> &parts, uint32_t got,
                                               uint32_t onDisk, bool distinct)
{
    const size_t unitBytes = size_t(unitSectors) * kSectorBytes;
    size_t filled = 0;
    for (const Extent &part : parts) {
        if (part.pos == kSparseExtent) break;
        Read(part.pos, uint32_t(part.sectors), raw.data() + filled, distinct);  // within one unit
        filled += size_t(part.sectors) * kSectorBytes;
    }
    if (onDisk == got && got == unitSectors) return raw.data();
    std::memset(out.data(), 0, unitBytes);
    NtLznt1Decompress(raw.data(), filled, out.data(), unitBytes);
    return out.data();
}

size_t NtDataReader::Read(uint64_t offset, uint8_t *buf, size_t n)
{
    State &s = *m_state;
    if (!s.data.found || offset >= s.size) return 0;
    n = size_t(std::min<uint64_t>(n, s.size - offset));
    if (s.data.resident) {
        std::memcpy(buf, s.data.value.data() + offset, n);
        return n;
    }
    // Past the initialized size every byte is zero, whatever the disk holds.
    const size_t real = offset < s.init ? size_t(std::min<uint64_t>(n, s.init - offset)) : 0;
    size_t done = 0;
    while (done < real) {
        const size_t got = s.unitSectors ? s.ReadCompressed(offset + done, buf + done, real - done)
                                         : s.ReadPlain(offset + done, buf + done, real - done);
        if (got == 0) break;  // (past the runs: zeros)
        done += got;
    }
    std::memset(buf + done, 0, n - done);
    return n;
}

// Plain data: from the extent holding the offset, at most to its end and at
// most kPieceBytes at a time; 0 past the runs.
size_t NtDataReader::State::ReadPlain(uint64_t offset, uint8_t *buf, size_t n)
{
    const uint64_t sector = offset / kSectorBytes;
    const size_t i = ExtentOf(sector);
    if (i == ext.size()) return 0;
    const uint64_t extEnd = (extFirst[i] + ext[i].sectors) * kSectorBytes;
    const size_t take = size_t(std::min<uint64_t>({n, extEnd - offset, NtDataReader::kPieceBytes}));
    if (ext[i].pos == kSparseExtent) {
        std::memset(buf, 0, take);
        return take;
    }
    const uint64_t last = (offset + take - 1) / kSectorBytes;
    const uint32_t count = uint32_t(last - sector + 1);
    scratch.resize(size_t(count) * kSectorBytes);
    Read(ext[i].pos + (sector - extFirst[i]), count, scratch.data(), true);
    std::memcpy(buf, scratch.data() + offset % kSectorBytes, take);
    return take;
}

// Compressed data: the unit holding the offset, decoded once while the
// reads stay in it.
size_t NtDataReader::State::ReadCompressed(uint64_t offset, uint8_t *buf, size_t n)
{
    const uint64_t unitBytes = uint64_t(unitSectors) * kSectorBytes;
    const uint64_t unit = offset / unitBytes;
    if (unit != unitCached) {
        size_t x = ExtentOf(unit * unitSectors);
        if (x == ext.size()) return 0;
        uint64_t in = unit * unitSectors - extFirst[x];
        std::vector<Extent> parts;
        uint32_t onDisk = 0;
        const uint32_t got = UnitParts(x, in, parts, onDisk);
        unitBuf.assign(size_t(unitBytes), 0);
        if (onDisk) std::memcpy(unitBuf.data(), DecodeUnit(parts, got, onDisk, true), size_t(unitBytes));
        unitCached = unit;
    }
    const uint64_t from = offset - unit * unitBytes;
    const size_t take = size_t(std::min<uint64_t>(n, unitBytes - from));
    std::memcpy(buf, unitBuf.data() + from, take);
    return take;
}

// Attributes and run lists: the bounded attribute walk, the update-sequence
// fix-up, the attribute locator and the run-list decoder.
//
// Every read of a record stays inside the record (1 to 4 KiB) and inside the
// attribute it belongs to; a walk ends at the first header that does not fit.
#include "ntfs/nt.h"

#include <algorithm>
#include <cstring>

#include "xms/xms.h"

unsigned NtRecordBytes(const unsigned char *rec)
{
    const uint32_t alloc = LeGet32(rec + 0x1C);
    const uint32_t count = LeGet16(rec + 6);
    if ((alloc == 1024 || alloc == 2048 || alloc == 4096) && count == alloc / kSectorBytes + 1)
        return alloc;
    return kMftRecordBytes;
}

bool NtNextAttribute(const unsigned char *rec, uint16_t &pos, NtAttr &a)
{
    const uint32_t end = NtRecordBytes(rec);
    uint32_t p = pos;
    if (p == 0) {
        p = LeGet16(rec + 0x14);
        if (p < 0x18)  // would overlap the record header
            return false;
    }
    if (p + 4 > end || rec[p] == 0xFF)
        return false;
    if (p + 16 > end)
        return false;
    const uint32_t len = LeGet32(rec + p + 4);
    if (len < 16 || len > end - p)
        return false;

    a = NtAttr{};
    a.off = static_cast<uint16_t>(p);
    a.len = static_cast<uint16_t>(len);
    a.type = rec[p];
    a.nonResident = rec[p + 8];
    a.nameLen = rec[p + 9];
    if (a.nonResident == 0) {
        if (len >= 0x18) {
            const uint32_t vlen = LeGet32(rec + p + 0x10);
            const uint32_t voff = LeGet16(rec + p + 0x14);
            if (voff >= 0x18 && voff <= len && vlen <= len - voff) {
                a.valueOff = static_cast<uint16_t>(p + voff);
                a.valueLen = vlen;
            }
        }
    } else if (len >= 0x40) {
        const uint32_t roff = LeGet16(rec + p + 0x20);
        if (roff >= 0x40 && roff < len)
            a.runListOff = static_cast<uint16_t>(p + roff);
    }
    pos = static_cast<uint16_t>(p + len);
    return true;
}

bool NtFixupRecord(unsigned char *buf, unsigned bytes)
{
    const unsigned sectors = bytes / kSectorBytes;
    if (sectors == 0)
        return false;
    const uint32_t usaOfs = LeGet16(buf + 4);
    const uint32_t usaCount = LeGet16(buf + 6);
    if (usaCount != sectors + 1 || usaOfs < 8 || usaOfs + 2 * usaCount > kSectorBytes - 2)
        return false;
    const uint16_t usn = LeGet16(buf + usaOfs);
    for (unsigned i = 0; i < sectors; ++i) {
        const unsigned char *tail = buf + i * kSectorBytes + kSectorBytes - 2;
        const unsigned char *saved = buf + usaOfs + 2 + 2 * i;
        if (LeGet16(tail) != usn && std::memcmp(tail, saved, 2) != 0)
            return false;
    }
    for (unsigned i = 0; i < sectors; ++i)
        std::memcpy(buf + i * kSectorBytes + kSectorBytes - 2, buf + usaOfs + 2 + 2 * i, 2);
    return true;
}

bool NtFixupFileRecord(unsigned char *rec, unsigned bytes)
{
    if (std::memcmp(rec, "FILE", 4) != 0)
        return false;
    if (NtFixupRecord(rec, bytes ? bytes : NtRecordBytes(rec)))
        return true;
    std::memcpy(rec, "BAAD", 4);
    return false;
}

namespace {

// First entry of the index root whose header is `r` (a resident attribute),
// or 0 when the root's node header does not lie inside its value.
uint16_t IndexRootFirstEntry(const unsigned char *rec, const NtAttr &r, uint16_t &valueEnd)
{
    valueEnd = 0;
    if (r.nonResident || r.valueOff == 0 || r.valueLen < 0x20)
        return 0;
    const uint32_t node = r.valueOff + 0x10;
    const uint32_t first = node + LeGet32(rec + node);
    const uint32_t vend = r.valueOff + r.valueLen;
    if (first < node + 0x10 || first + 0x10 > vend)
        return 0;
    valueEnd = static_cast<uint16_t>(vend);
    return static_cast<uint16_t>(first);
}

}  // namespace

void NTFileSys::CalculateRoffset(unsigned char *Buffer, ROFFSET &R)
{
    m_bMftBreak = 'N';
    R.RunStart = 0;
    R.Resident = 0;
    R.OffSetOf0x90 = 0;
    R.AttrEnd = 0;
    if (!NtFixupFileRecord(Buffer)) {
        R.Type = 'i';
        return;
    }

    NtAttr a;
    uint16_t it = 0;
    int count = 0;
    bool ended = true;  // no data or index attribute reached
    while (NtNextAttribute(Buffer, it, a)) {
        ++count;
        if (a.type == 0x10 && a.valueOff && a.valueLen > 0x21)
            R.Compressed = Buffer[a.valueOff + 0x21] == 0x08 ? 1 : 0;
        if (a.type == 0x20)
            m_bMftBreak = 'Y';
        if (a.type == 0x80 || a.type == 0x90 || a.type == 0xA0) {
            ended = false;
            break;
        }
        if (count >= 10)
            break;
    }

    if (!ended && a.type == 0x90) {
        const NtAttr root = a;
        uint16_t rootEnd = 0;
        const uint16_t first = IndexRootFirstEntry(Buffer, root, rootEnd);
        NtAttr next;
        if (NtNextAttribute(Buffer, it, next) && next.type == 0xA0) {
            R.RunStart = next.nonResident ? next.runListOff : 0;
            R.AttrEnd = R.RunStart ? static_cast<uint16_t>(next.off + next.len) : 0;
            // The first 16 bits of an entry are the low bits of its file
            // reference: 0 in the end entry, so the root holds nothing more.
            R.OffSetOf0x90 = (first && LeGet16(Buffer + first) != 0) ? first : 0;
        } else if (m_bMftBreak == 'Y') {
            R.RunStart = 0;
        } else {
            R.RunStart = first;
            R.Resident = first ? 1 : 0;
            R.AttrEnd = first ? rootEnd : 0;
        }
        R.Type = 'D';
        return;
    }
    if (ended || count >= 10) {
        const uint8_t flags = Buffer[0x16];
        R.Type = flags == 3 ? 'D' : flags == 1 ? 'F' : 'i';
        return;
    }
    R.AttrEnd = static_cast<uint16_t>(a.off + a.len);
    if (a.type == 0x80) {
        R.Type = 'F';
        if (a.nonResident == 0) {
            R.RunStart = a.off;
            R.Resident = 1;
        } else {
            R.RunStart = a.runListOff;
        }
    } else {  // an index allocation without an index root before it
        R.Type = 'D';
        R.RunStart = a.nonResident ? a.runListOff : 0;
    }
    if (R.RunStart == 0)
        R.AttrEnd = 0;
}

uint64_t NTFileSys::DecodeRunList(const unsigned char *Buffer, uint32_t &p, uint32_t end,
                                  std::vector<mft> &out) const
{
    // A run that claims clusters past the volume's end is cut there: its
    // length field is damaged, and following it would read the rest of the
    // disk (or far past its end) as the attribute's data.
    const uint64_t limit = VolumeSectorLimit();
    const uint64_t spc = m_bSpc;
    uint64_t lcn = 0;
    uint64_t sum = 0;
    bool first = true;
    while (p < end) {
        const unsigned h = Buffer[p];
        if (h == 0)
            break;
        const unsigned L = h & 0x0F, O = h >> 4;
        if (L == 0 || L > 8 || O > 8 || p + 1 + L + O > end)
            break;
        uint64_t len = 0;
        for (unsigned i = 0; i < L; ++i)
            len |= uint64_t(Buffer[p + 1 + i]) << (8 * i);
        // (A hole may be longer than the volume: a sparse file can be larger
        // than the disk it lies on. Clusters on the volume are cut below.)
        const uint64_t most = O == 0 ? (uint64_t(1) << 62) : (uint64_t(1) << 63);
        if (len == 0 || spc == 0 || len > most / spc)
            break;
        mft e{};
        e.Cluster = len * spc;
        e.Start_decision = first ? 'S' : 'M';
        bool cut = false;
        if (O != 0) {
            uint64_t raw = 0;
            for (unsigned i = 0; i < O; ++i)
                raw |= uint64_t(Buffer[p + 1 + L + i]) << (8 * i);
            int64_t delta;
            if (O < 8 && (raw >> (8 * O - 1)) & 1)
                delta = static_cast<int64_t>(raw | (~uint64_t(0) << (8 * O)));
            else
                delta = static_cast<int64_t>(raw);
            int64_t next;
            if (first && delta < 0)
                next = static_cast<int64_t>(raw);  // an absolute cluster, unsigned
            else if (delta < -(int64_t(1) << 40) || delta > (int64_t(1) << 40))
                break;
            else
                next = static_cast<int64_t>(lcn) + delta;
            if (next < 0 || uint64_t(next) >= limit / spc)
                break;
            if (len * spc > limit - uint64_t(next) * spc) {
                e.Cluster = limit - uint64_t(next) * spc;
                cut = true;
            }
            lcn = static_cast<uint64_t>(next);
            e.next_position = raw;
            e.sec_no = static_cast<uint8_t>(O);
        }
        p += 1 + L + O;
        first = false;
        out.push_back(e);
        sum += e.Cluster;
        // The runs after a cut one continue a length that is known to be
        // wrong; none of them is trusted.
        if (cut)
            break;
    }
    return sum;
}

uint64_t NTFileSys::VolumeSectorLimit() const
{
    // (Without a size, what 64-bit sector numbers from the volume's start reach.)
    const uint64_t disk = ~uint64_t(0) - m_dwStartOfPartition;
    const uint64_t volume = std::max<uint64_t>(m_dwPartitionSize, m_dwBootTotalSectors);
    return volume ? std::min(volume, disk) : disk;
}

uint64_t NTFileSys::InterpretFat(unsigned char *Buffer, ROFFSET *Roffset, uint16_t *XmsHandle,
                                 uint32_t *XmsCounter)
{
    std::vector<mft> runs = InterpretFat(Buffer, Roffset);
    uint64_t sum = 0;
    for (mft &e : runs) {
        SaveToXMS(*XmsHandle, &e, static_cast<unsigned long>(*XmsCounter) * sizeof(mft),
                  sizeof(mft));
        *XmsCounter += 1;
        sum += e.Cluster;
    }
    return sum;
}

std::vector<mft> NTFileSys::InterpretFat(unsigned char *Buffer, ROFFSET *Roffset)
{
    std::vector<mft> runs;
    if (!NtFixupFileRecord(Buffer) || Roffset->RunStart == 0)
        return runs;
    const uint32_t size = NtRecordBytes(Buffer);
    uint32_t end = Roffset->AttrEnd ? Roffset->AttrEnd : size;
    if (end > size)
        end = size;
    uint32_t p = Roffset->RunStart;
    DecodeRunList(Buffer, p, end, runs);
    Roffset->RunStart = static_cast<uint16_t>(p);
    return runs;
}

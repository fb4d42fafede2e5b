// Where a file's data lies: its run table (the runs of every piece of its
// unnamed data attribute, from its own record and from the extension
// records its attribute list names), its first cluster, its runs as sector
// extents and as link ranges.
#include <algorithm>
#include <cstring>

#include "ntfs/nt.h"
#include "ntfs/ntrecord.h"
#include "xms/xms.h"

namespace {

// The first piece (VCN 0) of the unnamed data of a record, as CalculateRoffset
// would find it, or the piece starting at `vcn` with its run list offset and
// end. False when the record holds no such piece.
bool UnnamedDataPiece(const unsigned char *rec, uint64_t vcn, NtAttr &out)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type != 0x80 || a.nameLen != 0 || !a.nonResident || !a.runListOff || a.len < 0x40)
            continue;
        if (LeGet64(rec + a.off + 0x10) == vcn) {
            out = a;
            return true;
        }
    }
    return false;
}

}  // namespace

bool NtRescaleRuns(std::vector<mft> &runs, uint32_t spc, uint32_t recordSpc, uint64_t limit)
{
    if (!spc || !recordSpc || spc == recordSpc) return true;
    uint64_t lcn = 0;  // the record's clusters
    for (mft &e : runs) {
        const uint64_t clusters = e.Cluster / spc;
        e.Cluster = clusters * recordSpc;
        if (NtRunIsSparse(e)) continue;
        lcn = NtRunPosition(lcn, e, 1);
        const uint64_t sector = lcn * recordSpc;
        if (sector % spc || sector + e.Cluster > limit) return false;
        e.Start_decision = 'S';
        e.sec_no = 8;
        e.next_position = sector / spc;
    }
    return true;
}

bool NtDataRuns(const NTFileSys &fs, const NtRecordView &view, std::vector<mft> &runs,
                uint32_t recordSpc)
{
    runs.clear();
    if (!view.Base()) return false;
    // The pieces of the unnamed data in the order of their first clusters:
    // the one at VCN 0, then each one that starts where the runs so far end.
    // A piece that is missing (its extension record unreadable) leaves a hole
    // of the clusters it would have held, so the pieces after it keep their
    // places in the file.
    std::vector<const unsigned char *> records{view.Base()};
    for (size_t i = 0; i < view.ExtensionCount(); i++) records.push_back(view.Extension(i));
    uint64_t vcn = 0;
    const uint64_t spc = fs.GetClusterSize() ? fs.GetClusterSize() : 1;
    for (size_t guard = 0; guard < 4096; guard++) {
        const unsigned char *holder = nullptr;
        NtAttr piece;
        for (const unsigned char *r : records)
            if (UnnamedDataPiece(r, vcn, piece)) {
                holder = r;
                break;
            }
        if (!holder) {
            // The next piece that exists, past a gap.
            uint64_t next = ~uint64_t(0);
            for (const unsigned char *r : records) {
                NtAttr a;
                uint16_t it = 0;
                while (NtNextAttribute(r, it, a))
                    if (a.type == 0x80 && a.nameLen == 0 && a.nonResident && a.len >= 0x40) {
                        const uint64_t v = LeGet64(r + a.off + 0x10);
                        if (v > vcn && v < next) next = v;
                    }
            }
            if (next == ~uint64_t(0) || next - vcn > (uint64_t(1) << 62) / spc) break;
            mft hole{};
            hole.Cluster = (next - vcn) * spc;
            hole.Start_decision = runs.empty() ? 'S' : 'M';
            runs.push_back(hole);
            vcn = next;
            continue;
        }
        const size_t before = runs.size();
        uint32_t p = piece.runListOff;
        fs.DecodeRunList(holder, p, uint32_t(piece.off) + piece.len, runs);
        if (runs.size() == before) break;
        // Each piece's run list counts its clusters from 0 again, so its
        // first run that holds clusters gives an absolute cluster: it is an
        // 'S' entry even behind a hole (the readers step over holes without
        // moving, and would add its cluster to the last run of the piece
        // before).
        for (size_t i = before; i < runs.size(); i++)
            if (!NtRunIsSparse(runs[i])) {
                runs[i].Start_decision = 'S';
                break;
            }
        uint64_t pieceSectors = 0;
        for (size_t i = before; i < runs.size(); i++) pieceSectors += runs[i].Cluster;
        vcn += pieceSectors / spc;
        if (view.ExtensionCount() == 0 && !NtHasAttributeList(view.Base())) break;  // one piece only
    }
    // (Data whose clusters cannot be told in the volume's is not guessed at.)
    if (!NtRescaleRuns(runs, uint32_t(spc), recordSpc, fs.VolumeSectorLimit())) runs.clear();
    return !runs.empty();
}

uint16_t NTFileSys::GetClusterList(uint32_t m_dwRefrenceNo, uint32_t &dwXmsCounter,
                                   uint64_t &NoOfSectorInMft)
{
    dwXmsCounter = 0;
    NoOfSectorInMft = 0;
    NtRecordCopy copy;
    unsigned char *rec = copy.base.data();
    if (!ReadMftRecord(m_dwRefrenceNo, rec)) return 0;
    ROFFSET ro;
    CalculateRoffset(rec, ro);
    // Resident data: the offset of its attribute in the record.
    if (ro.Resident == 1 && ro.Type == 'F') {
        dwXmsCounter = ro.RunStart;
        return 0;
    }
    NtRecordView view(rec);
    copy.ext.Load(*this, m_dwRefrenceNo, view);
    std::vector<mft> runs;
    if (!NtDataRuns(*this, view, runs, RecordClusterSectors(m_dwRefrenceNo))) return 0;
    const uint16_t freeKb = QueryFreeMemory();
    const uint16_t table = freeKb ? AllocateMemory(std::min<unsigned>(freeKb, 1000)) : 0;
    if (!table) {
        Reporter().Tell(NtNotice::kError, {"Error Allocating Memory -> GetClusterList()"});
        return 0;
    }
    uint64_t sectors = 0;
    for (const mft &e : runs) sectors += e.Cluster;
    SaveToXMS(table, runs.data(), 0, runs.size() * sizeof(mft));
    dwXmsCounter = uint32_t(runs.size() * sizeof(mft));
    NoOfSectorInMft = sectors;
    return table;
}

uint64_t NTFileSys::GetStartCluster(uint32_t m_dwRefrenceNo)
{
    uint32_t bytes = 0;
    uint64_t sectors = 0;
    const uint16_t h = GetClusterList(m_dwRefrenceNo, bytes, sectors);
    if (!h) return 0;
    mft e{};
    RestoreFromXMS(h, &e, 0, sizeof e);
    ReleaseMemory(h);
    return e.next_position;
}

uint16_t NTFileSys::GetDosTypeClusterList(uint32_t m_dwRefrenceNo, uint32_t &dwXmsCounter)
{
    uint32_t bytes = 0;
    uint64_t sectors = 0;
    const uint16_t h = GetClusterList(m_dwRefrenceNo, bytes, sectors);
    dwXmsCounter = bytes;
    if (!h) return 0;
    dwXmsCounter = 0;
    const uint32_t n = bytes / sizeof(mft);
    std::vector<mft> runs(n);
    RestoreFromXMS(h, runs.data(), 0, bytes);
    ReleaseMemory(h);
    const uint16_t out = AllocateMemory(n * sizeof(newList) / 1024 + 1);
    if (!out) {
        Reporter().Tell(NtNotice::kError, {"Error Allocating Memory -> GetDosTypeClusterList()"});
        return 0;
    }
    std::vector<newList> ext;
    uint64_t pos = 0;
    for (const mft &e : runs) {
        if (!NtRunIsSparse(e)) pos = NtRunPosition(pos, e, m_bSpc);
        newList x{};
        x.dwSectorStart = NtRunIsSparse(e) ? kSparseExtent : pos;
        x.dwNoOfSectors = e.Cluster;
        ext.push_back(x);
    }
    SaveToXMS(out, ext.data(), 0, ext.size() * sizeof(newList));
    dwXmsCounter = uint32_t(ext.size() * sizeof(newList));
    return out;
}

uint16_t NTFileSys::GetTags(const tagNTDIR *pMyEntry, uint32_t &dwTagsSize)
{
    dwTagsSize = 0;
    if (!pMyEntry) return 0;
    uint32_t bytes = 0;
    uint64_t sectors = 0;
    const uint16_t h = GetClusterList(pMyEntry->dwFileId, bytes, sectors);
    if (!h) return 0;
    const uint32_t n = bytes / sizeof(mft);
    std::vector<mft> runs(n);
    RestoreFromXMS(h, runs.data(), 0, bytes);
    ReleaseMemory(h);
    // Holes hold no sectors: they have no range.
    std::vector<tagTags> tags;
    uint64_t pos = 0;
    for (const mft &e : runs) {
        if (NtRunIsSparse(e)) continue;
        pos = NtRunPosition(pos, e, m_bSpc);
        tagTags t{};
        t.dwFrom = pos;
        t.dwTo = pos + e.Cluster;
        tags.push_back(t);
    }
    const uint16_t out = AllocateMemory(uint32_t(tags.size() * sizeof(tagTags)) / 1024 + 1);
    if (!out) return 0;
    SaveToXMS(out, tags.data(), 0, tags.size() * sizeof(tagTags));
    dwTagsSize = uint32_t(tags.size() * sizeof(tagTags));
    return out;
}

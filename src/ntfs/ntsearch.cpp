// The logical drive search: a scan of a whole disk for NTFS boot sectors,
// each confirmed by the MFT's own record where the boot sector says it lies,
// the list of the volumes found, and the opening of one of them.
//
// A quick pass first reads single sectors where volumes usually begin (a few
// thousand on any disk); the full scan then examines the disk in chunks of 64
// sectors (the unit of the progress bar, the counters and the Esc check) but
// reads it in requests of 512 KiB, so it runs at the speed of the disk; only
// candidates cost further reads, and holes of a sparse image none.
#include "ntfs/nt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "disk/tablextents.h"
#include "ntfs/ntsectors.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kChunk = 64;   // sectors examined between two Esc checks
constexpr uint32_t kRead = 1024;  // sectors per read (512 KiB, kept in the core's cache)
constexpr uint64_t kMiB = 2048;   // sectors of a mebibyte: where today's partitions start
constexpr uint64_t kTrack = 63;   // sectors of a track, and of a cylinder below
constexpr uint64_t kCylinder = 255 * kTrack;
// The quick pass looks at every mebibyte and cylinder boundary in the first
// 1/256 of the disk, and at least in its first 8 GiB.
constexpr uint64_t kFirstPartMin = 8ull << 21;
// The sectors at each end of the disk the quick pass reads whole: the first
// ones and the last ones hold the first volume, the last one's backup boot
// sector and the backup partition table.
constexpr uint64_t kEndSpan = 2 * kMiB;
constexpr uint32_t kQuickEscEvery = 256;  // positions between two Esc checks

bool IsNtfsBootSector(const unsigned char *s)
{
    return s[510] == 0x55 && s[511] == 0xAA && std::memcmp(s + 3, "NTFS", 4) == 0;
}

// 512-byte units per sector of the volume a boot sector describes: 1, 2, 4
// or 8; 0 when its bytes per sector are not 512 to 4096, a power of two.
uint32_t UnitsPerSector(const unsigned char *s)
{
    const uint32_t bps = LeGet16(s + 0x0B);
    if (bps < 512 || bps > 4096 || (bps & (bps - 1)) != 0) return 0;
    return bps / kSectorBytes;
}

uint64_t RoundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

// The record the search reads at each place it tries, and its verdict.
enum class Probe { kNoRecord, kOtherRecord, kMftRecord };

class Prober {
public:
    Prober(NTFileSys &vol, uint8_t drive, uint64_t diskSectors)
        : m_vol(vol), m_drive(drive), m_disk(diskSectors) {}

    // Whether the record at absolute sector lba is the MFT's own: a FILE
    // record whose short name begins with "$MFT". What a read cannot deliver
    // counts as no record, never as what an earlier read left behind.
    Probe At(uint64_t lba)
    {
        std::memset(m_rec, 0, sizeof m_rec);
        if (lba >= m_disk || m_disk - lba < 2)
            return Probe::kNoRecord;
        if (!DiskIO(m_drive, lba, 0, 2, m_rec, 0))
            std::memset(m_rec, 0, sizeof m_rec);
        if (std::memcmp(m_rec, "FILE", 4) != 0)
            return Probe::kNoRecord;
        // A record larger than two sectors is read whole where it can be.
        const unsigned bytes = NtRecordBytes(m_rec);
        const uint32_t sectors = bytes / kSectorBytes;
        if (sectors > 2 && m_disk - lba >= sectors &&
            !DiskIO(m_drive, lba + 2, 0, int(sectors - 2), m_rec + 2 * kSectorBytes, 0))
            std::memset(m_rec + 2 * kSectorBytes, 0, sizeof m_rec - 2 * kSectorBytes);
        // A record torn between its sectors is judged as it stands.
        NtFixupRecord(m_rec, bytes);
        const std::string name = m_vol.GetShortFileName(m_rec);
        return name.compare(0, 4, "$MFT") == 0 ? Probe::kMftRecord : Probe::kOtherRecord;
    }

    // A volume starting at `start` with the boot sector's MFT and mirror
    // clusters (of spc 512-byte sectors): the MFT's record decides when
    // there is one, else the mirror's.
    bool Confirms(uint64_t start, uint64_t spc, uint64_t mftLcn, uint64_t mirrLcn)
    {
        const Probe p = AtCluster(start, spc, mftLcn);
        if (p != Probe::kNoRecord)
            return p == Probe::kMftRecord;
        return AtCluster(start, spc, mirrLcn) == Probe::kMftRecord;
    }

    // A boot sector s seen at b: the volume it belongs to, when the MFT's
    // record confirms one, into d (its position and size in 512-byte
    // sectors, whatever the volume's own sector size).
    bool VolumeAt(const unsigned char *s, uint64_t b, tagSearchedDrive &d)
    {
        const uint64_t units = UnitsPerSector(s);
        const uint64_t spc = uint64_t(NTFileSys::DecodeSectorsPerCluster(s[0x0D])) * units;
        const uint64_t mftLcn = LeGet64(s + 0x30), mirrLcn = LeGet64(s + 0x38);
        const uint64_t count = LeGet64(s + 0x28);
        // (A volume may be larger than the disk: an image cut short.)
        if (spc == 0 || count > ~uint64_t(0) / kMaxRecordBytes)
            return false;
        const uint64_t size = count * units;
        // As the volume's first sector, else as the backup in its last
        // sector (at start + size; a volume may start at sector 0).
        uint64_t start = b;
        bool confirmed = Confirms(b, spc, mftLcn, mirrLcn);
        if (!confirmed && size != 0 && b >= size) {
            start = b - size;
            confirmed = Confirms(start, spc, mftLcn, mirrLcn);
        }
        d = tagSearchedDrive{};
        d.dwBootSectorPosition = start;
        d.dwPartitionSize = size;
        return confirmed;
    }

private:
    // Cluster lcn of a volume at `start`: a place past the disk's end holds
    // no record.
    Probe AtCluster(uint64_t start, uint64_t spc, uint64_t lcn)
    {
        if (lcn >= m_disk / spc || start >= m_disk - lcn * spc)
            return Probe::kNoRecord;
        return At(start + spc * lcn);
    }

    NTFileSys &m_vol;
    uint8_t m_drive;
    uint64_t m_disk;
    unsigned char m_rec[kMaxRecordBytes];
};

}  // namespace

// The search of one disk: the quick pass over the places where volumes
// usually start, then the scan of every sector, both adding to one list.
class NTFileSys::DriveSearch {
public:
    DriveSearch(NTFileSys &vol, PhysDisk &disk)
        : m_vol(vol), m_drive(disk.GetDiskNo()), m_total(disk.GetTotalSectors()),
          m_prober(vol, m_drive, m_total)
    {
    }

    bool Stopped() const { return m_stopped; }

    // The boot sector s seen at b: a volume the list does not have yet is
    // added and shown at once. A volume listed already remembers the
    // earliest sector it was seen at, by which the list is ordered at the
    // end.
    void Consider(const unsigned char *s, uint64_t b)
    {
        tagSearchedDrive d;
        if (!IsNtfsBootSector(s) || (m_scanning && m_done.count(b)) || !m_prober.VolumeAt(s, b, d))
            return;
        const auto key = std::make_pair(uint64_t(d.dwBootSectorPosition), uint64_t(d.dwPartitionSize));
        auto [it, added] = m_listed.emplace(key, m_found.size());
        if (!added) {
            m_seenAt[it->second] = std::min(m_seenAt[it->second], b);
            return;
        }
        m_found.push_back(d);
        m_seenAt.push_back(b);
        SaveToXMS(m_vol.m_wSearchedDrivesHandle, &d,
                  static_cast<unsigned long>(m_vol.m_dwSearchedDrivesLength) * sizeof d, sizeof d);
        ++m_vol.m_dwSearchedDrivesLength;
        m_vol.Reporter().ProgressFound(uint32_t(m_found.size()), b);
        // Where the next volume would begin: right after this one's backup
        // boot sector, at the next mebibyte, track or cylinder.
        const uint64_t next = d.dwBootSectorPosition + d.dwPartitionSize + UnitsPerSector(s);
        for (uint64_t unit : {uint64_t(1), uint64_t(8), kTrack, kMiB, kCylinder}) {
            Want(RoundUp(next, unit));
            Want(RoundUp(next, unit) + kTrack);  // past a logical drive's own record
        }
    }

    // The quick pass: sectors at both ends of the disk, the mebibyte, track
    // and cylinder boundaries of its first part, every extent a partition
    // table names (its first sector and its last ones, where a backup boot
    // sector lies), and the places just past each volume found.
    void QuickPass(const std::vector<std::pair<uint64_t, uint64_t>> &extents)
    {
        ReadSpan(0, std::min(m_total, kEndSpan));
        if (m_total > kEndSpan)
            ReadSpan(m_total - kEndSpan, kEndSpan);
        const uint64_t firstPart = std::min(m_total, std::max(kFirstPartMin, m_total / 256));
        for (uint64_t p = kMiB; p < firstPart; p += kMiB)
            Want(p, true);
        Want(kTrack, true);
        for (uint64_t c = kCylinder; c < firstPart; c += kCylinder) {
            Want(c, true);
            Want(c + kTrack, true);
        }
        for (const auto &[start, size] : extents) {
            Want(start);
            for (uint64_t back : {1u, 2u, 4u, 8u})
                if (size >= back) Want(start + size - back);
            Want(start + size);
        }
        unsigned char s[kSectorBytes];
        uint32_t sinceEsc = 0;
        while (!m_wanted.empty() && !m_stopped) {
            const uint64_t at = *m_wanted.begin();
            m_wanted.erase(m_wanted.begin());
            // The boundaries inside a volume found are its own clusters: the
            // sweep goes on past its end (the full scan still reads them).
            if (!m_named.count(at) && InsideFound(at)) continue;
            if (!m_done.insert(at).second) continue;
            // (A hole of a sparse image holds no boot sector: not read.)
            if (MayHoldData(at) && DiskIO(m_drive, at, 0, 1, s, 0))
                Consider(s, at);
            if (++sinceEsc == kQuickEscEvery) {
                sinceEsc = 0;
                CheckStop();
            }
        }
    }

    // The full scan from `first` to the end of the disk, in chunks of 64
    // sectors; what the disk reports as holes (a sparse image's) is stepped
    // over, as it holds no boot sector.
    void FullScan(uint64_t first, NtProgressScope &bar)
    {
        std::unique_ptr<unsigned char[]> buf(new (std::nothrow)
                                                 unsigned char[size_t(kRead) * kSectorBytes]);
        if (!buf) {
            m_vol.Reporter().Tell(NtNotice::kError, {"Insufficient Memory"});
            return;
        }
        m_scanning = true;  // what the quick pass judged is not judged again
        uint64_t pos = first;
        while (pos < m_total && !m_stopped) {
            const uint64_t data = BiosNextDataSector(m_drive, pos);
            if (data >= pos + kChunk) {
                const uint64_t to = std::min(m_total, pos + (data - pos) / kChunk * kChunk);
                bar.Step((to - pos) / kChunk);
                pos = to;
                m_vol.Reporter().ProgressSector(pos);
                continue;
            }
            // The last read (and the last chunk) ends with the disk.
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kRead, m_total - pos));
            NtReadSectorsPiecewise(m_drive, pos, count, buf.get());
            for (uint32_t c = 0; c < count && !m_stopped; c += kChunk) {
                const uint64_t chunk = pos + c;
                const uint32_t n = std::min(kChunk, count - c);
                for (uint32_t i = 0; i < n; ++i)
                    Consider(buf.get() + size_t(c + i) * kSectorBytes, chunk + i);
                bar.Step();
                m_vol.Reporter().ProgressSector(chunk);
                CheckStop();
            }
            pos += count;
        }
    }

    // The list in the order of the sectors the volumes were first seen at,
    // the order the full scan alone finds them in.
    void StoreInOrder()
    {
        std::vector<size_t> order(m_found.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return m_seenAt[a] < m_seenAt[b]; });
        for (size_t k = 0; k < order.size(); ++k)
            SaveToXMS(m_vol.m_wSearchedDrivesHandle, &m_found[order[k]],
                      static_cast<unsigned long>(k) * sizeof(tagSearchedDrive),
                      sizeof(tagSearchedDrive));
    }

private:
    // Whether sector at may hold data: not in a hole the disk reports. The
    // run of data or hole last asked about answers the positions after it
    // without asking again.
    bool MayHoldData(uint64_t at)
    {
        if (at >= m_runFirst && at < m_runEnd) return m_runIsData;
        const uint64_t data = BiosNextDataSector(m_drive, at);
        m_runFirst = at;
        m_runIsData = data == at;
        m_runEnd = m_runIsData ? BiosNextHoleSector(m_drive, at) : data;
        return m_runIsData;
    }

    // A position for the quick pass: one of the boundaries swept, or one a
    // partition table or a volume found names (always read).
    void Want(uint64_t at, bool sweep = false)
    {
        if (at >= m_total || m_done.count(at)) return;
        m_wanted.insert(at);
        if (!sweep) m_named.insert(at);
    }

    bool InsideFound(uint64_t at) const
    {
        for (const tagSearchedDrive &d : m_found) {
            const uint64_t start = d.dwBootSectorPosition, size = d.dwPartitionSize;
            if (at > start && at - start < size) return true;
        }
        return false;
    }

    void ReadSpan(uint64_t first, uint64_t count)
    {
        std::vector<unsigned char> buf(size_t(count) * kSectorBytes);
        NtReadSectorsPiecewise(m_drive, first, uint32_t(count), buf.data());
        for (uint64_t i = 0; i < count; ++i) {
            m_done.insert(first + i);
            Consider(buf.data() + size_t(i) * kSectorBytes, first + i);
        }
    }

    void CheckStop()
    {
        if (m_vol.Reporter().StopWanted("Are You Sure To Exit This Operation"))
            m_stopped = true;
    }

    NTFileSys &m_vol;
    uint8_t m_drive;
    uint64_t m_total;
    Prober m_prober;
    std::map<std::pair<uint64_t, uint64_t>, size_t> m_listed;  // position and size -> index
    std::vector<tagSearchedDrive> m_found;
    std::vector<uint64_t> m_seenAt;
    std::set<uint64_t> m_wanted, m_done, m_named;
    bool m_stopped = false;
    bool m_scanning = false;
    uint64_t m_runFirst = 0, m_runEnd = 0;  // the run MayHoldData knows
    bool m_runIsData = false;
};

void NTFileSys::ReleaseSearchedDrivesList()
{
    if (m_wSearchedDrivesHandle)
        ReleaseMemory(m_wSearchedDrivesHandle);
    m_wSearchedDrivesHandle = 0;
    m_dwSearchedDrivesLength = 0;
}

void NTFileSys::ScanForLogicalDrives(NtSearchDepth depth)
{
    ReleaseSearchedDrivesList();
    if (!m_physDisk)
        return;
    const uint64_t total = m_physDisk->GetTotalSectors();
    const uint64_t first = m_physDisk->LongSectorNo(0, 1, 1);
    // The list grows past its first kilobyte as volumes are added: none is
    // ever dropped.
    m_wSearchedDrivesHandle = AllocateMemory(1);
    if (!m_wSearchedDrivesHandle) {
        Reporter().Tell(NtNotice::kError, {"Insufficient Memory"});
        return;
    }
    m_dwSearchedDrivesLength = 0;

    NtProgress p = Progress("Searching for Logical Drives...", total >> 6);
    p.task = NtTask::kDriveSearch;
    p.shiftUp = true;
    p.first = first;
    p.last = total;
    NtProgressScope bar(Reporter(), p);

    DriveSearch search(*this, *m_physDisk);
    search.QuickPass(PartitionTableExtents(*m_physDisk));
    if (depth == NtSearchDepth::kFull && !search.Stopped())
        search.FullScan(first, bar);
    search.StoreInOrder();
}

std::vector<tagSearchedDrive> NTFileSys::GetSearchedDrives()
{
    std::vector<tagSearchedDrive> out(m_wSearchedDrivesHandle ? m_dwSearchedDrivesLength : 0);
    if (!out.empty())
        RestoreFromXMS(m_wSearchedDrivesHandle, out.data(), 0,
                       static_cast<unsigned long>(out.size() * sizeof(tagSearchedDrive)));
    return out;
}

NtLoad NTFileSys::OpenSearchedDrive(uint32_t k)
{
    ReleaseVolumeTables();
    tagSearchedDrive d{};
    if (!m_wSearchedDrivesHandle || k >= m_dwSearchedDrivesLength)
        return NtLoad::kNoBootSector;
    RestoreFromXMS(m_wSearchedDrivesHandle, &d, static_cast<unsigned long>(k) * sizeof d, sizeof d);
    ForgetVolume();
    m_dwStartOfPartition = d.dwBootSectorPosition;
    m_dwPartitionSize = d.dwPartitionSize;
    m_dwEndOfPartition = m_dwStartOfPartition + m_dwPartitionSize;
    return LoadVolume();
}

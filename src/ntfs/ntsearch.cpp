// The logical drive search: a scan of a whole disk for NTFS boot sectors,
// each confirmed by the MFT's own record where the boot sector says it lies,
// the list of the volumes found, and the opening of one of them.
//
// The disk is examined in chunks of 64 sectors (the unit of the progress
// bar, the counters and the Esc check) but read in requests of 512 KiB, so the
// scan runs at the speed of the disk; only candidates cost further reads.
#include "ntfs/nt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "disk/diskclas.h"
#include "ntfs/ntsectors.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kChunk = 64;      // sectors examined between two Esc checks
constexpr uint32_t kRead = 1024;     // sectors per read (512 KiB, kept in the core's cache)
constexpr uint64_t kSectorLimit = 0x100000000ull;  // what 32-bit sector numbers reach

bool IsNtfsBootSector(const unsigned char *s)
{
    return s[510] == 0x55 && s[511] == 0xAA && std::memcmp(s + 3, "NTFS", 4) == 0;
}

// The record the search reads at each place it tries, and its verdict.
enum class Probe { kNoRecord, kOtherRecord, kMftRecord };

class Prober {
public:
    Prober(NTFileSys &vol, uint8_t drive) : m_vol(vol), m_drive(drive) {}

    // Whether the record at absolute sector lba is the MFT's own: a FILE
    // record whose short name begins with "$MFT". What a read cannot deliver
    // counts as no record, never as what an earlier read left behind.
    Probe At(uint64_t lba)
    {
        std::memset(m_rec, 0, sizeof m_rec);
        if (lba + 2 > kSectorLimit)
            return Probe::kNoRecord;
        if (!DiskIO(m_drive, static_cast<unsigned long>(lba), 0, 2, m_rec, 0))
            std::memset(m_rec, 0, sizeof m_rec);
        if (std::memcmp(m_rec, "FILE", 4) != 0)
            return Probe::kNoRecord;
        // A record torn between its two sectors is judged as it stands.
        NtFixupRecord(m_rec, sizeof m_rec);
        const std::string name = m_vol.GetShortFileName(m_rec);
        return name.compare(0, 4, "$MFT") == 0 ? Probe::kMftRecord : Probe::kOtherRecord;
    }

    // A volume starting at `start` with the boot sector's MFT and mirror
    // clusters: the MFT's record decides when there is one, else the
    // mirror's.
    bool Confirms(uint64_t start, uint32_t spc, uint64_t mftLcn, uint64_t mirrLcn)
    {
        const Probe p = AtCluster(start, spc, mftLcn);
        if (p != Probe::kNoRecord)
            return p == Probe::kMftRecord;
        return AtCluster(start, spc, mirrLcn) == Probe::kMftRecord;
    }

    // A boot sector s seen at b: the volume it belongs to, when the MFT's
    // record confirms one, into d.
    bool VolumeAt(const unsigned char *s, uint64_t b, tagSearchedDrive &d)
    {
        const uint32_t spc = NTFileSys::DecodeSectorsPerCluster(s[0x0D]);
        const uint64_t mftLcn = LeGet64(s + 0x30), mirrLcn = LeGet64(s + 0x38);
        const uint64_t size = LeGet64(s + 0x28);
        if (spc == 0)
            return false;
        // As the volume's first sector, else as the backup in its last
        // sector (at start + size; a volume may start at sector 0).
        uint64_t start = b;
        bool confirmed = Confirms(b, spc, mftLcn, mirrLcn);
        if (!confirmed && size != 0 && b >= size) {
            start = b - size;
            confirmed = Confirms(start, spc, mftLcn, mirrLcn);
        }
        d = tagSearchedDrive{};
        d.dwBootSectorPosition = static_cast<uint32_t>(start);
        d.dwPartitionSize = static_cast<uint32_t>(size);
        return confirmed;
    }

private:
    // Cluster lcn of a volume at `start`, in full: a place beyond 32-bit
    // sector numbers holds no record the search can read.
    Probe AtCluster(uint64_t start, uint32_t spc, uint64_t lcn)
    {
        if (lcn >= kSectorLimit)
            return Probe::kNoRecord;
        return At(start + spc * lcn);
    }

    NTFileSys &m_vol;
    uint8_t m_drive;
    unsigned char m_rec[kMftRecordBytes];
};

}  // namespace

void NTFileSys::ReleaseSearchedDrivesList()
{
    if (m_wSearchedDrivesHandle)
        ReleaseMemory(m_wSearchedDrivesHandle);
    m_wSearchedDrivesHandle = 0;
    m_dwSearchedDrivesLength = 0;
}

void NTFileSys::ScanForLogicalDrives()
{
    ReleaseSearchedDrivesList();
    if (!m_physDisk)
        return;
    const uint8_t drive = m_physDisk->GetDiskNo();
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow)
                                             unsigned char[size_t(kRead) * kSectorBytes]);
    if (!buf) {
        Reporter().Tell(NtNotice::kError, {"Insufficient Memory"});
        return;
    }
    const uint64_t total = m_physDisk->GetTotalSectors();
    uint64_t pos = m_physDisk->LongSectorNo(0, 1, 1);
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
    p.first = pos;
    p.last = total;
    NtProgressScope bar(Reporter(), p);

    Prober prober(*this, drive);
    std::set<std::pair<uint32_t, uint32_t>> listed;  // position and size of each record
    int found = 0;
    bool stopped = false;
    while (pos < total && !stopped) {
        // The last read (and the last chunk) ends with the disk.
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kRead, total - pos));
        NtReadSectorsPiecewise(drive, static_cast<uint32_t>(pos), count, buf.get());
        for (uint32_t c = 0; c < count && !stopped; c += kChunk) {
            const uint64_t chunk = pos + c;
            const uint32_t n = std::min(kChunk, count - c);
            for (uint32_t i = 0; i < n; ++i) {
                const unsigned char *s = buf.get() + size_t(c + i) * kSectorBytes;
                tagSearchedDrive d;
                if (!IsNtfsBootSector(s) || !prober.VolumeAt(s, chunk + i, d))
                    continue;
                if (!listed.emplace(d.dwBootSectorPosition, d.dwPartitionSize).second)
                    continue;
                SaveToXMS(m_wSearchedDrivesHandle, &d,
                          static_cast<unsigned long>(m_dwSearchedDrivesLength) * sizeof d,
                          sizeof d);
                ++m_dwSearchedDrivesLength;
                ++found;
                Reporter().ProgressFound(uint32_t(found), chunk + i);
            }
            bar.Step();
            Reporter().ProgressSector(chunk);
            if (Reporter().StopWanted("Are You Sure To Exit This Operation"))
                stopped = true;
        }
        pos += count;
    }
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

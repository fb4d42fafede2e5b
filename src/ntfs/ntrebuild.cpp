// Volumes rebuilt without their directory indexes: the pool built from every
// record in use of the MFT (when the root cannot be listed), and the scan of
// the partition for FILE records with the pool built from what it finds
// (when neither the MFT nor its mirror holds record 0).
#include "ntfs/nt.h"
#include "ntfs/ntfound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/bios.h"
#include "disk/diskclas.h"
#include "ntfs/ntnames.h"
#include "ntfs/ntpoolindex.h"
#include "ntfs/ntrecord.h"
#include "ntfs/ntsectors.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kScanChunk = 2048;  // sectors per read of the scan (1 MiB)

}  // namespace

// The pool record of a fixed-up record (the steps both builders share): the
// common record entry, and the compressed flag from the standard information;
// time gets the time stamp of its date.
static bool MakeRecordEntry(unsigned char *rec, const ROFFSET &ro, tagNTDIR &e, uint64_t &time)
{
    if (!NtMakeRecordEntry(NtRecordView(rec), e, nullptr, nullptr, &time)) return false;
    e.bIsBroken = ro.Compressed ? 1 : 0;
    return true;
}

signed char NTFileSys::Search_and_CreatHandle_of_FILE()
{
    m_mft.AdoptScan(
        AllocateVolumeTable(10000, "Error Allocating Memory -> Search_and_CreatHandle_of_FILE()"));
    if (!m_mft.ScanExists())
        return 0;

    const uint64_t start = m_dwStartOfPartition;
    const uint64_t sectors =
        m_dwEndOfPartition > m_dwStartOfPartition ? m_dwEndOfPartition - m_dwStartOfPartition : 0;
    const uint64_t stop = RecordScanStop();

    NtProgress p = Progress("Finding Critical Information...",
                            std::min<uint64_t>(sectors, stop - start));
    p.task = NtTask::kRecordScan;
    p.first = start;
    p.last = m_dwEndOfPartition;
    std::vector<unsigned char> buf(size_t(kScanChunk) * kSectorBytes);
    std::vector<uint64_t> found;
    {
        NtProgressScope bar(Reporter(), p);
        for (uint64_t s = start; s < stop;) {
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kScanChunk, stop - s));
            NtReadSectorsPiecewise(m_bDrive, s, count, buf.data());
            found.clear();
            for (uint32_t i = 0; i < count; ++i) {
                if (std::memcmp(buf.data() + size_t(i) * kSectorBytes, "FILE", 4) == 0)
                    found.push_back(s + i);
            }
            bar.Step(count);
            for (uint64_t lba : found)
                if (!m_mft.AppendScanned(lba)) break;
            s += count;
            Reporter().ProgressSector(s - 1);
            if (Reporter().StopWanted("Are You Sure To Exit"))
                break;
        }
    }

    if (m_mft.ScanCount() > 0) {
        m_mft.ShrinkScan();
        return 1;
    }
    m_mft.ReleaseScan();
    return 0;
}

void NTFileSys::GenerateDirPoolFromSearchedMFT()
{
    if (!m_mft.ScanExists() || !m_pool.Exists())
        return;
    NtProgressScope bar(Reporter(), Progress("Creating Directory Entries from MFT...",
                                             m_mft.ScanCount()));

    const std::vector<uint64_t> pos = m_mft.AllScanned();
    const uint32_t rs = RecordSectors();
    const uint32_t total = uint32_t(pos.size());
    // Every position gets its record's header in the found table (position k
    // is record k), so that records name one another by their own numbers.
    m_found.Reset(0);
    NtFoundPass pass(*this, false);

    // Records are read through a window of up to 1 MiB covering as many of
    // the following positions as fit in it, so dense MFT areas cost one read.
    std::vector<unsigned char> window(size_t(kScanChunk) * kSectorBytes);
    uint64_t winStart = 0, winEnd = 0;  // absolute sectors held in window
    unsigned char rec[kMaxRecordBytes] = {};
    const uint64_t diskEnd = BiosDriveSectors(m_bDrive);
    for (uint32_t k = 0; k < total; ++k) {
        const uint64_t at = pos[k];
        if (at < winStart || at + rs > winEnd) {
            uint64_t end = at + rs;
            for (uint32_t j = k + 1; j < total && pos[j] + rs <= at + kScanChunk && pos[j] >= at;
                 ++j)
                end = std::max<uint64_t>(end, pos[j] + rs);
            end = std::min<uint64_t>(end, diskEnd);
            winStart = at;
            winEnd = end;
            if (winEnd < winStart + rs) {
                winEnd = winStart;  // a record cut by the end of the disk
                NtFoundRecord none;
                none.lba = at;
                m_found.Add(none);
                bar.Step();
                continue;
            }
            NtReadSectorsPiecewise(m_bDrive, winStart, static_cast<uint32_t>(winEnd - winStart),
                                   window.data());
        }
        std::memcpy(rec, window.data() + size_t(at - winStart) * kSectorBytes, m_recordBytes);
        const bool ok = NtFixupFileRecord(rec, m_recordBytes);
        NtFoundRecord f = NtFoundHeader(at, rec);
        f.sectors = ok ? uint8_t(rs) : 0;
        m_found.Add(f);
        if (ok) pass.Take(k, rec);
        bar.Step();
    }
    pass.Finish();
}

void NTFileSys::GenerateBigPoolOfFilesAndDirFrom()
{
    if (!m_mft.Exists() || !m_pool.Exists())
        return;
    NtProgressScope bar(Reporter(), Progress("Creating Directory Entries from MFT...",
                                             m_mft.RunCount()));
    std::vector<unsigned char> probe(kMaxRecordBytes);

    // Whether record n as the locator finds it is the walked record: the same
    // sectors, or a record whose short name begins with base.
    auto confirms = [&](uint32_t n, const char *base, uint64_t first, uint64_t second) {
        uint64_t f = 0, s = 0;
        if (LocateMftRecord(n, f, s) && f == first && s == second)
            return true;
        if (!ReadMftRecord(n, probe.data()))
            return false;
        const std::string sn = GetShortFileName(probe.data());
        const size_t len = std::strlen(base);
        return !sn.empty() && sn.compare(0, len, base, len) == 0;
    };

    WalkMftRecords(
        [&](uint32_t n, unsigned char *rec, uint64_t first, uint64_t second) {
            if (std::memcmp(rec, "FILE", 4) != 0)
                return true;
            const uint8_t flags = rec[0x16];
            if (flags == 0 || flags == 2)
                return true;
            ROFFSET ro;
            CalculateRoffset(rec, ro);
            if (m_bMftBreak != 'N')
                return true;
            tagNTDIR e;
            uint64_t time = 0;
            if (!MakeRecordEntry(rec, ro, e, time))
                return true;
            e.dwFileId = n;
            e.bAttribute = 0x20;
            // Directories carry flag 02h; records in use with other flags
            // (the view indexes of $Extend, 09h and 0Dh) are files.
            if (flags & 0x02) {
                e.bAttribute = 0x10;
                e.dwFileSize = 0;
            }
            bool confirmed = confirms(n, e.bFileName, first, second);
            if (!confirmed) {
                const uint32_t lo = n >= 10 ? n - 10 : 0;
                for (uint64_t m = lo; m <= uint64_t(n) + 9 && m <= 0xFFFFFFFFu; ++m) {
                    if (confirms(static_cast<uint32_t>(m), e.bFileName, first, second)) {
                        e.dwFileId = static_cast<uint32_t>(m);
                        confirmed = true;
                        break;
                    }
                }
            }
            if (confirmed && e.dwFileId != 5) {
                const uint32_t at = AppendPoolEntry(e, rec);
                if (at != kPoolNotStored)
                    PoolIndex().CaptureTime(at, time);
            }
            return true;
        },
        [&]() {
            bar.Step();
            return true;
        },
        true);
}

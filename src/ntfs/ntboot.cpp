// The boot sector reader and the engine's sector reader.
//
// A boot sector is accepted when it carries 55h AAh at its end and the letter
// N as the first OEM character, and when the engine can represent what it
// describes: a sectors-per-cluster value that NTFS defines, 1024-byte MFT
// records, and an MFT, mirror and volume end that lie within 32-bit sector
// numbers. A damaged primary sector sends the reader to the backup at the
// volume's last sector.
#include "ntfs/nt.h"

#include <algorithm>
#include <cstring>

#include "disk/diskclas.h"

namespace {

enum class BootVerdict { Usable, NoSignature, BadClusterSize, BadRecordSize, TooLarge };

struct BootGeometry {
    uint16_t spc = 0;
    uint32_t mftPos = 0;
    uint32_t mirrorPos = 0;
    uint32_t totalSectors = 0;  // with the backup boot sector
};

BootVerdict JudgeBootSector(const unsigned char *b, uint32_t start, BootGeometry &g)
{
    if (b[510] != 0x55 || b[511] != 0xAA || b[3] != 'N')
        return BootVerdict::NoSignature;
    const uint16_t spc = NTFileSys::DecodeSectorsPerCluster(b[0x0D]);
    if (spc == 0)
        return BootVerdict::BadClusterSize;

    // Clusters per MFT record: a positive value counts clusters, a negative
    // one is a power of two in bytes; 0 (left unset by some formatters) is
    // taken as the usual 1024 bytes.
    const int8_t cpr = static_cast<int8_t>(b[0x40]);
    if (cpr > 0) {
        if (uint64_t(cpr) * spc * kSectorBytes != kMftRecordBytes)
            return BootVerdict::BadRecordSize;
    } else if (cpr < 0) {
        if (-cpr != 10)
            return BootVerdict::BadRecordSize;
    }

    const uint64_t limit = 0x100000000ull;  // sectors addressable with 32 bits
    const uint64_t mftCluster = LeGet64(b + 0x30);
    const uint64_t mirrCluster = LeGet64(b + 0x38);
    const uint64_t total = LeGet64(b + 0x28);
    if (mftCluster >= limit || mirrCluster >= limit || total >= limit)
        return BootVerdict::TooLarge;
    const uint64_t mft = mftCluster * spc, mirr = mirrCluster * spc;
    // Record 0 takes two sectors at each place.
    if (start + mft + 2 > limit || start + mirr + 2 > limit || start + total > limit)
        return BootVerdict::TooLarge;
    g.spc = spc;
    g.mftPos = static_cast<uint32_t>(mft);
    g.mirrorPos = static_cast<uint32_t>(mirr);
    g.totalSectors = static_cast<uint32_t>(std::min<uint64_t>(total + 1, 0xFFFFFFFFull));
    return BootVerdict::Usable;
}

const char *VerdictMessage(BootVerdict v)
{
    switch (v) {
    case BootVerdict::BadClusterSize:
        return "Unsupported Cluster Size In Boot Sector";
    case BootVerdict::BadRecordSize:
        return "Unsupported MFT Record Size In Boot Sector";
    case BootVerdict::TooLarge:
        return "Volume Beyond 2 TB Sector Range Not Supported";
    default:
        return "No Valid Boot Sector Found";
    }
}

}  // namespace

uint16_t NTFileSys::DecodeSectorsPerCluster(uint8_t v)
{
    if (v >= 1 && v <= 0x80)
        return (v & (v - 1)) == 0 ? v : 0;
    // Above 80h the byte is a negative exponent: 2^(256 - v) sectors. NTFS
    // clusters go up to 2 MiB, that is 4096 sectors (F4h).
    if (v >= 0xF4)
        return static_cast<uint16_t>(1u << (256 - v));
    return 0;
}

void NTFileSys::GetSpcAndMftPos()
{
    unsigned char buf[kSectorBytes];
    std::memset(buf, 0, sizeof buf);
    BootGeometry g;

    DiskIO(m_bDrive, m_dwStartOfPartition, 0, 1, buf, 0);
    BootVerdict first = JudgeBootSector(buf, m_dwStartOfPartition, g);
    BootVerdict verdict = first;
    if (verdict != BootVerdict::Usable) {
        // The backup keeps the primary's bytes when it cannot be read, as
        // the signature test then decides on the same contents.
        DiskIO(m_bDrive, m_dwEndOfPartition, 0, 1, buf, 0);
        verdict = JudgeBootSector(buf, m_dwStartOfPartition, g);
    }
    if (verdict != BootVerdict::Usable) {
        // Name the reason the first sector carrying a signature gave.
        BootVerdict shown = first != BootVerdict::NoSignature ? first : verdict;
        Reporter().Tell(NtNotice::kError, {VerdictMessage(shown)});
        return;
    }
    m_bSpc = g.spc;
    m_dwMasterMftPosition = g.mftPos;
    m_dwMirrorPosition = g.mirrorPos;
    m_mft.SetMirrorRecords(0);
    m_dwBootTotalSectors = g.totalSectors;
}

signed char NTFileSys::ReadDisk(unsigned char DiskNo, unsigned long dwRelativeSector,
                                unsigned long NoOfSector, unsigned char *pBuff)
{
    return DiskIO(DiskNo, dwRelativeSector, 0, static_cast<int>(NoOfSector & 0xFFFF), pBuff, 0);
}

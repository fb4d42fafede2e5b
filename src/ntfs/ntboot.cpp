// The boot sector reader and the engine's sector reader.
//
// A boot sector is accepted when it carries 55h AAh at its end and the letter
// N as the first OEM character, and when its sizes are ones NTFS defines:
// 512 to 4096 bytes per sector, a sectors-per-cluster value that is a power
// of two (clusters up to 2 MiB), MFT records of 1 to 4 KiB and index blocks
// of 512 bytes to 64 KiB, each a power of two. The engine counts in 512-byte
// sectors: a volume of larger sectors has its cluster size, positions and
// sector count scaled to them. A damaged primary sector sends the reader to
// the backup in the volume's last sector, of whichever size it has.
#include "ntfs/nt.h"

#include <algorithm>
#include <cstring>

#include "disk/diskclas.h"

namespace {

enum class BootVerdict { Usable, NoSignature, BadClusterSize, BadRecordSize, TooLarge };

struct BootGeometry {
    uint16_t spc = 0;           // 512-byte sectors per cluster
    uint32_t bytesPerSector = 0;
    uint32_t recordBytes = 0;
    uint32_t indexBlockBytes = 0;  // 0: not stated
    uint64_t mftPos = 0;        // 512-byte sectors from the volume's first
    uint64_t mirrorPos = 0;
    uint64_t totalSectors = 0;  // with the backup boot sector
};

bool PowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The size a clusters-per-record (or per-index-block) byte gives: a positive
// value counts clusters, a negative one is 2^-v bytes. 0 when the byte is 0.
uint64_t ClustersOrPower(uint8_t raw, uint64_t clusterBytes)
{
    const int8_t v = static_cast<int8_t>(raw);
    if (v > 0) return uint64_t(v) * clusterBytes;
    if (v < 0) return -v < 32 ? uint64_t(1) << -v : 0;
    return 0;
}

BootVerdict JudgeBootSector(const unsigned char *b, uint64_t start, BootGeometry &g)
{
    if (b[510] != 0x55 || b[511] != 0xAA || b[3] != 'N')
        return BootVerdict::NoSignature;
    const uint32_t bps = LeGet16(b + 0x0B);
    if (bps < 512 || bps > 4096 || !PowerOfTwo(bps))
        return BootVerdict::NoSignature;  // sizes out of range: not a boot sector
    const uint16_t spc = NTFileSys::DecodeSectorsPerCluster(b[0x0D]);
    const uint64_t clusterBytes = uint64_t(spc) * bps;
    if (spc == 0 || clusterBytes > (2u << 20))
        return BootVerdict::BadClusterSize;

    // 0 in the record byte (left unset by some formatters) is taken as the
    // usual 1024 bytes.
    uint64_t record = ClustersOrPower(b[0x40], clusterBytes);
    if (b[0x40] == 0) record = kMftRecordBytes;
    if (record < 1024 || record > kMaxRecordBytes || !PowerOfTwo(record))
        return BootVerdict::BadRecordSize;
    const uint64_t index = ClustersOrPower(b[0x44], clusterBytes);
    if (b[0x44] != 0 && (index < 512 || index > kMaxIndexBlockBytes || !PowerOfTwo(index)))
        return BootVerdict::BadRecordSize;

    // Positions in 512-byte sectors; only a volume past 2^64 bytes is refused.
    const uint64_t scale = bps / kSectorBytes;
    const uint64_t spc512 = uint64_t(spc) * scale;
    const uint64_t limit = ~uint64_t(0) / kSectorBytes;
    const uint64_t mftCluster = LeGet64(b + 0x30);
    const uint64_t mirrCluster = LeGet64(b + 0x38);
    const uint64_t total = LeGet64(b + 0x28);
    if (mftCluster > limit / spc512 || mirrCluster > limit / spc512 || total > limit / scale - 1)
        return BootVerdict::TooLarge;
    const uint64_t mft = mftCluster * spc512, mirr = mirrCluster * spc512;
    const uint64_t totalUnits = (total + 1) * scale;
    if (start > limit - totalUnits || start + mft > limit - 8 || start + mirr > limit - 8)
        return BootVerdict::TooLarge;
    g.spc = static_cast<uint16_t>(spc512);
    g.bytesPerSector = bps;
    g.recordBytes = static_cast<uint32_t>(record);
    g.indexBlockBytes = static_cast<uint32_t>(index);
    g.mftPos = mft;
    g.mirrorPos = mirr;
    g.totalSectors = totalUnits;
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
        return "Volume Beyond The Disk Address Range";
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
    // The backup lies in the volume's last sector: the last 512 bytes, or
    // the start of the last 1, 2 or 4 KiB on a volume of larger sectors. A
    // sector that cannot be read keeps the bytes last read, which the
    // signature test then judges again.
    for (uint64_t back : {0u, 1u, 3u, 7u}) {
        if (verdict == BootVerdict::Usable || m_dwEndOfPartition < m_dwStartOfPartition + back)
            break;
        DiskIO(m_bDrive, m_dwEndOfPartition - back, 0, 1, buf, 0);
        BootVerdict v = JudgeBootSector(buf, m_dwStartOfPartition, g);
        if (v == BootVerdict::Usable || verdict == BootVerdict::NoSignature) verdict = v;
    }
    if (verdict != BootVerdict::Usable) {
        // Name the reason the first sector carrying a signature gave.
        BootVerdict shown = first != BootVerdict::NoSignature ? first : verdict;
        Reporter().Tell(NtNotice::kError, {VerdictMessage(shown)});
        return;
    }
    m_bSpc = g.spc;
    m_bytesPerSector = g.bytesPerSector;
    m_recordBytes = g.recordBytes;
    m_indexBlockBytes = g.indexBlockBytes;
    m_dwMasterMftPosition = g.mftPos;
    m_dwMirrorPosition = g.mirrorPos;
    m_mft.SetMirrorRecords(0);
    m_dwBootTotalSectors = g.totalSectors;
}

signed char NTFileSys::ReadDisk(unsigned char DiskNo, uint64_t dwRelativeSector,
                                unsigned long NoOfSector, unsigned char *pBuff)
{
    return DiskIO(DiskNo, dwRelativeSector, 0, static_cast<int>(NoOfSector & 0xFFFF), pBuff, 0);
}

// PhysDisk and the free transfer functions, over the BIOS stand-in.
#include "disk/diskclas.h"

#include <cstring>

#include "disk/bios.h"
#include "util/le.h"

namespace {

// Shared by PhysDisk::DiskIO and by the extended path of the free DiskIO; PastEnd lowers it to one
// attempt.
constexpr int kAttempts = 3;
constexpr uint8_t kFailFill = 0xF6;

// LBA -> CHS with `heads` x `spt`, as both forms of PhysicalSectors do it. A
// zero geometry gives sector 0, which every CHS read refuses. `quotient` gets
// the cylinder before it is narrowed to 16 bits.
void LbaToChs(uint64_t lba, uint8_t heads, uint8_t spt, int16_t &cyl, uint8_t &head, uint8_t &sec,
              uint64_t &quotient)
{
    // The product is 0 when either factor is 0, so this one test guards both the division by n and
    // the later division by spt.
    const uint32_t n = uint32_t(heads) * spt;
    if (n == 0) {
        cyl = 0;
        head = 0;
        sec = 0;
        quotient = 0;
        return;
    }
    // With 255 heads and 63 sectors, n is 16065. LBA 20000 gives cylinder 1 with 3935 left over;
    // 3935 / 63 is head 62 with 29 left over, hence sector 30.
    quotient = lba / n;
    cyl = static_cast<int16_t>(quotient);
    head = static_cast<uint8_t>((lba % n) / spt);
    sec = static_cast<uint8_t>((lba % n) % spt + 1);
}

// One CHS transfer, refused when the LBA lies beyond what a CHS address can
// express (a wrapped cylinder would read another sector).
uint8_t ChsTransfer(uint8_t drive, uint64_t lba, uint8_t heads, uint8_t spt, int count,
                    void *buffer, signed char write)
{
    int16_t cyl;
    uint8_t head, sec;
    uint64_t quotient;
    LbaToChs(lba, heads, spt, cyl, head, sec, quotient);
    // The test uses the full quotient because cyl has already been narrowed: a quotient of 65536
    // would look like cylinder 0. Sector 0 marks a zero geometry.
    if (quotient > 1023 || sec == 0)
        return kBiosSectorNotFound;
    if (write)
        return BiosWriteCHS(drive, static_cast<uint16_t>(quotient), head, sec, count, buffer);
    return BiosReadCHS(drive, static_cast<uint16_t>(quotient), head, sec, count, buffer);
}

signed char ExtendedTransfer(uint8_t drive, uint64_t lba, int count, void *buffer,
                             signed char write)
{
    // The packet holds a 16-bit count and the LBA in two 32-bit halves.
    if (count < 1 || count > 0xFFFF)
        return 0;
    // The count test above comes first because 65536 would narrow to 0 in the packet.
    DiskAddressPacket packet{};
    packet.size = 0x10;
    packet.count = static_cast<uint16_t>(count);
    packet.buffer = buffer;
    packet.lbaLow = static_cast<uint32_t>(lba);
    packet.lbaHigh = static_cast<uint32_t>(lba >> 32);
    bool ok = write ? BiosExtendedWrite(drive, &packet) : BiosExtendedRead(drive, &packet);
    return ok ? 1 : 0;
}

}  // namespace

// ---- PhysDisk ----

PhysDisk::PhysDisk()
    : Cyls(0), Sides(0), Spt(0), TotalNoOfSectors(0), dwCurrentSector(0), Cyl(0), Head(0), Sec(0),
      DiskNo(0), ExtensionsPresent(0)
{
}

signed char PhysDisk::SetDisk(unsigned char drive)
{
    // DiskNo must be set first, since the extension test and both geometry queries read it. The
    // result kept in ExtensionsPresent later picks the path in DiskIO.
    DiskNo = drive;
    ExtensionsPresent = GetExtension();
    return ExtensionsPresent ? GetExtendedParameters() : GetParas();
}

signed char PhysDisk::GetExtension()
{
    return ::GetExtension(DiskNo);
}

void PhysDisk::TakeParas(uint8_t ch, uint8_t cl, uint8_t dh)
{
    // The all-zero registers of a missing drive give one side but Spt 0, so later CHS conversions
    // yield sector 0 and are refused.
    Sides = static_cast<uint8_t>(dh + 1);
    Spt = cl & 0x3F;
    // CL bits 6-7 go above the eight bits of CH: CH FFh with CL FFh gives 3FFh, or 1023, and Spt
    // 63.
    Cyls = static_cast<int16_t>(((cl >> 6) << 8) | ch);
    TotalNoOfSectors = uint32_t(uint16_t(Cyls)) * Sides * Spt;
}

signed char PhysDisk::GetParas()
{
    uint8_t ch = 0, cl = 0, dh = 0;
    uint8_t status = BiosGetDriveParameters(DiskNo, ch, cl, dh);
    TakeParas(ch, cl, dh);
    return status == kBiosOk ? 1 : 0;
}


void PhysDisk::TakeExtendedParameters(const uint8_t *buffer)
{
    TotalNoOfSectors = LeGet64(buffer + 16);
    const uint32_t cylinders = LeGet32(buffer + 4);
    // Zero cylinders means the BIOS reported no CHS geometry, so 255 x 63 is assumed; 16065 is
    // their product.
    if (cylinders == 0) {
        Sides = 255;
        Spt = 63;
        Cyls = static_cast<int16_t>(TotalNoOfSectors / 16065);
    } else {
        Cyls = static_cast<int16_t>(cylinders & 0xFFFF);
        Sides = buffer[8];
        Spt = buffer[12];
    }
}

signed char PhysDisk::GetExtendedParameters()
{
    uint8_t buffer[30] = {};
    // The size word is little-endian; its high byte is already 0 from the initializer.
    buffer[0] = 30;
    if (!BiosGetExtendedParameters(DiskNo, buffer))
        return 0;
    TakeExtendedParameters(buffer);
    return 1;
}

void PhysDisk::PhysicalSectors(uint64_t lba)
{
    uint64_t quotient;
    LbaToChs(lba, Sides, Spt, Cyl, Head, Sec, quotient);
}

uint64_t PhysDisk::LongSectorNo(int cyl, unsigned char head, unsigned char sec)
{
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(cyl));
    // Inverse of LbaToChs: cylinder 1, head 62, sector 30 with 255 x 63 gives 16065 + 3906 + 30 -
    // 1 = 20000.
    return uint32_t(c * Sides * Spt + uint32_t(head) * Spt + sec - 1u);
}

signed char PhysDisk::ExtendedIO(uint64_t lba, int count, void *buffer, signed char write)
{
    return ExtendedTransfer(DiskNo, lba, count, buffer, write);
}

namespace {

// A transfer that reaches past the end of the disk fails the same way every
// time: it is not worth a second attempt.
bool PastEnd(uint8_t drive, uint64_t lba, int count)
{
    const uint64_t total = BiosDriveSectors(drive);
    // Testing lba against total first keeps the subtraction from wrapping, and no lba + count sum
    // is formed that could overflow. With 1000 sectors, 8 at LBA 995 exceed the 5 remaining. A
    // missing drive has total 0, so any positive count is past its end.
    return count > 0 && (lba >= total || uint64_t(count) > total - lba);
}

}  // namespace

signed char PhysDisk::DiskIO(uint64_t lba, int count, void *buffer, signed char write)
{
    const int attempts = PastEnd(DiskNo, lba, count) ? 1 : kAttempts;
    if (ExtensionsPresent) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (ExtendedIO(lba, count, buffer, write))
                return 1;
            // The fill also follows the last failed attempt, so stale data never remains after a
            // failure. The buffer must hold count x 512 bytes even for a count that
            // ExtendedTransfer refuses.
            if (buffer && count > 0)
                std::memset(buffer, kFailFill, size_t(count) * 512);
        }
        return 0;
    }
    // This only updates the Cyl, Head and Sec members; ChsTransfer converts the LBA again for
    // itself.
    PhysicalSectors(lba);
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (ChsTransfer(DiskNo, lba, Sides, Spt, count, buffer, write) == kBiosOk)
            return 1;
    return 0;
}

// ---- free functions ----

signed char GetExtension(unsigned char drive)
{
    uint16_t bx = 0x55AA, cx = 0;
    if (!BiosCheckExtensions(drive, bx, cx))
        return 0;
    // Both the swapped signature and bit 0 of CX are required, so a clear carry alone does not
    // select the extended path.
    return (bx == 0xAA55 && (cx & 1)) ? 1 : 0;
}

void GetDiskParameters(tagDiskParas *p)
{
    if (!p)
        return;
    uint8_t ch = 0, cl = 0, dh = 0;
    // The status is dropped: a failed query shows up as bSpt 0, which makes the CHS transfer fail.
    BiosGetDriveParameters(p->bDrive, ch, cl, dh);
    p->iCyls = static_cast<int16_t>(((cl >> 6) << 8) | ch);
    p->bSides = static_cast<uint8_t>(dh + 1);
    p->bSpt = cl & 0x3F;
}

void PhysicalSectors(tagDiskLogicalToCHSInfo *p)
{
    if (!p || !p->pCHS || !p->pParas)
        return;
    int16_t cyl;
    uint8_t head, sec;
    uint64_t quotient;
    // The full quotient is discarded here, so the caller gets no sign that a large cylinder was
    // narrowed.
    LbaToChs(p->qwSector, p->pParas->bSides, p->pParas->bSpt, cyl, head, sec, quotient);
    p->pCHS->iCyl = cyl;
    p->pCHS->bHead = head;
    p->pCHS->bSec = sec;
}

signed char ExtendedRead(unsigned char drive, uint64_t lba, int count, unsigned char *buffer,
                         signed char write)
{
    return ExtendedTransfer(drive, lba, count, buffer, write);
}

signed char DiskIO(unsigned char drive, uint64_t lba, uint64_t, int count, void *buffer,
                   signed char write)
{
    // Extensions and geometry are queried on each call, so no PhysDisk or earlier SetDisk is
    // needed.
    if (GetExtension(drive)) {
        const int attempts = PastEnd(drive, lba, count) ? 1 : kAttempts;
        for (int attempt = 0; attempt < attempts; ++attempt)
            if (ExtendedRead(drive, lba, count, static_cast<unsigned char *>(buffer), write))
                return 1;
        return 0;
    }
    tagDiskParas paras{};
    paras.bDrive = drive;
    GetDiskParameters(&paras);
    return ChsTransfer(drive, lba, paras.bSides, paras.bSpt, count, buffer, write) == kBiosOk ? 1 : 0;
}

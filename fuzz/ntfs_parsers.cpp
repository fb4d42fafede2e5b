// libFuzzer target for the NTFS engine's parsers.
//
// The input drives two things:
//  1. the raw parsers over its bytes: the bounded attribute walk, the
//     update-sequence fix-up, the attribute locator, both run-list decoders,
//     the attribute-list readers, the short and long name readers;
//  2. the whole opening of a volume (boot sector, MFT, pool, rebuilds, lost
//     directories, tree queries) over a 1 MiB in-memory disk whose boot
//     sector and MFT records come from the input.
//
// Input layout: byte 0 = sectors-per-cluster byte of the boot sector; byte 1
// = options (bit 0: give each record a matching update sequence so records
// pass the fix-up; bit 1: keep a copy of the records in the MFT mirror;
// bit 2: no boot sector backup); bytes 2.. = MFT records of 1024 bytes
// (at most 24); what follows them fills the data area of the disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/image.h"
#include "ntfs/nt.h"
#include "ntfs/ntrecord.h"
#include "ui/screen.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kDiskSectors = 2048;
constexpr uint32_t kMftSector = 32;
constexpr uint32_t kMirrorSector = 1024;
constexpr uint32_t kDataSector = 128;
constexpr size_t kMaxRecords = 24;

void Put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Makes the record's sector ends carry its update sequence number when its
// array is where a 1024-byte record keeps it.
void Seal(uint8_t *r)
{
    const uint32_t ofs = uint32_t(r[4] | (r[5] << 8));
    const uint32_t cnt = uint32_t(r[6] | (r[7] << 8));
    if (cnt != 3 || ofs < 8 || ofs + 6 > 510)
        return;
    for (int s = 0; s < 2; ++s) {
        std::memcpy(r + ofs + 2 + 2 * s, r + 510 + 512 * s, 2);
        std::memcpy(r + 510 + 512 * s, r + ofs, 2);
    }
}

void RawParsers(const uint8_t *data, size_t size)
{
    // (Every record buffer of the engine holds the largest record: a header
    // may claim up to 4 KiB.)
    uint8_t rec[kMaxRecordBytes] = {};
    std::memcpy(rec, data, size < kMftRecordBytes ? size : kMftRecordBytes);

    NtAttr a;
    uint16_t it = 0;
    int guard = 0;
    while (NtNextAttribute(rec, it, a) && ++guard < 2000) {
    }
    uint8_t copy[kMaxRecordBytes];
    std::memcpy(copy, rec, sizeof rec);
    NtFixupRecord(copy, NtRecordBytes(copy));
    Seal(rec);

    NTFileSys v;
    uint16_t spc = NTFileSys::DecodeSectorsPerCluster(size > 1 ? data[1] : 8);
    v.SetGeometry({spc ? spc : uint16_t(8), 0, 0});
    ROFFSET ro;
    v.CalculateRoffset(rec, ro);
    ROFFSET ro2 = ro;
    std::vector<mft> runs = v.InterpretFat(rec, &ro2);
    (void)runs;
    v.FindFileRefrenceOfBreakMft(rec);
    std::vector<uint8_t> raw(data, data + size);
    v.FindFileRefrenceOfNonResidentBre(raw.data(), uint32_t(raw.size()));
    NtParseAttrList(raw.data(), uint32_t(raw.size()));
    uint32_t p = 0;
    std::vector<mft> out;
    v.DecodeRunList(raw.data(), p, uint32_t(raw.size()), out);

    v.GetShortFileName(rec);
    v.GetLFN(rec);
    uint32_t parent = 0, fsize = 0;
    v.GetParentIdOfDeletedMetaData(rec, &parent);
    v.GetSizeOfDeletedMetaData(rec, &fsize);
}

void OpenVolume(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    const uint8_t spcByte = data[0], opts = data[1];
    data += 2;
    size -= 2;

    std::vector<uint8_t> disk(size_t(kDiskSectors) * kSectorBytes, 0);
    const uint16_t spc = NTFileSys::DecodeSectorsPerCluster(spcByte);
    const uint64_t unit = spc ? spc : 1;
    uint8_t *boot = disk.data();
    std::memcpy(boot + 3, "NTFS    ", 8);
    boot[0x0B] = 0x00;
    boot[0x0C] = 0x02;
    boot[0x0D] = spcByte;
    Put64(boot + 0x28, kDiskSectors - 1);
    const uint64_t mftCluster = kMftSector / unit ? kMftSector / unit : 1;
    const uint64_t mirrCluster = kMirrorSector / unit ? kMirrorSector / unit : 2;
    Put64(boot + 0x30, mftCluster);
    Put64(boot + 0x38, mirrCluster);
    boot[0x40] = 0xF6;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    if (!(opts & 4))
        std::memcpy(disk.data() + size_t(kDiskSectors - 1) * kSectorBytes, boot, kSectorBytes);

    // The data area first; the records then go over it where they lie.
    const size_t dataAt = size_t(kDataSector) * kSectorBytes;
    const size_t room = disk.size() - kSectorBytes - dataAt;
    const size_t afterRecords = size > kMaxRecords * kMftRecordBytes ? kMaxRecords * kMftRecordBytes
                                                                    : size - size % kMftRecordBytes;
    const size_t rest = size - afterRecords;
    std::memcpy(disk.data() + dataAt, data + afterRecords, rest < room ? rest : room);

    const uint64_t mftAt = mftCluster * unit * kSectorBytes;
    const uint64_t mirrAt = mirrCluster * unit * kSectorBytes;
    const uint64_t limit = disk.size() - kSectorBytes;  // keep the backup boot sector
    for (size_t k = 0; (k + 1) * kMftRecordBytes <= afterRecords; ++k) {
        uint8_t rec[kMftRecordBytes];
        std::memcpy(rec, data + k * kMftRecordBytes, sizeof rec);
        if (opts & 1)
            Seal(rec);
        const uint64_t at = mftAt + k * kMftRecordBytes;
        if (at + sizeof rec <= limit)
            std::memcpy(disk.data() + at, rec, sizeof rec);
        const uint64_t m = mirrAt + k * kMftRecordBytes;
        if ((opts & 2) && k < 4 && m + sizeof rec <= limit)
            std::memcpy(disk.data() + m, rec, sizeof rec);
    }

    BiosDetachAll();
    const uint8_t drive = BiosAttachDrive(MakeMemoryImage(std::move(disk)));
    {
        NTFileSys v;
        v.SetStartOfPartition(0, kDiskSectors);
        v.SetDiskNo(drive);
        v.GetSpcAndMftPos();
        if (v.GetClusterSize()) {
            v.GetMasterMftHandle();
            if (v.IfDirHandleOK()) {
                v.FindHangingDirEntries();
                uint32_t dirs = 0, files = 0, deleted = 0;
                v.FindChild(5, dirs, files, deleted);
                uint16_t h = 0;
                uint32_t len = 0;
                v.FillDirEntriesForParentID(5, h, len, 0);
                if (h)
                    ReleaseMemory(h);
                v.FindParent(16);
                // The long names captured while loading must be the ones the
                // records give when read again.
                const std::vector<std::string> captured = v.GetPoolLongNamesUtf8();
                v.ResetPoolIndex();
                if (v.GetPoolLongNamesUtf8() != captured)
                    __builtin_trap();
                for (uint32_t r = 0; r < 20; ++r) v.GetLFN(r);
            }
        }
    }
    BiosDetachAll();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    UiSetReportMode(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RawParsers(data, size);
    OpenVolume(data, size);
    return 0;
}

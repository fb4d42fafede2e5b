// Shared pieces of the boot sector, MFT and rebuild tests: an in-memory disk
// attached as a BIOS drive, a volume object opened on it, a hand-made boot
// sector, and a maker of single MFT records for the attribute tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/image.h"
#include "ntfs/nt.h"

namespace nttest {

inline void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline void Put64(std::vector<uint8_t> &b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A 512-byte NTFS boot sector with the fields the engine reads.
struct BootFields {
    uint8_t spc = 8;
    uint64_t mftCluster = 4;
    uint64_t mirrorCluster = 2;
    uint64_t totalSectors = 0;
    uint8_t clustersPerRecord = 0xF6;
    uint8_t clustersPerIndexBlock = 1;
    uint16_t bytesPerSector = 512;
    const char *oem = "NTFS    ";
    bool signature = true;
};
inline std::vector<uint8_t> BootSector(const BootFields &f)
{
    std::vector<uint8_t> b(512, 0);
    b[0] = 0xEB;
    b[1] = 0x52;
    b[2] = 0x90;
    std::memcpy(&b[3], f.oem, 8);
    Put16(b, 0x0B, f.bytesPerSector);
    b[0x0D] = f.spc;
    Put64(b, 0x28, f.totalSectors);
    Put64(b, 0x30, f.mftCluster);
    Put64(b, 0x38, f.mirrorCluster);
    b[0x40] = f.clustersPerRecord;
    b[0x44] = f.clustersPerIndexBlock;
    if (f.signature) {
        b[510] = 0x55;
        b[511] = 0xAA;
    }
    return b;
}

// The engine's messages go to its default reporter: a line on stderr each.
struct Drive {
    explicit Drive(std::vector<uint8_t> image, std::set<uint32_t> bad = {})
    {
        BiosDetachAll();
        number = BiosAttachDrive(MakeMemoryImage(std::move(image), std::move(bad)));
    }
    ~Drive() { BiosDetachAll(); }
    uint8_t number = 0;
};

// A volume object on drive d at sectors [start, start + size).
inline std::unique_ptr<NTFileSys> Volume(const Drive &d, uint32_t start, uint32_t size)
{
    auto v = std::make_unique<NTFileSys>();
    v->SetStartOfPartition(start, size);
    v->SetDiskNo(d.number);
    return v;
}

// One MFT record built attribute by attribute, with a valid update sequence.
struct Rec {
    std::vector<uint8_t> b = std::vector<uint8_t>(1024, 0);
    uint32_t pos = 0x38;
    explicit Rec(uint8_t flags = 1)
    {
        std::memcpy(b.data(), "FILE", 4);
        Put16(b, 4, 0x30);  // update sequence array
        Put16(b, 6, 3);
        Put16(b, 0x14, 0x38);
        b[0x16] = flags;
        Put32(b, 0x1C, 1024);
    }
    static uint32_t Align8(uint32_t n) { return (n + 7) & ~7u; }
    // A resident attribute; returns its offset.
    uint32_t Resident(uint8_t type, const std::vector<uint8_t> &value, uint8_t nameLen = 0)
    {
        const uint32_t voff = Align8(0x18 + 2 * nameLen);
        const uint32_t len = Align8(voff + uint32_t(value.size()));
        const uint32_t at = pos;
        Put32(b, at, type);
        Put32(b, at + 4, len);
        b[at + 8] = 0;
        b[at + 9] = nameLen;
        Put16(b, at + 0x0A, 0x18);
        Put32(b, at + 0x10, uint32_t(value.size()));
        Put16(b, at + 0x14, uint16_t(voff));
        std::memcpy(&b[at + voff], value.data(), value.size());
        pos += len;
        return at;
    }
    // A non-resident attribute with the given run list; returns its offset.
    uint32_t NonResident(uint8_t type, const std::vector<uint8_t> &runs, uint64_t vcn = 0,
                         uint64_t size = 0)
    {
        const uint32_t len = Align8(0x40 + uint32_t(runs.size()));
        const uint32_t at = pos;
        Put32(b, at, type);
        Put32(b, at + 4, len);
        b[at + 8] = 1;
        Put64(b, at + 0x10, vcn);
        Put16(b, at + 0x20, 0x40);
        Put64(b, at + 0x30, size);
        Put64(b, at + 0x38, size);
        std::memcpy(&b[at + 0x40], runs.data(), runs.size());
        pos += len;
        return at;
    }
    // An index root named $I30 holding `entries` file entries (0x68 bytes
    // each, file references from 100 on) and the end entry.
    uint32_t IndexRoot(int entries)
    {
        std::vector<uint8_t> v(0x20 + 0x68 * entries + 0x10, 0);
        Put32(v, 0, 0x30);
        Put32(v, 8, 4096);
        Put32(v, 0x10, 0x10);
        Put32(v, 0x14, uint32_t(v.size() - 0x10));
        Put32(v, 0x18, uint32_t(v.size() - 0x10));
        for (int i = 0; i < entries; ++i) {
            Put32(v, 0x20 + 0x68 * i, 100 + i);
            Put16(v, 0x20 + 0x68 * i + 8, 0x68);
        }
        Put16(v, v.size() - 0x10 + 8, 0x10);
        Put32(v, v.size() - 0x10 + 12, 2);
        return Resident(0x90, v, 4);
    }
    // Ends the attributes and applies the update sequence (number 1).
    std::vector<uint8_t> Done()
    {
        Put32(b, pos, 0xFFFFFFFF);
        Put32(b, 0x18, pos + 8);
        Put16(b, 0x30, 1);
        b[0x32] = b[510];
        b[0x33] = b[511];
        b[0x34] = b[1022];
        b[0x35] = b[1023];
        Put16(b, 510, 1);
        Put16(b, 1022, 1);
        return b;
    }
};

// A committed test volume (data/testvol/NAME.img.gz), or empty when absent.
inline std::vector<uint8_t> TestVolume(const std::string &name)
{
    const std::string path = std::string(QUORVEL_SOURCE_DIR) + "/data/testvol/" + name + ".img.gz";
    std::vector<uint8_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::fclose(f);
    FILE *p = popen(("gzip -dc '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// Rows of data/testvol/NAME.expect.tsv: what the volume held before damage.
struct ExpectRow {
    bool deleted;
    bool dir;
    uint32_t record, parent;
    long size;  // -1 for directories
    std::string shortName, name;
};
inline std::vector<ExpectRow> TestVolumeExpect(const std::string &name)
{
    std::vector<ExpectRow> rows;
    const std::string path =
        std::string(QUORVEL_SOURCE_DIR) + "/data/testvol/" + name + ".expect.tsv";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return rows;
    char line[4096];
    bool header = true;
    while (std::fgets(line, sizeof line, f)) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> col;
        std::string cur;
        for (const char *c = line; *c && *c != '\n'; ++c) {
            if (*c == '\t') {
                col.push_back(cur);
                cur.clear();
            } else {
                cur += *c;
            }
        }
        col.push_back(cur);
        if (col.size() < 7)
            continue;
        ExpectRow r;
        r.deleted = col[0] == "deleted";
        r.dir = col[1] == "d";
        r.record = uint32_t(std::stoul(col[2]));
        r.parent = uint32_t(std::stoul(col[3]));
        r.size = col[4] == "-" ? -1 : std::stol(col[4]);
        r.shortName = col[5];
        r.name = col[6];
        rows.push_back(r);
    }
    std::fclose(f);
    return rows;
}

// Every record of the file pool, in pool order.
inline std::vector<tagNTDIR> Pool(NTFileSys &v)
{
    std::vector<tagNTDIR> out;
    for (uint32_t k = 0; k < v.PoolCount(); ++k) {
        tagNTDIR e;
        v.GetPoolEntry(k, e);
        out.push_back(e);
    }
    return out;
}

inline std::string EntryName(const tagNTDIR &e)
{
    std::string s(e.bFileName, strnlen(e.bFileName, sizeof e.bFileName));
    if (e.bExt[0])
        s += "." + std::string(e.bExt, strnlen(e.bExt, sizeof e.bExt));
    return s;
}

// Opens the volume as the volume selection does: boot sector, then MFT and
// pool. Message boxes go to the returned text.
inline std::string Open(NTFileSys &v)
{
    testing::internal::CaptureStderr();
    v.GetSpcAndMftPos();
    if (v.GetClusterSize())
        v.GetMasterMftHandle();
    return testing::internal::GetCapturedStderr();
}

// Record n read where PlanRecordRead puts it is what ReadMftRecord gives,
// bytes and outcome (the mirror's records are left to ReadMftRecord); read
// alone and through window (a reading thread's, kept by the caller).
inline void ExpectPlannedReadAsReadMftRecord(NTFileSys &v, uint32_t n,
                                             NtRecordWindow *window = nullptr)
{
    SCOPED_TRACE("record " + std::to_string(n));
    NtRecordRead plan;
    const NTFileSys::RecordPlan how = v.PlanRecordRead(n, plan);
    if (how == NTFileSys::RecordPlan::kHere) {
        EXPECT_FALSE(v.Mft().ScanExists());
        EXPECT_LT(n, v.MirrorRecordCount());
        return;
    }
    unsigned char rec[kMaxRecordBytes], planned[kMaxRecordBytes];
    const bool read = v.ReadMftRecord(n, rec);
    for (NtRecordWindow *w : {static_cast<NtRecordWindow *>(nullptr), window}) {
        std::memset(planned, 0xA5, sizeof planned);
        EXPECT_EQ(how == NTFileSys::RecordPlan::kRead &&
                      NTFileSys::ReadPlannedRecord(plan, planned, w),
                  read);
        if (read) {
            EXPECT_EQ(std::memcmp(rec, planned, sizeof rec), 0);
        }
    }
}

}  // namespace nttest

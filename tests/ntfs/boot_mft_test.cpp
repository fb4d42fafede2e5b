// Boot sector reading, cluster size decoding, update-sequence fix-up, the
// attribute locator and the run-list decoder.
#include "test_boot_mft_support.h"

#include <optional>

#include "xms/xms.h"

using namespace nttest;

namespace {

// ---- sectors per cluster ----

TEST(NtBoot, SectorsPerClusterDecoding)
{
    // Every accepted code gives a power of two and 0 means refused. 0xF4 is 244, so 256 - 244 = 12
    // and the result is 4096 sectors; 0xF3 would give 8192 and is turned down.
    const struct {
        uint8_t v;
        uint16_t spc;
    } cases[] = {
        {0x01, 1},    {0x02, 2},    {0x08, 8},   {0x40, 64},  {0x80, 128},  // as they stand
        {0xFF, 2},    {0xF8, 256},  {0xF7, 512}, {0xF5, 2048}, {0xF4, 4096}, // 2^(256 - v)
        {0x00, 0},    {0x03, 0},    {0x7F, 0},   {0x81, 0},   {0xF3, 0},     // not NTFS
    };
    for (const auto &c : cases)
        EXPECT_EQ(NTFileSys::DecodeSectorsPerCluster(c.v), c.spc) << std::hex << int(c.v);
}

// ---- boot sector and backup ----

struct BootCase {
    const char *name;
    // An empty optional leaves that sector of the image all zero.
    std::optional<BootFields> primary, backup;
    // 0 means that the volume is refused; the positions and record size are then not checked.
    uint16_t spc;  // 512-byte sectors per cluster
    // Counted in 512-byte sectors from the start of the partition, not of the disk: cluster 4 with
    // 8 sectors per cluster is 32, although the partition begins at sector 100.
    uint64_t mft, mirror;
    const char *message;  // shown in an error box, or null
    uint32_t recordBytes = 1024;
    uint32_t backupBack = 0;  // the backup this many sectors before the last
};

// The cases: the primary and backup boot sectors are variants of one good
// sector.
std::vector<BootCase> BootCases()
{
    BootFields ok;  // spc 8, MFT at cluster 4, mirror at cluster 2
    // A different MFT cluster shows which copy was used: 6 x 8 = 48 comes from this one and 4 x 8
    // = 32 from the good sector.
    BootFields other = ok;
    other.mftCluster = 6;
    BootFields noN = ok;
    noN.oem = "XTFS    ";
    BootFields nLetter = ok;
    nLetter.oem = "NOTNTFS ";
    BootFields noSig = ok;
    noSig.signature = false;
    // Derived from the variant with the MFT at cluster 6, so using it by mistake would also show
    // in the MFT position.
    BootFields spc3 = other;
    spc3.spc = 3;
    BootFields spc0 = ok;
    spc0.spc = 0;
    BootFields big = ok;
    big.spc = 0xF4;  // 2 MiB clusters
    big.mftCluster = 3;
    big.mirrorCluster = 1;
    big.clustersPerIndexBlock = 0xF4;  // 4 KiB blocks, as a power of two
    // The cluster number itself needs 33 bits; times 8 it gives sector 0x800000000.
    BootFields farMft = ok;
    farMft.mftCluster = 0x100000000ull;
    BootFields wrapMft = ok;
    wrapMft.mftCluster = 0x20000000;  // x 8 sectors = 2^32
    BootFields hugeVolume = ok;
    hugeVolume.totalSectors = 0x100000000ull;
    // The sector number alone, 2^61 x 8 = 2^64, would wrap to 0 in 64 bits, so the range has to be
    // checked before multiplying.
    BootFields pastDisk = ok;
    pastDisk.mftCluster = 1ull << 61;  // x 8 sectors x 512 bytes = 2^73 bytes
    BootFields rec4k = ok;
    rec4k.clustersPerRecord = 1;  // one 4 KiB cluster per record
    BootFields rec1k = ok;
    rec1k.spc = 2;
    rec1k.clustersPerRecord = 1;  // one 1 KiB cluster per record
    BootFields rec8k = ok;
    rec8k.clustersPerRecord = 2;
    BootFields rec512 = ok;
    rec512.clustersPerRecord = 0xF7;  // 2^9
    // Three clusters of 4 KiB are not a power of two, which is why this size is refused although
    // it is smaller than the accepted 64 KiB.
    BootFields index3 = ok;
    index3.clustersPerIndexBlock = 3;  // 12 KiB
    // As a power-of-two code, 256 - 239 = 17. Together with the 64 KiB case this pins the upper
    // limit on both sides.
    BootFields index128k = ok;
    index128k.clustersPerIndexBlock = 0xEF;  // 2^17
    BootFields index64k = ok;
    index64k.clustersPerIndexBlock = 16;
    BootFields bps768 = ok;
    bps768.bytesPerSector = 768;
    // A power of two, but above the 4096 that is still accepted. The reader must then turn to the
    // backup, as it does for a missing signature.
    BootFields bps8k = ok;
    bps8k.bytesPerSector = 8192;
    BootFields fourK = ok;  // a 4Kn volume: 4 KiB sectors, clusters and records
    fourK.bytesPerSector = 4096;
    fourK.spc = 1;
    fourK.clustersPerRecord = 0xF4;
    // The partition has 400 sectors of 512 bytes, or 50 of 4 KiB. The volume counts 49 and the
    // last one holds the backup.
    fourK.totalSectors = 49;
    BootFields fourKOther = fourK;
    fourKOther.mftCluster = 6;
    // Two sectors of 2 KiB make a 4 KiB cluster, so the expected value is still 8 sectors of 512
    // bytes.
    BootFields twoK = ok;
    twoK.bytesPerSector = 2048;
    twoK.spc = 2;

    const char *bad = "No Valid Boot Sector Found";
    // Also expected for index block sizes that are refused, not for file records alone.
    const char *badRecord = "Unsupported MFT Record Size In Boot Sector";
    // Where both copies are given, the MFT position tells them apart. The first case has a usable
    // backup with the MFT at 48 but expects 32, so a good primary must win. The last places the
    // backup at sector 399 - 7 = 392, which is 49 x 8, the start of the last 4 KiB sector.
    return {
        {"primary", ok, other, 8, 32, 16, nullptr},
        {"backup when primary blank", std::nullopt, other, 8, 48, 16, nullptr},
        {"backup when primary lacks 55AA", noSig, other, 8, 48, 16, nullptr},
        {"first OEM letter N is enough", nLetter, std::nullopt, 8, 32, 16, nullptr},
        {"other OEM letter fails", noN, std::nullopt, 0, 0, 0, bad},
        {"nothing anywhere", std::nullopt, std::nullopt, 0, 0, 0, bad},
        {"bad cluster size sends to backup", spc3, ok, 8, 32, 16, nullptr},
        {"bad cluster size everywhere", spc0, spc3, 0, 0, 0,
         "Unsupported Cluster Size In Boot Sector"},
        {"2 MiB clusters", big, std::nullopt, 4096, 3 * 4096, 4096, nullptr},
        {"MFT beyond 32-bit clusters", farMft, std::nullopt, 8, 0x800000000ull, 16, nullptr},
        {"MFT sector beyond 32 bits", wrapMft, std::nullopt, 8, 0x100000000ull, 16, nullptr},
        {"volume beyond 32 bits", hugeVolume, std::nullopt, 8, 32, 16, nullptr},
        {"MFT beyond 2^64 bytes", pastDisk, std::nullopt, 0, 0, 0,
         "Volume Beyond The Disk Address Range"},
        {"4 KiB records", rec4k, std::nullopt, 8, 32, 16, nullptr, 4096},
        {"1 KiB records as one cluster", rec1k, std::nullopt, 2, 8, 4, nullptr},
        {"8 KiB records", rec8k, std::nullopt, 0, 0, 0, badRecord},
        {"512-byte records", rec512, std::nullopt, 0, 0, 0, badRecord},
        {"index blocks of three clusters", index3, std::nullopt, 0, 0, 0, badRecord},
        {"index blocks of 128 KiB", index128k, std::nullopt, 0, 0, 0, badRecord},
        {"index blocks of 64 KiB", index64k, std::nullopt, 8, 32, 16, nullptr},
        {"768-byte sectors are no boot sector", bps768, std::nullopt, 0, 0, 0, bad},
        {"8 KiB sectors are no boot sector", bps8k, ok, 8, 32, 16, nullptr},
        {"4 KiB sectors", fourK, std::nullopt, 8, 32, 16, nullptr, 4096},
        {"2 KiB sectors", twoK, std::nullopt, 8, 32, 16, nullptr},
        {"backup in the last 4 KiB sector", std::nullopt, fourKOther, 8, 48, 16, nullptr, 4096, 7},
    };
}

// Puts the case's primary boot sector at the partition's first sector and
// its backup at the last, reads them, and checks the cluster size, the MFT
// and mirror positions, the record size, the message and that nothing was
// opened.
void ExpectBootReading(const BootCase &c)
{
    // A start other than 0 makes a reader that forgets to add it look in the wrong place. The
    // image also goes on for ten sectors behind the partition, so its end is not the end of the
    // disk.
    const uint32_t start = 100, size = 400;
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> img(size_t(start + size + 10) * 512, 0);
    if (c.primary) {
        auto s = BootSector(*c.primary);
        // Just the first 512 bytes are placed, also for volumes with larger sectors; the rest of
        // such a sector stays zero.
        std::memcpy(&img[size_t(start) * 512], s.data(), 512);
    }
    if (c.backup) {
        auto s = BootSector(*c.backup);
        std::memcpy(&img[size_t(start + size - 1 - c.backupBack) * 512], s.data(), 512);
    }
    // Declared before the volume, so it is destroyed after it.
    Drive d(img);
    auto v = Volume(d, start, size);
    // The capture covers this one call, so that an expected empty text means the reading itself
    // reported nothing.
    testing::internal::CaptureStderr();
    v->GetSpcAndMftPos();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v->GetClusterSize(), c.spc);
    // After a refusal the cluster size of 0 is the result that counts; the other values carry no
    // expectation.
    if (c.spc) {
        EXPECT_EQ(v->GetGeometry().mftPosition, c.mft);
        EXPECT_EQ(v->GetGeometry().mirrorPosition, c.mirror);
        EXPECT_EQ(v->RecordBytes(), c.recordBytes);
    }
    if (c.message) {
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    } else {
        // Falling back to the backup must be silent too, so a case without a message expects no
        // output at all.
        EXPECT_EQ(err, "");
    }
    EXPECT_EQ(v->Mft().Handle(), 0);
    EXPECT_EQ(v->IfDirHandleOK(), 0);
    EXPECT_EQ(v->GetDirSize(), 0u);
}

TEST(NtBoot, PrimaryBackupAndRefusals)
{
    for (const BootCase &c : BootCases()) ExpectBootReading(c);
}

TEST(NtBoot, ReadDiskReportsTheRead)
{
    std::vector<uint8_t> img(64 * 512, 0);
    img[5 * 512] = 0x42;
    Drive d(img);
    NTFileSys v;
    unsigned char buf[1024] = {};
    EXPECT_NE(v.ReadDisk(d.number, 5, 2, buf), 0);
    EXPECT_EQ(buf[0], 0x42);
    // Sector 63 is the last of the 64, so the second of the two sectors asked for does not exist
    // and the read as a whole must fail.
    EXPECT_EQ(v.ReadDisk(d.number, 63, 2, buf), 0);  // runs past the end
    // Only the low 16 bits of the count are passed on.
    EXPECT_NE(v.ReadDisk(d.number, 5, 0x10001, buf), 0);
}

// ---- update-sequence fix-up ----

TEST(NtFixup, ChecksAndRestoresTheSectorEnds)
{
    Rec r;
    // The last two bytes of each 512-byte sector are replaced by the sequence number on disk.
    // These two bytes lie at the end of the first and of the second sector, so a fix-up that skips
    // either one is noticed.
    r.b[510] = 0xAB;  // the bytes the array saves
    r.b[1023] = 0xCD;
    const std::vector<uint8_t> good = r.Done();

    std::vector<uint8_t> b = good;
    ASSERT_TRUE(NtFixupRecord(b.data(), 1024));
    EXPECT_EQ(b[510], 0xAB);
    EXPECT_EQ(b[1023], 0xCD);
    std::vector<uint8_t> once = b;
    ASSERT_TRUE(NtFixupRecord(b.data(), 1024));  // twice changes nothing
    EXPECT_EQ(b, once);

    // Each case overwrites one byte of a good record at offset `at`. A correct array for 1024
    // bytes has three entries, the sequence number and one saved pair for each of the two sectors,
    // so counts of 2 and 9 are both wrong.
    struct Damage {
        const char *name;
        size_t at;
        uint8_t value;
    } damage[] = {
        {"second sector torn", 1022, 7},
        {"first sector torn", 511, 9},
        {"array count 2", 6, 2},
        {"array count 9", 6, 9},
        {"array past the first sector", 4, 0xFE},
    };
    for (const Damage &d : damage) {
        SCOPED_TRACE(d.name);
        // A fresh copy, because the previous round left its record marked as bad.
        b = good;
        b[d.at] = d.value;
        const std::vector<uint8_t> before = b;
        EXPECT_FALSE(NtFixupRecord(b.data(), 1024));
        EXPECT_EQ(b, before);  // left unchanged
        // Runs on the same buffer, which the failed call before it must have left alone. Unlike
        // that call, this one does change a bad record: it writes a marker over the signature.
        EXPECT_FALSE(NtFixupFileRecord(b.data()));
        // The length is given because the four signature bytes have no terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(b.data()), 4), "BAAD");
    }
    b = good;
    EXPECT_TRUE(NtFixupFileRecord(b.data()));
    EXPECT_EQ(b, once);
}

// ---- bounded attribute walk and the attribute locator ----

TEST(NtAttributes, WalkStopsAtCorruptHeaders)
{
    const struct {
        const char *name;
        // 0 means that the record is left as built, so a real length of 0 needs a stand-alone
        // marker value.
        uint32_t lengthOfSecond;  // patched length of the second attribute
        int expected;             // attributes yielded
    } cases[] = {
        {"intact", 0, 3},
        {"length 0", 0xFFFF0000u, 1},  // marker: length 0
        {"length below a header", 8, 1},
        {"length past the record", 0x1000, 1},
        {"length wraps", 0xFFFFFFF0u, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rec r;
        r.Resident(0x10, std::vector<uint8_t>(0x48, 0));
        // The offset of the attribute within the record; its 32-bit length field lies 4 bytes
        // further on.
        const uint32_t second = r.Resident(0x30, std::vector<uint8_t>(0x44, 0));
        r.Resident(0x80, std::vector<uint8_t>(10, 1));
        std::vector<uint8_t> b = r.Done();
        if (c.lengthOfSecond)
            Put32(b, second + 4, c.lengthOfSecond == 0xFFFF0000u ? 0 : c.lengthOfSecond);
        NtAttr a;
        // Zero starts the walk, and each call moves the position on to the next attribute.
        uint16_t it = 0;
        int n = 0;
        // The limit ends the loop if the walk ever stops advancing, so a length of 0 shows up as a
        // wrong count rather than a hang.
        while (NtNextAttribute(b.data(), it, a) && n < 100)
            ++n;
        // Damage to the second attribute must leave a count of 1: its length is checked before it
        // is handed out, not when stepping past it. A length of 0xFFFFFFF0 added in 32 bits would
        // move 16 bytes back.
        EXPECT_EQ(n, c.expected);
    }
    // A first-attribute offset inside the header, or at the record's end.
    for (uint16_t first : {0, 0x10, 0x3FE, 0x3FC}) {
        Rec r;
        std::vector<uint8_t> b = r.Done();
        Put16(b, 0x14, first);
        NtAttr a;
        uint16_t it = 0;
        EXPECT_FALSE(NtNextAttribute(b.data(), it, a)) << first;
    }
}

// Standard information whose file attribute flags have `flagByte` as their
// second byte (08h = compressed).
std::vector<uint8_t> StdInfo(uint8_t flagByte)
{
    std::vector<uint8_t> v(0x48, 0);
    // The 32-bit flags begin at 0x20, so this byte carries bits 8 to 15 and 08h stands for 0x0800.
    v[0x21] = flagByte;
    return v;
}

// What the attribute locator finds in a record.
struct LocatorExpect {
    // F for file data, D for a directory, i for a record that is not in use or cannot be read.
    char type;
    uint8_t resident;
    // For resident data this is the start of the attribute, for an index root a place 0x40 bytes
    // into it, and for a non-resident attribute its run list. 0 means that nothing usable was
    // found.
    uint32_t runStart;
    // Set when a root with entries stands beside an index allocation, since RunStart then belongs
    // to the allocation and the root needs a place of its own.
    uint32_t offsetOf90;
    uint8_t compressed;
    // Y when the record has an attribute list. It is read from the volume object, not from the
    // ROFFSET result.
    char mftBreak;
};

// A record, made together with what the locator is to find in it.
struct LocatorCase {
    const char *name;
    // Building and expecting happen in one function because the offsets are known only once the
    // attributes have been added.
    std::function<std::vector<uint8_t>(LocatorExpect &)> make;
};

// One run: header 21h means one length byte and two offset bytes, so 18h clusters at cluster
// 5634h, followed by the end mark.
const std::vector<uint8_t> kLocatorRuns = {0x21, 0x18, 0x34, 0x56, 0};

void ExpectLocations(const std::vector<LocatorCase> &cases)
{
    for (const LocatorCase &c : cases) {
        SCOPED_TRACE(c.name);
        LocatorExpect e{};
        std::vector<uint8_t> b = c.make(e);
        // A new object for each case, so an attribute list seen in one record cannot affect the
        // next.
        NTFileSys v;
        v.SetGeometry({uint16_t(8), 0, 0});
        ROFFSET ro;
        v.CalculateRoffset(b.data(), ro);
        EXPECT_EQ(ro.Type, e.type);
        EXPECT_EQ(ro.Resident, e.resident);
        EXPECT_EQ(ro.RunStart, e.runStart);
        EXPECT_EQ(ro.OffSetOf0x90, e.offsetOf90);
        EXPECT_EQ(ro.Compressed, e.compressed);
        EXPECT_EQ(v.MftHasAttributeList() ? 'Y' : 'N', e.mftBreak);
        // The end of the attribute is the limit for decoding its runs later, so it may not lie
        // outside the 1024-byte record.
        if (ro.RunStart) {
            EXPECT_LE(ro.AttrEnd, 1024);
        }
    }
}

TEST(NtAttributes, LocatorFindsFileData)
{
    ExpectLocations({
        {"resident data, compressed",
         [](LocatorExpect &e) {
             Rec r;
             r.Resident(0x10, StdInfo(0x08));
             r.Resident(0x30, std::vector<uint8_t>(0x44, 0));
             // The call inside the braces adds the data attribute to the record and returns its
             // offset, so it has to come before Done.
             e = {'F', 1, r.Resident(0x80, {1, 2, 3}), 0, 1, 'N'};
             return r.Done();
         }},
        {"0Ch is not compressed",
         [](LocatorExpect &e) {
             Rec r;
             // 0Ch includes the bit 08h, so a test of that bit alone would report compression
             // where none is expected.
             r.Resident(0x10, StdInfo(0x0C));
             e = {'F', 1, r.Resident(0x80, {1}), 0, 0, 'N'};
             return r.Done();
         }},
        {"named resident data is resident",
         [](LocatorExpect &e) {
             Rec r;
             // The name does not move RunStart: it still points to the start of the attribute.
             e = {'F', 1, r.Resident(0x80, {1, 2}, 3), 0, 0, 'N'};
             return r.Done();
         }},
        {"non-resident data",
         [](LocatorExpect &e) {
             Rec r;
             r.Resident(0x10, StdInfo(0));
             e = {'F', 0, r.NonResident(0x80, kLocatorRuns) + 0x40, 0, 0, 'N'};
             return r.Done();
         }},
        {"attribute list before the data",
         [](LocatorExpect &e) {
             Rec r;
             r.Resident(0x20, std::vector<uint8_t>(0x20, 0));
             // The list is noted, but data found in this same record is still used.
             e = {'F', 0, r.NonResident(0x80, kLocatorRuns) + 0x40, 0, 0, 'Y'};
             return r.Done();
         }},
        {"data as 10th attribute is not taken",
         [](LocatorExpect &e) {
             Rec r;
             // Nine other attributes come first. The type is still F, but with RunStart 0 since
             // the search for data does not reach the tenth.
             for (int i = 0; i < 9; ++i)
                 r.Resident(0x40, std::vector<uint8_t>(8, 0));
             r.Resident(0x80, {1});
             e = {'F', 0, 0, 0, 0, 'N'};
             return r.Done();
         }},
    });
}

TEST(NtAttributes, LocatorFindsDirectoryIndexes)
{
    ExpectLocations({
        {"index root only",
         [](LocatorExpect &e) {
             // The flags 3 are in use (1) plus directory (2).
             Rec r(3);
             e = {'D', 1, r.IndexRoot(2) + 0x40, 0, 0, 'N'};
             return r.Done();
         }},
        {"index root with entries and allocation",
         [](LocatorExpect &e) {
             Rec r(3);
             // Kept in a variable because the allocation is added after the root, and the expected
             // result needs both offsets.
             const uint32_t root = r.IndexRoot(1);
             e = {'D', 0, r.NonResident(0xA0, kLocatorRuns) + 0x40, root + 0x40, 0, 'N'};
             return r.Done();
         }},
        {"empty index root and allocation",
         [](LocatorExpect &e) {
             Rec r(3);
             // A root without entries has nothing to list, so its offset stays 0 and the
             // allocation alone is reported.
             r.IndexRoot(0);
             e = {'D', 0, r.NonResident(0xA0, kLocatorRuns) + 0x40, 0, 0, 'N'};
             return r.Done();
         }},
        {"allocation without a root",
         [](LocatorExpect &e) {
             Rec r(3);
             e = {'D', 0, r.NonResident(0xA0, kLocatorRuns) + 0x40, 0, 0, 'N'};
             return r.Done();
         }},
        {"attribute list and an index root alone",
         [](LocatorExpect &e) {
             Rec r(3);
             r.Resident(0x20, std::vector<uint8_t>(0x20, 0));
             r.IndexRoot(1);
             // With an attribute list, further attributes may lie in other records. A root alone
             // may then be just part of the directory, so it is not reported as the whole:
             // RunStart stays 0 and Y says why.
             e = {'D', 0, 0, 0, 0, 'Y'};
             return r.Done();
         }},
        {"index root as 10th attribute is taken",
         [](LocatorExpect &e) {
             Rec r(3);
             for (int i = 0; i < 9; ++i)
                 r.Resident(0x40, std::vector<uint8_t>(8, 0));
             // Differs from file data: an index root is found in tenth place too.
             e = {'D', 1, r.IndexRoot(1) + 0x40, 0, 0, 'N'};
             return r.Done();
         }},
        {"no data, directory flags",
         [](LocatorExpect &e) {
             Rec r(3);
             r.Resident(0x30, std::vector<uint8_t>(0x44, 0));
             // Without data or index the type comes from the record's flags.
             e = {'D', 0, 0, 0, 0, 'N'};
             return r.Done();
         }},
    });
}

TEST(NtAttributes, LocatorFindsNothingInRecordsNotInUseOrDamaged)
{
    ExpectLocations({
        {"no data, not in use",
         [](LocatorExpect &e) {
             Rec r(0);
             r.Resident(0x30, std::vector<uint8_t>(0x44, 0));
             e = {'i', 0, 0, 0, 0, 'N'};
             return r.Done();
         }},
        {"walk cut before the data",
         [](LocatorExpect &e) {
             Rec r;
             const uint32_t a = r.Resident(0x30, std::vector<uint8_t>(0x44, 0));
             r.NonResident(0x80, kLocatorRuns);
             std::vector<uint8_t> b = r.Done();
             // Patched after Done, away from the sector ends, so the fix-up still succeeds and
             // just the walk breaks off.
             Put32(b, a + 4, 0);
             e = {'F', 0, 0, 0, 0, 'N'};
             return b;
         }},
        {"run list offset outside the attribute",
         [](LocatorExpect &e) {
             Rec r;
             const uint32_t a = r.NonResident(0x80, kLocatorRuns);
             std::vector<uint8_t> b = r.Done();
             // The 16-bit run list offset lies 0x20 into the attribute. 0x300 points beyond its
             // end, so no run start is reported, although the type remains F.
             Put16(b, a + 0x20, 0x300);
             e = {'F', 0, 0, 0, 0, 'N'};
             return b;
         }},
        {"damaged sectors",
         [](LocatorExpect &e) {
             Rec r;
             r.Resident(0x80, {1});
             std::vector<uint8_t> b = r.Done();
             // The second sector no longer ends in the sequence number. The result is i, as for an
             // unused record, so the locator itself must check the sectors.
             b[1022] ^= 0xFF;
             e = {'i', 0, 0, 0, 0, 'N'};
             return b;
         }},
    });
}

// ---- run lists ----

struct RunExp {
    // Run lengths are stored in clusters and expected in sectors: 18h clusters of 8 sectors are
    // C0h.
    uint64_t sectors;
    uint64_t pos;  // by the run position rule; ignored for holes
    bool sparse;
};

TEST(NtRunList, Decoding)
{
    const uint32_t base = 0x5634 * 8;
    const struct {
        const char *name;
        // In a header byte the low half is the width of the length and the high half that of the
        // offset. Values are little-endian, and an offset is a signed step from the previous run:
        // 11 10 F0 is 10h clusters, 10h clusters back. Width 0 for the offset marks a hole. The
        // first offset is taken as positive, so F0h there is cluster 240.
        std::vector<uint8_t> bytes;
        std::vector<RunExp> runs;
        // Counts the bytes of the runs that were accepted, without the end mark or a run that was
        // rejected. The first case has five bytes and expects 4.
        uint32_t consumed;
        uint16_t spc;
        // With a known size, a run that crosses the end is shortened: starting at 0x80 in a volume
        // of 0x1000 sectors, 0xF80 remain. Holes take no space on disk and keep their length.
        uint32_t volume = 0;  // the partition's sectors; 0 = not known
    } cases[] = {
        {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, {{0xC0, base, false}}, 4, 8},
        {"step back", {0x21, 0x18, 0x34, 0x56, 0x11, 0x10, 0xF0, 0x00},
         {{0xC0, base, false}, {0x80, base - 0x80, false}}, 7, 8},
        {"step forward", {0x21, 0x18, 0x34, 0x56, 0x11, 0x10, 0x70, 0x00},
         {{0xC0, base, false}, {0x80, base + 0x70 * 8, false}}, 7, 8},
        {"hole in the middle",
         {0x21, 0x18, 0x34, 0x56, 0x01, 0x08, 0x11, 0x04, 0x10, 0x00},
         {{0xC0, base, false}, {0x40, 0, true}, {0x20, base + 0x80, false}}, 9, 8},
        {"hole first", {0x01, 0x10, 0x21, 0x08, 0x00, 0x01, 0x00},
         {{0x80, 0, true}, {0x40, 0x800, false}}, 6, 8},
        {"cut inside the first run", {0x21, 0x18, 0x34}, {}, 0, 8},
        {"cut inside the second run", {0x21, 0x18, 0x34, 0x56, 0x21, 0x10, 0x70},
         {{0xC0, base, false}}, 4, 8},
        {"length width 0", {0x20, 0x34, 0x56, 0x00}, {}, 0, 8},
        {"offset width 9", {0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 0, 8},
        {"zero clusters", {0x11, 0x00, 0x10, 0x00}, {}, 0, 8},
        {"first offset with its top bit set", {0x11, 0x04, 0xF0, 0x00}, {{0x20, 0xF0 * 8, false}},
         3, 8},
        {"five-byte negative step",
         {0x21, 0x18, 0x34, 0x56, 0x51, 0x04, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         {{0xC0, base, false}, {0x20, base - 0x80, false}}, 11, 8},
        {"eight-byte length", {0x18, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00},
         {{0x20, 0x80, false}}, 10, 8},
        {"before cluster 0", {0x11, 0x04, 0x10, 0x11, 0x04, 0xE0, 0x00}, {{0x20, 0x80, false}}, 3,
         8},
        {"ends at the last 32-bit sector", {0x41, 0x01, 0xFF, 0xFF, 0xFF, 0x1F, 0x00},
         {{8, 0xFFFFFFF8u, false}}, 6, 8},
        {"past 32-bit sectors", {0x41, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00},
         {{8, 0x100000000ull, false}}, 6, 8},
        {"length past 32-bit sectors", {0x14, 0x00, 0x00, 0x00, 0x20, 0x10, 0x00},
         {{0x100000000ull, 0x80, false}}, 6, 8},
        {"past 64-bit sectors", {0x81, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x00}, {}, 0, 8},
        {"2 MiB clusters", {0x11, 0x02, 0x03, 0x00}, {{8192, 3 * 4096, false}}, 3, 4096},
        // A length that claims far more than the volume holds is cut at its
        // end, and nothing after it is trusted.
        {"cut at the volume's end", {0x14, 0x00, 0x00, 0x00, 0x12, 0x10, 0x11, 0x01, 0x10, 0x00},
         {{0x1000 - 0x80, 0x80, false}}, 6, 8, 0x1000},
        {"starts past the volume's end", {0x11, 0x01, 0x10, 0x21, 0x01, 0x00, 0x02, 0x00},
         {{8, 0x80, false}}, 3, 8, 0x1000},
        {"holes are not cut", {0x03, 0x00, 0x00, 0x08, 0x00}, {{0x80000 * 8, 0, true}}, 4, 8,
         0x1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NTFileSys v;
        v.SetGeometry({uint16_t(c.spc), 0, 0});
        // Called just for the cases that give a size, so the others decode without a limit.
        if (c.volume) v.SetStartOfPartition(0, c.volume);
        std::vector<mft> out;
        uint32_t p = 0;
        const uint64_t sum = v.DecodeRunList(c.bytes.data(), p, uint32_t(c.bytes.size()), out);
        // Has to stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(out.size(), c.runs.size());
        EXPECT_EQ(p, c.consumed);
        uint64_t pos = 0, total = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(char(out[i].Start_decision), i == 0 ? 'S' : 'M');
            EXPECT_EQ(uint64_t(out[i].Cluster), c.runs[i].sectors);
            EXPECT_EQ(NtRunIsSparse(out[i]), c.runs[i].sparse);
            // Steps are relative, so the position is carried from run to run, holes included. A
            // hole must leave it unchanged: after the hole in the middle, the step of 10h clusters
            // counts from the run before it, giving base + 0x80.
            pos = NtRunPosition(pos, out[i], c.spc);
            if (!c.runs[i].sparse) {
                EXPECT_EQ(pos, c.runs[i].pos) << i;
            }
            total += out[i].Cluster;
        }
        // The returned sum includes holes, as they are part of the file's length.
        EXPECT_EQ(sum, total);
    }
}

TEST(NtRunList, StoredFieldsAndStoreForm)
{
    // 21 18 34 56: 18h clusters at 5634h, then a step of -10h clusters.
    Rec r;
    // Two runs in a volume of 2 sectors per cluster: 18h clusters become 30h sectors and 10h
    // become 20h.
    const uint32_t a = r.NonResident(0x80, {0x21, 0x18, 0x34, 0x56, 0x11, 0x10, 0xF0, 0x00});
    std::vector<uint8_t> b = r.Done();
    NTFileSys v;
    v.SetGeometry({uint16_t(2), 0, 0});
    ROFFSET ro;
    v.CalculateRoffset(b.data(), ro);
    ASSERT_EQ(ro.RunStart, a + 0x40);
    uint16_t h = AllocateMemory(4);
    uint32_t count = 1;  // appends after an existing entry
    // InterpretFat moves RunStart through the pointer, so each call below works on a copy and the
    // original stays usable.
    ROFFSET copy = ro;
    EXPECT_EQ(v.InterpretFat(b.data(), &copy, &h, &count), 0x30u + 0x20u);
    EXPECT_EQ(count, 3u);
    // The runs take 4 + 3 bytes, and the position stops on the end mark.
    EXPECT_EQ(copy.RunStart, a + 0x40 + 7);
    mft e[2];
    static_assert(sizeof(mft) == 20, "a stored run is 20 bytes");
    // Reading starts one entry in, because the count of 1 made the new runs go behind entry 0.
    RestoreFromXMS(h, e, sizeof(mft), 2 * sizeof(mft));
    EXPECT_EQ(uint32_t(e[0].Cluster), 0x30u);
    // Unlike the length, the offset is stored in clusters, just as it stands in the list.
    EXPECT_EQ(uint32_t(e[0].next_position), 0x5634u);
    EXPECT_EQ(int(e[0].sec_no), 2);
    EXPECT_EQ(char(e[0].Start_decision), 'S');
    // The step of -10h is kept as its plain byte F0h. The width stored in sec_no is needed to read
    // its sign later.
    EXPECT_EQ(uint32_t(e[1].next_position), 0xF0u);
    EXPECT_EQ(int(e[1].sec_no), 1);
    EXPECT_EQ(char(e[1].Start_decision), 'M');
    ReleaseMemory(h);

    // The working-memory form decodes the same runs; a list whose first header
    // is invalid gives none.
    copy = ro;
    EXPECT_EQ(v.InterpretFat(b.data(), &copy).size(), 2u);
    copy = ro;
    b[a + 0x40] = 0x50;  // length width 0
    EXPECT_TRUE(v.InterpretFat(b.data(), &copy).empty());
}

}  // namespace

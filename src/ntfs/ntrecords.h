// The records the volume engine's tables hold and the helpers over them:
// the run table entry, the attribute walk, fix-ups, extents and links, the
// pool's directory entry, the tree node and the found volume. Their layouts
// are fixed (they are stored k x size bytes into store tables).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/le.h"
#include "util/packed.h"

// ---- records: run table entry, attribute locator result, extension list ----
// One run of a run list, 20 bytes; every run table (the MFT's, a directory's
// index allocation, a file's data) is an array of these at index x 20.
// Lengths and positions are 64-bit: a volume may hold more than 2^32
// clusters, and lie anywhere on a disk of up to 2^64 bytes.
struct mft {
    PackedU16 next;           // not used in stored tables
    PackedU64 Cluster;        // run length in sectors (clusters x sectors per cluster)
    PackedU64 next_position;  // the run's offset field in clusters, zero-extended
                              // from sec_no bytes
    uint8_t sec_no;           // width of the offset field, 1..8; 0 = a sparse run
                              // (a hole that reads as zeros; the position does
                              // not move)
    char Start_decision;      // 'S' first run of its run list, 'M' later runs
};
static_assert(sizeof(mft) == 20 && alignof(mft) == 1, "run table entry is 20 packed bytes");

// Where a record's data or index lies (result of CalculateRoffset).
struct ROFFSET {
    uint16_t RunStart = 0;      // run list (non-resident), data attribute header
                                // (resident data) or first index entry of the
                                // index root (resident index); 0 = nothing
    uint8_t Resident = 0;       // 1 = inside the record
    char Type = 'i';            // 'D' directory, 'F' file, 'i' neither
    uint16_t OffSetOf0x90 = 0;  // directory with an index allocation: first
                                // entry of its index root, 0 when it holds none
    uint8_t Compressed = 0;     // standard information marks the file compressed
    uint16_t AttrEnd = 0;       // end (exclusive) of the attribute holding
                                // RunStart; 0 = the record's end (1024)
};

// One attribute header found by the bounded attribute walk (NtNextAttribute).
struct NtAttr {
    uint16_t off = 0;          // offset of the header in the record
    uint16_t len = 0;          // its length; off + len <= the record's end
    uint8_t type = 0;          // low byte of the type: 10h, 20h, 30h, 80h, 90h, A0h ...
    uint8_t nonResident = 0;   // byte 8 of the header
    uint8_t nameLen = 0;       // characters of the attribute's name
    uint16_t valueOff = 0;     // resident: offset of the value in the record,
                               // 0 when the value does not lie inside the attribute
    uint32_t valueLen = 0;     // resident: length of the value (0 with valueOff 0)
    uint16_t runListOff = 0;   // non-resident: offset of the run list in the
                               // record, 0 when it does not lie inside the attribute
};

// The engine counts the disk in 512-byte sectors whatever the disk's own
// sector size (a 4 KiB sector is 8 of them). An MFT record is 1 KiB or
// larger (up to 4 KiB, with 4 KiB sectors): its size is the volume's
// (NTFileSys::RecordBytes), and every buffer that holds one has room for the
// largest.
constexpr unsigned kSectorBytes = 512;
constexpr unsigned kMftRecordBytes = 1024;      // the usual record
constexpr unsigned kMaxRecordBytes = 4096;      // the largest, and every record buffer's size
constexpr unsigned kMaxIndexBlockBytes = 65536; // the largest index block read

// Where a record is read from (NTFileSys::PlanRecordRead): its sectors in
// one piece, or two when it is split over two runs (absolute sectors of the
// drive), the bytes its fix-up covers and the bytes read (the buffer is zero
// past them).
struct NtRecordRead {
    uint8_t drive = 0;
    uint8_t pieces = 0;
    uint64_t lba[2] = {};
    uint32_t count[2] = {};
    uint32_t fixupBytes = 0;
    uint32_t ownBytes = 0;
};

// Sectors around the last record one thread read with ReadPlannedRecord,
// kept by that thread: once its reads go from a record to the next, the
// following ones are read in one piece (the records of a directory's files
// are mostly neighbours). A piece that cannot be read whole is not tried
// again for the records inside it, which are then read one by one.
struct NtRecordWindow {
    static constexpr uint32_t kSectors = 128;  // 64 KiB
    uint8_t drive = 0;
    uint64_t first = 0;
    uint32_t count = 0;                 // sectors held (0: none)
    uint64_t lastEnd = ~uint64_t(0);    // the sector after the last record read
    uint64_t failedEnd = 0;             // no window again before this sector
    std::vector<unsigned char> bytes;
};

// The size of a fixed-up record as its header says (its allocated size at
// 1Ch, when that agrees with its update sequence array and is 1, 2 or 4 KiB),
// else 1 KiB. rec must hold kMaxRecordBytes bytes.
unsigned NtRecordBytes(const unsigned char *rec);

// Bounded walk over the attributes of a record (of NtRecordBytes). Start
// with pos = 0; each call yields the next attribute (the first one at the
// offset stored at record offset 14h) and returns true, or returns false at
// the end marker, at an attribute whose length is 0, below 16 or reaches past
// the record, or when the next header would not fit. rec must hold
// kMaxRecordBytes bytes.
bool NtNextAttribute(const unsigned char *rec, uint16_t &pos, NtAttr &a);

// Multi-sector fix-up of a record of `bytes` bytes (a multiple of 512): checks
// the update sequence array (its offset at 04h, its count at 06h, which must
// be bytes / 512 + 1 and lie inside the first sector) and that every
// sector's last two bytes hold the update sequence number (or already the
// saved bytes, so applying it twice changes nothing), then puts the saved
// bytes back. False when the array is unusable or a sector does not match;
// the buffer then is left unchanged.
bool NtFixupRecord(unsigned char *buf, unsigned bytes);
// The fix-up of an MFT record of `bytes` bytes (0: of the size its header
// says, NtRecordBytes): false when it does not begin with "FILE"; a FILE
// record whose sectors do not match its update sequence is marked "BAAD" (as
// NTFS marks damaged records) and false returned. rec must hold
// kMaxRecordBytes bytes.
bool NtFixupFileRecord(unsigned char *rec, unsigned bytes = 0);

// Run position rule: the start (in sectors from the volume's first sector) of
// run entry e, given pos, the start of the run before it in the same table.
// An 'S' entry holds the absolute cluster (unsigned); an 'M' entry a signed
// step from the run before. 64-bit arithmetic that wraps (the decoder keeps
// only runs whose true positions lie in the volume, so the sums are exact).
inline uint64_t NtRunPosition(uint64_t pos, const mft &e, uint64_t spc)
{
    uint64_t off = e.next_position;
    if (e.Start_decision == 'S')
        return spc * off;
    if (e.sec_no >= 1 && e.sec_no < 8 && ((off >> (8 * e.sec_no - 1)) & 1))
        off |= ~((uint64_t(1) << (8 * e.sec_no)) - 1);  // sign-extend
    return pos + spc * off;
}
inline bool NtRunIsSparse(const mft &e) { return e.sec_no == 0; }

// One sector extent of a file's data (16 bytes): its first sector from the
// volume's first sector, and its length in sectors. A hole (a sparse run,
// which reads as zeros) has kSparseExtent as its first sector.
struct newList {
    PackedU64 dwSectorStart;
    PackedU64 dwNoOfSectors;
};
static_assert(sizeof(newList) == 16, "an extent is 16 bytes");
constexpr uint64_t kSparseExtent = ~uint64_t(0);

// One link: a range of sectors of a file's data, from the volume's first
// sector; dwTo is the sector after the range. 16 bytes; a link file (.TAG)
// holds each as two 32-bit numbers, when they fit.
struct tagTags {
    PackedU64 dwFrom;
    PackedU64 dwTo;
};
static_assert(sizeof(tagTags) == 16, "a link is 16 bytes");

// One directory entry of the file pool and of the explorer's list: 44 bytes,
// byte-packed, stored at offset k x 44 of its table.
struct tagNTDIR {
    char bFileName[9];       // 8.3 base, NUL-terminated
    char bExt[4];            // 8.3 extension, NUL-terminated, empty when none
    uint8_t bAttribute;      // 10h directory, 20h file
    PackedU16 wTime;          // DOS time of the name's modification time
    PackedU16 wDate;          // DOS date of the name's modification time
    PackedU32 dwFileSize;     // real size of the data, low 32 bits (NtEntrySize)
    PackedU32 dwParentId;     // record number of the parent directory
    PackedU32 dwFileId;       // record number of the entry
    signed char bIsDeleted;  // found in a record not in use
    signed char bIsSelected; // marked for saving by the explorer
    signed char bIsHanging;  // placeholder of a lost directory
    signed char bOverWritten;// deleted, and some of its clusters are in use again ($Bitmap)
    PackedU32 dwOffset;      // high 32 bits of the size (NtEntrySize)
    PackedU32 dwSectorNo;    // not used
    signed char bIsBroken;   // compressed (NtEntryCompressed)
    signed char bReserved;   // encrypted, from the flags of its index entry (NtEntryEncrypted)
};
static_assert(sizeof(tagNTDIR) == 44 && alignof(tagNTDIR) == 1, "tagNTDIR is 44 packed bytes");

// The size of an entry's data in full: dwFileSize holds its low 32 bits and
// dwOffset, which nothing else uses, its high 32 bits.
inline uint64_t NtEntrySize(const tagNTDIR &e)
{
    return uint64_t(uint32_t(e.dwOffset)) << 32 | uint32_t(e.dwFileSize);
}
inline void NtSetEntrySize(tagNTDIR &e, uint64_t size)
{
    e.dwFileSize = static_cast<uint32_t>(size);
    e.dwOffset = static_cast<uint32_t>(size >> 32);
}

// "BASE.EXT" (or "BASE") of an entry.
std::string NtEntryName(const tagNTDIR &rec);
// Sets bFileName / bExt from an 8.3 name in code page 437.
void NtSetEntryName(tagNTDIR &rec, const std::string &name83);

// Whether an entry is compressed, and encrypted (kept in the record's spare
// last byte, so that "overwritten" can mean what it says).
inline bool NtEntryCompressed(const tagNTDIR &e) { return e.bIsBroken != 0; }
inline void NtSetEntryCompressed(tagNTDIR &e, bool on) { e.bIsBroken = on ? 1 : 0; }
inline bool NtEntryEncrypted(const tagNTDIR &e) { return e.bReserved != 0; }
inline void NtSetEntryEncrypted(tagNTDIR &e, bool on) { e.bReserved = on ? 1 : 0; }

// One node of the explorer's directory tree: 84 bytes, stored at offset
// k x 84 of the tree store, in display order (every expanded node is followed
// by the nodes of its subdirectories).
struct tagTree {
    char bTreeBranches[32];    // branch characters drawn before the name, one per level
    char bName[16];            // 8.3 name, "BASE.EXT" or "BASE", NUL-terminated
    PackedU32 dwId;            // record number of the directory
    PackedU32 dwParentId;      // record number of the parent node's directory
    signed char IsSelected;    // marked for saving
    signed char IsExpanded;    // its children follow it in the store
    uint8_t TreeLevel;         // 0 for the root
    signed char IsLast;        // the last child of its parent
    PackedU32 dwDirChilds;     // pool records under it that are directories
    PackedU32 dwFileChilds;    // the other pool records under it
    PackedU32 dwDeletedChilds; // pool records under it marked deleted
    signed char bIsDeleted;
    signed char IsHanging;     // a lost-directory placeholder
    signed char bOverWritten;
    signed char bIsBroken;     // compressed
    PackedU32 dwSectorNo;
    PackedU32 dwOffset;
};
static_assert(sizeof(tagTree) == 84 && alignof(tagTree) == 1, "tagTree is 84 packed bytes");
// The branch characters (code page 437).
constexpr char kTreeVertical = char(0xB3), kTreeBranch = char(0xC3), kTreeLastBranch = char(0xC0);

// One volume found by the logical drive search: 17 bytes, packed, stored at
// offset k x 17 of the found-volume list.
struct tagSearchedDrive {
    PackedU64 dwBootSectorPosition;  // absolute sector of the volume's first sector
    PackedU64 dwPartitionSize;       // the boot sector's sector count, in 512-byte sectors
    uint8_t bReserved;               // 0
};
static_assert(sizeof(tagSearchedDrive) == 17 && alignof(tagSearchedDrive) == 1,
              "a found volume is 17 packed bytes");

// How far the drive search goes: the quick pass over the places where
// volumes usually begin, or that and then every sector of the disk.
enum class NtSearchDepth : uint8_t { kQuick, kFull };

// What became of a volume being opened (LoadVolume).
enum class NtLoad {
    kLoaded,        // the pool exists: the volume can be explored
    kNoBootSector,  // neither boot sector was usable (its box was shown)
    kNoPool,        // no pool could be built ("Invalid Partition/Partition Entries")
    kFatal,         // the loading had to stop (HadFatalError)
};

// The file pool's lookup tables (ntpoolindex.h): entries by parent, directory
// entries by record number, names by directory, the listing in progress.
struct NtPoolIndex;
struct NtPoolIndexDeleter {
    void operator()(NtPoolIndex *p) const;
};
// AppendPoolEntry's result when the entry was not stored.
constexpr uint32_t kPoolNotStored = 0xFFFFFFFFu;
// "Any directory" for the name queries of records with several names.
constexpr uint32_t kAnyParent = 0xFFFFFFFFu;

// Physical disk access by BIOS drive number and absolute sector (512-byte
// sectors, 32-bit LBA), and the partition table walk. Read-only: every caller
// passes the write flag as 0, and the write functions of the BIOS stand-in
// always fail.
#pragma once
#include <cstdint>

// ---- records of the free functions (working memory only, never stored) ----
struct tagDiskParas {
    uint8_t bDrive;   // BIOS drive number
    int16_t iCyls;    // highest cylinder number
    uint8_t bSides;   // heads
    uint8_t bSpt;     // sectors per track
};

struct tagCHS {
    int16_t iCyl;
    uint8_t bHead;
    uint8_t bSec;     // 1-based
};

struct tagDiskLogicalToCHSInfo {
    tagCHS *pCHS;           // filled by PhysicalSectors
    tagDiskParas *pParas;   // geometry of the drive
    uint32_t dwSector;      // LBA
};

// One BIOS hard disk: drive number, geometry, total sectors, extensions.
class PhysDisk {
public:
    PhysDisk();

    // Selects a drive and loads its geometry (function 48h when the drive has
    // the extensions, else function 08h). Nonzero when the query succeeded.
    signed char SetDisk(unsigned char drive);
    uint8_t GetDiskNo() const { return DiskNo; }
    uint32_t GetTotalSectors() const { return TotalNoOfSectors; }
    // Function 41h for DiskNo.
    signed char GetExtension();
    // Geometry from function 08h; the fields are set even when it fails.
    signed char GetParas();
    // Geometry from function 48h; on failure nothing changes and 0 returns.
    signed char GetExtendedParameters();

    // The geometry rules applied to a BIOS answer (the pure halves of
    // GetParas and GetExtendedParameters).
    // Function 08h registers: CH, CL (bits 6-7 = cylinder bits 8-9, bits 0-5 =
    // sectors per track), DH (highest head).
    void TakeParas(uint8_t ch, uint8_t cl, uint8_t dh);
    // The 30-byte drive parameter buffer of function 48h.
    void TakeExtendedParameters(const uint8_t *buffer);

    // LBA -> Cyl, Head, Sec with Sides and Spt. With a zero geometry the
    // result is cylinder 0, head 0, sector 0, which no CHS read accepts.
    void PhysicalSectors(unsigned long lba);
    // Cylinder, head, sector -> LBA with Sides and Spt (32-bit arithmetic,
    // cylinder sign-extended).
    uint32_t LongSectorNo(int cyl, unsigned char head, unsigned char sec);

    // Transfers `count` sectors with up to three attempts: 1 = success. On the
    // extended path each failed attempt fills the whole buffer with F6h.
    signed char DiskIO(unsigned long lba, int count, void *buffer, signed char write);
    // One extended transfer (function 42h, or 43h when `write`): 1 = success.
    signed char ExtendedIO(unsigned long lba, int count, void *buffer, signed char write);

    int16_t Cyls;              // highest cylinder (08h) or cylinder count (48h)
    uint8_t Sides;             // heads per cylinder
    uint8_t Spt;               // sectors per track
    uint32_t TotalNoOfSectors;
    uint32_t dwCurrentSector;  // kept at 0
    int16_t Cyl;               // of the last LBA converted by PhysicalSectors
    uint8_t Head;
    uint8_t Sec;               // 1-based
    uint8_t DiskNo;            // 80h + index
    signed char ExtensionsPresent;
};

// ---- free functions: the transfers of the volume engine ----

// Function 41h for any drive: 1 when the extended functions are present.
signed char GetExtension(unsigned char drive);
// Fills iCyls, bSides, bSpt for p->bDrive from function 08h (set from the
// registers even when the call fails).
void GetDiskParameters(tagDiskParas *p);
// p->dwSector -> *p->pCHS with *p->pParas (zero geometry gives sector 0).
void PhysicalSectors(tagDiskLogicalToCHSInfo *p);
// One extended transfer (writes when `write` is nonzero; writes always fail).
signed char ExtendedRead(unsigned char drive, unsigned long lba, int count,
                         unsigned char *buffer, signed char write);
// Reads `count` sectors at absolute `lba` of `drive`: with the extensions up to
// three attempts (the buffer is not filled on failure), else one CHS attempt.
// The third argument is not examined. 1 = success, 0 = failure; no message.
signed char DiskIO(unsigned char drive, unsigned long lba, unsigned long unused, int count,
                   void *buffer, signed char write);

// ---- partition tables ----

// One partition offered for selection; a node of the list of util/list.h
// (the first two fields are the links). The caller frees the list with
// DeleteList(head, nullptr).
struct tagQuorvelDriveInfo {
    tagQuorvelDriveInfo *prev;
    tagQuorvelDriveInfo *next;
    uint32_t dwStartSector;   // absolute LBA of the partition's boot sector
    uint32_t dwNoOfSectors;   // length in sectors, as the table entry gives it
    uint8_t bType;            // partition type byte (07h for a GUID table's NTFS partitions)
    // The same first sector and length in full. A GUID partition table counts
    // sectors in 64 bits; where a value does not fit, the 32-bit field above
    // holds FFFFFFFFh.
    uint64_t qwStartSector;
    uint64_t qwNoOfSectors;
};

// True when a partition reaches past what a 32-bit sector number addresses
// (its first or last sector above FFFFFFFFh): such a volume is not opened.
bool DriveBeyond32Bit(const tagQuorvelDriveInfo *drive);

// The types the volume selection asks for, zero-terminated: 07h, 87h, 86h.
inline constexpr unsigned char kNtfsPartitionTypes[] = {0x07, 0x87, 0x86, 0};

// Walks the master boot record and the chain of extended boot records of
// `disk` (already SetDisk) and returns the list of partitions whose type is in
// the zero-terminated `types`, in table order, or null when there is none. A
// chain that comes back to a record already read is cut. A disk whose sector
// 0 is itself an NTFS boot sector gives one node at sector 0 (type 07h, its
// total sectors + 1) when 07h is asked for. A master boot record with an
// entry of type EEh protects a GUID partition table: its NTFS partitions are
// listed instead (gpt.h, when 07h is asked for), and when neither copy of
// that table is usable the result is null.
tagQuorvelDriveInfo *ReturnLogicalDrivesList(PhysDisk *disk, const unsigned char *types);
// Bytes 8-11 of a 16-byte table entry.
uint32_t ReturnRelativeSector(const unsigned char *entry);
// Bytes 8-11 into start, bytes 12-15 into size.
void ReturnPartitionInformation(const unsigned char *entry, unsigned long &start,
                                unsigned long &size);

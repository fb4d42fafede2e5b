// Physical disk access by BIOS drive number and absolute sector, and the
// partition table walk. Sector numbers are 64-bit and count 512-byte units
// whatever the disk's own sector size (a 4 KiB sector is eight of them), so a
// disk of up to 2^64 bytes is addressed throughout. Read-only: every caller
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
    uint64_t qwSector;      // LBA
};

// One BIOS hard disk: drive number, geometry, total sectors, extensions.
class PhysDisk {
public:
    PhysDisk();

    // Selects a drive and loads its geometry (function 48h when the drive has
    // the extensions, else function 08h). Nonzero when the query succeeded.
    signed char SetDisk(unsigned char drive);
    uint8_t GetDiskNo() const { return DiskNo; }
    uint64_t GetTotalSectors() const { return TotalNoOfSectors; }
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
    // result is cylinder 0, head 0, sector 0, which no CHS read accepts; the
    // cylinder of an LBA past what CHS reaches is narrowed to 16 bits.
    void PhysicalSectors(uint64_t lba);
    // Cylinder, head, sector -> LBA with Sides and Spt (32-bit arithmetic,
    // cylinder sign-extended: no CHS address needs more).
    uint64_t LongSectorNo(int cyl, unsigned char head, unsigned char sec);

    // Transfers `count` sectors with up to three attempts: 1 = success. On the
    // extended path each failed attempt fills the whole buffer with F6h.
    signed char DiskIO(uint64_t lba, int count, void *buffer, signed char write);
    // One extended transfer (function 42h, or 43h when `write`) with the full
    // 64-bit LBA in the packet: 1 = success.
    signed char ExtendedIO(uint64_t lba, int count, void *buffer, signed char write);

    int16_t Cyls;              // highest cylinder (08h) or cylinder count (48h)
    uint8_t Sides;             // heads per cylinder
    uint8_t Spt;               // sectors per track
    // Sectors of the disk: from function 48h the whole 64-bit count; from
    // function 08h cylinders x heads x sectors (which never exceeds 32 bits).
    uint64_t TotalNoOfSectors;
    uint64_t dwCurrentSector;  // kept at 0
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
// p->qwSector -> *p->pCHS with *p->pParas (zero geometry gives sector 0).
void PhysicalSectors(tagDiskLogicalToCHSInfo *p);
// One extended transfer (writes when `write` is nonzero; writes always fail).
signed char ExtendedRead(unsigned char drive, uint64_t lba, int count,
                         unsigned char *buffer, signed char write);
// Reads `count` sectors at absolute `lba` of `drive`: with the extensions up to
// three attempts (the buffer is not filled on failure), else one CHS attempt.
// The third argument is not examined. 1 = success, 0 = failure; no message.
signed char DiskIO(unsigned char drive, uint64_t lba, uint64_t unused, int count,
                   void *buffer, signed char write);

// ---- partition tables ----

// One partition offered for selection; a node of the list of util/list.h
// (the first two fields are the links). The caller frees the list with
// DeleteList(head, nullptr). Sectors are 512-byte units (on a disk of 4 KiB
// sectors the table's numbers times eight).
struct tagQuorvelDriveInfo {
    tagQuorvelDriveInfo *prev;
    tagQuorvelDriveInfo *next;
    // The first sector and the length, saturated: a value that does not fit
    // in 32 bits is FFFFFFFFh here. Only the 64-bit fields below are exact.
    uint32_t dwStartSector;
    uint32_t dwNoOfSectors;
    uint8_t bType;            // partition type byte (07h for a GUID table's NTFS partitions)
    // The absolute first sector of the partition (its boot sector) and its
    // length in sectors, in full.
    uint64_t qwStartSector;
    uint64_t qwNoOfSectors;
};

// True when a partition reaches past what a 32-bit sector number addresses
// (its first or last sector above FFFFFFFFh).
bool DriveBeyond32Bit(const tagQuorvelDriveInfo *drive);

// The types the volume selection asks for, zero-terminated: 07h, 87h, 86h.
inline constexpr unsigned char kNtfsPartitionTypes[] = {0x07, 0x87, 0x86, 0};

// Walks the partition tables of `disk` (already SetDisk) and returns the list
// of partitions whose type is in the zero-terminated `types`, in table order,
// or null when there is none. Table LBAs count sectors of the disk's own size
// (BiosDriveSectorBytes) and are converted to 512-byte units.
//  - A disk whose sector 0 is itself an NTFS boot sector gives one node at
//    sector 0 (type 07h, its total sectors + 1) when 07h is asked for.
//  - A master boot record with an entry of type EEh protects a GUID partition
//    table: its NTFS partitions are listed instead (gpt.h, when 07h is asked
//    for), and when neither copy of that table is usable the result is null.
//  - Otherwise the master boot record and the chain of extended boot records
//    are walked; a chain that comes back to a record already read is cut.
//    When that finds nothing (sector 0 unreadable, zeroed, or naming no
//    partition asked for), a GUID partition table is looked for all the same,
//    so a disk whose first sectors are lost is listed from its backup header
//    in the last sector.
// `gptCopy` (may be null) gets which copy of a GUID partition table the list
// came from (kGptPrimary, kGptBackup), or kGptNoTable when none was used.
tagQuorvelDriveInfo *ReturnLogicalDrivesList(PhysDisk *disk, const unsigned char *types,
                                             int *gptCopy = nullptr);
// Bytes 8-11 of a 16-byte table entry.
uint32_t ReturnRelativeSector(const unsigned char *entry);
// Bytes 8-11 into start, bytes 12-15 into size.
void ReturnPartitionInformation(const unsigned char *entry, unsigned long &start,
                                unsigned long &size);

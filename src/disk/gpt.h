// GUID partition tables: the header at LBA 1 (or its backup in the disk's
// last LBA), its entry array, and the NTFS partitions listed there. A disk
// carries one when its master boot record holds an entry of type EEh, and
// may still when that record is lost. The table counts LBAs in the disk's
// logical sector size (512 or 4096 bytes, BiosDriveSectorBytes); the list
// made from it counts 512-byte units like the rest of the program.
// Everything read is checked before it is used; sector numbers here are the
// full 64 bits the table records.
#pragma once
#include <cstddef>
#include <cstdint>

class PhysDisk;
struct tagQuorvelDriveInfo;

// The fields of a header that passed GptCheckHeader.
struct GptHeader {
    uint64_t qwMyLba;          // where this header lies
    uint64_t qwAlternateLba;   // where the other copy lies (not trusted)
    uint64_t qwFirstUsableLba;
    uint64_t qwLastUsableLba;
    uint64_t qwEntriesLba;     // first sector of the entry array
    uint32_t dwEntryCount;
    uint32_t dwEntrySize;
    uint32_t dwEntriesCrc;
    uint32_t dwArrayBytes;     // dwEntryCount x dwEntrySize
    uint32_t dwSectorBytes;    // the sector size its LBAs count in
};

// Results of the checks, 0 = usable.
enum : int {
    kGptOk = 0,
    kGptBadSignature,    // not "EFI PART"
    kGptBadHeaderSize,   // outside 92..the sector size
    kGptBadHeaderCrc,
    kGptBadLocation,     // the header does not say it lies where it was read
    kGptBadEntrySize,    // not a multiple of 128, or below 128
    kGptBadEntryCount,   // 0, above kGptMaxEntries, or an array above kGptMaxArrayBytes
    kGptBadArrayPlace,   // the array leaves the disk or covers sector 0 or the header
    kGptBadUsableRange,  // first > last usable, past the disk, or over the header or array
    kGptBadArrayCrc,
};

inline constexpr uint32_t kGptMaxEntries = 16384;
inline constexpr uint32_t kGptMaxArrayBytes = 4u << 20;

// Checks the `sectorBytes` bytes of `sector` read at `lba` of a disk of
// `diskSectors` sectors as a header and, when it is usable, fills `header`.
// LBAs and the disk's size count sectors of `sectorBytes` bytes (a power of
// two, at least 512).
int GptCheckHeader(const unsigned char *sector, uint64_t lba, uint64_t diskSectors,
                   GptHeader &header, uint32_t sectorBytes = 512);
// Checks the CRC of an entry array of `bytes` bytes against a checked header
// (bytes must be at least header.dwArrayBytes).
int GptCheckEntries(const GptHeader &header, const unsigned char *array, size_t bytes);

// What an entry's partition type GUID makes of it: 0 (not offered), or one of
// the two Windows types that hold NTFS volumes.
enum : int { kGptOther = 0, kGptBasicData = 1, kGptRecovery = 2 };
int GptEntryKind(const unsigned char *entry);

// The boot signature and the OEM name "NTFS    " (shared by the MBR walk).
bool IsNtfsBootSector(const unsigned char *sector);

// Which copy of the table ReturnGptDrivesList used.
enum : int { kGptNoTable = 0, kGptPrimary = 1, kGptBackup = 2 };

// Reads the table of `disk` (already SetDisk) in its logical sector size
// (BiosDriveSectorBytes): the primary header and its array, or, when either
// is damaged or gone, the backup header in the last LBA and the array it
// names. Nothing is written or repaired. Returns, in entry order, a node for
// every partition of an offered type whose first sector or backup boot
// sector (in its last LBA) is an NTFS boot sector; entries ending before they
// begin or past the disk are skipped. Null when there is none or no header is
// usable. Nodes carry type 07h, their full first sector and length in
// 512-byte units in the 64-bit fields, and the same values, saturated, in the
// 32-bit ones. `used` (may be null) gets the copy read. The caller frees the
// list with DeleteList(head, nullptr).
tagQuorvelDriveInfo *ReturnGptDrivesList(PhysDisk *disk, int *used = nullptr);

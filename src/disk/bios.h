// The BIOS fixed-disk services (INT 13h) answered over the drive table of
// image.h. Every image has the extended functions; its geometry is 255 heads
// and 63 sectors per track with the total taken from its size. A transfer that
// touches a sector past the end fails as a whole. There is no write path.
#pragma once
#include <cstdint>

// BIOS status codes returned by the CHS functions (AH).
enum : uint8_t {
    kBiosOk = 0x00,
    kBiosBadCommand = 0x01,
    kBiosWriteProtected = 0x03,
    kBiosSectorNotFound = 0x04,
    kBiosUncorrectable = 0x10,
};

// Function 08h: returns the status (0 = success) and the registers CH
// (cylinder bits 0-7), CL (bits 6-7 = cylinder bits 8-9, bits 0-5 = sectors per
// track) and DH (highest head). For a drive that is not attached the status is
// 01h and the registers are 0.
uint8_t BiosGetDriveParameters(uint8_t drive, uint8_t &ch, uint8_t &cl, uint8_t &dh);

// Function 41h with BX = 55AAh: returns true when the carry is clear, with BX
// and CX as the BIOS leaves them (AA55h and bit 0 set for an attached drive).
bool BiosCheckExtensions(uint8_t drive, uint16_t &bx, uint16_t &cx);

// Function 48h: `buffer` is the drive parameter buffer whose first word (its
// size) the caller sets; at least 26 bytes are needed. The CHS fields
// (cylinders, heads, sectors per track) are reported as 0, so the caller takes
// 255 heads and 63 sectors; the total is size / 512 in all 64 bits of its
// field, and 512 bytes per sector: every function here counts 512-byte
// units, whatever the disk's own sector size (BiosDriveSectorBytes). Returns
// true when the carry is clear.
bool BiosGetExtendedParameters(uint8_t drive, uint8_t *buffer);

// Functions 02h / 03h: cylinder (0-1023), head, sector (1-based), count.
// Returns the status, 0 = success. Writes always fail (03h).
uint8_t BiosReadCHS(uint8_t drive, uint16_t cyl, uint8_t head, uint8_t sec, int count,
                    void *buffer);
uint8_t BiosWriteCHS(uint8_t drive, uint16_t cyl, uint8_t head, uint8_t sec, int count,
                     const void *buffer);

// The disk address packet of functions 42h / 43h; the buffer is a plain
// pointer here instead of a segment:offset pair.
struct DiskAddressPacket {
    uint8_t size;       // 10h
    uint8_t reserved;   // 0
    uint16_t count;     // sectors
    void *buffer;
    uint32_t lbaLow;
    uint32_t lbaHigh;   // 0
};

// Functions 42h / 43h: true when the carry is clear. Writes always fail.
bool BiosExtendedRead(uint8_t drive, const DiskAddressPacket *packet);
bool BiosExtendedWrite(uint8_t drive, const DiskAddressPacket *packet);

// The read behind every function above: `count` sectors at `lba`, through the
// drive's read-ahead cache. False when the drive does not exist, count is 0,
// any sector lies past the end, or the image cannot read it.
bool BiosReadSectors(uint8_t drive, uint64_t lba, uint32_t count, void *buffer);

// Total sectors of a drive (its size / 512, truncated), 0 when there is none.
uint64_t BiosDriveSectors(uint8_t drive);

// The logical sector size of a drive, in bytes: the unit its partition tables
// count in. A GUID partition table tells it: the header of one written for
// 4 KiB sectors lies at byte 4096 (LBA 1) and its backup in the last 4096
// bytes, each naming its own LBA in that unit; a header found for 512-byte
// sectors gives 512. Without one, a master boot record tells it when the NTFS
// boot sectors its entries point at lie only where 4 KiB LBAs put them (and
// say so: 4096 bytes per sector), or only where 512-byte LBAs do. Otherwise
// the size the image states (DiskImage::SectorBytes, a power of two from 512
// to 65536; anything else counts as 512). Worked out once per drive; 512 for
// a drive that does not exist.
uint32_t BiosDriveSectorBytes(uint8_t drive);

// The first sector at or after lba that may hold data: past the holes of a
// sparse image (and the unallocated blocks of a container) where the image
// can tell, else lba itself; the drive's sector count when nothing follows.
uint64_t BiosNextDataSector(uint8_t drive, uint64_t lba);
// The first sector at or after lba that lies wholly in a hole, where the
// image can tell; the drive's sector count otherwise. With the one above it
// bounds a run of sectors that may hold data.
uint64_t BiosNextHoleSector(uint8_t drive, uint64_t lba);

// The images behind the BIOS drive numbers: a small interface (size, read at
// an offset) with backends for a raw file or block device, a raw image split
// into pieces, the forensic and virtual-machine containers (E01, VHD, VHDX,
// VMDK, QCOW) through their libraries, and a byte buffer in memory. There is
// no write path: every backend opens its files read-only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DiskImage {
public:
    virtual ~DiskImage() = default;
    virtual uint64_t Size() const = 0;
    // Reads len bytes at offset into buf; false when any byte lies past the
    // end or the read fails.
    virtual bool ReadAt(uint64_t offset, void *buf, size_t len) = 0;
    // The file or device the image was opened from; empty for one held in
    // memory.
    virtual std::string Path() const { return {}; }
    // The logical sector size the container or device states (an E01's bytes
    // per sector, a VHDX's logical sector size, a block device's); 512 where
    // nothing says otherwise.
    virtual uint32_t SectorBytes() const { return 512; }
    // The first offset at or after `offset` that may hold data; Size() when
    // none does. Holes of a sparse file and unallocated blocks of a container
    // are skipped where the backend can tell; elsewhere this is `offset`.
    virtual uint64_t NextData(uint64_t offset) const { return offset < Size() ? offset : Size(); }
    // The first offset at or after `offset` where a hole begins, where the
    // backend can tell; Size() otherwise (everything may be data).
    virtual uint64_t NextHole(uint64_t) const { return Size(); }
    // What the image is, for people: "raw", "block device", "E01", "Ex01",
    // "VHD", "VHDX", "VMDK", "QCOW2", "split raw (3 pieces)".
    virtual std::string Format() const { return "raw"; }
    // Whether ReadAt may be called from several threads at once: true for a
    // backend that keeps no state between reads (a raw file or device read
    // with pread, a buffer in memory).
    virtual bool ConcurrentReads() const { return false; }
};

// Opens a disk image or block device read-only, recognising the format from
// the content: E01/Ex01, VHD (fixed and dynamic), VHDX, VMDK (sparse extent
// or descriptor), QCOW; else a raw image, which may be the first piece of a
// split raw image (disk.001, disk.002, ... or disk.aa, disk.ab, ...) whose
// further pieces are opened with it as one image. On failure returns null
// and sets error to a message naming the path and what is wrong.
std::unique_ptr<DiskImage> OpenImageFile(const std::string &path, std::string &error);

// An image held in memory. Sectors listed in badSectors fail to read, so tests
// can inject unreadable sectors.
std::unique_ptr<DiskImage> MakeMemoryImage(std::vector<uint8_t> bytes,
                                           std::set<uint32_t> badSectors = {});

// The BIOS drive table: drive 80h + i is the i-th image attached.
// Returns the drive number given to the image.
uint8_t BiosAttachDrive(std::unique_ptr<DiskImage> image);
void BiosDetachAll();
int BiosDriveCount();
DiskImage *BiosDriveImage(uint8_t drive);  // null when no such drive

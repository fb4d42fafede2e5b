// The images behind the BIOS drive numbers: a small interface (size, read at
// an offset) with a file or device backend and an in-memory backend. There is
// no write path.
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
    // The logical sector size the container or device states, in bytes: a
    // block device's logical block size, a container's sector size field.
    // 512 for a backend that states none (a raw file), as for most disks.
    virtual uint32_t SectorBytes() const { return 512; }
};

// Opens a file or block device O_RDONLY. On failure returns null and sets
// error to a message naming the path and the reason.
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

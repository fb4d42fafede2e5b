// A file or block device opened read-only: the one place where the sources
// the program examines are opened. There is no write path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The message for a source that cannot be opened: the path and the system's
// reason; for permission denied, on a block device that reading a disk
// device needs root, on a file that this user may not read it.
std::string OpenErrorMessage(const std::string &path, int err, bool device);

// False when nothing is at path (no such file or directory); true otherwise,
// also when something is there that cannot be examined, so that opening it
// then tells why.
bool SourceExists(const std::string &path);

class ReadOnlyFile {
public:
    // Opens path O_RDONLY. A directory, a FIFO or anything else that is not a
    // regular file or a block device is refused. On failure returns null and
    // sets error to a message naming the path and the reason
    // (OpenErrorMessage).
    static std::unique_ptr<ReadOnlyFile> Open(const std::string &path, std::string &error);

    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    uint64_t Size() const { return m_size; }
    // True for a block device, false for a regular file.
    bool IsDevice() const { return m_device; }
    // The logical sector size a block device states (BLKSSZGET); 512 for a
    // regular file.
    uint32_t SectorBytes() const { return m_sectorBytes; }
    // The first offset at or after `offset` that may hold data: for a sparse
    // file the start of the next data extent (SEEK_DATA), Size() when only a
    // hole follows; `offset` itself where the file system cannot tell (and on
    // a device).
    uint64_t NextData(uint64_t offset) const;
    // The first offset at or after `offset` where a hole begins (SEEK_HOLE):
    // Size() when data, or what may be data, goes on to the end.
    uint64_t NextHole(uint64_t offset) const;
    // Reads exactly len bytes at offset; false on an error or when the range
    // is not wholly inside the file.
    bool ReadAt(uint64_t offset, void *buf, size_t len);

private:
    ReadOnlyFile(int fd, uint64_t size, bool device, uint32_t sectorBytes)
        : m_fd(fd), m_size(size), m_device(device), m_sectorBytes(sectorBytes) {}
    int m_fd;
    uint64_t m_size;
    bool m_device;
    uint32_t m_sectorBytes;
};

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
    // Reads exactly len bytes at offset; false on an error or when the range
    // is not wholly inside the file.
    bool ReadAt(uint64_t offset, void *buf, size_t len);

private:
    ReadOnlyFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd;
    uint64_t m_size;
};

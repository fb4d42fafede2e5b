#include "platform/rofile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string OpenErrorMessage(const std::string &path, int err, bool device)
{
    std::string msg = "cannot open " + path + ": " + std::strerror(err);
    if (err == EACCES || err == EPERM)
        msg += device ? " (reading a disk device needs root)"
                      : " (this user may not read the file)";
    return msg;
}

bool SourceExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

namespace {

std::string Reason(const std::string &path, int err)
{
    struct stat st {};
    const bool device = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    return OpenErrorMessage(path, err, device);
}

}  // namespace

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string &path, std::string &error)
{
    error.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // cleared again once the file is known to be a regular file or a disk.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = Reason(path, errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = Reason(path, errno);
        ::close(fd);
        return nullptr;
    }
    uint64_t size = 0;
    uint32_t sectorBytes = 512;
    if (S_ISDIR(st.st_mode)) {
        error = Reason(path, EISDIR);
        ::close(fd);
        return nullptr;
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<uint64_t>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
            error = "cannot read the size of " + path + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        // A device that will not say keeps the usual 512.
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && (logical & (logical - 1)) == 0)
            sectorBytes = static_cast<uint32_t>(logical);
    } else {
        error = "cannot open " + path + ": not a regular file or block device";
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(fd, size, S_ISBLK(st.st_mode), sectorBytes));
}

ReadOnlyFile::~ReadOnlyFile()
{
    ::close(m_fd);
}

uint64_t ReadOnlyFile::NextData(uint64_t offset) const
{
    if (offset >= m_size)
        return m_size;
    if (m_device)
        return offset;
    off_t at = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_DATA);
    if (at < 0)
        // ENXIO: nothing but a hole from offset to the end. Anything else
        // (a file system without SEEK_DATA) says nothing, so all may be data.
        return errno == ENXIO ? m_size : offset;
    return static_cast<uint64_t>(at) < m_size ? static_cast<uint64_t>(at) : m_size;
}

uint64_t ReadOnlyFile::NextHole(uint64_t offset) const
{
    if (offset >= m_size || m_device)
        return m_size;
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_HOLE);
    if (at < 0)
        return m_size;  // cannot tell: all may be data
    return static_cast<uint64_t>(at) < m_size ? static_cast<uint64_t>(at) : m_size;
}

bool ReadOnlyFile::ReadAt(uint64_t offset, void *buf, size_t len)
{
    if (offset > m_size || len > m_size - offset)
        return false;
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = ::pread(m_fd, p, len, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;  // the file shrank under us
        p += n;
        offset += static_cast<uint64_t>(n);
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The two image backends: a file or block device opened read-only, and a
// byte buffer in memory with injectable unreadable sectors.
#include "disk/image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when [offset, offset+len) lies within an image of `size` bytes.
bool InRange(uint64_t offset, size_t len, uint64_t size)
{
    return offset <= size && len <= size - offset;
}

class FileImage final : public DiskImage {
public:
    FileImage(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    ~FileImage() override { ::close(m_fd); }
    FileImage(const FileImage &) = delete;
    FileImage &operator=(const FileImage &) = delete;

    uint64_t Size() const override { return m_size; }

    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (!InRange(offset, len, m_size))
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

private:
    int m_fd;
    uint64_t m_size;
};

class MemoryImage final : public DiskImage {
public:
    MemoryImage(std::vector<uint8_t> bytes, std::set<uint32_t> bad)
        : m_bytes(std::move(bytes)), m_bad(std::move(bad))
    {
    }

    uint64_t Size() const override { return m_bytes.size(); }

    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (!InRange(offset, len, m_bytes.size()))
            return false;
        if (len == 0)
            return true;
        if (!m_bad.empty()) {
            uint64_t first = offset / 512, last = (offset + len - 1) / 512;
            auto it = m_bad.lower_bound(static_cast<uint32_t>(std::min<uint64_t>(first, 0xFFFFFFFFu)));
            if (it != m_bad.end() && *it >= first && *it <= last)
                return false;
        }
        std::memcpy(buf, m_bytes.data() + offset, len);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    std::set<uint32_t> m_bad;
};

std::string Reason(const std::string &path, int err)
{
    std::string msg = "cannot open " + path + ": " + std::strerror(err);
    if (err == EACCES || err == EPERM)
        msg += " (reading a disk device needs root)";
    return msg;
}

}  // namespace

std::unique_ptr<DiskImage> OpenImageFile(const std::string &path, std::string &error)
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
    } else {
        error = "cannot open " + path + ": not a regular file or block device";
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<FileImage>(fd, size);
}

std::unique_ptr<DiskImage> MakeMemoryImage(std::vector<uint8_t> bytes, std::set<uint32_t> badSectors)
{
    return std::make_unique<MemoryImage>(std::move(bytes), std::move(badSectors));
}

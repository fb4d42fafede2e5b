/*
 * Wraps the POSIX descriptor calls behind a plain int handle, with failures reported as -1.
 * Opening lets only regular files through, and the other functions rely on that without checking
 * again. The position is kept by the kernel with the open file, so reads, seeks and rewinds all
 * move the same one.
 */
#include "platform/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>


int TextFileOpen(const char *path)
{
    if (!path || !*path) return -1;
    // O_NONBLOCK keeps the open of a FIFO from waiting; it is dropped again
    // once the file is known to be a regular file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file tested is the file that will be
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

long TextFileRead(int handle, void *buf, size_t len)
{
    if (handle < 0 || (!buf && len)) return -1;
    auto *p = static_cast<uint8_t *>(buf);
    size_t got = 0;
    while (got < len) {
        const ssize_t n = ::read(handle, p + got, len - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes read by earlier passes are not reported, though the position has moved past
            // them.
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long TextFileTell(int handle)
{
    if (handle < 0) return -1;
    const off_t pos = ::lseek(handle, 0, SEEK_CUR);
    return pos < 0 ? -1 : long(pos);
}

long TextFileSize(int handle)
{
    if (handle < 0) return -1;
    struct stat st {};
    return ::fstat(handle, &st) == 0 ? long(st.st_size) : -1;
}

int TextFileSeek(int handle, long pos)
{
    if (handle < 0 || pos < 0) return -1;
    // A position beyond the end is accepted; the next read there returns 0.
    return ::lseek(handle, off_t(pos), SEEK_SET) == off_t(pos) ? 0 : -1;
}

int TextFileRewind(int handle)
{
    if (handle < 0) return -1;
    return ::lseek(handle, 0, SEEK_SET) == 0 ? 0 : -1;
}

void TextFileClose(int handle)
{
    if (handle >= 0) ::close(handle);
}

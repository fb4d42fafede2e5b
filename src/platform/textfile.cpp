#include "platform/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "util/alloc.h"
#include "util/list.h"

int TextFileOpen(const char *path)
{
    if (!path || !*path) return -1;
    // O_NONBLOCK keeps the open of a FIFO from waiting; it is dropped again
    // once the file is known to be a regular file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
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
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

signed char TextFileReadLine(int handle, char *line, int size)
{
    if (size <= 0 || !line) return 0;
    const std::unique_ptr<char[]> buf = TryMakeArray<char>(size_t(size));
    if (!buf) return 0;
    const off_t pos = ::lseek(handle, 0, SEEK_CUR);
    const off_t end = pos >= 0 ? ::lseek(handle, 0, SEEK_END) : -1;
    if (pos < 0 || end < 0 || ::lseek(handle, pos, SEEK_SET) != pos || pos >= end) return 0;
    const long got = TextFileRead(handle, buf.get(), size_t(size));
    if (got <= 0) {
        ::lseek(handle, pos, SEEK_SET);
        return 0;
    }
    const int n = static_cast<int>(got);
    const int used = CopyLine(line, buf.get(), n);
    // A last line without LF that is shorter than the buffer still ends in
    // a NUL, so the caller never reads stale bytes as text.
    if (used == n && n < size && std::memchr(buf.get(), '\n', size_t(n)) == nullptr) line[n] = '\0';
    ::lseek(handle, pos + used, SEEK_SET);
    return 1;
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

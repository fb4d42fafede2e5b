#include "ui/textline.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/textfile.h"
#include "util/alloc.h"
#include "util/list.h"

signed char TextFileReadLine(int handle, char *line, int size)
{
    if (size <= 0 || !line) return 0;
    const std::unique_ptr<char[]> buf = TryMakeArray<char>(size_t(size));
    if (!buf) return 0;
    const long pos = TextFileTell(handle);
    const long end = pos >= 0 ? TextFileSize(handle) : -1;
    if (pos < 0 || end < 0 || pos >= end) return 0;
    const long got = TextFileRead(handle, buf.get(), size_t(size));
    if (got <= 0) {
        TextFileSeek(handle, pos);
        return 0;
    }
    const int n = static_cast<int>(got);
    const int used = CopyLine(line, buf.get(), n);
    // A last line without LF that is shorter than the buffer still ends in
    // a NUL, so the caller never reads stale bytes as text.
    if (used == n && n < size && std::memchr(buf.get(), '\n', size_t(n)) == nullptr) line[n] = '\0';
    TextFileSeek(handle, pos + used);
    return 1;
}

#include "util/list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void *AddToList(void *after, int size)
{
    size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    if (bytes < sizeof(tagListNode))
        bytes = sizeof(tagListNode);
    auto *node = static_cast<tagListNode *>(std::calloc(1, bytes));
    if (!node)
        return nullptr;
    auto *prev = static_cast<tagListNode *>(after);
    if (prev) {
        node->prev = prev;
        node->next = prev->next;
        if (prev->next)
            prev->next->prev = node;
        prev->next = node;
    }
    return node;
}

void DeleteList(void *node, ListNodeAction action)
{
    auto *n = static_cast<tagListNode *>(node);
    while (n) {
        tagListNode *next = n->next;
        if (action)
            action(n);
        std::free(n);
        n = next;
    }
}

signed char SearchArray(const uint16_t *array, uint16_t value)
{
    if (!array)
        return 0;
    for (; *array; ++array)
        if (*array == value)
            return 1;
    return 0;
}

int CopyLine(char *destination, const char *source, int length)
{
    for (int i = 0; i < length; ++i) {
        if (source[i] == '\n') {
            if (i < length - 1 && source[i + 1] == '\r') {
                destination[i] = '\r';
                ++i;
            }
            destination[i] = '\0';
            return i + 1;
        }
        destination[i] = source[i];
    }
    return length > 0 ? length : 0;
}

// read() that retries on EINTR and keeps reading after short reads until
// `len` bytes or the end of the file. -1 on an error.
static long ReadFully(int fd, char *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = ::read(fd, buf + got, len - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

signed char ReadLine(int handle, char *line, int size)
{
    if (size <= 0 || !line)
        return 0;
    char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
    if (!buf)
        return 0;
    signed char result = 0;
    off_t pos = ::lseek(handle, 0, SEEK_CUR);
    off_t end = pos >= 0 ? ::lseek(handle, 0, SEEK_END) : -1;
    if (pos >= 0 && end >= 0 && ::lseek(handle, pos, SEEK_SET) == pos && pos < end) {
        long got = ReadFully(handle, buf, static_cast<size_t>(size));
        if (got > 0) {
            int n = static_cast<int>(got);
            int used = CopyLine(line, buf, n);
            // A last line without LF that is shorter than the buffer still
            // ends in a NUL, so the caller never reads stale bytes as text.
            if (used == n && n < size && std::memchr(buf, '\n', static_cast<size_t>(n)) == nullptr)
                line[n] = '\0';
            ::lseek(handle, pos + used, SEEK_SET);
            result = 1;
        } else {
            ::lseek(handle, pos, SEEK_SET);
        }
    }
    std::free(buf);
    return result;
}

void RemoveTabNFeeds(char *text, int length, int tabWidth)
{
    if (!text || length <= 0)
        return;
    if (tabWidth < 1)
        tabWidth = 1;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            text[i] = ' ';
        } else if (c == '\t') {
            int shift = tabWidth - 1;
            if (shift > 0 && i + 1 < length) {
                // Move text[i+1 .. length-1] right by `shift`, losing what
                // passes the end.
                int keep = length - (i + 1) - shift;
                if (keep > 0)
                    std::memmove(text + i + 1 + shift, text + i + 1, static_cast<size_t>(keep));
            }
            int spaces = tabWidth;
            if (spaces > length - i)
                spaces = length - i;
            std::memset(text + i, ' ', static_cast<size_t>(spaces));
        }
    }
}

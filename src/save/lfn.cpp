#include "save/lfn.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "save/names.h"

namespace {

const char kLfnHeader[] = "Brimlot Long File Name Database ";

uint8_t g_lfnKey[8] = {0x5A, 0xC3, 0x96, 0x3C, 0xA5, 0x69, 0x0F, 0xE1};

// The header every LFN.DAT begins with.
void LfnHeader(unsigned char (&header)[33])
{
    std::memcpy(header, kLfnHeader, 32);
    header[32] = 0x1A;
}

// A new LFN.DAT in dir with its header (never one that is there: EEXIST).
int CreateLfnFile(int dir)
{
    unsigned char header[33];
    LfnHeader(header);
    const int fd = DosCreateFileAt(dir, "LFN.DAT");
    if (fd < 0) return -1;
    if (!DosWrite(fd, header, sizeof header)) {
        const int err = errno;
        DosClose(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

void Encrypt(unsigned char *buff, unsigned int Size)
{
    // Eight bytes at a time, the key laid over them as it repeats.
    uint64_t key;
    std::memcpy(&key, g_lfnKey, sizeof key);
    unsigned i = 0;
    for (; i + 8 <= Size; i += 8) {
        uint64_t v;
        std::memcpy(&v, buff + i, sizeof v);
        v ^= key;
        std::memcpy(buff + i, &v, sizeof v);
    }
    for (; i < Size; i++) buff[i] ^= g_lfnKey[i % 8];
}

bool LfnSetKey(const std::string &hex, std::string &error)
{
    // The message never repeats the value: it is a key.
    if (hex.size() != 16) {
        error = "QUORVEL_LFN_KEY must be 16 hexadecimal digits (8 bytes), not " +
                std::to_string(hex.size()) + " characters";
        return false;
    }
    uint8_t key[8];
    for (size_t i = 0; i < 8; i++) {
        unsigned v = 0;
        for (size_t j = 0; j < 2; j++) {
            const char c = hex[2 * i + j];
            int d = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) {
                error = "QUORVEL_LFN_KEY must be 16 hexadecimal digits (8 bytes): character " +
                        std::to_string(2 * i + j + 1) + " is not one";
                return false;
            }
            v = v * 16 + unsigned(d);
        }
        key[i] = uint8_t(v);
    }
    std::memcpy(g_lfnKey, key, sizeof key);
    return true;
}

void LfnRecord(const std::string &lfn, const char *dos, unsigned char (&rec)[272])
{
    std::memset(rec, 0, sizeof rec);
    // (at most 255 bytes, cut before a character that would not fit whole)
    size_t n = lfn.size();
    if (n > 255) {
        n = 255;
        while (n > 0 && (uint8_t(lfn[n]) & 0xC0) == 0x80) n--;
    }
    std::memcpy(rec, lfn.data(), n);
    std::memcpy(rec + 256, dos, strnlen(dos, 15));
    Encrypt(rec, sizeof rec);
}

int OpenLFNInfoFileAt(int dir)
{
    unsigned char header[33];
    LfnHeader(header);
    int fd = DosOpenFileAt(dir, "LFN.DAT");
    if (fd >= 0) {
        // Records are appended only to a long-name database: a file of
        // another kind under that name is left as it is.
        unsigned char have[33];
        if (DosReadAt(fd, have, sizeof have, 0) && std::memcmp(have, header, sizeof have) == 0 &&
            DosSeekToEnd(fd))
            return fd;
        DosClose(fd);
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) {
        // A link, a directory or a device by that name is never written through.
        if (errno == ELOOP || errno == EINVAL || errno == EISDIR) errno = EEXIST;
        return -1;
    }
    return CreateLfnFile(dir);
}

int OpenLFNInfoFileInNewDir(int dir)
{
    const int fd = CreateLfnFile(dir);
    return fd < 0 && errno == EEXIST ? OpenLFNInfoFileAt(dir) : fd;
}

int OpenLFNInfoFile()
{
    const int dir = DosOpenTargetDir(".");
    if (dir < 0) return -1;
    const int fd = OpenLFNInfoFileAt(dir);
    const int err = errno;
    DosClose(dir);
    errno = err;
    return fd;
}

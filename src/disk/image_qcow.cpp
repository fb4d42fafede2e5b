// QCOW images (versions 1, 2 and 3, compressed clusters too) through
// libqcow, opened read-only. An overlay is read with its chain of QCOW
// backing files, one cluster per library call: the library, asked for a range
// that starts in a cluster the overlay leaves to its backing file, reads the
// whole rest of the range from the backing file, also the overlay's own
// clusters after it. An encrypted image is refused, as nothing here can ask
// for its password.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/image_backends.h"
#include "util/sharedlib.h"
#include "platform/rofile.h"

#ifdef QUORVEL_HAVE_LIBQCOW
#include <libqcow.h>

namespace {

// The functions of the library this backend calls, found in it when the
// first image of its format is opened.
#define QUORVEL_LIBQCOW_FUNCTIONS(X) \
    X(libqcow_error_backtrace_sprint) \
    X(libqcow_error_free) \
    X(libqcow_file_close) \
    X(libqcow_file_free) \
    X(libqcow_file_get_encryption_method) \
    X(libqcow_file_get_format_version) \
    X(libqcow_file_get_media_size) \
    X(libqcow_file_get_utf8_backing_filename) \
    X(libqcow_file_get_utf8_backing_filename_size) \
    X(libqcow_file_initialize) \
    X(libqcow_file_open) \
    X(libqcow_file_read_buffer_at_offset) \
    X(libqcow_file_set_parent_file)
QUORVEL_LIBRARY_POINTERS(QUORVEL_LIBQCOW_FUNCTIONS)

bool FindFunctions(const SharedLibrary &library, std::string &error)
{
    return QUORVEL_FIND_FUNCTIONS(QUORVEL_LIBQCOW_FUNCTIONS);
}

std::string Reason(libqcow_error_t *&err)
{
    char text[2048] = {};
    if (err) {
        libqcow_error_backtrace_sprint(err, text, sizeof text);
        libqcow_error_free(&err);
    }
    std::string line = InnermostReason(text);
    return line.empty() ? "the library gives no reason" : line;
}

void Release(libqcow_file_t *&file)
{
    if (!file) return;
    libqcow_file_close(file, nullptr);
    libqcow_file_free(&file, nullptr);
}

// The files of one image, the image first and each backing file after the
// overlay on it.
struct Chain {
    std::vector<libqcow_file_t *> files;
    std::vector<std::string> paths;
    ~Chain()
    {
        for (libqcow_file_t *&f : files) Release(f);
    }
};

class QcowImage final : public DiskImage {
public:
    QcowImage(std::unique_ptr<Chain> chain, std::string path, uint32_t version, uint64_t size, uint64_t step)
        : m_chain(std::move(chain)), m_path(std::move(path)), m_version(version), m_size(size), m_step(step) {}

    uint64_t Size() const override { return m_size; }
    std::string Path() const override { return m_path; }
    std::string Format() const override { return m_version == 1 ? "QCOW" : "QCOW2"; }

    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (!InImageRange(offset, len, m_size))
            return false;
        auto *out = static_cast<uint8_t *>(buf);
        while (len > 0) {
            const size_t want = m_step ? static_cast<size_t>(std::min<uint64_t>(len, m_step - offset % m_step)) : len;
            libqcow_error_t *err = nullptr;
            ssize_t n = libqcow_file_read_buffer_at_offset(m_chain->files.front(), out, want,
                                                           static_cast<off64_t>(offset), &err);
            if (err) libqcow_error_free(&err);
            if (n <= 0)
                return false;
            out += n;
            offset += static_cast<uint64_t>(n);
            len -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    std::unique_ptr<Chain> m_chain;
    std::string m_path;
    uint32_t m_version;
    uint64_t m_size;
    uint64_t m_step;  // the cluster size when reads go cluster by cluster, else 0
};

uint32_t Be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The cluster size the header of the QCOW file at path states (version 1:
// a byte at 32; later versions: a big-endian word at 20); 0 when unreadable.
uint64_t ClusterBytes(const std::string &path)
{
    std::string ignored;
    std::unique_ptr<ReadOnlyFile> f = ReadOnlyFile::Open(path, ignored);
    uint8_t h[36] = {};
    if (!f || !f->ReadAt(0, h, sizeof h)) return 0;
    const uint32_t bits = Be32(h + 4) == 1 ? h[32] : Be32(h + 20);
    return bits >= 9 && bits <= 30 ? uint64_t(1) << bits : 0;
}

std::string BackingName(libqcow_file_t *file)
{
    size_t size = 0;
    if (libqcow_file_get_utf8_backing_filename_size(file, &size, nullptr) != 1 || size <= 1) return {};
    std::vector<uint8_t> name(size);
    if (libqcow_file_get_utf8_backing_filename(file, name.data(), name.size(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char *>(name.data()));
}

// True when the file at path starts as a QCOW image does.
bool LooksLikeQcow(const std::string &path)
{
    std::string ignored;
    std::unique_ptr<ReadOnlyFile> f = ReadOnlyFile::Open(path, ignored);
    uint8_t magic[4] = {};
    return f && f->ReadAt(0, magic, sizeof magic) && std::memcmp(magic, "QFI\xfb", 4) == 0;
}

// Opens path and its backing files into chain (path's file at
// chain.files[depth]). On failure sets error to the reason, without the
// "cannot open PATH" of the image the user named.
bool OpenInto(Chain &chain, const std::string &path, int depth, std::string &error)
{
    libqcow_file_t *file = nullptr;
    libqcow_error_t *err = nullptr;
    if (libqcow_file_initialize(&file, &err) != 1) {
        error = "not a readable QCOW image (" + Reason(err) + ")";
        return false;
    }
    chain.files.push_back(file);
    chain.paths.push_back(path);
    if (libqcow_file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &err) != 1) {
        error = "not a readable QCOW image (" + Reason(err) + ")";
        return false;
    }
    uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
    if (libqcow_file_get_encryption_method(file, &method, &err) != 1) {
        error = "not a readable QCOW image (" + Reason(err) + ")";
        return false;
    }
    if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
        error = std::string("an encrypted QCOW image (") + (method == LIBQCOW_ENCRYPTION_METHOD_LUKS ? "LUKS" : "AES") +
                "); quorvel reads no encrypted images: decrypt it first (qemu-img convert)";
        return false;
    }
    const std::string named = BackingName(file);
    if (named.empty()) return true;
    if (depth + 1 >= kMaxParentDepth) {
        error = "its chain of backing files is longer than " + std::to_string(kMaxParentDepth) + " (a loop?)";
        return false;
    }
    std::string tried;
    for (const std::string &candidate : ParentCandidates(path, named)) {
        if (!SourceExists(candidate)) {
            tried += (tried.empty() ? "" : ", ") + candidate;
            continue;
        }
        if (!LooksLikeQcow(candidate)) {
            error = "its backing file " + candidate + " is not a QCOW image, and only QCOW backing files are read";
            return false;
        }
        std::string why;
        if (!OpenInto(chain, candidate, depth + 1, why)) {
            error = "its backing file " + candidate + " cannot be opened: " + why;
            return false;
        }
        if (libqcow_file_set_parent_file(file, chain.files[depth + 1], &err) != 1) {
            error = "its backing file " + candidate + " does not fit it (" + Reason(err) + ")";
            return false;
        }
        return true;
    }
    error = "an overlay whose backing file " + named + " is not there (looked for " + tried + ")";
    return false;
}

std::unique_ptr<DiskImage> Open(const std::string &path, std::string &error)
{
    auto chain = std::make_unique<Chain>();
    std::string why;
    if (!OpenInto(*chain, path, 0, why)) {
        error = "cannot open " + path + ": " + why;
        return nullptr;
    }
    size64_t size = 0;
    uint32_t version = 0;
    libqcow_error_t *err = nullptr;
    if (libqcow_file_get_media_size(chain->files.front(), &size, &err) != 1 ||
        libqcow_file_get_format_version(chain->files.front(), &version, &err) != 1) {
        error = "cannot open " + path + ": a QCOW image whose size cannot be read (" + Reason(err) + ")";
        return nullptr;
    }
    // The smallest cluster of the chain bounds each read; an image alone
    // reads in one call.
    uint64_t step = 0;
    if (chain->files.size() > 1) {
        for (const std::string &p : chain->paths) {
            const uint64_t c = ClusterBytes(p);
            if (c == 0) step = 512;
            else if (step == 0 || c < step) step = c;
        }
    }
    return std::make_unique<QcowImage>(std::move(chain), path, version, size, step);
}

}  // namespace

std::unique_ptr<DiskImage> OpenQcowImage(const std::string &path, std::string &error)
{
    const std::string &unloaded = SharedLibrary::LoadOnce<FindFunctions>(QUORVEL_LIBQCOW_SONAME);
    if (!unloaded.empty()) {
        error = "cannot open " + path + ": it is a QCOW image, which cannot be read here: " + unloaded;
        return nullptr;
    }
    return Open(path, error);
}

#else

std::unique_ptr<DiskImage> OpenQcowImage(const std::string &path, std::string &error)
{
    error = "cannot open " + path + ": it is a QCOW image, which this build cannot read (it was built without libqcow)";
    return nullptr;
}

#endif

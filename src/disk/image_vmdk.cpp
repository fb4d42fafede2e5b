// VMDK images (monolithic or split sparse extents, stream-optimized, flat
// extents behind a text descriptor, ESX "COWD" sparse extents) through
// libvmdk, opened read-only. The extents a descriptor lists are looked for in
// its own directory; the one extent of a monolithic sparse image is the file
// itself, whatever name its embedded descriptor gives (images get renamed);
// a child image (a snapshot) is read with its chain of parents.
#include <cstring>
#include <string>
#include <vector>

#include "disk/image_backends.h"
#include "util/sharedlib.h"
#include "platform/rofile.h"

#ifdef QUORVEL_HAVE_LIBVMDK
#include <libvmdk.h>

namespace {

// The functions of the library this backend calls, found in it when the
// first image of its format is opened.
#define QUORVEL_LIBVMDK_FUNCTIONS(X) \
    X(libvmdk_error_backtrace_sprint) \
    X(libvmdk_error_free) \
    X(libvmdk_extent_descriptor_free) \
    X(libvmdk_extent_descriptor_get_type) \
    X(libvmdk_handle_close) \
    X(libvmdk_handle_free) \
    X(libvmdk_handle_get_extent_descriptor) \
    X(libvmdk_handle_get_media_size) \
    X(libvmdk_handle_get_number_of_extents) \
    X(libvmdk_handle_get_utf8_parent_filename) \
    X(libvmdk_handle_get_utf8_parent_filename_size) \
    X(libvmdk_handle_initialize) \
    X(libvmdk_handle_open) \
    X(libvmdk_handle_open_extent_data_files) \
    X(libvmdk_handle_open_extent_data_files_file_io_pool) \
    X(libvmdk_handle_read_buffer_at_offset) \
    X(libvmdk_handle_set_extent_data_files_path) \
    X(libvmdk_handle_set_parent_handle)
QUORVEL_LIBRARY_POINTERS(QUORVEL_LIBVMDK_FUNCTIONS)

#define QUORVEL_LIBBFIO_FUNCTIONS(X) \
    X(libbfio_file_initialize) \
    X(libbfio_file_set_name) \
    X(libbfio_handle_free) \
    X(libbfio_pool_append_handle) \
    X(libbfio_pool_free) \
    X(libbfio_pool_initialize)
QUORVEL_LIBRARY_POINTERS(QUORVEL_LIBBFIO_FUNCTIONS)

bool FindBfioFunctions(const SharedLibrary &library, std::string &error)
{
    return QUORVEL_FIND_FUNCTIONS(QUORVEL_LIBBFIO_FUNCTIONS);
}

bool FindVmdkFunctions(const SharedLibrary &library, std::string &error)
{
    return QUORVEL_FIND_FUNCTIONS(QUORVEL_LIBVMDK_FUNCTIONS);
}

// "" once libbfio (whose file pool the backend hands libvmdk), the library
// and every function above are found, else why not.
const std::string &LoadFailure()
{
    const std::string &why = SharedLibrary::LoadOnce<FindBfioFunctions>(QUORVEL_LIBBFIO_SONAME);
    return why.empty() ? SharedLibrary::LoadOnce<FindVmdkFunctions>(QUORVEL_LIBVMDK_SONAME) : why;
}

std::string Reason(libvmdk_error_t *&err)
{
    char text[2048] = {};
    if (err) {
        libvmdk_error_backtrace_sprint(err, text, sizeof text);
        libvmdk_error_free(&err);
    }
    std::string line = InnermostReason(text);
    return line.empty() ? "the library gives no reason" : line;
}

void Release(libvmdk_handle_t *&handle)
{
    if (!handle) return;
    libvmdk_handle_close(handle, nullptr);
    libvmdk_handle_free(&handle, nullptr);
}

// The handles of one image, the image first and each parent after its child,
// and the file pools handed to them (freed once no handle reads them).
struct Chain {
    std::vector<libvmdk_handle_t *> handles;
    std::vector<libbfio_pool_t *> pools;
    ~Chain()
    {
        for (libvmdk_handle_t *&h : handles) Release(h);
        for (libbfio_pool_t *&p : pools) libbfio_pool_free(&p, nullptr);
    }
};

class VmdkImage final : public DiskImage {
public:
    VmdkImage(std::unique_ptr<Chain> chain, std::string path, uint64_t size)
        : m_chain(std::move(chain)), m_path(std::move(path)), m_size(size) {}

    uint64_t Size() const override { return m_size; }
    std::string Path() const override { return m_path; }
    std::string Format() const override { return "VMDK"; }

    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (!InImageRange(offset, len, m_size))
            return false;
        auto *out = static_cast<uint8_t *>(buf);
        while (len > 0) {
            libvmdk_error_t *err = nullptr;
            ssize_t n = libvmdk_handle_read_buffer_at_offset(m_chain->handles.front(), out, len,
                                                             static_cast<off64_t>(offset), &err);
            if (err) libvmdk_error_free(&err);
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
    uint64_t m_size;
};

// The parent file name a child image names; "" for none.
std::string ParentName(libvmdk_handle_t *handle)
{
    size_t size = 0;
    if (libvmdk_handle_get_utf8_parent_filename_size(handle, &size, nullptr) != 1 || size <= 1) return {};
    std::vector<uint8_t> name(size);
    if (libvmdk_handle_get_utf8_parent_filename(handle, name.data(), name.size(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char *>(name.data()));
}

uint64_t Le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// True when the file at path is a sparse extent (it starts "KDMV" or
// "COWD").
bool IsSparseExtent(const std::string &path)
{
    std::string ignored;
    std::unique_ptr<ReadOnlyFile> f = ReadOnlyFile::Open(path, ignored);
    uint8_t magic[4] = {};
    return f && f->ReadAt(0, magic, sizeof magic) &&
           (std::memcmp(magic, "KDMV", 4) == 0 || std::memcmp(magic, "COWD", 4) == 0);
}

// True when the image just opened from path is a monolithic sparse one: the
// file is a sparse extent and its descriptor lists one sparse extent.
bool IsMonolithicSparse(libvmdk_handle_t *handle, const std::string &path)
{
    int extents = 0, type = 0;
    if (libvmdk_handle_get_number_of_extents(handle, &extents, nullptr) != 1 || extents != 1) return false;
    libvmdk_extent_descriptor_t *extent = nullptr;
    if (libvmdk_handle_get_extent_descriptor(handle, 0, &extent, nullptr) != 1) return false;
    const bool typed = libvmdk_extent_descriptor_get_type(extent, &type, nullptr) == 1;
    libvmdk_extent_descriptor_free(&extent, nullptr);
    return typed && (type == LIBVMDK_EXTENT_TYPE_SPARSE || type == LIBVMDK_EXTENT_TYPE_VMFS_SPARSE) &&
           IsSparseExtent(path);
}

// Opens the file at path itself as the one extent of handle (read-only).
bool OpenSelfExtent(Chain &chain, libvmdk_handle_t *handle, const std::string &path, std::string &error)
{
    libbfio_pool_t *pool = nullptr;
    libbfio_handle_t *file = nullptr;
    int entry = 0;
    if (libbfio_pool_initialize(&pool, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES, nullptr) != 1) {
        error = "a VMDK image whose extent cannot be opened (no file pool)";
        return false;
    }
    chain.pools.push_back(pool);
    if (libbfio_file_initialize(&file, nullptr) != 1 ||
        libbfio_file_set_name(file, path.c_str(), path.size(), nullptr) != 1 ||
        libbfio_pool_append_handle(pool, &entry, file, LIBBFIO_OPEN_READ, nullptr) != 1) {
        if (file) libbfio_handle_free(&file, nullptr);
        error = "a VMDK image whose extent cannot be opened (" + path + ")";
        return false;
    }
    libvmdk_error_t *err = nullptr;
    if (libvmdk_handle_open_extent_data_files_file_io_pool(handle, pool, &err) != 1) {
        error = "a VMDK image whose extent cannot be opened (" + Reason(err) + ")";
        return false;
    }
    return true;
}

// True for a sparse extent with no descriptor of its own, as each extent of
// a split sparse image is: their descriptor is a file of its own, the one to
// open.
bool ExtentWithoutDescriptor(const std::string &path)
{
    std::string ignored;
    std::unique_ptr<ReadOnlyFile> f = ReadOnlyFile::Open(path, ignored);
    uint8_t h[44] = {};
    if (!f || !f->ReadAt(0, h, sizeof h) || std::memcmp(h, "KDMV", 4) != 0) return false;
    // No descriptor, or room for one left empty; a header whose fields make
    // no sense is the library's to report as damaged.
    const uint64_t sector = Le64(h + 28), sectors = Le64(h + 36);
    if (sector == 0 && sectors == 0) return true;
    uint8_t first = 0;
    return sector != 0 && sector < f->Size() / 512 && f->ReadAt(sector * 512, &first, 1) && first == 0;
}

// Opens path, its extents and, for a child image, its parents into chain
// (path's handle at chain.handles[depth]). On failure sets error to the
// reason, without the "cannot open PATH" of the image the user named.
bool OpenInto(Chain &chain, const std::string &path, int depth, std::string &error)
{
    if (ExtentWithoutDescriptor(path)) {
        error = "an extent file of a VMDK image, not its descriptor: open the .vmdk file that lists it";
        return false;
    }
    libvmdk_handle_t *handle = nullptr;
    libvmdk_error_t *err = nullptr;
    if (libvmdk_handle_initialize(&handle, &err) != 1) {
        error = "not a readable VMDK image (" + Reason(err) + ")";
        return false;
    }
    chain.handles.push_back(handle);
    if (libvmdk_handle_open(handle, path.c_str(), LIBVMDK_OPEN_READ, &err) != 1) {
        error = "not a readable VMDK image (" + Reason(err) + ")";
        return false;
    }
    if (IsMonolithicSparse(handle, path)) {
        if (!OpenSelfExtent(chain, handle, path, error)) return false;
    } else if (const std::string dir = DirectoryOf(path);
               libvmdk_handle_set_extent_data_files_path(handle, dir.c_str(), dir.size(), &err) != 1 ||
               libvmdk_handle_open_extent_data_files(handle, &err) != 1) {
        error = "a VMDK image whose extents cannot be opened (" + Reason(err) +
                "; an extent file it lists may be missing)";
        return false;
    }
    const std::string named = ParentName(handle);
    if (named.empty()) return true;
    if (depth + 1 >= kMaxParentDepth) {
        error = "its chain of parent images is longer than " + std::to_string(kMaxParentDepth) + " (a loop?)";
        return false;
    }
    std::string tried;
    for (const std::string &candidate : ParentCandidates(path, named)) {
        if (!SourceExists(candidate)) {
            tried += (tried.empty() ? "" : ", ") + candidate;
            continue;
        }
        std::string why;
        if (!OpenInto(chain, candidate, depth + 1, why)) {
            error = "its parent image " + candidate + " cannot be opened: " + why;
            return false;
        }
        if (libvmdk_handle_set_parent_handle(handle, chain.handles[depth + 1], &err) != 1) {
            error = "its parent image " + candidate + " does not fit it (" + Reason(err) + ")";
            return false;
        }
        return true;
    }
    error = "a child image whose parent " + named + " is not there (looked for " + tried + ")";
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
    libvmdk_error_t *err = nullptr;
    if (libvmdk_handle_get_media_size(chain->handles.front(), &size, &err) != 1) {
        error = "cannot open " + path + ": a VMDK image whose size cannot be read (" + Reason(err) + ")";
        return nullptr;
    }
    return std::make_unique<VmdkImage>(std::move(chain), path, size);
}

}  // namespace

std::unique_ptr<DiskImage> OpenVmdkImage(const std::string &path, std::string &error)
{
    const std::string &unloaded = LoadFailure();
    if (!unloaded.empty()) {
        error = "cannot open " + path + ": it is a VMDK image, which cannot be read here: " + unloaded;
        return nullptr;
    }
    return Open(path, error);
}

#else

std::unique_ptr<DiskImage> OpenVmdkImage(const std::string &path, std::string &error)
{
    error = "cannot open " + path + ": it is a VMDK image, which this build cannot read (it was built without libvmdk)";
    return nullptr;
}

#endif

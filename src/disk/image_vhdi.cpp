// VHD (fixed, dynamic and differencing) and VHDX images through libvhdi,
// opened read-only. A differencing image is read with its chain of parents,
// found as the image names them or beside it.
#include <algorithm>
#include <string>
#include <vector>

#include "disk/image_backends.h"
#include "util/sharedlib.h"
#include "platform/rofile.h"

#ifdef QUORVEL_HAVE_LIBVHDI
#include <libvhdi.h>

namespace {

// The functions of the library this backend calls, found in it when the
// first image of its format is opened.
#define QUORVEL_LIBVHDI_FUNCTIONS(X) \
    X(libvhdi_error_backtrace_sprint) \
    X(libvhdi_error_free) \
    X(libvhdi_file_close) \
    X(libvhdi_file_free) \
    X(libvhdi_file_get_bytes_per_sector) \
    X(libvhdi_file_get_disk_type) \
    X(libvhdi_file_get_media_size) \
    X(libvhdi_file_get_utf8_parent_filename) \
    X(libvhdi_file_get_utf8_parent_filename_size) \
    X(libvhdi_file_initialize) \
    X(libvhdi_file_open) \
    X(libvhdi_file_read_buffer_at_offset) \
    X(libvhdi_file_set_parent_file)
// The list above is expanded here and again in FindFunctions, so a library function newly called
// in this file has to be added to it.
QUORVEL_LIBRARY_POINTERS(QUORVEL_LIBVHDI_FUNCTIONS)

bool FindFunctions(const SharedLibrary &library, std::string &error)
{
    return QUORVEL_FIND_FUNCTIONS(QUORVEL_LIBVHDI_FUNCTIONS);
}

// Takes the pointer by reference because libvhdi_error_free sets it to null, which leaves the
// caller's err ready for another call. With a null err the text stays empty and the fallback
// wording can stand in.
std::string Reason(libvhdi_error_t *&err)
{
    char text[2048] = {};
    if (err) {
        libvhdi_error_backtrace_sprint(err, text, sizeof text);
        libvhdi_error_free(&err);
    }
    std::string line = InnermostReason(text);
    return line.empty() ? "the library gives no reason" : line;
}

// Also runs for a file whose open failed, since OpenInto stores the handle before opening it. The
// results of both calls are ignored: there is nothing left to do with an error here.
void Release(libvhdi_file_t *&file)
{
    if (!file) return;
    libvhdi_file_close(file, nullptr);
    libvhdi_file_free(&file, nullptr);
}

// The files of one image, the image first and each parent after its child.
struct Chain {
    std::vector<libvhdi_file_t *> files;
    ~Chain()
    {
        // Goes from the image towards its last parent, so a child is released before the parent
        // that libvhdi_file_set_parent_file linked to it.
        for (libvhdi_file_t *&f : files) Release(f);
    }
};

class VhdiImage final : public DiskImage {
public:
    VhdiImage(std::unique_ptr<Chain> chain, std::string path, bool vhdx, uint64_t size, uint32_t sectorBytes,
              std::unique_ptr<ReadOnlyFile> fixedFile)
        : m_chain(std::move(chain)), m_path(std::move(path)), m_vhdx(vhdx), m_size(size),
          m_sectorBytes(sectorBytes), m_fixedFile(std::move(fixedFile)) {}

    uint64_t Size() const override { return m_size; }
    std::string Path() const override { return m_path; }
    uint32_t SectorBytes() const override { return m_sectorBytes; }
    std::string Format() const override { return m_vhdx ? "VHDX" : "VHD"; }

    // A fixed VHD is the disk's bytes followed by the footer, so the holes
    // of the file are the disk's.
    uint64_t NextData(uint64_t offset) const override
    {
        if (offset >= m_size) return m_size;
        // The cap matters when the disk ends in a hole: the next data in the file is then the
        // footer, which lies at or past m_size and is no part of the disk. Without a fixedFile,
        // offset itself is returned, meaning that data may start right there.
        return m_fixedFile ? std::min(m_fixedFile->NextData(offset), m_size) : offset;
    }

    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (!InImageRange(offset, len, m_size))
            return false;
        auto *out = static_cast<uint8_t *>(buf);
        while (len > 0) {
            libvhdi_error_t *err = nullptr;
            // Reads go to the image's own file alone; the library fetches from the linked parents
            // what a differencing image does not hold. It may return fewer bytes than asked: if
            // 65536 of 100000 arrive, the next round asks for the other 34464, 65536 further on.
            ssize_t n = libvhdi_file_read_buffer_at_offset(m_chain->files.front(), out, len,
                                                           static_cast<off64_t>(offset), &err);
            if (err) libvhdi_error_free(&err);
            // Zero counts as a failure too: len would not shrink and the loop would never end.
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
    bool m_vhdx;
    uint64_t m_size;
    uint32_t m_sectorBytes;
    // Null unless the image is a fixed VHD whose file is at least as long as the disk. It serves
    // NextData only; ReadAt goes through the library.
    std::unique_ptr<ReadOnlyFile> m_fixedFile;
};

// The parent file name a differencing image names; "" for none.
std::string ParentName(libvhdi_file_t *file)
{
    size_t size = 0;
    // The size counts the terminating zero, so 1 means an empty name.
    if (libvhdi_file_get_utf8_parent_filename_size(file, &size, nullptr) != 1 || size <= 1) return {};
    std::vector<uint8_t> name(size);
    if (libvhdi_file_get_utf8_parent_filename(file, name.data(), name.size(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char *>(name.data()));
}

// Opens path and, for a differencing image, its parents into chain (path's
// file at chain.files[depth]). On failure sets error to the reason, without
// the "cannot open PATH" of the image the user named.
bool OpenInto(Chain &chain, const std::string &path, const std::string &what, int depth, std::string &error)
{
    libvhdi_file_t *file = nullptr;
    libvhdi_error_t *err = nullptr;
    if (libvhdi_file_initialize(&file, &err) != 1) {
        error = "not a readable " + what + " image (" + Reason(err) + ")";
        return false;
    }
    // Stored before the open, so that Chain releases it on every return below. Each level of the
    // recursion adds one file, which is what puts path's file at index depth.
    chain.files.push_back(file);
    if (libvhdi_file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &err) != 1) {
        error = "not a readable " + what + " image (" + Reason(err) + ")";
        return false;
    }
    uint32_t diskType = 0;
    if (libvhdi_file_get_disk_type(file, &diskType, &err) != 1) {
        error = "not a readable " + what + " image (" + Reason(err) + ")";
        return false;
    }
    // A fixed or dynamic image has no parent and ends the recursion.
    if (diskType != LIBVHDI_DISK_TYPE_DIFFERENTIAL) return true;
    const std::string named = ParentName(file);
    if (named.empty()) {
        error = "a differencing " + what + " image that does not name its parent";
        return false;
    }
    // The image is at depth 0, so a chain holds at most kMaxParentDepth files. Without this limit,
    // an image that names itself as its parent would recurse endlessly.
    if (depth + 1 >= kMaxParentDepth) {
        error = "its chain of parent images is longer than " + std::to_string(kMaxParentDepth) + " (a loop?)";
        return false;
    }
    std::string tried;
    // The first candidate that exists decides: if it cannot be opened or linked, the later ones
    // are not tried.
    for (const std::string &candidate : ParentCandidates(path, named)) {
        if (!SourceExists(candidate)) {
            tried += (tried.empty() ? "" : ", ") + candidate;
            continue;
        }
        std::string why;
        if (!OpenInto(chain, candidate, what, depth + 1, why)) {
            error = "its parent image " + candidate + " cannot be opened: " + why;
            return false;
        }
        // The parent has been opened and linked to its own parents by now, so the chain is joined
        // from its far end back to the image.
        if (libvhdi_file_set_parent_file(file, chain.files[depth + 1], &err) != 1) {
            error = "its parent image " + candidate + " does not fit it (" + Reason(err) + ")";
            return false;
        }
        return true;
    }
    error = "a differencing " + what + " image whose parent " + named + " is not there (looked for " + tried + ")";
    return false;
}

std::unique_ptr<DiskImage> Open(const std::string &path, ImageKind kind, std::string &error)
{
    const std::string what = kind == ImageKind::Vhdx ? "VHDX" : "VHD";
    auto chain = std::make_unique<Chain>();
    std::string why;
    if (!OpenInto(*chain, path, what, 0, why)) {
        error = "cannot open " + path + ": " + why;
        return nullptr;
    }
    libvhdi_file_t *file = chain->files.front();
    size64_t size = 0;
    uint32_t sectorBytes = 512, diskType = 0;
    libvhdi_error_t *err = nullptr;
    if (libvhdi_file_get_media_size(file, &size, &err) != 1 ||
        libvhdi_file_get_bytes_per_sector(file, &sectorBytes, &err) != 1 ||
        libvhdi_file_get_disk_type(file, &diskType, &err) != 1) {
        error = "cannot open " + path + ": a " + what + " image whose size cannot be read (" + Reason(err) + ")";
        return nullptr;
    }
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0 and stays, while 520
    // & 519 is 512, so 520 is replaced by 512.
    if (sectorBytes < 512 || (sectorBytes & (sectorBytes - 1)) != 0) sectorBytes = 512;
    // For a fixed VHD the file itself tells where its holes are.
    std::unique_ptr<ReadOnlyFile> fixedFile;
    if (kind != ImageKind::Vhdx && diskType == LIBVHDI_DISK_TYPE_FIXED) {
        std::string ignored;
        // Failing to open the file a second time is no error: the image still reads, and only its
        // holes go unreported.
        fixedFile = ReadOnlyFile::Open(path, ignored);
        if (fixedFile && fixedFile->Size() < size) fixedFile.reset();
    }
    return std::make_unique<VhdiImage>(std::move(chain), path, kind == ImageKind::Vhdx, size, sectorBytes,
                                       std::move(fixedFile));
}

}  // namespace

std::unique_ptr<DiskImage> OpenVhdiImage(const std::string &path, ImageKind kind, std::string &error)
{
    // Has to come before Open, which calls the library through the pointers found here.
    const std::string &unloaded = SharedLibrary::LoadOnce<FindFunctions>(QUORVEL_LIBVHDI_SONAME);
    if (!unloaded.empty()) {
        error = "cannot open " + path + ": it is " + (kind == ImageKind::Vhdx ? "a VHDX" : "a VHD") +
                " image, which cannot be read here: " + unloaded;
        return nullptr;
    }
    return Open(path, kind, error);
}

#else

std::unique_ptr<DiskImage> OpenVhdiImage(const std::string &path, ImageKind kind, std::string &error)
{
    error = "cannot open " + path + ": it is " + (kind == ImageKind::Vhdx ? "a VHDX" : "a VHD") +
            " image, which this build cannot read (it was built without libvhdi)";
    return nullptr;
}

#endif

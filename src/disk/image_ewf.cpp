// E01 and Ex01 images (the Expert Witness format, in one or more segment
// files) through libewf, opened read-only. A chunk whose checksum does not
// match fails to read, as an unreadable sector of a disk does, so the save
// reports it instead of writing what may be wrong bytes.
#include <string>
#include <vector>

#include "disk/image_backends.h"
#include "util/sharedlib.h"

#ifdef QUORVEL_HAVE_LIBEWF
#include <libewf.h>

namespace {

// The functions of the library this backend calls, found in it when the
// first image of its format is opened.
#define QUORVEL_LIBEWF_FUNCTIONS(X) \
    X(libewf_check_file_signature) \
    X(libewf_error_backtrace_sprint) \
    X(libewf_error_free) \
    X(libewf_get_version) \
    X(libewf_glob) \
    X(libewf_glob_free) \
    X(libewf_handle_close) \
    X(libewf_handle_free) \
    X(libewf_handle_get_bytes_per_sector) \
    X(libewf_handle_get_checksum_error) \
    X(libewf_handle_get_media_size) \
    X(libewf_handle_get_number_of_checksum_errors) \
    X(libewf_handle_initialize) \
    X(libewf_handle_open) \
    X(libewf_handle_read_random) \
    X(libewf_handle_segment_files_corrupted)
QUORVEL_LIBRARY_POINTERS(QUORVEL_LIBEWF_FUNCTIONS)

bool FindFunctions(const SharedLibrary &library, std::string &error)
{
    return QUORVEL_FIND_FUNCTIONS(QUORVEL_LIBEWF_FUNCTIONS);
}

std::string Reason(libewf_error_t *&err)
{
    char text[2048] = {};
    if (err) {
        libewf_error_backtrace_sprint(err, text, sizeof text);
        libewf_error_free(&err);
    }
    std::string line = InnermostReason(text);
    return line.empty() ? "the library gives no reason" : line;
}

class EwfImage final : public DiskImage {
public:
    EwfImage(libewf_handle_t *handle, std::string path, bool version2, uint64_t size, uint32_t sectorBytes)
        : m_handle(handle), m_path(std::move(path)), m_version2(version2), m_size(size),
          m_sectorBytes(sectorBytes) {}
    ~EwfImage() override
    {
        libewf_handle_close(m_handle, nullptr);
        libewf_handle_free(&m_handle, nullptr);
    }

    uint64_t Size() const override { return m_size; }
    std::string Path() const override { return m_path; }
    uint32_t SectorBytes() const override { return m_sectorBytes; }
    std::string Format() const override { return m_version2 ? "Ex01" : "E01"; }

    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        if (!InImageRange(offset, len, m_size))
            return false;
        if (len == 0)
            return true;
        if (TouchesBadChunk(offset, len))
            return false;
        const uint64_t start = offset;
        const size_t total = len;
        auto *out = static_cast<uint8_t *>(buf);
        while (len > 0) {
            libewf_error_t *err = nullptr;
            ssize_t n = libewf_handle_read_random(m_handle, out, len, static_cast<off64_t>(offset), &err);
            if (err) libewf_error_free(&err);
            if (n <= 0)
                return false;
            out += n;
            offset += static_cast<uint64_t>(n);
            len -= static_cast<size_t>(n);
        }
        // The library hands back a chunk whose checksum fails as it found it
        // (and from its cache after that): the sectors it names are kept as
        // unreadable, this read and every later one over them fails.
        NoteChecksumErrors();
        return !TouchesBadChunk(start, total);
    }

private:
    struct SectorRange {
        uint64_t first, count;
    };

    void NoteChecksumErrors()
    {
        uint32_t count = 0;
        if (libewf_handle_get_number_of_checksum_errors(m_handle, &count, nullptr) != 1) return;
        for (uint32_t i = static_cast<uint32_t>(m_bad.size()); i < count; ++i) {
            SectorRange r{0, 0};
            if (libewf_handle_get_checksum_error(m_handle, i, &r.first, &r.count, nullptr) != 1) break;
            m_bad.push_back(r);
        }
    }

    bool TouchesBadChunk(uint64_t offset, size_t len) const
    {
        const uint64_t first = offset / m_sectorBytes, last = (offset + len - 1) / m_sectorBytes;
        for (const SectorRange &r : m_bad)
            if (r.count && first < r.first + r.count && r.first <= last) return true;
        return false;
    }

    std::vector<SectorRange> m_bad;
    libewf_handle_t *m_handle;
    std::string m_path;
    bool m_version2;
    uint64_t m_size;
    uint32_t m_sectorBytes;
};

// The segment files of the set `path` belongs to (path.E01, .E02, ...), as
// the library finds them; the path alone when its name is not one the
// library knows how to continue.
std::vector<std::string> Segments(const std::string &path)
{
    char **names = nullptr;
    int count = 0;
    libewf_error_t *err = nullptr;
    std::vector<std::string> out;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &err) == 1) {
        for (int i = 0; i < count; ++i) out.emplace_back(names[i]);
        libewf_glob_free(names, count, nullptr);
    }
    if (err) libewf_error_free(&err);
    if (out.empty()) out.push_back(path);
    return out;
}

std::unique_ptr<DiskImage> Open(const std::string &path, bool version2, std::string &error)
{
    const std::string what = version2 ? "an Ex01 image" : "an E01 image";
    if (version2 && libewf_check_file_signature(path.c_str(), nullptr) != 1) {
        error = "cannot open " + path + ": it is " + what + " (EWF version 2), which the libewf of this build (" +
                libewf_get_version() + ") cannot read";
        return nullptr;
    }
    const std::vector<std::string> segments = Segments(path);
    std::vector<char *> names;
    for (const std::string &s : segments) names.push_back(const_cast<char *>(s.c_str()));
    libewf_handle_t *handle = nullptr;
    libewf_error_t *err = nullptr;
    if (libewf_handle_initialize(&handle, &err) != 1) {
        error = "cannot open " + path + ": " + Reason(err);
        return nullptr;
    }
    if (libewf_handle_open(handle, names.data(), static_cast<int>(names.size()), LIBEWF_OPEN_READ, &err) != 1) {
        error = "cannot open " + path + ": " + what + " that cannot be read (" + Reason(err) +
                "; a segment file may be missing or damaged)";
        libewf_handle_free(&handle, nullptr);
        return nullptr;
    }
    size64_t size = 0;
    uint32_t sectorBytes = 0;
    if (libewf_handle_get_media_size(handle, &size, &err) != 1 ||
        libewf_handle_get_bytes_per_sector(handle, &sectorBytes, &err) != 1) {
        error = "cannot open " + path + ": " + what + " whose size cannot be read (" + Reason(err) + ")";
        libewf_handle_close(handle, nullptr);
        libewf_handle_free(&handle, nullptr);
        return nullptr;
    }
    // The library opens an incomplete set (a segment file missing, the last
    // one cut short) and then reads zeros where the data would be: such a
    // set is refused.
    if (libewf_handle_segment_files_corrupted(handle, nullptr) != 0 || size == 0) {
        error = "cannot open " + path + ": " + what + " whose segment files are incomplete or damaged (" +
                std::to_string(segments.size()) + (segments.size() == 1 ? " segment file" : " segment files") +
                " found, the last " + segments.back() + "; one may be missing or cut short)";
        libewf_handle_close(handle, nullptr);
        libewf_handle_free(&handle, nullptr);
        return nullptr;
    }
    if (sectorBytes < 512 || (sectorBytes & (sectorBytes - 1)) != 0) sectorBytes = 512;
    return std::make_unique<EwfImage>(handle, path, version2, size, sectorBytes);
}

}  // namespace

std::unique_ptr<DiskImage> OpenEwfImage(const std::string &path, bool version2, std::string &error)
{
    const std::string &unloaded = SharedLibrary::LoadOnce<FindFunctions>(QUORVEL_LIBEWF_SONAME);
    if (!unloaded.empty()) {
        error = "cannot open " + path + ": it is " + (version2 ? "an Ex01" : "an E01") +
                " image, which cannot be read here: " + unloaded;
        return nullptr;
    }
    return Open(path, version2, error);
}

#else

std::unique_ptr<DiskImage> OpenEwfImage(const std::string &path, bool version2, std::string &error)
{
    error = "cannot open " + path + ": it is " + (version2 ? "an Ex01" : "an E01") +
            " image, which this build cannot read (it was built without libewf)";
    return nullptr;
}

#endif

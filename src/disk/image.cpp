// The two image backends: a file or block device opened read-only, and a
// byte buffer in memory with injectable unreadable sectors.
#include "disk/image.h"

#include <algorithm>
#include <cstring>

#include "platform/rofile.h"

namespace {

// True when [offset, offset+len) lies within an image of `size` bytes.
bool InRange(uint64_t offset, size_t len, uint64_t size)
{
    return offset <= size && len <= size - offset;
}

class FileImage final : public DiskImage {
public:
    FileImage(std::unique_ptr<ReadOnlyFile> file, std::string path)
        : m_file(std::move(file)), m_path(std::move(path)) {}

    uint64_t Size() const override { return m_file->Size(); }
    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        return m_file->ReadAt(offset, buf, len);
    }
    std::string Path() const override { return m_path; }

private:
    std::unique_ptr<ReadOnlyFile> m_file;
    std::string m_path;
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

}  // namespace

std::unique_ptr<DiskImage> OpenImageFile(const std::string &path, std::string &error)
{
    std::unique_ptr<ReadOnlyFile> file = ReadOnlyFile::Open(path, error);
    if (!file)
        return nullptr;
    return std::make_unique<FileImage>(std::move(file), path);
}

std::unique_ptr<DiskImage> MakeMemoryImage(std::vector<uint8_t> bytes, std::set<uint32_t> badSectors)
{
    return std::make_unique<MemoryImage>(std::move(bytes), std::move(badSectors));
}

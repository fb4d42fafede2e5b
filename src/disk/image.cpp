// The raw backends (a file or block device opened read-only, a byte buffer in
// memory with injectable unreadable sectors) and OpenImageFile, which
// recognises the format of what it opens from the content and hands it to
// its backend.
#include "disk/image.h"

#include <algorithm>
#include <cstring>

#include "disk/image_backends.h"
#include "platform/rofile.h"

namespace {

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
    uint32_t SectorBytes() const override { return m_file->SectorBytes(); }
    uint64_t NextData(uint64_t offset) const override { return m_file->NextData(offset); }
    uint64_t NextHole(uint64_t offset) const override { return m_file->NextHole(offset); }
    std::string Format() const override { return m_file->IsDevice() ? "block device" : "raw"; }
    bool ConcurrentReads() const override { return true; }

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
        if (!InImageRange(offset, len, m_bytes.size()))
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
    std::string Format() const override { return "memory"; }
    bool ConcurrentReads() const override { return true; }

private:
    std::vector<uint8_t> m_bytes;
    std::set<uint32_t> m_bad;
};

bool StartsWith(const uint8_t *p, size_t n, const char *sig, size_t sigLen)
{
    return n >= sigLen && std::memcmp(p, sig, sigLen) == 0;
}

// The text a VMDK descriptor file starts with.
constexpr char kVmdkDescriptor[] = "# Disk DescriptorFile";

}  // namespace

ImageKind DetectImageKind(const uint8_t *head, size_t n, const uint8_t *tail)
{
    // The EWF signatures are eight bytes: version 1 "EVF\t\r\n\xff\0" (E01,
    // also written by SMART and FTK) and "LVF..." (L01), version 2
    // "EVF2\r\n\x81\0" (Ex01) and "LEF2\r\n\x81\0" (Lx01).
    if (StartsWith(head, n, "EVF\x09\x0d\x0a\xff\x00", 8)) return ImageKind::Ewf;
    if (StartsWith(head, n, "EVF2\x0d\x0a\x81\x00", 8)) return ImageKind::Ewf2;
    if (StartsWith(head, n, "LVF\x09\x0d\x0a\xff\x00", 8) || StartsWith(head, n, "LEF2\x0d\x0a\x81\x00", 8))
        return ImageKind::LogicalEwf;
    if (StartsWith(head, n, "vhdxfile", 8)) return ImageKind::Vhdx;
    // A dynamic VHD starts with a copy of its footer; a fixed one is the raw
    // disk with the footer after it.
    if (StartsWith(head, n, "conectix", 8)) return ImageKind::VhdDynamic;
    if (StartsWith(head, n, "KDMV", 4) || StartsWith(head, n, "COWD", 4) ||
        StartsWith(head, n, kVmdkDescriptor, sizeof kVmdkDescriptor - 1))
        return ImageKind::Vmdk;
    if (StartsWith(head, n, "QFI\xfb", 4)) return ImageKind::Qcow;
    if (tail && std::memcmp(tail, "conectix", 8) == 0) return ImageKind::VhdFixed;
    return ImageKind::Raw;
}

const char *ImageKindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Raw: return "raw";
    case ImageKind::Ewf: return "E01";
    case ImageKind::Ewf2: return "Ex01";
    case ImageKind::LogicalEwf: return "L01";
    case ImageKind::VhdDynamic:
    case ImageKind::VhdFixed: return "VHD";
    case ImageKind::Vhdx: return "VHDX";
    case ImageKind::Vmdk: return "VMDK";
    case ImageKind::Qcow: return "QCOW2";
    }
    return "raw";
}

std::unique_ptr<DiskImage> MakeRawImage(std::unique_ptr<ReadOnlyFile> file, std::string path)
{
    return std::make_unique<FileImage>(std::move(file), std::move(path));
}

std::string DirectoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> ParentCandidates(const std::string &image, const std::string &named)
{
    std::string n = named;
    std::replace(n.begin(), n.end(), '\\', '/');
    // "C:/VMs/base.vhdx": a Windows path that means nothing here.
    const bool windowsDrive = n.size() >= 2 && n[1] == ':';
    while (n.compare(0, 2, "./") == 0) n.erase(0, 2);
    std::vector<std::string> out;
    if (n.empty()) return out;
    const std::string dir = DirectoryOf(image);
    if (!windowsDrive) out.push_back(n[0] == '/' ? n : dir + "/" + n);
    const size_t slash = n.rfind('/');
    if (slash != std::string::npos || windowsDrive) {
        const std::string base = n.substr(slash == std::string::npos ? 2 : slash + 1);
        if (!base.empty()) out.push_back(dir + "/" + base);
    }
    return out;
}

std::string InnermostReason(const char *backtrace)
{
    std::string s = backtrace ? backtrace : "";
    const size_t nl = s.find('\n');
    if (nl != std::string::npos) s.erase(nl);
    // "libqcow_file_header_read_data: invalid ...": the function name goes.
    const size_t colon = s.find(": ");
    if (colon != std::string::npos && s.find(' ') > colon) s.erase(0, colon + 2);
    while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

std::unique_ptr<DiskImage> OpenImageFile(const std::string &path, std::string &error)
{
    std::unique_ptr<ReadOnlyFile> file = ReadOnlyFile::Open(path, error);
    if (!file)
        return nullptr;
    // A failing disk may not read its first or its last sector: what cannot
    // be read holds no signature, and the disk is opened raw all the same.
    uint8_t head[512] = {}, tail[512] = {};
    size_t headLen = static_cast<size_t>(std::min<uint64_t>(file->Size(), sizeof head));
    if (!file->ReadAt(0, head, headLen)) headLen = 0;
    const bool hasTail = file->Size() >= sizeof tail && file->ReadAt(file->Size() - sizeof tail, tail, sizeof tail);
    const ImageKind kind = DetectImageKind(head, headLen, hasTail ? tail : nullptr);
    switch (kind) {
    case ImageKind::Raw: break;
    case ImageKind::Ewf:
    case ImageKind::Ewf2:
        file.reset();
        return OpenEwfImage(path, kind == ImageKind::Ewf2, error);
    case ImageKind::LogicalEwf:
        error = "cannot open " + path + ": it is a logical evidence file (L01), which holds files, not a disk";
        return nullptr;
    case ImageKind::VhdDynamic:
    case ImageKind::VhdFixed:
    case ImageKind::Vhdx:
        file.reset();
        return OpenVhdiImage(path, kind, error);
    case ImageKind::Vmdk:
        file.reset();
        return OpenVmdkImage(path, error);
    case ImageKind::Qcow:
        file.reset();
        return OpenQcowImage(path, error);
    }
    std::unique_ptr<DiskImage> split = OpenSplitImage(path, file, error);
    if (split || !error.empty())
        return split;
    return MakeRawImage(std::move(file), path);
}

std::unique_ptr<DiskImage> MakeMemoryImage(std::vector<uint8_t> bytes, std::set<uint32_t> badSectors)
{
    return std::make_unique<MemoryImage>(std::move(bytes), std::move(badSectors));
}

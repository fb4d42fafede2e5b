// Disk images for the tests of the logical drive search, made at test time:
// an MBR disk with one primary NTFS partition at sector 63 and one NTFS
// partition in the extended chain, each volume formatted by mkntfs on a file
// of its own and put in place with dd. Callers skip when the tools are
// missing (Tools()).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace searchdisk {

// Where the volumes lie (sectors). Each volume's boot sector counts one
// sector less than its file (mkntfs keeps the last one for the backup).
constexpr uint32_t kDiskSectors = 40960;                 // 20 MiB
constexpr uint32_t kStart1 = 63, kSectors1 = 16384;      // primary, 8 MiB
constexpr uint32_t kExtStart = 18432, kExtSectors = kDiskSectors - kExtStart;
constexpr uint32_t kStart2 = 20480, kSectors2 = 12288;   // logical, 6 MiB
constexpr uint32_t kTotal1 = kSectors1 - 1, kTotal2 = kSectors2 - 1;

// Runs a shell command (with the sbin directories on the path); its output
// goes to log.
inline bool Sh(const std::string &cmd, std::string *log = nullptr)
{
    const std::string full =
        "PATH=\"$PATH:/usr/sbin:/sbin\"; export PATH; { " + cmd + "; } 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return false;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int st = pclose(p);
    if (log) *log += out;
    return st == 0;
}

inline bool Tools()
{
    return Sh("command -v mkntfs && command -v sfdisk && command -v truncate && command -v dd");
}

// A volume of `sectors` sectors formatted as if it started at `hidden`.
inline bool MakeVolume(const std::string &path, uint32_t sectors, uint32_t hidden,
                       std::string &log)
{
    return Sh("rm -f '" + path + "' && truncate -s " + std::to_string(uint64_t(sectors) * 512) +
                  " '" + path + "' && mkntfs -F -Q -q -s 512 -p " + std::to_string(hidden) +
                  " -H 255 -S 63 '" + path + "'",
              &log);
}

// The two-volume disk at path, its partition table intact.
inline bool MakeDisk(const std::string &path, std::string &log)
{
    const std::string table = "label: dos\n" + std::to_string(kStart1) + "," +
                              std::to_string(kSectors1) + ",7\n" + std::to_string(kExtStart) +
                              "," + std::to_string(kExtSectors) + ",5\n" +
                              std::to_string(kStart2) + "," + std::to_string(kSectors2) + ",7\n";
    const std::string v1 = path + ".v1", v2 = path + ".v2";
    return Sh("rm -f '" + path + "' && truncate -s " +
                  std::to_string(uint64_t(kDiskSectors) * 512) + " '" + path + "' && printf '" +
                  table + "' | sfdisk -q --no-reread --no-tell-kernel '" + path + "'",
              &log) &&
           MakeVolume(v1, kSectors1, kStart1, log) && MakeVolume(v2, kSectors2, kStart2, log) &&
           Sh("dd if='" + v1 + "' of='" + path + "' bs=512 seek=" + std::to_string(kStart1) +
                  " conv=notrunc,sparse status=none && dd if='" + v2 + "' of='" + path +
                  "' bs=512 seek=" + std::to_string(kStart2) +
                  " conv=notrunc,sparse status=none && rm -f '" + v1 + "' '" + v2 + "'",
              &log);
}

// Overwrites `count` sectors at lba with zeros (or with the bytes given).
inline bool PutSectors(const std::string &path, uint64_t lba, const std::vector<char> &bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return false;
    f.seekp(static_cast<std::streamoff>(lba * 512));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bool(f);
}
inline bool ZeroSectors(const std::string &path, uint64_t lba, uint32_t count = 1)
{
    return PutSectors(path, lba, std::vector<char>(size_t(count) * 512, 0));
}
inline std::vector<char> ReadSectors(const std::string &path, uint64_t lba, uint32_t count = 1)
{
    std::vector<char> out(size_t(count) * 512, 0);
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(lba * 512));
    f.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
}

inline bool Copy(const std::string &from, const std::string &to)
{
    return Sh("cp --sparse=always '" + from + "' '" + to + "'");
}

// A temporary directory removed with its contents when the object goes.
struct Dir {
    Dir()
    {
        char tmpl[] = "/tmp/quorvel-search-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~Dir()
    {
        if (!path.empty()) Sh("rm -rf '" + path + "'");
    }
    std::string path;
};

}  // namespace searchdisk

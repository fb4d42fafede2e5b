/*
 * Finds disks and their model names through sysfs. The two functions share no state, and a failed
 * lookup gives an empty or shorter result, not an error.
 */
#include "platform/sysdisks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>

std::vector<std::string> ListWholeDiskDevices()
{
    std::vector<std::string> names;
    DIR *d = opendir("/sys/block");
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        std::ifstream sz("/sys/block/" + n + "/size");
        unsigned long long sectors = 0;
        // A size that cannot be read is treated like a size of 0.
        if (!(sz >> sectors) || sectors == 0) continue;
        // The kernel names devices like cciss!c0d0 with '!' for '/'.
        std::replace(n.begin(), n.end(), '!', '/');
        names.push_back("/dev/" + n);
    }
    closedir(d);
    // readdir promises no order. This is plain string order, so /dev/sdaa comes before /dev/sdb.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string ReadTrimmed(const std::string &path)
{
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t\r\n");
    // A blank line or an unreadable file gives an empty string.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

std::string DiskModel(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
    // /sys/dev/block/MAJOR:MINOR is the device's own directory.
    const std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                            std::to_string(minor(st.st_rdev));
    const std::string model = ReadTrimmed(sys + "/device/model");
    const std::string vendor = ReadTrimmed(sys + "/device/vendor");
    if (model.empty()) return "";
    // The vendor is left out when the model already starts with it: "Acme" and "Acme X1" give
    // "Acme X1", as do "Acme" and "X1".
    if (vendor.empty() || vendor == "ATA" || model.rfind(vendor, 0) == 0) return model;
    return vendor + " " + model;
}

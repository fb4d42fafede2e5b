#include "platform/sysdisks.h"

#include <dirent.h>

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
        if (!(sz >> sectors) || sectors == 0) continue;
        // The kernel names devices like cciss!c0d0 with '!' for '/'.
        std::replace(n.begin(), n.end(), '!', '/');
        names.push_back("/dev/" + n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

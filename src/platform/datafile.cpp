#include "platform/datafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

// The relative path from the installed binary's directory to the program's
// data directory, set by the build from the install layout.
#ifndef QUORVEL_DATA_FROM_BIN
#define QUORVEL_DATA_FROM_BIN "../share/quorvel"
#endif

namespace {

bool IsRegularFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ChooseDataFile(const char *name, const std::string &dataDir)
{
    if (IsRegularFile(name)) return name;
    if (!dataDir.empty()) {
        const std::string installed = dataDir + "/" + name;
        if (IsRegularFile(installed)) return installed;
    }
    return name;
}

std::string DataDirBesideBinary()
{
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    const std::string path(exe, size_t(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + QUORVEL_DATA_FROM_BIN;
}

std::string PlatformDataFile(const char *name) { return ChooseDataFile(name, DataDirBesideBinary()); }

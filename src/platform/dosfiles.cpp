/*
 * Carries out file and directory requests through Linux system calls, and works out from mount
 * tables and sysfs which file systems can take a save and which disk holds a directory. Creating,
 * opening, writing and resizing run in loops: EINTR repeats at once, and other errors go to
 * RetryAfter, which either grants another try or leaves errno for the caller. Mount text passes
 * from DosReadMountTable through a parser into DosMount records, which WritableMountPoints filters
 * and PathIsOnDevice searches for a source device. g_mountTableFile is shared state that redirects
 * both of those uses.
 */
#include "platform/dosfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/critical.h"

namespace {

bool MatchesPattern(const std::string &pattern, const char *name)
{
    // "*.*" needs its own test because fnmatch would insist on a dot and so miss a name such as
    // README.
    if (pattern.empty() || pattern == "*.*" || pattern == "*") return true;
    return fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

// Asks the critical-error hook about err and keeps err in errno whatever the
// prompt did meanwhile. True when the call is to be tried again.
bool RetryAfter(int err)
{
    bool retry = AskRetryOnFileError(err, true);
    errno = err;
    return retry;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directory search

DosFind::~DosFind()
{
    Close();
}

// Leaves m_err alone, so Error() still gives the reason after the search has ended. The cleared
// pointer makes a second Close do nothing and a later Next return false.
void DosFind::Close()
{
    if (m_dir) closedir(static_cast<DIR *>(m_dir));
    m_dir = nullptr;
}

bool DosFind::First(const std::string &dir, const std::string &pattern, DosFindData &found)
{
    Close();
    m_err = 0;
    m_pattern = pattern;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        m_err = errno;
        return false;
    }
    m_dir = d;
    return Next(found);
}

bool DosFind::Next(DosFindData &found)
{
    DIR *d = static_cast<DIR *>(m_dir);
    if (!d) return false;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent *e = readdir(d);
        if (!e) {
            // Taken before Close, because closedir may change errno.
            m_err = errno;
            Close();
            return false;
        }
        if (!MatchesPattern(m_pattern, e->d_name)) continue;
        found.name = e->d_name;
        // Reset for each entry, since the caller may pass the same record again. If both stat
        // calls fail, the entry is still returned, with size 0.
        found.attrib = 0;
        found.size = 0;
        struct stat st;
        // Links are followed, so a link to a directory can be entered; one
        // that leads nowhere is listed as a file.
        if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 ||
            fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) found.attrib |= kDosAttrDirectory;
            else if (S_ISREG(st.st_mode)) found.size = uint64_t(st.st_size);
            // Tests the write bits of owner, group and others together: mode 0444 gives 0 and is
            // marked, 0644 leaves 0200 and is not. It does not tell whether this process may
            // write.
            if ((st.st_mode & 0222) == 0) found.attrib |= kDosAttrReadOnly;
        }
        if (e->d_name[0] == '.' && std::strcmp(e->d_name, "..") != 0 &&
            std::strcmp(e->d_name, ".") != 0)
            found.attrib |= kDosAttrHidden;
        return true;
    }
}

// ---------------------------------------------------------------------------
// Current directory and directories

bool DosGetCurrentDir(std::string &dir)
{
    std::string buf(256, '\0');
    for (;;) {
        if (getcwd(buf.data(), buf.size())) break;
        // Only ERANGE means the buffer was too small. It doubles from 256 bytes, and the last try
        // is made with 2 MiB.
        if (errno != ERANGE || buf.size() > (1u << 20)) {
            dir.clear();
            return false;
        }
        buf.resize(buf.size() * 2);
    }
    // Copies up to the terminating NUL, dropping the unused rest of the buffer.
    dir.assign(buf.c_str());
    // Linux reports an unreachable directory (outside the root) as a path
    // that does not begin with '/'.
    if (dir.empty() || dir[0] != '/') {
        dir.clear();
        errno = ENOENT;
        return false;
    }
    // The root is already "/" and must not become "//".
    if (dir.back() != '/') dir += '/';
    return true;
}

bool DosChangeDir(const std::string &dir)
{
    return chdir(dir.c_str()) == 0;
}

bool DosCanEnter(const std::string &dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // stat succeeded, so errno has to be set by hand to give the caller a reason.
        errno = ENOTDIR;
        return false;
    }
    // On a directory, execute permission is the right to search it, which chdir requires.
    return access(dir.c_str(), X_OK) == 0;
}

bool DosIsDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DosRealPath(const std::string &path, std::string &full)
{
    full.clear();
    // With a null buffer realpath allocates the result itself, so it must be released with free
    // once copied.
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    full = resolved;
    std::free(resolved);
    return true;
}

bool DosExists(const std::string &path)
{
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as a name in
    // use.
    return lstat(path.c_str(), &st) == 0;
}

bool DosMakeDir(const std::string &path)
{
    for (;;) {
        if (mkdir(path.c_str(), 0777) == 0) return true;
        const int err = errno;
        if (err == EINTR) continue;
        if (!RetryAfter(err)) return false;
    }
}

// ---------------------------------------------------------------------------
// Files written by the save

int DosCreateFile(const std::string &path)
{
    for (;;) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        const int err = errno;
        if (err == EINTR) continue;
        if (!RetryAfter(err)) return -1;
    }
}

int DosOpenForWrite(const std::string &path, bool atEnd)
{
    int fd;
    for (;;) {
        // Without O_CREAT a missing file fails with ENOENT instead of being made, and without
        // O_TRUNC the existing contents stay.
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        if (!RetryAfter(err)) return -1;
    }
    if (atEnd && lseek(fd, 0, SEEK_END) < 0) {
        // close may overwrite errno, so the lseek error is kept across it.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The pointer and the count advance only by what write accepted, so a retry resumes at the first
// unwritten byte: if 4 of 10 bytes are taken, the next call offers the remaining 6. A length of 0
// succeeds without calling write.
bool DosWrite(int fd, const void *buf, size_t len)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n > 0) {
            p += n;
            len -= size_t(n);
            continue;
        }
        // A write that takes nothing without an error means no room.
        const int err = n == 0 ? ENOSPC : errno;
        if (err == EINTR) continue;
        if (!RetryAfter(err)) return false;
    }
    return true;
}

void DosStartWriteback(int fd, uint64_t offset, uint64_t len)
{
    // (an error here, EIO included, comes back again from the flush, where
    // it is reported)
    (void)sync_file_range(fd, off_t(offset), off_t(len), SYNC_FILE_RANGE_WRITE);
}

bool DosClose(int fd)
{
    if (close(fd) == 0) return true;
    // Linux frees the descriptor even when close fails; EINTR leaves it
    // closed, so it is no failure of the data.
    return errno == EINTR;
}

bool DosSeek(int fd, uint64_t offset)
{
    // off_t is signed, so a larger offset would turn negative in the cast below; it is refused as
    // too big instead.
    if (offset > uint64_t(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    return lseek(fd, off_t(offset), SEEK_SET) >= 0;
}

bool DosSetLength(int fd, uint64_t length)
{
    if (length > uint64_t(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    for (;;) {
        if (ftruncate(fd, off_t(length)) == 0) return true;
        const int err = errno;
        if (err == EINTR) continue;
        if (!RetryAfter(err)) return false;
    }
}

namespace {

// tv_nsec must lie in 0 to 999999999, but C++ division rounds toward zero and leaves a negative
// remainder for times before 1970. One second is borrowed then: -1 ns gives 0 s and -1 ns, which
// becomes -1 s and 999999999 ns.
struct timespec TimeOf(int64_t ns)
{
    struct timespec t;
    int64_t sec = ns / 1000000000, rem = ns % 1000000000;
    if (rem < 0) {
        rem += 1000000000;
        sec--;
    }
    t.tv_sec = time_t(sec);
    t.tv_nsec = long(rem);
    return t;
}

}  // namespace

bool DosSetFileTimes(int fd, int64_t modifiedNs, int64_t accessedNs)
{
    // The system call expects the access time first, the reverse of this function's parameter
    // order.
    const struct timespec times[2] = {TimeOf(accessedNs), TimeOf(modifiedNs)};
    return futimens(fd, times) == 0;
}

bool DosSetTimes(const std::string &path, int64_t modifiedNs, int64_t accessedNs)
{
    // Flag 0 follows a symbolic link, so the times of its target are changed.
    const struct timespec times[2] = {TimeOf(accessedNs), TimeOf(modifiedNs)};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// ---------------------------------------------------------------------------
// Mount tables

namespace {

// Splits at runs of white space. Fields must be unescaped only after this step, or a space inside
// a mount point would break it in two.
std::vector<std::string> SplitFields(const std::string &line)
{
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string t;
    while (in >> t) f.push_back(t);
    return f;
}

// The kernel writes space, tab, newline and backslash in names as \ooo.
std::string Unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs three octal digits after the backslash, the first at most 3 so that the value fits
        // a byte. "\040" gives 0*64 + 4*8 + 0 = 32, a space; anything else is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Compares whole comma-separated items, so "ro" is not found inside "errors=remount-ro".
bool HasOption(const std::string &options, const char *opt)
{
    std::istringstream in(options);
    std::string o;
    while (std::getline(in, o, ','))
        if (o == opt) return true;
    return false;
}

// Matches the full type name, so a FUSE type that is not listed counts as a real file system.
bool IsPseudoType(const std::string &t)
{
    static const char *const kPseudo[] = {
        "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "debugfs", "tracefs",
        "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "mqueue", "autofs",
        "binfmt_misc", "efivarfs", "rpc_pipefs", "nfsd", "nsfs", "selinuxfs", "smackfs",
        "sockfs", "pipefs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs",
    };
    for (const char *p : kPseudo)
        if (t == p) return true;
    return false;
}

// "/dev" covers "/dev" and "/dev/shm" but not "/device". A path shorter than top already fails the
// compare, so path[n] stays in range.
bool AtOrBelow(const std::string &path, const char *top)
{
    const size_t n = std::strlen(top);
    return path.compare(0, n, top) == 0 && (path.size() == n || path[n] == '/');
}

// The type is checked first, so a disk file system mounted below /run is not affected.
bool IsRuntimeMemoryMount(const DosMount &m)
{
    if (m.fsType != "tmpfs" && m.fsType != "ramfs") return false;
    for (const char *top : {"/dev", "/run", "/proc", "/sys"})
        if (AtOrBelow(m.mountPoint, top)) return true;
    return false;
}

// Empty selects the live table; DosReadMountTable consults it on each call.
std::string g_mountTableFile;

// Reads to the end of the stream instead of asking for the size, which /proc files report as 0.
// text is left alone when the file cannot be opened.
bool ReadWholeFile(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

}  // namespace

std::vector<DosMount> ParseMountInfo(const std::string &text)
{
    std::vector<DosMount> mounts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitFields(line);
        // id parent major:minor root mount-point options [optional ...] - type source super
        size_t sep = 6;
        while (sep < f.size() && f[sep] != "-") ++sep;
        // The type and source must follow the separator. As sep is at least 6, this also
        // guarantees that fields 2, 4 and 5 used below exist.
        if (sep + 2 >= f.size()) continue;
        DosMount m;
        unsigned maj, min;
        char tail;
        // The extra %c catches trailing characters: "8:1" converts two items and is accepted,
        // "8:1x" converts three and is not.
        if (std::sscanf(f[2].c_str(), "%u:%u%c", &maj, &min, &tail) == 2) {
            m.hasDevice = true;
            m.major = maj;
            m.minor = min;
        }
        m.mountPoint = Unescape(f[4]);
        m.fsType = f[sep + 1];
        m.source = Unescape(f[sep + 2]);
        // Either the mount or its super block can be read-only on its own; the super-block options
        // may be absent from the line.
        m.readOnly = HasOption(f[5], "ro") || (sep + 3 < f.size() && HasOption(f[sep + 3], "ro"));
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
        mounts.push_back(std::move(m));
    }
    return mounts;
}

// This format carries no device numbers, so hasDevice stays false and PathIsOnDevice passes over
// these records.
std::vector<DosMount> ParseProcMounts(const std::string &text)
{
    std::vector<DosMount> mounts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitFields(line);
        // source mount-point type options dump pass
        if (f.size() < 4) continue;
        DosMount m;
        m.source = Unescape(f[0]);
        m.mountPoint = Unescape(f[1]);
        m.fsType = f[2];
        m.readOnly = HasOption(f[3], "ro");
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<std::string> WritableMountPoints(const std::vector<DosMount> &mounts)
{
    std::map<std::string, const DosMount *> top;  // the last mount on each point
    // Reducing to the top mount comes before filtering, so a read-only mount lying over a writable
    // one removes the point instead of exposing the hidden one. The pointers refer into mounts,
    // which must stay unchanged here.
    for (const DosMount &m : mounts) top[m.mountPoint] = &m;
    // The root is entered without any check, even when it is read-only, and skipped in the loop so
    // that it appears once.
    std::vector<std::string> points{"/"};
    for (const auto &[point, m] : top) {  // std::map keeps strcmp order
        if (point == "/") continue;
        if (m->readOnly || IsPseudoType(m->fsType) || IsRuntimeMemoryMount(*m)) continue;
        points.push_back(point);
    }
    return points;
}

std::vector<DosMount> DosReadMountTable()
{
    std::string text;
    // An unreadable substitute file yields an empty table, with no fallback to the live one.
    if (!g_mountTableFile.empty())
        return ReadWholeFile(g_mountTableFile, text) ? ParseMountInfo(text)
                                                     : std::vector<DosMount>{};
    // Preferred because it carries device numbers. A text without one usable line also falls
    // through to /proc/mounts.
    if (ReadWholeFile("/proc/self/mountinfo", text)) {
        std::vector<DosMount> m = ParseMountInfo(text);
        if (!m.empty()) return m;
    }
    if (ReadWholeFile("/proc/mounts", text)) return ParseProcMounts(text);
    return {};
}

std::vector<std::string> DosWritableMounts()
{
    return WritableMountPoints(DosReadMountTable());
}

void DosSetMountTableFile(const std::string &path)
{
    g_mountTableFile = path;
}

// ---------------------------------------------------------------------------
// Which disk holds a directory

namespace {

// Parses a sysfs text such as "8:1" into the combined number that stat uses, so the two can be
// compared directly.
bool ReadDevFile(const std::string &path, uint64_t &dev)
{
    std::ifstream in(path);
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (!(in >> maj >> colon >> min) || colon != ':') return false;
    dev = makedev(maj, min);
    return true;
}

// Adds the device of sysfs directory devDir, the partitions below it and,
// for each of them, the devices stacked on it (holders), to devs.
void CollectDevices(const std::string &devDir, int depth, std::set<uint64_t> &devs)
{
    uint64_t dev;
    if (depth > 16 || !ReadDevFile(devDir + "/dev", dev)) return;
    if (!devs.insert(dev).second) return;  // already seen: a loop is cut here
    std::vector<std::string> below;
    if (DIR *d = opendir(devDir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string sub = devDir + "/" + e->d_name;
            struct stat st;
            // Only a partition's directory has an entry named "partition"; others, such as queue,
            // are left out.
            if (stat((sub + "/partition").c_str(), &st) == 0) below.push_back(sub);
        }
        closedir(d);
    }
    // Holders are block devices with holders of their own, so the recursion can climb from a disk
    // to its partition, an encrypted volume on it and a logical volume on that.
    if (DIR *d = opendir((devDir + "/holders").c_str())) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.') below.push_back(devDir + "/holders/" + e->d_name);
        closedir(d);
    }
    std::sort(below.begin(), below.end());
    for (const std::string &b : below) CollectDevices(b, depth + 1, devs);
}

}  // namespace

// Equal numbers are settled without sysfs. If the disk has no readable entry there, the set stays
// empty and the answer is false.
bool DevLiesOnDisk(uint64_t dirDev, uint64_t diskDev, const std::string &sysRoot)
{
    if (dirDev == diskDev) return true;
    const std::string devDir = sysRoot + "/dev/block/" + std::to_string(major(diskDev)) + ":" +
                               std::to_string(minor(diskDev));
    std::set<uint64_t> devs;
    CollectDevices(devDir, 0, devs);
    return devs.count(dirDev) != 0;
}

bool PathIsOnDevice(const std::string &dir, const std::string &device)
{
    struct stat ds, ps;
    // For a device node, st_rdev is the device it stands for, while st_dev is the file system
    // holding the node; hence st_rdev for the disk and st_dev for the directory.
    if (stat(device.c_str(), &ds) != 0 || !S_ISBLK(ds.st_mode)) return false;
    if (stat(dir.c_str(), &ps) != 0) return false;
    std::vector<uint64_t> candidates{uint64_t(ps.st_dev)};
    // Some file systems (btrfs) give their files an anonymous device number;
    // the mount table names the block device they are mounted from.
    for (const DosMount &m : DosReadMountTable()) {
        if (!m.hasDevice || makedev(m.major, m.minor) != ps.st_dev) continue;
        struct stat ss;
        if (!m.source.empty() && m.source[0] == '/' && stat(m.source.c_str(), &ss) == 0 &&
            S_ISBLK(ss.st_mode))
            candidates.push_back(uint64_t(ss.st_rdev));
        // The first record with this device number ends the search, even when its source is no
        // block device.
        break;
    }
    // One candidate on the disk is enough, be it the directory's own number or the mount source's.
    for (uint64_t c : candidates)
        if (DevLiesOnDisk(c, uint64_t(ds.st_rdev), "/sys")) return true;
    return false;
}

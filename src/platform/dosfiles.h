// DOS file and directory services over POSIX: the directory search, the
// current directory, entering and making directories, the files the save
// writes, the writable mounted file systems that play the part of drives,
// and whether a directory lies on a given disk.
//
// Paths are POSIX paths; names are bytes as the file system gives them.
// Every failing call returns false (or -1) with errno set to the reason.
// Creating, opening for writing, writing and making directories first offer
// EIO, ENOSPC, EDQUOT and EROFS to the critical-error hook (critical.h) and
// try again while it answers Retry; other errors fail at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Attribute bits of a search result, as DOS reports them.
constexpr uint8_t kDosAttrReadOnly = 0x01;   // nobody may write it
constexpr uint8_t kDosAttrHidden = 0x02;     // a name beginning with '.' (not "..")
constexpr uint8_t kDosAttrDirectory = 0x10;  // a directory, or a link to one

struct DosFindData {
    std::string name;
    uint8_t attrib = 0;
    uint64_t size = 0;
};

// One search of one directory (findfirst / findnext). Entries come in the
// order the file system gives them, "." and ".." included. A pattern of
// "*.*", "*" or "" matches every name; any other is a shell pattern
// compared without regard to case ("*.TAG" matches "a.tag").
class DosFind {
public:
    DosFind() = default;
    ~DosFind();
    DosFind(const DosFind &) = delete;
    DosFind &operator=(const DosFind &) = delete;

    // Starts the search of dir. False when dir cannot be read (Error() holds
    // errno) or nothing matches (Error() is 0).
    bool First(const std::string &dir, const std::string &pattern, DosFindData &found);
    // The next matching entry; false at the end or on a read error.
    bool Next(DosFindData &found);
    int Error() const { return m_err; }

private:
    void Close();
    void *m_dir = nullptr;
    std::string m_pattern;
    int m_err = 0;
};

// The process's current directory with a trailing '/'; false (dir emptied)
// when it cannot be told, for example when it has been removed.
bool DosGetCurrentDir(std::string &dir);
// Makes dir the current directory.
bool DosChangeDir(const std::string &dir);
// Whether dir is a directory that can be made current.
bool DosCanEnter(const std::string &dir);
bool DosIsDirectory(const std::string &path);
// The absolute path of an existing file or directory, without links, "."
// or ".." (a relative one is taken from the current directory); false when
// it cannot be resolved.
bool DosRealPath(const std::string &path, std::string &full);
// Whether anything (a dangling link too) has this name.
bool DosExists(const std::string &path);
// Makes one directory (mode 0777 less the umask). An existing name fails
// with EEXIST.
bool DosMakeDir(const std::string &path);

// Creates a file for writing, or truncates an existing one; the descriptor
// or -1.
int DosCreateFile(const std::string &path);
// Opens an existing file for reading and writing, at its end when atEnd is
// set; the descriptor or -1.
int DosOpenForWrite(const std::string &path, bool atEnd);
// Writes all len bytes (short writes are continued); false when they could
// not all be written.
bool DosWrite(int fd, const void *buf, size_t len);
// Starts writing the bytes [offset, offset + len) of an open file out to
// its disk without waiting for them (len 0: to the end), so that the flush
// at the end of a save finds them written. A hint: nothing fails for the
// caller, and a file system that keeps no disk (tmpfs) ignores it.
void DosStartWriteback(int fd, uint64_t offset, uint64_t len);
// Closes the descriptor. A failure is reported but never retried: the
// descriptor is gone either way.
bool DosClose(int fd);
// Moves the write position to offset (a later write leaves a hole, which
// reads as zeros, before it).
bool DosSeek(int fd, uint64_t offset);
// Sets the file's length (bytes added read as zeros).
bool DosSetLength(int fd, uint64_t length);
// Sets the modification and access times of path, or of an open file
// (nanoseconds since 1970-01-01 UTC; may be negative).
bool DosSetTimes(const std::string &path, int64_t modifiedNs, int64_t accessedNs);
bool DosSetFileTimes(int fd, int64_t modifiedNs, int64_t accessedNs);

// One line of a mount table.
struct DosMount {
    std::string mountPoint;  // with the table's \ooo escapes decoded
    std::string fsType;
    std::string source;
    bool readOnly = false;   // "ro" in the mount or super-block options
    bool hasDevice = false;  // major and minor are known (mountinfo only)
    unsigned major = 0;
    unsigned minor = 0;
};

// The lines of a /proc/self/mountinfo text; malformed lines are skipped.
std::vector<DosMount> ParseMountInfo(const std::string &text);
// The lines of a /proc/mounts text.
std::vector<DosMount> ParseProcMounts(const std::string &text);

// The "drives" of a mount table: "/" first, always, then the mount points
// of the writable file systems in strcmp order, each once. Where a mount
// point appears more than once the last line (the mount on top) decides.
// Left out: read-only mounts, pseudo file systems (proc, sysfs, cgroup,
// devpts, devtmpfs, debugfs, ...) and memory file systems (tmpfs, ramfs) at
// or below /dev, /run, /proc and /sys. A tmpfs such as /tmp is kept, and so
// is every disk-backed file system.
std::vector<std::string> WritableMountPoints(const std::vector<DosMount> &mounts);

// The live mount table: /proc/self/mountinfo, else /proc/mounts.
std::vector<DosMount> DosReadMountTable();
// WritableMountPoints of the live table.
std::vector<std::string> DosWritableMounts();
// Reads the mount table (in mountinfo form) from this file instead of the
// live one; an empty path goes back to the live table. For tests.
void DosSetMountTableFile(const std::string &path);

// Whether directory dir lies on a file system held by the block device
// `device` (a whole disk or a partition): mounted from it, from one of its
// partitions, or from a device stacked on them (LVM, dm-crypt, md). False
// when device is not a block device (an image file) or either cannot be
// examined.
bool PathIsOnDevice(const std::string &dir, const std::string &device);
// The test behind it on device numbers, with sysRoot standing for /sys:
// whether dirDev is diskDev, a partition of it, or a holder stacked on
// either (sysRoot/dev/block/MAJ:MIN, its <part>/dev and holders/*/dev).
bool DevLiesOnDisk(uint64_t dirDev, uint64_t diskDev, const std::string &sysRoot);

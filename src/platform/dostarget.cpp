#include "platform/dostarget.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/critical.h"

namespace {

// Asks the critical-error hook about err and keeps err in errno whatever the
// prompt did meanwhile. True when the call is to be tried again.
bool RetryAfter(int err)
{
    const bool retry = AskRetryOnFileError(err, true);
    errno = err;
    return retry;
}

// A call that makes something on the target: retried after EINTR and while
// the critical-error prompt answers Retry.
template <class F>
int Retrying(F call)
{
    for (;;) {
        const int r = call();
        if (r >= 0) return r;
        const int err = errno;
        if (err == EINTR) continue;
        if (!RetryAfter(err)) return -1;
    }
}

// The partial files, kept in plain storage that a signal handler may read:
// a slot holds its directory's descriptor plus one (0: no file), and its
// name is valid while it does (lock-free atomics, which a handler may read
// on any thread).
constexpr size_t kMaxName = 1024;
char g_partialName[kPartialSlots][kMaxName];
std::atomic<int> g_partialDir[kPartialSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// (an atomic, not a volatile sig_atomic_t: the save's worker threads read
// it while the handler may run on any thread)
std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_oldInterrupt[3];
bool g_catching = false;

void OnInterrupt(int sig)
{
    const int savedErrno = errno;  // (the code it interrupts may be reading errno)
    if (g_interrupt) {
        // A second signal: the save did not come to a stop (a read can hang
        // on a failing disk); the cut file goes, and so does the program.
        DosRemovePartialFile();
        _exit(128 + sig);
    }
    g_interrupt = sig;
    errno = savedErrno;
}

}  // namespace

int DosOpenTargetDir(const std::string &path)
{
    return Retrying([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int DosOpenDirAt(int parent, const std::string &name)
{
    return Retrying([&] {
        return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
}

bool DosMakeDirAt(int parent, const std::string &name)
{
    return Retrying([&] { return mkdirat(parent, name.c_str(), 0777); }) == 0;
}

long DosNameMaxAt(int dir)
{
    return fpathconf(dir, _PC_NAME_MAX);
}

bool DosTakesEveryNameAt(int dir)
{
    struct statfs fs;
    if (fstatfs(dir, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53ul:      // ext2, ext3, ext4
    case 0x58465342ul:  // XFS
    case 0x9123683Eul:  // Btrfs
    case 0x01021994ul:  // tmpfs
        return true;
    default:
        return false;
    }
}

int DosCreateFileAt(int parent, const std::string &name)
{
    return Retrying([&] {
        return openat(parent, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
}

int DosOpenFileAt(int parent, const std::string &name)
{
    const int fd = Retrying([&] {
        return openat(parent, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (fd < 0) return -1;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        close(fd);
        errno = EINVAL;  // a directory, a device or a FIFO of that name
        return -1;
    }
    // (O_NONBLOCK only kept a FIFO of that name from blocking the open.)
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool DosReadAt(int fd, void *buf, size_t len, uint64_t offset)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n = pread(fd, static_cast<char *>(buf) + got, len - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

bool DosSeekToEnd(int fd)
{
    return lseek(fd, 0, SEEK_END) >= 0;
}

bool DosRemoveFileAt(int parent, const std::string &name)
{
    return unlinkat(parent, name.c_str(), 0) == 0;
}

int DosDuplicate(int fd)
{
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

long DosOpenFilesAllowed(long want)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < rlim_t(want)) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? rlim_t(want)
                                                        : std::min(rlim_t(want), lim.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > rlim_t(want) ? want : long(lim.rlim_cur);
}

void DosReserveDescriptors(long n)
{
    // (a descriptor placed at n - 1 grows the table to hold it; closing it
    // leaves the table as it is)
    if (n < 2) return;
    const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, int(n - 1));
    if (fd >= 0) close(fd);
}

int DosOpenParentDir(int fd)
{
    return openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool DosSetTimesOf(int fd, DosTime modified, DosTime accessed)
{
    struct timespec t[2];
    t[0].tv_sec = time_t(accessed.sec);
    t[0].tv_nsec = accessed.nsec;
    t[1].tv_sec = time_t(modified.sec);
    t[1].tv_nsec = modified.nsec;
    return futimens(fd, t) == 0;
}

bool DosSyncFileSystem(int fd)
{
    return syncfs(fd) == 0;
}

bool DosSyncFile(int fd)
{
    return fsync(fd) == 0;
}

void DosNotePartialFile(int parent, const std::string &name, unsigned slot)
{
    if (slot >= kPartialSlots) return;
    g_partialDir[slot].store(0);
    const size_t n = name.size() < kMaxName - 1 ? name.size() : kMaxName - 1;
    std::memcpy(g_partialName[slot], name.data(), n);
    g_partialName[slot][n] = '\0';
    g_partialDir[slot].store(parent + 1);
}

void DosForgetPartialFile(unsigned slot)
{
    if (slot < kPartialSlots) g_partialDir[slot].store(0);
}

void DosRemovePartialFile()
{
    const int saved = errno;
    for (unsigned i = 0; i < kPartialSlots; i++) {
        const int dir = g_partialDir[i].exchange(0) - 1;
        if (dir >= 0) unlinkat(dir, g_partialName[i], 0);
    }
    errno = saved;
}

void DosCatchInterrupts(bool on)
{
    if (on == g_catching) return;
    g_catching = on;
    if (on) {
        g_interrupt = 0;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;  // the save looks at the flag between its steps
        for (int i = 0; i < 3; i++) sigaction(kInterrupts[i], &sa, &g_oldInterrupt[i]);
    } else {
        for (int i = 0; i < 3; i++) sigaction(kInterrupts[i], &g_oldInterrupt[i], nullptr);
        g_interrupt = 0;
    }
}

int DosInterruptSignal()
{
    return g_interrupt;
}

// The floor of a save: the least a program must do to make a given tree of
// directories and files on the target, with nothing read from a volume.
// It takes a list of the tree (as `find -printf` gives it for a saved tree):
//
//   d PATH                                  a directory (parents before children)
//   f SIZE MTIME_SEC MTIME_NSEC PATH        a file of SIZE bytes and that time
//
// and makes it below TARGET: the directories first (mkdir), then every file
// relative to its directory's descriptor (openat O_CREAT|O_EXCL|O_NOFOLLOW,
// write of SIZE bytes in 1 MiB pieces, futimens, close) by THREADS threads,
// each taking the next directory's files whole (files of one directory made
// by several threads at once wait for each other on its lock), then the directories' times, and
// with --sync the file system flushed (syncfs) as a save does before it
// says it is done.
//
//   save-floor [--sync] THREADS TARGET < LIST
//
// Build: c++ -O2 -std=c++20 -pthread -o save-floor save-floor.cpp
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct File {
    unsigned dir;  // index into the directories' descriptors
    std::string name;
    unsigned long long size;
    struct timespec times[2];
};

[[noreturn]] void Die(const std::string &what)
{
    std::fprintf(stderr, "save-floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

bool WriteAll(int fd, const char *buf, unsigned long long size)
{
    constexpr unsigned long long kPiece = 1 << 20;
    while (size) {
        const ssize_t n = write(fd, buf, size < kPiece ? size_t(size) : size_t(kPiece));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size -= (unsigned long long)n;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    bool sync = false;
    int a = 1;
    if (a < argc && std::strcmp(argv[a], "--sync") == 0) sync = true, a++;
    if (argc - a != 2) {
        std::fprintf(stderr, "usage: save-floor [--sync] THREADS TARGET < LIST\n");
        return 2;
    }
    const unsigned threads = unsigned(std::max(1, std::atoi(argv[a])));
    const int top = open(argv[a + 1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) Die(argv[a + 1]);

    std::vector<int> dirs = {top};
    std::unordered_map<std::string, unsigned> dirIndex = {{"", 0}, {".", 0}};
    std::vector<File> files;
    std::string line;
    // (a file's time; the directories keep the time of their making)
    while (std::getline(std::cin, line)) {
        if (line.size() < 3) continue;
        const char kind = line[0];
        std::string rest = line.substr(2);
        unsigned long long size = 0;
        long long sec = 0;
        long nsec = 0;
        if (kind == 'f') {
            int used = 0;
            if (std::sscanf(rest.c_str(), "%llu %lld %ld %n", &size, &sec, &nsec, &used) < 3)
                continue;
            rest = rest.substr(size_t(used));
        }
        const size_t slash = rest.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : rest.substr(0, slash);
        const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
        const auto at = dirIndex.find(parent);
        if (at == dirIndex.end()) Die("no directory " + parent + " listed before " + rest);
        if (kind == 'd') {
            if (mkdirat(dirs[at->second], name.c_str(), 0777) != 0) Die(rest);
            const int fd = openat(dirs[at->second], name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) Die(rest);
            dirIndex[rest] = unsigned(dirs.size());
            dirs.push_back(fd);
        } else if (kind == 'f') {
            File f{at->second, name, size, {}};
            f.times[0].tv_sec = f.times[1].tv_sec = time_t(sec);
            f.times[0].tv_nsec = f.times[1].tv_nsec = nsec;
            files.push_back(std::move(f));
        }
    }

    std::vector<char> bytes(1 << 20, 'x');
    // The files in runs of one directory each.
    std::vector<size_t> runs;
    for (size_t i = 0; i < files.size(); i++)
        if (i == 0 || files[i].dir != files[i - 1].dir) runs.push_back(i);
    runs.push_back(files.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t r; (r = next.fetch_add(1)) + 1 < runs.size();)
        for (size_t i = runs[r]; i < runs[r + 1]; i++) {
            const File &f = files[i];
            const int fd = openat(dirs[f.dir], f.name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 || !WriteAll(fd, bytes.data(), f.size) || futimens(fd, f.times) != 0 ||
                close(fd) != 0) {
                std::perror(f.name.c_str());
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; t++) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    // The directories' times, once nothing more is made in them.
    const struct timespec dirTimes[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    for (size_t i = dirs.size(); i-- > 1;) {
        futimens(dirs[i], dirTimes);
        close(dirs[i]);
    }
    if (sync && syncfs(top) != 0) Die("syncfs");
    close(top);
    return failed ? 1 : 0;
}

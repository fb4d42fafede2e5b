// The ways of copying one big file's bytes out of an image that bench/save
// weighs against each other (and against cp) in one hyperfine run:
//
//   bigcopy MODE BUFFER_MIB SOURCE OFFSET LENGTH TARGET
//
//   read       pread into a buffer, write it: no digest (the floor of a copy
//              through the program's memory)
//   hash       the same, with the SHA-256 of every buffer taken between the
//              read and the write, in one thread
//   pipe       the same, the digest taken by a second thread while the first
//              reads and writes the next buffer (two buffers in turn)
//   cfr        copy_file_range from the source (the kernel copies; the
//              program never sees the bytes), then a pread of the same range
//              into a buffer for the digest (the source read twice)
//
// TARGET is created (O_EXCL) and left behind; the digest is printed, so that
// every mode is seen to digest the same bytes.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Die(const char *what)
{
    std::perror(what);
    std::exit(1);
}

void ReadAll(int fd, unsigned char *p, size_t n, off_t at)
{
    while (n) {
        const ssize_t k = pread(fd, p, n, at);
        if (k <= 0) Die("pread");
        p += k, n -= size_t(k), at += k;
    }
}

void WriteAll(int fd, const unsigned char *p, size_t n)
{
    while (n) {
        const ssize_t k = write(fd, p, n);
        if (k <= 0) Die("write");
        p += k, n -= size_t(k);
    }
}

// A digest thread fed buffers in order; Give waits while the buffer it is
// handed back is still being digested.
class Hasher {
public:
    explicit Hasher(EVP_MD_CTX *ctx) : ctx_(ctx), thread_([this] { Run(); }) {}
    void Give(int slot, const unsigned char *p, size_t n)
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return !busy_[slot]; });
        busy_[slot] = true;
        job_.push_back({slot, p, n});
        cv_.notify_all();
    }
    void Wait(int slot)
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return !busy_[slot]; });
    }
    void Finish()
    {
        {
            std::lock_guard<std::mutex> l(m_);
            done_ = true;
            cv_.notify_all();
        }
        thread_.join();
    }

private:
    struct Job {
        int slot;
        const unsigned char *p;
        size_t n;
    };
    void Run()
    {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [&] { return done_ || !job_.empty(); });
            if (job_.empty()) return;
            const Job j = job_.front();
            job_.erase(job_.begin());
            l.unlock();
            EVP_DigestUpdate(ctx_, j.p, j.n);
            l.lock();
            busy_[j.slot] = false;
            cv_.notify_all();
        }
    }
    EVP_MD_CTX *ctx_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Job> job_;
    bool busy_[2] = {};
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: bigcopy read|hash|pipe|cfr BUFFER_MIB SOURCE OFFSET LENGTH TARGET\n");
        return 2;
    }
    const std::string mode = argv[1];
    const size_t buf = size_t(std::atoi(argv[2])) << 20;
    const off_t offset = off_t(std::strtoll(argv[4], nullptr, 10));
    const size_t length = size_t(std::strtoull(argv[5], nullptr, 10));
    const int in = open(argv[3], O_RDONLY | O_CLOEXEC);
    if (in < 0) Die(argv[3]);
    const int out = open(argv[6], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) Die(argv[6]);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<unsigned char> a(buf), b(buf);
    if (mode == "pipe") {
        Hasher h(ctx);
        int slot = 0;
        for (size_t at = 0; at < length; at += buf, slot ^= 1) {
            const size_t n = std::min(buf, length - at);
            unsigned char *p = slot ? b.data() : a.data();
            h.Wait(slot);
            ReadAll(in, p, n, offset + off_t(at));
            h.Give(slot, p, n);
            WriteAll(out, p, n);
        }
        h.Finish();
    } else if (mode == "cfr") {
        off_t from = offset;
        for (size_t left = length; left;) {
            const ssize_t k = copy_file_range(in, &from, out, nullptr, left, 0);
            if (k <= 0) Die("copy_file_range");
            left -= size_t(k);
        }
        for (size_t at = 0; at < length; at += buf) {
            const size_t n = std::min(buf, length - at);
            ReadAll(in, a.data(), n, offset + off_t(at));
            EVP_DigestUpdate(ctx, a.data(), n);
        }
    } else if (mode == "read" || mode == "hash") {
        for (size_t at = 0; at < length; at += buf) {
            const size_t n = std::min(buf, length - at);
            ReadAll(in, a.data(), n, offset + off_t(at));
            if (mode == "hash") EVP_DigestUpdate(ctx, a.data(), n);
            WriteAll(out, a.data(), n);
        }
    } else {
        std::fprintf(stderr, "bigcopy: no mode %s\n", mode.c_str());
        return 2;
    }
    if (close(out) != 0) Die("close");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    for (unsigned i = 0; i < len; i++) std::printf("%02x", md[i]);
    std::printf("\n");
    EVP_MD_CTX_free(ctx);
    return 0;
}

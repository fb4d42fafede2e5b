#include "save/filedata.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ntfs/ntdata.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "save/report.h"

// The digest of the bytes written, in the order they are placed: taken at
// once (inline), or by a thread of its own that is handed each buffer as it
// is written and gives it back once digested, so that reading and writing
// the next buffer goes on meanwhile. Two buffers take turns (slots 0, 1).
class FileDataWriter::Digest {
public:
    Digest(Sha256 *hash, bool threaded) : hash_(hash)
    {
        if (!hash_ || !threaded) return;
        // The thread takes no signal: they stay with the thread that waits
        // for keys and notes interrupts. One that cannot be started leaves
        // the digest inline.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error &) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    // A digest not finished is dropped: the thread stops after the step it
    // is taking.
    ~Digest()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
            jobs_.clear();
        }
        cv_.notify_all();
        thread_.join();
    }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    bool Threaded() const { return thread_.joinable(); }
    // n bytes of buffer `slot`, which is not filled again before Free(slot).
    void Data(int slot, const uint8_t *p, size_t n)
    {
        if (!hash_) return;
        if (!Threaded()) {
            hash_->Update(p, n);
            return;
        }
        std::lock_guard<std::mutex> lock(m_);
        busy_[slot] = true;
        jobs_.push_back({slot, p, n});
        cv_.notify_all();
    }
    // n zero bytes (a hole).
    void Zeros(uint64_t n)
    {
        if (!hash_) return;
        if (!Threaded()) {
            hash_->Zeros(n);
            return;
        }
        std::lock_guard<std::mutex> lock(m_);
        jobs_.push_back({-1, nullptr, n});
        cv_.notify_all();
    }
    // Waits until buffer `slot` has been digested.
    void Free(int slot)
    {
        if (!Threaded()) return;
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !busy_[slot]; });
    }
    // Waits until every byte given is digested: the hash is then whole.
    void Finish()
    {
        if (!Threaded()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            finishing_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    struct Job {
        int slot;  // -1: zeros
        const uint8_t *p;
        uint64_t n;
    };
    // (zeros in steps, so that a stop is not kept waiting by a long hole)
    static constexpr uint64_t kZeroStep = uint64_t(1) << 20;

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return stopping_ || finishing_ || !jobs_.empty(); });
            if (stopping_ || jobs_.empty()) return;
            const Job job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            if (job.p) {
                hash_->Update(job.p, size_t(job.n));
            } else {
                for (uint64_t left = job.n; left && !stopping_;) {
                    const uint64_t k = std::min(left, kZeroStep);
                    hash_->Zeros(k);
                    left -= k;
                }
            }
            lock.lock();
            if (job.slot >= 0) busy_[job.slot] = false;
            cv_.notify_all();
        }
    }

    Sha256 *hash_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool busy_[2] = {};
    bool finishing_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

FileDataWriter::FileDataWriter(int fd, SaveReporter &reporter, Sha256 *hash)
    : FileDataWriter(fd, reporter, hash, Options())
{
}

FileDataWriter::FileDataWriter(int fd, SaveReporter &reporter, Sha256 *hash, Options options)
    : fd_(fd), reporter_(reporter), hash_(hash), options_(options)
{
    options_.bufferBytes = std::max(options_.bufferBytes, NtDataReader::kPieceBytes);
}

bool FileDataWriter::Write(NtDataReader &reader)
{
    constexpr size_t kPiece = NtDataReader::kPieceBytes;
    const uint64_t size = reader.Size();
    // A buffer no larger than the file needs (whole sectors), but never below
    // the room the reader takes; left uninitialised, as every byte written
    // from it was read into it first.
    const size_t cap = size_t(std::max<uint64_t>(
        kPiece, std::min<uint64_t>(options_.bufferBytes, (size + 511) / 512 * 512)));
    // (the buffers outlive the digest, whose thread may be reading one)
    std::unique_ptr<uint8_t[]> buffers[2];
    Digest digest(hash_, hash_ && size >= options_.pipelineFrom);
    pipelined = digest.Threaded();
    // (a file that fits one piece, most files of a volume, takes the
    // buffer its thread keeps: one allocated per file cost more than
    // creating the file)
    thread_local std::unique_ptr<uint8_t[]> kept(new uint8_t[kPiece]);
    uint8_t *slots[2] = {cap == kPiece && !pipelined ? kept.get() : nullptr, nullptr};
    if (!slots[0]) {
        buffers[0].reset(new uint8_t[cap]);
        slots[0] = buffers[0].get();
    }
    if (pipelined) {
        buffers[1].reset(new uint8_t[cap]);
        slots[1] = buffers[1].get();
    }
    int slot = 0;
    size_t fill = 0;  // bytes read into slots[slot], not yet written
    // Writes what the buffer holds; the next one is filled meanwhile.
    auto flush = [&] {
        if (fill == 0) return true;
        if (!Put(digest, slot, slots[slot], fill)) return false;
        if (pipelined) digest.Free(slot ^= 1);
        fill = 0;
        return true;
    };
    NtDataReader::Piece piece;
    while (reader.Next(slots[slot] + fill, cap - fill, piece)) {
        if (piece.hole) {
            if (!flush() || !Hole(digest, piece.bytes)) return false;
        } else {
            fill += size_t(piece.bytes);
            if (cap - fill < kPiece && !flush()) return false;
        }
        if (piece.sectors) reporter_.FileStep(piece.sectors);
        reporter_.Wrote(piece.bytes);
        if (piece.read && !Poll()) return false;
    }
    if (!flush()) return false;
    digest.Finish();
    return true;
}

// n bytes of data at the file's current end, digested as they are written
// (the file is never read back).
bool FileDataWriter::Put(Digest &digest, int slot, const uint8_t *data, size_t n)
{
    digest.Data(slot, data, n);
    if (!DosWrite(fd_, data, n)) {
        error = errno;
        return false;
    }
    // The disk takes the bytes while the save goes on (the digest, the next
    // reads, other files): the flush at the end then waits for little.
    DosStartWriteback(fd_, written, n);
    written += n;
    endsInHole = false;
    return true;
}

// n zero bytes: a hole, made by moving on (the file's length is set at the
// end, so a hole at the end reads as zeros too).
bool FileDataWriter::Hole(Digest &digest, uint64_t n)
{
    written += n;
    endsInHole = n > 0 || endsInHole;
    digest.Zeros(n);
    if (!DosSeek(fd_, written)) {
        error = errno;
        return false;
    }
    return true;
}

bool FileDataWriter::Poll()
{
    if (DosInterruptSignal()) {
        result = SaveResult::kAborted;
        return false;
    }
    switch (reporter_.Poll()) {
    case SaveReporter::Key::kSkipFile: result = SaveResult::kSkipped; return false;
    case SaveReporter::Key::kAbort: result = SaveResult::kAborted; return false;
    case SaveReporter::Key::kNone: return true;
    }
    return true;
}

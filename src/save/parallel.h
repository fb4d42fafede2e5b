// What the save's two halves share: the one thread that walks the volume
// and plans every file (session.cpp), and the pool of threads that creates,
// writes, times and closes the planned files (parallel.cpp).
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <string>
#include <thread>
#include <vector>

#include "ntfs/ntrecords.h"
#include "save/report.h"
#include "save/session.h"

class NtDataReader;

// A directory being saved, as the threads see it: the names this save gave
// in it (taken under the lock) and a descriptor of its own, kept open until
// the last file planned in it is done.
struct SaveDirShare {
    std::mutex lock;
    std::unordered_set<std::string> used;
    int fd = -1;
    // False while a thread has yet to create the directory's LFN.DAT: a
    // file of that name waits for it, as it would find it there.
    std::atomic<bool> lfnMade{true};
    SaveDirShare() = default;
    SaveDirShare(const SaveDirShare &) = delete;
    SaveDirShare &operator=(const SaveDirShare &) = delete;
    ~SaveDirShare();
};

// name, or its next form not yet given in dir (which it is then given):
// BASE~N.EXT, or "NAME (N).EXT" with long names.
std::string TakeFormIn(SaveDirShare &dir, const std::string &name, bool longNames);

// What came of writing one created file.
struct FileOutcome {
    bool ok = false;                      // written whole and closed
    SaveResult result = SaveResult::kDone;  // kSkipped or kAborted when a key or signal stopped it
    int error = 0;                        // why a write failed (errno)
    int timeError = 0;                    // why its times could not be set (0: they were)
    uint64_t written = 0;                 // bytes placed (holes included)
    // What the reader found (NtDataReader's UnreadableSectors, Cut,
    // ClaimedSize, Size), so that the reader can go once the file is done.
    uint32_t zeros = 0;
    bool cut = false;
    uint64_t claimed = 0, size = 0;
};

// Writes the data of reader into the created file fd (digested into hash
// when not null), sets its length and times, and closes it. The file is
// left as it is, whole or not: removing a cut one is the caller's part.
FileOutcome WriteAndClose(NtDataReader &reader, int fd, SaveReporter &reporter, Sha256 *hash);

// One file planned for the pool: what the planning thread found, then what
// a thread of the pool made of it.
struct SaveSession::FileJob {
    // A file, or the creation of a directory's LFN.DAT (kLfnOpen: lfnFd,
    // or createError), which is done even when the save is stopped, as the
    // walk did it.
    enum class Kind : uint8_t { kFile, kLfnOpen } kind = Kind::kFile;
    int lfnFd = -1;
    tagNTDIR e{};
    int lfn = -1;                 // the LFN.DAT its long-name record goes to
    std::string base, name;       // its name before any clash, and the one it got
    std::shared_ptr<SaveDirShare> dir;
    // Its record as read (by the planning thread, or by the thread that
    // takes it: readOnThread), which that thread opens its data from; or,
    // for a record with an attribute list (whose extension records are read
    // through the volume), the reader the planning thread opened (dropped by
    // the thread that wrote it).
    // (taken from the pool's records as it is planned, given back once
    // the file is done)
    std::unique_ptr<SaveSession::RecordBytes> record;
    std::unique_ptr<NtDataReader> reader;
    // Where the thread that takes it reads its record from, when the
    // planning thread only found where it lies (NTFileSys::PlanRecordRead).
    // A record so read that has an attribute list has its reader opened by
    // the planning thread, asked by the thread (Pool::AskOpen).
    bool readOnThread = false;
    NtRecordRead place;
    bool opened = false;          // (under the pool's lock)
    bool noRecord = false;        // its record could not be read: not written
    // Set by the thread that took it:
    bool started = false;         // false: the save stopped before it was begun
    bool taken = false;           // its name was there already (another form given)
    int createError = 0;          // it could not be created (errno)
    FileOutcome out;
    char digest[Sha256::kHexDigits] = {};  // of the bytes written, with a report
    std::atomic<bool> done{false};
    // Made as new, to be planned again.
    void Clear()
    {
        kind = Kind::kFile;
        lfnFd = -1;
        e = tagNTDIR{};
        lfn = -1;
        base.clear();
        name.clear();
        dir.reset();
        reader.reset();
        readOnThread = opened = false;
        noRecord = started = taken = false;
        createError = 0;
        out = FileOutcome{};
        done.store(false);
    }
};

// The threads: each takes the next planned file, in the order planned.
class SaveSession::Pool {
public:
    Pool(NTFileSys &vol, unsigned threads, bool digests, bool longNames)
        : vol_(vol), digests_(digests), longNames_(longNames)
    {
        for (unsigned i = 0; i < threads; i++) threads_.emplace_back([this, i] { Work(i + 1); });
    }
    ~Pool()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        opened_.notify_all();
        for (std::thread &t : threads_) t.join();
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    // Files of one directory, which one thread takes whole (threads
    // creating in one directory at once wait for each other on its lock).
    void Push(std::vector<FileJob *> batch)
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(std::move(batch));
        }
        wake_.notify_one();
    }
    // (the planning thread, while it waits, opens the readers asked of it)
    void WaitFor(const FileJob &job);
    // Opens the readers the threads asked for (on the planning thread).
    void ServeOpens();
    // Jobs not yet begun are left unwritten.
    void Stop() { stop_.store(true); }
    // Buffers for planned files' records, a few at a time into the walk's
    // stash: spare ones, or new ones while fewer than kMaxRecords are made;
    // else, when wait, those the threads give back next (false without
    // wait). A file holds its record from its planning until a thread is
    // done with it, so that the steps waiting to be told do not hold them.
    static constexpr size_t kMaxRecords = 4096, kRecordsTaken = 64;
    bool TakeRecords(bool wait, std::vector<std::unique_ptr<RecordBytes>> &stash)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (spareRecords_.empty() && records_ < kMaxRecords) {
            const size_t n = std::min(kRecordsTaken, kMaxRecords - records_);
            records_ += n;
            hold.unlock();
            for (size_t i = 0; i < n; i++) stash.push_back(std::make_unique<RecordBytes>());
            return true;
        }
        while (spareRecords_.empty()) {
            if (!wait) return false;
            waiting_ = true;
            done_.wait(hold, [&] { return !spareRecords_.empty() || !opens_.empty(); });
            waiting_ = false;
            if (!opens_.empty()) {
                hold.unlock();
                ServeOpens();
                hold.lock();
            }
        }
        for (size_t i = 0; i < kRecordsTaken && !spareRecords_.empty(); i++) {
            stash.push_back(std::move(spareRecords_.back()));
            spareRecords_.pop_back();
        }
        return true;
    }

private:
    void Work(unsigned slot);
    // Creates, writes, times and closes the job's file.
    // (own: the thread's reader, for the jobs that bring their record)
    // (window: the thread's own, for the records it reads)
    void Run(FileJob &job, unsigned slot, Sha256 *hash, NtDataReader &own, NtRecordWindow &window);
    static void RunLfn(FileJob &job);
    // The job's record, read on this thread (false: it cannot be read), and
    // for one with an attribute list its reader, opened by the planning
    // thread as it is asked (false: it could not be opened).
    bool ReadRecord(FileJob &job, NtRecordWindow &window);
    bool AskOpen(FileJob &job);

    NTFileSys &vol_;
    const bool digests_, longNames_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, done_, opened_;
    std::deque<std::vector<FileJob *>> queue_;
    bool quit_ = false;
    // The walk waits for a file or a record (set under the lock; a thread
    // that has just marked a file done reads it to know whether to wake it).
    std::atomic<bool> waiting_{false};
    std::vector<FileJob *> opens_;   // whose readers the threads ask for
    std::atomic<bool> opensAsked_{false};
    std::vector<std::unique_ptr<RecordBytes>> spareRecords_;
    size_t records_ = 0;    // made so far
    std::atomic<bool> stop_{false};
};


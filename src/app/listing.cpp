#include "app/listing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/mainscreen.h"
#include "app/poolpaths.h"
#include "app/volumes.h"
#include "disk/diskclas.h"
#include "ntfs/nt.h"
#include "ntfs/ntnames.h"
#include "save/report.h"
#include "ui/dlg.h"
#include "util/fieldescape.h"

namespace {

char *PutNumber(char *p, uint64_t v)
{
    return std::to_chars(p, p + 20, v).ptr;
}

char *PutText(char *p, const char *s)
{
    while (*s) *p++ = *s++;
    return p;
}

// "YYYY-MM-DD hh:mm:ss" (at most 20 characters: a year past 9999 takes
// five digits).
char *PutDate(char *p, const NtCivilTime &t)
{
    // Each field as %02u would print it (the year as %04u): below the year
    // no field reaches 100 (a DOS date's seconds go up to 62).
    auto two = [&p](unsigned v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    if (t.year >= 10000) p = std::to_chars(p, p + 5, t.year / 100).ptr;
    else two(t.year / 100);
    two(t.year % 100);
    *p++ = '-';
    two(t.month);
    *p++ = '-';
    two(t.day);
    *p++ = ' ';
    two(t.hour);
    *p++ = ':';
    two(t.minute);
    *p++ = ':';
    two(t.second);
    return p;
}

// Buffered output that remembers a failed write: the listing goes on (there
// is nothing to gain by stopping half-way) and the caller reports it. What is
// made goes out by a thread of its own, in order, while the next lines are
// made, since a write into a file's pages takes the kernel about as long as
// making the lines did; the stream is touched by that thread alone while it
// runs. Blocks of lines are handed over whole (Push), not copied.
class Output {
public:
    explicit Output(FILE *f) : m_file(f) {}
    ~Output() { StopWriter(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // Text to go out after all that went before (with the next Push, or at
    // Finish).
    std::string &Buffer() { return m_buf; }
    // Hands chunk's bytes on, after all that went before; chunk is left
    // empty, with the room of a chunk already written where there is one.
    void Push(std::string &chunk)
    {
        Queue(m_buf);  // (nothing when it is empty)
        Queue(chunk);
    }
    // Writes everything and flushes the stream; false when any write failed.
    bool Finish()
    {
        Queue(m_buf);  // (nothing when it is empty)
        StopWriter();
        if (std::fflush(m_file) != 0 || std::ferror(m_file)) Failed();
        return !m_failed;
    }
    // Why the first write failed.
    int Error() const { return m_errno; }

private:
    static constexpr size_t kMostQueued = 64;
    void Queue(std::string &chunk)
    {
        if (chunk.empty()) return;
        if (!StartWriter()) {
            Write(chunk);
            chunk.clear();
            return;
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_room.wait(lock, [this] { return m_queue.size() < kMostQueued; });
            m_queue.emplace_back().swap(chunk);
            if (!m_spare.empty()) {
                chunk.swap(m_spare.back());
                m_spare.pop_back();
            }
        }
        m_work.notify_one();
    }
    void Write(const std::string &bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) Failed();
    }
    bool StartWriter()
    {
        if (m_writer.joinable()) return true;
        if (m_noWriter) return false;
        try {
            m_writer = std::thread([this] { RunWriter(); });
        } catch (const std::exception &) {
            m_noWriter = true;  // (written here then)
        }
        return m_writer.joinable();
    }
    void RunWriter()
    {
        std::string bytes;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return !m_queue.empty() || m_stop; });
            if (m_queue.empty()) return;
            bytes.swap(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            m_room.notify_one();
            Write(bytes);
            bytes.clear();
            lock.lock();
            if (m_spare.size() < kMostQueued) m_spare.emplace_back().swap(bytes);
        }
    }
    // Lets the writer write all it was given, and ends it.
    void StopWriter()
    {
        if (!m_writer.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_one();
        m_writer.join();
    }
    void Failed()
    {
        if (!m_failed) m_errno = errno ? errno : EIO;
        m_failed = true;
    }
    int m_errno = 0;  // (set by the writer while it runs, read once it ended)
    FILE *m_file;
    std::string m_buf;
    bool m_failed = false;
    std::thread m_writer;
    bool m_noWriter = false;
    std::mutex m_mutex;
    std::condition_variable m_work, m_room;
    std::deque<std::string> m_queue;  // to be written, in order
    std::vector<std::string> m_spare;  // written and emptied, for their room
    bool m_stop = false;
};

// One line of the listing for entry e of volume `number`, with its date
// (when, null for none).
void AppendLine(std::string &out, int number, const tagNTDIR &e, const NtCivilTime *when,
                const std::string &dirPath, const std::string &longDirPath, const char *longName,
                size_t longLen, std::string &name)
{
    const char *state = SaveEntryState(e);
    const char *flags = SaveEntryFlags(e);
    EscapedShortName(e, name);
    char line[96];  // the fixed fields: numbers, kind, state, flags, size, date
    char *p = PutNumber(line, static_cast<uint32_t>(number));
    *p++ = '\t';
    p = PutNumber(p, e.dwFileId);
    *p++ = '\t';
    p = PutNumber(p, e.dwParentId);
    *p++ = '\t';
    *p++ = e.bAttribute == 0x10 ? 'd' : 'f';
    *p++ = '\t';
    p = PutText(p, state);
    *p++ = '\t';
    p = PutText(p, flags);
    *p++ = '\t';
    out.append(line, size_t(p - line));
    out += name;
    p = line;
    *p++ = '\t';
    p = PutNumber(p, NtEntrySize(e));
    *p++ = '\t';
    if (when) p = PutDate(p, *when);
    else *p++ = '-';
    *p++ = '\t';
    out.append(line, size_t(p - line));
    out += dirPath;
    out += '/';
    out += name;
    out += '\t';
    // ("-" stands for no long name: a long name that is "-" itself is
    // written as an escape.)
    const size_t escapedAt = out.size();
    if (longLen == 0) out += '-';
    else if (longLen == 1 && longName[0] == '-') out += "\\x2d";
    else AppendEscapedField(out, longName, longLen);
    const size_t escapedLen = out.size() - escapedAt;
    // The path by long names, the 8.3 name standing in where there is none
    // (the long name escaped as in the column before).
    out += '\t';
    out += longDirPath;
    out += '/';
    if (longLen == 0) {
        out += name;
    } else if (longLen == 1 && longName[0] == '-') {
        out += '-';
    } else {
        out.append(escapedLen, '\0');
        std::memcpy(out.data() + out.size() - escapedLen, out.data() + escapedAt, escapedLen);
    }
    out += '\n';
}

// A run of pool records with what their lines need from the volume, taken
// by the thread that reads the volume, and their lines once written (by any
// thread: writing them touches nothing but the block, a cursor, and the long
// names the block points at, which nothing changes while the listing is
// written).
struct ListBlock {
    static constexpr uint32_t kRecords = 256;
    uint32_t count = 0;
    tagNTDIR entries[kRecords];
    NtCivilTime times[kRecords];
    bool haveTime[kRecords];
    // Each record's long name: a view of those longNames keeps, or (made
    // whole from pieces) of its copy in longText.
    std::string_view longName[kRecords];
    std::string longText, scratch;
    std::string lines;
    std::binary_semaphore taken{0}, written{0};  // for the writer thread, and back

    void Take(NTFileSys &vol, const NtPoolLongNames &longNames, uint32_t k0, uint32_t m)
    {
        count = m;
        vol.GetPoolEntries(k0, m, entries);
        longText.clear();
        size_t copiedAt[kRecords];  // (offsets in longText of the names copied)
        for (uint32_t i = 0; i < m; i++) {
            haveTime[i] = vol.GetPoolEntryTime(k0 + i, entries[i], times[i]);
            longName[i] = longNames.Of(k0 + i, scratch);
            copiedAt[i] = ~size_t(0);
            if (!longName[i].empty() && longName[i].data() == scratch.data()) {
                copiedAt[i] = longText.size();
                longText += longName[i];
            }
        }
        for (uint32_t i = 0; i < m; i++)
            if (copiedAt[i] != ~size_t(0))
                longName[i] = std::string_view(longText).substr(copiedAt[i], longName[i].size());
    }
    void Write(int number, PoolPaths::Cursor &paths, std::string &name)
    {
        lines.clear();
        for (uint32_t i = 0; i < count; i++) {
            const tagNTDIR &e = entries[i];
            AppendLine(lines, number, e, haveTime[i] ? &times[i] : nullptr, paths.Of(e.dwParentId),
                       paths.LongOf(e.dwParentId), longName[i].data(), longName[i].size(), name);
        }
    }
};

// The lines of a listing written by threads beside the one that reads the
// volume: block b of the pool by writer b % W, into buffer b % 2W, so that
// the reading thread takes the next W blocks while the last W are written,
// and sends the lines out in pool order.
class ListWriters {
public:
    ListWriters(const PoolPaths &paths, int number, uint32_t blocks, unsigned writers)
        : number_(number), blocks_(blocks), buffers_(2 * size_t(writers))
    {
        for (unsigned i = 0; i < writers; i++) {
            try {
                threads_.emplace_back([this, &paths, i, writers] { Run(paths, i, writers); });
            } catch (const std::system_error &) {
                break;
            }
        }
        if (threads_.size() < writers) Stop();  // (the listing is written here then)
    }
    ~ListWriters() { Stop(); }
    ListWriters(const ListWriters &) = delete;
    ListWriters &operator=(const ListWriters &) = delete;
    bool Started() const { return !threads_.empty(); }

    void List(NTFileSys &vol, const NtPoolLongNames &longNames, uint32_t n, Output &out)
    {
        const size_t ahead = buffers_.size();
        uint32_t take = 0;
        for (uint32_t next = 0; next < blocks_; next++) {
            for (; take < blocks_ && take < next + ahead; take++) {
                ListBlock &b = buffers_[take % ahead];
                const uint32_t k0 = take * ListBlock::kRecords;
                b.Take(vol, longNames, k0, std::min(ListBlock::kRecords, n - k0));
                b.taken.release();
            }
            ListBlock &b = buffers_[next % ahead];
            b.written.acquire();
            out.Push(b.lines);
        }
    }

private:
    void Run(const PoolPaths &paths, unsigned i, unsigned writers)
    {
        PoolPaths::Cursor cursor(paths);
        std::string name;
        for (uint32_t b = i; b < blocks_; b += writers) {
            ListBlock &block = buffers_[b % buffers_.size()];
            block.taken.acquire();
            if (stop_) return;
            block.Write(number_, cursor, name);
            block.written.release();
        }
    }
    void Stop()
    {
        if (threads_.empty()) return;
        stop_ = true;
        for (ListBlock &b : buffers_) b.taken.release();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
    }

    int number_;
    uint32_t blocks_;
    std::vector<ListBlock> buffers_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
};

void ListVolume(NTFileSys &vol, int number, Output &out)
{
    // Every long name at once (mostly taken while the pool was built).
    NtPoolLongNames longNames;
    vol.GetPoolLongNames(longNames);
    const PoolPaths paths(vol, longNames);
    const uint32_t n = vol.PoolCount();
    const uint32_t blocks = (n + ListBlock::kRecords - 1) / ListBlock::kRecords;
    // Writers for a pool of more than a few blocks: three (with two, the
    // reading of the pool here still waited for their lines; with three its
    // reading is the longer part, and a fourth gains nothing).
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned writers = blocks > 4 ? std::min(3u, cores > 1 ? cores - 1 : 0u) : 0u;
    if (writers > 0) {
        ListWriters pool(paths, number, blocks, writers);
        if (pool.Started()) {
            pool.List(vol, longNames, n, out);
            return;
        }
    }
    auto block = std::make_unique<ListBlock>();
    PoolPaths::Cursor cursor(paths);
    std::string name;
    for (uint32_t k0 = 0; k0 < n; k0 += ListBlock::kRecords) {
        block->Take(vol, longNames, k0, std::min(ListBlock::kRecords, n - k0));
        block->Write(number, cursor, name);
        out.Push(block->lines);
    }
}

}  // namespace

int ListDisk(int onlyVolume, FILE *file, SearchMode search, bool deep)
{
    Output out(file);
    bool header = false;
    const VolumeWalk walk = ForEachVolume(search, onlyVolume, [&](NTFileSys &vol, int number) {
        if (!header)
            out.Buffer() += "volume\trecord\tparent\tkind\tstate\tflags\tname\tsize\tdate\tpath\tlong_name\t"
                            "long_path\n";
        header = true;
        if (deep) DeepScanVolume(vol, number);
        ListVolume(vol, number, out);
    });
    if (walk.offered == 0) {
        ReportNoVolumes(search);
        return 1;
    }
    if (!out.Finish()) {
        fprintf(stderr, "quorvel: cannot write the listing: %s\n", std::strerror(out.Error()));
        return 1;
    }
    if (walk.fatal) return 1;
    if (onlyVolume && onlyVolume > walk.offered) {
        fprintf(stderr, "quorvel: there is no volume %d (the %s %d)\n", onlyVolume,
                search != SearchMode::kNone ? "search found" : "disk has", walk.offered);
        return 1;
    }
    if (!walk.used) {
        fprintf(stderr, "quorvel: no volume could be listed\n");
        return 1;
    }
    return 0;
}

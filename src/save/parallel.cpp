// The parallel half of a save: the walk plans each file of a directory the
// save made (its name, where its record lies) and hands it to a pool of
// threads, which read its record, create it, write its bytes, set its times
// and close it, relative to the directory's descriptor. The walk goes on
// meanwhile; whatever is told or recorded about a file (the report's line,
// the stats, the errors, its long-name record) and whatever follows it is
// done in the walk's order as each file is done, so that the outcome is the
// one thread's.
//
// The engine is not made for threads: the walk finds where each record
// lies, and a thread reads those sectors and opens its data reader from the
// bytes it read (a record with an attribute list is opened on the walk,
// which reads its extensions, when the thread asks), so the threads only
// read their records and the data of their own readers, through the disk
// layer, which keeps its reads apart.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ntfs/ntdata.h"
#include "ntfs/ntrecord.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "save/lfn.h"
#include "save/names.h"
#include "save/parallel.h"
#include "save/report.h"
#include "util/filterlist.h"

SaveDirShare::~SaveDirShare()
{
    if (fd >= 0) DosClose(fd);
}

namespace {

constexpr SaveResult kDone = SaveResult::kDone;
constexpr SaveResult kSkipped = SaveResult::kSkipped;
constexpr SaveResult kAborted = SaveResult::kAborted;

// A thread of the pool tells nothing while it writes: progress is told as
// each file is retired, and only a signal stops a file.
class QuietReporter : public LineSaveReporter {
public:
    void Error(const std::string &) override {}
};

// Creates the job's file in its directory (O_EXCL, no link followed), taking
// the next free form while the name is there and the portable form of a
// long name the target refuses, as the walk does for a directory; -1 with
// errno when it cannot be made.
int CreateJobFile(SaveSession::FileJob &job, bool longNames)
{
    std::string base = job.base;
    bool portable = false;
    for (unsigned tries = 0; tries < 100000; tries++) {
        const int fd = DosCreateFileAt(job.dir->fd, job.name);
        if (fd >= 0) return fd;
        const int err = errno;
        if (err == EEXIST) {
            job.taken = true;
        } else if (longNames && NameRefused(err) && !portable) {
            portable = true;
            base = PortableName(job.name);
        } else {
            errno = err;
            return -1;
        }
        job.name = TakeFormIn(*job.dir, base, longNames);
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void SaveSession::Pool::Work(unsigned slot)
{
    std::unique_ptr<Sha256> hash = digests_ ? std::make_unique<Sha256>() : nullptr;
    NtDataReader own(vol_);
    NtRecordWindow window;
    for (;;) {
        std::vector<FileJob *> batch;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return quit_ || !queue_.empty(); });
            if (queue_.empty()) return;
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        // (the records go back for the next files once the batch is done)
        std::vector<std::unique_ptr<RecordBytes>> records;
        for (FileJob *job : batch) {
            Run(*job, slot, hash.get(), own, window);
            if (job->record) records.push_back(std::move(job->record));
            job->done.store(true);
            if (waiting_.load()) {
                // (the lock: the walk is between finding it not done and
                // waiting, or waits)
                { const std::lock_guard<std::mutex> hold(lock_); }
                done_.notify_all();
            }
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            for (auto &r : records) spareRecords_.push_back(std::move(r));
        }
        if (waiting_.load()) done_.notify_all();
    }
}

void SaveSession::Pool::RunLfn(FileJob &job)
{
    job.started = true;
    job.lfnFd = OpenLFNInfoFileInNewDir(job.dir->fd);
    job.createError = job.lfnFd < 0 ? errno : 0;
    job.dir->lfnMade.store(true);
}

void SaveSession::Pool::Run(FileJob &job, unsigned slot, Sha256 *hash, NtDataReader &own,
                            NtRecordWindow &window)
{
    if (job.kind != FileJob::Kind::kFile) {
        RunLfn(job);
        return;
    }
    if (stop_.load() || DosInterruptSignal()) return;
    // (a file named LFN.DAT finds the directory's database there, as it
    // would with one thread: its creation goes first)
    while (!job.dir->lfnMade.load() && strcasecmp(job.name.c_str(), "LFN.DAT") == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (job.readOnThread && !ReadRecord(job, window)) {
        job.noRecord = true;
        return;
    }
    job.started = true;
    const int fd = CreateJobFile(job, longNames_);
    if (fd < 0) {
        job.createError = errno;
        return;
    }
    // Until it is whole, a signal that ends the program removes it.
    DosNotePartialFile(job.dir->fd, job.name, slot);
    QuietReporter quiet;
    NtDataReader *reader = job.reader.get();
    if (!reader) {
        // (its record's parts found here, on this thread)
        own.OpenRecord(job.e.dwFileId, job.record->data());
        reader = &own;
    }
    job.out = WriteAndClose(*reader, fd, quiet, hash);
    // (its state freed here, not on the walk's thread)
    job.reader.reset();
    // A file aborted or failing is not left cut under its real name.
    if (!job.out.ok) DosRemoveFileAt(job.dir->fd, job.name);
    DosForgetPartialFile(slot);
    if (job.out.ok && hash) hash->HexInto(job.digest);
}


bool SaveSession::Pool::ReadRecord(FileJob &job, NtRecordWindow &window)
{
    if (!NTFileSys::ReadPlannedRecord(job.place, job.record->data(), &window)) return false;
    return !NtHasAttributeList(job.record->data()) || AskOpen(job);
}

bool SaveSession::Pool::AskOpen(FileJob &job)
{
    std::unique_lock<std::mutex> hold(lock_);
    opens_.push_back(&job);
    opensAsked_.store(true);
    done_.notify_all();
    opened_.wait(hold, [&] { return job.opened || quit_; });
    return job.opened && job.reader;
}

void SaveSession::Pool::ServeOpens()
{
    if (!opensAsked_.load()) return;
    std::vector<FileJob *> asked;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        asked.swap(opens_);
        opensAsked_.store(false);
    }
    // (read through the volume, which only this thread uses)
    for (FileJob *job : asked) {
        auto reader = std::make_unique<NtDataReader>(vol_);
        if (reader->Open(job->e.dwFileId) == NtDataReader::OpenResult::kOk)
            job->reader = std::move(reader);
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        for (FileJob *job : asked) job->opened = true;
    }
    opened_.notify_all();
}

void SaveSession::Pool::WaitFor(const FileJob &job)
{
    for (;;) {
        ServeOpens();
        std::unique_lock<std::mutex> hold(lock_);
        waiting_ = true;
        done_.wait(hold, [&] { return job.done.load() || !opens_.empty(); });
        waiting_ = false;
        if (job.done.load()) return;
    }
}

void SaveSession::SetThreads(unsigned n)
{
    m_threads = n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n;
}

void SaveSession::StartPool()
{
    m_pool.reset();
    m_records.clear();  // (counted by the pool they came from)
    m_poolStopped = false;
    if (m_threads < 2) return;
    // Long names go to the pool only where no name can be refused: a
    // refused one takes its portable form, which the walk cannot foresee.
    m_parallelNames = !m_bSaveLongNames || DosTakesEveryNameAt(m_saveDirs.front().fd);
    // (room left for the image, the report, the threads' files and the
    // directories open on the way down)
    const long allowed = DosOpenFilesAllowed(8192);
    m_maxDirsWaiting = size_t(std::clamp<long>((allowed - 256) / 4, 16, 2048));
    DosReserveDescriptors(std::min<long>(allowed, long(m_maxDirsWaiting) * 3 + 256));
    m_pool = std::make_unique<Pool>(m_vol, m_threads, m_report != nullptr, m_bSaveLongNames);
}

bool SaveSession::Parallel() const
{
    // (A directory the save made held no names before it; the target may.)
    return m_pool && m_parallelNames && (m_saveDirs.size() > 1 || m_rootToPool);
}

std::shared_ptr<SaveDirShare> SaveSession::ShareOfDir()
{
    SaveDir &dir = m_saveDirs.back();
    if (dir.share->fd < 0) dir.share->fd = DosDuplicate(dir.fd);
    return dir.share;
}

void SaveSession::Ordered(std::function<void()> fn)
{
    if (m_steps.empty() || m_inStep) {
        fn();
        return;
    }
    Step step;
    step.then = std::move(fn);
    step.paths = PathsHere();
    m_steps.push_back(std::move(step));
    if (m_steps.size() > kMaxWaiting || m_dirsWaiting > m_maxDirsWaiting)
        Retire(true, kMaxWaiting / 2);
}

SaveResult SaveSession::PlanFile(int lfn, const tagNTDIR &e, const std::string &base,
                                 const std::string &name)
{
    const auto lfnRecord = [this, lfn, e, name] { SaveLFNInfo(lfn, &e, 0, name.c_str()); };
    if (!m_poolStopped && m_reporter->Poll() == SaveReporter::Key::kAbort) m_poolStopped = true;
    if (DosInterruptSignal() || m_poolStopped) {
        m_pool->Stop();
        Ordered(lfnRecord);
        return kAborted;
    }
    if ((e.bIsDeleted && !m_vol.DeletedEntriesDisplayed()) ||
        (m_vol.FileFilters() && !FilterAcceptsFile(e.bFileName, e.bExt, m_vol.FileFilters()))) {
        Ordered(lfnRecord);
        return kDone;
    }
    std::unique_ptr<FileJob> job = SpareJob();
    job->e = e;
    job->lfn = lfn;
    job->base = base;
    job->name = name;
    job->dir = ShareOfDir();
    const int dirError = job->dir->fd < 0 ? errno : 0;  // (its descriptor not had)
    if (!job->record) job->record = TakeRecord();
    // Where the record lies is found here; the thread that writes the file
    // reads it (a file whose record cannot be read is not written at all),
    // and finds its data, but for a record with extension records, whose
    // reader is opened on this thread. A record the mirror may have to give
    // is read here.
    m_pool->ServeOpens();
    const auto plan = job->dir->fd < 0 ? NTFileSys::RecordPlan::kNoRecord
                                        : m_vol.PlanRecordRead(e.dwFileId, job->place);
    job->readOnThread = plan == NTFileSys::RecordPlan::kRead;
    bool read = job->readOnThread ||
                (plan == NTFileSys::RecordPlan::kHere &&
                 m_vol.ReadMftRecord(e.dwFileId, job->record->data()));
    if (read && !job->readOnThread && NtHasAttributeList(job->record->data())) {
        job->reader = std::make_unique<NtDataReader>(m_vol);
        read = job->reader->Open(e.dwFileId) == NtDataReader::OpenResult::kOk;
    }
    if (!read) {
        m_records.push_back(std::move(job->record));
        job->noRecord = job->dir->fd >= 0;
        job->started = job->dir->fd < 0;
        job->createError = dirError;
        job->done.store(true);
    }
    std::shared_ptr<const StepPaths> paths;
    if (m_saveDirs.size() > 1 || !m_report) {
        paths = PathsHere();
    } else {
        // (an entry saved into the target itself climbs to the root)
        auto climbed = std::make_shared<StepPaths>();
        climbed->longDir = DirLongPath(e.dwParentId);
        paths = std::move(climbed);
    }
    QueueJob(std::move(job), read, std::move(paths));
    Retire(false);
    if (m_steps.size() > kMaxWaiting) Retire(true, kMaxWaiting / 2);
    return m_poolStopped ? kAborted : kDone;
}

std::unique_ptr<SaveSession::FileJob> SaveSession::SpareJob()
{
    if (m_spareJobs.empty()) return std::make_unique<FileJob>();
    std::unique_ptr<FileJob> job = std::move(m_spareJobs.back());
    m_spareJobs.pop_back();
    return job;
}

int SaveSession::PlanLfnOpen()
{
    std::unique_ptr<FileJob> job = SpareJob();
    job->kind = FileJob::Kind::kLfnOpen;
    job->dir = ShareOfDir();
    job->dir->lfnMade.store(false);
    const int handle = job->lfn = m_nextLfnHandle;
    // (from -2 down, and round again after two thousand million)
    m_nextLfnHandle = m_nextLfnHandle == INT_MIN ? -2 : m_nextLfnHandle - 1;
    QueueJob(std::move(job), true, PathsHere());
    return handle;
}

void SaveSession::QueueJob(std::unique_ptr<FileJob> job, bool toThreads,
                           std::shared_ptr<const StepPaths> paths)
{
    if (toThreads) m_batch.push_back(job.get());
    Step step;
    step.job = std::move(job);
    step.paths = std::move(paths);
    m_steps.push_back(std::move(step));
    if (m_batch.size() >= kBatchFiles) PushBatch();
}

int SaveSession::LfnFd(int lfn) const
{
    if (lfn >= -1) return lfn;
    const auto h = m_lfnHandles.find(lfn);
    return h == m_lfnHandles.end() ? -1 : h->second;
}

void SaveSession::RetireLfnJob(FileJob &job)
{
    if (job.lfnFd >= 0) m_lfnHandles[job.lfn] = job.lfnFd;
    TellLfnOpened(job.lfnFd, job.createError);
}

std::unique_ptr<SaveSession::RecordBytes> SaveSession::TakeRecord()
{
    if (m_records.empty() && !m_pool->TakeRecords(false, m_records)) {
        // (every record is out: those planned here go to the threads
        // first, which give theirs back as they finish)
        PushBatch();
        m_pool->TakeRecords(true, m_records);
    }
    std::unique_ptr<RecordBytes> record = std::move(m_records.back());
    m_records.pop_back();
    return record;
}

void SaveSession::PushBatch()
{
    if (m_batch.empty()) return;
    m_pool->Push(std::move(m_batch));
    m_batch.clear();
}

void SaveSession::Retire(bool wait, size_t keep)
{
    if (wait) PushBatch();
    while (!m_steps.empty() && !m_inStep) {
        Step &front = m_steps.front();
        if (front.job && !front.job->done.load()) {
            if (!wait || (m_steps.size() <= keep && m_dirsWaiting <= m_maxDirsWaiting / 2))
                return;
            m_pool->WaitFor(*front.job);
        }
        Step step = std::move(front);
        m_steps.pop_front();
        m_inStep = &step;
        if (step.job && step.job->kind != FileJob::Kind::kFile)
            RetireLfnJob(*step.job);
        else if (step.job)
            RetireFile(*step.job);
        if (step.then) step.then();
        m_inStep = nullptr;
        if (step.job && m_spareJobs.size() < kMaxSpareJobs) {
            step.job->Clear();
            m_spareJobs.push_back(std::move(step.job));
        }
    }
}

void SaveSession::RetireFile(FileJob &job)
{
    const std::string &name = job.name;
    SaveResult result = kDone;
    m_entryFailure.clear();
    if (job.noRecord) {
        NoteSaveFailure(name, "its MFT record cannot be read");
        result = kSkipped;
    } else if (!job.started) {
        result = kAborted;  // (never begun: nothing to tell)
    } else if (job.createError) {
        char text[300];
        std::snprintf(text, sizeof text, "Error Creating file %s", name.c_str());
        m_reporter->Error(text);
        NoteSaveFailure(name, std::strerror(job.createError));
        result = kSkipped;
    } else if (!job.out.ok) {
        result = job.out.result;
        if (result == kDone) {
            char text[300];
            std::snprintf(text, sizeof text, "Error Writing file %s", name.c_str());
            m_reporter->Error(text);
            NoteSaveFailure(name, std::strerror(job.out.error));
            result = kSkipped;
        }
    } else {
        CountWritten(name, job.out);
        if (m_report) {
            m_lastDigest.assign(job.digest, sizeof job.digest);
            m_lastZeros = job.out.zeros;
            m_lastCut = job.out.cut;
            m_lastClaimed = job.out.claimed;
        }
    }
    if (job.taken && m_pSaveStats) m_pSaveStats->namesTaken++;
    if (job.started || job.noRecord) {
        if (m_report) ReportFile(job.e, name, result);
        m_fileLine.assign("Saving file ").append(name);
        m_reporter->File(m_fileLine);
        m_reporter->Wrote(job.out.written);
        m_reporter->FileDone();
    }
    m_entryFailure.clear();
    SaveLFNInfo(job.lfn, &job.e, 0, name.c_str());
    if (result == kAborted) {
        m_poolStopped = true;
        m_pool->Stop();
    }
}

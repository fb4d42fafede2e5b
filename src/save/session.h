// A save: files and whole directory trees of a volume copied into a target
// directory, with the long-name database LFN.DAT in every directory filled.
// The only place of the program that writes, and it writes only below the
// target, reached through directory descriptors: nothing is looked up by
// path below it, no link is followed and nothing that exists is replaced.
// The data comes from the engine's reader (ntfs/ntdata.h).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ntfs/nt.h"

class NtDataReader;
struct FileOutcome;
struct SaveDirShare;
class SaveReport;
class Sha256;

// The result of saving an entry: done (or skipped), given up (Esc, or an
// error that was reported), or the whole save aborted (Ctrl-End or an
// interrupt signal): every caller stops at once on kAborted.
enum class SaveResult : uint8_t { kDone = 0, kSkipped = 0x1B, kAborted = 0x75 };

// A file saved with fewer bytes than its record claims: its size lay past
// the clusters its data has (a damaged size).
struct SaveCut {
    std::string path;
    uint64_t claimed = 0, kept = 0;
};

// What a save did: counts, and the files it could not write or could not
// read whole (paths relative to the target).
struct SaveStats {
    uint64_t filesWritten = 0, dirsWritten = 0, bytesWritten = 0;
    // Entries saved under another name because the target already held
    // theirs (an earlier save, or anything else).
    uint64_t namesTaken = 0;
    std::vector<std::string> unreadable;  // files with sectors that could not be read (zeros)
    std::vector<std::pair<std::string, std::string>> failed;  // path, reason
    std::vector<SaveCut> cut;
    // Files and directories written whole whose times could not be set
    // (a warning, not a failure): path, reason.
    std::vector<std::pair<std::string, std::string>> timesNotSet;
    std::string flushError;  // why the target could not be flushed; empty when it was
    std::string reportError; // why the save's report could not be written whole; empty when it was
    std::string reportName;  // the name the report got when its own was taken
    int interrupted = 0;     // the signal that stopped the save, 0 = none
    // Whether something could not be saved as it is on the volume.
    bool Incomplete() const
    {
        return !unreadable.empty() || !failed.empty() || !cut.empty() || !flushError.empty() ||
               !reportError.empty() || interrupted != 0;
    }
};

// What a save tells the user while it runs, and asks: errors (as boxes),
// the directory being filled and the file being written with its progress,
// and whether a key gives up the file or aborts the save.
class SaveReporter {
public:
    virtual ~SaveReporter() = default;
    virtual void Error(const std::string &text) = 0;
    virtual void Directory(const std::string &path) = 0;
    virtual void File(const std::string &name) = 0;
    // The bar of a file of `sectors` sectors in runs: begun, moved on, ended.
    virtual void FileBegin(uint64_t sectors) = 0;
    virtual void FileStep(uint64_t sectors) = 0;
    virtual void FileEnd() = 0;
    enum class Key { kNone, kSkipFile, kAbort };
    virtual Key Poll() = 0;
    // Bytes of the file being saved placed in it (holes too), and the file
    // done (written or not): what a progress line counts.
    virtual void Wrote(uint64_t) {}
    virtual void FileDone() {}
};

// The entries a save writes when it saves a choice rather than everything:
// the chosen entries (by record and parent: a file with several names is
// chosen by each of them) and the directories on the way to them, which are
// made (with their LFN.DAT) but hold only what leads to a chosen entry.
// Every other entry still gets its name, so that what is written has the
// names a whole save gives it.
struct SaveChoice {
    static uint64_t Key(uint32_t record, uint32_t parent)
    {
        return uint64_t(record) << 32 | parent;
    }
    std::unordered_set<uint64_t> entries;
    std::unordered_set<uint32_t> through;
    bool Chosen(const tagNTDIR &e) const { return entries.count(Key(e.dwFileId, e.dwParentId)) != 0; }
    bool Through(const tagNTDIR &e) const
    {
        return (e.bAttribute & 0x10) && through.count(e.dwFileId) != 0;
    }
};

// For saves without a screen: each error as one line on stderr, nothing
// else, and no key.
class LineSaveReporter : public SaveReporter {
public:
    void Error(const std::string &text) override;
    void Directory(const std::string &) override {}
    void File(const std::string &) override {}
    void FileBegin(uint64_t) override {}
    void FileStep(uint64_t) override {}
    void FileEnd() override {}
    Key Poll() override { return Key::kNone; }
};

class SaveSession {
public:
    // A save of volume vol, telling reporter (null: a LineSaveReporter).
    explicit SaveSession(NTFileSys &vol, SaveReporter *reporter = nullptr);
    ~SaveSession();
    SaveSession(const SaveSession &) = delete;
    SaveSession &operator=(const SaveSession &) = delete;

    // Long names are recorded in LFN.DAT (the save flow sets it).
    void SetSaveLFNFlag(signed char f) { m_bSaveLFNInfo = f; }
    signed char SaveLFNInfo() const { return m_bSaveLFNInfo; }
    // Files and directories are created under their long names (UTF-8)
    // instead of their 8.3 names, and no LFN.DAT is written.
    void SetSaveLongNames(bool on) { m_bSaveLongNames = on; }
    // Only these entries (null: everything asked for); kept by the caller.
    void SetChoice(const SaveChoice *choice) { m_choice = choice; }
    // A line in report for every entry saved or tried, with the SHA-256 of
    // the bytes written (null: none); kept by the caller.
    void SetReport(SaveReport *report) { m_report = report; }
    // Files inside the directories the save makes are created, written,
    // timed and closed by this many threads (1, the default: all on the
    // calling thread; at most kMaxThreads). Whatever the number, the names,
    // LFN.DAT, the report, the stats and the result are those one thread
    // gives; the reporter hears of each file only once it is done, and a
    // key can then stop the save but not give up one file. Set before
    // BeginSave.
    void SetThreads(unsigned n);
    // The target was made for this save and holds nothing yet: the files
    // SaveRootEntries saves into it go to the threads too (in a target that
    // holds names they are created on the calling thread, where a name found
    // taken moves the forms of those after it). Set before BeginSave.
    void SetTargetEmpty(bool empty) { m_targetEmpty = empty; }
    static constexpr unsigned kMaxThreads = 32;
    // A file planned for the threads, and the threads (save/parallel.h).
    struct FileJob;
    class Pool;
    using RecordBytes = std::array<unsigned char, kMaxRecordBytes>;

    // BeginSave before the first entry, EndSave after the last. The target
    // is the directory open as targetFd (the save closes it), or with -1
    // the current directory; shownPath is its path for the reporter (by
    // default the current directory's). stats may be null. False when the
    // target cannot be opened (stats names it). Within one save no file
    // replaces another the save wrote, and nothing that was there replaces
    // anything: a name already used or present in a directory gets its next
    // free form (BASE~N.EXT, or "NAME (N).EXT" with long names).
    bool BeginSave(SaveStats *stats, int targetFd = -1, const std::string &shownPath = "");
    // Flushes what was written to the target's disk and closes the save;
    // false (stats->flushError says why) when the flush failed.
    bool EndSave();

    // A whole save of the volume into a target (as BeginSave takes it):
    // every entry of the root as the list view shows it (deleted ones while
    // the volume shows them), as if each were marked, with the LFN.DAT of
    // the directory; BeginSave and EndSave included.
    SaveResult SaveRootEntries(SaveStats *stats, int targetFd = -1,
                               const std::string &shownPath = "");
    // One entry of the save: its name, then SaveFile or SaveTree, then its
    // long-name record in lfn (-1 for none) under the name it was saved as.
    // The same for a tree node.
    SaveResult SaveEntry(int lfn, const tagNTDIR &entry);
    SaveResult SaveTreeNode(int lfn, const tagTree &node);
    // Saves one file into the directory being filled, under usedName (null:
    // its own name, as SaveEntry chooses it). A file whose record cannot be
    // read is not written; one given up, aborted or failing is removed, so
    // that no cut file stays under a real name.
    SaveResult SaveFile(const tagNTDIR *pMyEntry, const char *usedName = nullptr);
    // The entries of a listing (a store block of tagNTDIR records) into the
    // directory being filled: their files and long-name records in its
    // LFN.DAT, then their subdirectories.
    SaveResult SaveFiles(uint16_t XMSHandle, uint32_t dwLength);
    // Creates directory pFileName (made safe unless nameIsSafe) in the
    // directory being filled and saves directory dwId into it, depth first
    // (with an explicit stack: any depth the volume holds is saved).
    SaveResult SaveTree(uint32_t dwId, const char *pFileName, signed char bParentDeleted,
                        bool nameIsSafe = false);
    // Appends the long-name record of a pool record (bIsTree 0) or tree node
    // (1) to LFN.DAT iHandle, when it has a long name; usedName (may be
    // null) is the name it was saved under.
    void SaveLFNInfo(int iHandle, const void *pDosDirOrTree, signed char bIsTree,
                     const char *usedName = nullptr);
    // LFN.DAT of the directory being filled for a save that records long
    // names (a failure is reported and gives -1), and its closing. While
    // the pool runs, a directory the save made has its LFN.DAT created by
    // a thread of the pool, as the first of its files: what is given then
    // is a handle below -1 that stands for the file once it is made.
    int OpenSaveLfnFile();
    void CloseSaveLfnFile(int lfn);

private:
    // The paths of a directory being filled that a step waiting for the
    // pool keeps: below the target (SavePath) and on the volume by long
    // names (with a report, inside a directory the save made).
    struct StepPaths {
        std::string dirPath, longDir;
    };
    // A directory's times from its record, when it has them.
    struct DirTimes {
        bool known = false;
        uint64_t modified = 0, accessed = 0;
    };
    // The target, then each directory being filled, outermost first.
    struct SaveDir {
        std::string name;            // its name in the directory above (empty for the target)
        std::string longPath;        // its path on the volume by long names (with a report)
        int fd = -1;                 // open descriptor; -1 while closed (deep trees)
        uint32_t id = 0;             // its record
        signed char deleted = 0;
        // The names this save gave in the directory, and the descriptor
        // the threads of a parallel save create its files through.
        std::shared_ptr<SaveDirShare> share;
        std::vector<tagNTDIR> entries;   // its listing
        std::vector<std::string> names;  // the name each entry was saved as
        std::vector<uint8_t> made;       // subdirectories made, to be filled
        size_t next = 0;                 // the next entry to look at for a subdirectory
        std::shared_ptr<const StepPaths> stepPaths;  // its paths, once a step asked
        DirTimes times;                  // read as it is entered, set when it is done
    };
    // Descriptors kept open at most on the way down a tree.
    static constexpr size_t kSaveOpenLevels = 64;

    // name, or its next form not yet given in the directory being filled
    // (which it is then given).
    std::string TakeFreeForm(const std::string &name);

    // ---- the parallel save (parallel.cpp) ----
    // Whether the files of the directory being filled go to the pool: one
    // the save made (nothing else had names in it) while the pool runs.
    bool Parallel() const;
    // Plans one file of the directory being filled for the pool (its
    // record read here), with its long-name record for lfn.
    SaveResult PlanFile(int lfn, const tagNTDIR &e, const std::string &base,
                        const std::string &name);
    // Runs fn now when nothing is waiting for the pool, else after what
    // waits: what the save tells and records keeps one thread's order.
    void Ordered(std::function<void()> fn);
    // Takes what the pool finished, in order; with wait, everything (or
    // until at most `keep` steps wait).
    void Retire(bool wait, size_t keep = 0);
    void RetireFile(FileJob &job);
    // The same for an LFN.DAT's creation; what is told of its creation and
    // of a failed write.
    void RetireLfnJob(FileJob &job);
    void TellLfnOpened(int fd, int err);
    void TellLfnWriteFailed(int err);
    // A job to plan: a spare one, or a new one.
    std::unique_ptr<FileJob> SpareJob();
    // LFN.DAT of the directory being filled, planned for the pool (whose
    // descriptor of the directory is open); its handle.
    int PlanLfnOpen();
    // The job's step, behind those waiting to be told; a job for the threads
    // (toThreads) joins the batch being made, which goes to them once full.
    void QueueJob(std::unique_ptr<FileJob> job, bool toThreads,
                  std::shared_ptr<const StepPaths> paths);
    // The descriptor a handle of OpenSaveLfnFile stands for (-1: none).
    int LfnFd(int lfn) const;
    std::unordered_map<int, int> m_lfnHandles;  // handle -> descriptor, of those made
    int m_nextLfnHandle = -2;
    // The descriptor of the directory being filled for the pool's threads.
    std::shared_ptr<SaveDirShare> ShareOfDir();
    // The directory's own times (when setTimes), then its descriptor closed.
    void FinishDir(int fd, const DirTimes &times, bool setTimes);
    // The pool, when the save has more than one thread.
    void StartPool();
    // What waits for the pool, in one thread's order: a file (told and
    // recorded once it is done) or something told or recorded after it,
    // with the paths of its directory as SavePath and EntryLongPath give
    // them there (which they give while it is being retired).
    struct Step {
        std::unique_ptr<FileJob> job;
        std::function<void()> then;
        std::shared_ptr<const StepPaths> paths;  // (one for all the steps of a directory)
    };
    // Those of the directory being filled, made once for it.
    std::shared_ptr<const StepPaths> PathsHere();
    // The path of the directory being filled below the target ("" or
    // ending in '/'), and its long path on the volume for entry e.
    const std::string &DirPathHere();
    const std::string &LongDirOf(const tagNTDIR &e);
    std::string m_climbedDir;  // (LongDirOf's climbed to the root)
    // Steps waiting at most. A file far behind (a big one, such as $MFT)
    // holds back the telling of what was planned after it, not the
    // planning: a step keeps its file's outcome, not its record, so the
    // walk may go far ahead of it. Directories waiting each hold
    // descriptors until their last step (their LFN.DAT, their own, the
    // threads' one): as many may wait as the descriptor limit has room for
    // (set as the pool starts).
    static constexpr size_t kMaxWaiting = 65536, kMaxSpareJobs = 4096;
    size_t m_maxDirsWaiting = 128;
    // Files one thread takes at once (of one directory or of several in a
    // row): one hand-off and one wake-up for each so many.
    static constexpr size_t kBatchFiles = 128;
    size_t m_dirsWaiting = 0;
    std::vector<FileJob *> m_batch;  // planned files not yet handed to the threads
    void PushBatch();
    // A record buffer for the next file planned (waiting for one a thread
    // gives back while every one is out).
    std::unique_ptr<RecordBytes> TakeRecord();
    std::vector<std::unique_ptr<RecordBytes>> m_records;  // taken from the pool, not yet used
    std::deque<Step> m_steps;
    std::vector<std::unique_ptr<FileJob>> m_spareJobs;  // retired, to be planned again
    const Step *m_inStep = nullptr;
    unsigned m_threads = 1;
    bool m_parallelNames = false;  // the target takes every name (long names need it)
    bool m_targetEmpty = false;
    bool m_rootToPool = false;     // SaveRootEntries is saving into an empty target
    // SaveEntry for SaveRootEntries: the same, with what is told and
    // recorded in order behind the files the threads are writing.
    SaveResult SaveRootEntry(int lfn, const tagNTDIR &entry);
    std::unique_ptr<Pool> m_pool;
    bool m_poolStopped = false;  // a file the pool wrote was aborted
    // The name an entry is saved under before any clash (safe, fitted).
    std::string SaveBaseName(const tagNTDIR &entry);
    // The entry's long name (UTF-8, empty for none), kept for the entry
    // asked last (the same bytes give the same name).
    const std::string &LongNameOf(const tagNTDIR &e);
    tagNTDIR m_longNameEntry{};
    std::string m_longName;
    bool m_longNameValid = false;
    std::string SavePath(const std::string &name) const;
    void NoteSaveFailure(const std::string &name, const std::string &reason);
    int SaveDirFd() const;
    void EnsureBegun();
    void EndSaveDirs();
    // Makes something under name (first form of base) with make(name),
    // taking the next free form while the target holds the name and the
    // portable form of a long name the target refuses; false (errno) when
    // it cannot be made.
    template <class Make>
    bool MakeInTarget(std::string base, std::string &name, Make make);
    bool MakeSaveDir(const std::string &base, std::string &name);
    SaveResult SaveFileAs(const tagNTDIR &e, const std::string &base, std::string &name);
    SaveResult OpenAndWrite(const tagNTDIR &e, const std::string &base, std::string &name);
    int CreateSaveFile(const std::string &base, std::string &name);
    SaveResult WriteData(NtDataReader &reader, int fd, const std::string &name);
    // (name in the directory being filled)
    void CountWritten(const std::string &name, const FileOutcome &out);
    SaveResult SaveTreeInto(uint32_t id, const std::string &name, signed char deleted,
                            const std::string &longPath);
    bool EnterSaveDir(uint32_t id, const std::string &name, signed char deleted,
                      const std::string &longPath);
    // Makes the directory of entry e under name (first form of base), with
    // its report line and its long-name record (of lfnSource, a tree node
    // when isTree), and saves its tree.
    SaveResult SaveDirEntry(int lfn, const tagNTDIR &e, const std::string &base,
                            std::string &name, const void *lfnSource, signed char isTree);
    void LeaveSaveDir(bool setTimes);
    SaveResult SaveDirEntries();
    SaveResult SaveSubtrees(size_t bottom, SaveResult result);
    void WriteLfnRecords(int fd, std::vector<unsigned char> &pending);
    // Whether an entry of the directory being filled is saved (chosen, or
    // a directory on the way to one).
    bool InChoice(const tagNTDIR &e) const;
    // The entry's path on the volume by long names (8.3 where it has none),
    // and that of a directory by its record.
    std::string EntryLongPath(const tagNTDIR &e);
    std::string DirLongPath(uint32_t id);
    // The report's line of a file tried under name, or of a directory.
    void ReportFile(const tagNTDIR &e, const std::string &name, SaveResult result);
    void ReportDir(const tagNTDIR &e, const std::string &name, bool made);

    NTFileSys &m_vol;
    SaveReporter *m_reporter;
    const SaveChoice *m_choice = nullptr;
    SaveReport *m_report = nullptr;
    std::unique_ptr<Sha256> m_hash;      // the digest of the file being written (with a report)
    std::string m_entryFailure;          // why the entry being saved was not written
    std::string m_lastDigest;            // of the file written last
    std::string m_fileLine;              // what the reporter is told of a file retired
    uint32_t m_lastZeros = 0;            // its unreadable sectors, given as zeros
    uint64_t m_lastClaimed = 0;          // the size its record claims, when it was cut
    bool m_lastCut = false;
    LineSaveReporter m_lineReporter;
    signed char m_bSaveLFNInfo = 0;
    bool m_bSaveLongNames = false;
    bool m_bLfnWriteFailed = false;
    SaveStats *m_pSaveStats = nullptr;
    std::vector<SaveDir> m_saveDirs;
    std::unordered_set<uint32_t> m_saveOnStack;  // the records of m_saveDirs
    std::string m_saveTargetPath;                // shown path of the target, with a '/'
    // LFN.DAT records waiting to be written, per open LFN.DAT (one for each
    // directory being saved): records go out in blocks, not one call each.
    std::vector<std::pair<int, std::vector<unsigned char>>> m_lfnPending;
};

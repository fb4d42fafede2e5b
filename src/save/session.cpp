#include "save/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ntfs/ntdata.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "save/filedata.h"
#include "save/lfn.h"
#include "save/names.h"
#include "save/parallel.h"
#include "save/report.h"
#include "util/filterlist.h"
#include "xms/xms.h"

namespace {

// LFN.DAT records are written 240 at a time (a little under 64 KiB).
constexpr size_t kLfnBlockBytes = 240 * 272;

constexpr SaveResult kDone = SaveResult::kDone;
constexpr SaveResult kSkipped = SaveResult::kSkipped;
constexpr SaveResult kAborted = SaveResult::kAborted;

// An NTFS time (100 ns since 1601) as a file time. Every NTFS time fits
// (the seconds are 64-bit, so nothing wraps); the kernel clamps a time the
// target file system cannot hold to the nearest one it can.
DosTime FileTimeOf(uint64_t ntTime)
{
    constexpr int64_t kEpochDiffSec = 11644473600ll;  // 1601 to 1970
    DosTime t;
    t.sec = int64_t(ntTime / 10000000u) - kEpochDiffSec;
    t.nsec = long(ntTime % 10000000u) * 100;
    return t;
}

}  // namespace

void LineSaveReporter::Error(const std::string &text)
{
    std::fputs((text + "\n").c_str(), stderr);
}

SaveSession::SaveSession(NTFileSys &vol, SaveReporter *reporter)
    : m_vol(vol), m_reporter(reporter ? reporter : &m_lineReporter)
{
}

SaveSession::~SaveSession()
{
    Retire(true);
    m_pool.reset();
    EndSaveDirs();
}

// ---- the target ----

bool SaveSession::BeginSave(SaveStats *stats, int targetFd, const std::string &shownPath)
{
    Retire(true);
    EndSaveDirs();
    m_pSaveStats = stats;
    m_saveTargetPath = shownPath;
    if (targetFd < 0) {
        targetFd = DosOpenTargetDir(".");
        if (shownPath.empty()) DosGetCurrentDir(m_saveTargetPath);
    }
    if (!m_saveTargetPath.empty() && m_saveTargetPath.back() != '/') m_saveTargetPath += '/';
    m_saveDirs.emplace_back();  // the target directory
    m_saveDirs.back().fd = targetFd;
    m_saveDirs.back().share = std::make_shared<SaveDirShare>();
    if (targetFd < 0) {
        NoteSaveFailure("./", std::strerror(errno));
        return false;
    }
    StartPool();
    // Every file's record is read, directory by directory: here, through
    // windows of its neighbours, unless the threads read them (the walk
    // then reads only its directories' records, which lie far apart).
    m_vol.SetRecordReadAhead(!m_pool || !m_parallelNames);
    return true;
}

void SaveSession::EnsureBegun()
{
    if (m_saveDirs.empty()) BeginSave(m_pSaveStats);
}

bool SaveSession::EndSave()
{
    Retire(true);
    m_pool.reset();
    bool flushed = true;
    if (!m_saveDirs.empty() && m_saveDirs.front().fd >= 0) {
        // What was written is on the target's disk before anyone is told
        // the save is done.
        if (!DosSyncFileSystem(m_saveDirs.front().fd)) {
            flushed = false;
            if (m_pSaveStats) m_pSaveStats->flushError = std::strerror(errno);
        }
    }
    if (m_pSaveStats && DosInterruptSignal()) m_pSaveStats->interrupted = DosInterruptSignal();
    EndSaveDirs();
    m_pSaveStats = nullptr;
    return flushed;
}

void SaveSession::EndSaveDirs()
{
    if (!m_saveDirs.empty()) m_vol.SetRecordReadAhead(false);
    for (SaveDir &d : m_saveDirs)
        if (d.fd >= 0) DosClose(d.fd);
    m_saveDirs.clear();
    m_saveOnStack.clear();
}

void SaveSession::NoteSaveFailure(const std::string &name, const std::string &reason)
{
    if (m_entryFailure.empty()) m_entryFailure = reason;
    if (m_pSaveStats) m_pSaveStats->failed.emplace_back(SavePath(name), reason);
}

std::string SaveSession::SavePath(const std::string &name) const
{
    if (m_inStep) return m_inStep->paths->dirPath + name;
    std::string path;
    for (size_t i = 1; i < m_saveDirs.size(); i++) path += m_saveDirs[i].name + "/";
    return path + name;
}

std::shared_ptr<const SaveSession::StepPaths> SaveSession::PathsHere()
{
    SaveDir &dir = m_saveDirs.back();
    if (!dir.stepPaths) {
        auto paths = std::make_shared<StepPaths>();
        paths->dirPath = SavePath("");
        paths->longDir = m_saveDirs.size() > 1 ? dir.longPath : std::string();
        dir.stepPaths = std::move(paths);
    }
    return dir.stepPaths;
}

const std::string &SaveSession::DirPathHere()
{
    return m_inStep ? m_inStep->paths->dirPath : PathsHere()->dirPath;
}

int SaveSession::SaveDirFd() const
{
    return m_saveDirs.empty() ? -1 : m_saveDirs.back().fd;
}

// ---- names ----

std::string SaveSession::SaveBaseName(const tagNTDIR &entry)
{
    std::string name;
    if (m_bSaveLongNames) name = LongNameOf(entry);
    if (name.empty()) name = DosNameUtf8(entry.bFileName, entry.bExt);
    name = SafeName(name);
    if (m_bSaveLongNames) name = FitLongName(name);
    return name;
}

const std::string &SaveSession::LongNameOf(const tagNTDIR &e)
{
    // (an entry's report line and its long-name record ask one after the other)
    if (!m_longNameValid || std::memcmp(&m_longNameEntry, &e, sizeof e) != 0) {
        m_longName = m_vol.GetEntryLongNameUtf8(e);
        std::memcpy(&m_longNameEntry, &e, sizeof e);
        m_longNameValid = true;
    }
    return m_longName;
}

std::string TakeFormIn(SaveDirShare &dir, const std::string &name, bool longNames)
{
    const std::lock_guard<std::mutex> one(dir.lock);
    std::string used = name;
    for (unsigned n = 2; dir.used.count(used) && n < 1000000; n++)
        used = longNames ? NumberedForm(name, n) : TildeForm(name, n - 1);
    dir.used.insert(used);
    return used;
}

std::string SaveSession::TakeFreeForm(const std::string &name)
{
    EnsureBegun();
    return TakeFormIn(*m_saveDirs.back().share, name, m_bSaveLongNames);
}

template <class Make>
bool SaveSession::MakeInTarget(std::string base, std::string &name, Make make)
{
    bool taken = false, portable = false;
    // (A directory holds fewer names than this; the bound only ends the loop.)
    for (unsigned tries = 0; tries < 100000; tries++) {
        if (make(name)) {
            if (taken && m_pSaveStats) m_pSaveStats->namesTaken++;
            return true;
        }
        const int err = errno;
        if (err == EEXIST) {
            // Something of that name is there already (an earlier save, a
            // link, anything): it is never replaced, the entry gets the
            // next free form.
            taken = true;
        } else if (m_bSaveLongNames && NameRefused(err) && !portable) {
            // A long name the target does not take: its portable form,
            // under a number when that is taken.
            portable = true;
            base = PortableName(name);
        } else {
            errno = err;
            return false;
        }
        name = TakeFreeForm(base);
    }
    errno = EEXIST;
    return false;
}

bool SaveSession::MakeSaveDir(const std::string &base, std::string &name)
{
    const int parent = SaveDirFd();
    if (MakeInTarget(base, name, [&](const std::string &n) { return DosMakeDirAt(parent, n); }))
        return true;
    const int err = errno;
    Ordered([this, name, err] {
        char text[400];
        std::snprintf(text, sizeof text, "Dir Err %s Reason %s", name.c_str(), std::strerror(err));
        m_reporter->Error(text);
        NoteSaveFailure(name + "/", std::strerror(err));
    });
    return false;
}

// ---- LFN.DAT ----

void SaveSession::SaveLFNInfo(int iHandle, const void *pDosDirOrTree, signed char bIsTree,
                              const char *usedName)
{
    iHandle = LfnFd(iHandle);
    if (iHandle < 0 || !pDosDirOrTree) return;
    char dos[16] = {};
    std::string treeName, own;
    const std::string *lfnOf = &treeName;
    if (bIsTree) {
        const tagTree *t = static_cast<const tagTree *>(pDosDirOrTree);
        std::memcpy(dos, t->bName, std::min<size_t>(strnlen(t->bName, sizeof t->bName), 15));
        treeName = m_vol.GetLongNameUtf8(t->dwId, t->dwParentId);
        own = dos;
    } else {
        const tagNTDIR *e = static_cast<const tagNTDIR *>(pDosDirOrTree);
        lfnOf = &LongNameOf(*e);
        // (an entry without a long name has no record: its names are not wanted)
        if (lfnOf->empty()) return;
        // "NAME.EXT", or "NAME " without an extension
        const size_t base = strnlen(e->bFileName, 8), ext = strnlen(e->bExt, 3);
        std::memcpy(dos, e->bFileName, base);
        dos[base] = e->bExt[0] ? '.' : ' ';
        std::memcpy(dos + base + 1, e->bExt, ext);
        own = DosNameUtf8(e->bFileName, e->bExt);
    }
    const std::string &lfn = *lfnOf;
    // The name the entry was saved under, when the save had to choose
    // another one than its 8.3 name.
    if (usedName && *usedName && own != usedName) {
        std::memset(dos, 0, sizeof dos);
        std::strncpy(dos, usedName, sizeof dos - 1);
    }
    if (lfn.empty() || (lfn.size() > 255 && CutUtf8(lfn, 255).empty())) return;
    unsigned char rec[272];
    LfnRecord(lfn, dos, rec);
    auto slot = std::find_if(m_lfnPending.begin(), m_lfnPending.end(),
                             [&](const auto &p) { return p.first == iHandle; });
    if (slot == m_lfnPending.end()) {
        m_lfnPending.emplace_back(iHandle, std::vector<unsigned char>());
        slot = m_lfnPending.end() - 1;
        slot->second.reserve(kLfnBlockBytes + sizeof rec);
    }
    slot->second.insert(slot->second.end(), rec, rec + sizeof rec);
    if (slot->second.size() >= kLfnBlockBytes) WriteLfnRecords(iHandle, slot->second);
}

void SaveSession::WriteLfnRecords(int fd, std::vector<unsigned char> &pending)
{
    if (pending.empty()) return;
    if (!DosWrite(fd, pending.data(), static_cast<unsigned>(pending.size())))
        TellLfnWriteFailed(errno);
    pending.clear();
}

void SaveSession::TellLfnWriteFailed(int err)
{
    if (!m_bLfnWriteFailed) m_reporter->Error("Error Writing file LFN.DAT");
    m_bLfnWriteFailed = true;
    NoteSaveFailure("LFN.DAT", std::strerror(err));
}

void SaveSession::TellLfnOpened(int fd, int err)
{
    if (fd < 0) {
        m_reporter->Error("Error Creating file LFN.DAT");
        NoteSaveFailure("LFN.DAT", err == EEXIST ? "the name is taken by something that is not a "
                                                   "long-name database (left as it is)"
                                                 : std::strerror(err));
    }
    m_bLfnWriteFailed = false;
}

int SaveSession::OpenSaveLfnFile()
{
    if (m_bSaveLongNames || !m_bSaveLFNInfo) return -1;
    EnsureBegun();
    if (m_saveDirs.size() > 1 && Parallel() && ShareOfDir()->fd >= 0) return PlanLfnOpen();
    // (a directory below the target was made by this save)
    const int fd = m_saveDirs.size() > 1 ? OpenLFNInfoFileInNewDir(SaveDirFd())
                                         : OpenLFNInfoFileAt(SaveDirFd());
    const int err = fd < 0 ? errno : 0;
    // (told in its place behind the files the threads are still writing, as
    // one thread tells it; the flag too belongs to the directories before)
    Ordered([this, fd, err] { TellLfnOpened(fd, err); });
    return fd;
}

void SaveSession::CloseSaveLfnFile(int lfn)
{
    const int fd = LfnFd(lfn);
    if (lfn < -1) m_lfnHandles.erase(lfn);
    if (fd < 0) return;
    auto slot = std::find_if(m_lfnPending.begin(), m_lfnPending.end(),
                             [&](const auto &p) { return p.first == fd; });
    if (slot != m_lfnPending.end()) {
        WriteLfnRecords(fd, slot->second);
        m_lfnPending.erase(slot);
    }
    if (!DosClose(fd)) NoteSaveFailure("LFN.DAT", std::strerror(errno));
}

// ---- files ----

SaveResult SaveSession::SaveFile(const tagNTDIR *pMyEntry, const char *usedName)
{
    if (!pMyEntry) return kDone;
    Retire(true);
    EnsureBegun();
    const std::string base = SaveBaseName(*pMyEntry);
    std::string name = usedName ? std::string(usedName) : TakeFreeForm(base);
    return SaveFileAs(*pMyEntry, base, name);
}

int SaveSession::CreateSaveFile(const std::string &base, std::string &name)
{
    const int dir = SaveDirFd();
    int fd = -1;
    if (MakeInTarget(base, name, [&](const std::string &n) {
            fd = DosCreateFileAt(dir, n);
            return fd >= 0;
        }))
        return fd;
    const int err = errno;
    char text[300];
    std::snprintf(text, sizeof text, "Error Creating file %s", name.c_str());
    m_reporter->Error(text);
    NoteSaveFailure(name, std::strerror(err));
    return -1;
}

SaveResult SaveSession::SaveFileAs(const tagNTDIR &e, const std::string &base, std::string &name)
{
    if (DosInterruptSignal()) return kAborted;
    if (e.bIsDeleted && !m_vol.DeletedEntriesDisplayed()) return kDone;
    // The filters see the 8.3 name, as the user typed patterns for it.
    if (m_vol.FileFilters() && !FilterAcceptsFile(e.bFileName, e.bExt, m_vol.FileFilters()))
        return kDone;
    m_entryFailure.clear();
    const SaveResult result = OpenAndWrite(e, base, name);
    if (m_report) ReportFile(e, name, result);
    m_reporter->FileDone();
    return result;
}

SaveResult SaveSession::OpenAndWrite(const tagNTDIR &e, const std::string &base, std::string &name)
{
    // The record first: a file whose record cannot be read is not written
    // at all (an empty file would pass for a saved one).
    NtDataReader reader(m_vol);
    if (reader.Open(e.dwFileId) != NtDataReader::OpenResult::kOk) {
        NoteSaveFailure(name, "its MFT record cannot be read");
        return kSkipped;
    }
    const int fd = CreateSaveFile(base, name);
    if (fd < 0) return kSkipped;
    // Until it is whole, a signal that ends the program removes it.
    DosNotePartialFile(SaveDirFd(), name);
    m_reporter->File("Saving file " + name);
    return WriteData(reader, fd, name);
}

void SaveSession::ReportFile(const tagNTDIR &e, const std::string &name, SaveResult result)
{
    std::string what;
    std::string_view digest = "-";
    if (!m_entryFailure.empty()) {
        what = "not written: " + m_entryFailure;
    } else if (result == kSkipped) {
        what = "not written: given up";
    } else if (result == kAborted) {
        what = "not written: the save was stopped";
    } else {
        digest = m_lastDigest;
        if (m_lastZeros) what = "zeros " + std::to_string(m_lastZeros);
        if (m_lastCut)
            what += (what.empty() ? "" : ", ") + std::string("cut from ") +
                    std::to_string(m_lastClaimed) + " bytes";
        if (what.empty()) what = "ok";
    }
    m_entryFailure.clear();
    const std::string &longName = LongNameOf(e);
    const std::string dosName = longName.empty() ? DosNameUtf8(e.bFileName, e.bExt) : std::string();
    m_report->Line(e, digest, DirPathHere(), name, LongDirOf(e),
                   longName.empty() ? std::string_view(dosName) : std::string_view(longName), what);
}

void SaveSession::ReportDir(const tagNTDIR &e, const std::string &name, bool made)
{
    if (!m_report) return;
    const std::string what = made ? "ok" : "not written: " + m_entryFailure;
    m_entryFailure.clear();
    m_report->Line(e, "-", SavePath(name) + "/", EntryLongPath(e), what);
}

bool SaveSession::InChoice(const tagNTDIR &e) const
{
    return !m_choice || m_choice->Chosen(e) || m_choice->Through(e);
}

std::string SaveSession::DirLongPath(uint32_t id)
{
    // Up the parents to the root, as the listing names the directory.
    std::vector<std::string> parts;
    std::unordered_set<uint32_t> seen;
    std::string top;
    for (uint32_t cur = id; cur != m_vol.GetRootCluster();) {
        tagNTDIR d{};
        if (!seen.insert(cur).second || !m_vol.GetDirEntryById(cur, d)) {
            top = "?";
            break;
        }
        std::string n = m_vol.GetEntryLongNameUtf8(d);
        parts.push_back(n.empty() ? DosNameUtf8(d.bFileName, d.bExt) : n);
        cur = d.dwParentId;
    }
    for (size_t i = parts.size(); i-- > 0;) top += "/" + parts[i];
    return top;
}

std::string SaveSession::EntryLongPath(const tagNTDIR &e)
{
    std::string n = LongNameOf(e);
    if (n.empty()) n = DosNameUtf8(e.bFileName, e.bExt);
    return LongDirOf(e) + "/" + n;
}

const std::string &SaveSession::LongDirOf(const tagNTDIR &e)
{
    // Inside a directory the save made, that directory's path; an entry
    // saved into the target itself (marked by the user) climbs to the root.
    if (m_inStep) return m_inStep->paths->longDir;
    if (m_saveDirs.size() > 1) return m_saveDirs.back().longPath;
    m_climbedDir = DirLongPath(e.dwParentId);
    return m_climbedDir;
}

FileOutcome WriteAndClose(NtDataReader &reader, int fd, SaveReporter &reporter, Sha256 *hash)
{
    if (hash) hash->Reset();
    FileDataWriter w(fd, reporter, hash);
    const bool bar = reader.HasData() && !reader.Resident();
    if (bar) reporter.FileBegin(reader.Sectors());
    bool ok = w.Write(reader);
    if (bar) reporter.FileEnd();
    if (ok && w.endsInHole && !DosSetLength(fd, w.written)) {
        ok = false;
        w.error = errno;
    }
    uint64_t modified = 0, accessed = 0;
    FileOutcome out;
    if (ok && reader.Times(modified, accessed) &&
        !DosSetTimesOf(fd, FileTimeOf(modified), FileTimeOf(accessed)))
        out.timeError = errno ? errno : EIO;
    if (!DosClose(fd) && ok) {
        ok = false;
        w.error = errno;
    }
    out.zeros = reader.UnreadableSectors();
    out.cut = reader.Cut();
    out.claimed = reader.ClaimedSize();
    out.size = reader.Size();
    out.ok = ok;
    out.result = w.result;
    out.error = w.error ? w.error : EIO;
    out.written = w.written;
    return out;
}

SaveResult SaveSession::WriteData(NtDataReader &reader, int fd, const std::string &name)
{
    if (m_report && !m_hash) m_hash = std::make_unique<Sha256>();
    const FileOutcome out = WriteAndClose(reader, fd, *m_reporter, m_report ? m_hash.get() : nullptr);
    const int dir = SaveDirFd();
    if (!out.ok) {
        // A file given up, aborted or failing is not left cut under its
        // real name.
        DosRemoveFileAt(dir, name);
        DosForgetPartialFile();
        if (out.result != kDone) return out.result;
        char text[300];
        std::snprintf(text, sizeof text, "Error Writing file %s", name.c_str());
        m_reporter->Error(text);
        NoteSaveFailure(name, std::strerror(out.error));
        return kSkipped;
    }
    DosForgetPartialFile();
    CountWritten(name, out);
    if (m_report) {
        m_lastDigest = m_hash->Hex();
        m_lastZeros = out.zeros;
        m_lastCut = out.cut;
        m_lastClaimed = out.claimed;
    }
    return kDone;
}

void SaveSession::CountWritten(const std::string &name, const FileOutcome &out)
{
    if (!m_pSaveStats) return;
    SaveStats &s = *m_pSaveStats;
    s.filesWritten++;
    s.bytesWritten += out.written;
    if (out.zeros) s.unreadable.push_back(SavePath(name));
    if (out.cut) s.cut.push_back({SavePath(name), out.claimed, out.size});
    if (out.timeError) s.timesNotSet.emplace_back(SavePath(name), std::strerror(out.timeError));
}

// ---- entries and trees ----

SaveResult SaveSession::SaveEntry(int lfn, const tagNTDIR &entry)
{
    Retire(true);
    EnsureBegun();
    const bool dir = (entry.bAttribute & 0x10) != 0;
    if (!dir && entry.bIsDeleted && !m_vol.DeletedEntriesDisplayed()) return kDone;
    const std::string base = SaveBaseName(entry);
    std::string name = TakeFreeForm(base);
    // (an entry left out of a choice has its name all the same)
    if (!InChoice(entry)) return kDone;
    if (!dir) {
        const SaveResult result = SaveFileAs(entry, base, name);
        // The long-name record is written whether or not the filters let
        // the file through; it names the file as it was saved.
        SaveLFNInfo(lfn, &entry, 0, name.c_str());
        return result;
    }
    return SaveDirEntry(lfn, entry, base, name, &entry, 0);
}

SaveResult SaveSession::SaveRootEntry(int lfn, const tagNTDIR &entry)
{
    EnsureBegun();
    const bool dir = (entry.bAttribute & 0x10) != 0;
    if (!dir && entry.bIsDeleted && !m_vol.DeletedEntriesDisplayed()) return kDone;
    const std::string base = SaveBaseName(entry);
    std::string name = TakeFreeForm(base);
    if (!InChoice(entry)) return kDone;
    if (dir) return SaveDirEntry(lfn, entry, base, name, &entry, 0);
    // (its long-name record follows it once it is done)
    if (Parallel()) return PlanFile(lfn, entry, base, name);
    Retire(true);
    const SaveResult result = SaveFileAs(entry, base, name);
    SaveLFNInfo(lfn, &entry, 0, name.c_str());
    return result;
}

SaveResult SaveSession::SaveDirEntry(int lfn, const tagNTDIR &e, const std::string &base,
                                     std::string &name, const void *lfnSource, signed char isTree)
{
    // (told and recorded behind the files the threads are still writing)
    Ordered([this] { m_entryFailure.clear(); });
    const bool made = MakeSaveDir(base, name);
    const std::string used = name;
    // (an entry's record is kept in the step; a tree node's is recorded at
    // once, as SaveTreeNode has nothing waiting)
    Ordered([this, e, used, made, lfn, lfnSource, isTree] {
        ReportDir(e, used, made);
        SaveLFNInfo(lfn, isTree ? lfnSource : &e, isTree, used.c_str());
    });
    if (!made) return kSkipped;
    return SaveTreeInto(e.dwFileId, name, e.bIsDeleted, m_report ? EntryLongPath(e) : "");
}

SaveResult SaveSession::SaveTreeNode(int lfn, const tagTree &node)
{
    Retire(true);
    EnsureBegun();
    // The node's directory entry, as its parent lists it.
    tagNTDIR e{};
    if (!m_vol.GetDirEntryById(node.dwId, e)) {
        const std::string base(node.bName, strnlen(node.bName, sizeof node.bName));
        NtSetEntryName(e, base);
        e.dwFileId = node.dwId;
        e.dwParentId = node.dwParentId;
    }
    e.bIsDeleted = node.bIsDeleted;
    const std::string base = SaveBaseName(e);
    std::string name = TakeFreeForm(base);
    return SaveDirEntry(lfn, e, base, name, &node, 1);
}

SaveResult SaveSession::SaveRootEntries(SaveStats *stats, int targetFd,
                                        const std::string &shownPath)
{
    if (!BeginSave(stats, targetFd, shownPath)) {
        EndSave();
        return kSkipped;
    }
    const int lfn = OpenSaveLfnFile();
    uint16_t handle = 0;
    uint32_t length = 0;
    m_vol.FillDirEntriesForParentID(m_vol.GetRootCluster(), handle, length, 0);
    const uint32_t n = length / sizeof(tagNTDIR);
    std::vector<tagNTDIR> entries(n);
    if (n) RestoreFromXMS(handle, entries.data(), 0, uint64_t(n) * sizeof(tagNTDIR));
    if (handle) ReleaseMemory(handle);
    SaveResult result = kDone;
    m_rootToPool = m_targetEmpty;
    for (const tagNTDIR &e : entries)
        if ((result = SaveRootEntry(lfn, e)) == kAborted) break;
    m_rootToPool = false;
    Retire(true);
    CloseSaveLfnFile(lfn);
    EndSave();
    return result;
}

SaveResult SaveSession::SaveFiles(uint16_t XMSHandle, uint32_t dwLength)
{
    Retire(true);
    EnsureBegun();
    SaveDir &top = m_saveDirs.back();
    const uint32_t n = dwLength / sizeof(tagNTDIR);
    top.entries.assign(n, tagNTDIR{});
    if (n) RestoreFromXMS(XMSHandle, top.entries.data(), 0, uint64_t(n) * sizeof(tagNTDIR));
    top.next = 0;
    const SaveResult result = SaveDirEntries();
    return SaveSubtrees(m_saveDirs.size() - 1, result);
}

SaveResult SaveSession::SaveTree(uint32_t dwId, const char *pFileName, signed char bParentDeleted,
                                 bool nameIsSafe)
{
    Retire(true);
    EnsureBegun();
    if (m_saveOnStack.count(dwId)) return kDone;
    const std::string base = nameIsSafe ? std::string(pFileName) : SafeName(pFileName);
    std::string name = TakeFreeForm(base);
    if (!MakeSaveDir(base, name)) return kSkipped;
    return SaveTreeInto(dwId, name, bParentDeleted, m_report ? DirLongPath(dwId) : "");
}

SaveResult SaveSession::SaveTreeInto(uint32_t id, const std::string &name, signed char deleted,
                                     const std::string &longPath)
{
    // A directory already being saved higher up (a cycle on a damaged
    // volume) is not saved again inside itself.
    if (m_saveOnStack.count(id)) return kDone;
    if (!EnterSaveDir(id, name, deleted, longPath)) return kSkipped;
    SaveResult result = SaveDirEntries();
    result = SaveSubtrees(m_saveDirs.size() - 1, result);
    LeaveSaveDir(result != kAborted);
    return result;
}

bool SaveSession::EnterSaveDir(uint32_t id, const std::string &name, signed char deleted,
                               const std::string &longPath)
{
    const int fd = DosOpenDirAt(SaveDirFd(), name);
    if (fd < 0) {
        const int err = errno;
        Ordered([this, name, err] {
            char text[400];
            std::snprintf(text, sizeof text, "Dir Err %s Reason %s", name.c_str(),
                          std::strerror(err));
            m_reporter->Error(text);
            NoteSaveFailure(name + "/", std::strerror(err));
        });
        return false;
    }
    if (m_pSaveStats) m_pSaveStats->dirsWritten++;
    // Deep trees keep only the descriptors of their last levels open; a
    // level above them is opened again (as ".." of the one below) on the
    // way back.
    if (m_saveDirs.size() > kSaveOpenLevels) {
        SaveDir &far = m_saveDirs[m_saveDirs.size() - kSaveOpenLevels];
        if (far.fd >= 0) DosClose(far.fd);
        far.fd = -1;
    }
    SaveDir dir;
    dir.name = name;
    dir.longPath = longPath;
    dir.fd = fd;
    dir.id = id;
    dir.deleted = deleted;
    dir.share = std::make_shared<SaveDirShare>();
    // Its times from its record, read now beside the records of its files
    // (which mostly follow it in the MFT) rather than once they are all read.
    unsigned char rec[kMaxRecordBytes];
    dir.times.known = m_vol.ReadMftRecord(id, rec) &&
                      NtRecordTimes(rec, dir.times.modified, dir.times.accessed);
    uint16_t handle = 0;
    uint32_t length = 0;
    m_vol.FillDirEntriesForParentID(id, handle, length, deleted);
    const uint32_t n = length / sizeof(tagNTDIR);
    dir.entries.resize(n);
    dir.share->used.reserve(n);  // (every name a file of it is given)
    if (n) RestoreFromXMS(handle, dir.entries.data(), 0, uint64_t(n) * sizeof(tagNTDIR));
    if (handle) ReleaseMemory(handle);
    m_saveDirs.push_back(std::move(dir));
    m_saveOnStack.insert(id);
    // The directory being filled, as a path (the save never makes it the
    // current directory).
    m_reporter->Directory(m_saveTargetPath + SavePath(""));
    return true;
}

void SaveSession::LeaveSaveDir(bool setTimes)
{
    SaveDir &dir = m_saveDirs.back();
    SaveDir &parent = m_saveDirs[m_saveDirs.size() - 2];
    if (parent.fd < 0) parent.fd = DosOpenParentDir(dir.fd);
    // (its times once every file planned in it is done)
    const int fd = dir.fd;
    const DirTimes times = dir.times;
    m_dirsWaiting++;
    Ordered([this, fd, times, setTimes] {
        FinishDir(fd, times, setTimes);
        m_dirsWaiting--;
    });
    m_saveOnStack.erase(dir.id);
    m_saveDirs.pop_back();
}

void SaveSession::FinishDir(int fd, const DirTimes &times, bool setTimes)
{
    // The directory's own times, now that nothing more is written into it.
    if (setTimes && times.known &&
        !DosSetTimesOf(fd, FileTimeOf(times.modified), FileTimeOf(times.accessed)) && m_pSaveStats)
        m_pSaveStats->timesNotSet.emplace_back(SavePath(""), std::strerror(errno));
    DosClose(fd);
}

SaveResult SaveSession::SaveDirEntries()
{
    // Every entry gets its name (and its long-name record) first, the files
    // are written, and the subdirectories are made, to be filled one by one
    // afterwards.
    const int lfn = OpenSaveLfnFile();
    SaveResult result = kDone;
    const size_t n = m_saveDirs.back().entries.size();
    m_saveDirs.back().names.assign(n, std::string());
    m_saveDirs.back().made.assign(n, 0);
    for (size_t i = 0; i < n && result != kAborted; i++) {
        SaveDir &top = m_saveDirs.back();
        const tagNTDIR e = top.entries[i];
        const std::string base = SaveBaseName(e);
        std::string name = TakeFreeForm(base);
        // (an entry left out of a choice has its name all the same)
        if (!InChoice(e)) {
            top.names[i] = name;
            continue;
        }
        if (!(e.bAttribute & 0x10) && Parallel()) {
            // (its long-name record follows it once it is done)
            result = PlanFile(lfn, e, base, name);
            m_saveDirs.back().names[i] = name;
            continue;
        }
        if (!(e.bAttribute & 0x10)) {
            result = SaveFileAs(e, base, name);
        } else if (!m_saveOnStack.count(e.dwFileId)) {
            Ordered([this] { m_entryFailure.clear(); });
            top.made[i] = MakeSaveDir(base, name) ? 1 : 0;
            const bool made = top.made[i] != 0;
            Ordered([this, e, name, made] { ReportDir(e, name, made); });
            if (!made) result = kSkipped;
        }
        Ordered([this, lfn, e, name] { SaveLFNInfo(lfn, &e, 0, name.c_str()); });
        m_saveDirs.back().names[i] = name;
    }
    Ordered([this, lfn] { CloseSaveLfnFile(lfn); });
    // (the files of small directories go on to the threads together, a
    // batch at a time; whatever waits for one hands on what is planned)
    return result;
}

SaveResult SaveSession::SaveSubtrees(size_t bottom, SaveResult result)
{
    for (;;) {
        const bool atBottom = m_saveDirs.size() - 1 == bottom;
        if (result == kAborted) {
            if (atBottom) return result;
            LeaveSaveDir(false);
            continue;
        }
        SaveDir &top = m_saveDirs.back();
        while (top.next < top.entries.size() && !top.made[top.next]) top.next++;
        if (top.next < top.entries.size()) {
            const size_t i = top.next++;
            const tagNTDIR e = top.entries[i];
            const std::string name = top.names[i];
            const std::string longPath = m_report ? EntryLongPath(e) : std::string();
            result = EnterSaveDir(e.dwFileId, name, e.bIsDeleted, longPath) ? SaveDirEntries()
                                                                             : kSkipped;
            continue;
        }
        if (atBottom) return result;
        LeaveSaveDir(true);
    }
}

// Saving files and directory trees out of the volume into the current
// directory, and the long-name database LFN.DAT written beside them.
//
// A file is written with exactly its real size: its runs are read in large
// pieces, holes (sparse runs) become holes of the saved file, LZNT1-
// compressed units are decompressed, bytes past the initialized size are
// zeros and an unreadable sector is written as zeros and counted. Names
// from the volume are made safe before they reach the file system, and
// within one save no file replaces another the same save wrote.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ntfs/nt.h"
#include "ntfs/ntlznt1.h"
#include "ntfs/ntpoolindex.h"
#include "ntfs/ntrecord.h"
#include "ntfs/ntsectors.h"
#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "platform/keyboard.h"
#include "ui/msgbox.h"
#include "ui/progwind.h"
#include "ui/screen.h"
#include "util/filterlist.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kReadSectors = 2048;  // 1 MiB per disk request
const char kLfnHeader[] = "Brimlot Long File Name Database ";
// LFN.DAT records are written 240 at a time (a little under 64 KiB).
constexpr size_t kLfnBlockBytes = 240 * 272;

uint8_t g_lfnKey[8] = {0x5A, 0xC3, 0x96, 0x3C, 0xA5, 0x69, 0x0F, 0xE1};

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

// The modification and access times of a record: those of its
// $STANDARD_INFORMATION, or, where those were never set (0), those of its
// first name. False when neither has a modification time.
bool RecordTimes(const unsigned char *rec, uint64_t &modified, uint64_t &accessed)
{
    uint64_t m[2] = {}, ac[2] = {};  // [0] standard information, [1] name
    bool seen[2] = {};
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.nonResident || !a.valueOff) continue;
        if (a.type == 0x10 && !seen[0] && a.valueLen >= 0x20) {
            m[0] = LeGet64(rec + a.valueOff + 0x08);
            ac[0] = LeGet64(rec + a.valueOff + 0x18);
            seen[0] = true;
        } else if (a.type == 0x30 && !seen[1] && a.valueLen >= 0x42) {
            m[1] = LeGet64(rec + a.valueOff + 0x10);
            ac[1] = LeGet64(rec + a.valueOff + 0x20);
            seen[1] = true;
        }
    }
    const int k = m[0] ? 0 : 1;
    if (!m[k]) return false;
    modified = m[k];
    accessed = ac[k] ? ac[k] : m[k];
    return true;
}

// A byte of a name that may stand in a file name: '/' and control
// characters never do.
char SafeByte(unsigned char c) { return (c < 0x20 || c == 0x7F || c == '/') ? '_' : char(c); }

// What the file system gets for a name from the volume: no '/', NUL or
// control character, never "." or "..", and no dot at the end (DOS and
// Windows drop it; a file system that keeps it would make a different name).
std::string SafeName(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) out += SafeByte(c);
    while (!out.empty() && out.back() == '.') out.pop_back();
    if (out.empty() || out == "." || out == "..") out.insert(out.begin(), '_');
    while (out == "." || out == "..") out.insert(out.begin(), '_');
    return out;
}

// The 8.3 name of an entry as a UTF-8 file name: BASE.EXT, or BASE without
// an extension (code page 437 characters as their Unicode).
std::string DosNameUtf8(const char *base, const char *ext)
{
    std::string s;
    for (size_t i = 0; i < 8 && base[i]; i++) s += Cp437ToUtf8(uint8_t(base[i]));
    if (ext[0]) {
        s += '.';
        for (size_t i = 0; i < 3 && ext[i]; i++) s += Cp437ToUtf8(uint8_t(ext[i]));
    }
    return s;
}

// A UTF-8 text cut to at most max bytes without splitting a character.
std::string CutUtf8(const std::string &s, size_t max)
{
    if (s.size() <= max) return s;
    size_t n = max;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) n--;
    return s.substr(0, n);
}

// A name's base and its extension (from the last dot; none for a name
// that begins with its only dot).
void SplitExtension(const std::string &name, std::string &base, std::string &ext)
{
    const size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    base = hasExt ? name.substr(0, dot) : name;
    ext = hasExt ? name.substr(dot) : std::string();
}

// The next form of a taken 8.3 name: BASE~N.EXT with the base cut so that
// it keeps 8 characters at most.
std::string TildeForm(const std::string &name, unsigned n)
{
    std::string base, ext;
    SplitExtension(name, base, ext);
    const std::string tail = "~" + std::to_string(n);
    const size_t keep = tail.size() < 8 ? 8 - tail.size() : 1;
    // (A character of code page 437 beyond ASCII takes more than one byte.)
    size_t chars = 0, cut = 0;
    while (cut < base.size() && chars < keep) {
        cut++;
        while (cut < base.size() && (uint8_t(base[cut]) & 0xC0) == 0x80) cut++;
        chars++;
    }
    return base.substr(0, cut) + tail + ext;
}

// The most bytes a file name may have on the file systems saved to.
constexpr size_t kMaxNameBytes = 255;

// base + tail + ext in at most kMaxNameBytes: the base is cut (at a
// character), or, behind an extension too long to keep, the whole name.
std::string FitName(const std::string &base, const std::string &tail, const std::string &ext)
{
    if (base.size() + tail.size() + ext.size() <= kMaxNameBytes) return base + tail + ext;
    if (tail.size() + ext.size() + 16 > kMaxNameBytes)
        return CutUtf8(base + ext, kMaxNameBytes - tail.size()) + tail;
    return CutUtf8(base, kMaxNameBytes - tail.size() - ext.size()) + tail + ext;
}

// A long name as a file name: at most kMaxNameBytes.
std::string FitLongName(const std::string &name)
{
    std::string base, ext;
    SplitExtension(name, base, ext);
    return FitName(base, "", ext);
}

// The next form of a taken long name: "NAME (N).EXT".
std::string NumberedForm(const std::string &name, unsigned n)
{
    std::string base, ext;
    SplitExtension(name, base, ext);
    return FitName(base, " (" + std::to_string(n) + ")", ext);
}

// An error that means the target file system does not take the name (as
// opposed to a failing disk or a full one).
bool NameRefused(int err) { return err == EINVAL || err == ENAMETOOLONG || err == EILSEQ; }

// A name with the characters that FAT and NTFS targets refuse in file
// names replaced by '_' (what a refused long name is tried as next).
std::string PortableName(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if (std::strchr("\\:*?\"<>|", c) && c != '\0') c = '_';
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out.empty() ? std::string("_") : out;
}

void Encrypt(unsigned char *buff, unsigned int Size)
{
    for (unsigned i = 0; i < Size; i++) buff[i] ^= g_lfnKey[i % 8];
}

// How a file's data is stored: in its record, or in runs (compressed in
// units, sparse, with an initialized size below its size).
struct DataInfo {
    bool found = false;
    bool resident = false;
    std::vector<uint8_t> value;
    uint64_t size = 0, initialized = 0;
    uint64_t allocated = 0;     // bytes of clusters the attribute claims (non-resident)
    uint32_t unitClusters = 0;  // compression unit; 0 = not compressed
    std::vector<mft> runs;
};

bool LoadData(const NTFileSys &fs, const NtRecordView &view, DataInfo &d)
{
    // The first piece (VCN 0) of the unnamed data attribute, wherever it is;
    // a file with named streams only is saved with its first one, the data
    // whose size it is listed with (NtRecordView::DataSize).
    std::vector<const unsigned char *> records{view.Base()};
    for (size_t i = 0; i < view.ExtensionCount(); i++) records.push_back(view.Extension(i));
    bool unnamed = false;
    for (const unsigned char *rec : records) {
        NtAttr a;
        uint16_t it = 0;
        while (NtNextAttribute(rec, it, a)) unnamed = unnamed || (a.type == 0x80 && a.nameLen == 0);
    }
    for (const unsigned char *rec : records) {
        NtAttr a;
        uint16_t it = 0;
        while (NtNextAttribute(rec, it, a)) {
            if (a.type != 0x80 || (unnamed && a.nameLen != 0)) continue;
            if (!a.nonResident) {
                d.found = d.resident = true;
                if (a.valueOff) d.value.assign(rec + a.valueOff, rec + a.valueOff + a.valueLen);
                d.size = d.initialized = d.value.size();
                return true;
            }
            if (a.len < 0x40 || LeGet64(rec + a.off + 0x10) != 0) continue;
            d.found = true;
            d.allocated = LeGet64(rec + a.off + 0x28);
            d.size = LeGet64(rec + a.off + 0x30);
            d.initialized = std::min(d.size, LeGet64(rec + a.off + 0x38));
            const uint16_t flags = LeGet16(rec + a.off + 0x0C);
            const unsigned cu = rec[a.off + 0x22];
            if ((flags & 0x0001) && cu > 0 && cu < 16) d.unitClusters = 1u << cu;
            if (unnamed) {
                NtDataRuns(fs, view, d.runs);
            } else if (a.runListOff) {  // a named stream: its own runs, in this record
                uint32_t p = a.runListOff;
                fs.DecodeRunList(rec, p, uint32_t(a.off) + a.len, d.runs);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- the long-name key ----

bool NtSetLfnKey(const std::string &hex, std::string &error)
{
    // The message never repeats the value: it is a key.
    if (hex.size() != 16) {
        error = "QUORVEL_LFN_KEY must be 16 hexadecimal digits (8 bytes), not " +
                std::to_string(hex.size()) + " characters";
        return false;
    }
    uint8_t key[8];
    for (size_t i = 0; i < 8; i++) {
        unsigned v = 0;
        for (size_t j = 0; j < 2; j++) {
            const char c = hex[2 * i + j];
            int d = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) {
                error = "QUORVEL_LFN_KEY must be 16 hexadecimal digits (8 bytes): character " +
                        std::to_string(2 * i + j + 1) + " is not one";
                return false;
            }
            v = v * 16 + unsigned(d);
        }
        key[i] = uint8_t(v);
    }
    std::memcpy(g_lfnKey, key, sizeof key);
    return true;
}

void NtLfnScramble(unsigned char *buff, unsigned int size) { Encrypt(buff, size); }

// ---- LFN.DAT ----

namespace {

// The header every LFN.DAT begins with.
void LfnHeader(unsigned char (&header)[33])
{
    std::memcpy(header, kLfnHeader, 32);
    header[32] = 0x1A;
}

}  // namespace

int OpenLFNInfoFileAt(int dir)
{
    unsigned char header[33];
    LfnHeader(header);
    int fd = DosOpenFileAt(dir, "LFN.DAT");
    if (fd >= 0) {
        // Records are appended only to a long-name database: a file of
        // another kind under that name is left as it is.
        unsigned char have[33];
        if (DosReadAt(fd, have, sizeof have, 0) && std::memcmp(have, header, sizeof have) == 0 &&
            DosSeekToEnd(fd))
            return fd;
        DosClose(fd);
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) {
        // A link, a directory or a device by that name is never written through.
        if (errno == ELOOP || errno == EINVAL || errno == EISDIR) errno = EEXIST;
        return -1;
    }
    fd = DosCreateFileAt(dir, "LFN.DAT");
    if (fd < 0) return -1;
    if (!DosWrite(fd, header, sizeof header)) {
        const int err = errno;
        DosClose(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int OpenLFNInfoFile()
{
    const int dir = DosOpenTargetDir(".");
    if (dir < 0) return -1;
    const int fd = OpenLFNInfoFileAt(dir);
    const int err = errno;
    DosClose(dir);
    errno = err;
    return fd;
}

// ---- the save ----

bool NTFileSys::BeginSave(NtSaveStats *stats, int targetFd, const std::string &shownPath)
{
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
    if (targetFd < 0) {
        NoteSaveFailure("./", std::strerror(errno));
        return false;
    }
    return true;
}

bool NTFileSys::EndSave()
{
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

void NTFileSys::EndSaveDirs()
{
    for (SaveDir &d : m_saveDirs)
        if (d.fd >= 0) DosClose(d.fd);
    m_saveDirs.clear();
    m_saveOnStack.clear();
}

void NTFileSys::NoteSaveFailure(const std::string &name, const std::string &reason)
{
    if (m_pSaveStats) m_pSaveStats->failed.emplace_back(SavePath(name), reason);
}

std::string NTFileSys::SavePath(const std::string &name) const
{
    std::string path;
    for (size_t i = 1; i < m_saveDirs.size(); i++) path += m_saveDirs[i].name + "/";
    return path + name;
}

std::string NTFileSys::SaveBaseName(const tagNTDIR &entry)
{
    std::string name;
    if (m_bSaveLongNames) name = GetEntryLongNameUtf8(entry);
    if (name.empty()) name = DosNameUtf8(entry.bFileName, entry.bExt);
    name = SafeName(name);
    if (m_bSaveLongNames) name = FitLongName(name);
    return name;
}

std::string NTFileSys::SaveNameFor(const tagNTDIR &entry)
{
    return TakeFreeForm(SaveBaseName(entry));
}

std::string NTFileSys::TakeFreeForm(const std::string &name)
{
    if (m_saveDirs.empty()) m_saveDirs.emplace_back();
    SaveDir &dir = m_saveDirs.back();
    std::string used = name;
    for (unsigned n = 2; dir.used.count(used) && n < 1000000; n++)
        used = m_bSaveLongNames ? NumberedForm(name, n) : TildeForm(name, n - 1);
    dir.used.insert(used);
    return used;
}

int NTFileSys::SaveDirFd()
{
    return m_saveDirs.empty() ? -1 : m_saveDirs.back().fd;
}

template <class Make>
bool NTFileSys::MakeInTarget(std::string base, std::string &name, Make make)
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

bool NTFileSys::MakeSaveDir(const std::string &base, std::string &name)
{
    const int parent = SaveDirFd();
    if (MakeInTarget(base, name, [&](const std::string &n) { return DosMakeDirAt(parent, n); }))
        return true;
    const int err = errno;
    char text[400];
    std::snprintf(text, sizeof text, "Dir Err %s Reason %s", name.c_str(), std::strerror(err));
    ErrorBox(text);
    NoteSaveFailure(name + "/", std::strerror(err));
    return false;
}

void NTFileSys::SaveLFNInfo(int iHandle, const void *pDosDirOrTree, signed char bIsTree,
                            const char *usedName)
{
    if (iHandle < 0 || !pDosDirOrTree) return;
    char dos[16] = {};
    std::string lfn;
    if (bIsTree) {
        const tagTree *t = static_cast<const tagTree *>(pDosDirOrTree);
        std::memcpy(dos, t->bName, std::min<size_t>(strnlen(t->bName, sizeof t->bName), 15));
        lfn = GetLongNameUtf8(t->dwId, t->dwParentId);
    } else {
        const tagNTDIR *e = static_cast<const tagNTDIR *>(pDosDirOrTree);
        std::snprintf(dos, sizeof dos, "%.8s%c%.3s", e->bFileName, e->bExt[0] ? '.' : ' ', e->bExt);
        lfn = GetEntryLongNameUtf8(*e);
    }
    // The name the entry was saved under, when the save had to choose
    // another one than its 8.3 name.
    const std::string own = bIsTree ? std::string(dos) : [&] {
        const tagNTDIR *e = static_cast<const tagNTDIR *>(pDosDirOrTree);
        return DosNameUtf8(e->bFileName, e->bExt);
    }();
    if (usedName && *usedName && own != usedName) {
        std::memset(dos, 0, sizeof dos);
        std::strncpy(dos, usedName, sizeof dos - 1);
    }
    lfn = CutUtf8(lfn, 255);
    if (lfn.empty()) return;
    unsigned char rec[272] = {};
    std::memcpy(rec, lfn.data(), lfn.size());
    std::memcpy(rec + 256, dos, 16);
    Encrypt(rec, sizeof rec);
    auto slot = std::find_if(m_lfnPending.begin(), m_lfnPending.end(),
                             [&](const auto &p) { return p.first == iHandle; });
    if (slot == m_lfnPending.end()) {
        m_lfnPending.emplace_back(iHandle, std::vector<unsigned char>());
        slot = m_lfnPending.end() - 1;
    }
    slot->second.insert(slot->second.end(), rec, rec + sizeof rec);
    if (slot->second.size() >= kLfnBlockBytes) WriteLfnRecords(iHandle, slot->second);
}

void NTFileSys::WriteLfnRecords(int fd, std::vector<unsigned char> &pending)
{
    if (pending.empty()) return;
    if (!DosWrite(fd, pending.data(), static_cast<unsigned>(pending.size()))) {
        const int err = errno;
        if (!m_bLfnWriteFailed) ErrorBox("Error Writing file LFN.DAT");
        m_bLfnWriteFailed = true;
        NoteSaveFailure("LFN.DAT", std::strerror(err));
    }
    pending.clear();
}

int NTFileSys::OpenSaveLfnFile()
{
    if (m_bSaveLongNames || !m_bSaveLFNInfo) return -1;
    if (m_saveDirs.empty()) BeginSave(m_pSaveStats);
    const int fd = OpenLFNInfoFileAt(SaveDirFd());
    if (fd < 0) {
        const int err = errno;
        ErrorBox("Error Creating file LFN.DAT");
        NoteSaveFailure("LFN.DAT", err == EEXIST
                                       ? "the name is taken by something that is not a "
                                         "long-name database (left as it is)"
                                       : std::strerror(err));
    }
    m_bLfnWriteFailed = false;
    return fd;
}

void NTFileSys::CloseSaveLfnFile(int fd)
{
    if (fd < 0) return;
    auto slot = std::find_if(m_lfnPending.begin(), m_lfnPending.end(),
                             [&](const auto &p) { return p.first == fd; });
    if (slot != m_lfnPending.end()) {
        WriteLfnRecords(fd, slot->second);
        m_lfnPending.erase(slot);
    }
    if (!DosClose(fd)) NoteSaveFailure("LFN.DAT", std::strerror(errno));
}

namespace {

// Reads and writes the data of one file, polling the keyboard between
// pieces: Esc gives the file up, Ctrl-End (or a signal) aborts the save.
class DataWriter {
public:
    DataWriter(NTFileSys &fs, int fd, MessageWindowWithProgressBar *win)
        : fs_(fs), fd_(fd), win_(win)
    {
    }
    uint8_t result = kSaveDone;
    uint32_t badSectors = 0;
    uint64_t written = 0;  // bytes of the file placed (holes included)
    bool endsInHole = false;  // the length must be set for the last hole to count
    int error = 0;         // errno of a failed write

    // bytes of data at the file's current end.
    bool Put(const uint8_t *data, size_t n)
    {
        if (!DosWrite(fd_, data, n)) {
            error = errno;
            return false;
        }
        written += n;
        endsInHole = false;
        return true;
    }
    // n zero bytes: a hole, made by moving on (the file's length is set at
    // the end, so a hole at the end reads as zeros too).
    bool Hole(uint64_t n)
    {
        written += n;
        endsInHole = n > 0 || endsInHole;
        if (!DosSeek(fd_, written)) {
            error = errno;
            return false;
        }
        return true;
    }
    // Esc or Ctrl-End waiting, or an interrupt signal: false when the file
    // is to stop.
    bool Poll()
    {
        if (DosInterruptSignal()) {
            result = kSaveAborted;
            return false;
        }
        if (!KbHit()) return true;
        const int c = KbGetch();
        if (c == 27) {
            result = kSaveSkipped;
            return false;
        }
        if (c == 0 && KbGetch() == 0x75) {
            result = kSaveAborted;
            return false;
        }
        return true;
    }
    void Progress(uint32_t sectors)
    {
        if (win_) win_->UpdateProgressBy(sectors);
    }
    // Reads count sectors at sector offset pos of the volume.
    void Read(uint32_t pos, uint32_t count, uint8_t *buf)
    {
        badSectors +=
            NtReadSectorsPiecewise(fs_.m_bDrive, fs_.m_dwStartOfPartition + pos, count, buf);
    }

private:
    NTFileSys &fs_;
    int fd_;
    MessageWindowWithProgressBar *win_;
};

// The runs as (position, sectors) pieces, holes with kSparseExtent.
struct Extent {
    uint32_t pos;
    uint32_t sectors;
};
std::vector<Extent> Extents(const std::vector<mft> &runs, uint32_t spc)
{
    std::vector<Extent> out;
    uint32_t pos = 0;
    for (const mft &e : runs) {
        if (NtRunIsSparse(e)) {
            out.push_back({kSparseExtent, uint32_t(e.Cluster)});
        } else {
            pos = NtRunPosition(pos, e, spc);
            out.push_back({pos, uint32_t(e.Cluster)});
        }
    }
    return out;
}

// Plain (uncompressed) data: size bytes from the extents, zeros past the
// initialized size.
bool WritePlain(DataWriter &w, const std::vector<Extent> &ext, uint64_t size, uint64_t init)
{
    std::vector<uint8_t> buf(size_t(kReadSectors) * kSectorBytes);
    uint64_t at = 0;  // file offset
    for (const Extent &x : ext) {
        if (at >= size) break;
        uint64_t left = std::min<uint64_t>(uint64_t(x.sectors) * kSectorBytes, size - at);
        if (x.pos == kSparseExtent || at >= init) {
            if (!w.Hole(left)) return false;
            w.Progress(x.sectors);
            at += left;
            continue;
        }
        uint32_t s = 0;
        while (left > 0) {
            const uint32_t n = std::min<uint32_t>(
                kReadSectors, uint32_t((left + kSectorBytes - 1) / kSectorBytes));
            const uint64_t bytes = std::min<uint64_t>(uint64_t(n) * kSectorBytes, left);
            // Bytes past the initialized size are zeros whatever the disk holds.
            const uint64_t real = at < init ? std::min<uint64_t>(bytes, init - at) : 0;
            w.Read(x.pos + s, uint32_t((real + kSectorBytes - 1) / kSectorBytes), buf.data());
            if (real < bytes) std::memset(buf.data() + real, 0, size_t(bytes - real));
            if (!w.Put(buf.data(), size_t(bytes))) return false;
            w.Progress(n);
            at += bytes;
            left -= bytes;
            s += n;
            if (!w.Poll()) return false;
        }
    }
    if (at < size && !w.Hole(size - at)) return false;
    return true;
}

// LZNT1-compressed data, one compression unit at a time: a unit whose
// clusters are all on the disk is stored plain, one that is all hole is
// zeros, and one with clusters followed by a hole holds compressed chunks.
bool WriteCompressed(DataWriter &w, const std::vector<Extent> &ext, uint64_t size, uint64_t init,
                     uint32_t unitSectors)
{
    const size_t unitBytes = size_t(unitSectors) * kSectorBytes;
    std::vector<uint8_t> raw(unitBytes), out(unitBytes);
    size_t xi = 0;
    uint32_t inExt = 0;  // sectors of ext[xi] already taken
    uint64_t at = 0;
    while (at < size) {
        // The unit's sectors: where each lies on the disk, or a hole.
        uint32_t got = 0, onDisk = 0;
        std::vector<Extent> parts;
        while (got < unitSectors && xi < ext.size()) {
            const uint32_t n = std::min(unitSectors - got, ext[xi].sectors - inExt);
            const uint32_t pos = ext[xi].pos == kSparseExtent ? kSparseExtent : ext[xi].pos + inExt;
            parts.push_back({pos, n});
            if (pos != kSparseExtent) onDisk += n;
            got += n;
            inExt += n;
            if (inExt == ext[xi].sectors) {
                xi++;
                inExt = 0;
            }
        }
        const uint64_t bytes = std::min<uint64_t>(unitBytes, size - at);
        if (onDisk == 0 || at >= init) {
            if (!w.Hole(bytes)) return false;
        } else {
            size_t filled = 0;
            for (const Extent &p : parts) {
                if (p.pos == kSparseExtent) break;
                w.Read(p.pos, p.sectors, raw.data() + filled);
                filled += size_t(p.sectors) * kSectorBytes;
            }
            const uint8_t *data = raw.data();
            if (onDisk < got || got < unitSectors) {
                std::memset(out.data(), 0, unitBytes);
                NtLznt1Decompress(raw.data(), filled, out.data(), unitBytes);
                data = out.data();
            }
            std::vector<uint8_t> tail;
            if (at + bytes > init) {  // zeros past the initialized size
                tail.assign(data, data + bytes);
                std::memset(tail.data() + (init - at), 0, size_t(at + bytes - init));
                data = tail.data();
            }
            if (!w.Put(data, size_t(bytes))) return false;
        }
        w.Progress(got ? got : unitSectors);
        at += bytes;
        if (!w.Poll()) return false;
        if (got == 0) {  // the runs ended before the size: the rest is zeros
            if (at < size && !w.Hole(size - at)) return false;
            break;
        }
    }
    return true;
}

}  // namespace

// ---- files ----

signed char NTFileSys::SaveFile(tagNTDIR *pMyEntry, const char *usedName)
{
    if (!pMyEntry) return kSaveDone;
    if (m_saveDirs.empty()) BeginSave(m_pSaveStats);
    const std::string base = SaveBaseName(*pMyEntry);
    std::string name = usedName ? std::string(usedName) : TakeFreeForm(base);
    return SaveFileAs(*pMyEntry, base, name);
}

signed char NTFileSys::SaveFileAs(const tagNTDIR &e, const std::string &base, std::string &name)
{
    if (DosInterruptSignal()) return static_cast<signed char>(kSaveAborted);
    if (e.bIsDeleted && !m_bShowDeletedEntries) return kSaveDone;
    // The filters see the 8.3 name, as the user typed patterns for it.
    if (m_pFilters && !FilterAcceptsFile(e.bFileName, e.bExt, m_pFilters)) return kSaveDone;

    // The record first: a file whose record cannot be read is not written
    // at all (an empty file would pass for a saved one).
    NtRecordCopy copy;
    DataInfo data;
    uint64_t modified = 0, accessed = 0;
    if (!ReadMftRecord(e.dwFileId, copy.base.data())) {
        NoteSaveFailure(name, "its MFT record cannot be read");
        return kSaveSkipped;
    }
    NtRecordView view(copy.base.data());
    copy.ext.Load(*this, e.dwFileId, view);
    LoadData(*this, view, data);
    const bool haveTimes = RecordTimes(copy.base.data(), modified, accessed);

    // Never more than the clusters the data has: a damaged size would make
    // a file of terabytes of zeros.
    std::vector<Extent> ext;
    uint64_t size = data.size;
    if (data.found && !data.resident) {
        ext = Extents(data.runs, m_bSpc);
        uint64_t covered = 0;
        for (const Extent &x : ext) covered += uint64_t(x.sectors) * kSectorBytes;
        const uint64_t held = data.allocated ? std::min(covered, data.allocated) : covered;
        size = std::min(size, held);
    }
    const bool cut = size < data.size;

    const int dir = SaveDirFd();
    int fd = -1;
    if (!MakeInTarget(base, name, [&](const std::string &n) {
            fd = DosCreateFileAt(dir, n);
            return fd >= 0;
        })) {
        const int err = errno;
        char text[300];
        std::snprintf(text, sizeof text, "Error Creating file %s", name.c_str());
        ErrorBox(text);
        NoteSaveFailure(name, std::strerror(err));
        return kSaveSkipped;
    }
    // Until it is whole, a signal that ends the program removes it.
    DosNotePartialFile(dir, name);
    if (m_pmwwpb) {
        const std::string text = "Saving file " + name;
        m_pmwwpb->PrintMessage(text.c_str(), 2);
    }

    DataWriter w(*this, fd, m_pmwwpb);
    bool ok = true;
    if (data.resident) {
        ok = w.Put(data.value.data(), data.value.size());
    } else if (data.found) {
        uint64_t sectors = 0;
        for (const Extent &x : ext) sectors += x.sectors;
        if (m_pmwwpb) m_pmwwpb->InitProgBar(uint32_t(std::min<uint64_t>(sectors, 0xFFFFFFFFu)));
        const uint64_t init = std::min(size, data.initialized);
        ok = data.unitClusters
                 ? WriteCompressed(w, ext, size, init, data.unitClusters * m_bSpc)
                 : WritePlain(w, ext, size, init);
        if (m_pmwwpb) m_pmwwpb->InitProgBar(0);
    }
    if (ok && w.endsInHole && !DosSetLength(fd, w.written)) {
        ok = false;
        w.error = errno;
    }
    bool timesSet = true;
    int timeError = 0;
    if (ok && haveTimes && !DosSetTimesOf(fd, FileTimeOf(modified), FileTimeOf(accessed))) {
        timesSet = false;
        timeError = errno;
    }
    if (!DosClose(fd) && ok) {
        ok = false;
        w.error = errno;
    }
    if (!ok) {
        // A file given up, aborted or failing is not left cut under its
        // real name.
        DosRemoveFileAt(dir, name);
        DosForgetPartialFile();
        if (w.result != kSaveDone) return static_cast<signed char>(w.result);
        char text[300];
        std::snprintf(text, sizeof text, "Error Writing file %s", name.c_str());
        ErrorBox(text);
        NoteSaveFailure(name, std::strerror(w.error ? w.error : EIO));
        return kSaveSkipped;
    }
    DosForgetPartialFile();
    if (m_pSaveStats) {
        m_pSaveStats->filesWritten++;
        m_pSaveStats->bytesWritten += w.written;
        if (w.badSectors) m_pSaveStats->unreadable.push_back(SavePath(name));
        if (cut) m_pSaveStats->cut.push_back({SavePath(name), data.size, size});
        if (!timesSet) m_pSaveStats->timesNotSet.emplace_back(SavePath(name), std::strerror(timeError));
    }
    return kSaveDone;
}

// ---- entries and trees ----

signed char NTFileSys::SaveEntry(int lfn, const tagNTDIR &entry)
{
    if (m_saveDirs.empty()) BeginSave(m_pSaveStats);
    const bool dir = (entry.bAttribute & 0x10) != 0;
    if (!dir && entry.bIsDeleted && !m_bShowDeletedEntries) return kSaveDone;
    const std::string base = SaveBaseName(entry);
    std::string name = TakeFreeForm(base);
    if (!dir) {
        const signed char result = SaveFileAs(entry, base, name);
        // The long-name record is written whether or not the filters let
        // the file through; it names the file as it was saved.
        SaveLFNInfo(lfn, &entry, 0, name.c_str());
        return result;
    }
    const bool made = MakeSaveDir(base, name);
    SaveLFNInfo(lfn, &entry, 0, name.c_str());
    return made ? SaveTreeInto(entry.dwFileId, name, entry.bIsDeleted) : kSaveSkipped;
}

signed char NTFileSys::SaveTreeNode(int lfn, const tagTree &node)
{
    if (m_saveDirs.empty()) BeginSave(m_pSaveStats);
    // The node's directory entry, as its parent lists it.
    tagNTDIR e{};
    if (!GetDirEntryById(node.dwId, e)) {
        const std::string base(node.bName, strnlen(node.bName, sizeof node.bName));
        NtSetEntryName(e, base);
        e.dwFileId = node.dwId;
        e.dwParentId = node.dwParentId;
    }
    const std::string base = SaveBaseName(e);
    std::string name = TakeFreeForm(base);
    const bool made = MakeSaveDir(base, name);
    SaveLFNInfo(lfn, &node, 1, name.c_str());
    return made ? SaveTreeInto(node.dwId, name, node.bIsDeleted) : kSaveSkipped;
}

signed char NTFileSys::SaveRootEntries(NtSaveStats *stats, int targetFd,
                                       const std::string &shownPath)
{
    if (!BeginSave(stats, targetFd, shownPath)) {
        EndSave();
        return kSaveSkipped;
    }
    const int lfn = OpenSaveLfnFile();
    uint16_t handle = 0;
    uint32_t length = 0;
    FillDirEntriesForParentID(GetRootCluster(), handle, length, 0);
    const uint32_t n = length / sizeof(tagNTDIR);
    std::vector<tagNTDIR> entries(n);
    if (n) RestoreFromXMS(handle, entries.data(), 0, uint64_t(n) * sizeof(tagNTDIR));
    if (handle) ReleaseMemory(handle);
    signed char result = kSaveDone;
    for (const tagNTDIR &e : entries)
        if ((result = SaveEntry(lfn, e)) == static_cast<signed char>(kSaveAborted)) break;
    CloseSaveLfnFile(lfn);
    EndSave();
    return result;
}

signed char NTFileSys::SaveFiles(uint16_t XMSHandle, uint32_t dwLength)
{
    if (m_saveDirs.empty()) BeginSave(m_pSaveStats);
    SaveDir &top = m_saveDirs.back();
    const uint32_t n = dwLength / sizeof(tagNTDIR);
    top.entries.assign(n, tagNTDIR{});
    if (n) RestoreFromXMS(XMSHandle, top.entries.data(), 0, uint64_t(n) * sizeof(tagNTDIR));
    top.next = 0;
    const signed char result = SaveDirEntries();
    return SaveSubtrees(m_saveDirs.size() - 1, result);
}

signed char NTFileSys::SaveTree(uint32_t dwId, const char *pFileName, signed char bParentDeleted,
                                bool nameIsSafe)
{
    if (m_saveDirs.empty()) BeginSave(m_pSaveStats);
    if (m_saveOnStack.count(dwId)) return kSaveDone;
    const std::string base = nameIsSafe ? std::string(pFileName) : SafeName(pFileName);
    std::string name = TakeFreeForm(base);
    if (!MakeSaveDir(base, name)) return kSaveSkipped;
    return SaveTreeInto(dwId, name, bParentDeleted);
}

signed char NTFileSys::SaveTreeInto(uint32_t id, const std::string &name, signed char deleted)
{
    // A directory already being saved higher up (a cycle on a damaged
    // volume) is not saved again inside itself.
    if (m_saveOnStack.count(id)) return kSaveDone;
    if (!EnterSaveDir(id, name, deleted)) return kSaveSkipped;
    signed char result = SaveDirEntries();
    result = SaveSubtrees(m_saveDirs.size() - 1, result);
    LeaveSaveDir(result != static_cast<signed char>(kSaveAborted));
    return result;
}

bool NTFileSys::EnterSaveDir(uint32_t id, const std::string &name, signed char deleted)
{
    const int fd = DosOpenDirAt(SaveDirFd(), name);
    if (fd < 0) {
        const int err = errno;
        char text[400];
        std::snprintf(text, sizeof text, "Dir Err %s Reason %s", name.c_str(), std::strerror(err));
        ErrorBox(text);
        NoteSaveFailure(name + "/", std::strerror(err));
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
    dir.fd = fd;
    dir.id = id;
    dir.deleted = deleted;
    uint16_t handle = 0;
    uint32_t length = 0;
    FillDirEntriesForParentID(id, handle, length, deleted);
    const uint32_t n = length / sizeof(tagNTDIR);
    dir.entries.resize(n);
    if (n) RestoreFromXMS(handle, dir.entries.data(), 0, uint64_t(n) * sizeof(tagNTDIR));
    if (handle) ReleaseMemory(handle);
    m_saveDirs.push_back(std::move(dir));
    m_saveOnStack.insert(id);
    if (m_pmwwpb) {
        // The directory being filled, as a path (the save never makes it
        // the current directory).
        m_saveCaption = m_saveTargetPath + SavePath("");
        m_pmwwpb->SetInitMessage(m_saveCaption.c_str());
    }
    return true;
}

void NTFileSys::LeaveSaveDir(bool setTimes)
{
    SaveDir &dir = m_saveDirs.back();
    if (setTimes) {
        // The directory's own times, now that nothing more is written into it.
        unsigned char rec[kMftRecordBytes];
        uint64_t modified = 0, accessed = 0;
        if (ReadMftRecord(dir.id, rec) && RecordTimes(rec, modified, accessed) &&
            !DosSetTimesOf(dir.fd, FileTimeOf(modified), FileTimeOf(accessed)) && m_pSaveStats)
            m_pSaveStats->timesNotSet.emplace_back(SavePath(""), std::strerror(errno));
    }
    SaveDir &parent = m_saveDirs[m_saveDirs.size() - 2];
    if (parent.fd < 0) parent.fd = DosOpenParentDir(dir.fd);
    DosClose(dir.fd);
    m_saveOnStack.erase(dir.id);
    m_saveDirs.pop_back();
}

signed char NTFileSys::SaveDirEntries()
{
    // Every entry gets its name (and its long-name record) first, the files
    // are written, and the subdirectories are made, to be filled one by one
    // afterwards.
    const int lfn = OpenSaveLfnFile();
    signed char result = kSaveDone;
    const size_t n = m_saveDirs.back().entries.size();
    m_saveDirs.back().names.assign(n, std::string());
    m_saveDirs.back().made.assign(n, 0);
    for (size_t i = 0; i < n && result != static_cast<signed char>(kSaveAborted); i++) {
        SaveDir &top = m_saveDirs.back();
        const tagNTDIR e = top.entries[i];
        const std::string base = SaveBaseName(e);
        std::string name = TakeFreeForm(base);
        if (!(e.bAttribute & 0x10)) {
            result = SaveFileAs(e, base, name);
        } else if (!m_saveOnStack.count(e.dwFileId)) {
            top.made[i] = MakeSaveDir(base, name) ? 1 : 0;
            if (!top.made[i]) result = kSaveSkipped;
        }
        SaveLFNInfo(lfn, &e, 0, name.c_str());
        m_saveDirs.back().names[i] = name;
    }
    CloseSaveLfnFile(lfn);
    return result;
}

signed char NTFileSys::SaveSubtrees(size_t bottom, signed char result)
{
    const signed char aborted = static_cast<signed char>(kSaveAborted);
    for (;;) {
        const bool atBottom = m_saveDirs.size() - 1 == bottom;
        if (result == aborted) {
            if (atBottom) return result;
            LeaveSaveDir(false);
            continue;
        }
        SaveDir &top = m_saveDirs.back();
        while (top.next < top.entries.size() && !top.made[top.next]) top.next++;
        if (top.next < top.entries.size()) {
            const size_t i = top.next++;
            const tagNTDIR &e = top.entries[i];
            const std::string name = top.names[i];
            if (EnterSaveDir(e.dwFileId, name, e.bIsDeleted)) result = SaveDirEntries();
            else result = kSaveSkipped;
            continue;
        }
        if (atBottom) return result;
        LeaveSaveDir(true);
    }
}

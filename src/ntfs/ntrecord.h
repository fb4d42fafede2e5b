// A file's MFT record together with its extension records. When a record
// fills up (a large security descriptor, many links or streams), NTFS moves
// attributes - names and data pieces included - into extension records and
// lists them in the base record's attribute list. Everything the engine
// reads about a file (its names, its data size) comes through this view, so
// that what was moved is found where it went. Engine-internal.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "ntfs/nt.h"
#include "ntfs/ntpoolindex.h"

// One entry of an attribute list, the fields the engine uses.
struct NtAttrListEntry {
    uint8_t type = 0;       // low byte of the attribute type
    uint8_t nameLen = 0;    // characters of the attribute's name
    uint64_t startVcn = 0;  // first cluster of the attribute this piece holds
    uint32_t record = 0;    // the record holding the piece (low 32 bits)
};
// The whole entries of attribute-list bytes p[0, len) (each at least 1Ah
// bytes and inside the data), in order; the walk ends at the first entry
// that is not whole.
std::vector<NtAttrListEntry> NtParseAttrList(const unsigned char *p, uint32_t len);

// Whether a fixed-up FILE record has an attribute list, and whether it is
// an extension record (its base record field is not 0).
bool NtHasAttributeList(const unsigned char *rec);
inline bool NtIsExtensionRecord(const unsigned char *rec) { return LeGet32(rec + 0x20) != 0; }
inline uint32_t NtBaseRecordOf(const unsigned char *rec) { return LeGet32(rec + 0x20); }
// Whether an extension record holds something the views read: a name, or
// the first piece of the unnamed data.
bool NtExtensionMatters(const unsigned char *rec);

// The size of a file's data as its record says it: the unnamed data
// attribute (else the first data attribute) - a resident value's length or
// a non-resident attribute's real size, taken only from its first piece.
struct NtDataSize {
    bool found = false;
    bool resident = false;
    uint64_t size = 0;
};

class NtRecordView {
public:
    NtRecordView() = default;
    explicit NtRecordView(const unsigned char *base) : m_base(base) {}
    void SetBase(const unsigned char *base) { m_base = base; }
    // Extension records (fixed-up FILE records of this file), in the order
    // their names are to follow the base record's.
    void AddExtension(const unsigned char *rec) { m_ext.push_back(rec); }
    void ClearExtensions() { m_ext.clear(); }
    const unsigned char *Base() const { return m_base; }
    size_t ExtensionCount() const { return m_ext.size(); }
    const unsigned char *Extension(size_t i) const { return m_ext[i]; }

    // Every $FILE_NAME of the file: the base record's, then each
    // extension's, in attribute order (out is cleared first).
    void Names(std::vector<NtFileNameAttr> &out) const;
    // The parent of the first of those names, found without taking the
    // others; false when the file has none.
    bool FirstNameParent(uint32_t &parent) const;
    NtDataSize DataSize() const;
    // DataSize and NtStdInfoModified of the base record together, in one
    // pass over its attributes (haveTime as NtStdInfoModified returns).
    NtDataSize DataSizeAndModified(uint64_t &time, bool &haveTime) const;

private:
    const unsigned char *m_base = nullptr;
    std::vector<const unsigned char *> m_ext;
};

// Extension records read from the disk for one view: they stay valid as
// long as this object does.
struct NtExtensionRecords {
    std::vector<std::array<unsigned char, kMaxRecordBytes>> records;
    // Reads the extension records that the attribute list of base record n
    // names for names or for pieces of the unnamed data (at any cluster),
    // and adds them to view. Each must be a FILE record whose base record
    // field is n, in use when the base record is and free when it is free
    // (a deleted file's records are freed together); others are left out.
    // Nothing is read for a record without an attribute list.
    void Load(NTFileSys &fs, uint32_t n, NtRecordView &view);
};

// The modification time of a record's $STANDARD_INFORMATION (what Windows
// shows as "Date modified"); false when the record has none, or a time of 0
// (never set: the name's own time is the better one then).
bool NtStdInfoModified(const unsigned char *rec, uint64_t &time);

// The runs of the file's unnamed data over all its pieces, in file order
// (a piece that cannot be found leaves a hole of its clusters). False when
// the data is not in runs (resident, or no data attribute).
// recordSpc: the sectors per cluster of the volume the record was written
// for, when that is not the volume's own (a record a deep scan found after a
// format with another cluster size; 0: the volume's).
bool NtDataRuns(const NTFileSys &fs, const NtRecordView &view, std::vector<mft> &runs,
                uint32_t recordSpc = 0);
// Runs decoded in clusters of spc sectors, made runs of a record whose
// clusters are recordSpc sectors, told in clusters of spc: every run that
// holds clusters an 'S' run of its absolute place. False (runs then
// undefined) when a run does not begin on a cluster of spc, or leaves the
// volume's `limit` sectors.
bool NtRescaleRuns(std::vector<mft> &runs, uint32_t spc, uint32_t recordSpc, uint64_t limit);

// A record read from the disk with its extension records.
struct NtRecordCopy {
    std::array<unsigned char, kMaxRecordBytes> base{};
    NtExtensionRecords ext;
};
// Reads record n and its extension records into copy and gives every name
// of the file (NtRecordView::Names). False when record n is not a FILE record.
bool NtReadRecordNames(NTFileSys &fs, uint32_t n, std::vector<NtFileNameAttr> &names,
                       NtRecordCopy &copy);

// The pool record made from a file record (the part both the deleted scan
// and the rebuilds share): parent of the file's first name, its 8.3 name (a
// DOS-space name, else the alias of its long name with tail 1, or the long
// name itself when it is a valid 8.3 name), the real size of its data (64
// bits, NtSetEntrySize), and the DOS date and time of its modification time
// ($STANDARD_INFORMATION, else the time in the name shown). Fields
// the callers decide (record number, kind, flags) stay 0. With alias (may
// be null), whether the 8.3 name is an alias; with longName (may be null),
// the long name under the parent (null when none); with modified (may be
// null), the time stamp the date and time were made from. False when the
// file has no name.
bool NtMakeRecordEntry(const NtRecordView &view, tagNTDIR &e, bool *alias = nullptr,
                       std::vector<NtFileNameAttr> *names = nullptr, uint64_t *modified = nullptr);

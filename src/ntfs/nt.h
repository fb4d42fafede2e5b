// NTFileSys: one NTFS volume being read from one physical disk. The
// operations are split into one source file per concern (boot, mft,
// attributes, index, pool, tree, lost, rebuild, search, data, clusters);
// the pool and the MFT's run table are classes of their own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ntfs/ntmfttable.h"
#include "ntfs/ntpool.h"
#include "ntfs/ntrecords.h"
#include "ntfs/ntreport.h"

class PhysDisk;
class NtFoundPass;
struct NtCivilTime;
struct tagFilterStrings;

// What a deep scan did (NTFileSys::DeepScan).
struct NtDeepScan {
    enum Outcome {
        kDone,         // the volume was scanned; found records were added
        kStopped,      // stopped by the user: nothing was added
        kNoMft,        // the volume was not loaded from its MFT (nothing to compare with)
        kAlreadyDone,  // the volume was scanned in depth before
    } outcome = kDone;
    uint32_t found = 0;  // records found that the MFT does not account for
    uint32_t added = 0;  // entries added to the pool
};

struct NtPoolIndex;

// The long names of every pool record (see NTFileSys::GetPoolLongNames):
// those taken while the pool was built are read where the pool's lookup
// tables keep them, without a copy; the others were read from their records.
// Valid while the pool is not changed.
class NtPoolLongNames {
public:
    // Record k's long name under its parent; empty when it has none. (The
    // view may be of a buffer the next call reuses.)
    std::string_view Of(uint32_t k) const { return Of(k, m_scratch); }
    // The same, a view of the names kept here (valid while this object and
    // the pool's lookup tables are) or of scratch, which it then fills.
    std::string_view Of(uint32_t k, std::string &scratch) const;

private:
    friend class NTFileSys;
    const NtPoolIndex *m_ix = nullptr;
    std::vector<uint8_t> m_how;      // per record: none, taken, read
    std::vector<uint32_t> m_readK;   // the records read, ascending
    std::vector<size_t> m_readAt;    // their names: m_readText[m_readAt[i], m_readAt[i + 1])
    std::string m_readText;
    mutable std::string m_scratch;  // a captured name kept as a rest, made whole
};

// Work on the records of an MFT walk done by the thread that reads them
// (NTFileSys::WalkMftRecords), beside the walk's own work: each record read
// in a chunk and fixed up there is looked at on that thread, in a place of
// its own, and the walk says which place the record it hands on next was
// looked at in. Look touches nothing but the record and its place.
class NtRecordLook {
public:
    static constexpr size_t kNotLooked = ~size_t(0);
    virtual ~NtRecordLook() = default;
    // Before the walk begins, on the walk's thread: the places used are
    // 0 .. places - 1.
    virtual void Places(size_t places) = 0;
    // On the reading thread: record rec (fixed up) into place `at`.
    virtual void Look(size_t at, const unsigned char *rec) = 0;
    // On the walk's thread, just before the record is handed on: the place
    // it was looked at in, or kNotLooked (read on its own, from the
    // mirror, or not a record that could be fixed up).
    virtual void Select(size_t at) = 0;
};

class NTFileSys {
public:
    NTFileSys();
    ~NTFileSys();
    NTFileSys(const NTFileSys &) = delete;
    NTFileSys &operator=(const NTFileSys &) = delete;

    // ---- construction, accessors, boot sector, MFT, attributes, rebuild ----
    // accessors (ntvol.cpp)
    void SetPhysicalDisk(PhysDisk *disk) { m_physDisk = disk; }
    void SetStartOfPartition(uint64_t start, uint64_t size);
    void SetDiskNo();
    void SetDiskNo(uint8_t drive) { m_bDrive = drive; }
    uint8_t GetDiskNo() const { return m_bDrive; }
    uint64_t GetStartOfPartition() const { return m_dwStartOfPartition; }
    uint16_t GetClusterSize() const { return m_bSpc; }  // 512-byte sectors; 0 = no boot sector
    // The volume's own sector size (from its boot sector: 512 to 4096), its
    // MFT records' size (1 KiB to 4 KiB) and its index blocks' (0 until the
    // boot sector is read).
    uint32_t GetBytesPerSector() const { return m_bytesPerSector; }
    uint32_t RecordBytes() const { return m_recordBytes; }
    uint32_t IndexBlockBytes() const { return m_indexBlockBytes; }
    // 512-byte sectors of one MFT record.
    uint32_t RecordSectors() const { return m_recordBytes / kSectorBytes; }
    uint32_t GetRootCluster() const { return 5; }
    uint32_t GetDirSize() const { return uint32_t(m_pool.Bytes()); }
    signed char IfDirHandleOK() const { return m_pool.Exists() ? 1 : 0; }
    void SetToExplorerView(signed char f) { m_bFromExplorer = f; }
    void ShowDeletedEntries(signed char f) { m_bShowDeletedEntries = f; }
    signed char DeletedEntriesDisplayed() const { return m_bShowDeletedEntries; }
    // The filters a save of the volume applies (not owned).
    void SetFileFilters(tagFilterStrings *f) { m_pFilters = f; }
    tagFilterStrings *FileFilters() const { return m_pFilters; }
    uint32_t GetNoOfHangingEntries() const { return m_dwHangingEntries; }
    // Where the volume's messages and progress go (the default reporter,
    // a line on stderr per message, until one is set; not owned).
    void SetReporter(NtReporter *r) { m_reporter = r; }
    NtReporter &Reporter() const { return m_reporter ? *m_reporter : NtDefaultReporter(); }
    // A plain long operation of `total` units under `caption`, shown where
    // the volume is shown (the explorer's bottom row once SetToExplorerView).
    NtProgress Progress(const char *caption, uint64_t total) const;
    // Releases the volume tables (MFT run table, pool, scanned records) and
    // clears their counters, so the object can open another volume of the
    // same disk (the logical drive search); the found-volume list stays.
    void ReleaseVolumeTables();
    // The same, and everything else the volume set (its geometry, the lost-
    // directory search, filters and view): the object as for a new volume
    // of the same disk.
    void ForgetVolume();

    // boot sector (ntboot.cpp)
    void GetSpcAndMftPos();
    signed char ReadDisk(unsigned char DiskNo, uint64_t dwRelativeSector,
                         unsigned long NoOfSector, unsigned char *pBuff);
    // Decodes the sectors-per-cluster byte of a boot sector: 1..80h as they
    // stand (powers of two), F4h..FFh as 2^(256 - v) sectors (clusters of
    // 128 KiB to 2 MiB); 0 for anything else.
    static uint16_t DecodeSectorsPerCluster(uint8_t v);

    // MFT (ntmft.cpp)
    // Loads the MFT run table and builds the pool (or rebuilds the volume
    // from scanned records). Afterwards IfDirHandleOK() tells whether the
    // volume opened, and HadFatalError() whether the loading had to stop.
    void GetMasterMftHandle();
    // A failure the loading cannot go on after (no working or extended
    // memory): its box has been shown and the loading stopped. The program
    // is to end with a failure status; the engine never ends it itself.
    bool HadFatalError() const { return m_bFatalError; }
    // Record locator: sector offset (from the volume's first sector) of record
    // FileRefrence's first sector; *newPosition = its second sector when the
    // record is split over two runs, else 0. A record beyond the run table
    // (or in a hole) gives 0xFFFFFFFF - m_dwStartOfPartition (absolute sector
    // FFFFFFFFh, which no read reaches) and *newPosition = 0.
    uint64_t FindNextMFTSectorOFTheBreakMFT(uint32_t FileRefrence, uint64_t *newPosition);
    // The same, telling whether the record exists: first and second are the
    // sector offsets of its two halves (second = first + 1 unless split).
    bool LocateMftRecord(uint32_t n, uint64_t &first, uint64_t &second);
    // Where record n lies (its pieces, NtMftTable::Locate), and the reading
    // of a record from there into rec (kMaxRecordBytes bytes); false when a
    // sector of it cannot be read.
    bool LocateRecord(uint32_t n, NtMftTable::Place &at);
    bool ReadRecordAt(const NtMftTable::Place &at, unsigned char *rec);
    // While on, the records ReadMftRecord reads through the MFT are served
    // from windows of the volume's sectors read 256 KiB at a time (two kept,
    // the one used longest ago read over): a save reads the record of every
    // file directory by directory, and a directory's records are mostly
    // neighbours. A window with a sector that cannot be read is never kept:
    // its records are read one by one as when it is off (the default).
    // Switching it either way forgets every window.
    void SetRecordReadAhead(bool on);
    // Reads record n into rec (kMftRecordBytes bytes): through the scanned-
    // record table on a rebuilt volume, else through the record locator. The
    // buffer is zero-filled first, the fix-up is applied, and a record whose
    // sectors do not match its update sequence gets the signature "BAAD" as
    // NTFS marks damaged records. A record the MFT's copy of which is not
    // usable so (or cannot be located) is taken from the MFT mirror when the
    // mirror holds it (ReadMirrorRecord). True when rec then begins with
    // "FILE"; on false it holds the MFT's copy as read.
    bool ReadMftRecord(uint32_t n, unsigned char *rec);
    // ReadMftRecord split in two, for a record to be read by another thread
    // while this one goes on with the volume: PlanRecordRead works out here
    // which sectors record n lies in (kRead, in `read`), or finds that it
    // cannot be read (kNoRecord), or that only ReadMftRecord can read it
    // (kHere: a record the mirror may have to give). ReadPlannedRecord then
    // reads those sectors on any thread, touching nothing of the volume, and
    // gives what ReadMftRecord gives.
    enum class RecordPlan { kRead, kNoRecord, kHere };
    RecordPlan PlanRecordRead(uint32_t n, NtRecordRead &read);
    // (window: the reading thread's own, or null to read just the record)
    static bool ReadPlannedRecord(const NtRecordRead &read, unsigned char *rec,
                                  NtRecordWindow *window = nullptr);
    // The mirror's copy of record n, fixed up, into rec: false (rec then
    // undefined) when n is past the records the mirror holds, or the copy is
    // not a FILE record of that number. The mirror holds as many records as
    // its data ($MFTMirr's, record 1) does where they lie in its first run,
    // and at least 4.
    bool ReadMirrorRecord(uint32_t n, unsigned char *rec);
    uint32_t MirrorRecordCount();
    // Extension list of the record in Buffer (which holds an attribute list):
    // the numbers of the records holding the pieces of its data (80h) or,
    // after an index root (90h), of its index allocation (A0h), in list
    // order, each once; empty when there is none.
    std::vector<uint32_t> FindFileRefrenceOfBreakMft(const unsigned char *Buffer);
    // The same from raw attribute-list entries at Buffer[0 .. length).
    std::vector<uint32_t> FindFileRefrenceOfNonResidentBre(const unsigned char *Buffer,
                                                           uint32_t length);
    // The raw entries of the attribute list of the record in Buffer, resident
    // or read from its runs (holes as zeros, at most 256 KiB). False when the
    // record has no usable attribute list.
    bool ReadAttributeList(const unsigned char *Buffer, std::vector<unsigned char> &out);
    // Calls fn(n, rec, first, second) for every record of the MFT in the order
    // of its runs (record n at sectors first and second, offsets from the
    // volume's first sector; rec fixed up as ReadMftRecord does); reads the
    // runs in large chunks (rec may lie inside the walk's read buffer: it is
    // valid during the call only). Records come in ascending number, each
    // once. runDone (may be empty) is called after each run. Either callback
    // returns false to stop the walk. With stopOnEsc, Esc pressed during the
    // walk asks "Are You Sure To Exit" before the next chunk is read, and
    // " Yes " ends the walk there. With look, the thread that reads the
    // chunks looks at each record it fixed up (NtRecordLook).
    void WalkMftRecords(const std::function<bool(uint32_t n, unsigned char *rec, uint64_t first,
                                                 uint64_t second)> &fn,
                        const std::function<bool()> &runDone = {}, bool stopOnEsc = false,
                        NtRecordLook *look = nullptr);

    // attributes and run lists (ntattr.cpp)
    void CalculateRoffset(unsigned char *Buffer, ROFFSET &FatStart);
    // Store form: appends one entry per run at *XmsCounter of *XmsHandle and
    // returns the sum of the run lengths in sectors.
    uint64_t InterpretFat(unsigned char *Buffer, ROFFSET *Roffset, uint16_t *XmsHandle,
                          uint32_t *XmsCounter);
    // Working-memory form: the runs as a vector (empty when the first run
    // header is 0 or invalid).
    std::vector<mft> InterpretFat(unsigned char *Buffer, ROFFSET *Roffset);
    // The decoding itself over Buffer[0 .. end): appends the runs to out,
    // advances p past them, returns the sum of their lengths. An offset width
    // of 0 is a sparse run (sec_no 0) and decoding goes on after it. Decoding
    // stops at a 0 header, a length width 0 or above 8, an offset width above
    // 8, a run cut by `end`, a run of 0 clusters, a run before cluster 0, or
    // a run whose length or position leaves the 32-bit sectors of the disk,
    // and a run that starts at or past the volume's end (VolumeSectorLimit);
    // a run that reaches past that end is cut there and ends the decoding.
    // A first offset whose top bit is set is read unsigned (an absolute
    // cluster is never negative).
    uint64_t DecodeRunList(const unsigned char *Buffer, uint32_t &p, uint32_t end,
                           std::vector<mft> &out) const;
    // Sectors from the volume's first sector that its runs may reach: the
    // larger of the partition's size and the boot sector's sector count
    // (with the backup boot sector), within the 32-bit sectors of the disk.
    uint64_t VolumeSectorLimit() const;

    // rebuild from scanned records (ntrebuild.cpp)
    // Scans the partition for sectors beginning with "FILE" (the scanned-
    // record table); 1 when it found some.
    signed char Search_and_CreatHandle_of_FILE();
    // The pool of a volume rebuilt from a scan: an entry per FILE record of
    // the table (files and directories, each under the directory record
    // found with it, records with an attribute list with their extension
    // records), numbered by its position in the table.
    void GenerateDirPoolFromSearchedMFT();
    void GenerateBigPoolOfFilesAndDirFrom();

    // deep scan (ntfound.cpp)
    // Scans every sector of a volume loaded from its MFT for FILE records,
    // in reads of 1 MiB, and adds an entry (deleted; overwritten when the
    // volume's bitmap gives its clusters to a file now) for every record
    // the MFT does not account for: one past its end or where its runs do
    // not reach, or one whose sequence number or base record differs from
    // the MFT's record of that number. Found records are numbered from the
    // first million past the MFT's records; each is placed under the found
    // directory it names (the root for the root), else under a lost
    // directory. Records claiming one name in one directory are all kept,
    // the newest first, the others under the next free 8.3 form. A stop the
    // reporter confirms ("Are You Sure To Exit") adds nothing. The search
    // for lost directories then goes on over the new entries.
    NtDeepScan DeepScan();
    bool DeepScanDone() const { return m_bDeepScanned; }
    // The records a scan found, with their headers: the deep scan's, or on
    // a rebuilt volume those of the scanned-record table.
    NtFoundRecords &FoundTable() { return m_found; }
    const NtFoundRecords &FoundTable() const { return m_found; }
    // Whether record id is one the deep scan found (read from where it
    // lies, not through the MFT).
    bool IsFoundRecord(uint32_t id) const { return !m_mft.ScanExists() && m_found.Holds(id); }
    // The number a record has in the MFT it was written for (for a found
    // record, the one its header gives; kNoOwnNumber when it gives none).
    uint32_t RecordOwnNumber(uint32_t id) const;
    // The sectors per cluster of the volume record id was written for: the
    // volume's own, or for a found record the one its attributes tell (a
    // format may have changed the cluster size).
    uint32_t RecordClusterSectors(uint32_t id) const;
    // The record under which to read extension record `ref` that record
    // baseId's attribute list names: ref itself for the MFT's records, the
    // found record of that number (kNoOwnNumber when none) for a found one.
    uint32_t ExtensionRecordId(uint32_t baseId, uint32_t ref);

    // ---- directory listing, file pool, tree queries, lost directories ----
    // directory listing (ntindex.cpp)
    // Appends the entries of directory record m_dwDirRefrence to the pool:
    // one entry per file, under its DOS name, or under an 8.3 alias unique in
    // the directory when the file has no DOS name. 1 when the pool holds at
    // least one record afterwards.
    signed char CreatListOfDir(uint32_t m_dwDirRefrence);
    // Index blocks along the runs of run table XmsDirFatHandle (bytes used
    // MemAllocToDirFat = runs x 12), into the pool. 1 when every run was read.
    signed char GetDirListingFromIndexBuffer(uint16_t XmsDirFatHandle, uint32_t MemAllocToDirFat);
    // The index root of the record in Buffer, from Roffset.RunStart, into the
    // pool. Returns 1.
    signed char GetDirListingForResident(unsigned char *Buffer, ROFFSET &Roffset);
    // The same for the root of a directory that also has index blocks.
    void PushResidentDir(unsigned char *Buffer, ROFFSET &Roffset);
    // The 8.3 name of the record in Buffer (a DOS-space name, else the alias
    // of its Win32 or POSIX name with tail ~1, or its plain upper-case form
    // when that fits 8.3), in code page 437; empty when the record has no
    // $FILE_NAME in it. *pIsAlias (may be null) tells whether the name is an
    // alias.
    std::string GetShortFileName(const unsigned char *Buffer, bool *pIsAlias = nullptr);
    // The long (Win32, else POSIX) name of a record in pieces of at most 40
    // characters (code page 437); empty when it has none. A record with
    // names in several directories (hard links) gives the one in directory
    // `parent` when it has one there (kAnyParent: its first directory). The
    // first form reads record FileRefrence with its extension records; the
    // second looks at the record in Buffer alone.
    std::vector<std::string> GetLFN(uint32_t FileRefrence, uint32_t parent = kAnyParent);
    std::vector<std::string> GetLFN(const unsigned char *Buffer, uint32_t parent = kAnyParent);
    // The long name of record `record` (in directory `parent`, as above) in
    // UTF-8: the full Win32, else POSIX, name, wherever its record keeps it
    // (extension records included); empty when it has none.
    std::string GetLongNameUtf8(uint32_t record, uint32_t parent = kAnyParent);
    // The long name of a directory entry (a record of the pool or a copy of
    // one): the name its pool entry shows (for an entry listed under an
    // alias, the name the alias stands for), else its record's long name
    // under its parent; empty when it has none.
    std::string GetEntryLongNameUtf8(const tagNTDIR &entry);
    // The same for every pool record at once (element k for record k, the
    // name under its parent; empty for lost-directory placeholders). The
    // names were mostly taken from the records while the pool was built;
    // the rest are read now, a few record by record, many in one pass over
    // the MFT.
    std::vector<std::string> GetPoolLongNamesUtf8();
    // The same as one block of text: record k's name is text[at[k], at[k + 1])
    // (at gets one element more than the pool has records).
    void GetPoolLongNamesUtf8(std::string &text, std::vector<size_t> &at);
    // The same, read in place (what a listing of a million records needs
    // without a second copy of every name).
    void GetPoolLongNames(NtPoolLongNames &out);

    // file pool (ntpool.cpp)
    void GenerateBigPoolOfFilesAndDir();
    void AddDeletedEntriesToBigPoolOfFile();
    void GetParentIdOfDeletedMetaData(unsigned char *Buffer, uint32_t *ParentId);
    // Real size of the record's unnamed data (resident: the value's length).
    void GetSizeOfDeletedMetaData(unsigned char *Buffer, uint32_t *Size);
    // The file pool of the volume (ntpool.h), and the Parts of it the
    // engine's walks use by name: NtPool::Append, Get, Put and GetRange.
    NtPool &Pool() { return m_pool; }
    // Where the MFT's records lie (ntmfttable.h).
    NtMftTable &Mft() { return m_mft; }
    const NtMftTable &Mft() const { return m_mft; }
    const NtPool &Pool() const { return m_pool; }
    uint32_t PoolCount() const { return m_pool.Count(); }
    uint32_t AppendPoolEntry(tagNTDIR &rec, const unsigned char *pRecord = nullptr)
    {
        return m_pool.Append(rec, pRecord);
    }
    bool GetPoolEntry(uint32_t k, tagNTDIR &out) const { return m_pool.Get(k, out); }
    void PutPoolEntry(uint32_t k, const tagNTDIR &e) { m_pool.Put(k, e); }
    void GetPoolEntries(uint32_t first, uint32_t count, tagNTDIR *out) const
    {
        m_pool.GetRange(first, count, out);
    }
    // The date and time pool record k (whose entry is e) shows, to the
    // second: its DOS date and time with the second of the time stamp they
    // were made from; for a record whose time stamp lies outside what a DOS
    // date holds, that time stamp. False when the record shows none. (The
    // explorer shows the DOS form itself.)
    bool GetPoolEntryTime(uint32_t k, const tagNTDIR &e, NtCivilTime &t);
    // The first directory entry of the pool whose dwFileId is id.
    bool GetDirEntryById(uint32_t id, tagNTDIR &out);
    // Forgets the lookup tables (they are rebuilt from the pool on next use).
    void ResetPoolIndex() { m_pool.ResetIndex(); }

    // tree queries and the tree store (nttree.cpp)
    // Builds the subdirectories of node *tree that the pool holds (in pool
    // order; deleted ones only while deleted entries are shown, every child
    // of a deleted node counting as deleted) and inserts their nodes into the
    // tree store XMSHandle at byte offset dwInsertionPoint, moving what lies
    // there up; dwTreeLength (bytes used) grows by what was inserted.
    void FillTreeForParentID(const tagTree *tree, uint16_t XMSHandle, uint32_t dwInsertionPoint,
                             uint32_t &dwTreeLength, signed char bParentDeleted);
    // Removes from byte offset dwPosition on every node deeper than bLevel
    // (the descendants of the node before dwPosition); dwTreeLength shrinks.
    void ContractTree(uint16_t XMSHandle, uint32_t dwPosition, uint32_t &dwTreeLength,
                      uint8_t bLevel);
    void FindChild(uint32_t dwId, uint32_t &dwDirChilds, uint32_t &dwFileChilds,
                   uint32_t &dwDeletedChilds);
    void FillDirEntriesForParentID(uint32_t dwParentId, uint16_t &wHandle, uint32_t &dwLength,
                                   signed char bParentDeleted);
    signed char FindParent(uint32_t dwId);

    // file cluster lists (ntclusters.cpp)
    // The run table of record m_dwRefrenceNo's unnamed data: every piece,
    // from its own record and its extension records, in file order (a piece
    // that cannot be read is a hole). Returns a new store block of mft
    // entries (the caller releases it), dwXmsCounter = its bytes and
    // NoOfSectorInMft = the sectors it covers; 0 with dwXmsCounter = the
    // data attribute's offset in the record for resident data; 0 with
    // dwXmsCounter = 0 on failure.
    uint16_t GetClusterList(uint32_t m_dwRefrenceNo, uint32_t &dwXmsCounter,
                            uint64_t &NoOfSectorInMft);
    // The offset field of the first run (its first cluster), 0 for resident
    // data or failure.
    uint64_t GetStartCluster(uint32_t m_dwRefrenceNo);
    // The runs as newList extents in a new store block (dwXmsCounter = its
    // bytes), or 0 as GetClusterList.
    uint16_t GetDosTypeClusterList(uint32_t m_dwRefrenceNo, uint32_t &dwXmsCounter);
    // The runs that hold sectors as tagTags links in a new store block
    // (dwTagsSize = its bytes); 0 for resident data or failure.
    uint16_t GetTags(const tagNTDIR *pMyEntry, uint32_t &dwTagsSize);

    // lost directories (ntlost.cpp)
    void FindHangingDirEntries();

    // opening a volume (ntopen.cpp)
    // Loads the volume whose disk, start, size and end are set, in the order
    // every volume is opened in: "Partition Extends Beyond End of Disk" (with
    // both sizes) when its sectors reach past the end of the disk (it is then
    // opened as far as it can be read), the boot sector (its own box when
    // neither copy is usable), the MFT and the pool (or the rebuild from a
    // scan), "Invalid Partition/Partition Entries" when no pool could be
    // built, and the search for lost directories. *pastEnd (may be null)
    // tells whether the volume reaches past the end of its disk.
    NtLoad LoadVolume(bool *pastEnd = nullptr);

    // logical drive search (ntsearch.cpp; its dialog is the program's)
    // The search of a whole disk for NTFS volumes (the PhysDisk must be
    // set). A quick pass looks first where volumes usually begin: the first
    // and the last 2048 sectors of the disk, every mebibyte and cylinder
    // boundary of its first part, the first and last sectors of every extent
    // a partition table names (valid or not), and the sectors just past each
    // volume found. With kFull the scan then examines every sector from the
    // one after the first track to the end of the disk in chunks of 64
    // (read in larger requests), stepping over what the disk reports as
    // holes. A boot sector is taken when the MFT's own record lies where it
    // says (or its mirror does), as the volume's first sector or, failing
    // that, as its backup in the volume's last sector; each volume is shown
    // when found, listed once, and the list (replacing any earlier one) is
    // in the order of the sectors the volumes were first seen at. A stop the
    // reporter confirms ("Are You Sure To Exit This Operation") ends the
    // search with what was found so far.
    void ScanForLogicalDrives(NtSearchDepth depth = NtSearchDepth::kFull);
    void ReleaseSearchedDrivesList();
    // The found-volume list, in the order of the disk.
    std::vector<tagSearchedDrive> GetSearchedDrives();
    // Releases what the previous volume loaded and loads found volume k in
    // this object (start = its position, size = its size, end = position +
    // size, where its backup boot sector lies), as LoadVolume does.
    NtLoad OpenSearchedDrive(uint32_t k);
    // Whether a found-volume list is held (the search's dialog releases it).
    bool HasSearchedDrives() const { return m_wSearchedDrivesHandle != 0; }

    // ---- what the engine's own helpers read ----
    // The boot sector's layout of the volume (SetGeometry for volumes made
    // by hand in tests).
    struct Geometry {
        uint16_t sectorsPerCluster = 0;  // 0: no valid boot sector
        uint64_t mftPosition = 0;        // sectors from the volume's first sector
        uint64_t mirrorPosition = 0;
    };
    Geometry GetGeometry() const
    {
        return Geometry{m_bSpc, m_dwMasterMftPosition, m_dwMirrorPosition};
    }
    void SetGeometry(const Geometry &g)
    {
        m_bSpc = g.sectorsPerCluster;
        m_dwMasterMftPosition = g.mftPosition;
        m_dwMirrorPosition = g.mirrorPosition;
    }
    uint64_t GetEndOfPartition() const { return m_dwEndOfPartition; }
    // Whether record 0 holds an attribute list (the MFT in pieces).
    bool MftHasAttributeList() const { return m_bMftBreak == 'Y'; }
    // How far the search for lost directories got (bytes of pool records
    // looked at), and the placeholders it made.
    uint32_t LostSearchPosition() const { return m_dwTreeHanging; }
    void SetHangingEntryCount(uint32_t n) { m_dwHangingEntries = n; }

private:
    class DriveSearch;
    uint8_t m_bDrive = 0;
    // Sectors here are 512 bytes, and 64-bit: a volume may lie anywhere on a
    // disk of up to 2^64 bytes.
    uint16_t m_bSpc = 0;  // sectors per cluster (up to 4096); 0 = no valid boot sector
    uint64_t m_dwStartOfPartition = 0;
    uint64_t m_dwEndOfPartition = 0;
    uint64_t m_dwPartitionSize = 0;
    uint64_t m_dwMasterMftPosition = 0;
    uint64_t m_dwMirrorPosition = 0;
    uint64_t m_dwBootTotalSectors = 0;  // the boot sector's count + 1 (its backup), 0 = unknown
    uint32_t m_bytesPerSector = 0;      // the volume's own sector size
    uint32_t m_recordBytes = kMftRecordBytes;
    uint32_t m_indexBlockBytes = 0;     // 0: as its index root says
    char m_bMftBreak = 'N';
    tagFilterStrings *m_pFilters = nullptr;
    PhysDisk *m_physDisk = nullptr;
    signed char m_bFromExplorer = 0;
    signed char m_bShowDeletedEntries = 0;
    uint32_t m_dwHangingEntries = 0;
    uint32_t m_dwTreeHanging = 0;
    uint16_t m_wSearchedDrivesHandle = 0;
    uint32_t m_dwSearchedDrivesLength = 0;
    NtReporter *m_reporter = nullptr;

    NtPool m_pool;
    NtPoolIndex &PoolIndex() { return m_pool.Index(); }
    // Record n as the MFT itself holds it (ReadMftRecord without the mirror).
    bool ReadMftCopy(uint32_t n, unsigned char *rec);
    NtMftTable m_mft;
    // The windows of SetRecordReadAhead: `count` sectors from absolute
    // sector `first` (count 0: empty), and the starts of the windows whose
    // read failed (never read again).
    struct RecordWindow {
        uint64_t first = 0;
        uint32_t count = 0;
        uint64_t used = 0;  // when it last served a read
        std::vector<unsigned char> bytes;
    };
    bool m_readAhead = false;
    RecordWindow m_windows[2];
    uint64_t m_windowClock = 0;
    std::unordered_set<uint64_t> m_windowsFailed;
    // count sectors from absolute sector lba into buf, through a window
    // while read-ahead is on, else (or when no window can hold them) as one
    // DiskIO; false when they cannot be read.
    bool ReadRecordSectors(uint64_t lba, uint32_t count, unsigned char *buf);
    bool m_bFatalError = false;
    NtFoundRecords m_found;
    bool m_bDeepScanned = false;
    uint16_t m_foundSpc = 0;  // the cluster size most found records tell
    class MftSlots;
    // The first sector after the last 64-sector block a record scan reads.
    uint64_t RecordScanStop() const;
    // Whether the MFT accounts for found record f; the deep scan's step for
    // each FILE sector found (rec: its bytes from that sector on).
    bool AccountedFor(const NtFoundRecord &f, const MftSlots &slots);
    void TakeScannedRecord(uint64_t lba, unsigned char *rec, const MftSlots &slots,
                           NtFoundPass &pass);
    // Shows the box of a fatal error and marks the volume so.
    void FatalError(const char *text);
    // A store block for one of the volume's tables, min(free, capKb) KB; 0
    // after the fatal error box naming `operation` when none can be had.
    uint16_t AllocateVolumeTable(unsigned capKb, const char *operation);
    // The steps of GetMasterMftHandle: the run table from a record 0 (its
    // runs, those of its extension records, cut at the MFT's data size), the
    // pool of a volume whose MFT was found, and the rebuild from a scan.
    void LoadMftRunTable(unsigned char *rec, bool mirrorMode);
    void BuildPoolFromMft();
    void RebuildFromScannedRecords();
};

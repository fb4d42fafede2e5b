// The lookup tables kept beside the file pool, and the helpers the listing,
// pool, tree and lost-directory code share. Engine-internal.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ntfs/nt.h"
#include "ntfs/ntnames.h"

// An 8.3 name in a directory: the parent number and up to 12 characters of
// "BASE.EXT" in upper case, packed without loss (longer names fold the rest
// in, which can only make two names look alike, never different).
struct NtNameKey128 {
    uint64_t hi = 0, lo = 0;
    bool operator==(const NtNameKey128 &o) const { return hi == o.hi && lo == o.lo; }
};
// Keys are hashed through a full 64-bit mixer: names of one alias family
// differ in a few middle bytes only, and an open-addressed table uses the
// low bits of the hash.
inline uint64_t NtMix64(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
struct NtNameKeyHash {
    size_t operator()(const NtNameKey128 &k) const
    {
        return size_t(NtMix64(k.hi ^ NtMix64(k.lo + 0x632BE59BD9B4E019ull)));
    }
};
struct NtU64Hash {
    size_t operator()(uint64_t k) const { return size_t(NtMix64(k)); }
};

// A set of small keys in one open-addressed table (linear probing, at most
// half full): the pool's sets take one insert per record, so they must be
// cheap. A slot holding Key{} is empty (so a probe touches one array); the
// key Key{} itself is kept aside in a flag.
template <class Key, class Hash>
class NtFlatSet {
public:
    size_t count(const Key &k) const
    {
        if (k == Key{}) return hasEmptyKey_ ? 1 : 0;
        if (slots_.empty()) return 0;
        for (size_t i = Hash()(k) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == k) return 1;
            if (slots_[i] == Key{}) return 0;
        }
    }
    bool insert(const Key &k)
    {
        if (k == Key{}) {
            if (hasEmptyKey_) return false;
            hasEmptyKey_ = true;
            size_++;
            return true;
        }
        if (2 * (size_ + 1) > slots_.size()) Grow();
        for (size_t i = Hash()(k) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == k) return false;
            if (slots_[i] == Key{}) {
                slots_[i] = k;
                size_++;
                return true;
            }
        }
    }
    // Makes room for n keys in all, so that inserting them never regrows
    // the table.
    void reserve(size_t n)
    {
        while (2 * n > slots_.size()) Grow();
    }
    // Empties the set and gives its table back.
    void clear()
    {
        std::vector<Key>().swap(slots_);
        hasEmptyKey_ = false;
        size_ = 0;
        mask_ = 0;
    }
    size_t size() const { return size_; }

private:
    void Grow()
    {
        std::vector<Key> old;
        old.swap(slots_);
        const size_t n = old.empty() ? 64 : 2 * old.size();
        slots_.assign(n, Key{});
        mask_ = n - 1;
        for (const Key &k : old) {
            if (k == Key{}) continue;
            size_t i = Hash()(k) & mask_;
            while (!(slots_[i] == Key{})) i = (i + 1) & mask_;
            slots_[i] = k;
        }
    }
    std::vector<Key> slots_;
    bool hasEmptyKey_ = false;
    size_t size_ = 0, mask_ = 0;
};

using NtNameSet = NtFlatSet<NtNameKey128, NtNameKeyHash>;

struct NtFileNameAttr;
class NtPool;

// Names kept in chunks of 1 MiB that never move once made: a name lies whole
// in one chunk, at a 32-bit offset (chunk number << 20 | place), so a growing
// text never holds two copies of itself, as one string doubling its buffer
// would. Each name begins with its length; and since the names of one
// directory mostly begin alike ("Report 000123.txt", "Report 000124.txt"), a
// name that shares kMinShared or more leading bytes with the last name kept
// whole in its chunk (its base) keeps only the rest, after where the base is
// and how many of its bytes it begins with:
//   whole:   varint(length << 1)      the bytes
//   rest:    varint(rest << 1 | 1)    varint(back to the base's offset)
//            byte(shared, 1-255)      the rest's bytes
class NtNameText {
public:
    static constexpr unsigned kChunkBits = 20;
    static constexpr size_t kChunkBytes = size_t(1) << kChunkBits;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr size_t kMinShared = 8;
    // Keeps utf8; returns its offset, or kNone when the text has reached
    // `most` bytes or the name does not fit a chunk.
    uint32_t Add(std::string_view utf8, size_t most);
    // The length of the name at off (0 for a bad offset).
    size_t Length(uint32_t off) const;
    // The name at off: a view of the text for a name kept whole, else of
    // scratch, which it fills (empty for a bad offset).
    std::string_view View(uint32_t off, std::string &scratch) const;
    // Appends the name at off to out.
    void AppendTo(uint32_t off, std::string &out) const;
    // Bytes of the chunks made so far.
    size_t size() const { return chunks_.size() * kChunkBytes; }
    void clear()
    {
        chunks_.clear();
        baseAt_ = kNoBase;
    }

private:
    static constexpr size_t kNoBase = ~size_t(0);
    struct Parsed {
        const char *rest = nullptr;
        size_t restLen = 0;
        const char *base = nullptr;  // the base's bytes, when the name is a rest
        size_t shared = 0;
    };
    bool Parse(uint32_t off, Parsed &p) const;
    std::vector<std::string> chunks_;
    size_t baseAt_ = kNoBase;  // place of the last chunk's base (its header)
    size_t baseBytes_ = 0, baseLen_ = 0;  // where its bytes begin, and how many count (at most 255)
    std::string header_;
};

// The pool's lookup tables. They describe pool records [0, count) of block
// handle; NTFileSys::PoolIndex() brings them up to date with the pool (it
// takes in records appended behind its back, and starts afresh when the pool
// was replaced or cut).
struct NtPoolIndex {
    struct Children {
        std::vector<uint32_t> records;  // pool indices, in pool order
        uint32_t dirs = 0, files = 0, deleted = 0;
        // 8.3 names in use in this directory (NameKey), while haveNames: made
        // from the pool's records when a name is first looked up here, kept
        // in step by Take, and dropped again once kNameSetsKept other
        // directories' sets were made since (a set for every directory of a
        // million-file volume took nearly as much memory as the pool).
        NtNameSet names;
        bool haveNames = false;
    };
    static constexpr size_t kNameSetsKept = 16;

    // The pool block the tables describe: its handle and that handle's
    // allocation (XMSBlockGeneration), so a new pool behind a reused handle
    // is never taken for the old one.
    uint16_t handle = 0;
    uint64_t generation = 0;
    uint32_t count = 0;
    std::unordered_map<uint32_t, Children> byParent;
    // Record number -> first pool index of a directory entry with that number.
    std::unordered_map<uint32_t, uint32_t> dirById;
    // Record number -> the parents its directory entries name (cycle test).
    std::unordered_map<uint32_t, std::vector<uint32_t>> dirParents;
    // Next alias tail worth trying, per directory and alias family.
    std::unordered_map<NtNameKey128, uint32_t, NtNameKeyHash> aliasNext;
    // aliasNext's element for family (made 0 when new); the family asked
    // for last is kept at hand, as files of one family come together.
    uint32_t &AliasNext(const NtNameKey128 &family);
    // Directories already listed into the pool.
    std::unordered_set<uint32_t> listed;
    // The children of the parent seen last (entries of one directory arrive
    // together); null after Clear. Map nodes never move.
    uint32_t lastParent = 0;
    Children *lastChildren = nullptr;

    // Per pool record: its long name captured from the MFT record while the
    // pool was built (so that listing every long name needs no second pass
    // over the MFT, see NTFileSys::GetPoolLongNamesUtf8): UTF-8 in
    // longNameText at longOff; kNoLongName until captured, and again once
    // the record is rewritten with another record number or parent.
    struct Entry {
        uint32_t longOff = kNoLongName;
    };
    static constexpr uint32_t kNoLongName = NtNameText::kNone;
    std::vector<Entry> entry;
    NtNameText longNameText;
    bool HasLongName(uint32_t k) const { return k < entry.size() && entry[k].longOff != kNoLongName; }
    // Records pool record k's long name: the one NtPickLongName chose for
    // its parent (none when null), as UTF-8.
    void CaptureLongName(uint32_t k, const NtFileNameAttr *name);
    void CaptureLongName(uint32_t k, const std::string &utf8);
    void CaptureLongName(uint32_t k, const NtName &name);  // UTF-16, written as UTF-8

    // Per pool record, what its date needs beside the DOS date and time the
    // pool entry holds (which count seconds in steps of two): the second
    // (0-59) of the time stamp they were made from, kNoSecond when not
    // known; and, for the few records whose time stamp lies outside what a
    // DOS date holds (before 1980, after 2107), that time stamp itself.
    static constexpr uint8_t kNoSecond = 0xFF;
    std::vector<uint8_t> second;
    std::unordered_map<uint32_t, uint64_t> outsideDosRange;
    // Records the time stamp pool record k's date was made from.
    void CaptureTime(uint32_t k, uint64_t ntTime);
    // The same, given the DOS date and time NtTimeToDos made of ntTime.
    void CaptureTime(uint32_t k, uint64_t ntTime, uint16_t dosDate, uint16_t dosTime);

    // Whether the pool holds an entry of record id under parent. The set
    // behind it is made from the pool's records on first use and then kept
    // in step.
    bool HasEntry(uint32_t id, uint32_t parent);
    // Whether 8.3 name key (NtNameKey) is in use in its directory.
    bool NameInUse(const NtNameKey128 &key);
    // The pool indices of the entries of record id, in pool order (made
    // from the pool's records on first use, then kept in step). Valid until
    // the next record is taken.
    std::span<const uint32_t> EntriesOf(uint32_t id);
    // The pool the tables describe (set whenever NtPool::Index() hands
    // them out).
    const NtPool *pool = nullptr;

    // The listing being collected (see ntindex.cpp); depth > 0 while a
    // CreatListOfDir or a reader collects entries before storing them.
    struct Staged {
        tagNTDIR rec;
        uint8_t nameSpace;
        uint32_t nameOff;    // Win32 / POSIX names: the name's nameChars UTF-16
        uint16_t nameChars;  // characters at stagedNames[nameOff]; else 0
        uint64_t time;       // the time stamp rec's DOS date and time were made from
    };
    std::vector<Staged> staged;
    std::string stagedNames;  // the UTF-16 bytes of the staged names
    int depth = 0;
    uint32_t blockSizeHint = 0;  // index block size from the index root, 0 = unknown

    void Clear(uint16_t h, uint64_t gen);
    void Take(const tagNTDIR &rec, uint32_t k);

private:
    Children &ChildrenOf(uint32_t parent);
    // Makes c's set of 8.3 names from its pool records (parent's children),
    // dropping the set made longest ago when more are kept.
    void MakeNameSet(Children &c, uint32_t parent);
    std::vector<uint32_t> nameSetsMade_;  // parents whose sets are made, oldest first
    std::string captureScratch_;  // a name being captured, as UTF-8
    NtNameKey128 lastFamily;
    uint32_t *lastFamilyNext = nullptr;  // map elements never move
    // (record number << 32 | parent) of every entry, once haveEntries_.
    NtFlatSet<uint64_t, NtU64Hash> entries_;
    bool haveEntries_ = false;
    // EntriesOf's table: most records have one entry, kept at their number
    // in oneOf_ (kNoEntry: none; kMany: see manyOf_). Numbers far above
    // the pool's count (a damaged index) never size it: theirs are in
    // manyOf_ too.
    static constexpr uint32_t kNoEntry = UINT32_MAX, kMany = UINT32_MAX - 1;
    std::vector<uint32_t> oneOf_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> manyOf_;
    bool haveByRecord_ = false;
    void AddEntryOf(uint32_t id, uint32_t k);
};

// An alias for longName not yet used in directory parent (nor in reserved,
// which holds NtNameKey keys).
std::string NtUniqueAlias(NtPoolIndex &ix, uint32_t parent, const NtName &longName,
                          const NtNameSet *reserved);

// Key of an 8.3 name in a directory: parent number and the upper-case name.
NtNameKey128 NtNameKey(uint32_t parent, const char *name83, size_t len);
inline NtNameKey128 NtNameKey(uint32_t parent, const std::string &name83)
{
    return NtNameKey(parent, name83.data(), name83.size());
}
NtNameKey128 NtNameKey(const tagNTDIR &rec);

// The $FILE_NAME attributes of a record that name it.
struct NtFileNameAttr {
    uint16_t value = 0;   // offset of the $FILE_NAME value in the record
    uint32_t parent = 0;
    uint8_t nameSpace = 0;
    NtName name;
    uint64_t modified = 0;
};
// The names of the fixed-up record rec (bounded walk), in attribute order.
std::vector<NtFileNameAttr> NtRecordNames(const unsigned char *rec);
// The same into out (cleared first), so a walk over many records can reuse it.
void NtRecordNames(const unsigned char *rec, std::vector<NtFileNameAttr> &out);
// The DOS-space name to show for a record (first DOS or Win32&DOS name,
// preferring one under `parent`), or null.
const NtFileNameAttr *NtPickDosName(const std::vector<NtFileNameAttr> &names, uint32_t parent);
// The long name (Win32, else POSIX; preferring one under `parent`), or null.
const NtFileNameAttr *NtPickLongName(const std::vector<NtFileNameAttr> &names, uint32_t parent);

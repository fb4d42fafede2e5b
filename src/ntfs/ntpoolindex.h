// The lookup tables kept beside the file pool, and the helpers the listing,
// pool, tree and lost-directory code share. Engine-internal.
#pragma once
#include <cstdint>
#include <string>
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
struct NtNameKeyHash {
    size_t operator()(const NtNameKey128 &k) const
    {
        uint64_t h = k.hi * 0x9E3779B97F4A7C15ull ^ (k.lo + 0x632BE59BD9B4E019ull);
        return size_t(h ^ (h >> 29));
    }
};
struct NtU64Hash {
    size_t operator()(uint64_t k) const
    {
        k *= 0x9E3779B97F4A7C15ull;
        return size_t(k ^ (k >> 31));
    }
};

// A set of small keys in one open-addressed table (linear probing, at most
// half full): the pool's sets take one insert per record, so they must be
// cheap.
template <class Key, class Hash>
class NtFlatSet {
public:
    size_t count(const Key &k) const
    {
        if (slots_.empty()) return 0;
        for (size_t i = Hash()(k) & mask_;; i = (i + 1) & mask_) {
            if (!used_[i]) return 0;
            if (slots_[i] == k) return 1;
        }
    }
    bool insert(const Key &k)
    {
        if (2 * (size_ + 1) > slots_.size()) Grow();
        for (size_t i = Hash()(k) & mask_;; i = (i + 1) & mask_) {
            if (!used_[i]) {
                used_[i] = 1;
                slots_[i] = k;
                size_++;
                return true;
            }
            if (slots_[i] == k) return false;
        }
    }
    void clear()
    {
        slots_.clear();
        used_.clear();
        size_ = 0;
        mask_ = 0;
    }
    size_t size() const { return size_; }

private:
    void Grow()
    {
        std::vector<Key> old;
        std::vector<uint8_t> oldUsed;
        old.swap(slots_);
        oldUsed.swap(used_);
        const size_t n = old.empty() ? 64 : 2 * old.size();
        slots_.assign(n, Key{});
        used_.assign(n, 0);
        mask_ = n - 1;
        size_ = 0;
        for (size_t i = 0; i < old.size(); i++)
            if (oldUsed[i]) insert(old[i]);
    }
    std::vector<Key> slots_;
    std::vector<uint8_t> used_;
    size_t size_ = 0, mask_ = 0;
};

using NtNameSet = NtFlatSet<NtNameKey128, NtNameKeyHash>;

// The pool's lookup tables. They describe pool records [0, count) of block
// handle; NTFileSys::PoolIndex() brings them up to date with the pool (it
// takes in records appended behind its back, and starts afresh when the pool
// was replaced or cut).
struct NtPoolIndex {
    struct Children {
        std::vector<uint32_t> records;  // pool indices, in pool order
        uint32_t dirs = 0, files = 0, deleted = 0;
    };

    uint16_t handle = 0;
    uint32_t count = 0;
    std::unordered_map<uint32_t, Children> byParent;
    // Record number -> first pool index of a directory entry with that number.
    std::unordered_map<uint32_t, uint32_t> dirById;
    // Record number -> the parents its directory entries name (cycle test).
    std::unordered_map<uint32_t, std::vector<uint32_t>> dirParents;
    // (record number << 32 | parent) of every entry.
    NtFlatSet<uint64_t, NtU64Hash> entries;
    // 8.3 names in use, per directory (NameKey).
    NtNameSet names;
    // Next alias tail worth trying, per directory and alias family.
    std::unordered_map<NtNameKey128, uint32_t, NtNameKeyHash> aliasNext;
    // Directories already listed into the pool.
    std::unordered_set<uint32_t> listed;

    // The listing being collected (see ntindex.cpp); depth > 0 while a
    // CreatListOfDir or a reader collects entries before storing them.
    struct Staged {
        tagNTDIR rec;
        uint8_t nameSpace;
        std::string utf16;  // the name's UTF-16 bytes (Win32 / POSIX names)
    };
    std::vector<Staged> staged;
    int depth = 0;
    uint32_t blockSizeHint = 0;  // index block size from the index root, 0 = unknown

    void Clear(uint16_t h);
    void Take(const tagNTDIR &rec, uint32_t k);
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
// "BASE.EXT" (or "BASE") of an entry.
std::string NtEntryName(const tagNTDIR &rec);
// Sets bFileName / bExt from an 8.3 name in code page 437.
void NtSetEntryName(tagNTDIR &rec, const std::string &name83);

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
// The DOS-space name to show for a record (first DOS or Win32&DOS name,
// preferring one under `parent`), or null.
const NtFileNameAttr *NtPickDosName(const std::vector<NtFileNameAttr> &names, uint32_t parent);
// The long name (Win32, else POSIX; preferring one under `parent`), or null.
const NtFileNameAttr *NtPickLongName(const std::vector<NtFileNameAttr> &names, uint32_t parent);

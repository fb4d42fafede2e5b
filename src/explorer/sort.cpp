// Directory sorting.
//
// The order to produce is the exchange sort's: pass i keeps a champion A (the
// record at i), and each later record j whose key comes strictly before A's
// is exchanged with it. A pass therefore takes the chain of records that are
// strict running minima from i on (c0 = the record at i, c1, ..., ck, ck the
// first record of the smallest key), puts ck at i and moves each other chain
// record to the place of the next one; every other record stays.
//
// The result is sorted by key; only the order within equal keys needs care,
// and that is worked out per key without running the passes:
//
// 1. The records of key k move only relative to records of key <= k.
//    Restricted to records of key <= k, the chain of a pass is exactly the
//    chain of the restricted sequence (a record of a larger key is never a
//    running minimum after one of key <= k), and the restricted sequence
//    changes exactly as one pass over it would. So the order of the records
//    of key k depends only on the pattern of "equal" (E, key k) and "less"
//    (L, key < k) records among the records of key <= k.
//
// 2. In that pattern a pass whose first record is L leaves every E in place
//    (an E is never strictly below an L). A pass whose first record is E
//    moves that E to the place of the first L after it (the L goes on down
//    the chain and one L leaves), so the leading block of E records rotates
//    by one: its first record goes to its end, and the E records that
//    followed the consumed L join the block. With no L left, the block is
//    emitted in its order. Hence, with the key's records e1 .. em in store
//    order and r_t the number of L records between e(t-1) and e(t) (r_end
//    after em):
//
//        B = [e1]; for t = 2 .. m: rotate B left by r_t, append e(t);
//        rotate B left by r_end; B is the order of key k in the result.
//
// 3. B is kept as a list L read cyclically from a head index h: a rotation
//    moves h, an append inserts into L just before the head. The insertion
//    places depend only on the counts, so they are computed first and the
//    list is then filled in reverse with a Fenwick tree of free places.
//
// Everything is O(n log n); the tests compare the result with the exchange
// sort itself on many random stores.
#include "explorer/sort.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ntfs/nt.h"
#include "util/alloc.h"
#include "xms/xms.h"

namespace {

constexpr uint32_t kRec = sizeof(tagNTDIR);
static_assert(kRec == 44, "list store records are 44 bytes");

// The size a record sorts by: the whole 64-bit size, so a file of 5 GiB
// sorts after one of 3 GiB.
uint64_t SortSizeOf(const tagNTDIR &e) { return NtEntrySize(e); }

// A key as two unsigned words compared in order; names and extensions are
// their bytes up to the first NUL (or the field's end), big-endian and zero
// padded, which is the strcmp order.
struct Key {
    uint64_t hi, lo;
    bool operator<(const Key &o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
    bool operator==(const Key &o) const { return hi == o.hi && lo == o.lo; }
};

void BoundedString(const char *field, size_t size, uint8_t *out)
{
    size_t i = 0;
    for (; i < size && field[i]; ++i) out[i] = uint8_t(field[i]);
    for (; i < size; ++i) out[i] = 0;
}

Key KeyOf(const tagNTDIR &e, uint8_t key)
{
    Key k{0, 0};
    switch (key) {
    case kSortName: {
        uint8_t b[sizeof e.bFileName];
        BoundedString(e.bFileName, sizeof b, b);
        for (int i = 0; i < 8; ++i) k.hi = k.hi << 8 | b[i];
        k.lo = b[8];
        break;
    }
    case kSortExt: {
        uint8_t b[sizeof e.bExt];
        BoundedString(e.bExt, sizeof b, b);
        for (size_t i = 0; i < sizeof b; ++i) k.hi = k.hi << 8 | b[i];
        break;
    }
    case kSortSize: k.hi = SortSizeOf(e); break;
    case kSortDate: {
        const uint16_t d = e.wDate;
        k.hi = d;
        break;
    }
    default: break;
    }
    return k;
}

// True when a's key comes strictly before b's in the requested direction.
bool Before(const tagNTDIR &a, const tagNTDIR &b, uint8_t key, bool descending)
{
    const Key ka = KeyOf(a, key), kb = KeyOf(b, key);
    return descending ? kb < ka : ka < kb;
}

// Counts over places 0 .. size-1, 1-based inside.
class Fenwick {
public:
    explicit Fenwick(uint32_t *tree) : m_t(tree) {}
    void Clear(uint32_t size)
    {
        m_n = size;
        std::memset(m_t, 0, sizeof(uint32_t) * (size_t(size) + 1));
    }
    // Every place counted once.
    void Fill(uint32_t size)
    {
        m_n = size;
        m_t[0] = 0;
        for (uint32_t i = 1; i <= size; ++i) m_t[i] = i & (~i + 1);
    }
    void Add(uint32_t place, int32_t v)
    {
        for (uint32_t i = place + 1; i <= m_n; i += i & (~i + 1)) m_t[i] += uint32_t(v);
    }
    // Counted places below place.
    uint32_t Below(uint32_t place) const
    {
        uint32_t s = 0;
        for (uint32_t i = place; i > 0; i -= i & (~i + 1)) s += m_t[i];
        return s;
    }
    // The place holding the (k+1)-th counted place.
    uint32_t Nth(uint32_t k) const
    {
        uint32_t pos = 0, step = 1;
        while (step * 2 <= m_n) step *= 2;
        for (; step; step /= 2) {
            if (pos + step <= m_n && m_t[pos + step] <= k) {
                pos += step;
                k -= m_t[pos];
            }
        }
        return pos;  // 1-based pos + 1, minus one
    }

private:
    uint32_t *m_t;
    uint32_t m_n = 0;
};

// The working memory of one sort; every array has n (or n + 1) entries.
struct Work {
    std::unique_ptr<Key[]> keys;
    std::unique_ptr<uint32_t[]> order;  // records by key, equal keys in store order
    std::unique_ptr<uint32_t[]> less;   // records of a smaller key before each record
    std::unique_ptr<uint32_t[]> tree;   // n + 1
    std::unique_ptr<uint32_t[]> place;  // insertion places of one key's records
    std::unique_ptr<uint32_t[]> list;   // one key's records, read from its head
    std::unique_ptr<uint32_t[]> result;
    // False when memory is short for any of them.
    bool Get(uint32_t n)
    {
        keys = TryMakeArray<Key>(n);
        for (auto *a : {&order, &less, &place, &list, &result}) *a = TryMakeArray<uint32_t>(n);
        tree = TryMakeArray<uint32_t>(size_t(n) + 1);
        return keys && order && less && tree && place && list && result;
    }
};

// Fills w.result with the store positions in their sorted order.
void ComputeOrder(Work &w, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) w.order[i] = i;
    const Key *keys = w.keys.get();
    std::stable_sort(w.order.get(), w.order.get() + n,
                     [keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });

    Fenwick seen(w.tree.get());
    seen.Clear(n);
    for (uint32_t g = 0; g < n;) {
        uint32_t e = g + 1;
        while (e < n && keys[w.order[e]] == keys[w.order[g]]) ++e;
        for (uint32_t i = g; i < e; ++i) w.less[w.order[i]] = seen.Below(w.order[i]);
        for (uint32_t i = g; i < e; ++i) seen.Add(w.order[i], 1);
        g = e;
    }

    Fenwick freePlaces(w.tree.get());
    for (uint32_t g = 0; g < n;) {
        uint32_t e = g + 1;
        while (e < n && keys[w.order[e]] == keys[w.order[g]]) ++e;
        const uint32_t *member = w.order.get() + g;
        const uint32_t m = e - g;
        // g records have a smaller key: the L records of this key.
        uint32_t size = 1, head = 0;
        w.place[0] = 0;
        for (uint32_t t = 1; t < m; ++t) {
            const uint32_t between = w.less[member[t]] - w.less[member[t - 1]];
            head = uint32_t((uint64_t(head) + between % size) % size);
            w.place[t] = head;  // e(t) goes in just before the head
            ++head;
            ++size;
        }
        const uint32_t after = g - w.less[member[m - 1]];
        head = uint32_t((uint64_t(head) + after % m) % m);

        freePlaces.Fill(m);
        for (uint32_t t = m; t-- > 0;) {
            const uint32_t p = freePlaces.Nth(w.place[t]);
            w.list[p] = member[t];
            freePlaces.Add(p, -1);
        }
        for (uint32_t i = 0; i < m; ++i) w.result[g + i] = w.list[(head + i) % m];
        g = e;
    }
}

}  // namespace

void SortNtDirectoryInStore(uint16_t handle, uint32_t length, uint8_t key, signed char descending)
{
    if (key > kSortDate) return;
    const uint32_t n = length / kRec;
    tagNTDIR a, b;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (RestoreFromXMS(handle, &a, uint64_t(i) * kRec, kRec) != XmsResult::kOk) return;
        for (uint32_t j = i + 1; j < n; ++j) {
            if (RestoreFromXMS(handle, &b, uint64_t(j) * kRec, kRec) != XmsResult::kOk) return;
            if (!Before(b, a, key, descending != 0)) continue;
            SaveToXMS(handle, &a, uint64_t(j) * kRec, kRec);
            SaveToXMS(handle, &b, uint64_t(i) * kRec, kRec);
            a = b;
        }
    }
}

void SortNtDirectory(uint16_t handle, uint32_t length, uint8_t key, signed char descending)
{
    if (key > kSortDate) return;
    const uint32_t n = length / kRec;
    if (n < 2) return;

    // Without the memory for the fast way, the records are sorted in place
    // in the store.
    Work w;
    const std::unique_ptr<tagNTDIR[]> records = TryMakeArray<tagNTDIR>(n);
    const std::unique_ptr<tagNTDIR[]> sorted = TryMakeArray<tagNTDIR>(n);
    if (!records || !sorted || !w.Get(n)) {
        SortNtDirectoryInStore(handle, length, key, descending);
        return;
    }
    if (RestoreFromXMS(handle, records.get(), 0, uint64_t(n) * kRec) == XmsResult::kOk) {
        for (uint32_t i = 0; i < n; ++i) {
            Key k = KeyOf(records[i], key);
            if (descending) k = Key{~k.hi, ~k.lo};  // reverses the order
            w.keys[i] = k;
        }
        ComputeOrder(w, n);
        for (uint32_t i = 0; i < n; ++i) sorted[i] = records[w.result[i]];
        SaveToXMS(handle, sorted.get(), 0, uint64_t(n) * kRec);
    }
}

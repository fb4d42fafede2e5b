// Directory sorting: the fast sort must give exactly the order of the
// exchange sort over the store, equal keys included.
#include "explorer/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ntfs/nt.h"
#include "xms/xms.h"

namespace {

// Must equal the size of tagNTDIR: whole vectors are copied to and from the store as their count
// times kRec bytes, so another value would shift the records after the first.
constexpr uint32_t kRec = 44;

tagNTDIR Entry(const char *name, const char *ext, uint32_t size, uint16_t date, uint16_t time,
               uint32_t id)
{
    tagNTDIR e;
    // Zeroing the whole record gives fields that no argument sets a fixed value, which SameBytes
    // needs because it compares raw bytes.
    std::memset(&e, 0, sizeof e);
    // At most one byte less than the field is copied, so a long name is cut and still ends in the
    // zero that strcmp in Compare relies on. The extension is handled the same way.
    std::memcpy(e.bFileName, name, std::min(std::strlen(name), sizeof e.bFileName - 1));
    std::memcpy(e.bExt, ext, std::min(std::strlen(ext), sizeof e.bExt - 1));
    e.bAttribute = 0x20;
    e.wTime = time;
    e.wDate = date;
    e.dwFileSize = size;
    e.dwFileId = id;  // tells equal-key records apart
    return e;
}

// Differs from a file made by Entry in its attribute byte. Compare never reads that byte, so a
// directory "C" belongs after a file "B".
tagNTDIR Dir(const char *name, uint32_t id)
{
    tagNTDIR e = Entry(name, "", 0, 0, 0, id);
    e.bAttribute = 0x10;
    return e;
}

// Takes a size too large for Entry's 32-bit argument. The low 32 bits of 5 GiB are 1 GiB, so a
// sort that looked at those alone would put it before 3 GiB.
tagNTDIR Sized(const char *name, uint64_t size, uint32_t id)
{
    tagNTDIR e = Entry(name, "", 0, 0, 0, id);
    NtSetEntrySize(e, size);
    return e;
}

// The id is no sort key, so a list of ids shows where each of several equal-key records ended up.
uint32_t IdOf(const tagNTDIR &e)
{
    const uint32_t id = e.dwFileId;
    return id;
}

// A store holding the records; released when the test ends.
class Store {
public:
    explicit Store(const std::vector<tagNTDIR> &v)
        : m_n(uint32_t(v.size()))
    {
        // The request is in KiB, rounded down and then raised by one. Three records are 132 bytes,
        // giving 0 + 1 = 1 KiB; an empty store still asks for 1. There is thus room behind the
        // records, which the partial-record test writes to.
        m_h = AllocateMemory(unsigned(v.size() * kRec / 1024 + 1));
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // allocation is recorded and the test goes on.
        EXPECT_NE(m_h, 0);
        // SaveToXMS takes a non-const pointer, hence the cast. An empty vector is skipped because
        // its data() may be null.
        if (!v.empty()) SaveToXMS(m_h, const_cast<tagNTDIR *>(v.data()), 0, v.size() * kRec);
    }
    ~Store() { ReleaseMemory(m_h); }
    // A copy would hold the same handle, and both destructors would release it.
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    uint16_t Handle() const { return m_h; }
    uint32_t Length() const { return m_n * kRec; }
    // Reads the store as it is at the time of the call, so calling it after a sort gives the
    // sorted records. The count is fixed at construction; bytes written behind the records are not
    // included.
    std::vector<tagNTDIR> Records() const
    {
        std::vector<tagNTDIR> v(m_n);
        if (m_n) RestoreFromXMS(m_h, v.data(), 0, Length());
        return v;
    }

private:
    uint16_t m_h = 0;
    uint32_t m_n;
};

// The exchange sort as the list store has always been sorted: one record
// at a time through two buffers, equal keys never exchanged.
int Compare(const tagNTDIR &a, const tagNTDIR &b, uint8_t key)
{
    // The sort constants are passed here too, so they have to agree with these numbers: name 0,
    // extension 1, size 2, date 3.
    switch (key) {
    case 0: return std::strcmp(a.bFileName, b.bFileName);
    case 1: return std::strcmp(a.bExt, b.bExt);
    // Compared rather than subtracted: a 64-bit difference such as 4 GiB would become 0 when
    // narrowed to int, and two different sizes would look equal.
    case 2: {
        const uint64_t x = NtEntrySize(a), y = NtEntrySize(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // The time is left out, so two records of one day are a tie whatever their times.
    case 3: {
        const uint16_t x = a.wDate, y = b.wDate;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // An unknown key makes all pairs equal, so no exchange happens and the store keeps its order.
    default: return 0;
    }
}

// Slot i is compared with each later slot and takes over whatever beats it, which can carry a
// record past its equals. With names B1, B2, A3 ascending, A3 changes places with B1, giving A3,
// B2, B1; the two Bs then tie and stay, so the ids come out as 3, 2, 1. A stable sort would give
// 3, 1, 2.
void ReferenceSort(uint16_t handle, uint32_t length, uint8_t key, signed char descending)
{
    tagNTDIR A, B;
    // Adding to i instead of subtracting from length keeps a length of 0 from wrapping round; with
    // one record or none the loop body never runs.
    for (uint32_t i = 0; i + kRec < length; i += kRec) {
        RestoreFromXMS(handle, &A, i, kRec);
        for (uint32_t j = i + kRec; j < length; j += kRec) {
            RestoreFromXMS(handle, &B, j, kRec);
            const int c = Compare(A, B, key);
            // Both directions use a strict comparison, so ties stay put in either. Descending
            // order is therefore not simply the ascending result reversed.
            if (descending ? c < 0 : c > 0) {
                SaveToXMS(handle, &A, j, kRec);
                SaveToXMS(handle, &B, i, kRec);
                // A has to follow what slot i now holds; otherwise the remaining comparisons would
                // use the record that has just moved to slot j.
                A = B;
            }
        }
    }
}

using SortFn = void (*)(uint16_t, uint32_t, uint8_t, signed char);

// Each call fills a store of its own from the unchanged input, so two sort functions can be given
// the same records and their results compared.
std::vector<tagNTDIR> SortedBy(SortFn fn, const std::vector<tagNTDIR> &in, uint8_t key,
                               signed char descending)
{
    Store s(in);
    fn(s.Handle(), s.Length(), key, descending);
    return s.Records();
}

std::vector<uint32_t> Ids(const std::vector<tagNTDIR> &v)
{
    std::vector<uint32_t> ids;
    for (const auto &e : v) ids.push_back(IdOf(e));
    return ids;
}

// The sizes are checked first so that memcmp cannot run past the shorter vector. Comparing whole
// records also catches equal-key records that changed places, since their ids differ.
bool SameBytes(const std::vector<tagNTDIR> &a, const std::vector<tagNTDIR> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * kRec) == 0;
}

// Few distinct values per key, so that ties are everywhere.
std::vector<tagNTDIR> RandomEntries(std::mt19937 &rng, int n, int spread)
{
    static const char *const kNames[] = {"", "A", "B", "Z", "_A", "a", "AB", "B~1", "b"};
    static const char *const kExts[] = {"", "TXT", "EXE", "txt", "C"};
    static const uint32_t kSizes[] = {0, 1, 512, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    std::vector<tagNTDIR> v;
    for (int i = 0; i < n; ++i) {
        // Drawn anew for each record, s limits all the choices below. With s = 1 the name and
        // extension are empty, the size starts at 0 and the date is 0x2821; larger values reach
        // further into the tables.
        const int s = 1 + int(rng() % unsigned(spread));
        // The 9 here, and the 5 and 6 below, are the lengths of the tables and must change with
        // them.
        const char *name = kNames[rng() % unsigned(std::min<int>(s, 9))];
        const char *ext = kExts[rng() % unsigned(std::min<int>(s, 5))];
        // The sum may pass 32 bits and wrap: 0xFFFFFFFF + 1 gives 0, which is well defined for
        // unsigned values.
        const uint32_t size = kSizes[rng() % unsigned(std::min<int>(s, 6))] + rng() % unsigned(s);
        const uint16_t date = uint16_t((rng() % unsigned(s)) * 0x0221 + 0x2821);
        v.push_back(Entry(name, ext, size, date, uint16_t(rng()), uint32_t(i)));
        // The condition holds for about a quarter of the records, and the value drawn may still be
        // 0, which leaves the size below 4 GiB.
        if (rng() % 4 == 0) v.back().dwOffset = rng() % 3;  // sizes of 4 GiB and more
    }
    return v;
}

TEST(SortNtDirectory, MatchesTheExchangeSortOnRandomStores)
{
    // A fixed seed gives the same stores on each run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 rng(20260101);
    for (int round = 0; round < 400; ++round) {
        // From 0 to 300 records, so empty and one-record stores can occur as well.
        const int n = int(rng() % 301);
        const int spread = 1 + int(rng() % 12);
        const auto in = RandomEntries(rng, n, spread);
        for (uint8_t key = 0; key < 4; ++key) {
            for (signed char desc : {0, 1}) {
                const auto want = SortedBy(ReferenceSort, in, key, desc);
                ASSERT_TRUE(SameBytes(SortedBy(SortNtDirectory, in, key, desc), want))
                    << "round " << round << " n " << n << " key " << int(key) << " desc "
                    << int(desc);
                if (round % 8 == 0) {  // the quadratic fallback, on a share of the stores
                    ASSERT_TRUE(SameBytes(SortedBy(SortNtDirectoryInStore, in, key, desc), want))
                        << "round " << round << " key " << int(key) << " desc " << int(desc);
                }
            }
        }
    }
}

TEST(SortNtDirectory, MatchesTheExchangeSortOnLargerStores)
{
    // Big groups of equal keys with long runs of smaller keys between them,
    // so that rotations wrap round their groups many times.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        const int n = 1500 + int(rng() % 1500);
        std::vector<tagNTDIR> in;
        for (int i = 0; i < n; ++i) {
            // Odd rounds spread the sizes evenly over 0 to 3. Even rounds use 0 to 2 with about
            // one record in fifty at 100, a few large keys scattered among many small ones.
            const uint32_t size = round % 2 ? rng() % 4 : (rng() % 50 == 0 ? 100 : rng() % 3);
            in.push_back(Entry("N", "", size, 0, 0, uint32_t(i)));
        }
        for (signed char desc : {0, 1})
            ASSERT_EQ(Ids(SortedBy(SortNtDirectory, in, kSortSize, desc)),
                      Ids(SortedBy(ReferenceSort, in, kSortSize, desc)))
                << "round " << round << " desc " << int(desc);
    }
}

TEST(SortNtDirectory, NamedCases)
{
    struct Case {
        const char *what;
        std::vector<tagNTDIR> in;
        uint8_t key;
        signed char desc;
        std::vector<uint32_t> want;  // ids in the result
    };
    // The expected ids are worked out by hand. In the date case, records 1 and 2 tie on 0x2C21,
    // then record 3 with 0x2C20 changes places with record 1, giving 3, 2, 1.
    const std::vector<Case> cases = {
        {"equal names do not keep their order",
         {Entry("B", "", 0, 0, 0, 1), Entry("B", "", 0, 0, 0, 2), Entry("A", "", 0, 0, 0, 3)},
         kSortName, 0, {3, 2, 1}},
        {"byte order: _A after Z, lower case after upper case",
         {Entry("a", "", 0, 0, 0, 1), Entry("_A", "", 0, 0, 0, 2), Entry("Z", "", 0, 0, 0, 3),
          Entry("B", "", 0, 0, 0, 4), Entry("AB", "", 0, 0, 0, 5), Entry("A", "", 0, 0, 0, 6)},
         kSortName, 0, {6, 5, 4, 3, 2, 1}},
        {"byte order, descending",
         {Entry("Z", "", 0, 0, 0, 1), Entry("a", "", 0, 0, 0, 2), Entry("_A", "", 0, 0, 0, 3)},
         kSortName, 1, {2, 3, 1}},
        {"one day, different times: never exchanged",
         {Entry("X", "", 0, 0x2C21, 0xBF7D, 1), Entry("Y", "", 0, 0x2C21, 0x0000, 2),
          Entry("Z", "", 0, 0x2C20, 0x5000, 3)},
         kSortDate, 0, {3, 2, 1}},
        {"same day in both directions keeps two records as they are",
         {Entry("X", "", 0, 0x2C21, 0xBF7D, 1), Entry("Y", "", 0, 0x2C21, 0x0000, 2)},
         kSortDate, 1, {1, 2}},
        {"sizes are unsigned",
         {Entry("X", "", 0x80000000u, 0, 0, 1), Entry("Y", "", 1, 0, 0, 2),
          Entry("Z", "", 0xFFFFFFFFu, 0, 0, 3)},
         kSortSize, 0, {2, 1, 3}},
        {"sizes are 64-bit: 5 GiB after 3 GiB",
         {Sized("X", 5ull << 30, 1), Sized("Y", 3ull << 30, 2), Sized("Z", 1, 3)},
         kSortSize, 0, {3, 2, 1}},
        {"extensions, the empty one first",
         {Entry("X", "TXT", 0, 0, 0, 1), Entry("Y", "", 0, 0, 0, 2), Entry("Z", "C", 0, 0, 0, 3)},
         kSortExt, 0, {2, 3, 1}},
        {"directories are not grouped before files",
         {Entry("B", "", 0, 0, 0, 1), Dir("C", 2), Entry("A", "", 0, 0, 0, 3)},
         kSortName, 0, {3, 1, 2}},
    };
    // The reference is held to the same written-out results as the fast sort. The random tests
    // show merely that the two agree, not that the order they agree on is the intended one.
    for (const auto &c : cases) {
        EXPECT_EQ(Ids(SortedBy(SortNtDirectory, c.in, c.key, c.desc)), c.want) << c.what;
        EXPECT_EQ(Ids(SortedBy(ReferenceSort, c.in, c.key, c.desc)), c.want) << c.what;
    }
}

TEST(SortNtDirectory, LeavesStoresAloneThatItCannotReorder)
{
    // Name, size and date are all out of order here, so a sort that mistook an unknown key for one
    // of these would move records.
    const std::vector<tagNTDIR> three = {Entry("C", "", 3, 3, 0, 1), Entry("A", "", 1, 1, 0, 2),
                                         Entry("B", "", 2, 2, 0, 3)};
    for (uint8_t key : {uint8_t(4), uint8_t(255)})
        EXPECT_TRUE(SameBytes(SortedBy(SortNtDirectory, three, key, 0), three)) << int(key);
    const std::vector<tagNTDIR> one = {three[0]};
    EXPECT_TRUE(SameBytes(SortedBy(SortNtDirectory, one, kSortName, 0), one));
    EXPECT_TRUE(SortedBy(SortNtDirectory, {}, kSortName, 0).empty());

    // Only whole records are sorted; bytes of a partial record after them
    // stay as they are.
    Store s(three);
    uint8_t tail[10];
    std::memset(tail, 0xAB, sizeof tail);
    // Written right behind the third record, at byte 132 of a store of 1 KiB.
    SaveToXMS(s.Handle(), tail, s.Length(), sizeof tail);
    // The length is 142 bytes, three records of 44 and 10 bytes over. Treating the rest as a
    // fourth record would mix the fill bytes into the sort.
    SortNtDirectory(s.Handle(), s.Length() + sizeof tail, kSortName, 0);
    EXPECT_EQ(Ids(s.Records()), (std::vector<uint32_t>{2, 3, 1}));
    uint8_t after[10];
    RestoreFromXMS(s.Handle(), after, s.Length(), sizeof after);
    EXPECT_EQ(std::memcmp(after, tail, sizeof tail), 0);
}

// 100,000 records in four arrangements; the times go to the test's output.
TEST(SortNtDirectory, HundredThousandRecords)
{
    constexpr uint32_t n = 100000;
    std::mt19937 rng(99);
    struct Layout {
        const char *what;
        std::vector<tagNTDIR> in;
    };
    std::vector<Layout> layouts(4);
    layouts[0].what = "sorted";
    layouts[1].what = "reversed";
    layouts[2].what = "random";
    layouts[3].what = "all equal";
    for (uint32_t i = 0; i < n; ++i) {
        layouts[0].in.push_back(Entry("F", "", i, 0, 0, i));
        // Sizes run from n down to 1, so the smallest belongs to the last id and sorted position i
        // must hold id n - 1 - i.
        layouts[1].in.push_back(Entry("F", "", n - i, 0, 0, i));
        // A thousand different sizes give about a hundred ties for each.
        layouts[2].in.push_back(Entry("F", "", rng() % 1000, 0, 0, i));
        layouts[3].in.push_back(Entry("F", "", 7, 0, 0, i));
    }
    for (const auto &l : layouts) {
        // Filled before the clock starts, so the time covers the sort alone.
        Store s(l.in);
        const auto t0 = std::chrono::steady_clock::now();
        SortNtDirectory(s.Handle(), s.Length(), kSortSize, 0);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        std::printf("[ sort     ] %u records, %s: %.1f ms\n", n, l.what, ms);
        const auto out = s.Records();
        std::vector<uint32_t> ids = Ids(out);
        // This compares pointers, not text. It works because l refers to the element of layouts
        // itself.
        if (l.what == layouts[1].what) {
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], n - 1 - i);
        } else if (l.what != layouts[2].what) {
            // Already in order or all equal: no pair is ever exchanged.
            ASSERT_TRUE(SameBytes(out, l.in));
        } else {
            // The exchange sort would be too slow at this size, so the result is checked by its
            // properties: no id appears twice, which makes it a permutation of the input, and the
            // sizes never fall. The order among ties is not checked here.
            std::vector<bool> seen(n);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_FALSE(seen[ids[i]]);
                seen[ids[i]] = true;
                if (i) {
                    const uint32_t a = out[i - 1].dwFileSize, b = out[i].dwFileSize;
                    ASSERT_LE(a, b);
                }
            }
        }
        // Quadratic work would take minutes here; this bound only catches that.
        EXPECT_LT(ms, 10000.0) << l.what;
    }
}

}  // namespace

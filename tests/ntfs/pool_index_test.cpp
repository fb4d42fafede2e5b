// The file pool's one append path and the queries that use its lookup
// tables: children counts, the entries of a directory, whether a directory
// exists; the tables stay right when records reach the pool another way, and
// entries that would make a directory its own ancestor are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <span>
#include <vector>

#include "ntfs/nt.h"
#include "ntfs/ntpoolindex.h"
#include "test_pool_support.h"
#include "xms/xms.h"

using ntbtest::Entry;
using ntbtest::HandPool;
using ntbtest::Name83;

namespace {

std::vector<tagNTDIR> List(NTFileSys &v, uint32_t parent, signed char parentDeleted)
{
    uint16_t h = 0;
    uint32_t len = 12345;
    v.FillDirEntriesForParentID(parent, h, len, parentDeleted);
    std::vector<tagNTDIR> out(len / sizeof(tagNTDIR));
    EXPECT_EQ(len % sizeof(tagNTDIR), 0u);
    if (len) RestoreFromXMS(h, out.data(), 0, len);
    if (h) ReleaseMemory(h);
    return out;
}

std::vector<std::string> Names(const std::vector<tagNTDIR> &v)
{
    std::vector<std::string> out;
    for (const tagNTDIR &e : v) out.push_back(Name83(e));
    return out;
}

TEST(PoolQueries, CountsListsAndParents)
{
    HandPool p;
    p.Add(Entry(20, 5, "DOCS", true));
    p.Add(Entry(21, 20, "A.TXT"));
    p.Add(Entry(22, 20, "OLD", true, true));
    p.Add(Entry(23, 20, "B.TXT", false, true));
    p.Add(Entry(24, 22, "IN.TXT"));  // live entry of a deleted directory
    p.Add(Entry(25, 20, "C.TXT"));
    tagNTDIR odd = Entry(26, 5, "ODD");
    odd.bAttribute = 0x11;  // directory bit with another bit: not "exactly a directory"
    p.Add(odd);

    uint32_t d = 9, f = 9, del = 9;
    p.v.FindChild(20, d, f, del);
    EXPECT_EQ(d, 1u);
    EXPECT_EQ(f, 3u);
    EXPECT_EQ(del, 2u);
    p.v.FindChild(5, d, f, del);
    EXPECT_EQ(d, 2u);  // DOCS and ODD (bit 10h)
    EXPECT_EQ(f, 0u);
    p.v.FindChild(999, d, f, del);
    EXPECT_EQ(d + f + del, 0u);

    EXPECT_EQ(p.v.FindParent(20), 1);
    EXPECT_EQ(p.v.FindParent(22), 1);  // deleted directories count
    EXPECT_EQ(p.v.FindParent(21), 0);  // a file
    EXPECT_EQ(p.v.FindParent(26), 0);  // not exactly 10h
    EXPECT_EQ(p.v.FindParent(5), 0);

    // Deleted entries hidden: pool order, deleted ones left out.
    p.v.ShowDeletedEntries(0);
    EXPECT_EQ(Names(List(p.v, 20, 0)), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    // Shown: all of them, in pool order.
    p.v.ShowDeletedEntries(1);
    EXPECT_EQ(Names(List(p.v, 20, 0)),
              (std::vector<std::string>{"A.TXT", "OLD", "B.TXT", "C.TXT"}));
    // The children of a deleted directory are deleted, and hidden with them.
    std::vector<tagNTDIR> in = List(p.v, 22, 1);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].bIsDeleted, 1);
    p.v.ShowDeletedEntries(0);
    EXPECT_TRUE(List(p.v, 22, 1).empty());
    EXPECT_TRUE(List(p.v, 777, 0).empty());

    // The list reads the pool as it is now (the explorer marks entries).
    tagNTDIR e;
    ASSERT_TRUE(p.v.GetPoolEntry(1, e));
    e.bIsSelected = 1;
    p.v.PutPoolEntry(1, e);
    EXPECT_EQ(List(p.v, 20, 0)[0].bIsSelected, 1);

    ASSERT_TRUE(p.v.GetDirEntryById(22, e));
    EXPECT_EQ(Name83(e), "OLD");
    EXPECT_FALSE(p.v.GetDirEntryById(21, e));
    EXPECT_FALSE(p.v.GetPoolEntry(7, e));
}

// Root entries are never stored; nor is a directory entry that would make a
// directory its own ancestor, directly or through other directories.
TEST(PoolAppend, RefusesRootAndDirectoryCycles)
{
    HandPool p;
    EXPECT_EQ(p.Add(Entry(5, 5, ".", true)), kPoolNotStored);
    EXPECT_EQ(p.Add(Entry(5, 30, "ROOT", true)), kPoolNotStored);
    EXPECT_EQ(p.Add(Entry(30, 5, "A", true)), 0u);
    EXPECT_EQ(p.Add(Entry(31, 30, "B", true)), 1u);
    EXPECT_EQ(p.Add(Entry(32, 31, "C", true)), 2u);
    EXPECT_EQ(p.Add(Entry(30, 32, "A", true)), kPoolNotStored);  // A under its grandchild
    EXPECT_EQ(p.Add(Entry(33, 33, "SELF", true)), kPoolNotStored);
    EXPECT_EQ(p.Add(Entry(31, 5, "B", true)), 3u);   // a second place, no cycle
    EXPECT_EQ(p.Add(Entry(40, 41, "P", true)), 4u);  // parents not yet known
    EXPECT_EQ(p.Add(Entry(41, 42, "Q", true)), 5u);
    EXPECT_EQ(p.Add(Entry(42, 40, "R", true)), kPoolNotStored);  // closes 40-41-42
    // Through a second parent: 50 under 5 and under 51; 51 under 50 closes it.
    EXPECT_EQ(p.Add(Entry(50, 5, "X", true)), 6u);
    EXPECT_EQ(p.Add(Entry(51, 5, "Y", true)), 7u);
    EXPECT_EQ(p.Add(Entry(50, 51, "X", true)), 8u);
    EXPECT_EQ(p.Add(Entry(51, 50, "Y", true)), kPoolNotStored);
    // Files are not containers: a file may name anything.
    EXPECT_EQ(p.Add(Entry(34, 34, "ODD.TXT")), 9u);
    EXPECT_EQ(p.v.PoolCount(), 10u);
    EXPECT_EQ(p.v.GetDirSize(), 10u * 44);
}

// A directory's 8.3 names are kept only for the directories looked up last;
// those of the others are made again from the pool when asked for. Every
// directory must still see every name stored in it, whether it was stored
// while its names were kept or while they were not.
TEST(PoolAppend, AliasesSeeEveryNameOfTheirDirectory)
{
    HandPool p;
    auto utf16 = [](const char *s) {
        std::vector<uint8_t> u;
        for (; *s; s++) u.insert(u.end(), {uint8_t(*s), 0});
        return u;
    };
    const std::vector<uint8_t> notes = utf16("notes.txt"), other = utf16("other.txt");
    const uint32_t dirs = uint32_t(NtPoolIndex::kNameSetsKept) + 8;
    auto alias = [&](uint32_t d, const std::vector<uint8_t> &u) {
        const NtName name{u.data(), unsigned(u.size() / 2)};
        return NtUniqueAlias(p.v.Pool().Index(), 100 + d, name, nullptr);
    };
    for (uint32_t d = 0; d < dirs; d++) p.Add(Entry(1000 + d, 100 + d, "OTHER.TXT"));
    for (uint32_t d = 0; d < dirs; d++) EXPECT_EQ(alias(d, notes), "NOTES.TXT") << d;
    // Stored in every directory: the first ones' names were dropped by now,
    // the last ones' are kept and must take the new name in.
    for (uint32_t d = 0; d < dirs; d++) p.Add(Entry(2000 + d, 100 + d, "NOTES.TXT"));
    for (uint32_t d = dirs; d-- > 0;) {
        EXPECT_EQ(alias(d, notes), "NOTES~1.TXT") << d;
        EXPECT_EQ(alias(d, other), "OTHER~1.TXT") << d;
    }
}

// Records stored without AppendPoolEntry, and a pool that was replaced, are
// taken into the tables before the next query.
TEST(PoolAppend, TablesFollowThePool)
{
    HandPool p;
    p.Add(Entry(20, 5, "D", true));
    uint32_t d, f, del;
    p.v.FindChild(20, d, f, del);
    EXPECT_EQ(f, 0u);
    tagNTDIR e = Entry(21, 20, "BEHIND.TXT");
    p.v.Pool().AppendUnchecked(e);
    p.v.FindChild(20, d, f, del);
    EXPECT_EQ(f, 1u);
    EXPECT_EQ(p.v.FindParent(21), 0);

    // A new pool in place of the old one.
    ReleaseMemory(p.v.Pool().Handle());
    p.v.Pool().Adopt(AllocateMemory(4));
    EXPECT_EQ(p.v.FindParent(20), 0);
    p.Add(Entry(60, 5, "NEW", true));
    p.v.FindChild(20, d, f, del);
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(p.v.FindParent(60), 1);

    // Another pool behind the same handle with as many records, written
    // without the append path: nothing of the old tables may be used.
    const uint16_t old = p.v.Pool().Handle();
    ReleaseMemory(old);
    p.v.Pool().Adopt(AllocateMemory(4));
    ASSERT_EQ(p.v.Pool().Handle(), old);  // the lowest free handle comes back
    tagNTDIR other = Entry(70, 5, "OTHER", true);
    p.v.Pool().AppendUnchecked(other);
    EXPECT_EQ(p.v.PoolCount(), 1u);
    EXPECT_EQ(p.v.FindParent(60), 0);
    EXPECT_EQ(p.v.FindParent(70), 1);
}

// The entries of a record: none, one, a record's several names (hard links),
// a number far above the pool's count (a damaged index), and records taken
// after the table was made, all in pool order.
TEST(PoolQueries, EntriesOfARecord)
{
    HandPool p;
    p.Add(Entry(20, 5, "D", true));
    p.Add(Entry(21, 20, "ONE.TXT"));
    p.Add(Entry(22, 20, "LINK1.TXT"));
    p.Add(Entry(22, 5, "LINK2.TXT"));
    p.Add(Entry(0x7FFFFF00u, 20, "FAR.TXT"));
    NtPoolIndex &ix = p.v.Pool().Index();
    const auto of = [&](uint32_t id) {
        const std::span<const uint32_t> s = ix.EntriesOf(id);
        return std::vector<uint32_t>(s.begin(), s.end());
    };
    using V = std::vector<uint32_t>;
    EXPECT_EQ(of(21), V{1});
    EXPECT_EQ(of(22), (V{2, 3}));
    EXPECT_EQ(of(0x7FFFFF00u), V{4});
    EXPECT_EQ(of(23), V{});
    EXPECT_EQ(of(0x7FFFFF01u), V{});
    // (taken after the table was made: a new record, a second name of one
    // that had one, a third, and another far one)
    p.Add(Entry(23, 20, "NEW.TXT"));
    p.Add(Entry(21, 5, "ONE2.TXT"));
    p.Add(Entry(22, 20, "LINK3.TXT"));
    p.Add(Entry(0x7FFFFF00u, 5, "FAR2.TXT"));
    EXPECT_EQ(of(23), V{5});
    EXPECT_EQ(of(21), (V{1, 6}));
    EXPECT_EQ(of(22), (V{2, 3, 7}));
    EXPECT_EQ(of(0x7FFFFF00u), (V{4, 8}));
}

// The record locator's index beside the MFT run table follows the table's
// block: a new table behind a reused handle is indexed afresh.
TEST(MftIndex, NewRunTableBehindAReusedHandle)
{
    HandPool p;
    p.v.SetGeometry({uint16_t(1), 0, 0});
    auto table = [&](uint32_t start) {
        mft e{};
        e.Cluster = 64;
        e.next_position = start;
        e.sec_no = 4;
        e.Start_decision = 'S';
        p.v.Mft().Adopt(AllocateMemory(1));
        p.v.Mft().AppendRuns({e});
    };
    table(100);
    uint64_t first = 0, second = 0;
    ASSERT_TRUE(p.v.LocateMftRecord(3, first, second));
    EXPECT_EQ(first, 106u);
    const uint16_t old = p.v.Mft().Handle();
    ReleaseMemory(old);
    table(500);
    ASSERT_EQ(p.v.Mft().Handle(), old);
    ASSERT_TRUE(p.v.LocateMftRecord(3, first, second));
    EXPECT_EQ(first, 506u);
}

// The queries cost no scan of the pool: 100,000 entries in 2,000
// directories are counted, listed and searched for lost parents at once.
// Reads of the pool fill whatever the buffer held before: the records as
// stored, zeros past the pool's end.
TEST(PoolQueries, ReadsOverwriteTheBufferAndZeroPastTheEnd)
{
    HandPool p;
    std::vector<tagNTDIR> stored;
    for (uint32_t i = 0; i < 5; i++) stored.push_back(Entry(30 + i, 5, ("F" + std::to_string(i) + ".TXT").c_str()));
    for (tagNTDIR e : stored) p.Add(e);
    tagNTDIR zero;
    std::memset(&zero, 0, sizeof zero);

    std::vector<tagNTDIR> out(6);
    std::memset(out.data(), 0xAB, out.size() * sizeof(tagNTDIR));
    p.v.GetPoolEntries(2, 6, out.data());
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(std::memcmp(&out[i], &stored[2 + i], sizeof(tagNTDIR)), 0) << i;
    for (size_t i = 3; i < 6; i++) EXPECT_EQ(std::memcmp(&out[i], &zero, sizeof zero), 0) << i;
    std::memset(out.data(), 0xAB, out.size() * sizeof(tagNTDIR));
    p.v.GetPoolEntries(7, 2, out.data());
    EXPECT_EQ(std::memcmp(&out[0], &zero, sizeof zero), 0);

    tagNTDIR one;
    std::memset(&one, 0xAB, sizeof one);
    EXPECT_TRUE(p.v.GetPoolEntry(4, one));
    EXPECT_EQ(std::memcmp(&one, &stored[4], sizeof one), 0);
    std::memset(&one, 0xAB, sizeof one);
    EXPECT_FALSE(p.v.GetPoolEntry(5, one));
    EXPECT_EQ(std::memcmp(&one, &zero, sizeof zero), 0);
}

TEST(PoolQueries, LargePoolStaysFast)
{
    HandPool p;
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t id = 100;
    std::vector<uint32_t> dirs;
    for (int t = 0; t < 2000; t++) {
        dirs.push_back(id);
        p.Add(Entry(id++, 5, "DIR", true));
    }
    for (int i = 0; i < 100000; i++) p.Add(Entry(id++, dirs[i % dirs.size()], "F.TXT"));
    for (int i = 0; i < 1000; i++) p.Add(Entry(id++, 50 + i % 7, "ORPHAN.TXT"));
    uint64_t files = 0;
    for (uint32_t dId : dirs) {
        uint32_t d, f, del;
        p.v.FindChild(dId, d, f, del);
        files += f;
        EXPECT_EQ(p.v.FindParent(dId), 1);
    }
    EXPECT_EQ(files, 100000u);
    size_t listed = 0;
    for (int i = 0; i < 200; i++) listed += List(p.v, dirs[i], 0).size();
    EXPECT_EQ(listed, 200u * 50);
    p.v.FindHangingDirEntries();
    EXPECT_EQ(p.v.GetNoOfHangingEntries(), 7u);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 2.0);
}

}  // namespace

// The long-name text keeps names of one directory as the rest after what
// they share with a name kept whole: every name reads back as given, whatever
// came before it (alike or not, shorter than its base, empty, sharing more
// than a byte can count, many-byte characters, a new chunk begun).
TEST(PoolNameText, EveryNameReadsBackAsKept)
{
    const std::string longBase(300, 'x');
    std::vector<std::string> names = {
        "Quarterly report number 010983.txt",
        "Quarterly report number 010984.txt",
        "Quarterly",                          // shorter than what it shares with the base
        "",
        "Quarterly report number 010985.txt",
        "Quarterl\xC3\xA9 r\xC3\xA9port.txt",  // shares eight bytes, then differs in a character
        "Quarterlx",
        "Other name",
        "Other name that grows",
        longBase,
        longBase + "y",                       // shares 300 bytes: more than a byte holds
        "Caf\xC3\xA9 \xE2\x82\xAC 001.txt",
        "Caf\xC3\xA9 \xE2\x82\xAC 002.txt",
    };
    // Then enough alike names to fill more than one chunk, so that a chunk
    // begins after a base was set in the one before.
    for (int i = 0; i < 200000; i++) names.push_back("Working Folder 09-84 file " + std::to_string(i));
    NtNameText text;
    std::vector<uint32_t> at;
    size_t raw = 0;
    for (const std::string &n : names) {
        at.push_back(text.Add(n, size_t(1) << 30));
        ASSERT_NE(at.back(), NtNameText::kNone);
        raw += n.size();
    }
    ASSERT_GT(at.back() >> NtNameText::kChunkBits, 0u) << "the names should span two chunks";
    std::string scratch, appended;
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_EQ(text.View(at[i], scratch), names[i]) << i;
        ASSERT_EQ(text.Length(at[i]), names[i].size()) << i;
        appended = "<";
        text.AppendTo(at[i], appended);
        ASSERT_EQ(appended, "<" + names[i]) << i;
    }
    EXPECT_LT(text.size(), raw / 2) << "alike names should keep only what differs";
    // An offset past the chunks made reads as nothing; a full text takes no more.
    EXPECT_EQ(text.View(uint32_t(40) << NtNameText::kChunkBits, scratch), "");
    EXPECT_EQ(text.Add("more", text.size() - 1), NtNameText::kNone);
}

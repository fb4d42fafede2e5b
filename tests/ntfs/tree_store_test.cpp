// The tree store: expanding a node inserts its subdirectories behind it with
// their branch strings, counts and flags; contracting removes every deeper
// node after it; deleted directories show only when deleted entries do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/nt.h"
#include "test_pool_support.h"
#include "xms/xms.h"

using ntbtest::Entry;
using ntbtest::HandPool;

namespace {

struct Tree {
    HandPool &p;
    uint16_t h = AllocateMemory(4);
    uint32_t len = 0;
    explicit Tree(HandPool &pool) : p(pool)
    {
        tagTree root{};
        root.bTreeBranches[0] = kTreeLastBranch;
        std::strcpy(root.bName, "Root");
        root.dwId = 5;
        root.IsLast = 1;
        root.IsExpanded = 1;
        SaveToXMS(h, &root, 0, sizeof root);
        len = sizeof root;
    }
    ~Tree() { ReleaseMemory(h); }
    tagTree At(uint32_t k)
    {
        tagTree t{};
        RestoreFromXMS(h, &t, uint64_t(k) * sizeof t, sizeof t);
        return t;
    }
    uint32_t Count() const { return len / sizeof(tagTree); }
    void Expand(uint32_t k)
    {
        tagTree t = At(k);
        p.v.FillTreeForParentID(&t, h, (k + 1) * uint32_t(sizeof t), len, t.bIsDeleted);
        t.IsExpanded = 1;
        SaveToXMS(h, &t, uint64_t(k) * sizeof t, sizeof t);
    }
    void Contract(uint32_t k)
    {
        tagTree t = At(k);
        p.v.ContractTree(h, (k + 1) * uint32_t(sizeof t), len, t.TreeLevel);
    }
    // "branches|name" of every node.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (uint32_t k = 0; k < Count(); k++) {
            tagTree t = At(k);
            out.push_back(std::string(t.bTreeBranches) + "|" + t.bName);
        }
        return out;
    }
};

const std::string V = "\xB3", B = "\xC3", L = "\xC0";

TEST(TreeStore, ExpandInsertsBranchesAndCountsContractRemovesDescendants)
{
    HandPool p;
    p.Add(Entry(20, 5, "DOCS", true));
    p.Add(Entry(21, 5, "FILE.TXT"));
    p.Add(Entry(22, 5, "OLD.DIR", true, true));  // deleted
    p.Add(Entry(23, 5, "LAST", true));
    p.Add(Entry(30, 20, "SUB", true));
    p.Add(Entry(31, 20, "A.TXT"));
    p.Add(Entry(32, 30, "DEEP", true));
    p.Add(Entry(40, 22, "INOLD", true));
    Tree t(p);
    t.Expand(0);
    // Deleted directories are hidden: DOCS and LAST, the last one with └.
    EXPECT_EQ(t.Lines(), (std::vector<std::string>{L + "|Root", " " + B + "|DOCS", " " + L + "|LAST"}));
    tagTree docs = t.At(1);
    EXPECT_EQ(uint32_t(docs.dwId), 20u);
    EXPECT_EQ(uint32_t(docs.dwParentId), 5u);
    EXPECT_EQ(docs.TreeLevel, 1);
    EXPECT_EQ(docs.IsLast, 0);
    EXPECT_EQ(uint32_t(docs.dwDirChilds), 1u);
    EXPECT_EQ(uint32_t(docs.dwFileChilds), 1u);
    EXPECT_EQ(t.At(2).IsLast, 1);

    // Expanding DOCS (not last) puts │ in its column under it; the node
    // after it moves down.
    t.Expand(1);
    t.Expand(2);
    EXPECT_EQ(t.Lines(), (std::vector<std::string>{L + "|Root", " " + B + "|DOCS", " " + V + L + "|SUB",
                                                   " " + V + " " + L + "|DEEP", " " + L + "|LAST"}));
    const uint32_t before = t.len;
    t.Expand(4);  // LAST has no subdirectories: nothing changes
    EXPECT_EQ(t.len, before);
    t.Contract(1);  // SUB and DEEP go, LAST stays
    EXPECT_EQ(t.Lines(), (std::vector<std::string>{L + "|Root", " " + B + "|DOCS", " " + L + "|LAST"}));

    // With deleted entries shown, OLD.DIR appears and its child counts as deleted.
    p.v.ShowDeletedEntries(1);
    Tree d(p);
    d.Expand(0);
    ASSERT_EQ(d.Count(), 4u);
    EXPECT_EQ(std::string(d.At(2).bName), "OLD.DIR");
    d.Expand(2);
    EXPECT_EQ(std::string(d.At(3).bName), "INOLD");
    EXPECT_EQ(d.At(3).bIsDeleted, 1);
}

TEST(TreeStore, NodesDeeperThanTheBranchFieldKeepTheirLastColumns)
{
    HandPool p;
    uint32_t parent = 5;
    for (uint32_t i = 0; i < 40; i++) {
        p.Add(Entry(100 + i, parent, "D", true));
        parent = 100 + i;
    }
    Tree t(p);
    for (uint32_t k = 0; k < 40; k++) t.Expand(k);
    ASSERT_EQ(t.Count(), 41u);
    tagTree deepest = t.At(40);
    EXPECT_EQ(deepest.TreeLevel, 40);
    const std::string br = deepest.bTreeBranches;
    EXPECT_EQ(br.size(), 31u);  // the field holds 31 characters and its NUL
    EXPECT_EQ(br.back(), kTreeLastBranch);
}

}  // namespace

#include "util/list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Node {
    Node *prev;
    Node *next;
    int value;
};

TEST(UtilList, AddToListLinksAfterTheGivenNode)
{
    Node *a = AddToListOf<Node>(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->value, 0);  // payload zero-filled

    Node *c = AddToListOf(a);  // after the last: becomes the last
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(c->next, nullptr);

    Node *b = AddToListOf(a);  // after a middle node: between a and c
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);

    // A size smaller than the links still gives a node that can be linked.
    void *tiny = AddToList(c, 1);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(c->next, tiny);
    DeleteList(a, nullptr);
}

std::vector<int> g_deleted;
void Record(void *node)
{
    g_deleted.push_back(static_cast<Node *>(node)->value);
}

TEST(UtilList, DeleteListFreesFromTheGivenNodeOn)
{
    Node *head = AddToListOf<Node>(nullptr);
    Node *tail = head;
    head->value = 1;
    for (int v = 2; v <= 4; ++v) {
        tail = AddToListOf(tail);
        tail->value = v;
    }
    Node *second = head->next;
    g_deleted.clear();
    DeleteList(second->next, Record);  // nodes 3 and 4
    EXPECT_EQ(g_deleted, (std::vector<int>{3, 4}));
    // The predecessor is untouched, its next still names the freed node;
    // the owner clears it.
    EXPECT_NE(second->next, nullptr);
    second->next = nullptr;
    g_deleted.clear();
    DeleteList(head, Record);
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2}));
    DeleteList(nullptr, Record);  // accepted, nothing happens
    EXPECT_EQ(g_deleted.size(), 2u);
}

TEST(UtilList, SearchArray)
{
    const uint16_t keys[] = {0x0D, 0x1B, 0x4800, 0x0F00, 0};
    struct Case {
        const uint16_t *array;
        uint16_t value;
        signed char found;
    } cases[] = {
        {keys, 0x0D, 1}, {keys, 0x0F00, 1}, {keys, 0x5000, 0},
        {keys, 0, 0},  // the terminator is not a member
        {nullptr, 0x0D, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchArray(c.array, c.value), c.found) << std::hex << c.value;
}

TEST(UtilList, CopyLine)
{
    struct Case {
        std::string source;
        int length;
        int used;
        std::string dest;  // the bytes written, the rest stays '#'
    } cases[] = {
        {"AB\r\nCD", 6, 4, std::string("AB\r\0", 4)},   // DOS line keeps its CR
        {"AB\n\rCD", 6, 4, std::string("AB\r\0", 4)},   // LF CR: CR kept, both used
        {"\nXY", 3, 1, std::string("\0", 1)},           // empty line
        {"ABCD", 4, 4, "ABCD"},                          // no LF: no terminator
        {"AB\nCD", 2, 2, "AB"},                          // LF beyond the length
        {"AB\n\r", 3, 3, std::string("AB\0", 3)},       // CR beyond the length
        {"", 0, 0, ""},
    };
    for (const Case &c : cases) {
        char dest[16];
        std::memset(dest, '#', sizeof dest);
        EXPECT_EQ(CopyLine(dest, c.source.data(), c.length), c.used) << c.source;
        EXPECT_EQ(std::string(dest, c.dest.size()), c.dest) << c.source;
        EXPECT_EQ(dest[c.dest.size()], '#') << c.source;
    }
}

TEST(UtilList, RemoveTabNFeeds)
{
    struct Case {
        std::string text;
        int width;
        std::string clean;
    } cases[] = {
        {"A\tB   ", 4, "A    B"},
        {"A\tB", 4, "A  "},           // B is pushed past the length
        {"A\tBCDEFGH", 4, "A    BCDE"},
        {"\t\tX     ", 2, "    X   "},  // inserted spaces are scanned on
        {"A\r\nB", 4, "A  B"},
        {"AB\t", 4, "AB "},           // a tab at the end
        {"A\tB", 1, "A B"},
        {"A\tB", 0, "A B"},           // a width below 1 counts as 1
    };
    for (const Case &c : cases) {
        std::string s = c.text + "!";  // guard byte past the length
        RemoveTabNFeeds(s.data(), static_cast<int>(c.text.size()), c.width);
        EXPECT_EQ(s.substr(0, c.text.size()), c.clean) << c.text;
        EXPECT_EQ(s.back(), '!') << c.text;
    }
}

}  // namespace

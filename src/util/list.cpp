/*
 * Makes, links and frees the nodes of an untyped doubly linked list, looks up codes in a
 * zero-terminated array, and cuts and cleans text by explicit length. Nodes come from calloc and
 * go back through free, so no constructor or destructor runs for the payload; whatever it owns
 * must be released by the action given to DeleteList.
 */
#include "util/list.h"

#include <cstdlib>
#include <cstring>

void *AddToList(void *after, int size)
{
    // A negative size would become a huge size_t, so it counts as 0 before the minimum is applied.
    size_t bytes = size > 0 ? static_cast<size_t>(size) : 0;
    if (bytes < sizeof(tagListNode))
        bytes = sizeof(tagListNode);
    auto *node = static_cast<tagListNode *>(std::calloc(1, bytes));
    if (!node)
        return nullptr;
    auto *prev = static_cast<tagListNode *>(after);
    if (prev) {
        node->prev = prev;
        node->next = prev->next;
        if (prev->next)
            prev->next->prev = node;
        prev->next = node;
    }
    return node;
}

void DeleteList(void *node, ListNodeAction action)
{
    auto *n = static_cast<tagListNode *>(node);
    while (n) {
        // Read before the action and the free, since the node's links are gone afterwards.
        tagListNode *next = n->next;
        if (action)
            action(n);
        std::free(n);
        n = next;
    }
}

signed char SearchArray(const uint16_t *array, uint16_t value)
{
    if (!array)
        return 0;
    for (; *array; ++array)
        if (*array == value)
            return 1;
    return 0;
}

int CopyLine(char *destination, const char *source, int length)
{
    for (int i = 0; i < length; ++i) {
        if (source[i] == '\n') {
            if (i < length - 1 && source[i + 1] == '\r') {
                destination[i] = '\r';
                ++i;
            }
            destination[i] = '\0';
            return i + 1;
        }
        destination[i] = source[i];
    }
    return length > 0 ? length : 0;
}

void RemoveTabNFeeds(char *text, int length, int tabWidth)
{
    if (!text || length <= 0)
        return;
    if (tabWidth < 1)
        tabWidth = 1;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            text[i] = ' ';
        } else if (c == '\t') {
            int shift = tabWidth - 1;
            if (shift > 0 && i + 1 < length) {
                // Move text[i+1 .. length-1] right by `shift`, losing what
                // passes the end.
                int keep = length - (i + 1) - shift;
                // With length 10, a TAB at i = 2 and tabWidth 4, keep is 10 - 3 - 3 = 4: bytes 3
                // to 6 move to 6 to 9, and the old 7 to 9 are lost.
                if (keep > 0)
                    std::memmove(text + i + 1 + shift, text + i + 1, static_cast<size_t>(keep));
            }
            int spaces = tabWidth;
            if (spaces > length - i)
                spaces = length - i;
            std::memset(text + i, ' ', static_cast<size_t>(spaces));
        }
    }
}

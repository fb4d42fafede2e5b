// Small shared routines: the untyped doubly linked list, the search in a
// zero-terminated code array, and the line cutting and cleaning of the text
// viewer (the reading of a line from a file is TextFileReadLine of
// ui/textline.h).
#pragma once
#include <cstdint>

// The links every list node begins with. A node is any heap block made by
// AddToList whose first two fields are these pointers, followed by the
// caller's payload (for example tagQuorvelDriveInfo of diskclas.h).
struct tagListNode {
    tagListNode *prev;  // null at the head
    tagListNode *next;  // null at the end
};

// Makes a zero-filled node of `size` bytes (never less than the two links) and
// links it right after `after` (between it and its old successor); with null
// it makes a new single-node list. Returns null when memory is short, and then
// nothing changes.
void *AddToList(void *after, int size);

// Typed form: AddToList(tail, sizeof(T)) cast to T*.
template <class T>
T *AddToListOf(T *after)
{
    return static_cast<T *>(AddToList(after, static_cast<int>(sizeof(T))));
}

// From `node` along `next` to the end: calls `action` (when not null) on each
// node, then frees it. Nodes before `node` are not touched (the predecessor's
// `next` is left as it was). Null is accepted.
typedef void (*ListNodeAction)(void *node);
void DeleteList(void *node, ListNodeAction action);

// Owns a list of T made with AddToListOf from its head: the list is freed
// (DeleteList) when the owner goes, on every way out.
template <class T>
class OwnedList {
public:
    explicit OwnedList(T *head = nullptr) : head_(head) {}
    ~OwnedList() { DeleteList(head_, nullptr); }
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;
    T *get() const { return head_; }
    explicit operator bool() const { return head_ != nullptr; }

private:
    T *head_;
};

// 1 when `value` is one of the elements of the zero-terminated `array` before
// its 0, else 0 (so 0 itself is never found). A null array holds nothing.
signed char SearchArray(const uint16_t *array, uint16_t value);

// Copies one line of at most `length` bytes from `source` to `destination`
// (which holds `length` bytes). At the first LF at position i: when the next
// byte is CR (and i < length - 1) the CR takes the LF's place and i moves on by
// one; the destination then gets a NUL at i and the result is i + 1, the number
// of source bytes the line used. Without an LF all `length` bytes are copied
// with no terminator and the result is `length`.
int CopyLine(char *destination, const char *source, int length);

// Cleans a fixed-length text in place: LF and CR become spaces; a TAB becomes
// `tabWidth` spaces, the text after it moving right by tabWidth - 1 and what
// passes `length` being lost. The inserted spaces are scanned like any other
// character. A width below 1 counts as 1.
void RemoveTabNFeeds(char *text, int length, int tabWidth);

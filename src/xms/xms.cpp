// The extended memory store over growable byte arrays held in ordinary
// memory. A block has a logical size; its bytes are materialised lazily (bytes
// never written read as 0), so a table created with a generous size costs
// only what it holds.
#include "xms/xms.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

XmsResult g_last = XmsResult::kOk;  // how the last call went

namespace {

// Offsets are 32-bit, so no block can usefully be larger than this.
constexpr uint64_t kMaxBlockBytes = 0x100000000ull;
// The free-memory figure: the largest the 16-bit interface can state.
constexpr uint16_t kFreeKb = 0xFFFF;

// The materialised bytes of a block. Tables grow by appending, a record at a
// time, so the buffer grows geometrically; it lives in malloc'd memory so
// that a large buffer grows with realloc, which can extend or remap it
// without copying its bytes (and touching its pages) again.
class Bytes {
public:
    Bytes() = default;
    ~Bytes() { std::free(p_); }
    Bytes(Bytes &&o) noexcept : p_(o.p_), size_(o.size_), cap_(o.cap_)
    {
        o.p_ = nullptr;
        o.size_ = o.cap_ = 0;
    }
    Bytes &operator=(Bytes &&o) noexcept
    {
        if (this != &o) {
            std::free(p_);
            p_ = o.p_;
            size_ = o.size_;
            cap_ = o.cap_;
            o.p_ = nullptr;
            o.size_ = o.cap_ = 0;
        }
        return *this;
    }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;

    size_t size() const { return size_; }
    uint8_t *data() { return p_; }
    const uint8_t *data() const { return p_; }
    // Makes the size `end` (not smaller), the new bytes 0. False when
    // memory is short (nothing changes then).
    bool GrowTo(size_t end)
    {
        if (end <= size_)
            return true;
        if (end > cap_) {
            size_t cap = cap_ < 4096 ? 4096 : cap_ + cap_ / 2;
            if (cap < end)
                cap = end;
            void *q = std::realloc(p_, cap);
            if (!q)
                return false;
            p_ = static_cast<uint8_t *>(q);
            cap_ = cap;
        }
        std::memset(p_ + size_, 0, end - size_);
        size_ = end;
        return true;
    }
    // Cuts the bytes to `end` and gives back the memory beyond.
    void ShrinkTo(size_t end)
    {
        if (end >= size_)
            return;
        size_ = end;
        if (end == 0) {
            Release();
            return;
        }
        if (void *q = std::realloc(p_, end)) {
            p_ = static_cast<uint8_t *>(q);
            cap_ = end;
        }
    }
    void Release()
    {
        std::free(p_);
        p_ = nullptr;
        size_ = cap_ = 0;
    }

private:
    uint8_t *p_ = nullptr;
    size_t size_ = 0, cap_ = 0;
};

struct Block {
    bool used = false;
    uint64_t generation = 0;  // which allocation of the handle this is
    uint64_t size = 0;  // logical size in bytes
    Bytes data;         // bytes [0, data.size()) materialised
};

std::vector<Block> &Blocks()
{
    static std::vector<Block> blocks(1);  // slot 0 is never a handle
    return blocks;
}

// Allocations made so far; never reset, so a generation is never given twice.
uint64_t g_allocations = 0;
// No handle below this one is free (the search for the lowest free handle
// starts here).
size_t g_firstFree = 1;

Block *Find(unsigned int handle)
{
    auto &b = Blocks();
    if (handle == 0 || handle >= b.size() || !b[handle].used)
        return nullptr;
    return &b[handle];
}

void Done()
{
    g_last = XmsResult::kOk;
}

void Refuse(XmsResult error)
{
    g_last = error;
}

// The block a handle names; null, after refusing with `error`, when it
// names none (0, past the table, or released).
Block *FindOrRefuse(unsigned int handle, XmsResult error)
{
    Block *b = Find(handle);
    if (!b)
        Refuse(error);
    return b;
}

// The checks of the entry points that take a handle, an offset and a length
// wider than a move has room for: a handle must be neither 0 nor wider than
// 16 bits, an offset and a length no wider than 32 bits. False, after
// refusing with `error`, when one is.
bool HandleFits(unsigned int handle, XmsResult error)
{
    if (handle != 0 && handle <= 0xFFFF)
        return true;
    Refuse(error);
    return false;
}

bool RangeFits(unsigned long offset, unsigned long length, XmsResult error)
{
    if (offset <= 0xFFFFFFFFul && length <= 0xFFFFFFFFul)
        return true;
    Refuse(error);
    return false;
}

// Makes bytes [0, end) of the block real. False when memory is short.
bool Materialise(Block &b, uint64_t end)
{
    if (end > SIZE_MAX)
        return false;
    return b.data.GrowTo(static_cast<size_t>(end));
}

// Reads [offset, offset+len) of a block into dst; bytes not materialised
// read as 0. The range is known to lie within the block.
void ReadBlock(const Block &b, uint64_t offset, uint8_t *dst, uint64_t len)
{
    uint64_t have = b.data.size();
    uint64_t real = offset < have ? std::min<uint64_t>(len, have - offset) : 0;
    if (real)
        std::memcpy(dst, b.data.data() + offset, static_cast<size_t>(real));
    if (real < len)
        std::memset(dst + real, 0, static_cast<size_t>(len - real));
}

}  // namespace

signed char QueryXMSDriver()
{
    return 1;
}

XmsResult XmsLastResult()
{
    return g_last;
}

uint16_t QueryFreeMemory()
{
    Done();
    return kFreeKb;  // the largest free block
}

uint16_t AllocateMemory(unsigned int kb)
{
    auto &blocks = Blocks();
    size_t handle = std::max<size_t>(g_firstFree, 1);
    while (handle < blocks.size() && blocks[handle].used)
        ++handle;
    g_firstFree = handle;
    if (handle > 0xFFFF) {
        Refuse(XmsResult::kNoHandles);
        return 0;
    }
    if (handle == blocks.size()) {
        try {
            blocks.emplace_back();
        } catch (const std::bad_alloc &) {
            Refuse(XmsResult::kAllAllocated);
            return 0;
        }
    }
    Block &b = blocks[handle];
    b.used = true;
    b.generation = ++g_allocations;
    b.size = std::min<uint64_t>(uint64_t(kb) * 1024, kMaxBlockBytes);
    b.data.Release();
    Done();
    return static_cast<uint16_t>(handle);
}

XmsResult ReAllocateMemory(int handle, unsigned int kb)
{
    Block *b = FindOrRefuse(handle > 0 ? static_cast<unsigned int>(handle) : 0u, XmsResult::kBadHandle);
    if (!b)
        return g_last;
    b->size = std::min<uint64_t>(uint64_t(kb) * 1024, kMaxBlockBytes);
    if (b->data.size() > b->size)
        b->data.ShrinkTo(static_cast<size_t>(b->size));
    Done();
    return g_last;
}

void ReleaseMemory(unsigned int handle)
{
    Block *b = FindOrRefuse(handle, XmsResult::kBadHandle);
    if (!b)
        return;
    b->used = false;
    b->size = 0;
    b->data.Release();
    g_firstFree = std::min<size_t>(g_firstFree, handle);
    Done();
}

void XMSReleaseAll()
{
    auto &blocks = Blocks();
    blocks.clear();
    blocks.shrink_to_fit();
    blocks.resize(1);
    g_firstFree = 1;
}

uint64_t XMSBlockGeneration(unsigned int handle)
{
    Block *b = Find(handle);
    return b ? b->generation : 0;
}

unsigned long XMSBlockSize(unsigned int handle)
{
    Block *b = Find(handle);
    return b ? static_cast<unsigned long>(b->size) : 0;
}

// Copies Length bytes between working memory and blocks. Reading past a
// block's end is refused before anything is copied; writing past a block's end
// grows the block to hold the bytes. A copy of 0 bytes between valid handles
// succeeds whatever its offsets.
void MoveExtendedMemory(ExtMemMoveStruct *m)
{
    if (!m) {
        Refuse(XmsResult::kBadSourceHandle);
        return;
    }
    const uint64_t len = m->Length;
    Block *src = nullptr, *dst = nullptr;
    if (m->SourceHandle) {
        src = FindOrRefuse(m->SourceHandle, XmsResult::kBadSourceHandle);
        if (!src)
            return;
        if (len && uint64_t(m->SourceOffset) + len > src->size) {
            Refuse(XmsResult::kBadSourceOffset);
            return;
        }
    } else if (!m->SourcePtr && len) {
        Refuse(XmsResult::kBadSourceHandle);
        return;
    }
    if (m->DestHandle) {
        dst = FindOrRefuse(m->DestHandle, XmsResult::kBadDestHandle);
        if (!dst)
            return;
        if (uint64_t(m->DestOffset) + len > kMaxBlockBytes) {
            Refuse(XmsResult::kBadDestOffset);
            return;
        }
    } else if (!m->DestPtr && len) {
        Refuse(XmsResult::kBadDestHandle);
        return;
    }
    if (len == 0) {
        Done();
        return;
    }

    if (dst) {
        const uint64_t end = uint64_t(m->DestOffset) + len;
        if (!Materialise(*dst, end)) {
            Refuse(XmsResult::kAllAllocated);
            return;
        }
        if (end > dst->size)
            dst->size = end;
        uint8_t *to = dst->data.data() + m->DestOffset;
        if (src) {
            // Block to block (possibly the same block): make the source real,
            // then move as memmove does, so overlaps are safe.
            if (!Materialise(*src, uint64_t(m->SourceOffset) + len)) {
                Refuse(XmsResult::kAllAllocated);
                return;
            }
            to = dst->data.data() + m->DestOffset;  // src may be dst: re-fetch
            std::memmove(to, src->data.data() + m->SourceOffset, static_cast<size_t>(len));
        } else {
            std::memmove(to, m->SourcePtr, static_cast<size_t>(len));
        }
    } else if (src) {
        ReadBlock(*src, m->SourceOffset, static_cast<uint8_t *>(m->DestPtr), len);
    } else {
        std::memmove(m->DestPtr, m->SourcePtr, static_cast<size_t>(len));
    }
    Done();
}

XmsResult SaveToXMS(unsigned int handle, void *buffer, unsigned long offset, unsigned long length)
{
    if (!HandleFits(handle, XmsResult::kBadDestHandle) ||
        !RangeFits(offset, length, XmsResult::kBadDestOffset))
        return g_last;
    ExtMemMoveStruct m{};
    m.Length = static_cast<uint32_t>(length);
    m.SourceHandle = 0;
    m.SourcePtr = buffer;
    m.DestHandle = static_cast<uint16_t>(handle);
    m.DestOffset = static_cast<uint32_t>(offset);
    MoveExtendedMemory(&m);
    return g_last;
}

XmsResult RestoreFromXMS(unsigned int handle, void *buffer, unsigned long offset,
                         unsigned long length)
{
    if (!HandleFits(handle, XmsResult::kBadSourceHandle) ||
        !RangeFits(offset, length, XmsResult::kBadSourceOffset))
        return g_last;
    ExtMemMoveStruct m{};
    m.Length = static_cast<uint32_t>(length);
    m.SourceHandle = static_cast<uint16_t>(handle);
    m.SourceOffset = static_cast<uint32_t>(offset);
    m.DestHandle = 0;
    m.DestPtr = buffer;
    MoveExtendedMemory(&m);
    return g_last;
}

XmsResult SaveToXMSFromXMS(unsigned int destHandle, unsigned int srcHandle,
                           unsigned long destOffset, unsigned long srcOffset,
                           unsigned long length)
{
    if (!HandleFits(srcHandle, XmsResult::kBadSourceHandle) || !HandleFits(destHandle, XmsResult::kBadDestHandle) ||
        !RangeFits(srcOffset, length, XmsResult::kBadSourceOffset) ||
        !RangeFits(destOffset, 0, XmsResult::kBadDestOffset))
        return g_last;
    ExtMemMoveStruct m{};
    m.Length = static_cast<uint32_t>(length);
    m.SourceHandle = static_cast<uint16_t>(srcHandle);
    m.SourceOffset = static_cast<uint32_t>(srcOffset);
    m.DestHandle = static_cast<uint16_t>(destHandle);
    m.DestOffset = static_cast<uint32_t>(destOffset);
    MoveExtendedMemory(&m);
    return g_last;
}

// Moves a byte range inside one block through a 4096-byte buffer, like
// memmove: towards the start chunk by chunk from the front, towards the end
// chunk by chunk from the back, so an overlapping destination never overwrites
// bytes not yet read. A source range past the block's end is refused as a
// whole (nothing is copied); a destination past the end grows the block.
void MoveXMS(unsigned int handle, unsigned long from, unsigned long to, unsigned long length)
{
    Block *b = FindOrRefuse(handle, XmsResult::kBadHandle);
    if (!b)
        return;
    if (length && uint64_t(from) + length > b->size) {
        Refuse(XmsResult::kBadSourceOffset);
        return;
    }
    if (uint64_t(to) + length > kMaxBlockBytes) {
        Refuse(XmsResult::kBadDestOffset);
        return;
    }
    uint8_t buffer[4096];
    uint64_t remaining = length;
    uint64_t chunk = sizeof buffer;
    if (to < from) {
        do {
            if (remaining < chunk)
                chunk = remaining;
            if (RestoreFromXMS(handle, buffer, from, chunk) != XmsResult::kOk ||
                SaveToXMS(handle, buffer, to, chunk) != XmsResult::kOk)
                return;
            from += chunk;
            to += chunk;
            remaining -= chunk;
        } while (remaining > 0);
    } else if (to > from) {
        if (remaining < chunk)
            chunk = remaining;
        from += length - chunk;
        to += length - chunk;
        do {
            if (RestoreFromXMS(handle, buffer, from, chunk) != XmsResult::kOk ||
                SaveToXMS(handle, buffer, to, chunk) != XmsResult::kOk)
                return;
            remaining -= chunk;
            if (remaining < chunk)
                chunk = remaining;
            from -= chunk;
            to -= chunk;
        } while (remaining > 0);
    } else {
        Done();
    }
}

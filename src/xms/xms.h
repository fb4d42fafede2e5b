// The extended memory store: handles to growable byte arrays.
#pragma once
#include <cstdint>

// How a call of the store went: done, or refused and why.
enum class XmsResult : uint16_t {
    kOk = 0,
    kAllAllocated = 0xA0,     // out of memory
    kNoHandles = 0xA1,        // every handle in use
    kBadHandle = 0xA2,
    kBadSourceHandle = 0xA3,
    kBadSourceOffset = 0xA4,  // a read past the block's end
    kBadDestHandle = 0xA5,
    kBadDestOffset = 0xA6,
};
// How the last call went (for the calls that return a handle, a size or
// nothing).
XmsResult XmsLastResult();

struct ExtMemMoveStruct {
    uint32_t Length;
    uint16_t SourceHandle;
    uint32_t SourceOffset;   // with handle 0: not used, see SourcePtr
    uint16_t DestHandle;
    uint32_t DestOffset;
    void *SourcePtr;         // working-memory address when SourceHandle is 0
    void *DestPtr;           // working-memory address when DestHandle is 0
};

signed char QueryXMSDriver();
uint16_t QueryFreeMemory();
uint16_t AllocateMemory(unsigned int kb);
XmsResult ReAllocateMemory(int handle, unsigned int kb);
void ReleaseMemory(unsigned int handle);
void MoveExtendedMemory(ExtMemMoveStruct *m);
XmsResult SaveToXMS(unsigned int handle, void *buffer, unsigned long offset, unsigned long length);
XmsResult RestoreFromXMS(unsigned int handle, void *buffer, unsigned long offset,
                         unsigned long length);
XmsResult SaveToXMSFromXMS(unsigned int destHandle, unsigned int srcHandle,
                           unsigned long destOffset, unsigned long srcOffset,
                           unsigned long length);
void MoveXMS(unsigned int handle, unsigned long from, unsigned long to, unsigned long length);


// Current size of a block in bytes (it grows when written past its end);
// 0 for a handle that is not allocated.
unsigned long XMSBlockSize(unsigned int handle);
// Which allocation a handle currently stands for: a number given to each
// allocation once and never again (handles are reused, the lowest free one
// first), 0 for a handle that is not allocated. Tables kept beside a block
// remember it, so they can tell a new block behind an old handle.
uint64_t XMSBlockGeneration(unsigned int handle);
// Releases every block (for tests and for leaving the program).
void XMSReleaseAll();

#include "platform/critical.h"

#include <cerrno>
#include <mutex>

namespace {
CriticalErrorHandler g_handler = nullptr;
// The threads of a parallel save ask one at a time.
std::mutex g_asking;
}

void SetCriticalErrorHandler(CriticalErrorHandler handler)
{
    g_handler = handler;
}

CriticalErrorHandler GetCriticalErrorHandler()
{
    return g_handler;
}

bool AskRetryOnFileError(int err, bool writing)
{
    int code;
    switch (err) {
    case EROFS: code = 0x00; break;                    // write-protected
    case EIO: code = writing ? 0x0A : 0x0B; break;     // write / read fault
    case ENOSPC:
#if defined(EDQUOT) && EDQUOT != ENOSPC
    case EDQUOT:
#endif
        code = 0x0C; break;                            // general failure
    default: return false;
    }
    if (!g_handler) return false;
    // A disk error (bit 15 clear), bit 8 set for a write; the drive in AL is
    // the current one, which here is always the first.
    int ax = writing ? 0x0100 : 0;
    const std::lock_guard<std::mutex> one(g_asking);
    return g_handler(code, ax, 0, 0) == 1;
}

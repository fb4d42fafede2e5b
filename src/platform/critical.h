// The critical-error hook: a failing file-system operation asks the user
// whether to retry or give up. The prompt is drawn by the function the
// application registers here.
#pragma once

// errval: DOS critical error code (0 write-protected, 0Ah write fault,
// 0Bh read fault, 0Ch general failure); ax: device information word (bit 15
// clear for a disk error, bit 8 set for a write); bp, si: 0 here.
// Returns 1 to retry, anything else to fail the operation.
using CriticalErrorHandler = int (*)(int errval, int ax, int bp, int si);

void SetCriticalErrorHandler(CriticalErrorHandler handler);
CriticalErrorHandler GetCriticalErrorHandler();

// For DOS file services after a failing POSIX call: EIO, ENOSPC, EDQUOT and
// EROFS go to the handler (true = retry the call); other errors, or no
// handler, fail at once (false).
bool AskRetryOnFileError(int err, bool writing = true);

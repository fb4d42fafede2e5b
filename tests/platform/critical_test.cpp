/*
 * Runs AskRetryOnFileError over a table of errno values and checks which ones reach the installed
 * handler, with which codes, and that of the answers 1, 0 and 3 just 1 means retry. Handler leaves
 * its arguments in globals, which the test reads after each call.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/critical.h"

namespace {

int g_calls, g_errval, g_ax, g_answer;
int Handler(int errval, int ax, int, int)
{
    ++g_calls;
    g_errval = errval;
    g_ax = ax;
    return g_answer;
}

TEST(CriticalError, DiskErrorsAskTheHandlerOthersFailAtOnce)
{
    struct Case { int err; bool writing; bool asks; int errval; int ax; };
    // For EIO the direction changes both codes: writing gives 0x0A with 0x0100, reading 0x0B with
    // 0.
    const Case cases[] = {
        {EROFS, true, true, 0x00, 0x0100},
        {EIO, true, true, 0x0A, 0x0100},
        {EIO, false, true, 0x0B, 0x0000},
        {ENOSPC, true, true, 0x0C, 0x0100},
        {EDQUOT, true, true, 0x0C, 0x0100},
        {ENOENT, true, false, 0, 0},
        {EACCES, true, false, 0, 0},
        {EEXIST, true, false, 0, 0},
    };
    SetCriticalErrorHandler(Handler);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        for (int answer : {1, 0, 3}) {
            g_calls = 0;
            g_answer = answer;
            bool retry = AskRetryOnFileError(c.err, c.writing);
            EXPECT_EQ(g_calls, c.asks ? 1 : 0);
            EXPECT_EQ(retry, c.asks && answer == 1);
            // Without a call the globals still hold an earlier case's codes.
            if (c.asks) {
                EXPECT_EQ(g_errval, c.errval);
                EXPECT_EQ(g_ax, c.ax);
                EXPECT_EQ(g_ax & 0x8000, 0);  // a disk error: the prompt is shown
            }
        }
    }
    SetCriticalErrorHandler(nullptr);
    EXPECT_FALSE(AskRetryOnFileError(EIO));  // nobody to ask: fail
}

}  // namespace

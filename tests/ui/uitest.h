// Shared helpers of the toolkit's screen tests: a patterned screen to see
// what a pop-up restores, key scripts through the headless driver, and a
// capture of the screen at the moment a modal loop waits on a used-up script.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/video.h"
#include "ui/screen.h"

namespace uitest {

// A cell's character as the code page 437 byte the toolkit wrote ('?' for a
// character the code page lacks), so that tests read the screen in bytes.
inline uint8_t Cp437Of(const VideoCell &cell)
{
    const int b = CellToCp437(cell.ch);
    return b >= 0 ? uint8_t(b) : uint8_t('?');
}

// 1-based cell access.
inline uint8_t Ch(int row, int col) { return Cp437Of(g_video.cells[row - 1][col - 1]); }
inline uint8_t At(int row, int col) { return g_video.cells[row - 1][col - 1].attr; }
inline std::string Text(int row, int col, int len)
{
    std::string s;
    for (int i = 0; i < len; ++i) s += char(Ch(row, col + i));
    return s;
}
inline std::string Text(const VideoState &v, int row, int col, int len)
{
    std::string s;
    for (int i = 0; i < len; ++i) s += char(Cp437Of(v.cells[row - 1][col - 1 + i]));
    return s;
}
inline uint8_t Ch(const VideoState &v, int row, int col) { return Cp437Of(v.cells[row - 1][col - 1]); }
inline uint8_t At(const VideoState &v, int row, int col) { return v.cells[row - 1][col - 1].attr; }

// Every cell different from its neighbours, so a restore that is off by a
// cell shows.
inline void FillPattern()
{
    for (int r = 0; r < kScreenRows; ++r)
        for (int c = 0; c < kScreenCols; ++c)
            g_video.cells[r][c] = VideoCell{char32_t('A' + (r * 7 + c) % 26), uint8_t(0x10 + (r + c) % 0x60)};
}
inline bool SameCells(const VideoState &a, const VideoState &b)
{
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

// The screen as it was when a read found the script used up; the read then
// answers Esc so modal loops unwind.
inline VideoState g_captured;
inline int g_exhausted = 0;
inline int CaptureAndEsc()
{
    if (g_exhausted++ == 0) g_captured = g_video;
    if (g_exhausted > 1000) {  // a loop that ignores Esc would never end
        ADD_FAILURE() << "modal loop does not end on Esc";
        std::exit(1);
    }
    return 27;
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VideoReset();
        UiSetReportMode(false);
        g_exhausted = 0;
        g_captured = VideoState{};
        Keys("");
        HeadlessSetExhaustedHook(CaptureAndEsc);
    }
    void TearDown() override
    {
        HeadlessSetExhaustedHook(nullptr);
        HeadlessStop();
        UiSetReportMode(false);
    }
    static void Keys(const std::string &script)
    {
        std::string err;
        ASSERT_TRUE(HeadlessStartScript(script, "", err)) << err;
        g_exhausted = 0;
    }
    // Every key of the script was read and no read waited beyond it.
    static void ExpectAllKeysUsedNoWait()
    {
        EXPECT_EQ(HeadlessKeysLeft(), 0);
        EXPECT_EQ(g_exhausted, 0);
    }
};

}  // namespace uitest

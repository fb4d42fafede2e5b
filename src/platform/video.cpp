#include "platform/video.h"

namespace {

constexpr VideoState InitialScreen()
{
    VideoState v{};
    for (auto &row : v.cells)
        for (auto &c : row) c = VideoCell{' ', 0x07};
    v.cursorStart = 8;
    v.cursorEnd = 9;
    v.blink = 1;
    return v;
}

}  // namespace

// Constant-initialized, so code run by other static initializers sees it ready.
constinit VideoState g_video = InitialScreen();

void VideoSetCursorShape(int start, int end)
{
    g_video.cursorStart = static_cast<uint8_t>(start);
    g_video.cursorEnd = static_cast<uint8_t>(end);
}

bool VideoCursorVisible()
{
    // As the adapter does it: the scan-line registers hold 5 bits; bit 5 of
    // the start line disables the cursor, and a start line below the end line
    // shows nothing (so an end line of 32 = 0 hides any start from 1 on).
    if (g_video.cursorStart & 0x20) return false;
    return (g_video.cursorStart & 0x1F) <= (g_video.cursorEnd & 0x1F);
}

void VideoSetCursorPos(int row0, int col0)
{
    g_video.cursorRow = row0;
    g_video.cursorCol = col0;
}

void VideoSetBlink(int mode)
{
    g_video.blink = mode ? 1 : 0;
}

void VideoReset()
{
    for (auto &row : g_video.cells)
        for (auto &c : row) c = VideoCell{' ', 0x07};
    g_video.cursorRow = 0;
    g_video.cursorCol = 0;
}

char32_t VideoShownChar(const VideoCell *row, int c)
{
    const VideoCell &cell = row[c];
    const char32_t u = cell.ch;
    if (u == kWideTail) return c > 0 && row[c - 1].wide ? 0 : U' ';
    if (cell.wide && (c + 1 >= kScreenCols || row[c + 1].ch != kWideTail)) return U' ';
    if (u == 0) return U' ';
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return 0xFFFD;
    return u;
}

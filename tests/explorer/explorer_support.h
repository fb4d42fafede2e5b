// Shared pieces of the explorer's screen tests: volumes to browse (the demo
// disk, the committed test volumes, pools made by hand), and a run of the
// explorer on a key script that keeps the screen as it was when the script
// ran out, then leaves with Esc and "  Ok  ".
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "ntfs/test_boot_mft_support.h"
#include "ntfs/test_pool_support.h"
#include "platform/headless.h"
#include "platform/video.h"
#include "ui/screen.h"
#include "ui/uitest.h"

namespace extest {

// The bytes of a gzip file of the source tree; empty when it is absent.
inline std::vector<uint8_t> Gunzip(const std::string &relative)
{
    const std::string path = std::string(QUORVEL_SOURCE_DIR) + "/" + relative;
    std::vector<uint8_t> out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else return out;
    FILE *p = popen(("gzip -dc '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// Volume 1 (SYSTEM, at sector 2048) or 2 (DATA, at 73728) of the demo disk.
inline std::unique_ptr<ntbtest::Opened> DemoVolume(int n)
{
    std::vector<uint8_t> disk = Gunzip("data/demo-disk.img.gz");
    if (disk.empty()) return nullptr;
    return n == 1 ? std::make_unique<ntbtest::Opened>(std::move(disk), 2048, 40960)
                  : std::make_unique<ntbtest::Opened>(std::move(disk), 73728, 24576);
}

inline std::unique_ptr<ntbtest::Opened> TestVolume(const char *name)
{
    std::vector<uint8_t> image = nttest::TestVolume(name);
    if (image.empty()) return nullptr;
    return std::make_unique<ntbtest::Opened>(std::move(image));
}

// The screen when the script ran out; `probe` (when set) runs then too, to
// look at state that leaving changes.
inline VideoState g_shot;
inline int g_reads = 0;
inline std::function<void()> g_probe;
// Esc until the exit question shows (it closes a box, a menu or a viewer
// first), then "  Ok  " of the question.
inline int CaptureAndLeave()
{
    if (g_reads++ == 0) {
        g_shot = g_video;
        if (g_probe) g_probe();
    }
    if (g_reads > 200) {
        ADD_FAILURE() << "the explorer does not end on Esc and Enter";
        std::exit(1);
    }
    for (int r = 1; r <= 25; ++r)
        if (uitest::Text(g_video, r, 1, 80).find("Are You Sure to Exit") != std::string::npos) return 13;
    return 27;
}

// The same for screens that Esc and Enter in turn never leave (Enter in the
// help index opens its topic again): Esc until the exit question shows, then
// its "  Ok  ".
inline int CaptureAndEscape()
{
    if (g_reads++ == 0) {
        g_shot = g_video;
        if (g_probe) g_probe();
    }
    if (g_reads > 200) {
        ADD_FAILURE() << "the explorer does not end on Esc";
        std::exit(1);
    }
    for (int r = 1; r <= 25; ++r)
        if (uitest::Text(g_video, r, 1, 80).find("Are You Sure to Exit") != std::string::npos)
            return 13;
    return 27;
}

inline uint8_t Ch(int row, int col) { return uitest::Ch(g_shot, row, col); }
inline uint8_t At(int row, int col) { return uitest::At(g_shot, row, col); }
inline std::string Text(int row, int col, int len) { return uitest::Text(g_shot, row, col, len); }
// Every cell of the row range has attribute a.
inline bool AllAt(int row, int col, int len, uint8_t a)
{
    for (int i = 0; i < len; ++i)
        if (At(row, col + i) != a) return false;
    return true;
}
// The first row (1-based) whose text holds s, or 0.
inline int FindRow(const std::string &s)
{
    for (int r = 1; r <= 25; ++r)
        if (Text(r, 1, 80).find(s) != std::string::npos) return r;
    return 0;
}
// The text of a list line's name column (columns 29-36) on pane row r.
inline std::string ListName(int r) { return Text(3 + r, 29, 8); }
inline std::string TreeLine(int r) { return Text(3 + r, 1, 26); }

class ExplorerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VideoReset();
        g_probe = nullptr;
    }
    void TearDown() override
    {
        g_probe = nullptr;
        HeadlessSetExhaustedHook(nullptr);
        HeadlessStop();
        UiSetReportMode(false);
    }
    // Starts the key script (boxes drawn, reads past its end captured).
    static void Keys(const std::string &keys, int (*leave)() = CaptureAndLeave)
    {
        UiSetReportMode(false);
        std::string err;
        ASSERT_TRUE(HeadlessStartScript(keys, "", err)) << err;
        g_reads = 0;
        HeadlessSetExhaustedHook(leave);
    }
    // A new explorer on the volume, run on the keys until they run out.
    static void Browse(CExplorerDisplay &x, NTFileSys &v, const std::string &keys,
                       int (*leave)() = CaptureAndLeave)
    {
        Keys(keys, leave);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(x.Create(&v), 1);
        x.Run();
        EXPECT_GE(g_reads, 1) << "the explorer ended before the keys did";
    }
};

// A pool made by hand: the root's entries and subdirectories as the tests
// need them (names "NAME.EXT", attributes and flags set after).
inline tagNTDIR File(uint32_t id, uint32_t parent, const char *name, uint64_t size = 0,
                     uint16_t date = 0x2C21, uint16_t time = 0x6000)
{
    tagNTDIR e = ntbtest::Entry(id, parent, name, false);
    NtSetEntrySize(e, size);
    e.wDate = date;
    e.wTime = time;
    return e;
}
inline tagNTDIR Dir(uint32_t id, uint32_t parent, const char *name)
{
    tagNTDIR e = ntbtest::Entry(id, parent, name, true);
    e.wDate = 0x2C21;
    return e;
}

}  // namespace extest

/*
 * Plays a parsed key script in place of a keyboard and records the screen as text. Both start
 * functions parse first and then hand the items to Start, which fills the single state object that
 * everything here shares. Reads and key checks walk the same position through the items, taking
 * the snapshots they meet on the way. A read consumes a key, while a check only looks at it. When
 * a read finds no key left, the hook supplies the result or the process exits.
 */
#include "platform/headless.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "platform/video.h"

namespace {

struct Headless {
    bool active = false;
    std::vector<ScriptItem> items;
    size_t pos = 0;
    bool hasPending = false;   // second byte of an extended key already taken
    int pending = 0;
    FILE *dump = nullptr;
    bool keepSnapshots = false;
    std::vector<std::string> snapshots;
    HeadlessExhaustedHook hook = nullptr;
};

Headless &H()
{
    static Headless h;
    return h;
}

void CloseDump()
{
    Headless &h = H();
    if (h.dump) {
        std::fclose(h.dump);
        h.dump = nullptr;
    }
}

bool Start(std::vector<ScriptItem> &&items, const std::string &dumpPath, bool keep,
           std::string &err)
{
    FILE *f = nullptr;
    if (!dumpPath.empty()) {
        // Opened before any state changes, so a failure leaves the running script and its dump
        // file untouched. Append mode keeps what earlier runs wrote.
        f = std::fopen(dumpPath.c_str(), "a");
        if (!f) {
            err = "cannot write " + dumpPath + ": " + std::strerror(errno);
            return false;
        }
    }
    Headless &h = H();
    CloseDump();
    h.active = true;
    h.items = std::move(items);
    h.pos = 0;
    h.hasPending = false;
    h.dump = f;
    h.keepSnapshots = keep;
    // The exhaustion hook is not reset here, so one set before the start stays in force.
    h.snapshots.clear();
    return true;
}

// Takes the dump tokens at the front of what is left of the script.
void ProcessDumps()
{
    Headless &h = H();
    while (h.pos < h.items.size() && h.items[h.pos].dump) {
        ++h.pos;
        HeadlessDumpNow();
    }
}

}  // namespace

bool HeadlessStartScript(const std::string &script, const std::string &dumpPath,
                         std::string &err, const std::string &name)
{
    std::vector<ScriptItem> items;
    if (!ParseKeyScript(script, name, items, err)) return false;
    return Start(std::move(items), dumpPath, true, err);
}

bool HeadlessStartFile(const std::string &keysPath, const std::string &dumpPath,
                       std::string &err)
{
    std::ifstream in(keysPath, std::ios::binary);
    if (!in) {
        err = "cannot read " + keysPath + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        err = "cannot read " + keysPath;
        return false;
    }
    std::vector<ScriptItem> items;
    if (!ParseKeyScript(ss.str(), keysPath, items, err)) return false;
    return Start(std::move(items), dumpPath, false, err);
}

void HeadlessStop()
{
    Headless &h = H();
    // Snapshots and the hook outlive the stop; the next successful start clears the snapshots.
    CloseDump();
    h.active = false;
    h.items.clear();
    h.pos = 0;
    h.hasPending = false;
}

bool HeadlessActive()
{
    return H().active;
}

std::string SnapshotText()
{
    std::string s;
    // Only a size hint: 25 rows of 80 columns give 6025 + 4025 + 80 = 10130 bytes, and the string
    // still grows if marks need more.
    s.reserve(kScreenRows * (kScreenCols * 3 + 1) + kScreenRows * (kScreenCols * 2 + 1) + 80);
    s += "=== screen ===\n";
    for (int r = 0; r < kScreenRows; ++r) {
        const VideoCell *row = g_video.cells[r];
        for (int c = 0; c < kScreenCols; ++c) {
            const char32_t u = VideoShownChar(row, c);
            if (u == 0) continue;  // a wide character's tail: written with it
            AppendUtf8(s, u);
            // Marks belong to the stored character, so they are left out when another one is shown
            // in its place.
            if (u == row[c].ch)
                for (char32_t m : row[c].marks)
                    if (m) AppendUtf8(s, m);
        }
        s += '\n';
    }
    s += "--- attributes ---\n";
    static const char hex[] = "0123456789abcdef";
    for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenCols; ++c) {
            uint8_t a = g_video.cells[r][c].attr;
            // High nibble first: attribute 0x1F is written as "1f".
            s += hex[a >> 4];
            s += hex[a & 15];
        }
        s += '\n';
    }
    s += "--- cursor " + std::to_string(g_video.cursorRow + 1) + " " +
         std::to_string(g_video.cursorCol + 1) +
         (VideoCursorVisible() ? " visible ---\n" : " hidden ---\n");
    return s;
}

void HeadlessDumpNow()
{
    Headless &h = H();
    if (!h.dump && !h.keepSnapshots) return;
    std::string s = SnapshotText();
    if (h.dump) {
        std::fwrite(s.data(), 1, s.size(), h.dump);
        // Flushed each time, so a snapshot reaches the file even if the process later dies
        // abnormally.
        std::fflush(h.dump);
    }
    if (h.keepSnapshots) h.snapshots.push_back(std::move(s));
}

const std::vector<std::string> &HeadlessSnapshots()
{
    return H().snapshots;
}

int HeadlessKeysLeft()
{
    const Headless &h = H();
    int n = h.hasPending ? 1 : 0;
    // With A-x and Enter left the count is 3; after one read it is 2, the pending scan code plus
    // Enter.
    for (size_t i = h.pos; i < h.items.size(); ++i) n += h.items[i].dump ? 0 : h.items[i].count;
    return n;
}

void HeadlessSetExhaustedHook(HeadlessExhaustedHook hook)
{
    H().hook = hook;
}

int HeadlessGetch()
{
    Headless &h = H();
    if (h.hasPending) {
        h.hasPending = false;
        return h.pending;
    }
    ProcessDumps();
    if (h.pos >= h.items.size()) {
        if (h.hook) return h.hook();
        // The script is used up and the program waits for a key: the run
        // ends here, with the screen it was waiting on.
        HeadlessDumpNow();
        CloseDump();
        std::exit(3);
    }
    const ScriptItem &it = h.items[h.pos++];
    if (it.count == 2) {
        // The next read returns this code before it looks at dump tokens, so a snapshot never
        // falls between the two halves of a key.
        h.hasPending = true;
        h.pending = it.codes[1];
    }
    return it.codes[0];
}

int HeadlessHit()
{
    Headless &h = H();
    // The scan code of an extended key already begun is waiting.
    if (h.hasPending) return 1;
    ProcessDumps();
    // The position stays put, so repeated checks report the same key until a read takes it. A
    // used-up script gives 0 without calling the hook.
    return h.pos < h.items.size() && h.items[h.pos].busy ? 1 : 0;
}

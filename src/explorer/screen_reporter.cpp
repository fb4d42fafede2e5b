/*
 * Shows the progress and notices of long tasks on the text screen and watches for a request to
 * stop. Running tasks form a stack: ProgressBegin adds one with its own bar, steps and sector
 * numbers go to the current one, and ProgressEnd removes it. Begins and ends must therefore pair
 * up and nest. Labels are written once at the start, and later reports overwrite just the numbers
 * after them.
 */
#include "explorer/screen_reporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

namespace {

// The opening screen's message rows.
constexpr int kTextCol = 10;
constexpr uint8_t kTextAttr = 0x9F;
const char kSearching[] = "Searching Sector :";
const char kSectorNo[] = "Sector No.";
const char kFound[] = "Expected Partitions Found :";

void WriteText(int row, int col, const char *text)
{
    writestrng(row, col, kTextAttr, text, static_cast<int>(std::strlen(text)));
}

// v right-aligned in `width` cells (as "%10lu" gives it for width 10), at
// out; returns the end. Cheaper than a formatted print for a counter that
// changes with every chunk of a scan.
char *PutRight(char *out, uint64_t v, int width)
{
    char digits[20];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse: 18 in width 5 gives three
    // blanks and "18". The loop runs at least once so that 0 prints a digit. No NUL is added, and
    // a number wider than the field isn't cut.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 20);
    for (int i = n; i < width; ++i) *out++ = ' ';
    while (n) *out++ = digits[--n];
    return out;
}

// The pointers lead into the strings of lines, so they are valid only while that vector lives
// unchanged.
std::vector<const char *> Pointers(const std::vector<std::string> &lines)
{
    std::vector<const char *> out;
    for (const std::string &l : lines) out.push_back(l.c_str());
    return out;
}

}  // namespace

void NtScreenReporter::Tell(NtNotice kind, const std::vector<std::string> &lines)
{
    static const char *const kOk[] = {"  Ok  "};
    const std::vector<const char *> p = Pointers(lines);
    const uint8_t n = static_cast<uint8_t>(p.size());
    switch (kind) {
    case NtNotice::kError:
        ErrorBox(p.empty() ? "" : p[0]);
        break;
    case NtNotice::kPastEndOfDisk: {
        int width = 36;
        for (const char *l : p) width = std::max(width, static_cast<int>(std::strlen(l)));
        MsgBox(p.data(), kOk, 1, 0x70, n, static_cast<uint8_t>(width), nullptr, 0);
        break;
    }
    case NtNotice::kLostSearchStopped:
        MsgBox(7, (58 - 42) / 2 + 1, p.data(), kOk, 1, 0x70, n, 42, nullptr, 1);
        break;
    }
}

void NtScreenReporter::ProgressBegin(const NtProgress &p)
{
    // Each task is allocated on its own, so its bar keeps its address when m_running grows.
    m_running.push_back(std::make_unique<Running>());
    Running &r = *m_running.back();
    r.task = p;
    if (p.task == NtTask::kRecordScan) WriteText(24, kTextCol, kSearching);
    SetProgressBarNMessage(&r.bar, p.caption,
                           static_cast<uint32_t>(std::min<uint64_t>(p.total, 0xFFFFFFFFu)),
                           p.shiftUp ? 1 : 0, p.inExplorer ? 1 : 0);
    // A resumed task starts at the count already done; the bar is taken down while the count is
    // set and then drawn again.
    if (p.resume) {
        r.bar.Hide();
        r.bar.SetCurrentCount(static_cast<uint32_t>(p.done));
        r.bar.Show();
    }
    if (p.task == NtTask::kDriveSearch) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%10lu of%10lu", kSectorNo,
                      static_cast<unsigned long>(p.first), static_cast<unsigned long>(p.last));
        WriteText(22, kTextCol, text);
        WriteText(24, kTextCol, kFound);
    }
}

void NtScreenReporter::ProgressStep(uint64_t units)
{
    Running *r = Top();
    if (!r || units == 0) return;
    // A long step (a hole of a sparse disk passed over) raises the count at
    // once; the Update after it draws what the raise added.
    const uint64_t to = std::min<uint64_t>(uint64_t(r->bar.m_dwCurrentCount) + units - 1,
                                           r->bar.m_dwTotalJobCount);
    // One unit is left for Update, which alone handles a step of one. From count 40, a step of 10
    // sets 49 before Update; with a total of 45 it stops at 45.
    if (units > 1) r->bar.SetCurrentCount(static_cast<uint32_t>(to));
    r->bar.Update();
}

void NtScreenReporter::ProgressSector(uint64_t sector)
{
    Running *r = Top();
    if (!r) return;
    char text[32];
    if (r->task.task == NtTask::kRecordScan) {
        std::snprintf(text, sizeof text, "%9lu of %9lu", static_cast<unsigned long>(sector),
                      static_cast<unsigned long>(r->task.last));
        // sizeof counts the NUL, so one is taken off to land on the cell right after the label:
        // column 10 + 18 = 28.
        WriteText(24, kTextCol + static_cast<int>(sizeof kSearching - 1), text);
    } else if (r->task.task == NtTask::kDriveSearch) {
        *PutRight(text, sector, 10) = 0;
        WriteText(22, kTextCol + static_cast<int>(sizeof kSectorNo - 1), text);
    }
}

void NtScreenReporter::ProgressFound(uint32_t count, uint64_t at)
{
    char text[32];
    std::snprintf(text, sizeof text, "%3d at %10lu", static_cast<int>(count),
                  static_cast<unsigned long>(at));
    WriteText(24, kTextCol + static_cast<int>(sizeof kFound - 1), text);
}

void NtScreenReporter::ProgressEnd()
{
    Running *r = Top();
    if (!r) return;
    switch (r->task.task) {
    case NtTask::kPlain:
        break;
    case NtTask::kRecordScan:
        clrwin(24, kTextCol, 24, 58, kTextAttr, ' ');
        break;
    case NtTask::kDriveSearch:
        r->bar.Hide();
        clrwin(21, kTextCol, 24, 60, kTextAttr, ' ');
        break;
    }
    // The bar is taken down before pop_back, which destroys the object holding it.
    r->bar.DestroyObject();
    m_running.pop_back();
}

bool NtScreenReporter::StopWanted(const char *question)
{
    if (question) return EscConfirmed(question);
    // KbHit comes first so that the read can't block. A waiting key is consumed even when it isn't
    // Esc.
    return KbHit() && KbGetch() == kKeyEsc;
}

NtScreenReporter &ScreenReporter()
{
    // Created on the first call and shared by all callers, so they also share one stack of running
    // tasks.
    static NtScreenReporter reporter;
    return reporter;
}

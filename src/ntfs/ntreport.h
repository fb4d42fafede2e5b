// What the volume engine tells the program that uses it, and asks it: the
// messages of opening and loading a volume (an error, or a notice of several
// lines), and the progress of its long operations with a way for the user to
// stop them. The engine never draws, reads a key or writes a file: a front
// end implements this, once for the screen (the boxes and progress bars the
// user knows) and once for runs without one (a line per message on stderr).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The messages the engine gives.
enum class NtNotice : uint8_t {
    kError,              // a failure (one line: its text)
    kPastEndOfDisk,      // a partition reaches past the disk's end (what, the partition, the disk)
    kLostSearchStopped,  // the search for lost directories was stopped (the lines of its warning)
};

// The long operations, each with a progress bar of its own.
enum class NtTask : uint8_t {
    kPlain,        // a bar with its caption
    kRecordScan,   // the scan of a partition for FILE records: a bar and the sector reached
    kDriveSearch,  // the search of a disk for volumes: a bar, the sector reached and the volumes found
};

struct NtProgress {
    NtTask task = NtTask::kPlain;
    const char *caption = "";
    uint64_t total = 0;       // units of work
    uint64_t done = 0;        // units already done (with resume)
    bool resume = false;      // the bar goes on from `done`
    bool shiftUp = false;     // the caption a row higher (the drive search)
    bool inExplorer = false;  // shown in the explorer (its bottom row), not on the opening screen
    uint64_t first = 0;       // a scan: the first sector looked at
    uint64_t last = 0;        // a scan: the sector it goes up to
};

class NtReporter {
public:
    virtual ~NtReporter() = default;
    // A message the user must see; lines as the message box shows them.
    virtual void Tell(NtNotice kind, const std::vector<std::string> &lines) = 0;
    // A long operation begins, moves on by `units`, and ends.
    virtual void ProgressBegin(const NtProgress &p) = 0;
    virtual void ProgressStep(uint64_t units = 1) = 0;
    virtual void ProgressEnd() = 0;
    // A scan has reached `sector` (kRecordScan, kDriveSearch).
    virtual void ProgressSector(uint64_t sector) = 0;
    // The drive search has found `count` volumes, the last one at `at`.
    virtual void ProgressFound(uint32_t count, uint64_t at) = 0;
    // Whether the user wants the operation to stop now: a stop key pressed
    // and, when question is given, confirmed.
    virtual bool StopWanted(const char *question) = 0;
};

// For runs without a screen: each message as one line on stderr (its lines
// joined by blanks), no progress, never a stop.
class NtLineReporter : public NtReporter {
public:
    void Tell(NtNotice kind, const std::vector<std::string> &lines) override;
    void ProgressBegin(const NtProgress &) override {}
    void ProgressStep(uint64_t) override {}
    void ProgressEnd() override {}
    void ProgressSector(uint64_t) override {}
    void ProgressFound(uint32_t, uint64_t) override {}
    bool StopWanted(const char *) override { return false; }
};

// The reporter a volume uses until it is given one: a line reporter.
NtReporter &NtDefaultReporter();

// The lines of the notice that a partition of partitionSectors reaches past
// the end of a disk of diskSectors.
std::vector<std::string> NtPastEndOfDiskLines(uint64_t partitionSectors, uint64_t diskSectors);

// A long operation for the span of a scope: begun when made, ended when gone
// (on every way out of the operation).
class NtProgressScope {
public:
    NtProgressScope(NtReporter &r, const NtProgress &p) : r_(r) { r_.ProgressBegin(p); }
    ~NtProgressScope() { r_.ProgressEnd(); }
    NtProgressScope(const NtProgressScope &) = delete;
    NtProgressScope &operator=(const NtProgressScope &) = delete;
    void Step(uint64_t units = 1) { r_.ProgressStep(units); }

private:
    NtReporter &r_;
};

// The engine's messages and progress on the screen, as the user knows them:
// messages in boxes, each long operation with its bar (on the opening screen,
// or in the explorer's bottom row), the scans with their counters, and Esc
// to stop, confirmed where the operation asks.
#pragma once
#include <memory>
#include <vector>

#include "ntfs/ntreport.h"
#include "ui/progress.h"

class NtScreenReporter : public NtReporter {
public:
    void Tell(NtNotice kind, const std::vector<std::string> &lines) override;
    void ProgressBegin(const NtProgress &p) override;
    void ProgressStep(uint64_t units = 1) override;
    void ProgressEnd() override;
    void ProgressSector(uint64_t sector) override;
    void ProgressFound(uint32_t count, uint64_t at) override;
    bool StopWanted(const char *question) override;

private:
    // The operations under way, the innermost last, each with its bar.
    struct Running {
        NtProgress task;
        CProgressEx bar;
    };
    std::vector<std::unique_ptr<Running>> m_running;
    Running *Top() { return m_running.empty() ? nullptr : m_running.back().get(); }
};

// The reporter every volume shown on the screen uses.
NtScreenReporter &ScreenReporter();

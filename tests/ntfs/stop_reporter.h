// A reporter for the engine's tests: messages as lines on stderr, as runs
// without a screen have them, and a stop wanted at one poll of a long
// operation (the question it confirms written on stderr too).
#pragma once
#include <cstdio>

#include "ntfs/ntreport.h"

namespace nttest {

class StoppingReporter : public NtLineReporter {
public:
    // Stops at the stopAt-th poll (1 = the first); 0 never stops.
    explicit StoppingReporter(int stopAt = 1) : stopAt_(stopAt) {}
    bool StopWanted(const char *question) override
    {
        if (++polls_ != stopAt_) return false;
        if (question) std::fprintf(stderr, "%s\n", question);
        return true;
    }
    int Polls() const { return polls_; }

private:
    int stopAt_;
    int polls_ = 0;
};

}  // namespace nttest

// The progress of `--save` on a terminal: one line on stderr, rewritten in
// place (at most about ten times a second) with the files and bytes done of
// the total, the rate and the path being written, cut to the terminal's
// width; taken away before anything else is written there.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "save/session.h"

class ProgressLine : public LineSaveReporter {
public:
    // The totals of the save; shown only when on (stderr a terminal).
    ProgressLine(bool on, uint64_t files, uint64_t bytes);
    ~ProgressLine() override;
    void Error(const std::string &text) override;
    void Directory(const std::string &path) override;
    void File(const std::string &name) override;
    void Wrote(uint64_t bytes) override;
    void FileDone() override;
    // Takes the line away (before the summary).
    void Clear();
    // The line as it would be shown at `seconds` into the save, `width`
    // columns wide.
    std::string Text(double seconds, int width) const;

private:
    void Show(bool now);

    bool m_on;
    uint64_t m_files, m_bytes, m_filesDone = 0, m_bytesDone = 0;
    std::string m_dir, m_file;
    bool m_shown = false;
    int m_width;
    std::chrono::steady_clock::time_point m_start, m_last;
};

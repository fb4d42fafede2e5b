// A save on the screen: the framed save window (the directory being filled
// as its caption, the file being saved, the file's bar), errors in boxes,
// and Esc (skip the file) and Ctrl-End (abort the save) read between pieces.
#pragma once
#include <string>

#include "save/session.h"
#include "ui/progwind.h"

class SaveWindow : public SaveReporter {
public:
    // Opens the window: row 10, column 5, 70 x 5, with its help line.
    SaveWindow();
    ~SaveWindow() override;
    void Error(const std::string &text) override;
    void Directory(const std::string &path) override;
    void File(const std::string &name) override;
    void FileBegin(uint64_t sectors) override;
    void FileStep(uint64_t sectors) override;
    void FileEnd() override;
    Key Poll() override;

private:
    MessageWindowWithProgressBar m_win;
    std::string m_caption;  // (the window keeps a pointer to it)
};

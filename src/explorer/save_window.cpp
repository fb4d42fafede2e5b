/*
 * Keeps one window open for the object's lifetime, turns the save code's reports into its caption,
 * file line and bar, and lets Poll pick up a skip or abort key without waiting for one.
 */
#include "explorer/save_window.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "ui/msgbox.h"

SaveWindow::SaveWindow()
{
    m_win.Create(10, 5, 0xF9, 0x7F, 0x0E, 5, 70, "Esc - Skip File \xB3 Ctrl-End - Abort");
    m_win.Show();
}

SaveWindow::~SaveWindow() { m_win.CloseWindow(); }

void SaveWindow::Error(const std::string &text) { ErrorBox(text.c_str()); }

void SaveWindow::Directory(const std::string &path)
{
    m_caption = path;
    m_win.SetInitMessage(m_caption.c_str());
}

void SaveWindow::File(const std::string &name) { m_win.PrintMessage(name.c_str(), 2); }

void SaveWindow::FileBegin(uint64_t sectors)
{
    // The bar counts in 32 bits, so a larger number is held at the maximum instead of wrapping to
    // a small one.
    m_win.InitProgBar(uint32_t(std::min<uint64_t>(sectors, 0xFFFFFFFFu)));
}

void SaveWindow::FileStep(uint64_t sectors)
{
    m_win.UpdateProgressBy(uint32_t(std::min<uint64_t>(sectors, 0xFFFFFFFFu)));
}

void SaveWindow::FileEnd() { m_win.InitProgBar(0); }

SaveReporter::Key SaveWindow::Poll()
{
    if (!KbHit()) return Key::kNone;
    const int c = KbGetch();
    if (c == kKeyEsc) return Key::kSkipFile;
    // An extended key arrives as 0 followed by its scan code. The second read also removes the
    // scan code of other extended keys.
    if (c == 0 && KbGetch() == kScanCtrlEnd) return Key::kAbort;
    return Key::kNone;
}

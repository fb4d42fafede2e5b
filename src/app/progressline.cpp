#include "app/progressline.h"

#include <cstdio>

#include "platform/ttyline.h"

namespace {

// A byte count as a person reads it: "512 B", "3.4 MiB", "1.2 GiB".
std::string Bytes(double v)
{
    static const char *const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    int u = 0;
    while (v >= 1024 && u < 5) {
        v /= 1024;
        u++;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u ? "%.1f %s" : "%.0f %s", v, kUnits[u]);
    return buf;
}

// The number of characters (code points) of UTF-8 text.
size_t Chars(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The last `max` characters of a UTF-8 path, with "..." before them when
// it was cut (the end of a path says most about where the save is).
std::string Tail(const std::string &s, size_t max)
{
    if (Chars(s) <= max) return s;
    if (max <= 3) return std::string(max, '.');
    size_t keep = max - 3, at = s.size();
    while (at > 0 && keep > 0) {
        at--;
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) keep--;
    }
    return "..." + s.substr(at);
}

// (Control characters of a name never reach the terminal.)
std::string Printable(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

ProgressLine::ProgressLine(bool on, uint64_t files, uint64_t bytes)
    : m_on(on), m_files(files), m_bytes(bytes), m_width(on ? DosStderrColumns() : 80),
      m_start(std::chrono::steady_clock::now()), m_last(m_start)
{
}

ProgressLine::~ProgressLine() { Clear(); }

std::string ProgressLine::Text(double seconds, int width) const
{
    char head[160];
    const double rate = seconds > 0 ? double(m_bytesDone) / seconds : 0;
    std::snprintf(head, sizeof head, "%llu/%llu files, %s/%s, %s/s ",
                  static_cast<unsigned long long>(m_filesDone),
                  static_cast<unsigned long long>(m_files), Bytes(double(m_bytesDone)).c_str(),
                  Bytes(double(m_bytes)).c_str(), Bytes(rate).c_str());
    std::string line = head;
    // (one column is left free: a line that fills the terminal wraps on some)
    const size_t room = width > 1 ? size_t(width - 1) : 0;
    if (line.size() >= room) return line.substr(0, room);
    return line + Tail(Printable(m_dir + m_file), room - line.size());
}

void ProgressLine::Show(bool now)
{
    if (!m_on) return;
    const auto t = std::chrono::steady_clock::now();
    if (!now && m_shown && t - m_last < std::chrono::milliseconds(100)) return;
    m_last = t;
    const double seconds = std::chrono::duration<double>(t - m_start).count();
    const std::string text = "\r" + Text(seconds, m_width) + "\033[K";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    m_shown = true;
}

void ProgressLine::Clear()
{
    if (!m_shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}

void ProgressLine::Error(const std::string &text)
{
    Clear();
    LineSaveReporter::Error(text);
}

void ProgressLine::Directory(const std::string &path)
{
    m_dir = path;
    if (!m_dir.empty() && m_dir.back() != '/') m_dir += '/';
}

void ProgressLine::File(const std::string &name)
{
    // ("Saving file NAME": the name alone is shown after the directory)
    static const std::string kPrefix = "Saving file ";
    m_file = name.compare(0, kPrefix.size(), kPrefix) == 0 ? name.substr(kPrefix.size()) : name;
    Show(false);
}

void ProgressLine::Wrote(uint64_t bytes)
{
    m_bytesDone += bytes;
    Show(false);
}

void ProgressLine::FileDone()
{
    m_filesDone++;
    Show(false);
}

#include "ui/pathdlg.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/cp437.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "ui/input.h"
#include "ui/msgbox.h"
#include "ui/screen.h"

namespace {

constexpr uint8_t kBoxAttr = 0x70;
constexpr uint8_t kTitleAttr = 0x07;
constexpr uint8_t kPaneAttr = 0x1F;
constexpr uint8_t kBarAttr = 0x0F;
constexpr uint8_t kButtonAttr = 0x4F;
constexpr int kPaneRows = 8;
constexpr int kBarCells = 14;

// A name as the screen shows it: UTF-8 decoded into code page 437, '_' for
// a character it lacks, for a control code and for each byte that is not
// part of a valid UTF-8 sequence.
std::string ShowName(const char *name)
{
    std::string out;
    const auto *s = reinterpret_cast<const unsigned char *>(name);
    const size_t n = std::strlen(name);
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out += (b >= 0x20 && b < 0x7F) ? char(b) : '_';
            ++i;
            continue;
        }
        int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        if (b >= 0xF5) len = 0;
        char32_t u = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool ok = len != 0 && i + size_t(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else u = (u << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if (ok && ((len == 3 && u < 0x800) || (len == 4 && (u < 0x10000 || u > 0x10FFFF)) ||
                   (u >= 0xD800 && u <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += '_';
            ++i;
            continue;
        }
        const int c = UnicodeToCp437(u);
        out += c >= 0x80 ? char(c) : '_';
        i += size_t(len);
    }
    return out;
}

// The directory part of a path, with a trailing '/': "/a/b/x.txt" gives
// "/a/b/", "/a/b" gives "/a/". A relative path is taken from cwd.
std::string DirectoryOf(const std::string &path, const std::string &cwd)
{
    std::string p = path;
    if (p.empty() || p[0] != '/') p = cwd + p;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string("/") : p.substr(0, slash + 1);
}

// One of the three panes: its names, the current one and the row it is
// shown on (the current name is only meaningful when there are names).
struct Pane {
    std::vector<std::string> names;
    size_t cur = 0;
    int row = 0;
    int left = 0, right = 0;  // frame columns
    int textCol = 0;
    bool shown = false;

    bool Empty() const { return names.empty(); }
    // The current name, or null when the pane has none.
    const char *Current() const { return names.empty() ? nullptr : names[cur].c_str(); }
};

enum { kFilePane = 0, kDirPane = 1, kDrivePane = 2, kFirstButton = 3 };

class PathChooser {
public:
    PathChooser(const char *title, bool dirsOnly, const char *pattern, const tagButtonInfo *buttons,
                int nButtons);
    PathChooser(const PathChooser &) = delete;
    PathChooser &operator=(const PathChooser &) = delete;

    int Run(std::string &path);

private:
    void Build(const std::string &dir);
    void ChooseCurrentDrive();
    void FocusFirstPaneWithEntries();
    void DrawFrame();
    void DrawPanes();
    void DrawPane(const Pane &p);
    void DrawEntry(const Pane &p, int row, const char *name, uint8_t attr);
    void DrawPathLine();
    void MoveFocus(int step);
    void MoveInPane(Pane &p, int step);
    bool JumpInPane(Pane &p, char ch);
    bool JumpToDrive(char ch);
    void EnterDirectory(const char *name);
    void EnterDrive(const char *drive);
    void Open(const std::string &path);
    void LoadDrives();
    void DrawButtons();
    void FocusFirstPaneOrButton();
    bool EnterCurrent(Pane &p);
    int PressOk();
    int PressEnter(Pane *p, bool &redraw);
    bool RunButtonAction();
    // One key; the dialog's result, 0 while it goes on.
    int HandleKey(int key, bool extended, Pane *p, bool &redraw);
    bool IsPane(int slot) const { return slot < kFirstButton; }

    const char *m_pTitle;
    bool m_bDirsOnly;
    std::string m_pattern;
    std::vector<tagButtonInfo> m_buttons;
    std::vector<PushButton> m_pushButtons;
    int m_W, m_T, m_L, m_C, m_R;
    std::string m_dir;  // the working directory, with a trailing '/'
    Pane m_panes[3];
    std::vector<const char *> m_driveStrings;  // the drive pane's names, for the jump
    int m_focus = kFilePane;
    int m_matched = 0;  // letters of a first-letter jump typed so far
};

PathChooser::PathChooser(const char *title, bool dirsOnly, const char *pattern,
                         const tagButtonInfo *buttons, int nButtons)
    : m_pTitle(title ? title : ""), m_bDirsOnly(dirsOnly), m_pattern(pattern ? pattern : "*.*")
{
    static const tagButtonInfo kOkCancel[] = {{nullptr, "  Ok  "}, {nullptr, "Cancel"}};
    if (!buttons || nButtons < 2) {
        buttons = kOkCancel;
        nButtons = 2;
    }
    m_buttons.assign(buttons, buttons + nButtons);
    m_W = dirsOnly ? 42 : 60;
    m_T = (NoOfRows - 18) / 2;
    m_L = (NoOfCols - m_W) / 2;
    m_C = dirsOnly ? 0 : 18;
    m_R = m_T + 4;
    Pane &f = m_panes[kFilePane], &d = m_panes[kDirPane], &v = m_panes[kDrivePane];
    f.left = m_L + 2, f.right = m_L + 18, f.textCol = m_L + 3, f.shown = !dirsOnly;
    d.left = m_L + 2 + m_C, d.right = m_L + 18 + m_C, d.textCol = m_L + 3 + m_C, d.shown = true;
    v.left = m_L + 21 + m_C, v.right = m_L + 38 + m_C, v.textCol = m_L + 22 + m_C, v.shown = true;
}

// Lists dir into the file and directory panes (the file pane through the
// pattern) and finds the drive that holds it.
void PathChooser::Build(const std::string &dir)
{
    m_dir = dir;
    Pane &f = m_panes[kFilePane], &d = m_panes[kDirPane];
    MakeDirList(m_dir + "*.*", f.names, d.names, m_bDirsOnly ? 1 : 0);
    if (!m_bDirsOnly && m_pattern.compare(0, 3, "*.*") != 0) {
        // The pattern filters the files only; every subdirectory stays.
        std::vector<std::string> patternDirs;
        MakeDirList(m_dir + m_pattern, f.names, patternDirs, 0);
    }
    SortFiles(f.names);
    SortFiles(d.names);
    for (Pane *p : {&f, &d}) {
        p->cur = 0;
        p->row = 0;
    }
    ChooseCurrentDrive();
}

// The current drive is the one with the longest mount point that holds the
// working directory; the root always does.
void PathChooser::ChooseCurrentDrive()
{
    Pane &v = m_panes[kDrivePane];
    int best = -1, bestLen = -1;
    for (size_t k = 0; k < v.names.size(); ++k) {
        const std::string &mp = v.names[k];
        const bool holds = mp == "/" || m_dir.compare(0, mp.size() + 1, mp + "/") == 0;
        if (holds && int(mp.size()) > bestLen) {
            best = int(k);
            bestLen = int(mp.size());
        }
    }
    v.cur = best > 0 ? size_t(best) : 0;
    v.row = std::min(std::max(best, 0), kPaneRows - 1);
}

// The focus goes to the file pane, or the directory pane when there are no
// files, or the drive pane when there are no directories either; with no
// entries anywhere, to the first button.
void PathChooser::FocusFirstPaneWithEntries()
{
    for (int s = kFilePane; s <= kDrivePane; ++s)
        if (!m_panes[s].Empty()) {
            m_focus = s;
            return;
        }
    m_focus = kFirstButton;
}

void PathChooser::DrawFrame()
{
    clrwin(m_T, m_L, m_T + 18, m_L + m_W, kBoxAttr, ' ');
    box(m_T, m_L, m_T + 18, m_L + m_W, kBoxAttr, 2, 1);
    const int len = std::min<int>(int(std::strlen(m_pTitle)), m_W);
    writestrng(m_T, m_L + (m_W - len) / 2, kTitleAttr, m_pTitle, len);
}

void PathChooser::DrawEntry(const Pane &p, int row, const char *name, uint8_t attr)
{
    char cells[kBarCells];
    std::memset(cells, ' ', sizeof cells);
    if (name) {
        const std::string s = ShowName(name);
        std::memcpy(cells, s.data(), std::min<size_t>(s.size(), kBarCells));
    }
    writestrng(m_R + row, p.textCol, attr, cells, kBarCells);
}

// A pane is drawn from the node shown on its top row, so its current entry
// stays on the row its bar is drawn on.
void PathChooser::DrawPane(const Pane &p)
{
    clrwin(m_R - 1, p.left, m_R + kPaneRows, p.right, kPaneAttr, ' ');
    box(m_R - 1, p.left, m_R + kPaneRows, p.right, kPaneAttr, 2, 0);
    size_t n = p.cur - std::min(size_t(std::max(p.row, 0)), p.cur);
    for (int r = 0; r < kPaneRows && n < p.names.size(); ++r, ++n)
        DrawEntry(p, r, p.names[n].c_str(), kPaneAttr);
}

void PathChooser::DrawPathLine()
{
    const std::string s = ShowName(m_dir.c_str());
    writestrng(m_T + 14, m_L + 2, kBoxAttr, s.data(), std::min<int>(int(s.size()), m_W - 5));
}

void PathChooser::DrawPanes()
{
    for (const Pane &p : m_panes)
        if (p.shown) DrawPane(p);
    clrwin(m_T + 14, m_L + 2, m_T + 14, m_L + m_W - 1, kBoxAttr, ' ');
    if (!m_bDirsOnly) writestrng(m_T + 2, m_panes[kFilePane].textCol, kBoxAttr, "Files:", 6);
    writestrng(m_T + 2, m_panes[kDirPane].textCol, kBoxAttr, "Directories:", 12);
    writestrng(m_T + 2, m_panes[kDrivePane].textCol, kBoxAttr, "Drives:", 7);
}

// Tab (+1) and Shift+Tab (-1): over the panes that have entries and the
// buttons, round the end.
void PathChooser::MoveFocus(int step)
{
    const int slots = kFirstButton + int(m_buttons.size());
    if (!IsPane(m_focus)) m_pushButtons[size_t(m_focus - kFirstButton)].ActivateButton(0);
    do {
        m_focus = (m_focus + step + slots) % slots;
    } while (IsPane(m_focus) && m_panes[m_focus].Empty());
    if (IsPane(m_focus)) {
        SetCursor(8, 9);
    } else {
        m_pushButtons[size_t(m_focus - kFirstButton)].ActivateButton(1);
        SetCursor(32, 9);
    }
    m_matched = 0;
}

void PathChooser::MoveInPane(Pane &p, int step)
{
    if (step > 0 ? p.cur + 1 >= p.names.size() : p.cur == 0) return;
    p.cur = step > 0 ? p.cur + 1 : p.cur - 1;
    const int right = p.textCol + kBarCells - 1;
    if (step > 0 && p.row == kPaneRows - 1) {
        movetext(p.textCol, m_R + 1, right, m_R + kPaneRows - 1, p.textCol, m_R);
        DrawEntry(p, p.row, p.Current(), kPaneAttr);
    } else if (step < 0 && p.row == 0) {
        movetext(p.textCol, m_R, right, m_R + kPaneRows - 2, p.textCol, m_R + 1);
        DrawEntry(p, p.row, p.Current(), kPaneAttr);
    } else {
        p.row += step;
    }
}

bool PathChooser::JumpInPane(Pane &p, char ch)
{
    const size_t found = LocateChar(p.names, p.cur, ch, m_matched);
    if (found == kNoName) return false;
    ++m_matched;
    p.cur = found;
    p.row = 0;
    return true;
}

// A drive is found by the first character of its mount point after the
// leading '/', in either case. The search starts after the current drive and
// goes round, so the same key steps through every drive with that letter.
bool PathChooser::JumpToDrive(char ch)
{
    Pane &v = m_panes[kDrivePane];
    const int drives = int(m_driveStrings.size());
    if (drives == 0) return false;
    const int cur = int(v.cur);
    const char cases[2] = {char(std::toupper(uint8_t(ch))), char(std::tolower(uint8_t(ch)))};
    int found = -1;
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
        const int from = pass == 0 ? cur + 1 : 0;
        const int to = pass == 0 ? drives : cur + 1;
        for (char c : cases) {
            if (from >= to) continue;
            const uint8_t i =
                SearchCharInStringList(m_driveStrings.data() + from, c, 1, uint8_t(to - from));
            if (i != 255 && (found < 0 || from + i < found)) found = from + i;
        }
    }
    if (found < 0) return false;
    const int top = cur - v.row;
    v.cur = size_t(found);
    v.row = found >= top && found < top + kPaneRows ? found - top : 0;
    return true;
}

void PathChooser::EnterDirectory(const char *name)
{
    std::string dir = m_dir;
    if (std::strcmp(name, "..") == 0) {
        if (dir.size() <= 1) return;
        dir.pop_back();
        dir.erase(dir.rfind('/') + 1);
    } else {
        dir += name;
        dir += '/';
    }
    Build(dir);
}

void PathChooser::EnterDrive(const char *drive)
{
    std::string dir = drive;
    if (dir.empty() || dir.back() != '/') dir += '/';
    Build(dir);
}

// Where the chooser opens: the directory of path, else the current
// directory, else the first drive when neither can be listed.
void PathChooser::Open(const std::string &path)
{
    std::string cwd;
    const bool haveCwd = DosGetCurrentDir(cwd);
    // Without a current directory a relative path is taken from the root.
    const std::string start =
        path.empty() ? cwd : DirectoryOf(path, haveCwd ? cwd : std::string(1, '/'));
    LoadDrives();
    if (!start.empty()) Build(start);
    const Pane &v = m_panes[kDrivePane];
    if (start.empty() || (m_panes[kFilePane].Empty() && m_panes[kDirPane].Empty()))
        EnterDrive(v.Empty() ? "/" : v.names[0].c_str());
}

// The drives; when memory is short for them, the pane has none.
void PathChooser::LoadDrives()
{
    Pane &v = m_panes[kDrivePane];
    uint8_t count = 0;
    NoOfDisks(count, v.names);
    try {
        m_driveStrings = GetLogicalDrivesStrings(count, v.names);
    } catch (const std::bad_alloc &) {
        v.names.clear();
    }
}

void PathChooser::DrawButtons()
{
    // Buttons are 8 cells wide (a caption of 6 between the focus arrows), a
    // longer caption widens its own button; two cells between buttons, the
    // row centred in the box.
    const int n = int(m_buttons.size());
    m_pushButtons.resize(size_t(n));
    std::vector<int> widths(static_cast<size_t>(n));
    int total = -2;
    for (int j = 0; j < n; ++j) {
        widths[size_t(j)] = std::max(8, int(std::strlen(m_buttons[size_t(j)].pCaption)) + 2);
        total += widths[size_t(j)] + 2;
    }
    int col = m_L + (m_W - total) / 2;
    for (int j = 0; j < n; ++j) {
        m_pushButtons[size_t(j)].Create(m_T + 16, col, widths[size_t(j)],
                                        m_buttons[size_t(j)].pCaption, kButtonAttr);
        m_pushButtons[size_t(j)].ShowButton();
        col += widths[size_t(j)] + 2;
    }
}

// The focus on the first pane with entries, else on the first button.
void PathChooser::FocusFirstPaneOrButton()
{
    FocusFirstPaneWithEntries();
    if (!IsPane(m_focus)) {
        m_pushButtons[0].ActivateButton(1);
        SetCursor(32, 9);
    }
}

// Enter on the directory or the drive pane: into its current entry ("."
// stays where it is). A pane left without entries gives up the focus.
// False when nothing changed.
bool PathChooser::EnterCurrent(Pane &p)
{
    if (m_focus == kDirPane) {
        if (std::strcmp(p.Current(), ".") == 0) return false;
        EnterDirectory(p.Current());
    } else {
        EnterDrive(p.Current());
    }
    if (m_panes[m_focus].Empty()) FocusFirstPaneOrButton();
    return true;
}

// Ok accepts when there is something to accept: a directory, or a file in
// the file pane. Without a file, the focus goes back to the panes.
int PathChooser::PressOk()
{
    if (m_bDirsOnly || !m_panes[kFilePane].Empty()) return kKeyEnter;
    if (!m_panes[kDirPane].Empty() || !m_panes[kDrivePane].Empty()) {
        m_pushButtons[0].ActivateButton(0);
        m_focus = !m_panes[kDirPane].Empty() ? kDirPane : kDrivePane;
        SetCursor(8, 9);
    }
    return 0;
}

// A further button. An action that names a directory it made in the
// working directory has the chooser enter it, with the focus on Ok, so that
// Ok then chooses it. True when the panes are to be drawn again.
bool PathChooser::RunButtonAction()
{
    const size_t j = size_t(m_focus - kFirstButton);
    const tagButtonInfo &b = m_buttons[j];
    if (b.pAction) {
        const std::string made = b.pAction(m_dir);
        SetCursor(32, 9);  // the focus is still on a button
        if (made.empty()) return false;
        EnterDirectory(made.c_str());
        m_pushButtons[j].ActivateButton(0);
        m_focus = kFirstButton;
        m_pushButtons[0].ActivateButton(1);
        return true;
    }
    if (!b.pCallback) return false;
    const char *drive = m_panes[kDrivePane].Current();
    b.pCallback(m_panes[kFilePane].Current(), m_panes[kDirPane].Current(), drive ? drive : "",
                m_dir.c_str());
    return false;
}

int PathChooser::PressEnter(Pane *p, bool &redraw)
{
    m_matched = 0;
    if (m_focus == kFilePane) return kKeyEnter;
    if (m_focus == kDirPane || m_focus == kDrivePane) {
        if (EnterCurrent(*p)) redraw = true;
        return 0;
    }
    if (m_focus == kFirstButton) return PressOk();
    if (m_focus == kFirstButton + 1) return kKeyEsc;
    if (RunButtonAction()) redraw = true;
    return 0;
}

int PathChooser::HandleKey(int key, bool extended, Pane *p, bool &redraw)
{
    if (extended) {
        m_matched = 0;
        if (key == kScanShiftTab) MoveFocus(-1);
        else if (p && (key == kScanUp || key == kScanDown)) MoveInPane(*p, key == kScanUp ? -1 : 1);
        return 0;
    }
    if (key == kKeyTab) {
        MoveFocus(1);
    } else if (key == kKeyEsc) {
        return kKeyEsc;
    } else if (key == kKeyEnter) {
        return PressEnter(p, redraw);
    } else if (p && key < 0x80 && std::isalnum(key)) {
        const char ch = char(std::toupper(key));
        if (m_focus == kDrivePane ? JumpToDrive(ch) : JumpInPane(*p, ch)) redraw = true;
    }
    return 0;
}

int PathChooser::Run(std::string &path)
{
    SetBlink(0);
    SetCursor(8, 9);
    Open(path);

    CScreenArea saved(m_L, m_T, m_L + m_W + 2, m_T + 19);
    DrawFrame();
    DrawButtons();
    FocusFirstPaneOrButton();

    int result = 0;
    bool redraw = true;
    while (!result) {
        if (redraw) {
            DrawPanes();
            redraw = false;
        }
        Pane *p = IsPane(m_focus) ? &m_panes[m_focus] : nullptr;
        if (p) DrawEntry(*p, p->row, p->Current(), kBarAttr);
        DrawPathLine();
        if (p) SetCursorPos(m_R + p->row, p->textCol + m_matched);
        int key = KbGetch();
        const bool extended = key == 0;
        if (extended) key = KbGetch();
        if (p) DrawEntry(*p, p->row, p->Current(), kPaneAttr);
        result = HandleKey(key, extended, p, redraw);
    }

    if (result == kKeyEnter) {
        path = m_dir;
        if (!m_bDirsOnly && !m_panes[kFilePane].Empty()) path += m_panes[kFilePane].Current();
    }
    SetCursor(32, 9);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------

int GetFileName(std::string &path, const char *title, signed char dirsOnly, const char *pattern,
                const tagButtonInfo *buttons, uint8_t nButtons)
{
    PathChooser chooser(title, dirsOnly != 0, pattern, buttons, nButtons);
    return chooser.Run(path);
}

int GetFileName(std::string &path, const char *title, signed char dirsOnly)
{
    return GetFileName(path, title, dirsOnly, "*.*", nullptr, 0);
}

int ChangeSavePath(const std::string &start,
                   const std::function<bool(const std::string &)> &onSource)
{
    // The chooser opens on the directory of the path it is given: a start
    // without its trailing '/' would open on the one above.
    std::string path = start;
    if (!path.empty() && path.back() != '/') path += '/';
    // A directory made on the disk being read could take the very clusters
    // that are to be recovered.
    auto newDir = [&onSource](const std::string &dir) {
        if (onSource && onSource(dir)) {
            ErrorBox("This Directory Lies on the Disk Being Read: Nothing Is Made There");
            return std::string();
        }
        return MakeDirectoryIn(dir);
    };
    const tagButtonInfo buttons[] = {
        {nullptr, "  Ok  "}, {nullptr, "Cancel"}, {nullptr, "New Dir", newDir}};
    if (GetFileName(path, "Select Path for Saving Files", 1, "*.*", buttons, 3) == kKeyEsc)
        return 0;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!DosChangeDir(path)) {
        ErrorBox("Can not select specified path");
        return 0;
    }
    return 1;
}

namespace {

constexpr int kNewDirMax = 255;  // characters the name field takes
constexpr size_t kNameShown = 24;  // characters of a name an error box shows

// A typed name as a message shows it: cut to kNameShown characters.
std::string Shown(const std::string &typed)
{
    return typed.size() <= kNameShown ? typed : typed.substr(0, kNameShown - 3) + "...";
}

void NewDirError(const std::string &text)
{
    ErrorBox(text.c_str());
}

// Why `typed` cannot be the name of a new directory, or "".
std::string NameRefusal(const std::string &typed)
{
    if (typed.empty()) return "No Name Given for the New Directory";
    if (typed.find('/') != std::string::npos) return "A Directory Name Can not Hold \"/\"";
    if (typed == "." || typed == "..")
        return "\"" + typed + "\" Is Not a Name for a New Directory";
    return "";
}

}  // namespace

std::string MakeDirectoryIn(const std::string &dir)
{
    char typed[kNewDirMax + 1] = {};
    if (GetStringEx(0, 0, typed, "Enter the Name of the New Directory", kNewDirMax, 0x70,
                    " New Directory ") != kKeyEnter)
        return "";
    const std::string name = typed;
    if (const std::string why = NameRefusal(name); !why.empty()) {
        NewDirError(why);
        return "";
    }
    // The screen's characters as the file system's UTF-8.
    std::string utf8;
    for (const char c : name) utf8 += Cp437ToUtf8(uint8_t(c));
    const int fd = DosOpenTargetDir(dir);
    if (fd < 0) {
        NewDirError(std::string("Can not Open the Directory: ") + std::strerror(errno));
        return "";
    }
    std::string made;
    const long nameMax = DosNameMaxAt(fd);
    if (nameMax > 0 && utf8.size() > size_t(nameMax)) {
        NewDirError("Name Too Long: at Most " + std::to_string(nameMax) + " Bytes Here, Not " +
                    std::to_string(utf8.size()));
    } else if (!DosMakeDirAt(fd, utf8)) {
        const int err = errno;
        if (err == EEXIST) NewDirError(Shown(name) + " Already Exists");
        else NewDirError("Can not Make Directory " + Shown(name) + ": " + std::strerror(err));
    } else {
        made = utf8;
    }
    DosClose(fd);
    return made;
}

void MakeDirList(const std::string &searchPath, std::vector<std::string> &files,
                 std::vector<std::string> &dirs, signed char dirsOnly)
{
    files.clear();
    dirs.clear();
    const size_t slash = searchPath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : searchPath.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? searchPath : searchPath.substr(slash + 1);
    const bool root = dir.find_first_not_of('/') == std::string::npos && !dir.empty();
    DosFind find;
    DosFindData e;
    for (bool more = find.First(dir, pattern, e); more; more = find.Next(e)) {
        if (e.attrib & kDosAttrDirectory) {
            // The root has no way up, as on a DOS drive.
            if (e.name == "." || (root && e.name == "..")) continue;
            if (!AddItem(dirs, e)) break;
        } else {
            if (dirsOnly) continue;
            if (!AddItem(files, e)) break;
        }
    }
}

bool AddItem(std::vector<std::string> &names, const DosFindData &found)
{
    try {
        names.push_back(found.name);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

size_t LocateChar(const std::vector<std::string> &names, size_t start, char ch, int index)
{
    if (index < 0) return kNoName;
    const int want = std::toupper(uint8_t(ch));
    for (size_t n = start; n < names.size(); ++n) {
        const std::string s = ShowName(names[n].c_str());
        if (size_t(index) < s.size() && std::toupper(uint8_t(s[size_t(index)])) == want) return n;
    }
    return kNoName;
}

void SortFiles(std::vector<std::string> &names)
{
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
}

void NoOfDisks(uint8_t &count, std::vector<std::string> &drives)
{
    drives.clear();
    for (const std::string &mp : DosWritableMounts()) {
        if (drives.size() == 255) break;
        if (DosCanEnter(mp)) drives.push_back(mp);
    }
    count = uint8_t(drives.size());
}

std::vector<const char *> GetLogicalDrivesStrings(uint8_t count,
                                                  const std::vector<std::string> &drives)
{
    std::vector<const char *> strings;
    for (size_t k = 0; k < count && k < drives.size(); ++k) strings.push_back(drives[k].c_str());
    return strings;
}

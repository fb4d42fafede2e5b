// The explorer's long names: the long name of a list entry or a tree node
// in UTF-8, the long-name view of the panes (F6), the long name of the
// entry under the cursor in the hint area of row 25, and long names cut
// into the lines of a box.
#include <algorithm>
#include <cstring>

#include "explorer/explorer.h"
#include "platform/cp437.h"
#include "ui/screen.h"
#include "util/textcells.h"
#include "util/utf8.h"

namespace {

constexpr uint8_t kBottomAttr = 0x70;
constexpr int kHintCells = 52;  // row 25 up to the title

}  // namespace

std::string Cp437NameToUtf8(const char *name, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size && name[i]; ++i) out += Cp437ToUtf8(uint8_t(name[i]));
    return out;
}

std::vector<std::string> SplitUtf8Cells(const std::string &text, int cells)
{
    std::vector<std::string> out;
    std::string line;
    int used = 0;
    for (size_t i = 0; i < text.size();) {
        size_t next = i;
        const char32_t u = DecodeUtf8(text, next);
        const size_t n = next - i;
        const std::string_view cp(text.data() + i, n);
        const int w = std::max(CodePointCells(u), u < 0x20 ? 1 : 0);  // (a control shows as U+FFFD)
        // A character of no width (a combining mark) stays with the one it
        // marks; a wide one that would pass the end starts the next line.
        if (w > 0 && used + w > cells && !line.empty()) {
            out.push_back(line);
            line.clear();
            used = 0;
        }
        line += cp;
        used += w;
        i += n;
    }
    if (!line.empty() || out.empty()) out.push_back(line);
    return out;
}

std::string CExplorerDisplay::LongNameOf(const tagNTDIR &e) const
{
    // A lost directory's number is that of its missing record, which may
    // hold another file by now: it has no long name of its own.
    if (!m_pVolume || e.bIsHanging) return {};
    return m_pVolume->GetEntryLongNameUtf8(e);
}

std::string CExplorerDisplay::LongNameOf(const tagTree &t) const
{
    if (!m_pVolume || t.IsHanging || t.TreeLevel == 0) return {};  // (the root is "Root")
    // The pool entry the node was made from: its record, parent and 8.3 name.
    tagNTDIR e{};
    NtSetEntryName(e, std::string(t.bName, strnlen(t.bName, sizeof t.bName)));
    e.dwFileId = t.dwId;
    e.dwParentId = t.dwParentId;
    e.bAttribute = 0x10;
    e.bIsDeleted = t.bIsDeleted;
    return m_pVolume->GetEntryLongNameUtf8(e);
}

std::string CExplorerDisplay::ShownNameOf(const tagNTDIR &e) const
{
    std::string name = LongNameOf(e);
    if (!name.empty()) return name;
    name = Cp437NameToUtf8(e.bFileName, strnlen(e.bFileName, 8));
    if (strnlen(e.bExt, 3)) name += '.' + Cp437NameToUtf8(e.bExt, strnlen(e.bExt, 3));
    return name;
}

std::string CExplorerDisplay::ShownNameOf(const tagTree &t) const
{
    const std::string name = LongNameOf(t);
    return name.empty() ? Cp437NameToUtf8(t.bName, strnlen(t.bName, sizeof t.bName - 1)) : name;
}

void CExplorerDisplay::ToggleLongNameView()
{
    m_bLongNameView = !m_bLongNameView;
    // Both panes again in the other names; the hint area blank for the
    // label or the name the next pass writes there.
    RefreshTree();
    RefreshList();
    ShowHelp(nullptr);
}

void CExplorerDisplay::ShowCursorLongName()
{
    if (!m_bLongNameView) return;
    std::string name;
    if (m_CurrentView == 1) {
        if (m_dwListLength) name = ShownNameOf(m_CurrentListItem);
    } else {
        name = ShownNameOf(m_CurrentTreeItem);
    }
    writeutf8(25, 1, kBottomAttr, FitUtf8(name, kHintCells), kHintCells);
}

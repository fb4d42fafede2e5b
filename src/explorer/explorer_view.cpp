// A file's contents in the viewer: the bytes a save would write (holes and
// unreadable sectors as zeros, compressed units decompressed), read by
// offset as the viewer's rows need them, so a file of any size opens at once.
#include <cstring>
#include <string>

#include "explorer/explorer.h"
#include "ntfs/ntdata.h"
#include "platform/cp437.h"
#include "ui/msgbox.h"
#include "ui/viewer.h"

std::string FileViewerTitle(const tagNTDIR &e, const std::string &longName)
{
    std::string title = longName;
    if (title.empty()) {  // the 8.3 name, in code page 437 on the volume
        const size_t base = strnlen(e.bFileName, 8), ext = strnlen(e.bExt, 3);
        for (size_t i = 0; i < base; ++i) title += Cp437ToUtf8(uint8_t(e.bFileName[i]));
        if (ext) title += '.';
        for (size_t i = 0; i < ext; ++i) title += Cp437ToUtf8(uint8_t(e.bExt[i]));
    }
    if (e.bIsDeleted) title += e.bOverWritten ? " - deleted, overwritten" : " - deleted";
    return title;
}

void CExplorerDisplay::ViewContents()
{
    if (m_CurrentView != 1 || m_dwListLength == 0 || !m_pVolume) return;
    const tagNTDIR entry = m_CurrentListItem;
    if (entry.bAttribute & 0x10) return;
    NtDataReader reader(*m_pVolume);
    if (reader.Open(entry.dwFileId) != NtDataReader::OpenResult::kOk) {
        ErrorBox("The File's MFT Record Cannot be Read");
        return;
    }
    ViewerSource source;
    source.size = reader.Size();
    source.read = [&reader](uint64_t offset, uint8_t *buf, size_t n) {
        return reader.Read(offset, buf, n);
    };
    source.unreadable = [&reader] { return reader.UnreadableSectors(); };
    const std::string title = FileViewerTitle(entry, m_pVolume->GetEntryLongNameUtf8(entry));
    CTextViewer viewer;
    viewer.LoadSource(std::move(source), title.c_str());
    viewer.Run(0);
    viewer.Hide();
}

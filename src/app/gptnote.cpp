#include "app/gptnote.h"

#include <cstdio>

#include "disk/gpt.h"
#include "ui/msgbox.h"

void NoteBackupGptOnStderr(int gptCopy)
{
    if (gptCopy != kGptBackup)
        return;
    std::fputs("quorvel: the primary partition table is lost; the partitions are taken from"
               " the backup GPT at the end of the disk\n",
               stderr);
}

void NoteBackupGptOnScreen(int gptCopy)
{
    if (gptCopy != kGptBackup)
        return;
    // Placed as the box of a corrupt table is, centred over the dialogs'
    // column range; as wide as its longer line.
    static const char *const kLines[] = {"Primary Partition Table Lost",
                                         "Partitions Taken from the Backup GPT"};
    static const char *const kOk[] = {"  Ok  "};
    const int width = 36;
    MsgBox(8, (64 - width) / 2 + 1, kLines, kOk, 1, 0x70, 2, width, nullptr, 0);
}

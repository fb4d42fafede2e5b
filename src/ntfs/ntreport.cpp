/*
 * Joins a notice's lines into one stderr line, and words the past-end-of-disk notice for whichever
 * reporter shows it.
 */
#include "ntfs/ntreport.h"

#include <cstdio>

void NtLineReporter::Tell(NtNotice, const std::vector<std::string> &lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); i++) {
        if (i) text += ' ';
        text += lines[i];
    }
    text += '\n';
    std::fputs(text.c_str(), stderr);
}

NtReporter &NtDefaultReporter()
{
    // Built on the first call and shared by all callers, who must not delete it.
    static NtLineReporter reporter;
    return reporter;
}

std::vector<std::string> NtPastEndOfDiskLines(uint64_t partitionSectors, uint64_t diskSectors)
{
    // The longest text, with 20 and 16 digits, takes 62 bytes including its NUL.
    char part[64], disk[64];
    // Shifting by 11 divides by 2048 sectors per MB, rounding down: 4095 sectors show as 1 MB.
    std::snprintf(part, sizeof part, "Partition: %llu Sectors (%llu MB)",
                  static_cast<unsigned long long>(partitionSectors),
                  static_cast<unsigned long long>(partitionSectors >> 11));
    std::snprintf(disk, sizeof disk, "Disk: %llu Sectors (%llu MB)",
                  static_cast<unsigned long long>(diskSectors),
                  static_cast<unsigned long long>(diskSectors >> 11));
    return {"Partition Extends Beyond End of Disk", part, disk};
}

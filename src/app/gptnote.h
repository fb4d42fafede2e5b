// The note that a disk's partitions were taken from the backup copy of its
// GUID partition table (in the disk's last sector) because the primary copy,
// and maybe the master boot record before it, is damaged or gone. The table
// is only read, never repaired; the user is told once per listing, so that
// nobody takes the disk for healthy.
#pragma once

// `gptCopy` is what ReturnLogicalDrivesList reported (disk/gpt.h: kGptNoTable,
// kGptPrimary, kGptBackup); both functions do nothing unless it is kGptBackup.
// Call them once the walk has listed at least one partition.

// One line on stderr, for the scripted commands (--list, --save).
void NoteBackupGptOnStderr(int gptCopy);

// A box, "Primary Partition Table Lost" / "Partitions Taken from the Backup
// GPT" with "  Ok  ", shown before the "Logical Drives" dialog; it returns
// on any answer.
void NoteBackupGptOnScreen(int gptCopy);

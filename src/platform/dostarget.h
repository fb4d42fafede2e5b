// The directory a save writes into, reached through directory descriptors
// only: nothing below the directory the user chose is ever looked up by a
// path, a link is never followed, and nothing that exists is replaced.
//
// Also here: the one file a save is writing at a time, which a signal
// removes so that no cut file stays under a real name, and the interrupt
// signals of a save that runs without a terminal.
//
// Every failing call returns false (or -1) with errno set to the reason.
// Making directories, creating files and writing first offer EIO, ENOSPC,
// EDQUOT and EROFS to the critical-error hook (critical.h), as dosfiles.h
// does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A time for a file, seconds since 1970-01-01 UTC (negative before) and
// nanoseconds.
struct DosTime {
    int64_t sec = 0;
    long nsec = 0;
};

// The directory the user chose, links followed (the user named it); the
// descriptor or -1.
int DosOpenTargetDir(const std::string &path);
// Directory `name` inside parent, never through a link; -1 with ELOOP or
// ENOTDIR when name is a link or not a directory.
int DosOpenDirAt(int parent, const std::string &name);
// Makes directory `name` inside parent (mode 0777 less the umask); EEXIST
// when anything, a dangling link too, has that name.
bool DosMakeDirAt(int parent, const std::string &name);
// The longest name, in bytes, the file system of the open directory takes;
// -1 when it does not say.
long DosNameMaxAt(int dir);
// Whether the file system of the open directory takes every name a save
// gives (a Linux file system: ext2/3/4, XFS, Btrfs, tmpfs); false when it
// may refuse one (FAT, NTFS, a network file system) or does not say.
bool DosTakesEveryNameAt(int dir);
// Creates file `name` inside parent for writing; -1 with EEXIST when
// anything has that name (it is never opened, followed or truncated).
int DosCreateFileAt(int parent, const std::string &name);
// Opens the existing regular file `name` inside parent for reading and
// writing, never through a link; -1 (ENOENT when there is none).
int DosOpenFileAt(int parent, const std::string &name);
// Reads len bytes at offset of an open file: false unless all of them came.
bool DosReadAt(int fd, void *buf, size_t len, uint64_t offset);
// Moves the write position of an open file to its end.
bool DosSeekToEnd(int fd);
// Removes file `name` inside parent.
bool DosRemoveFileAt(int parent, const std::string &name);
// A second descriptor of the open file or directory fd (closed on exec).
int DosDuplicate(int fd);
// How many descriptors the program may hold open: the soft limit, first
// raised towards want (never past the hard limit) when it is lower.
long DosOpenFilesAllowed(long want);
// Makes room in the program's table of descriptors for n of them at once.
// The kernel grows the table as descriptors are opened, and in a program
// with threads each growth waits for every CPU to pass a quiescent point
// (tens of milliseconds): grown once before the threads start, it never
// grows while they work.
void DosReserveDescriptors(long n);
// The directory above the one open as fd (its "..").
int DosOpenParentDir(int fd);
// Sets the modification and access times of the open file or directory.
bool DosSetTimesOf(int fd, DosTime modified, DosTime accessed);
// Flushes every written byte of the file system that holds fd to its disk.
bool DosSyncFileSystem(int fd);
// Flushes the written bytes of the open file fd to its disk.
bool DosSyncFile(int fd);

// The files being written: a signal that ends the program removes them
// (DosForgetPartialFile once one is whole). One at a time per slot: each
// thread of a save that writes files in parallel notes its own in its slot
// (below kPartialSlots).
constexpr unsigned kPartialSlots = 64;
void DosNotePartialFile(int parent, const std::string &name, unsigned slot = 0);
void DosForgetPartialFile(unsigned slot = 0);
// Removes every noted file now and forgets them; safe in a signal handler.
void DosRemovePartialFile();

// For a save without a terminal: SIGINT, SIGTERM and SIGHUP are caught. The
// first one is noted (DosInterruptSignal) for the save to stop at its next
// step; a second one removes the partial file and ends the program at once
// with status 128 + the signal's number. Off puts the old handlers back and
// forgets the signal caught.
void DosCatchInterrupts(bool on);
// The interrupt signal caught (0 = none).
int DosInterruptSignal();

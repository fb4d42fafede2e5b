// Text files opened for reading only, by their handle (a file descriptor),
// for the text viewer and anything else that reads a text file from the
// current directory. Nothing here writes.
#pragma once
#include <cstddef>

// Opens path for reading. Only a regular file is accepted: a directory, a
// FIFO (whose open would wait for a writer) or a device is refused. Returns
// the handle, or -1 when the file cannot be opened or is refused.
int TextFileOpen(const char *path);
// Reads up to len bytes at the current position, going on after short
// reads and interruptions. Returns the count read (less than len only at the
// end of the file), or -1 on an error.
long TextFileRead(int handle, void *buf, size_t len);
// The position, the size of the file, and a move to a position (0, or -1
// on an error).
long TextFileTell(int handle);
long TextFileSize(int handle);
int TextFileSeek(int handle, long pos);
// Moves the position back to the start of the file; 0, or -1 on an error.
int TextFileRewind(int handle);
// Closes a handle from TextFileOpen; -1 is accepted and ignored.
void TextFileClose(int handle);

// The reading of one line of a text file (a handle of platform/textfile.h)
// for the text viewer: the line cut and cleaned as CopyLine (util/list.h)
// makes it.
#pragma once

// Reads the next line into `line` (`size` bytes) with CopyLine over up to
// `size` bytes read at the current position, and leaves the position just
// after the bytes the line used. A last line without LF that is shorter than
// the buffer still ends in a NUL. Returns 1 when a line was read; 0 at the
// end of the file, on a read error or when memory is short, and then `line`
// is untouched.
signed char TextFileReadLine(int handle, char *line, int size);

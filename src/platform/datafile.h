// Where the program finds the files it reads besides the disks (the licence
// text of the Help menu): in the current directory first, as a program run
// from its source tree has always found them, then where an installed
// program keeps them, beside its binary.
#pragma once
#include <string>

// The path to open for the data file name: name itself when the current
// directory holds a regular file of that name, else the installed copy
// (DataDirBesideBinary()/name) when that is a regular file, else name (whose
// open then fails, so the caller says the file is missing).
std::string PlatformDataFile(const char *name);

// The installed data directory of the running program: its binary's
// directory (from /proc/self/exe) joined with the relative path from the
// installed bin directory to the data directory; empty when the binary's
// path cannot be read.
std::string DataDirBesideBinary();

// The rule of PlatformDataFile with the data directory given: the first of
// name and dataDir/name that is a regular file, else name.
std::string ChooseDataFile(const char *name, const std::string &dataDir);

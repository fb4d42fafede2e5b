// LFN.DAT, the long-name database a save writes in every directory it
// fills: a 33-byte header, then one scrambled 272-byte record per entry that
// has a long name (the long name, then the 8.3 name it was saved under).
#pragma once
#include <string>

// Sets the 8-byte key LFN.DAT records are scrambled with from 16 hex digits
// (the first two give byte 0); false with error set for anything else. The
// built-in key stands until then.
bool LfnSetKey(const std::string &hex, std::string &error);
// Scrambles (and unscrambles: the same operation) Size bytes with the key.
void Encrypt(unsigned char *buff, unsigned int Size);
inline void LfnScramble(unsigned char *buff, unsigned int size) { Encrypt(buff, size); }
// Opens LFN.DAT in the current directory for appending, creating it with
// its header when it does not exist; the file descriptor, or -1 (errno says
// why: EEXIST when the name is taken by a link or by anything that is not a
// long-name database, which is never written). The second form opens it in
// the directory open as dir.
int OpenLFNInfoFile();
int OpenLFNInfoFileAt(int dir);
// The same in a directory made for the save, which most likely holds none
// yet: it is created first, and opened as above only when it is there.
int OpenLFNInfoFileInNewDir(int dir);
// One record of the database, scrambled, for the long name lfn (at most 255
// bytes are kept) and the 8.3 name dos (at most 15).
void LfnRecord(const std::string &lfn, const char *dos, unsigned char (&rec)[272]);

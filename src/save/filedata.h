// Writing one file's bytes: the data of an open engine reader (ntfs/ntdata.h)
// into an open file of the target, holes made by moving on, and (with a
// report) the SHA-256 of exactly the bytes written, taken from the buffer
// they are written from, never by reading anything again.
//
// Plain data is read in large extents straight into the write buffer and
// written with one call per buffer. A file large enough is digested by a
// second thread while the first reads and writes the next buffer, since the
// digest alone takes longer than copying the bytes does. Every writer has
// its own buffers and thread: several can run at once on different files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "save/session.h"

class NtDataReader;
class Sha256;

class FileDataWriter {
public:
    struct Options {
        // The bytes of each write buffer; at least NtDataReader::kPieceBytes.
        size_t bufferBytes = size_t(8) << 20;
        // A file of at least this many bytes (holes included) is digested by
        // a second thread; a smaller one between its reads and writes.
        uint64_t pipelineFrom = uint64_t(16) << 20;
    };

    // Writes to fd (at its current position, which must be 0), telling
    // reporter and feeding hash (null: no digest). The hash is kept by the
    // caller and is whole once Write returned true.
    FileDataWriter(int fd, SaveReporter &reporter, Sha256 *hash);
    FileDataWriter(int fd, SaveReporter &reporter, Sha256 *hash, Options options);

    SaveResult result = SaveResult::kDone;
    uint64_t written = 0;     // bytes of the file placed (holes included)
    bool endsInHole = false;  // the length must be set for the last hole to count
    int error = 0;            // errno of a failed write
    bool pipelined = false;   // whether a second thread took the digest

    // The whole data, looking for a key after each long read: Esc gives the
    // file up, Ctrl-End (or a signal) aborts the save. False when the file
    // is to stop (result and error say why).
    bool Write(NtDataReader &reader);

private:
    class Digest;
    bool Put(Digest &digest, int slot, const uint8_t *data, size_t n);
    bool Hole(Digest &digest, uint64_t n);
    bool Poll();

    int fd_;
    SaveReporter &reporter_;
    Sha256 *hash_;
    Options options_;
};

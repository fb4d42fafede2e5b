// The record a save leaves of what it wrote: a tab-separated file with a
// header line and one line per entry saved or tried (its record, state,
// flags, size, the SHA-256 of the bytes written, the path written, its long
// path on the volume, and what came of it). Created like every file of a
// save: relative to a directory descriptor, O_EXCL, never through a link,
// a taken name getting its next free form.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ntfs/nt.h"

// SHA-256 of a stream of bytes, fed as they are written.
class Sha256 {
public:
    // Whether digests can be made: libcrypto, loaded on the first call, and
    // its functions found; why not in why. Without it a Sha256 digests
    // nothing, and no report is created.
    static bool Available(std::string *why = nullptr);
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void Reset();
    void Update(const void *data, size_t n);
    // n zero bytes (a hole).
    void Zeros(uint64_t n);
    // The digest in lower-case hex; the stream starts again afterwards.
    std::string Hex();
    // The same into out (kHexDigits characters, no NUL).
    static constexpr size_t kHexDigits = 64;
    void HexInto(char (&out)[kHexDigits]);

private:
    void *m_ctx;  // EVP_MD_CTX
};

// The flags column of an entry: "compressed", "encrypted" and/or
// "overwritten" (a deleted entry some of whose clusters are in use again),
// comma-separated, or "-".
const char *SaveEntryFlags(const tagNTDIR &e);
// The state column: "live", "deleted" or "lost" (a placeholder directory).
const char *SaveEntryState(const tagNTDIR &e);

class SaveReport {
public:
    SaveReport() = default;
    ~SaveReport();
    SaveReport(const SaveReport &) = delete;
    SaveReport &operator=(const SaveReport &) = delete;

    // Creates the report `name` in the directory open as dir (its next free
    // form, "NAME (2).EXT", ..., while the name is taken) and writes the
    // header; with a volume column, every line begins with the volume's
    // number (one report of several volumes). False with errno set.
    bool Create(int dir, const std::string &name, bool volumeColumn);
    bool IsOpen() const { return m_fd >= 0; }
    // The name it was created under, and whether its own was taken.
    const std::string &Name() const { return m_name; }
    bool NameWasTaken() const { return m_taken; }
    // The volume of the lines that follow, and the path of the save's
    // target relative to the directory the paths are told from ("VOLUME1/").
    void SetVolume(int number) { m_volume = number; }
    void SetPathPrefix(const std::string &prefix);
    // One line: the entry, the digest ("-" for none), the path written
    // below the target, the long path on the volume and the result ("ok",
    // "zeros N", "not written: REASON", ...).
    void Line(const tagNTDIR &e, const std::string &digest, const std::string &written,
              const std::string &longPath, const std::string &result);
    // The same line from its paths' parts, joined as they are appended (no
    // path is built for it): written is writtenDir + name, the long path
    // longDir + "/" + longName.
    void Line(const tagNTDIR &e, std::string_view digest, std::string_view writtenDir,
              std::string_view name, std::string_view longDir, std::string_view longName,
              std::string_view result);
    // Writes what is buffered, flushes it to its disk and closes it; false
    // (Error says why) when any write failed.
    bool Finish();
    const std::string &Error() const { return m_error; }

private:
    void Flush();
    void Fail(int err);
    void BeginLine(const tagNTDIR &e, std::string_view digest);
    void EndLine(std::string_view result);
    // Appends raw escaped, escaping it only when it is not what was escaped
    // last into `escaped` (the files of one directory follow each other:
    // its paths are escaped once).
    void AppendEscapedOnce(std::string_view raw, std::string &seen, std::string &escaped);
    // The blocks are written by a thread of the report's own, in order, so
    // that a save's walk does not wait for them; a few wait at most.
    void WriteBlocks();
    void StopWriter();

    int m_fd = -1;
    std::string m_name, m_prefix, m_buf, m_error;
    std::string m_dirSeen, m_dirEscaped, m_longDirSeen, m_longDirEscaped;
    bool m_taken = false, m_volumeColumn = false;
    int m_volume = 0;
    std::thread m_writer;
    std::mutex m_lock;
    std::condition_variable m_wake, m_room;
    std::deque<std::string> m_blocks;
    std::vector<std::string> m_spare;  // written blocks, to be filled again
    bool m_stop = false;
};

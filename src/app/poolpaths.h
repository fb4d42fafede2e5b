// The paths of a volume's pool entries as the listing writes them: from the
// root by 8.3 names, and by long names (the 8.3 name where an entry has
// none), each name with the escapes of the listing (util/fieldescape.h).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ntfs/nt.h"

// "BASE.EXT" (or "BASE") of an entry in UTF-8 with its escapes, into name
// (cleared first).
void EscapedShortName(const tagNTDIR &e, std::string &name);

// A parent number names its first directory entry in pool order; a chain
// that does not reach the root gives "?".
class PoolPaths {
public:
    // longText and longAt: the long names of the pool (as
    // NTFileSys::GetPoolLongNamesUtf8 gives them).
    PoolPaths(NTFileSys &vol, const std::string &longText, const std::vector<size_t> &longAt);
    // The same from the long names as the engine keeps them.
    PoolPaths(NTFileSys &vol, const NtPoolLongNames &longNames);
    static constexpr uint32_t kChunk = 1024;

    // The 8.3 path and the long path of directory `parent` (the entries of
    // one parent mostly follow one another: the last one is kept at hand).
    const std::string &Of(uint32_t parent) { return m_short.Of(parent, m_dirOf, false); }
    const std::string &LongOf(uint32_t parent) { return m_long.Of(parent, m_dirOf, true); }

    // The same paths with a cache of their own over the directories of a
    // PoolPaths (which must outlive it), so that each thread of a listing
    // can have one.
    class Cursor;

private:
    // The directories of the pool; longOf(k) gives record k's long name.
    template <class NameOf>
    void TakeDirs(NTFileSys &vol, const NameOf &longOf);
    struct Dir {
        uint32_t parent;
        std::string name, longName;
    };
    using DirMap = std::unordered_map<uint32_t, Dir>;
    class Paths {
    public:
        const std::string &Of(uint32_t parent, const DirMap &dirs, bool longNames);

    private:
        std::string Build(uint32_t parent, const DirMap &dirs, bool longNames);
        std::unordered_map<uint32_t, std::string> m_path;  // record -> path of that directory
        uint32_t m_lastParent = 0;
        std::string m_last;
        bool m_haveLast = false;
    };
    DirMap m_dirOf;
    Paths m_short, m_long;
};

class PoolPaths::Cursor {
public:
    explicit Cursor(const PoolPaths &paths) : m_dirs(paths.m_dirOf) {}
    const std::string &Of(uint32_t parent) { return m_short.Of(parent, m_dirs, false); }
    const std::string &LongOf(uint32_t parent) { return m_long.Of(parent, m_dirs, true); }

private:
    const DirMap &m_dirs;
    Paths m_short, m_long;
};

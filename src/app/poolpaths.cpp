/*
 * Gathers the directories of a volume's entry pool into one map by record number, then builds a
 * directory's path by climbing parent numbers through it. Both constructors fill the map through
 * TakeDirs and differ only in where long names come from. Lookups read the map and write just the
 * cache of the Paths object asked, which lets several cursors share one map.
 */
#include "app/poolpaths.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "platform/cp437.h"
#include "util/fieldescape.h"

namespace {

// In NTFS, MFT record 5 is the root directory. Its own path is the empty string, so paths below it
// start with '/'.
constexpr uint32_t kRootRecord = 5;

// UTF-8 of each code page 437 character, made once.
const std::string &Utf8Of(uint8_t ch)
{
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t(256);
        for (int c = 0; c < 256; c++) t[c] = Cp437ToUtf8(static_cast<uint8_t>(c));
        return t;
    }();
    return table[ch];
}

// Appends a name field of the pool, code page 437 cells, in UTF-8 with its
// escapes. (The engine makes every control character of an 8.3 name '_', so
// only a backslash is met here in practice; a code page 437 character above
// 7Fh is never a control character in Unicode.)
void AppendCells(std::string &out, const char *s, size_t max)
{
    size_t i = 0;
    // A name that fills its field has no terminating NUL, hence both limits.
    while (i < max && s[i]) {
        // A run of printable ASCII in one piece, then one other character.
        size_t j = i;
        while (j < max && static_cast<uint8_t>(s[j]) >= 0x20 && static_cast<uint8_t>(s[j]) < 0x7F &&
               s[j] != '\\')
            j++;
        out.append(s + i, j - i);
        if (j >= max || !s[j]) break;
        const uint8_t c = static_cast<uint8_t>(s[j]);
        if (FieldByteNeedsEscape(c)) AppendFieldByteEscape(out, c);
        else out += Utf8Of(c);
        i = j + 1;
    }
}

}  // namespace

void EscapedShortName(const tagNTDIR &e, std::string &name)
{
    name.clear();
    AppendCells(name, reinterpret_cast<const char *>(e.bFileName), sizeof e.bFileName);
    if (e.bExt[0]) {
        name += '.';
        AppendCells(name, reinterpret_cast<const char *>(e.bExt), sizeof e.bExt);
    }
}

template <class NameOf>
void PoolPaths::TakeDirs(NTFileSys &vol, const NameOf &longOf)
{
    const uint32_t n = vol.PoolCount();
    std::vector<tagNTDIR> chunk(kChunk);
    for (uint32_t k0 = 0; k0 < n; k0 += kChunk) {
        const uint32_t m = std::min(kChunk, n - k0);
        vol.GetPoolEntries(k0, m, chunk.data());
        for (uint32_t i = 0; i < m; i++) {
            const tagNTDIR &e = chunk[i];
            if (e.bAttribute != 0x10 || m_dirOf.count(e.dwFileId)) continue;
            Dir &d = m_dirOf[e.dwFileId];
            d.parent = e.dwParentId;
            EscapedShortName(e, d.name);
            // The long name goes by pool index, not by place in the chunk: the second chunk starts
            // at 1024.
            const std::string_view l = longOf(k0 + i);
            if (!l.empty())
                AppendEscapedField(d.longName, l.data(), l.size());
            else
                d.longName = d.name;
        }
    }
}

PoolPaths::PoolPaths(NTFileSys &vol, const std::string &longText, const std::vector<size_t> &longAt)
{
    // Name k runs from longAt[k] to longAt[k + 1]: with offsets 0, 5, 5 record 0 has five bytes
    // and record 1 has none.
    TakeDirs(vol, [&](size_t k) {
        return k + 1 < longAt.size() && longAt[k + 1] > longAt[k]
                   ? std::string_view(longText).substr(longAt[k], longAt[k + 1] - longAt[k])
                   : std::string_view();
    });
}

PoolPaths::PoolPaths(NTFileSys &vol, const NtPoolLongNames &longNames)
{
    TakeDirs(vol, [&](size_t k) { return longNames.Of(uint32_t(k)); });
}

// The reference is to m_last, which the next call for another parent overwrites. The cache does
// not note longNames, so one object must always be asked with the same value.
const std::string &PoolPaths::Paths::Of(uint32_t parent, const DirMap &dirs, bool longNames)
{
    if (!m_haveLast || parent != m_lastParent) {
        m_last = Build(parent, dirs, longNames);
        m_lastParent = parent;
        m_haveLast = true;
    }
    return m_last;
}

std::string PoolPaths::Paths::Build(uint32_t parent, const DirMap &dirs, bool longNames)
{
    std::vector<uint32_t> chain;
    std::unordered_set<uint32_t> seen;
    uint32_t cur = parent;
    std::string prefix;
    for (;;) {
        if (cur == kRootRecord) break;
        auto known = m_path.find(cur);
        if (known != m_path.end()) {
            prefix = known->second;
            break;
        }
        auto it = dirs.find(cur);
        // A parent that is no known directory, or one met twice (a loop), ends the climb.
        if (it == dirs.end() || !seen.insert(cur).second) {
            prefix.assign(1, '?');
            break;
        }
        chain.push_back(cur);
        cur = it->second.parent;
    }
    std::string p = prefix;
    // The chain is deepest first: for B (40) inside A (30) it is 40, 30, and going backwards makes
    // "/A", then "/A/B".
    for (size_t i = chain.size(); i-- > 0;) {
        p += '/';
        const Dir &d = dirs.find(chain[i])->second;  // (each one of the chain was found)
        p += longNames ? d.longName : d.name;
        // Paths under "?" are not cached, since within a loop they depend on where the climb
        // began.
        if (prefix != "?") m_path.emplace(chain[i], p);
    }
    return p;
}

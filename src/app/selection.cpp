/*
 * Turns the save options into a set of pool entries in two passes. ReachableEntries walks the pool
 * in chunks, drops what has no path or would not be shown, and marks the entries a selection names
 * itself. ChooseOnVolume then widens those marks to whatever lies below a marked directory,
 * narrows by deletion, and totals files and bytes. Ancestry answers the questions about parents
 * for both passes, so it is built first from the same pool.
 */
#include "app/selection.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/options.h"
#include "app/poolpaths.h"
#include "ntfs/nt.h"
#include "save/names.h"
#include "util/fieldescape.h"
#include "util/foldglob.h"

namespace {

// The MFT record of an NTFS volume's root directory; the walks up the parents end here.
constexpr uint32_t kRoot = 5;

// A path as the user gave it, in the form the listing prints: from '/',
// without a '/' at its end.
std::string ListedForm(std::string p)
{
    // "A/B/" becomes "/A/B"; an empty path and "///" both end as "/", since the last character is
    // never removed.
    if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// What the pool says of one entry that the save can reach.
struct Seen {
    uint32_t record, parent;
    bool dir, deleted, direct;
    uint64_t size;
};

// Whether the chain of directories above an entry holds a deleted one (the
// save counts what lies below a deleted directory as deleted) or one that
// is chosen; each directory answered once.
class Ancestry {
public:
    explicit Ancestry(NTFileSys &vol)
    {
        const uint32_t n = vol.PoolCount();
        std::vector<tagNTDIR> chunk(PoolPaths::kChunk);
        for (uint32_t k0 = 0; k0 < n; k0 += PoolPaths::kChunk) {
            const uint32_t m = std::min(PoolPaths::kChunk, n - k0);
            vol.GetPoolEntries(k0, m, chunk.data());
            for (uint32_t i = 0; i < m; i++) {
                const tagNTDIR &e = chunk[i];
                // The first directory entry of a record wins, so a directory listed again keeps
                // one parent and one deleted state.
                if (e.bAttribute == 0x10 && !m_dir.count(e.dwFileId))
                    m_dir[e.dwFileId] = {e.dwParentId, e.bIsDeleted != 0};
            }
        }
    }
    // Directory d or one above it is deleted.
    bool Deleted(uint32_t d) { return Up(d, m_deleted, [&](uint32_t x) { return m_dir[x].deleted; }); }
    // Directory d or one above it is in set.
    bool Within(uint32_t d, const std::unordered_set<uint32_t> &set)
    {
        // The answers are remembered without regard to the set, so one object must be asked about
        // a single set, complete before the first call.
        return Up(d, m_within, [&](uint32_t x) { return set.count(x) != 0; });
    }
    uint32_t ParentOf(uint32_t d) const
    {
        auto it = m_dir.find(d);
        // A directory the pool does not list counts as lying under the root, which ends the
        // caller's walk.
        return it == m_dir.end() ? kRoot : it->second.parent;
    }

private:
    struct Dir {
        uint32_t parent;
        bool deleted;
    };
    // Climbs from d until the root, a remembered answer, or a directory for which own holds, then
    // stores the result for the directories passed. The root itself is never put to own.
    template <class Own>
    bool Up(uint32_t d, std::unordered_map<uint32_t, bool> &memo, Own own)
    {
        std::vector<uint32_t> chain;
        std::unordered_set<uint32_t> seen;
        bool answer = false;
        for (uint32_t cur = d; cur != kRoot; cur = m_dir[cur].parent) {
            auto known = memo.find(cur);
            if (known != memo.end()) {
                answer = known->second;
                break;
            }
            // An unlisted parent or a loop in the parent links ends the climb with the answer
            // false. This check also guarantees that the step to the next parent finds an existing
            // entry in m_dir.
            if (!m_dir.count(cur) || !seen.insert(cur).second) break;
            if (own(cur)) {
                answer = true;
                memo[cur] = true;
                break;
            }
            chain.push_back(cur);
        }
        // With /A/B/C and B deleted, asking for C stores true for B and C; a later question about
        // either stops at once.
        for (uint32_t c : chain) memo[c] = answer;
        return answer;
    }
    std::unordered_map<uint32_t, Dir> m_dir;
    std::unordered_map<uint32_t, bool> m_deleted, m_within;
};

// The entries of the pool the save can reach, each with whether one of
// opt's selections names it itself (matched notes which did).
std::vector<Seen> ReachableEntries(NTFileSys &vol, const ProgramOptions &opt, Ancestry &up,
                                   std::vector<bool> &matched)
{
    std::string longText;
    std::vector<size_t> longAt;
    vol.GetPoolLongNamesUtf8(longText, longAt);
    PoolPaths paths(vol, longText, longAt);
    std::vector<std::string> wantPaths;
    for (const std::string &p : opt.savePaths) wantPaths.push_back(ListedForm(p));
    std::vector<FoldGlob> globs;
    for (const std::string &g : opt.saveNames) globs.emplace_back(g);
    const bool showDeleted = vol.DeletedEntriesDisplayed() != 0;
    const size_t nPaths = wantPaths.size(), nRecords = opt.saveRecords.size();

    std::vector<Seen> out;
    const uint32_t n = vol.PoolCount();
    std::vector<tagNTDIR> chunk(PoolPaths::kChunk);
    std::string shortName, path, longPath;
    for (uint32_t k0 = 0; k0 < n; k0 += PoolPaths::kChunk) {
        const uint32_t m = std::min(PoolPaths::kChunk, n - k0);
        vol.GetPoolEntries(k0, m, chunk.data());
        for (uint32_t i = 0; i < m; i++) {
            const tagNTDIR &e = chunk[i];
            const std::string &dirPath = paths.Of(e.dwParentId);
            if (!dirPath.empty() && dirPath[0] == '?') continue;  // no path from the root
            const bool deleted = e.bIsDeleted || up.Deleted(e.dwParentId);
            // Skipping here comes before any matching, so a selection that names only hidden
            // entries stays unmatched.
            if (deleted && !showDeleted) continue;  // the save does not show it
            const size_t k = k0 + i;
            // The long name of entry k runs from longAt[k] to longAt[k + 1]; equal offsets mean it
            // has none.
            const bool hasLong = k + 1 < longAt.size() && longAt[k + 1] > longAt[k];
            bool direct = false;
            if (nPaths) {
                EscapedShortName(e, shortName);
                path = dirPath + "/" + shortName;
                longPath = paths.LongOf(e.dwParentId) + "/";
                if (hasLong) AppendEscapedField(longPath, longText.data() + longAt[k], longAt[k + 1] - longAt[k]);
                else longPath += shortName;
                // The loop does not stop at the first hit, because each selection that names the
                // entry must have its own flag set. "/" names every entry that gets this far.
                for (size_t s = 0; s < nPaths; s++)
                    if (wantPaths[s] == "/" || wantPaths[s] == path || wantPaths[s] == longPath)
                        direct = matched[s] = true;
            }
            // The flags lie in the order paths, records, names: with 2 paths and 1 record, the
            // first name pattern has index 3.
            for (size_t s = 0; s < nRecords; s++)
                if (opt.saveRecords[s] == e.dwFileId) direct = matched[nPaths + s] = true;
            if (!globs.empty()) {
                const std::string dos = DosNameUtf8(e.bFileName, e.bExt);
                for (size_t s = 0; s < globs.size(); s++) {
                    const bool hit = globs[s].Matches(dos) ||
                                     (hasLong && globs[s].Matches(longText.data() + longAt[k],
                                                                  longAt[k + 1] - longAt[k]));
                    if (hit) direct = matched[nPaths + nRecords + s] = true;
                }
            }
            // The values follow the field order of Seen; reordering its fields would silently swap
            // the flags.
            out.push_back({e.dwFileId, e.dwParentId, e.bAttribute == 0x10, deleted, direct,
                           NtEntrySize(e)});
        }
    }
    return out;
}

}  // namespace

// The order of the groups here must stay that of the flags in matched, which are read by position.
std::vector<std::string> SaveChoiceLabels(const ProgramOptions &opt)
{
    std::vector<std::string> labels;
    for (const std::string &p : opt.savePaths) labels.push_back("--path " + p);
    for (uint32_t r : opt.saveRecords) labels.push_back("--record " + std::to_string(r));
    for (const std::string &g : opt.saveNames) labels.push_back("--name " + g);
    if (opt.deletedOnly) labels.push_back("--deleted-only");
    return labels;
}

VolumeChoice ChooseOnVolume(NTFileSys &vol, const ProgramOptions &opt)
{
    VolumeChoice out;
    const bool any = opt.HasSaveChoice();
    const size_t named = opt.savePaths.size() + opt.saveRecords.size() + opt.saveNames.size();
    std::vector<bool> matched(named + (opt.deletedOnly ? 1 : 0), false);
    Ancestry up(vol);
    const std::vector<Seen> seen = ReachableEntries(vol, opt, up, matched);
    // The directories chosen themselves: what lies below them is chosen too.
    std::unordered_set<uint32_t> chosenDirs;
    // Needs a pass of its own, since a directory may come later in the pool than the entries below
    // it.
    for (const Seen &s : seen)
        if (s.direct && s.dir) chosenDirs.insert(s.record);
    for (const Seen &s : seen) {
        // Deleted-only given alone starts from all entries and narrows them below. With a path /A
        // as well, only the deleted entries at or under /A remain, while the flag of /A stays as
        // the first pass set it.
        bool chosen = !any || (named == 0 ? true : s.direct || up.Within(s.parent, chosenDirs));
        if (opt.deletedOnly) chosen = chosen && s.deleted;
        if (!chosen) continue;
        if (!s.dir) {
            // Counted per pool entry, so a record listed under two parents adds its size twice.
            out.files++;
            out.bytes += s.size;
        }
        if (!any) continue;
        out.choice.entries.insert(SaveChoice::Key(s.record, s.parent));
        // The directories on the way down to it.
        for (uint32_t d = s.parent; d != kRoot && out.choice.through.insert(d).second;)
            d = up.ParentOf(d);
    }
    // The last flag belongs to deleted-only and can be settled only now, after the narrowing.
    if (opt.deletedOnly) matched.back() = !out.choice.entries.empty();
    out.matched = std::move(matched);
    return out;
}

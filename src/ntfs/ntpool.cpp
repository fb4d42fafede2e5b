// The file pool: its lookup tables, the one append path and the
// breadth-first listing of every directory (the pass over the MFT for
// deleted entries is in ntdeleted.cpp).
//
// The pool itself is a store table of 44-byte tagNTDIR records. Beside it the
// engine keeps, in working memory, the entries of each parent (in pool
// order), the directory entry of each record number, and the 8.3 names in use
// per directory, so that no query scans the pool.
#include <algorithm>
#include <cstring>

#include "ntfs/nt.h"
#include "ntfs/ntpool.h"
#include "ntfs/ntpoolindex.h"
#include "xms/xms.h"

namespace {
constexpr size_t kMaxLongNameText = size_t(1) << 30;
}  // namespace

void NtPoolIndexDeleter::operator()(NtPoolIndex *p) const { delete p; }

NtNameKey128 NtNameKey(uint32_t parent, const char *name83, size_t len)
{
    // The first 12 characters in upper case, big-endian: four in the low
    // half of hi, eight in lo (missing ones as 0); any further ones folded
    // into lo.
    auto at = [&](size_t i) -> uint64_t {
        if (i >= len) return 0;
        const uint8_t c = uint8_t(name83[i]);
        return (c >= 'a' && c <= 'z') ? uint8_t(c - 0x20) : c;
    };
    NtNameKey128 k;
    k.hi = uint64_t(parent) << 32 | at(0) << 24 | at(1) << 16 | at(2) << 8 | at(3);
    k.lo = at(4) << 56 | at(5) << 48 | at(6) << 40 | at(7) << 32 | at(8) << 24 | at(9) << 16 |
           at(10) << 8 | at(11);
    for (size_t i = 12; i < len; i++) k.lo = k.lo * 31 + at(i);
    return k;
}

NtNameKey128 NtNameKey(const tagNTDIR &rec)
{
    char buf[13];
    size_t n = strnlen(rec.bFileName, 8);
    std::memcpy(buf, rec.bFileName, n);
    size_t e = strnlen(rec.bExt, 3);
    if (e) {
        buf[n++] = '.';
        std::memcpy(buf + n, rec.bExt, e);
        n += e;
    }
    return NtNameKey(rec.dwParentId, buf, n);
}

std::string NtEntryName(const tagNTDIR &rec)
{
    std::string s(rec.bFileName, strnlen(rec.bFileName, sizeof rec.bFileName));
    size_t e = strnlen(rec.bExt, sizeof rec.bExt);
    if (e) s += "." + std::string(rec.bExt, e);
    return s;
}

void NtSetEntryName(tagNTDIR &rec, const std::string &name83)
{
    NtSplit83(name83.c_str(), rec.bFileName, rec.bExt);
}

void NtPoolIndex::Clear(uint16_t h, uint64_t gen)
{
    handle = h;
    generation = gen;
    count = 0;
    byParent.clear();
    dirById.clear();
    dirParents.clear();
    aliasNext.clear();
    listed.clear();
    lastParent = 0;
    lastChildren = nullptr;
    lastFamilyNext = nullptr;
    entry.clear();
    longNameText.clear();
    second.clear();
    outsideDosRange.clear();
    nameSetsMade_.clear();
    entries_.clear();
    haveEntries_ = false;
    oneOf_.clear();
    manyOf_.clear();
    haveByRecord_ = false;
}

NtPoolIndex::Children &NtPoolIndex::ChildrenOf(uint32_t parent)
{
    if (!lastChildren || lastParent != parent) {
        lastChildren = &byParent[parent];
        lastParent = parent;
    }
    return *lastChildren;
}

void NtPoolIndex::Take(const tagNTDIR &rec, uint32_t k)
{
    // Copies: the record's fields are not aligned for binding to references.
    const uint32_t id = rec.dwFileId, parent = rec.dwParentId;
    Children &c = ChildrenOf(parent);
    c.records.push_back(k);
    if (rec.bAttribute & 0x10)
        c.dirs++;
    else
        c.files++;
    if (rec.bIsDeleted) c.deleted++;
    if (rec.bAttribute == 0x10) {
        dirById.emplace(id, k);
        std::vector<uint32_t> &ps = dirParents[id];
        if (std::find(ps.begin(), ps.end(), parent) == ps.end()) ps.push_back(parent);
    }
    if (haveEntries_) entries_.insert(uint64_t(id) << 32 | parent);
    if (haveByRecord_) AddEntryOf(id, k);
    if (c.haveNames) c.names.insert(NtNameKey(rec));
    entry.resize(k);  // (a no-op: k is the next record)
    entry.push_back(Entry{});
    second.resize(k);
    second.push_back(kNoSecond);
    count = k + 1;
}

namespace {

// Calls take(k, record) for pool records [0, count), a few hundred per store
// read.
template <class Take>
void ForEachRecord(const NtPool *pool, uint32_t count, const Take &take)
{
    if (!pool) return;
    tagNTDIR chunk[512];
    for (uint32_t k0 = 0; k0 < count; k0 += 512) {
        const uint32_t m = std::min<uint32_t>(512, count - k0);
        pool->GetRange(k0, m, chunk);
        for (uint32_t i = 0; i < m; i++) take(k0 + i, chunk[i]);
    }
}

}  // namespace

bool NtPoolIndex::HasEntry(uint32_t id, uint32_t parent)
{
    if (!haveEntries_) {
        ForEachRecord(pool, count, [&](uint32_t, const tagNTDIR &e) {
            entries_.insert(uint64_t(e.dwFileId) << 32 | e.dwParentId);
        });
        haveEntries_ = true;
    }
    return entries_.count(uint64_t(id) << 32 | parent) != 0;
}

void NtPoolIndex::AddEntryOf(uint32_t id, uint32_t k)
{
    // (numbers past the table, made once, go to the map with the records
    // of many entries)
    if (id >= oneOf_.size()) {
        manyOf_[id].push_back(k);
        return;
    }
    uint32_t &one = oneOf_[id];
    if (one == kNoEntry) {
        one = k;
    } else if (one == kMany) {
        manyOf_[id].push_back(k);
    } else {
        manyOf_[id] = {one, k};
        one = kMany;
    }
}

std::span<const uint32_t> NtPoolIndex::EntriesOf(uint32_t id)
{
    if (!haveByRecord_) {
        // The table reaches the highest record number, but for numbers
        // far above the pool's count (a damaged index): twice the count
        // and a million besides.
        uint64_t top = 0;
        ForEachRecord(pool, count, [&](uint32_t, const tagNTDIR &e) {
            const uint64_t id1 = uint64_t(uint32_t(e.dwFileId)) + 1;
            if (id1 > top) top = id1;
        });
        const uint64_t bound = std::min<uint64_t>(2 * uint64_t(count) + (1u << 20), kMany);
        oneOf_.assign(size_t(std::min(top, bound)), kNoEntry);
        ForEachRecord(pool, count, [&](uint32_t k, const tagNTDIR &e) { AddEntryOf(e.dwFileId, k); });
        haveByRecord_ = true;
    }
    if (id < oneOf_.size() && oneOf_[id] != kMany) {
        if (oneOf_[id] == kNoEntry) return {};
        return {&oneOf_[id], 1};
    }
    auto it = manyOf_.find(id);
    return it == manyOf_.end() ? std::span<const uint32_t>() : std::span<const uint32_t>(it->second);
}

uint32_t &NtPoolIndex::AliasNext(const NtNameKey128 &family)
{
    if (!lastFamilyNext || !(lastFamily == family)) {
        lastFamilyNext = &aliasNext[family];
        lastFamily = family;
    }
    return *lastFamilyNext;
}

void NtPoolIndex::MakeNameSet(Children &c, uint32_t parent)
{
    if (nameSetsMade_.size() >= kNameSetsKept) {
        auto old = byParent.find(nameSetsMade_.front());
        if (old != byParent.end()) {
            old->second.names.clear();
            old->second.haveNames = false;
        }
        nameSetsMade_.erase(nameSetsMade_.begin());
    }
    c.names.clear();
    tagNTDIR chunk[256];
    const size_t n = c.records.size();
    c.names.reserve(n + 1);
    for (size_t i = 0; i < n; i++) {
        // Runs of neighbouring pool records (a directory's entries are
        // stored together) in one store read each.
        const uint32_t first = c.records[i];
        size_t j = i + 1;
        while (j < n && j - i < 256 && c.records[j] == first + (j - i)) j++;
        if (RestoreFromXMS(handle, chunk, uint64_t(first) * sizeof(tagNTDIR),
                           uint64_t(j - i) * sizeof(tagNTDIR)) != XmsResult::kOk)
            std::memset(chunk, 0, (j - i) * sizeof(tagNTDIR));
        for (size_t t = 0; t < j - i; t++) c.names.insert(NtNameKey(chunk[t]));
        i = j - 1;
    }
    c.haveNames = true;
    nameSetsMade_.push_back(parent);
}

bool NtPoolIndex::NameInUse(const NtNameKey128 &key)
{
    const uint32_t parent = uint32_t(key.hi >> 32);  // see NtNameKey
    Children *c = nullptr;
    if (lastChildren && lastParent == parent) {
        c = lastChildren;
    } else {
        auto it = byParent.find(parent);
        if (it == byParent.end()) return false;
        c = &it->second;
    }
    if (!c->haveNames) MakeNameSet(*c, parent);
    return c->names.count(key) != 0;
}

void NtPoolIndex::CaptureLongName(uint32_t k, const NtFileNameAttr *name)
{
    if (!name) {
        CaptureLongName(k, std::string());
        return;
    }
    CaptureLongName(k, name->name);
}

void NtPoolIndex::CaptureLongName(uint32_t k, const NtName &name)
{
    if (k >= entry.size()) return;
    std::string &utf8 = captureScratch_;
    utf8.clear();
    NtAppendUtf8(utf8, name);
    CaptureLongName(k, utf8);
}

void NtPoolIndex::CaptureTime(uint32_t k, uint64_t ntTime)
{
    if (k >= second.size()) return;
    uint16_t date = 0, time = 0;
    NtTimeToDos(ntTime, date, time);
    CaptureTime(k, ntTime, date, time);
}

void NtPoolIndex::CaptureTime(uint32_t k, uint64_t ntTime, uint16_t date, uint16_t time)
{
    if (k >= second.size()) return;
    second[k] = date || time ? uint8_t(ntTime / 10000000u % 60u) : kNoSecond;
    if (!date && !time && ntTime)
        outsideDosRange[k] = ntTime;
    else if (!outsideDosRange.empty())
        outsideDosRange.erase(k);
}

void NtPoolIndex::CaptureLongName(uint32_t k, const std::string &utf8)
{
    // Offsets are 32-bit; past 1 GiB of names the rest stay uncaptured (and
    // are read from their records when asked for).
    if (k >= entry.size()) return;
    const uint32_t off = longNameText.Add(utf8, kMaxLongNameText);
    if (off != kNoLongName) entry[k].longOff = off;
}

namespace {

void PutVarint(std::string &out, size_t v)
{
    while (v >= 0x80) {
        out += char(0x80 | (v & 0x7F));
        v >>= 7;
    }
    out += char(v);
}

// Reads the varint at text[at]; false when it runs past the text or is too long.
bool GetVarint(const std::string &text, size_t &at, size_t &v)
{
    v = 0;
    for (unsigned shift = 0; at < text.size() && shift < 35; shift += 7) {
        const uint8_t b = uint8_t(text[at++]);
        v |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

uint32_t NtNameText::Add(std::string_view utf8, size_t most)
{
    // (A header takes at most 5 + 5 + 1 bytes.)
    const size_t need = utf8.size() + 11;
    if (size() > most || need > kChunkBytes) return kNone;
    if (chunks_.empty() || chunks_.back().size() + need > kChunkBytes) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunkBytes);
        baseAt_ = kNoBase;
    }
    std::string &text = chunks_.back();
    const size_t at = text.size();
    size_t shared = 0;
    if (baseAt_ != kNoBase) {
        const size_t cap = std::min(baseLen_, utf8.size());
        // (Eight bytes at a time, then the last few.)
        const char *b = text.data() + baseBytes_;
        while (shared + 8 <= cap) {
            uint64_t x, y;
            std::memcpy(&x, b + shared, 8);
            std::memcpy(&y, utf8.data() + shared, 8);
            if (x != y) break;
            shared += 8;
        }
        while (shared < cap && b[shared] == utf8[shared]) shared++;
    }
    // The header, made aside and appended with the name in one go.
    std::string &h = header_;
    h.clear();
    if (shared >= kMinShared) {
        PutVarint(h, (utf8.size() - shared) << 1 | 1);
        PutVarint(h, at - baseAt_);
        h += char(uint8_t(shared));
        text.append(h).append(utf8.substr(shared));
    } else {
        PutVarint(h, utf8.size() << 1);
        text.append(h).append(utf8);
        if (utf8.size() >= kMinShared) {
            baseAt_ = at;
            baseBytes_ = at + h.size();
            baseLen_ = std::min<size_t>(utf8.size(), 255);
        }
    }
    return uint32_t((chunks_.size() - 1) << kChunkBits | at);
}

bool NtNameText::Parse(uint32_t off, Parsed &p) const
{
    const size_t c = off >> kChunkBits;
    if (c >= chunks_.size()) return false;
    const std::string &text = chunks_[c];
    size_t at = off & (kChunkBytes - 1), v = 0;
    const size_t start = at;
    // (Most headers are one byte.)
    if (at < text.size() && uint8_t(text[at]) < 0x80)
        v = uint8_t(text[at++]);
    else if (!GetVarint(text, at, v))
        return false;
    p.restLen = v >> 1;
    if (v & 1) {
        size_t back = 0, baseAt = 0, baseV = 0;
        if (!GetVarint(text, at, back) || back > start || at >= text.size()) return false;
        p.shared = uint8_t(text[at++]);
        baseAt = start - back;
        if (!GetVarint(text, baseAt, baseV) || (baseV & 1) || (baseV >> 1) < p.shared ||
            baseAt + p.shared > text.size())
            return false;
        p.base = text.data() + baseAt;
    }
    if (at + p.restLen > text.size()) return false;
    p.rest = text.data() + at;
    return true;
}

size_t NtNameText::Length(uint32_t off) const
{
    Parsed p;
    return Parse(off, p) ? p.shared + p.restLen : 0;
}

std::string_view NtNameText::View(uint32_t off, std::string &scratch) const
{
    Parsed p;
    if (!Parse(off, p)) return {};
    if (!p.base) return std::string_view(p.rest, p.restLen);
    scratch.assign(p.base, p.shared);
    scratch.append(p.rest, p.restLen);
    return scratch;
}

void NtNameText::AppendTo(uint32_t off, std::string &out) const
{
    Parsed p;
    if (!Parse(off, p)) return;
    if (p.base) out.append(p.base, p.shared);
    out.append(p.rest, p.restLen);
}

NtPool::NtPool() = default;
NtPool::~NtPool() = default;

void NtPool::Adopt(uint16_t handle)
{
    m_handle = handle;
    m_count = 0;
}

void NtPool::Release()
{
    if (m_handle) ReleaseMemory(m_handle);
    m_handle = 0;
    m_count = 0;
    // The lookup tables and long names beside the pool go with it (they would
    // never be taken for a later pool's, see XMSBlockGeneration).
    ResetIndex();
}

void NtPool::Shrink()
{
    if (m_handle) ReAllocateMemory(m_handle, unsigned(Bytes() / 1024 + 1));
}

void NtPool::Reserve(uint64_t records)
{
    if (m_handle) ReAllocateMemory(m_handle, unsigned(records * sizeof(tagNTDIR) / 1024 + 1));
}

NtPoolIndex &NtPool::Index()
{
    if (!m_index) m_index.reset(new NtPoolIndex);
    NtPoolIndex &ix = *m_index;
    ix.pool = this;
    const uint64_t gen = XMSBlockGeneration(m_handle);
    if (ix.handle != m_handle || ix.generation != gen || ix.count > m_count)
        ix.Clear(m_handle, gen);
    // Take in records that reached the pool without Append, a few hundred
    // per store read.
    if (m_handle && ix.count < m_count) {
        tagNTDIR chunk[512];
        while (ix.count < m_count) {
            uint32_t k = ix.count;
            uint32_t n = std::min<uint32_t>(512, m_count - k);
            if (RestoreFromXMS(m_handle, chunk, uint64_t(k) * sizeof(tagNTDIR), n * sizeof(tagNTDIR)) !=
                XmsResult::kOk)
                std::memset(chunk, 0, sizeof chunk);
            for (uint32_t i = 0; i < n; i++) ix.Take(chunk[i], k + i);
        }
    }
    return ix;
}

void NtPool::ResetIndex()
{
    if (m_index) m_index->Clear(0, 0);
}

namespace {

// Whether directory entry (id, parent) would make id its own ancestor: id
// is reached by walking up from parent through the directory entries.
bool MakesCycle(const NtPoolIndex &ix, uint32_t id, uint32_t parent)
{
    if (id == parent) return true;
    std::vector<uint32_t> todo{parent};
    std::unordered_set<uint32_t> seen{parent};
    while (!todo.empty()) {
        uint32_t y = todo.back();
        todo.pop_back();
        auto it = ix.dirParents.find(y);
        if (it == ix.dirParents.end()) continue;
        for (uint32_t q : it->second) {
            if (q == id) return true;
            if (seen.insert(q).second) todo.push_back(q);
        }
    }
    return false;
}

}  // namespace

// Gives a file without a DOS name an alias not yet used in its directory.
// The name's alias parts are worked out once; each candidate tail is then
// composed in a small buffer and looked up by its key.
std::string NtUniqueAlias(NtPoolIndex &ix, uint32_t parent, const NtName &longName,
                          const NtNameSet *reserved)
{
    auto taken = [&](const NtNameKey128 &k) {
        return ix.NameInUse(k) || (reserved && reserved->count(k));
    };
    NtAliasParts parts;
    NtSplitAlias(longName, parts);
    const bool fits = parts.fits83;
    char cand[16];
    size_t len = 0;
    if (fits) {
        std::memcpy(cand, parts.plain, size_t(parts.plainLen) + 1);
        len = parts.plainLen;
    } else {
        len = NtComposeAlias(parts, 1, cand);
    }
    const NtNameKey128 candKey = NtNameKey(parent, cand, len);
    if (!taken(candKey)) return std::string(cand, len);
    // Later tails of the same family (the name's alias with tail 1) start
    // where the last one ended.
    char first[16];
    const NtNameKey128 family =
        fits ? NtNameKey(parent, first, NtComposeAlias(parts, 1, first)) : candKey;
    uint32_t &next = ix.AliasNext(family);
    uint32_t tail = std::max<uint32_t>(next, fits ? 1 : 2);
    for (; tail < 1000000u; tail++) {
        len = NtComposeAlias(parts, tail, cand);
        if (!taken(NtNameKey(parent, cand, len))) break;
    }
    next = tail + 1;
    return std::string(cand, len);
}

uint32_t NtPool::Append(tagNTDIR &rec, const unsigned char *pRecord)
{
    if (!m_handle || rec.dwFileId == 5) return kPoolNotStored;
    NtPoolIndex &ix = Index();
    if (rec.bAttribute == 0x10 && MakesCycle(ix, rec.dwFileId, rec.dwParentId))
        return kPoolNotStored;
    if (pRecord) {
        std::vector<NtFileNameAttr> names = NtRecordNames(pRecord);
        if (!NtPickDosName(names, rec.dwParentId)) {
            if (const NtFileNameAttr *ln = NtPickLongName(names, rec.dwParentId))
                NtSetEntryName(rec, NtUniqueAlias(ix, rec.dwParentId, ln->name, nullptr));
        }
    }
    const uint32_t k = AppendUnchecked(rec);
    ix.Take(rec, k);
    return k;
}

uint32_t NtPool::AppendUnchecked(const tagNTDIR &rec)
{
    if (!m_handle) return kPoolNotStored;
    const uint32_t k = m_count;
    tagNTDIR copy = rec;
    SaveToXMS(m_handle, &copy, uint64_t(k) * sizeof(tagNTDIR), sizeof(tagNTDIR));
    m_count = k + 1;
    return k;
}

// A read from the store that succeeds writes every byte it was asked for, so
// only what lies past the pool, or what a failed read was to fill, is zeroed.
bool NtPool::Get(uint32_t k, tagNTDIR &out) const
{
    if (!m_handle || k >= m_count) {
        std::memset(&out, 0, sizeof out);
        return false;
    }
    if (RestoreFromXMS(m_handle, &out, uint64_t(k) * sizeof(tagNTDIR), sizeof(tagNTDIR)) != XmsResult::kOk)
        std::memset(&out, 0, sizeof out);
    return true;
}

void NtPool::Put(uint32_t k, const tagNTDIR &e)
{
    if (!m_handle || k >= m_count) return;
    // A long name captured for the record is its name under that parent:
    // another record number or parent makes it unknown again.
    if (m_index && m_index->handle == m_handle && k < m_index->entry.size() &&
        m_index->entry[k].longOff != NtPoolIndex::kNoLongName) {
        tagNTDIR was;
        Get(k, was);
        if (was.dwFileId != e.dwFileId || was.dwParentId != e.dwParentId)
            m_index->entry[k].longOff = NtPoolIndex::kNoLongName;
    }
    tagNTDIR copy = e;
    SaveToXMS(m_handle, &copy, uint64_t(k) * sizeof(tagNTDIR), sizeof(tagNTDIR));
}

void NtPool::GetRange(uint32_t first, uint32_t count, tagNTDIR *out) const
{
    const uint32_t n = !m_handle || first >= m_count ? 0 : std::min(count, m_count - first);
    if (n < count) std::memset(out + n, 0, size_t(count - n) * sizeof(tagNTDIR));
    if (n == 0) return;
    if (RestoreFromXMS(m_handle, out, uint64_t(first) * sizeof(tagNTDIR),
                        uint64_t(n) * sizeof(tagNTDIR)) != XmsResult::kOk)
        for (uint32_t i = 0; i < n; i++) Get(first + i, out[i]);
}

bool NTFileSys::GetPoolEntryTime(uint32_t k, const tagNTDIR &e, NtCivilTime &t)
{
    NtPoolIndex &ix = m_pool.Index();
    const uint16_t date = e.wDate, time = e.wTime;
    if (date == 0 && time == 0) {
        auto it = ix.outsideDosRange.find(k);
        if (it == ix.outsideDosRange.end()) return false;
        t = NtTimeToCivil(it->second);
        return true;
    }
    t.year = 1980u + (date >> 9);
    t.month = uint8_t((date >> 5) & 0x0Fu);
    t.day = uint8_t(date & 0x1Fu);
    t.hour = uint8_t(time >> 11);
    t.minute = uint8_t((time >> 5) & 0x3Fu);
    t.second = uint8_t((time & 0x1Fu) * 2u);
    // The second of the time stamp, when it is the one these were made from.
    const uint8_t s = k < ix.second.size() ? ix.second[k] : NtPoolIndex::kNoSecond;
    if (s != NtPoolIndex::kNoSecond && s / 2u == (time & 0x1Fu)) t.second = s;
    return true;
}

bool NTFileSys::GetDirEntryById(uint32_t id, tagNTDIR &out)
{
    NtPoolIndex &ix = m_pool.Index();
    auto it = ix.dirById.find(id);
    if (it == ix.dirById.end()) {
        std::memset(&out, 0, sizeof out);
        return false;
    }
    return GetPoolEntry(it->second, out);
}

void NTFileSys::GenerateBigPoolOfFilesAndDir()
{
    NtProgressScope bar(Reporter(), Progress("Finding Directory Entries...", m_mft.Sectors() / 2));
    m_pool.Index().listed.insert(5);
    for (uint32_t i = 0; i < m_pool.Count(); i++) {
        tagNTDIR e;
        GetPoolEntry(i, e);
        // A directory reached through a second entry is not listed again, so
        // directories that name one another cannot grow the pool without end.
        const uint32_t id = e.dwFileId;
        if (e.bAttribute == 0x10 && m_pool.Index().listed.insert(id).second)
            CreatListOfDir(id);
        bar.Step();
    }
}

// ---- $FILE_NAME and $DATA of a record ----

std::vector<NtFileNameAttr> NtRecordNames(const unsigned char *rec)
{
    std::vector<NtFileNameAttr> out;
    NtRecordNames(rec, out);
    return out;
}

void NtRecordNames(const unsigned char *rec, std::vector<NtFileNameAttr> &out)
{
    out.clear();
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type != 0x30 || a.nonResident || !a.valueOff || a.valueLen < 0x42) continue;
        const unsigned char *v = rec + a.valueOff;
        NtFileNameAttr f;
        f.value = a.valueOff;
        f.parent = LeGet32(v);
        f.modified = LeGet64(v + 0x10);
        f.nameSpace = v[0x41];
        f.name.chars = v + 0x42;
        f.name.length = v[0x40];
        if (0x42u + 2u * f.name.length > a.valueLen) f.name.length = (a.valueLen - 0x42) / 2;
        out.push_back(f);
    }
}

namespace {

const NtFileNameAttr *Pick(const std::vector<NtFileNameAttr> &names, uint32_t parent,
                           bool (*want)(uint8_t))
{
    const NtFileNameAttr *first = nullptr;
    for (const NtFileNameAttr &f : names) {
        if (!want(f.nameSpace) || f.name.length == 0) continue;
        if (f.parent == parent) return &f;
        if (!first) first = &f;
    }
    return first;
}

}  // namespace

const NtFileNameAttr *NtPickDosName(const std::vector<NtFileNameAttr> &names, uint32_t parent)
{
    return Pick(names, parent,
                [](uint8_t ns) { return ns == kNameSpaceDos || ns == kNameSpaceWin32Dos; });
}

const NtFileNameAttr *NtPickLongName(const std::vector<NtFileNameAttr> &names, uint32_t parent)
{
    const NtFileNameAttr *w = Pick(names, parent, [](uint8_t ns) { return ns == kNameSpaceWin32; });
    const NtFileNameAttr *p = Pick(names, parent, [](uint8_t ns) { return ns == kNameSpacePosix; });
    if (w && w->parent == parent) return w;
    if (p && p->parent == parent) return p;
    return w ? w : p;
}

void NTFileSys::GetParentIdOfDeletedMetaData(unsigned char *Buffer, uint32_t *ParentId)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(Buffer, it, a)) {
        if (a.type != 0x30 || a.nonResident || !a.valueOff || a.valueLen < 0x42) continue;
        // Stored bytewise: callers pass fields of packed records.
        std::memcpy(ParentId, Buffer + a.valueOff, 4);
        return;
    }
}

void NTFileSys::GetSizeOfDeletedMetaData(unsigned char *Buffer, uint32_t *Size)
{
    NtAttr a, data{};
    uint16_t it = 0;
    bool found = false;
    while (NtNextAttribute(Buffer, it, a)) {
        if (a.type != 0x80) continue;
        if (!found || (a.nameLen == 0 && data.nameLen != 0)) data = a;
        found = true;
        if (a.nameLen == 0) break;
    }
    if (!found) return;
    uint32_t size = 0;
    if (data.nonResident == 0) {
        size = data.valueOff ? data.valueLen : 0;
    } else if (data.len >= 0x38) {
        size = LeGet32(Buffer + data.off + 0x30);  // real size, low half
    } else {
        return;
    }
    std::memcpy(Size, &size, 4);  // bytewise: callers pass fields of packed records
}

// Raw NTFS volume builder for the engine tests (see builder.h).
#include "ntfs/builder.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace ntfsbuild {

namespace {

constexpr uint32_t kRecordSize = 1024;
constexpr uint16_t kRecordUsn = 0x0003;
constexpr uint16_t kIndexUsn = 0x0005;

// Attribute types.
constexpr uint32_t kStdInfo = 0x10, kAttrList = 0x20, kFileNameAttr = 0x30, kVolName = 0x60,
                   kVolInfo = 0x70, kData = 0x80, kIndexRoot = 0x90, kIndexAlloc = 0xA0,
                   kBitmap = 0xB0, kEnd = 0xFFFFFFFFu;

// $FILE_NAME / $STANDARD_INFORMATION attribute flags.
constexpr uint32_t kFlagHidden = 0x02, kFlagSystem = 0x04, kFlagArchive = 0x20,
                   kFlagDirIndex = 0x10000000;

void Put16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void Put64(uint8_t *p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

size_t Align8(size_t n) { return (n + 7) & ~size_t(7); }

uint64_t FileRef(uint32_t record, uint16_t seq) { return uint64_t(record) | (uint64_t(seq) << 48); }

// Bytes needed to hold v as a two's-complement number.
int SignedBytes(int64_t v) {
    for (int n = 1; n < 8; ++n) {
        int64_t lo = -(int64_t(1) << (8 * n - 1)), hi = (int64_t(1) << (8 * n - 1)) - 1;
        if (v >= lo && v <= hi) return n;
    }
    return 8;
}

std::vector<uint8_t> EncodeRuns(const std::vector<Extent> &runs) {
    std::vector<uint8_t> out;
    int64_t prev = 0;
    for (const Extent &r : runs) {
        int lb = SignedBytes(int64_t(r.len));
        if (r.sparse) {
            out.push_back(uint8_t(lb));
            for (int i = 0; i < lb; ++i) out.push_back(uint8_t(r.len >> (8 * i)));
            continue;
        }
        int64_t delta = int64_t(r.lcn) - prev;
        int ob = SignedBytes(delta);
        out.push_back(uint8_t((ob << 4) | lb));
        for (int i = 0; i < lb; ++i) out.push_back(uint8_t(r.len >> (8 * i)));
        for (int i = 0; i < ob; ++i) out.push_back(uint8_t(uint64_t(delta) >> (8 * i)));
        prev = int64_t(r.lcn);
    }
    out.push_back(0);
    return out;
}

uint64_t RunClusters(const std::vector<Extent> &runs) {
    uint64_t n = 0;
    for (const Extent &r : runs) n += r.len;
    return n;
}

// One attribute, as composed before it is laid into a record.
struct Attr {
    uint32_t type = 0;
    std::u16string name;
    uint16_t flags = 0;
    uint16_t id = 0;
    bool nonResident = false;
    std::vector<uint8_t> value;  // resident
    uint8_t indexed = 0;         // resident: the value is indexed ($FILE_NAME)
    std::vector<Extent> runs;    // non-resident
    uint64_t startVcn = 0, allocSize = 0, realSize = 0, initSize = 0;
};

std::vector<uint8_t> SerializeAttr(const Attr &a) {
    std::vector<uint8_t> b;
    const size_t nameBytes = a.name.size() * 2;
    if (!a.nonResident) {
        size_t valOff = Align8(0x18 + nameBytes);
        b.assign(Align8(valOff + a.value.size()), 0);
        Put32(&b[0x10], uint32_t(a.value.size()));
        Put16(&b[0x14], uint16_t(valOff));
        b[0x16] = a.indexed;
        if (!a.value.empty()) std::memcpy(&b[valOff], a.value.data(), a.value.size());
    } else {
        std::vector<uint8_t> rl = EncodeRuns(a.runs);
        size_t rlOff = Align8(0x40 + nameBytes);
        b.assign(Align8(rlOff + rl.size()), 0);
        b[0x08] = 1;
        uint64_t clusters = RunClusters(a.runs);
        Put64(&b[0x10], a.startVcn);
        Put64(&b[0x18], a.startVcn + clusters - 1);
        Put16(&b[0x20], uint16_t(rlOff));
        Put64(&b[0x28], a.allocSize);
        Put64(&b[0x30], a.realSize);
        Put64(&b[0x38], a.initSize);
        std::memcpy(&b[rlOff], rl.data(), rl.size());
    }
    Put32(&b[0x00], a.type);
    Put32(&b[0x04], uint32_t(b.size()));
    b[0x09] = uint8_t(a.name.size());
    const size_t nameOff = a.nonResident ? 0x40 : 0x18;
    Put16(&b[0x0A], uint16_t(a.name.empty() ? 0 : nameOff));
    Put16(&b[0x0C], a.flags);
    Put16(&b[0x0E], a.id);
    for (size_t i = 0; i < a.name.size(); ++i) Put16(&b[nameOff + 2 * i], uint16_t(a.name[i]));
    return b;
}

// Writes the update sequence array at usaOff over a structure of `sectors`
// 512-byte sectors: the last two bytes of each sector move into the array
// and are replaced by the sequence number.
void ApplyFixup(uint8_t *buf, uint32_t usaOff, uint32_t sectors, uint16_t usn) {
    Put16(buf + usaOff, usn);
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t *end = buf + 512 * (s + 1) - 2;
        Put16(buf + usaOff + 2 + 2 * s, Get16(end));
        Put16(end, usn);
    }
}

char16_t UpcaseChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    if (c == 0xFF) return 0x178;
    return c;
}

// The order of $FILE_NAME collation: names compared upper-cased.
bool NameLess(const std::u16string &a, const std::u16string &b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = UpcaseChar(a[i]), y = UpcaseChar(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

uint64_t DefaultTime() {
    // 2021-06-15 12:34:56 UTC as 100 ns units since 1601-01-01.
    const uint64_t unixSeconds = 1623760496ull;
    return (unixSeconds + 11644473600ull) * 10000000ull;
}

std::vector<uint8_t> AttrDefTable() {
    struct Def { const char *name; uint32_t type, flags; uint64_t min, max; };
    const uint64_t kAny = ~uint64_t(0);
    const Def defs[] = {
        {"$STANDARD_INFORMATION", 0x10, 0x40, 0x30, 0x48},
        {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, kAny},
        {"$FILE_NAME", 0x30, 0x42, 0x44, 0x242},
        {"$OBJECT_ID", 0x40, 0x40, 0, 0x100},
        {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, kAny},
        {"$VOLUME_NAME", 0x60, 0x40, 2, 0x100},
        {"$VOLUME_INFORMATION", 0x70, 0x40, 0xC, 0xC},
        {"$DATA", 0x80, 0x00, 0, kAny},
        {"$INDEX_ROOT", 0x90, 0x40, 0, kAny},
        {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, kAny},
        {"$BITMAP", 0xB0, 0x80, 0, kAny},
        {"$REPARSE_POINT", 0xC0, 0x80, 0, 0x4000},
        {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
        {"$EA", 0xE0, 0x00, 0, 0x10000},
        {"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 0x10000},
    };
    std::vector<uint8_t> t(2560, 0);
    size_t i = 0;
    for (const Def &d : defs) {
        uint8_t *e = &t[i * 160];
        for (size_t k = 0; d.name[k]; ++k) Put16(e + 2 * k, uint16_t(d.name[k]));
        Put32(e + 0x80, d.type);
        Put32(e + 0x88, d.type == 0x30 ? 1 : 0);  // file names collate as file names
        Put32(e + 0x8C, d.flags);
        Put64(e + 0x90, d.min);
        Put64(e + 0x98, d.max);
        ++i;
    }
    return t;
}

std::vector<uint8_t> UpcaseTable() {
    std::vector<uint8_t> t(65536 * 2);
    for (uint32_t c = 0; c < 65536; ++c) Put16(&t[2 * c], UpcaseChar(char16_t(c)));
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------

struct VolumeBuilder::Node {
    enum Kind { kUser, kSystem, kReserved, kExtension };
    Kind kind = kUser;
    uint32_t rec = 0;
    uint16_t seq = 1;
    uint32_t parent = kRootRecord;
    uint16_t parentSeq = kRootRecord;
    bool isDir = false;
    std::vector<FileName> names;
    std::vector<uint8_t> data;  // file content, or a system file's content
    DataOptions dopt;
    IndexOptions iopt;
    bool inUse = true;
    bool indexed = true;  // named in its parent's index
    bool gone = false;    // its record was reused by another node
    uint32_t flags = 0;   // extra attribute flags
    bool ownTimes = false;  // stdInfoTime and nameTime instead of the volume's time
    uint64_t stdInfoTime = 0, nameTime = 0;
    uint32_t extRecord = 0;  // names and data moved to this extension record
    uint32_t extOf = 0;      // (an extension node of a user record) its base record
    bool clustersReused = false;  // deleted, but its clusters are in use again
    struct Link {
        uint32_t parent;
        uint16_t parentSeq;
        FileName name;
        bool indexOnly;
    };
    std::vector<Link> links;  // names in other directories

    // Layout, filled by Build.
    bool resident = true;
    uint64_t dataSize = 0;
    std::vector<Extent> dataRuns;
    std::vector<std::vector<uint8_t>> blocks;  // INDX blocks, before fix-up
    std::vector<std::vector<uint32_t>> blockRecords;  // records named in each block
    std::vector<WalkEntry> walk;                      // entries in reading order
    std::vector<uint8_t> rootEntries;          // index root entries
    bool largeIndex = false;
    std::vector<Extent> indexRuns;
};

VolumeBuilder::VolumeBuilder(VolumeOptions options) : opt_(std::move(options)) {
    if (opt_.time == 0) opt_.time = DefaultTime();
    static const char *const kSysNames[12] = {"$MFT",    "$MFTMirr", "$LogFile", "$Volume",
                                              "$AttrDef", ".",       "$Bitmap",  "$Boot",
                                              "$BadClus", "$Secure", "$UpCase",  "$Extend"};
    for (uint32_t r = 0; r < 16; ++r) {
        auto n = std::make_unique<Node>();
        n->rec = r;
        n->seq = uint16_t(r == 0 ? 1 : r);
        n->parent = kRootRecord;
        n->parentSeq = kRootRecord;
        if (r < 12) {
            n->kind = Node::kSystem;
            n->names = {FileName{kSysNames[r], kWin32Dos}};
            n->indexed = opt_.systemEntriesInRoot;
            n->flags = kFlagHidden | kFlagSystem;
            n->isDir = (r == kRootRecord || r == 11);
            if (r == kRootRecord) n->iopt = opt_.rootIndex;
            if (r == 11) n->iopt.mode = IndexOptions::kResidentOnly;
        } else {
            n->kind = Node::kReserved;
            n->indexed = false;
        }
        current_[r] = n.get();
        nodes_.push_back(std::move(n));
    }
    if (opt_.mftAttributeList) {
        Node *old = current_.count(opt_.mftExtensionRecord) ? current_[opt_.mftExtensionRecord]
                                                           : nullptr;
        if (old) old->gone = true;
        auto n = std::make_unique<Node>();
        n->kind = Node::kExtension;
        n->rec = opt_.mftExtensionRecord;
        n->seq = uint16_t(old ? old->seq : 1);
        n->indexed = false;
        current_[n->rec] = n.get();
        nodes_.push_back(std::move(n));
    }
}

VolumeBuilder::~VolumeBuilder() = default;

VolumeBuilder::Node *VolumeBuilder::Find(uint32_t record) {
    auto it = current_.find(record);
    return it == current_.end() ? nullptr : it->second;
}
const VolumeBuilder::Node *VolumeBuilder::Find(uint32_t record) const {
    auto it = current_.find(record);
    return it == current_.end() ? nullptr : it->second;
}

uint32_t VolumeBuilder::NewRecordNumber(uint32_t wanted) {
    if (wanted != 0) return current_.count(wanted) ? 0 : wanted;
    uint32_t r = opt_.firstUserRecord;
    while (current_.count(r)) ++r;
    return r;
}

uint32_t VolumeBuilder::AddNode(std::unique_ptr<Node> node, uint32_t wanted) {
    Node *parent = Find(node->parent);
    if (!parent || !parent->isDir || parent->gone) {
        error_ = "parent " + std::to_string(node->parent) + " is not a directory";
        return 0;
    }
    if (node->names.empty()) {
        error_ = "a file needs at least one name";
        return 0;
    }
    uint32_t r = NewRecordNumber(wanted);
    if (r == 0) {
        error_ = "record " + std::to_string(wanted) + " is taken";
        return 0;
    }
    node->rec = r;
    node->parentSeq = parent->seq;
    current_[r] = node.get();
    nodes_.push_back(std::move(node));
    return r;
}

bool VolumeBuilder::MoveToExtension(uint32_t record, uint32_t extRecord) {
    Node *n = Find(record);
    if (!n || n->kind != Node::kUser || n->extRecord || current_.count(extRecord)) {
        error_ = "cannot move record " + std::to_string(record) + " to " + std::to_string(extRecord);
        return false;
    }
    auto e = std::make_unique<Node>();
    e->kind = Node::kExtension;
    e->rec = extRecord;
    e->extOf = record;
    e->indexed = false;
    n->extRecord = extRecord;
    current_[extRecord] = e.get();
    nodes_.push_back(std::move(e));
    return true;
}

void VolumeBuilder::ReuseClusters(uint32_t record) {
    if (Node *n = Find(record)) n->clustersReused = true;
}

void VolumeBuilder::LeaveOutOfIndex(uint32_t record) {
    if (Node *n = Find(record)) n->indexed = false;
}

uint32_t VolumeBuilder::AddDir(uint32_t parent, std::vector<FileName> names, IndexOptions index,
                               uint32_t record) {
    auto n = std::make_unique<Node>();
    n->parent = parent;
    n->isDir = true;
    n->names = std::move(names);
    n->iopt = index;
    return AddNode(std::move(n), record);
}

uint32_t VolumeBuilder::AddFile(uint32_t parent, std::vector<FileName> names,
                                std::vector<uint8_t> data, DataOptions options, uint32_t record) {
    auto n = std::make_unique<Node>();
    n->parent = parent;
    n->names = std::move(names);
    n->data = std::move(data);
    n->dopt = options;
    return AddNode(std::move(n), record);
}

void VolumeBuilder::Delete(uint32_t record, bool keepIndexEntry) {
    if (Node *n = Find(record)) {
        n->inUse = false;
        n->indexed = keepIndexEntry;
    }
}

uint32_t VolumeBuilder::OverwriteRecord(uint32_t record, uint32_t newParent,
                                        std::vector<FileName> names, std::vector<uint8_t> data) {
    Node *old = Find(record);
    if (!old) {
        error_ = "no record " + std::to_string(record) + " to overwrite";
        return 0;
    }
    auto n = std::make_unique<Node>();
    n->parent = newParent;
    n->names = std::move(names);
    n->data = std::move(data);
    n->seq = uint16_t(old->seq + 1);
    Node *parent = Find(newParent);
    if (!parent || !parent->isDir || parent == old) {
        error_ = "parent " + std::to_string(newParent) + " is not a directory";
        return 0;
    }
    old->gone = true;
    current_.erase(record);
    n->rec = record;
    n->parentSeq = parent->seq;
    current_[record] = n.get();
    nodes_.push_back(std::move(n));
    return record;
}

bool VolumeBuilder::AddLink(uint32_t record, uint32_t parent, FileName name, bool indexOnly) {
    Node *n = Find(record);
    Node *p = Find(parent);
    if (!n || !p || !p->isDir) {
        error_ = "no record " + std::to_string(record) + " or directory " + std::to_string(parent);
        return false;
    }
    n->links.push_back(Node::Link{parent, p->seq, std::move(name), indexOnly});
    return true;
}

std::vector<VolumeBuilder::WalkEntry> VolumeBuilder::IndexWalk(uint32_t record) const {
    const Node *n = Find(record);
    return n ? n->walk : std::vector<WalkEntry>{};
}

void VolumeBuilder::SetFileFlags(uint32_t record, uint32_t flags) {
    if (Node *n = Find(record)) n->flags |= flags;
}

void VolumeBuilder::SetTimes(uint32_t record, uint64_t stdInfoTime, uint64_t nameTime) {
    if (Node *n = Find(record)) {
        n->ownTimes = true;
        n->stdInfoTime = stdInfoTime;
        n->nameTime = nameTime;
    }
}

uint64_t VolumeBuilder::MftLcn() const { return mftRuns_.empty() ? 0 : mftRuns_[0].lcn; }

std::vector<Extent> VolumeBuilder::IndexRuns(uint32_t record) const {
    const Node *n = Find(record);
    return n ? n->indexRuns : std::vector<Extent>{};
}
std::vector<Extent> VolumeBuilder::DataRuns(uint32_t record) const {
    const Node *n = Find(record);
    return n ? n->dataRuns : std::vector<Extent>{};
}
std::vector<uint32_t> VolumeBuilder::IndexBlockRecords(uint32_t record, uint32_t b) const {
    const Node *n = Find(record);
    return n && b < n->blockRecords.size() ? n->blockRecords[b] : std::vector<uint32_t>{};
}
uint32_t VolumeBuilder::RootEntryCount(uint32_t record) const {
    const Node *n = Find(record);
    if (!n) return 0;
    uint32_t count = 0;
    for (size_t p = 0; p + 0x10 <= n->rootEntries.size();) {
        uint16_t len = Get16(&n->rootEntries[p + 8]);
        if (len < 0x10 || (n->rootEntries[p + 12] & 2)) break;
        ++count;
        p += len;
    }
    return count;
}

uint32_t VolumeBuilder::IndexBlockCount(uint32_t record) const {
    const Node *n = Find(record);
    return n ? uint32_t(n->blocks.size()) : 0;
}

int64_t VolumeBuilder::StreamToImage(const std::vector<Extent> &runs, uint64_t offset) const {
    const uint64_t cs = ClusterBytes();
    uint64_t vcn = offset / cs, start = 0;
    for (const Extent &r : runs) {
        if (vcn < start + r.len) {
            if (r.sparse) return -1;
            return int64_t((r.lcn + (vcn - start)) * cs + offset % cs);
        }
        start += r.len;
    }
    return -1;
}

bool VolumeBuilder::RecordSectors(uint32_t record, uint64_t sectors[2]) const {
    for (int i = 0; i < 2; ++i) {
        int64_t off = StreamToImage(mftRuns_, uint64_t(record) * kRecordSize + 512u * i);
        if (off < 0) return false;
        sectors[i] = uint64_t(off) / 512;
    }
    return true;
}

void VolumeBuilder::ZeroRecord(std::vector<uint8_t> &image, uint32_t record) const {
    PatchRecord(image, record, 0, std::vector<uint8_t>(kRecordSize, 0));
}

void VolumeBuilder::PatchRecord(std::vector<uint8_t> &image, uint32_t record, uint32_t offset,
                                const std::vector<uint8_t> &bytes) const {
    uint64_t sec[2];
    if (!RecordSectors(record, sec)) return;
    for (size_t i = 0; i < bytes.size() && offset + i < kRecordSize; ++i) {
        uint32_t o = uint32_t(offset + i);
        uint64_t at = sec[o / 512] * 512 + o % 512;
        if (at < image.size()) image[at] = bytes[i];
    }
}

void VolumeBuilder::ZeroSectors(std::vector<uint8_t> &image, uint64_t sector, uint32_t count) {
    for (uint64_t s = sector; s < sector + count; ++s)
        if ((s + 1) * 512 <= image.size()) std::memset(&image[s * 512], 0, 512);
}

void VolumeBuilder::PatchBytes(std::vector<uint8_t> &image, uint64_t offset,
                               const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size() && offset + i < image.size(); ++i)
        image[offset + i] = bytes[i];
}

// ---------------------------------------------------------------------------
// Build

namespace {

// Cluster allocation over a bump pointer.
struct Allocator {
    uint64_t next = 0, limit = 0;
    std::vector<Extent> used;
    bool failed = false;

    std::vector<Extent> Place(uint64_t clusters, const RunLayout &lay) {
        std::vector<uint64_t> lens;
        uint64_t left = clusters;
        for (uint32_t r : lay.runs) {
            if (left == 0) break;
            if (r == 0) continue;
            uint64_t l = std::min<uint64_t>(r, left);
            lens.push_back(l);
            left -= l;
        }
        if (left) lens.push_back(left);
        std::vector<Extent> out;
        uint64_t region = 0;
        for (uint64_t l : lens) region += l + lay.gap;
        if (next + region > limit) {
            failed = true;
            return out;
        }
        if (!lay.descending) {
            uint64_t at = next;
            for (uint64_t l : lens) {
                out.push_back(Extent{at, l, false});
                at += l + lay.gap;
            }
        } else {
            uint64_t top = next + region;
            for (uint64_t l : lens) {
                top -= l;
                out.push_back(Extent{top, l, false});
                top -= lay.gap;
            }
        }
        next += region;
        for (const Extent &e : out) used.push_back(e);
        return out;
    }
};

void WriteStream(std::vector<uint8_t> &img, const std::vector<Extent> &runs, uint64_t cs,
                 uint64_t offset, const uint8_t *data, size_t n) {
    size_t done = 0;
    while (done < n) {
        uint64_t off = offset + done, vcn = off / cs, start = 0;
        const Extent *hit = nullptr;
        for (const Extent &r : runs) {
            if (vcn < start + r.len) {
                hit = &r;
                break;
            }
            start += r.len;
        }
        if (!hit) return;
        size_t chunk = size_t(std::min<uint64_t>(cs - off % cs, n - done));
        if (!hit->sparse) {
            uint64_t at = (hit->lcn + (vcn - start)) * cs + off % cs;
            if (at + chunk <= img.size()) std::memcpy(&img[at], data + done, chunk);
        }
        done += chunk;
    }
}

// One index entry of a directory, before it is laid into the root or a block.
struct Entry {
    std::u16string name;
    std::vector<uint8_t> bytes;
    uint32_t ref = 0;
    uint8_t space = 0;
};

// An entry that points to the index block at vcn (the last one of a node
// when `last`).
std::vector<uint8_t> WithSubnode(std::vector<uint8_t> b, uint64_t vcn, bool last) {
    b.resize(b.size() + 8, 0);
    Put16(&b[8], uint16_t(b.size()));
    Put32(&b[12], 1u | (last ? 2u : 0u));
    Put64(&b[b.size() - 8], vcn);
    return b;
}

std::vector<uint8_t> EndEntry() {
    std::vector<uint8_t> e(0x10, 0);
    Put16(&e[8], 0x10);
    Put32(&e[12], 2);
    return e;
}

// An $ATTRIBUTE_LIST entry naming attribute `id` of `type` from vcn on in
// the record `ref`.
void AppendListEntry(std::vector<uint8_t> &list, uint32_t type, uint64_t vcn, uint64_t ref,
                     uint16_t id) {
    std::vector<uint8_t> e(0x20, 0);
    Put32(&e[0], type);
    Put16(&e[4], 0x20);
    e[7] = 0x1A;
    Put64(&e[8], vcn);
    Put64(&e[0x10], ref);
    Put16(&e[0x18], id);
    list.insert(list.end(), e.begin(), e.end());
}

}  // namespace

// The work of one Build: the volume's geometry, the clusters handed out so
// far and the image, with one method per step of the layout.
class VolumeBuilder::BuildPass {
public:
    explicit BuildPass(VolumeBuilder &b) : b_(b), opt_(b.opt_) {}

    std::vector<uint8_t> Run() {
        if (!CheckGeometry() || !PlaceMft() || !PlaceSystemFiles() || !PlaceUserData() ||
            !BuildIndexes())
            return {};
        MarkBitmap();
        WriteStreams();
        if (!WriteRecords()) return {};
        if (!listRuns_.empty())
            WriteStream(img_, listRuns_, cs_, 0, listBytes_.data(), listBytes_.size());
        for (Node *n : {nLog_, nAttrDef_, nBitmap_, nUpcase_})
            if (IsSystem(n)) WriteStream(img_, n->dataRuns, cs_, 0, n->data.data(), n->data.size());
        WriteBootSector();
        return std::move(img_);
    }

private:
    bool Fail(std::string message) {
        b_.error_ = std::move(message);
        return false;
    }
    static bool IsSystem(const Node *n) { return n && n->kind == Node::kSystem; }

    // ---- geometry, the MFT and the system files ----

    bool CheckGeometry() {
        b_.spc_ = opt_.sectorsPerCluster ? opt_.sectorsPerCluster : 1;
        cs_ = uint64_t(b_.spc_) * 512;
        if (b_.spc_ > 4096 || (b_.spc_ & (b_.spc_ - 1)) != 0)
            return Fail("sectors per cluster must be a power of two up to 4096");
        if (opt_.totalSectors < 64) return Fail("volume too small");
        totalClusters_ = (opt_.totalSectors - 1) / b_.spc_;
        img_.assign(uint64_t(opt_.totalSectors) * 512, 0);
        return true;
    }

    // The MFT's size and runs, the mirror's, and (with an attribute list in
    // record 0) the list's cluster and the split of the MFT's runs.
    bool PlaceMft() {
        uint32_t records = std::max<uint32_t>(opt_.mftRecords, 16);
        if (!b_.current_.empty()) records = std::max(records, b_.current_.rbegin()->first + 1);
        const uint64_t mftClusters = (uint64_t(records) * kRecordSize + cs_ - 1) / cs_;
        records_ = uint32_t(mftClusters * cs_ / kRecordSize);
        b_.mftRecords_ = records_;

        alloc_.limit = totalClusters_;
        bootClusters_ = (8192 + cs_ - 1) / cs_;
        alloc_.next = bootClusters_;
        alloc_.used.push_back(Extent{0, bootClusters_, false});
        b_.mftRuns_ = alloc_.Place(mftClusters, opt_.mft);
        mirrorRecords_ = uint32_t(std::max<uint64_t>(4, cs_ / kRecordSize));
        b_.mirror_ =
            alloc_.Place((uint64_t(mirrorRecords_) * kRecordSize + cs_ - 1) / cs_, RunLayout{});
        if (alloc_.failed) return Fail("volume too small for the MFT");
        if (opt_.mftAttributeList && opt_.mftAttributeListNonResident)
            listRuns_ = alloc_.Place(1, RunLayout{});
        if (opt_.mftAttributeList) {
            const uint64_t baseClusters = MftBaseClusters();
            if (opt_.mftRunsInBase == 0 || opt_.mftRunsInBase >= b_.mftRuns_.size() ||
                baseClusters * cs_ / kRecordSize <= opt_.mftExtensionRecord)
                return Fail("the MFT's runs do not split as asked around its extension record");
        }
        return true;
    }

    // Clusters of the MFT runs that stay in record 0's $DATA.
    uint64_t MftBaseClusters() const {
        uint64_t clusters = 0;
        for (size_t i = 0; i < opt_.mftRunsInBase && i < b_.mftRuns_.size(); ++i)
            clusters += b_.mftRuns_[i].len;
        return clusters;
    }

    void PlaceSystemData(Node *n, std::vector<uint8_t> content) {
        if (!IsSystem(n)) return;
        n->data = std::move(content);
        n->resident = false;
        n->dataSize = n->data.size();
        n->dataRuns = alloc_.Place((n->dataSize + cs_ - 1) / cs_, RunLayout{});
    }

    bool PlaceSystemFiles() {
        auto sys = [&](uint32_t r) { return b_.current_.count(r) ? b_.current_[r] : nullptr; };
        Node *nMft = sys(0), *nMirr = sys(1), *nBoot = sys(7);
        nLog_ = sys(2);
        nAttrDef_ = sys(4);
        nBitmap_ = sys(6);
        nUpcase_ = sys(10);
        if (IsSystem(nMft)) {
            nMft->resident = false;
            nMft->dataSize = uint64_t(records_) * kRecordSize;
            nMft->dataRuns = b_.mftRuns_;
        }
        if (IsSystem(nMirr)) {
            nMirr->resident = false;
            nMirr->dataSize = uint64_t(mirrorRecords_) * kRecordSize;
            nMirr->dataRuns = b_.mirror_;
        }
        PlaceSystemData(nLog_, std::vector<uint8_t>(std::max<uint64_t>(cs_, 16384), 0));
        PlaceSystemData(nAttrDef_, AttrDefTable());
        PlaceSystemData(nBitmap_, std::vector<uint8_t>(Align8((totalClusters_ + 7) / 8), 0));
        PlaceSystemData(nUpcase_, UpcaseTable());
        if (IsSystem(nBoot)) {
            nBoot->resident = false;
            nBoot->dataSize = 8192;
            nBoot->dataRuns = {Extent{0, bootClusters_, false}};
        }
        if (alloc_.failed) return Fail("volume too small for the system files");
        return true;
    }

    // ---- composition of a record's attributes ----

    void SizesOf(const Node &n, uint64_t &allocSize, uint64_t &realSize) const {
        allocSize = realSize = 0;
        if (n.isDir || n.kind == Node::kReserved || n.kind == Node::kExtension) return;
        realSize = n.resident ? n.data.size() : n.dataSize;
        allocSize = n.resident ? Align8(realSize) : RunClusters(n.dataRuns) * cs_;
    }

    static uint32_t AttrFlagsOf(const Node &n) {
        return n.flags | (n.isDir ? 0 : (n.kind == Node::kUser ? kFlagArchive : 0));
    }

    std::vector<uint8_t> FileNameValue(const Node &n, const FileName &fn,
                                       uint64_t parentRef) const {
        std::u16string name = Utf8To16(fn.name);
        std::vector<uint8_t> v(0x42 + 2 * name.size(), 0);
        Put64(&v[0x00], parentRef);
        for (int i = 0; i < 4; ++i) Put64(&v[0x08 + 8 * i], n.ownTimes ? n.nameTime : opt_.time);
        uint64_t a, r;
        SizesOf(n, a, r);
        Put64(&v[0x28], a);
        Put64(&v[0x30], r);
        Put32(&v[0x38], AttrFlagsOf(n) | (n.isDir ? kFlagDirIndex : 0));
        v[0x40] = uint8_t(name.size());
        v[0x41] = fn.space;
        for (size_t i = 0; i < name.size(); ++i) Put16(&v[0x42 + 2 * i], uint16_t(name[i]));
        return v;
    }

    Attr StdInfo(const Node &n) const {
        Attr a;
        a.type = kStdInfo;
        a.value.assign(opt_.oldRecordHeaders ? 0x30 : 0x48, 0);
        for (int i = 0; i < 4; ++i) Put64(&a.value[8 * i], n.ownTimes ? n.stdInfoTime : opt_.time);
        Put32(&a.value[0x20], AttrFlagsOf(n));
        if (!opt_.oldRecordHeaders) Put32(&a.value[0x34], 0x100);  // security id
        return a;
    }

    std::vector<uint8_t> IndexRootValue(const Node &n) const {
        const uint32_t bs = n.iopt.blockSize;
        std::vector<uint8_t> v(0x20, 0);
        Put32(&v[0x00], kFileNameAttr);
        Put32(&v[0x04], 1);  // collation: file names
        Put32(&v[0x08], bs);
        v[0x0C] = uint8_t(bs >= cs_ ? bs / cs_ : bs / 512);
        v.insert(v.end(), n.rootEntries.begin(), n.rootEntries.end());
        Put32(&v[0x10], 0x10);
        Put32(&v[0x14], uint32_t(0x10 + n.rootEntries.size()));
        Put32(&v[0x18], uint32_t(0x10 + n.rootEntries.size()));
        v[0x1C] = n.largeIndex ? 1 : 0;
        return v;
    }

    // The MFT extension record: the rest of the MFT's $DATA.
    Attr MftExtensionData() const {
        Attr d;
        d.type = kData;
        d.nonResident = true;
        const size_t base = std::min<size_t>(opt_.mftRunsInBase, b_.mftRuns_.size());
        d.runs.assign(b_.mftRuns_.begin() + base, b_.mftRuns_.end());
        for (size_t i = 0; i < base; ++i) d.startVcn += b_.mftRuns_[i].len;
        return d;
    }

    // A $FILE_NAME attribute for each name and each link that is more than an
    // index entry.
    void AddNames(const Node &n, std::vector<Attr> &at) const {
        for (const FileName &fn : n.names) {
            Attr a;
            a.type = kFileNameAttr;
            a.indexed = 1;
            a.value = FileNameValue(n, fn, FileRef(n.parent, n.parentSeq));
            at.push_back(a);
        }
        for (const Node::Link &l : n.links) {
            if (l.indexOnly) continue;
            Attr a;
            a.type = kFileNameAttr;
            a.indexed = 1;
            a.value = FileNameValue(n, l.name, FileRef(l.parent, l.parentSeq));
            at.push_back(a);
        }
    }

    // $Volume's name and version.
    void AddVolumeAttributes(std::vector<Attr> &at) const {
        Attr vn;
        vn.type = kVolName;
        for (char16_t c : std::u16string(u"BUILT")) {
            vn.value.push_back(uint8_t(c));
            vn.value.push_back(uint8_t(c >> 8));
        }
        at.push_back(vn);
        Attr vi;
        vi.type = kVolInfo;
        vi.value.assign(12, 0);
        vi.value[8] = opt_.oldRecordHeaders ? 1 : 3;
        vi.value[9] = opt_.oldRecordHeaders ? 2 : 1;
        at.push_back(vi);
    }

    // A directory's $INDEX_ROOT, and with index blocks its $INDEX_ALLOCATION
    // and $BITMAP.
    void AddIndexAttributes(const Node &n, std::vector<Attr> &at) const {
        const std::u16string kI30 = u"$I30";
        Attr r;
        r.type = kIndexRoot;
        r.name = kI30;
        r.value = IndexRootValue(n);
        at.push_back(r);
        if (!n.largeIndex) return;
        Attr ia;
        ia.type = kIndexAlloc;
        ia.name = kI30;
        ia.nonResident = true;
        ia.runs = n.indexRuns;
        ia.allocSize = RunClusters(n.indexRuns) * cs_;
        ia.realSize = ia.initSize = uint64_t(n.blocks.size()) * n.iopt.blockSize;
        at.push_back(ia);
        Attr bm;
        bm.type = kBitmap;
        bm.name = kI30;
        bm.value.assign(Align8((n.blocks.size() + 7) / 8), 0);
        for (size_t b = 0; b < n.blocks.size(); ++b) bm.value[b / 8] |= uint8_t(1 << (b % 8));
        at.push_back(bm);
    }

    // A file's unnamed $DATA (in record 0 only the runs kept there when the
    // MFT is split), and the extra streams of $BadClus and $MFT.
    void AddDataAttributes(const Node &n, bool splitMft, std::vector<Attr> &at) const {
        Attr d;
        d.type = kData;
        if (n.resident) {
            d.value = n.data;
        } else {
            d.nonResident = true;
            d.runs = n.dataRuns;
            if (splitMft) d.runs.resize(std::min<size_t>(opt_.mftRunsInBase, d.runs.size()));
            d.allocSize = RunClusters(n.dataRuns) * cs_;
            d.realSize = d.initSize = n.dataSize;
        }
        at.push_back(d);
        if (n.kind == Node::kSystem && n.rec == 8) {  // $BadClus:$Bad, all sparse
            Attr bad;
            bad.type = kData;
            bad.name = u"$Bad";
            bad.nonResident = true;
            bad.runs = {Extent{0, totalClusters_, true}};
            bad.allocSize = bad.realSize = bad.initSize = totalClusters_ * cs_;
            at.push_back(bad);
        }
        if (n.kind == Node::kSystem && n.rec == 0) {  // $MFT:$BITMAP
            Attr bm;
            bm.type = kBitmap;
            bm.value.assign(Align8((records_ + 7) / 8), 0);
            for (const auto &[r, node] : b_.current_)
                if (r < records_ && node->inUse) bm.value[r / 8] |= uint8_t(1 << (r % 8));
            at.push_back(bm);
        }
    }

    // Record 0's attribute list (at[1]): every attribute of the record, and
    // the rest of $DATA in the extension record. Resident, or in a cluster of
    // its own whose bytes are written with the image.
    void FillMftAttributeList(const Node &n, std::vector<Attr> &at) {
        const Node *ext = b_.Find(opt_.mftExtensionRecord);
        std::vector<uint8_t> list;
        const uint64_t extVcn = MftBaseClusters();
        for (const Attr &a : at) {
            if (a.type == kAttrList) continue;
            AppendListEntry(list, a.type, 0, FileRef(0, n.seq), a.id);
            if (a.type == kData && a.name.empty() && ext)
                AppendListEntry(list, kData, extVcn, FileRef(ext->rec, ext->seq), 0);
        }
        if (opt_.mftAttributeListNonResident) {
            at[1].nonResident = true;
            at[1].runs = listRuns_;
            at[1].allocSize = RunClusters(listRuns_) * cs_;
            at[1].realSize = at[1].initSize = list.size();
            listBytes_ = list;
        } else {
            at[1].value = list;
        }
    }

    // Every attribute of a node's record, numbered in order.
    std::vector<Attr> ComposeAll(const Node &n) {
        std::vector<Attr> at;
        if (n.kind == Node::kExtension) {
            at.push_back(MftExtensionData());
            return at;
        }
        at.push_back(StdInfo(n));
        if (n.kind == Node::kReserved) {
            Attr d;
            d.type = kData;
            at.push_back(d);
            return at;
        }
        const bool splitMft = n.kind == Node::kSystem && n.rec == 0 && opt_.mftAttributeList;
        if (splitMft) {
            Attr l;
            l.type = kAttrList;
            at.push_back(l);  // value filled below, once the ids are known
        }
        AddNames(n, at);
        if (n.kind == Node::kSystem && n.rec == 3) AddVolumeAttributes(at);
        if (n.isDir) AddIndexAttributes(n, at);
        else AddDataAttributes(n, splitMft, at);
        for (size_t i = 0; i < at.size(); ++i) at[i].id = uint16_t(i);
        if (splitMft) FillMftAttributeList(n, at);
        return at;
    }

    // A record whose names and data were moved out keeps the rest and an
    // attribute list; its extension record holds what was moved.
    static bool Moved(const Node &n, const Attr &a) {
        return a.type == kFileNameAttr || (!n.isDir && a.type == kData && a.name.empty());
    }

    std::vector<Attr> Compose(const Node &n) {
        const Node *base = n.kind == Node::kExtension && n.extOf ? b_.Find(n.extOf) : nullptr;
        const Node &owner = base ? *base : n;
        if (!owner.extRecord) return ComposeAll(n);
        std::vector<Attr> all = ComposeAll(owner);
        std::vector<Attr> keep, out;
        for (const Attr &a : all) (Moved(owner, a) ? out : keep).push_back(a);
        if (base) return out;
        Attr l;
        l.type = kAttrList;
        l.id = uint16_t(all.size());
        const Node *ext = b_.Find(owner.extRecord);
        for (const Attr &a : all) {
            const uint64_t ref =
                Moved(owner, a) ? FileRef(ext->rec, ext->seq) : FileRef(owner.rec, owner.seq);
            AppendListEntry(l.value, a.type, 0, ref, a.id);
        }
        keep.insert(keep.begin() + 1, l);
        return keep;
    }

    static size_t RecordSize(const std::vector<Attr> &at) {
        size_t s = 0x38 + 8;
        for (const Attr &a : at) s += SerializeAttr(a).size();
        return s;
    }

    bool FitsRecord(const Node &n) { return RecordSize(Compose(n)) <= kRecordSize; }

    // ---- user file data ----

    bool PlaceUserData() {
        for (auto &[r, n] : b_.current_) {
            if (n->kind != Node::kUser || n->isDir) continue;
            n->dataSize = n->data.size();
            n->resident = n->dopt.mode != DataOptions::kNonResident;
            // (Data moved to an extension record must fit that record.)
            const Node &holder = n->extRecord ? *b_.Find(n->extRecord) : *n;
            if (n->dopt.mode == DataOptions::kAuto && !FitsRecord(holder)) n->resident = false;
            if (!n->resident) {
                n->dataRuns = alloc_.Place((n->dataSize + cs_ - 1) / cs_, n->dopt.layout);
                if (alloc_.failed)
                    return Fail("volume too small for the data of record " + std::to_string(r));
            }
        }
        return true;
    }

    // ---- directory indexes ----

    Entry MakeEntry(const Node &n, const FileName &fn, uint64_t parentRef) const {
        Entry e;
        e.name = Utf8To16(fn.name);
        e.ref = n.rec;
        e.space = fn.space;
        std::vector<uint8_t> key = FileNameValue(n, fn, parentRef);
        e.bytes.assign(Align8(0x10 + key.size()), 0);
        Put64(&e.bytes[0], FileRef(n.rec, n.seq));
        Put16(&e.bytes[8], uint16_t(e.bytes.size()));
        Put16(&e.bytes[10], uint16_t(key.size()));
        std::memcpy(&e.bytes[0x10], key.data(), key.size());
        return e;
    }

    // The entries of a directory's index in collation order: the names of
    // its children and the links into it.
    std::vector<Entry> IndexEntries(const Node &d) const {
        std::vector<Entry> entries;
        for (auto &[cr, c] : b_.current_) {
            if (c->gone || !c->indexed) continue;
            if (c->kind == Node::kReserved || c->kind == Node::kExtension) continue;
            for (const Node::Link &l : c->links)
                if (l.parent == d.rec && l.parentSeq == d.seq)
                    entries.push_back(MakeEntry(*c, l.name, FileRef(l.parent, l.parentSeq)));
            // (a parent sequence number other than the directory's names an
            // older use of its record)
            if (c->parent != d.rec || c->parentSeq != d.seq) continue;
            for (const FileName &fn : c->names)
                entries.push_back(MakeEntry(*c, fn, FileRef(c->parent, c->parentSeq)));
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return NameLess(a.name, b.name); });
        return entries;
    }

    // The block geometry of a directory's index: the update sequence array's
    // count, where the entries start, and the bytes they may take.
    struct BlockShape {
        uint32_t bs;
        size_t usaCount, entOff, cap;
    };
    static BlockShape ShapeOf(const Node &d) {
        BlockShape s;
        s.bs = d.iopt.blockSize;
        s.usaCount = s.bs / 512 + 1;
        s.entOff = Align8(0x28 + 2 * s.usaCount);
        s.cap = s.bs - s.entOff - EndEntry().size();
        return s;
    }

    // Leaves and separators: leaf i holds entries [start_i, start_i +
    // counts[i]), the entry after leaf i (i < B - 1) goes to the root and
    // points to leaf i. The fewest leaves (at least minBlocks) whose entries
    // fit; false when no count of leaves does.
    bool SplitIntoLeaves(const Node &d, const std::vector<Entry> &entries,
                         std::vector<size_t> &counts) const {
        const size_t cap = ShapeOf(d).cap;
        const size_t n = entries.size();
        bool fitted = false;
        const size_t firstB = std::max<size_t>(1, std::min<size_t>(d.iopt.minBlocks, n + 1));
        for (size_t B = firstB; B <= n + 1 && !fitted; ++B) {
            size_t inLeaves = n - (B - 1);
            counts.assign(B, inLeaves / B);
            for (size_t i = 0; i < inLeaves % B; ++i) counts[i] += 1;
            KeepMftEntryOffNodeStarts(entries, counts);
            fitted = true;
            size_t pos = 0;
            for (size_t i = 0; i < B && fitted; ++i) {
                size_t bytes = 0;
                for (size_t k = pos; k < pos + counts[i]; ++k) bytes += entries[k].bytes.size();
                if (bytes > cap) fitted = false;
                if (d.iopt.maxEntriesPerBlock && counts[i] > d.iopt.maxEntriesPerBlock) fitted = false;
                pos += counts[i] + 1;
            }
        }
        return fitted;
    }

    // The engine's walk (like a B-tree walk) cannot start a node with the
    // $MFT entry, whose file reference reads as 0: keep it off the start of
    // a leaf and off the first root entry.
    static void KeepMftEntryOffNodeStarts(const std::vector<Entry> &entries,
                                          std::vector<size_t> &counts) {
        const size_t n = entries.size(), B = counts.size();
        size_t pos = 0;
        for (size_t i = 0; i + 1 < B; ++i) {
            size_t sep = pos + counts[i];
            bool bad = (i == 0 && entries[sep].ref == 0) ||
                       (sep + 1 < n && entries[sep + 1].ref == 0 && counts[i + 1] > 0);
            if (bad && counts[i + 1] > 0) {
                counts[i] += 1;
                counts[i + 1] -= 1;
            }
            pos += counts[i] + 1;
        }
    }

    uint64_t VcnOf(const Node &d, size_t b) const {
        const uint32_t bs = d.iopt.blockSize;
        return uint64_t(b) * (bs >= cs_ ? bs / cs_ : bs / 512);
    }

    std::vector<uint8_t> MakeBlock(const Node &d, size_t b, const std::vector<uint8_t> &body,
                                   bool node) const {
        const BlockShape s = ShapeOf(d);
        std::vector<uint8_t> blk(s.bs, 0);
        std::memcpy(&blk[0], "INDX", 4);
        Put16(&blk[4], 0x28);
        Put16(&blk[6], uint16_t(s.usaCount));
        Put64(&blk[0x10], VcnOf(d, b));
        std::memcpy(&blk[s.entOff], body.data(), body.size());
        Put32(&blk[0x18], uint32_t(s.entOff - 0x18));
        Put32(&blk[0x1C], uint32_t(s.entOff - 0x18 + body.size()));
        Put32(&blk[0x20], uint32_t(s.bs - 0x18));
        blk[0x24] = node ? 1 : 0;
        return blk;
    }

    // The separators between the leaves: each points to the leaf before it.
    struct Separators {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> records;
        std::vector<WalkEntry> walk;
    };

    // Lays the entries into the leaf blocks; the separators come back.
    Separators LayLeaves(Node &d, const std::vector<Entry> &entries,
                         const std::vector<size_t> &counts) const {
        const std::vector<uint8_t> endEntry = EndEntry();
        const size_t B = counts.size();
        Separators seps;
        size_t pos = 0;
        for (size_t i = 0; i < B; ++i) {
            std::vector<uint8_t> body;
            d.blockRecords.emplace_back();
            for (size_t k = pos; k < pos + counts[i]; ++k) {
                d.blockRecords.back().push_back(entries[k].ref);
                d.walk.push_back(WalkEntry{entries[k].ref, entries[k].space});
                body.insert(body.end(), entries[k].bytes.begin(), entries[k].bytes.end());
            }
            body.insert(body.end(), endEntry.begin(), endEntry.end());
            d.blocks.push_back(MakeBlock(d, i, body, false));
            pos += counts[i];
            if (i + 1 < B) {
                std::vector<uint8_t> sep = WithSubnode(entries[pos].bytes, VcnOf(d, i), false);
                seps.bytes.insert(seps.bytes.end(), sep.begin(), sep.end());
                seps.records.push_back(entries[pos].ref);
                seps.walk.push_back(WalkEntry{entries[pos].ref, entries[pos].space});
                pos += 1;
            }
        }
        return seps;
    }

    // Two levels when the separators fit the root; otherwise the root points
    // to one more block that holds them. Either way a reader meets them
    // after the leaves.
    bool PlaceIndexBlocks(Node &d, const Separators &seps) {
        const std::vector<uint8_t> endEntry = EndEntry();
        const uint32_t bs = d.iopt.blockSize;
        const size_t B = d.blocks.size();
        d.walk.insert(d.walk.end(), seps.walk.begin(), seps.walk.end());
        d.largeIndex = true;
        const uint64_t clustersOf2 = (uint64_t(B) * bs + cs_ - 1) / cs_;
        Allocator trial = alloc_;
        d.indexRuns = trial.Place(clustersOf2, d.iopt.alloc);
        d.rootEntries = seps.bytes;
        std::vector<uint8_t> last = WithSubnode(endEntry, VcnOf(d, B - 1), true);
        d.rootEntries.insert(d.rootEntries.end(), last.begin(), last.end());
        if (FitsRecord(d) || B == 1) {
            alloc_ = trial;
        } else {
            if (seps.bytes.size() + 2 * endEntry.size() > ShapeOf(d).cap + endEntry.size())
                return Fail("separators of directory " + std::to_string(d.rec) +
                            " do not fit a block");
            std::vector<uint8_t> body = seps.bytes;
            std::vector<uint8_t> tail = WithSubnode(endEntry, VcnOf(d, B - 1), true);
            body.insert(body.end(), tail.begin(), tail.end());
            d.blocks.push_back(MakeBlock(d, B, body, true));
            d.blockRecords.push_back(seps.records);
            d.rootEntries = WithSubnode(endEntry, VcnOf(d, B), true);
            d.indexRuns = alloc_.Place((uint64_t(B + 1) * bs + cs_ - 1) / cs_, d.iopt.alloc);
        }
        if (alloc_.failed)
            return Fail("volume too small for the index of directory " + std::to_string(d.rec));
        return true;
    }

    // A directory's index: in the root alone while it fits the record (or
    // as asked), else in index blocks.
    bool BuildIndex(Node &d) {
        if (d.iopt.blockSize != 4096 && d.iopt.blockSize != 2048)
            return Fail("index block size must be 4096 or 2048");
        const std::vector<Entry> entries = IndexEntries(d);
        d.blocks.clear();
        d.blockRecords.clear();
        d.walk.clear();
        d.largeIndex = false;
        d.rootEntries.clear();
        if (d.iopt.mode != IndexOptions::kBlocks) {
            const std::vector<uint8_t> endEntry = EndEntry();
            for (const Entry &e : entries) {
                d.rootEntries.insert(d.rootEntries.end(), e.bytes.begin(), e.bytes.end());
                d.walk.push_back(WalkEntry{e.ref, e.space});
            }
            d.rootEntries.insert(d.rootEntries.end(), endEntry.begin(), endEntry.end());
            if (d.iopt.mode != IndexOptions::kAuto || FitsRecord(d)) return true;
        }
        d.rootEntries.clear();
        d.walk.clear();
        std::vector<size_t> counts;
        if (!SplitIntoLeaves(d, entries, counts))
            return Fail("entries of directory " + std::to_string(d.rec) +
                        " do not fit its index blocks");
        return PlaceIndexBlocks(d, LayLeaves(d, entries, counts));
    }

    bool BuildIndexes() {
        for (auto &[r, dirp] : b_.current_) {
            Node &d = *dirp;
            if (!d.isDir || d.gone) continue;
            if (!BuildIndex(d)) return false;
        }
        return true;
    }

    // ---- $Bitmap, data, records and the boot sector ----

    // Every cluster placed is in use, except those of a deleted file (NTFS
    // frees them) that nothing has taken again.
    void MarkBitmap() {
        if (!IsSystem(nBitmap_)) return;
        std::vector<uint8_t> &bits = nBitmap_->data;
        for (const Extent &e : alloc_.used)
            for (uint64_t c = e.lcn; c < e.lcn + e.len && c < totalClusters_; ++c)
                bits[c / 8] |= uint8_t(1 << (c % 8));
        for (const auto &node : b_.nodes_) {
            const Node &n = *node;
            if (n.kind != Node::kUser || n.isDir || n.inUse || n.clustersReused || n.resident) continue;
            for (const Extent &e : n.dataRuns)
                for (uint64_t c = e.lcn; !e.sparse && c < e.lcn + e.len && c < totalClusters_; ++c)
                    bits[c / 8] &= uint8_t(~(1 << (c % 8)));
        }
    }

    // The data of non-resident files and the index blocks.
    void WriteStreams() {
        for (auto &[r, n] : b_.current_) {
            if (n->isDir || n->resident || n->data.empty()) continue;
            WriteStream(img_, n->dataRuns, cs_, 0, n->data.data(), n->data.size());
        }
        for (auto &[r, d] : b_.current_) {
            if (!d->isDir || d->gone || !d->largeIndex) continue;
            for (size_t b = 0; b < d->blocks.size(); ++b) {
                std::vector<uint8_t> blk = d->blocks[b];
                ApplyFixup(blk.data(), 0x28, d->iopt.blockSize / 512, kIndexUsn);
                WriteStream(img_, d->indexRuns, cs_, uint64_t(b) * d->iopt.blockSize, blk.data(),
                            blk.size());
            }
        }
    }

    // The FILE record of a node; false when its attributes overflow it.
    bool MakeRecord(uint32_t r, const Node &n, std::vector<uint8_t> &rec) {
        std::vector<Attr> at = Compose(n);
        rec.assign(kRecordSize, 0);
        const uint16_t usaOff = opt_.oldRecordHeaders ? 0x2A : 0x30;
        const uint16_t firstAttr = opt_.oldRecordHeaders ? 0x30 : 0x38;
        std::memcpy(&rec[0], "FILE", 4);
        Put16(&rec[0x04], usaOff);
        Put16(&rec[0x06], 3);
        Put16(&rec[0x10], n.seq);
        uint16_t links = 0;
        for (const FileName &fn : n.names) links += fn.space != kDos;
        for (const Node::Link &l : n.links) links += !l.indexOnly && l.name.space != kDos;
        Put16(&rec[0x12], links);
        Put16(&rec[0x14], firstAttr);
        Put16(&rec[0x16], uint16_t((n.inUse ? 1 : 0) | (n.isDir ? 2 : 0)));
        Put32(&rec[0x1C], kRecordSize);
        if (n.kind == Node::kExtension) {
            const uint32_t base = n.extOf;
            Put64(&rec[0x20], FileRef(base, b_.Find(base)->seq));
        }
        Put16(&rec[0x28], uint16_t(at.size()));
        if (!opt_.oldRecordHeaders) Put32(&rec[0x2C], r);
        size_t pos = firstAttr;
        for (const Attr &a : at) {
            std::vector<uint8_t> b = SerializeAttr(a);
            if (pos + b.size() + 8 > kRecordSize)
                return Fail("record " + std::to_string(r) + " overflows");
            std::memcpy(&rec[pos], b.data(), b.size());
            pos += b.size();
        }
        Put32(&rec[pos], kEnd);
        Put32(&rec[0x18], uint32_t(pos + 8));
        ApplyFixup(rec.data(), usaOff, 2, kRecordUsn);
        return true;
    }

    // The MFT records, and the first ones again in the mirror.
    bool WriteRecords() {
        for (auto &[r, n] : b_.current_) {
            if (r >= records_) continue;
            std::vector<uint8_t> rec;
            if (!MakeRecord(r, *n, rec)) return false;
            WriteStream(img_, b_.mftRuns_, cs_, uint64_t(r) * kRecordSize, rec.data(), rec.size());
            if (r < mirrorRecords_)
                WriteStream(img_, b_.mirror_, cs_, uint64_t(r) * kRecordSize, rec.data(),
                            rec.size());
        }
        return true;
    }

    // The boot sector, and its copy in the last sector.
    void WriteBootSector() {
        uint8_t *bs = img_.data();
        bs[0] = 0xEB;
        bs[1] = 0x52;
        bs[2] = 0x90;
        std::memcpy(bs + 3, "NTFS    ", 8);
        Put16(bs + 0x0B, 512);
        if (b_.spc_ <= 128) {
            bs[0x0D] = uint8_t(b_.spc_);
        } else {
            int log2 = 0;
            while ((1u << log2) < b_.spc_) ++log2;
            bs[0x0D] = uint8_t(256 - log2);
        }
        bs[0x15] = 0xF8;
        Put16(bs + 0x18, 63);
        Put16(bs + 0x1A, 255);
        Put32(bs + 0x24, 0x00800080);
        Put64(bs + 0x28, uint64_t(opt_.totalSectors) - 1);
        Put64(bs + 0x30, b_.MftLcn());
        Put64(bs + 0x38, b_.MirrorLcn());
        bs[0x40] = cs_ <= kRecordSize ? uint8_t(kRecordSize / cs_) : uint8_t(-10);  // 2^10 bytes
        const uint32_t ibs = opt_.rootIndex.blockSize;
        int log2ibs = ibs == 2048 ? 11 : 12;
        bs[0x44] = ibs >= cs_ ? uint8_t(ibs / cs_) : uint8_t(-log2ibs);
        Put64(bs + 0x48, 0x1234ABCD5678EF01ull);
        bs[0x1FE] = 0x55;
        bs[0x1FF] = 0xAA;
        std::memcpy(&img_[(uint64_t(opt_.totalSectors) - 1) * 512], bs, 512);
    }

    VolumeBuilder &b_;
    const VolumeOptions &opt_;
    uint64_t cs_ = 0;
    uint64_t totalClusters_ = 0;
    uint64_t bootClusters_ = 0;
    uint32_t records_ = 0, mirrorRecords_ = 0;
    Allocator alloc_;
    std::vector<Extent> listRuns_;    // a non-resident attribute list of record 0
    std::vector<uint8_t> listBytes_;  // and its bytes
    std::vector<uint8_t> img_;
    Node *nLog_ = nullptr, *nAttrDef_ = nullptr, *nBitmap_ = nullptr, *nUpcase_ = nullptr;
};

std::vector<uint8_t> VolumeBuilder::Build() {
    error_.clear();
    return BuildPass(*this).Run();
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    uint32_t x = 0x9E3779B9u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = uint8_t(x >> 24);
    }
    return v;
}

std::u16string Utf8To16(const std::string &s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        uint8_t c = uint8_t(s[i]);
        uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
        else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
        else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (uint8_t(s[i]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

}  // namespace ntfsbuild

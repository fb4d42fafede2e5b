// The BIOS drive table and the INT 13h functions answered over it, with a
// small read-ahead cache per drive: a read that continues the previous one
// (a sequential scan) and misses loads the whole aligned 256 KiB chunk around
// it, so sequential scans run at disk speed; a read elsewhere (a directory
// index, one MFT record) is served from the cache when it can be and
// otherwise reads just what was asked, so scattered reads cost no more than
// they need.
#include "disk/bios.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "disk/gpt.h"
#include "disk/image.h"
#include "util/le.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kChunkBytes = 256 * 1024;
constexpr int kSlots = 8;          // chunks kept per drive
constexpr uint64_t kStreamBytes = 64 * 1024;  // sequential bytes before reading ahead
constexpr size_t kMaxNoAhead = 64; // chunks remembered as failing
constexpr int kMaxDrives = 0x80;   // drives 80h .. FFh
// The heads and sectors per track of every image.
constexpr uint32_t kHeads = 255, kSpt = 63;

struct Slot {
    uint64_t chunk = 0;
    uint64_t bytes = 0;   // 0 = empty
    uint64_t lastUse = 0;
    std::vector<uint8_t> data;
};

// The read-ahead of one drive: its chunks and the sequential run going on.
struct Ahead {
    Slot slots[kSlots];
    uint64_t clock = 0;
    uint64_t lastEnd = ~uint64_t(0);  // byte after the previous request
    uint64_t streamBytes = 0;         // bytes read by the current sequential run
    // Chunks whose read-ahead failed (an unreadable sector inside): reads
    // there go straight to the image so a bad spot is not retried per read.
    std::vector<uint64_t> noAhead;
};

struct Drive {
    std::unique_ptr<DiskImage> image;
    uint64_t sectors = 0;  // whole sectors of the image
    uint32_t sectorBytes = 0;  // its logical sector size once worked out
    Ahead ahead;  // (for an image that keeps state between reads)
};

// The cache (and some image formats) keep state, so reads take this lock: the
// threads of a parallel save read through here. An image taking concurrent
// reads (a raw file: pread) is read outside it, through a read-ahead of the
// reading thread's own, so the threads' reads of file data overlap and each
// thread's sequential run is its own (threads reading neighbouring files are
// no scan, and a chunk one of them loads keeps no other waiting).
std::mutex g_reading;

// The table's generation: a thread's own read-ahead is dropped when the
// drives it read from were detached.
std::atomic<uint64_t> g_generation{0};

struct ThreadAhead {
    uint64_t generation = ~uint64_t(0);
    std::vector<Ahead> drives;  // by drive - 80h
};
thread_local ThreadAhead t_ahead;

// The calling thread's read-ahead of drive (an index into the table),
// taken under g_reading.
Ahead &OwnAhead(size_t index)
{
    const uint64_t now = g_generation.load();
    if (t_ahead.generation != now) {
        t_ahead.drives.clear();
        t_ahead.generation = now;
    }
    if (t_ahead.drives.size() <= index) t_ahead.drives.resize(index + 1);
    return t_ahead.drives[index];
}

std::vector<Drive> &Table()
{
    static std::vector<Drive> table;
    return table;
}

Drive *Find(uint8_t drive)
{
    auto &t = Table();
    if (drive < 0x80 || static_cast<size_t>(drive - 0x80) >= t.size())
        return nullptr;
    return &t[drive - 0x80];
}

bool NoAhead(const Ahead &d, uint64_t chunk)
{
    return std::find(d.noAhead.begin(), d.noAhead.end(), chunk) != d.noAhead.end();
}

bool Cached(const Ahead &d, uint64_t chunk)
{
    for (const Slot &s : d.slots)
        if (s.bytes && s.chunk == chunk) return true;
    return false;
}

// The slot that holds `chunk`, loading it on a miss; null when the chunk
// cannot be read whole.
Slot *Chunk(const Drive &drive, Ahead &d, uint64_t chunk)
{
    ++d.clock;
    for (Slot &s : d.slots)
        if (s.bytes && s.chunk == chunk) {
            s.lastUse = d.clock;
            return &s;
        }
    if (NoAhead(d, chunk))
        return nullptr;
    Slot *victim = &d.slots[0];
    for (Slot &s : d.slots) {
        if (!s.bytes) {
            victim = &s;
            break;
        }
        if (s.lastUse < victim->lastUse)
            victim = &s;
    }
    const uint64_t start = chunk * kChunkBytes;
    const uint64_t end = std::min(start + kChunkBytes, drive.sectors * kSector);
    victim->bytes = 0;
    if (victim->data.size() < kChunkBytes)
        victim->data.resize(kChunkBytes);
    if (!drive.image->ReadAt(start, victim->data.data(), static_cast<size_t>(end - start))) {
        if (d.noAhead.size() >= kMaxNoAhead)
            d.noAhead.erase(d.noAhead.begin());
        d.noAhead.push_back(chunk);
        return nullptr;
    }
    victim->chunk = chunk;
    victim->bytes = end - start;
    victim->lastUse = d.clock;
    return victim;
}

}  // namespace

uint8_t BiosAttachDrive(std::unique_ptr<DiskImage> image)
{
    auto &t = Table();
    if (!image || t.size() >= kMaxDrives)
        return 0;
    t.emplace_back();
    g_generation++;
    Drive &d = t.back();
    d.sectors = image->Size() / kSector;
    d.image = std::move(image);
    return static_cast<uint8_t>(0x80 + t.size() - 1);
}

void BiosDetachAll()
{
    Table().clear();
    g_generation++;
}

int BiosDriveCount()
{
    return static_cast<int>(Table().size());
}

DiskImage *BiosDriveImage(uint8_t drive)
{
    Drive *d = Find(drive);
    return d ? d->image.get() : nullptr;
}

uint64_t BiosDriveSectors(uint8_t drive)
{
    Drive *d = Find(drive);
    return d ? d->sectors : 0;
}

namespace {

constexpr uint32_t kLargeSector = 4096;

// A GUID partition table header at `lba` in sectors of `bytes` bytes.
bool GptHeaderAt(uint8_t drive, const Drive &d, uint64_t lba, uint32_t bytes)
{
    const uint32_t units = bytes / kSector;
    const uint64_t sectors = d.sectors / units;
    if (lba >= sectors)
        return false;
    std::vector<unsigned char> buf(bytes);
    GptHeader header{};
    return BiosReadSectors(drive, lba * units, units, buf.data()) &&
           GptCheckHeader(buf.data(), lba, sectors, header, bytes) == kGptOk;
}

// The NTFS boot sector at `lba` (512-byte units), and the bytes per sector it
// records; 0 when there is none.
uint32_t NtfsBytesPerSectorAt(uint8_t drive, uint64_t lba)
{
    unsigned char s[kSector];
    if (!BiosReadSectors(drive, lba, 1, s) || !IsNtfsBootSector(s))
        return 0;
    const uint32_t bps = LeGet16(s + 0x0B);
    return bps ? bps : kSector;
}

// What the master boot record's entries say: the NTFS boot sectors they
// point at when their LBAs count 512 bytes, and those that lie where 4 KiB
// LBAs put them and record 4096 bytes per sector themselves. 0 when the
// evidence is missing or points both ways.
uint32_t SectorBytesFromMbr(uint8_t drive, const Drive &d)
{
    unsigned char mbr[kSector];
    if (!BiosReadSectors(drive, 0, 1, mbr))
        return 0;
    bool small = false, large = false;
    for (int offset = 446; offset < 510; offset += 16) {
        const unsigned char type = mbr[offset + 4];
        if (type == 0 || type == 0x05 || type == 0x0F || type == 0xEE)
            continue;
        const uint64_t rel = LeGet32(mbr + offset + 8);
        if (rel == 0)
            continue;
        small = small || NtfsBytesPerSectorAt(drive, rel) != 0;
        const uint64_t units = kLargeSector / kSector;
        large = large || (rel * units < d.sectors &&
                          NtfsBytesPerSectorAt(drive, rel * units) == kLargeSector);
    }
    return small == large ? 0 : small ? kSector : kLargeSector;
}

uint32_t WorkOutSectorBytes(uint8_t drive, const Drive &d)
{
    // The table's headers: the primary before the backup, each tried for
    // both sizes (the LBA each names must match where it lies).
    const uint32_t sizes[] = {kSector, kLargeSector};
    for (uint32_t bytes : sizes)
        if (GptHeaderAt(drive, d, 1, bytes))
            return bytes;
    for (uint32_t bytes : sizes)
        if (d.sectors >= bytes / kSector &&
            GptHeaderAt(drive, d, d.sectors / (bytes / kSector) - 1, bytes))
            return bytes;
    if (const uint32_t fromMbr = SectorBytesFromMbr(drive, d))
        return fromMbr;
    const uint32_t stated = d.image->SectorBytes();
    const bool power = stated >= kSector && stated <= 65536 && (stated & (stated - 1)) == 0;
    return power ? stated : kSector;
}

}  // namespace

uint32_t BiosDriveSectorBytes(uint8_t drive)
{
    Drive *d = Find(drive);
    if (!d)
        return kSector;
    if (!d->sectorBytes)
        d->sectorBytes = WorkOutSectorBytes(drive, *d);
    return d->sectorBytes;
}

bool BiosReadSectors(uint8_t drive, uint64_t lba, uint32_t count, void *buffer)
{
    std::unique_lock<std::mutex> one(g_reading);
    Drive *d = Find(drive);
    if (!d || count == 0 || !buffer || lba >= d->sectors || count > d->sectors - lba)
        return false;
    const uint64_t offset = lba * kSector;
    const uint64_t len = uint64_t(count) * kSector;
    auto *out = static_cast<uint8_t *>(buffer);
    // (the drive table is not changed while anything reads)
    DiskImage &image = *d->image;
    const bool concurrent = image.ConcurrentReads();
    Ahead &ahead = concurrent ? OwnAhead(static_cast<size_t>(drive - 0x80)) : d->ahead;
    if (concurrent) one.unlock();
    auto direct = [&] { return image.ReadAt(offset, out, static_cast<size_t>(len)); };
    if (len >= kChunkBytes) {
        ahead.lastEnd = offset + len;
        return direct();
    }

    // A request shorter than a chunk touches at most two chunks. Both are
    // loaded before anything is copied, so a failing read-ahead leaves the
    // buffer to the direct read alone (which fails exactly when a sector of
    // the request cannot be read).
    const uint64_t firstChunk = offset / kChunkBytes;
    const uint64_t lastChunk = (offset + len - 1) / kChunkBytes;
    // Read ahead only once a run of sequential reads has gone on for a while:
    // a few neighbouring records of a directory are not a scan.
    const bool continues = ahead.lastEnd != ~uint64_t(0) && offset >= ahead.lastEnd &&
                           offset - ahead.lastEnd <= kChunkBytes / 4;
    ahead.streamBytes = continues ? ahead.streamBytes + len : len;
    ahead.lastEnd = offset + len;
    const bool sequential = ahead.streamBytes >= kStreamBytes;
    if (!sequential && !(Cached(ahead, firstChunk) && Cached(ahead, lastChunk)))
        return direct();
    Slot *first = Chunk(*d, ahead, firstChunk);
    Slot *second = first && lastChunk != firstChunk ? Chunk(*d, ahead, lastChunk) : first;
    if (!first || !second)
        return direct();
    const uint64_t in = offset - firstChunk * kChunkBytes;
    const uint64_t n1 = std::min(len, first->bytes - in);
    std::memcpy(out, first->data.data() + in, static_cast<size_t>(n1));
    if (n1 < len)
        std::memcpy(out + n1, second->data.data(), static_cast<size_t>(len - n1));
    return true;
}

uint8_t BiosGetDriveParameters(uint8_t drive, uint8_t &ch, uint8_t &cl, uint8_t &dh)
{
    Drive *d = Find(drive);
    if (!d) {
        ch = cl = dh = 0;
        return kBiosBadCommand;
    }
    uint64_t cylinders = d->sectors / (kHeads * kSpt);
    uint64_t highest = cylinders ? std::min<uint64_t>(cylinders - 1, 1023) : 0;
    ch = static_cast<uint8_t>(highest & 0xFF);
    cl = static_cast<uint8_t>(((highest >> 8) & 3) << 6 | kSpt);
    dh = static_cast<uint8_t>(kHeads - 1);
    return kBiosOk;
}

bool BiosCheckExtensions(uint8_t drive, uint16_t &bx, uint16_t &cx)
{
    if (!Find(drive) || bx != 0x55AA)
        return false;
    bx = 0xAA55;
    cx = 0x0001;  // fixed-disk access subset: 42h-44h, 47h, 48h
    return true;
}

bool BiosGetExtendedParameters(uint8_t drive, uint8_t *buffer)
{
    Drive *d = Find(drive);
    if (!d || !buffer)
        return false;
    const uint16_t given = static_cast<uint16_t>(buffer[0] | buffer[1] << 8);
    if (given < 26)
        return false;
    const uint16_t filled = given >= 30 ? 30 : 26;
    std::memset(buffer, 0, filled);
    buffer[0] = static_cast<uint8_t>(filled);
    // flags, cylinders, heads and sectors per track stay 0: no CHS geometry.
    const uint64_t total = d->sectors;
    for (int i = 0; i < 8; ++i)
        buffer[16 + i] = static_cast<uint8_t>(total >> (8 * i));
    buffer[24] = kSector & 0xFF;
    buffer[25] = kSector >> 8;
    if (filled == 30)
        std::memset(buffer + 26, 0xFF, 4);  // no configuration parameters
    return true;
}

uint8_t BiosReadCHS(uint8_t drive, uint16_t cyl, uint8_t head, uint8_t sec, int count, void *buffer)
{
    Drive *d = Find(drive);
    if (!d || count < 1 || count > 255 || cyl > 1023)
        return kBiosBadCommand;
    if (head >= kHeads || sec < 1 || sec > kSpt)
        return kBiosSectorNotFound;
    const uint64_t lba = (uint64_t(cyl) * kHeads + head) * kSpt + sec - 1;
    if (lba >= d->sectors || uint64_t(count) > d->sectors - lba)
        return kBiosSectorNotFound;
    return BiosReadSectors(drive, lba, static_cast<uint32_t>(count), buffer) ? kBiosOk
                                                                             : kBiosUncorrectable;
}

uint8_t BiosWriteCHS(uint8_t drive, uint16_t, uint8_t, uint8_t, int, const void *)
{
    return Find(drive) ? kBiosWriteProtected : kBiosBadCommand;
}

bool BiosExtendedRead(uint8_t drive, const DiskAddressPacket *packet)
{
    if (!packet || packet->size < 0x10)
        return false;
    const uint64_t lba = uint64_t(packet->lbaHigh) << 32 | packet->lbaLow;
    return BiosReadSectors(drive, lba, packet->count, packet->buffer);
}

bool BiosExtendedWrite(uint8_t, const DiskAddressPacket *)
{
    return false;
}

uint64_t BiosNextHoleSector(uint8_t drive, uint64_t lba)
{
    Drive *d = Find(drive);
    if (!d) return lba;
    if (lba >= d->sectors) return d->sectors;
    // A hole that begins inside a sector leaves that sector data.
    const uint64_t hole = (d->image->NextHole(lba * kSector) + kSector - 1) / kSector;
    return std::min(std::max(hole, lba), d->sectors);
}

uint64_t BiosNextDataSector(uint8_t drive, uint64_t lba)
{
    Drive *d = Find(drive);
    if (!d) return lba;
    if (lba >= d->sectors) return d->sectors;
    // The sector holding the first byte that may be data (a hole may begin
    // or end inside a sector: that sector is data).
    const uint64_t next = d->image->NextData(lba * kSector) / kSector;
    return std::min(std::max(next, lba), d->sectors);
}

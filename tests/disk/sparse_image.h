// A disk image for tests that declares any size but stores only the sectors
// written to it (the rest read as zeros), with unreadable sectors, an
// optional number of reads that fail before reads start to succeed, and the
// logical sector size it states (512 unless set).
#pragma once
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "disk/image.h"

class SparseImage final : public DiskImage {
public:
    explicit SparseImage(uint64_t sectors) : m_size(sectors * 512) {}

    uint64_t Size() const override { return m_size; }
    uint32_t SectorBytes() const override { return statedSectorBytes; }
    bool ReadAt(uint64_t offset, void *buf, size_t len) override
    {
        ++reads;
        bytesRead += len;
        if (failReads > 0) {
            --failReads;
            return false;
        }
        if (offset > m_size || len > m_size - offset)
            return false;
        auto *out = static_cast<uint8_t *>(buf);
        for (size_t done = 0; done < len;) {
            uint64_t pos = offset + done;
            uint64_t sector = pos / 512;
            size_t in = pos % 512, n = std::min<size_t>(512 - in, len - done);
            if (sector <= 0xFFFFFFFFu && bad.count(static_cast<uint32_t>(sector)))
                return false;
            auto it = m_sectors.find(sector);
            if (it == m_sectors.end())
                std::memset(out + done, 0, n);
            else
                std::memcpy(out + done, it->second.data() + in, n);
            done += n;
        }
        return true;
    }

    // The 512 bytes of one sector, made on first use.
    uint8_t *Sector(uint64_t lba)
    {
        auto &s = m_sectors[lba];
        s.resize(512);
        return s.data();
    }

    std::set<uint32_t> bad;
    uint32_t statedSectorBytes = 512;
    int failReads = 0;
    int reads = 0;
    uint64_t bytesRead = 0;

private:
    uint64_t m_size;
    std::map<uint64_t, std::vector<uint8_t>> m_sectors;
};

inline void PutLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutLe64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

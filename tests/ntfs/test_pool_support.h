// Shared pieces of the listing, pool and lost-directory tests: a volume image
// opened as the program opens it (boot sector, MFT, pool, lost directories),
// its pool read back, and a pool built by hand on a volume object with no
// disk behind it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/diskclas.h"
#include "disk/image.h"
#include "ntfs/nt.h"
#include "platform/headless.h"
#include "xms/xms.h"

namespace ntbtest {

inline std::string Name83(const tagNTDIR &e)
{
    std::string base(e.bFileName, strnlen(e.bFileName, sizeof e.bFileName));
    std::string ext(e.bExt, strnlen(e.bExt, sizeof e.bExt));
    return ext.empty() ? base : base + "." + ext;
}

// A pool entry as the tests write them.
inline tagNTDIR Entry(uint32_t id, uint32_t parent, const char *name, bool dir = false,
                      bool deleted = false)
{
    tagNTDIR e{};
    std::string n = name;
    size_t dot = n.find('.');
    std::strncpy(e.bFileName, n.substr(0, dot).c_str(), 8);
    if (dot != std::string::npos) std::strncpy(e.bExt, n.substr(dot + 1).c_str(), 3);
    e.bAttribute = dir ? 0x10 : 0x20;
    e.dwFileId = id;
    e.dwParentId = parent;
    e.bIsDeleted = deleted ? 1 : 0;
    return e;
}

// Key reads with no key left answer Esc (the engine's messages go to its
// default reporter: a line on stderr each).
struct Quiet {
    Quiet()
    {
        std::string err;
        HeadlessStartScript("", "", err, "pool-test");
        HeadlessSetExhaustedHook([] { return 27; });
    }
    ~Quiet()
    {
        HeadlessSetExhaustedHook(nullptr);
        HeadlessStop();
    }
};

// A volume object whose pool is filled by hand.
struct HandPool {
    Quiet quiet;
    NTFileSys v;
    HandPool() { v.Pool().Adopt(AllocateMemory(64)); }
    uint32_t Add(tagNTDIR e) { return v.AppendPoolEntry(e); }
    std::vector<tagNTDIR> Pool()
    {
        std::vector<tagNTDIR> out;
        tagNTDIR e;
        for (uint32_t k = 0; v.GetPoolEntry(k, e); k++) out.push_back(e);
        return out;
    }
};

// An image opened as the volume selection opens a partition at sector start.
struct Opened {
    Quiet quiet;
    PhysDisk pd;
    NTFileSys v;
    std::vector<tagNTDIR> pool;

    explicit Opened(std::vector<uint8_t> image, uint32_t start = 0, uint32_t sectors = 0,
                    bool findLost = true)
    {
        if (!sectors) sectors = uint32_t(image.size() / 512) - start;
        BiosDetachAll();
        uint8_t drive = BiosAttachDrive(MakeMemoryImage(std::move(image)));
        pd.SetDisk(drive);
        v.SetPhysicalDisk(&pd);
        v.SetStartOfPartition(start, sectors);
        v.SetDiskNo();
        v.GetSpcAndMftPos();
        if (v.GetClusterSize() == 0) return;
        v.GetMasterMftHandle();
        if (findLost && v.IfDirHandleOK()) v.FindHangingDirEntries();
        Reload();
    }
    ~Opened() { BiosDetachAll(); }

    void Reload()
    {
        pool.clear();
        tagNTDIR e;
        for (uint32_t k = 0; v.GetPoolEntry(k, e); k++) pool.push_back(e);
    }
    std::vector<tagNTDIR> With(uint32_t rec) const
    {
        std::vector<tagNTDIR> out;
        for (const tagNTDIR &e : pool)
            if (e.dwFileId == rec) out.push_back(e);
        return out;
    }
    std::vector<tagNTDIR> Under(uint32_t parent) const
    {
        std::vector<tagNTDIR> out;
        for (const tagNTDIR &e : pool)
            if (e.dwParentId == parent) out.push_back(e);
        return out;
    }
    // The one entry of rec under parent (fails the test when not exactly one).
    tagNTDIR One(uint32_t rec, uint32_t parent) const
    {
        tagNTDIR hit{};
        int n = 0;
        for (const tagNTDIR &e : pool)
            if (e.dwFileId == rec && e.dwParentId == parent) {
                hit = e;
                n++;
            }
        EXPECT_EQ(n, 1) << "entries of record " << rec << " under " << parent;
        return hit;
    }
};

}  // namespace ntbtest

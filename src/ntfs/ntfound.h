// The pool entries made from FILE records found by a scan of the volume's
// sectors (ntfound.cpp): gathered while the records are met, then placed
// under the directories found with them when the scan is over.
// Engine-internal.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ntfs/nt.h"
#include "ntfs/ntpoolindex.h"

class NtVolumeBitmap;
class NtRecordView;

// What the header of fixed-up FILE record rec, found at absolute sector lba,
// says about it (its size in sectors from the header; the cluster size
// is left for the caller).
NtFoundRecord NtFoundHeader(uint64_t lba, const unsigned char *rec);

class NtFoundPass {
public:
    // deep: the entries of a deep scan (deleted, flagged overwritten where
    // the volume's bitmap gives their clusters to a file now); else those of
    // a volume rebuilt from a scan (as files in use, position 5 left out).
    NtFoundPass(NTFileSys &fs, bool deep);
    ~NtFoundPass();
    NtFoundPass(const NtFoundPass &) = delete;
    NtFoundPass &operator=(const NtFoundPass &) = delete;
    // Found record `id` (in fs.FoundTable()), fixed up; valid during the call.
    void Take(uint32_t id, const unsigned char *rec);
    // Appends the entries to the pool; returns how many were stored.
    uint32_t Finish();

private:
    struct Pending {
        tagNTDIR e{};
        uint32_t parentOwn = 0;   // the parent's number in its own MFT
        uint16_t parentSeq = 0;   // and its sequence number (0: not known)
        uint64_t time = 0;        // the time stamp of e's date
        std::string aliasFrom;    // UTF-16 of the long name when the 8.3 name is an alias
        std::string longUtf8;
    };
    void MakePending(uint32_t id, const unsigned char *rec, const NtRecordView &view);
    uint32_t ResolveParent(const Pending &p, const std::unordered_set<uint32_t> &dirs);
    std::vector<size_t> AppendOrder() const;
    void Name(Pending &p);

    NTFileSys &fs_;
    bool deep_;
    std::unique_ptr<NtVolumeBitmap> bitmap_;
    std::vector<Pending> pending_;
    std::vector<uint32_t> withList_;                     // records with an attribute list
    std::unordered_map<uint32_t, uint32_t> lost_;        // parent's own number -> its number
    std::vector<NtFileNameAttr> names_;
    std::vector<mft> runs_;
};

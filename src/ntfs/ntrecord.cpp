// Views of a file's record with its extension records, the attribute-list
// parser they use, and the pool record made from a file record.
#include "ntfs/ntrecord.h"

#include <algorithm>
#include <cstring>

std::vector<NtAttrListEntry> NtParseAttrList(const unsigned char *p, uint32_t len)
{
    // Entries: type at 0, entry length at 4, name length at 6, starting VCN
    // at 8, file reference of the holding record at 10h; at least 1Ah bytes.
    std::vector<NtAttrListEntry> out;
    uint32_t e = 0;
    while (e + 0x1A <= len) {
        const uint32_t elen = LeGet16(p + e + 4);
        if (elen < 0x1A || elen > len - e) break;
        NtAttrListEntry x;
        x.type = p[e];
        x.nameLen = p[e + 6];
        x.startVcn = LeGet64(p + e + 8);
        x.record = LeGet32(p + e + 0x10);
        out.push_back(x);
        e += elen;
    }
    return out;
}

bool NtHasAttributeList(const unsigned char *rec)
{
    NtAttr a;
    uint16_t it = 0;
    // Attributes are stored in the order of their types: past the names
    // there is no list any more.
    while (NtNextAttribute(rec, it, a)) {
        if (a.type == 0x20) return true;
        if (a.type > 0x30) break;
    }
    return false;
}

namespace {

// The size of data attribute a of rec.
NtDataSize SizeOfData(const unsigned char *rec, const NtAttr &data);

// The data size a record holds itself; prefers the unnamed data attribute.
// With time set, also the modification time of its standard information
// (*haveTime as NtStdInfoModified returns), in the same pass.
NtDataSize RecordDataSize(const unsigned char *rec, bool unnamedOnly, uint64_t *time = nullptr,
                          bool *haveTime = nullptr)
{
    NtAttr a, data{};
    uint16_t it = 0;
    bool found = false;
    if (haveTime) *haveTime = false;
    while (NtNextAttribute(rec, it, a)) {
        if (time && a.type == 0x10 && !*haveTime && !a.nonResident && a.valueOff &&
            a.valueLen >= 0x10) {
            const uint64_t t = LeGet64(rec + a.valueOff + 0x08);
            if (t != 0) {
                *time = t;
                *haveTime = true;
            }
            continue;
        }
        if (a.type != 0x80) continue;
        if (unnamedOnly && a.nameLen != 0) continue;
        if (!found || (a.nameLen == 0 && data.nameLen != 0)) data = a;
        found = true;
        if (a.nameLen == 0) break;
    }
    if (!found) return {};
    return SizeOfData(rec, data);
}

NtDataSize SizeOfData(const unsigned char *rec, const NtAttr &data)
{
    NtDataSize out;
    if (data.nonResident == 0) {
        out.found = true;
        out.resident = true;
        out.size = data.valueOff ? data.valueLen : 0;
    } else if (data.len >= 0x38 && LeGet64(rec + data.off + 0x10) == 0) {
        // Only the first piece (VCN 0) of an attribute carries its sizes.
        out.found = true;
        out.size = LeGet64(rec + data.off + 0x30);
    }
    return out;
}

}  // namespace

bool NtExtensionMatters(const unsigned char *rec)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type == 0x30) return true;
        if (a.type == 0x80 && a.nameLen == 0 &&
            (!a.nonResident || (a.len >= 0x18 && LeGet64(rec + a.off + 0x10) == 0)))
            return true;
    }
    return false;
}

void NtRecordView::Names(std::vector<NtFileNameAttr> &out) const
{
    out.clear();
    if (!m_base) return;
    NtRecordNames(m_base, out);
    std::vector<NtFileNameAttr> more;
    for (const unsigned char *r : m_ext) {
        NtRecordNames(r, more);
        out.insert(out.end(), more.begin(), more.end());
    }
}

namespace {

// The parent of the first $FILE_NAME of rec that NtRecordNames takes.
bool FirstNameParentOf(const unsigned char *rec, uint32_t &parent)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type != 0x30 || a.nonResident || !a.valueOff || a.valueLen < 0x42) continue;
        parent = LeGet32(rec + a.valueOff);
        return true;
    }
    return false;
}

}  // namespace

bool NtRecordView::FirstNameParent(uint32_t &parent) const
{
    if (!m_base) return false;
    if (FirstNameParentOf(m_base, parent)) return true;
    for (const unsigned char *r : m_ext)
        if (FirstNameParentOf(r, parent)) return true;
    return false;
}

NtDataSize NtRecordView::DataSize() const
{
    if (!m_base) return {};
    // The unnamed data wherever it is; without one, the first data attribute
    // of the base record (a file with named streams only).
    NtDataSize d = RecordDataSize(m_base, true);
    for (size_t i = 0; !d.found && i < m_ext.size(); i++) d = RecordDataSize(m_ext[i], true);
    if (!d.found) d = RecordDataSize(m_base, false);
    return d;
}

NtDataSize NtRecordView::DataSizeAndModified(uint64_t &time, bool &haveTime) const
{
    haveTime = false;
    if (!m_base) return {};
    NtDataSize d = RecordDataSize(m_base, true, &time, &haveTime);
    for (size_t i = 0; !d.found && i < m_ext.size(); i++) d = RecordDataSize(m_ext[i], true);
    if (!d.found) d = RecordDataSize(m_base, false);
    return d;
}

void NtExtensionRecords::Load(NTFileSys &fs, uint32_t n, NtRecordView &view)
{
    records.clear();
    if (!view.Base() || !NtHasAttributeList(view.Base())) return;
    std::vector<unsigned char> list;
    if (!fs.ReadAttributeList(view.Base(), list)) return;
    std::vector<uint32_t> wanted;
    const uint32_t self = fs.RecordOwnNumber(n);
    for (const NtAttrListEntry &e : NtParseAttrList(list.data(), uint32_t(list.size()))) {
        const bool name = e.type == 0x30;
        const bool data = e.type == 0x80 && e.nameLen == 0;
        if ((name || data) && e.record != self &&
            std::find(wanted.begin(), wanted.end(), e.record) == wanted.end())
            wanted.push_back(e.record);
    }
    records.reserve(wanted.size());
    const bool baseInUse = (view.Base()[0x16] & 1) != 0;
    // (A found record names its extension records, and they name it, by
    // the numbers of the MFT they were written for.)
    for (uint32_t r : wanted) {
        const uint32_t id = fs.ExtensionRecordId(n, r);
        if (id == kNoOwnNumber) continue;
        records.emplace_back();
        unsigned char *rec = records.back().data();
        if (!fs.ReadMftRecord(id, rec) || ((rec[0x16] & 1) != 0) != baseInUse ||
            NtBaseRecordOf(rec) != self)
            records.pop_back();
    }
    for (auto &r : records) view.AddExtension(r.data());
}

bool NtStdInfoModified(const unsigned char *rec, uint64_t &time)
{
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a)) {
        if (a.type != 0x10 || a.nonResident || !a.valueOff || a.valueLen < 0x10) continue;
        const uint64_t t = LeGet64(rec + a.valueOff + 0x08);
        if (t == 0) return false;
        time = t;
        return true;
    }
    return false;
}

bool NtReadRecordNames(NTFileSys &fs, uint32_t n, std::vector<NtFileNameAttr> &names,
                       NtRecordCopy &copy)
{
    names.clear();
    if (!fs.ReadMftRecord(n, copy.base.data())) return false;
    NtRecordView view(copy.base.data());
    copy.ext.Load(fs, n, view);
    view.Names(names);
    return true;
}

bool NtMakeRecordEntry(const NtRecordView &view, tagNTDIR &e, bool *alias,
                       std::vector<NtFileNameAttr> *namesOut, uint64_t *modifiedOut)
{
    e = tagNTDIR{};
    if (alias) *alias = false;
    std::vector<NtFileNameAttr> local;
    std::vector<NtFileNameAttr> &names = namesOut ? *namesOut : local;
    view.Names(names);
    if (names.empty()) return false;
    const uint32_t parent = names.front().parent;
    const NtFileNameAttr *dos = NtPickDosName(names, parent);
    const NtFileNameAttr *lng = NtPickLongName(names, parent);
    if (dos) {
        NtSetEntryName(e, NtSafeName(dos->name));
    } else if (lng) {
        NtSetEntryName(e, NtMakeAlias(lng->name, 0));
        if (alias) *alias = true;
    } else {
        return false;
    }
    e.dwParentId = parent;
    NtSetEntrySize(e, view.DataSize().size);
    const NtFileNameAttr *shown = dos ? dos : lng;
    uint64_t modified = shown->modified;
    NtStdInfoModified(view.Base(), modified);
    if (modifiedOut) *modifiedOut = modified;
    uint16_t date = 0, time = 0;
    NtTimeToDos(modified, date, time);
    e.wDate = date;
    e.wTime = time;
    return true;
}

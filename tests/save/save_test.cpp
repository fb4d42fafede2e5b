// Saving files and trees into a directory: the long-name database, names
// that must not steer a path, one save never replacing its own files,
// unreadable sectors, the filters, Esc and Ctrl-End, a failing target,
// directory cycles and the files' times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/diskclas.h"
#include "disk/image.h"
#include "ntfs/builder.h"
#include "ntfs/nt.h"
#include "save/lfn.h"
#include "save/report.h"
#include "save/session.h"
#include "save/target_dir.h"
#include "ntfs/ntrecord.h"
#include "platform/critical.h"
#include "platform/dosfiles.h"
#include "platform/dostarget.h"
#include "util/filterlist.h"
#include "util/pattern.h"
#include "xms/xms.h"

using namespace ntfsbuild;

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const std::string &dir)
{
    std::set<std::string> out;
    std::string cmd = "ls -A '" + dir + "'";
    FILE *p = popen(cmd.c_str(), "r");
    char line[4096];
    while (p && fgets(line, sizeof line, p)) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.insert(s);
    }
    if (p) pclose(p);
    return out;
}

// A volume opened as the program opens one, saved into a temporary
// directory that is the current one while the test runs.
class Save : public ::testing::Test, public SaveTargetDir {
protected:
    void SetUp() override { Enter("save"); }
    void TearDown() override
    {
        Leave();
        BiosDetachAll();
    }
    void Open(std::vector<uint8_t> image, std::set<uint32_t> bad = {})
    {
        OpenImage(MakeMemoryImage(std::move(image), std::move(bad)));
    }
    void OpenImage(std::unique_ptr<DiskImage> image)
    {
        const uint32_t sectors = uint32_t(image->Size() / 512);
        BiosDetachAll();
        pd.SetDisk(BiosAttachDrive(std::move(image)));
        v.SetPhysicalDisk(&pd);
        v.SetStartOfPartition(0, sectors);
        v.SetDiskNo();
        v.GetSpcAndMftPos();
        ASSERT_NE(v.GetClusterSize(), 0);
        v.GetMasterMftHandle();
        ASSERT_TRUE(v.IfDirHandleOK());
        v.FindHangingDirEntries();
    }
    // Every root entry saved, as --save does it.
    SaveStats SaveAll(bool deleted = false, bool longNames = false)
    {
        v.ShowDeletedEntries(deleted ? 1 : 0);
        s.SetSaveLongNames(longNames);
        s.SetSaveLFNFlag(longNames ? 0 : 1);
        SaveStats stats;
        s.SaveRootEntries(&stats);
        return stats;
    }
    std::string At(const std::string &rel) { return Slurp(target + "/" + rel); }
    // Every root entry saved by a session of its own with `threads` threads
    // into a new directory t<threads> of the target (whose path it gives).
    std::string SaveAllWith(unsigned threads, SaveStats &st)
    {
        const std::string into = target + "/t" + std::to_string(threads);
        EXPECT_EQ(mkdir(into.c_str(), 0755), 0);
        SaveSession session(v);
        session.SetThreads(threads);
        session.SetSaveLFNFlag(1);
        session.SaveRootEntries(&st, open(into.c_str(), O_RDONLY | O_DIRECTORY), into);
        return into;
    }

    PhysDisk pd;
    NTFileSys v;
    SaveSession s{v};
};

std::string Str(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

std::vector<uint8_t> Le64(uint64_t v)
{
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; i++) out[i] = uint8_t(v >> (8 * i));
    return out;
}

// The offset in record n of a built image of its first attribute of type
// `type` (0 when it has none).
uint16_t AttributeOffset(const VolumeBuilder &b, const std::vector<uint8_t> &img, uint32_t n,
                         uint8_t type)
{
    uint64_t sectors[2];
    if (!b.RecordSectors(n, sectors)) return 0;
    unsigned char rec[kMftRecordBytes];
    std::memcpy(rec, img.data() + sectors[0] * 512, 512);
    std::memcpy(rec + 512, img.data() + sectors[1] * 512, 512);
    if (!NtFixupFileRecord(rec)) return 0;
    NtAttr a;
    uint16_t it = 0;
    while (NtNextAttribute(rec, it, a))
        if (a.type == type) return a.off;
    return 0;
}

// Makes file n of a built image claim 1 TiB (its data attribute's allocated
// and real sizes) past the clusters its runs hold; false when it has no data
// attribute.
bool ClaimATebibyte(VolumeBuilder &b, std::vector<uint8_t> &img, uint32_t n)
{
    const uint16_t data = AttributeOffset(b, img, n, 0x80);
    if (data == 0) return false;
    b.PatchRecord(img, n, data + 0x30, Le64(1ull << 40));
    b.PatchRecord(img, n, data + 0x38, Le64(1ull << 40));
    return true;
}

bool IsLink(const std::string &path)
{
    struct stat s {};
    return lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

// LFN.DAT: the header once, then one scrambled 272-byte record per entry
// with a long name: the whole long name, and the 8.3 name it was saved
// under ("NAME " with a blank for one without an extension). A second save
// into the same directory appends, naming the next free forms its files
// took beside the first save's.
TEST_F(Save, LongNameDatabaseRecords)
{
    VolumeBuilder b;
    const std::string hundred = "A long name of exactly one hundred characters " + std::string(50, 'x') + ".txt";
    ASSERT_EQ(hundred.size(), 100u);
    b.AddFile(5, {{hundred, kWin32}, {"ALONGN~1.TXT", kDos}}, Pattern(30, 1));
    b.AddFile(5, {{"notes file", kWin32}, {"NOTES", kDos}}, Pattern(20, 2));
    b.AddFile(5, {{"PLAIN.TXT", kWin32Dos}}, Pattern(10, 3));  // no long name: no record
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    SaveAll();
    SaveAll();
    const std::string db = At("LFN.DAT");
    ASSERT_EQ(db.size(), 33u + 4 * 272u);
    EXPECT_EQ(db.substr(0, 33), std::string("Brimlot Long File Name Database \x1A", 33));
    std::vector<std::pair<std::string, std::string>> records;
    for (size_t at = 33; at < db.size(); at += 272) {
        std::string r = db.substr(at, 272);
        LfnScramble(reinterpret_cast<unsigned char *>(&r[0]), 272);
        records.emplace_back(r.substr(0, r.find('\0')), r.substr(256, r.find('\0', 256) - 256));
        EXPECT_EQ(r.find_first_not_of('\0', r.find('\0')), 256u) << "zero-filled after the name";
    }
    EXPECT_EQ(records[0], std::make_pair(hundred, std::string("ALONGN~1.TXT")));
    EXPECT_EQ(records[1], std::make_pair(std::string("notes file"), std::string("NOTES ")));
    EXPECT_EQ(records[2], std::make_pair(hundred, std::string("ALONGN~2.TXT")));
    EXPECT_EQ(records[3], std::make_pair(std::string("notes file"), std::string("NOTES~1")));
    EXPECT_EQ(At("ALONGN~1.TXT"), Str(Pattern(30, 1)));
    EXPECT_EQ(At("ALONGN~2.TXT"), Str(Pattern(30, 1)));
    EXPECT_EQ(At("NOTES"), Str(Pattern(20, 2)));  // (written without the dot)
    EXPECT_EQ(At("NOTES~1"), Str(Pattern(20, 2)));

    // The key is a setting: 16 hex digits, the first two giving byte 0.
    std::string err;
    EXPECT_FALSE(LfnSetKey("0123", err));
    EXPECT_NE(err.find("16 hexadecimal digits"), std::string::npos);
    EXPECT_FALSE(LfnSetKey("0123456789abcdeg", err));
    EXPECT_EQ(err.find("abcdeg"), std::string::npos) << err;  // a key is never repeated
    ASSERT_TRUE(LfnSetKey("0100000000000000", err));
    unsigned char two[2] = {0x10, 0x10};
    LfnScramble(two, 2);
    EXPECT_EQ(two[0], 0x11);
    EXPECT_EQ(two[1], 0x10);
    ASSERT_TRUE(LfnSetKey("5AC3963CA5690FE1", err));  // the built-in key again
}

// Names from the volume never leave the target: a slash inside a name, the
// names "." and "..", control characters and a name ending in a dot.
TEST_F(Save, HostileNamesStayInsideTheTarget)
{
    VolumeBuilder b;
    b.AddFile(5, {{"..", kWin32}}, Pattern(11, 1));
    b.AddFile(5, {{"a/b", kWin32}}, Pattern(12, 2));
    b.AddFile(5, {{"bell\x07.txt", kWin32}}, Pattern(13, 3));
    b.AddFile(5, {{"trailing.", kWin32}}, Pattern(14, 4));
    const uint32_t d = b.AddDir(5, {{".", kWin32}});
    b.AddFile(d, {{"inside.txt", kWin32}}, Pattern(15, 5));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    const std::set<std::string> before = Names(top);
    Open(img);
    SaveStats st = SaveAll(false, true);
    EXPECT_TRUE(st.failed.empty());
    EXPECT_EQ(Names(top), before);  // nothing beside the target
    const std::set<std::string> got = Names(target);
    for (const char *n : {"_", "a_b", "bell_.txt", "trailing", "_ (2)"})
        EXPECT_TRUE(got.count(n)) << n;
    EXPECT_EQ(At("a_b"), Str(Pattern(12, 2)));
    // ".." and "." became "_" and "_ (2)", one the file, the other the directory.
    const bool dirFirst = DosIsDirectory(target + "/_");
    const std::string dir = dirFirst ? "_" : "_ (2)", file = dirFirst ? "_ (2)" : "_";
    EXPECT_EQ(At(file), Str(Pattern(11, 1)));
    EXPECT_EQ(At(dir + "/inside.txt"), Str(Pattern(15, 5)));
}

// A long name of more bytes in UTF-8 than a file name may have (255 UTF-16
// characters make up to 765 bytes) is cut at a character before its
// extension; two names that are one after the cut get " (2)".
TEST_F(Save, LongNamesTooLongForTheTargetAreCut)
{
    std::string cjk;
    for (int i = 0; i < 200; i++) cjk += "\xE6\x97\xA5";  // U+65E5, 3 bytes each
    VolumeBuilder b;
    b.AddFile(5, {{cjk + "a.txt", kWin32}}, Pattern(21, 1));
    b.AddFile(5, {{cjk + "b.txt", kWin32}}, Pattern(22, 2));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    SaveStats st = SaveAll(false, true);
    EXPECT_TRUE(st.failed.empty());
    const std::string first = cjk.substr(0, 3 * 83) + ".txt";       // 253 bytes
    const std::string second = cjk.substr(0, 3 * 82) + " (2).txt";  // 254 bytes
    std::set<std::string> got;
    for (const std::string &n : Names(target))
        if (n.compare(0, 3, cjk, 0, 3) == 0) got.insert(n);
    EXPECT_EQ(got, (std::set<std::string>{first, second}));
    EXPECT_EQ(At(first), Str(Pattern(21, 1)));
    EXPECT_EQ(At(second), Str(Pattern(22, 2)));
}

// Within one save no file replaces another: a deleted file beside a live
// one of the same 8.3 name gets the next free ~N form, which LFN.DAT
// records; with long names the later one gets " (2)".
TEST_F(Save, OneSaveNeverReplacesItsOwnFiles)
{
    VolumeBuilder b;
    b.AddFile(5, {{"Report.txt", kWin32}, {"REPORT.TXT", kDos}}, Pattern(100, 1));
    const uint32_t old = b.AddFile(5, {{"Report.txt", kWin32}, {"REPORT.TXT", kDos}}, Pattern(200, 2));
    b.Delete(old);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    SaveAll(true);
    EXPECT_EQ(At("REPORT.TXT"), Str(Pattern(100, 1)));
    EXPECT_EQ(At("REPORT~1.TXT"), Str(Pattern(200, 2)));
    std::string db = At("LFN.DAT");
    ASSERT_EQ(db.size(), 33u + 2 * 272u);
    std::string second = db.substr(33 + 272, 272);
    LfnScramble(reinterpret_cast<unsigned char *>(&second[0]), 272);
    EXPECT_EQ(std::string(second.c_str() + 256), "REPORT~1.TXT");

    ASSERT_EQ(chdir(top.c_str()), 0);
    ASSERT_EQ(mkdir("long", 0755), 0);
    ASSERT_EQ(chdir("long"), 0);
    SaveAll(true, true);
    EXPECT_EQ(Slurp(top + "/long/Report.txt"), Str(Pattern(100, 1)));
    EXPECT_EQ(Slurp(top + "/long/Report (2).txt"), Str(Pattern(200, 2)));
}

// An unreadable sector is saved as zeros, the file keeps its size and the
// save names it; the rest of the file is its own data.
TEST_F(Save, UnreadableSectorsAreZerosAndReported)
{
    VolumeBuilder b;
    DataOptions runs;
    runs.mode = DataOptions::kNonResident;
    const std::vector<uint8_t> data = Pattern(20000, 7);
    const uint32_t f = b.AddFile(5, {{"DAMAGED.BIN", kWin32Dos}}, data, runs);
    b.AddFile(5, {{"FINE.BIN", kWin32Dos}}, Pattern(9000, 8), runs);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    const std::vector<Extent> ext = b.DataRuns(f);
    ASSERT_FALSE(ext.empty());
    const uint32_t spc = b.ClusterBytes() / 512;
    const uint32_t bad = uint32_t(ext[0].lcn * spc + 5);  // the file's 6th sector
    Open(img, {bad});
    SaveStats st = SaveAll();
    std::string want = Str(data);
    std::fill(want.begin() + 5 * 512, want.begin() + 6 * 512, '\0');
    EXPECT_TRUE(At("DAMAGED.BIN") == want);
    EXPECT_EQ(At("FINE.BIN"), Str(Pattern(9000, 8)));
    EXPECT_EQ(st.unreadable, std::vector<std::string>{"DAMAGED.BIN"});
}

// Include and exclude filters decide which files are written; directories
// are always made, and the long-name records are written for every entry.
TEST_F(Save, FiltersChooseTheFiles)
{
    VolumeBuilder b;
    b.AddFile(5, {{"one.txt", kWin32}, {"ONE.TXT", kDos}}, Pattern(10, 1));
    b.AddFile(5, {{"TWO.DOC", kWin32Dos}}, Pattern(10, 2));
    const uint32_t d = b.AddDir(5, {{"SUB", kWin32Dos}});
    b.AddFile(d, {{"THREE.TXT", kWin32Dos}}, Pattern(10, 3));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    tagFilterStrings include;
    MakeGoodName(include.AddPattern(), "*.TXT");
    v.SetFileFilters(&include);
    SaveAll();
    EXPECT_TRUE(DosIsDirectory("SUB"));
    // (The system files of the root do not match; every directory gets its
    // LFN.DAT.)
    EXPECT_EQ(Names(target), (std::set<std::string>{"$Extend", "LFN.DAT", "ONE.TXT", "SUB"}));
    EXPECT_EQ(Names(target + "/SUB"), (std::set<std::string>{"LFN.DAT", "THREE.TXT"}));
    EXPECT_EQ(At("LFN.DAT").size(), 33u + 272u);  // one.txt's record: written before the test

    ASSERT_EQ(chdir(top.c_str()), 0);
    ASSERT_EQ(mkdir("ex", 0755), 0);
    ASSERT_EQ(chdir("ex"), 0);
    tagFilterStrings exclude;
    exclude.Exclude = 1;
    MakeGoodName(exclude.AddPattern(), "*.TXT");
    v.SetFileFilters(&exclude);
    SaveAll();
    const std::set<std::string> ex = Names(top + "/ex");
    EXPECT_TRUE(ex.count("TWO.DOC") && ex.count("SUB") && ex.count("$MFT"));
    EXPECT_FALSE(ex.count("ONE.TXT"));
    EXPECT_EQ(Names(top + "/ex/SUB"), (std::set<std::string>{"LFN.DAT"}));
    v.SetFileFilters(nullptr);
}

// A reporter that answers its first poll with `key` (Esc or Ctrl-End on the
// screen) and every later one with none.
class OneKey : public LineSaveReporter {
public:
    explicit OneKey(Key key) : key_(key) {}
    Key Poll() override { return std::exchange(key_, Key::kNone); }

private:
    Key key_;
};

// Esc gives up the file being written and the save goes on; Ctrl-End stops
// the whole save. The files written whole stay; the one cut short does not
// stay under its real name.
TEST_F(Save, EscSkipsAFileCtrlEndStopsTheSave)
{
    VolumeOptions o;
    o.totalSectors = 65536;
    VolumeBuilder b(o);
    DataOptions runs;
    runs.mode = DataOptions::kNonResident;
    const size_t big = 3 << 20;  // three pieces of 1 MiB
    b.AddFile(5, {{"A.BIN", kWin32Dos}}, Pattern(big, 1), runs);
    b.AddFile(5, {{"B.BIN", kWin32Dos}}, Pattern(big, 2), runs);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    tagNTDIR a{}, c{};
    for (uint32_t k = 0; k < v.PoolCount(); k++) {
        tagNTDIR e;
        v.GetPoolEntry(k, e);
        if (std::string(e.bFileName) == "A") a = e;
        if (std::string(e.bFileName) == "B") c = e;
    }
    ASSERT_EQ(std::string(a.bFileName), "A");
    OneKey esc(SaveReporter::Key::kSkipFile);
    SaveSession skip(v, &esc);
    skip.BeginSave(nullptr);
    EXPECT_EQ(skip.SaveEntry(-1, a), SaveResult::kSkipped);
    EXPECT_EQ(skip.SaveEntry(-1, c), SaveResult::kDone);
    skip.EndSave();
    EXPECT_FALSE(DosExists("A.BIN"));
    EXPECT_TRUE(At("B.BIN") == Str(Pattern(big, 2)));

    ASSERT_EQ(chdir(top.c_str()), 0);
    ASSERT_EQ(mkdir("abort", 0755), 0);
    ASSERT_EQ(chdir("abort"), 0);
    OneKey ctrlEnd(SaveReporter::Key::kAbort);
    SaveSession abort(v, &ctrlEnd);
    EXPECT_EQ(abort.SaveRootEntries(nullptr), SaveResult::kAborted);  // (stops in the first file it writes)
    EXPECT_FALSE(DosExists(top + "/abort/B.BIN"));
    // Only whole files are left: the system files before the one cut short.
    for (const std::string &n : Names(top + "/abort"))
        EXPECT_TRUE(n == "LFN.DAT" || n[0] == '$') << n;
}

// A name the target already holds (here by a directory) is never replaced:
// the file takes the next free form and the save counts the name as taken.
// The saved files and directories carry the times of their records.
TEST_F(Save, ANameTakenInTheTargetGetsTheNextForm)
{
    VolumeBuilder b;
    b.AddFile(5, {{"BLOCKED.TXT", kWin32Dos}}, Pattern(10, 1));
    b.AddFile(5, {{"OK.TXT", kWin32Dos}}, Pattern(10, 2));
    b.AddDir(5, {{"DIR", kWin32Dos}});
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    ASSERT_EQ(mkdir("BLOCKED.TXT", 0755), 0);  // a directory where the file goes
    SaveStats st = SaveAll();
    EXPECT_TRUE(st.failed.empty());
    EXPECT_EQ(st.namesTaken, 1u);
    EXPECT_TRUE(DosIsDirectory("BLOCKED.TXT"));
    EXPECT_EQ(Names(target + "/BLOCKED.TXT"), std::set<std::string>{});
    EXPECT_EQ(At("BLOCKE~1.TXT"), Str(Pattern(10, 1)));
    EXPECT_EQ(At("OK.TXT"), Str(Pattern(10, 2)));
    // 2021-06-15 12:34:56 UTC, the builder's time stamp.
    struct stat s {};
    ASSERT_EQ(stat("OK.TXT", &s), 0);
    EXPECT_EQ(s.st_mtime, 1623760496);
    ASSERT_EQ(stat("DIR", &s), 0);
    EXPECT_EQ(s.st_mtime, 1623760496);
}

// A file that cannot be created (the target has no room for another one)
// is reported, and the save goes on with the next entry.
TEST_F(Save, AFileThatCannotBeCreatedIsReported)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string small = top + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    // Room for the root directory and one file.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    VolumeBuilder b;
    b.AddFile(5, {{"OK.TXT", kWin32Dos}}, Pattern(10, 2));
    b.AddFile(5, {{"BLOCKED.TXT", kWin32Dos}}, Pattern(10, 1));
    b.AddFile(5, {{"AFTER.TXT", kWin32Dos}}, Pattern(10, 3));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    ASSERT_EQ(chdir(small.c_str()), 0);
    testing::internal::CaptureStderr();
    SaveStats st;
    ASSERT_TRUE(s.BeginSave(&st));
    std::vector<SaveResult> results;
    for (const char *name : {"OK", "BLOCKED", "AFTER"})
        for (uint32_t k = 0; k < v.PoolCount(); k++) {
            tagNTDIR e;
            v.GetPoolEntry(k, e);
            if (std::string(e.bFileName) == name) results.push_back(s.SaveEntry(-1, e));
        }
    EXPECT_TRUE(s.EndSave());
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(top.c_str()), 0);
    EXPECT_EQ(results, (std::vector<SaveResult>{SaveResult::kDone, SaveResult::kSkipped,
                                                SaveResult::kSkipped}));
    EXPECT_NE(said.find("Error Creating file BLOCKED.TXT"), std::string::npos) << said;
    ASSERT_EQ(st.failed.size(), 2u);
    EXPECT_EQ(st.failed[0].first, "BLOCKED.TXT");
    EXPECT_EQ(st.failed[1].first, "AFTER.TXT");
    EXPECT_EQ(Slurp(small + "/OK.TXT"), Str(Pattern(10, 2)));
    umount(small.c_str());
}

// A saved file takes its record's modification and access times; where the
// record's standard information never had them set (0), those of its name.
// Times far before 1970 or after 2262 (beyond nanoseconds in 64 bits) keep
// their side of 1970: the target holds them or the nearest time it can.
TEST_F(Save, TimesFromTheRecordOrItsName)
{
    VolumeBuilder b;
    const uint32_t changed = b.AddFile(5, {{"CHANGED.TXT", kWin32Dos}}, Pattern(10, 1));
    const uint32_t unset = b.AddFile(5, {{"UNSET.TXT", kWin32Dos}}, Pattern(10, 2));
    const uint32_t early = b.AddFile(5, {{"EARLY.TXT", kWin32Dos}}, Pattern(10, 3));
    const uint32_t late = b.AddFile(5, {{"LATE.TXT", kWin32Dos}}, Pattern(10, 4));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    // The standard information value starts at 50h of a built record:
    // modification time at 8, access time at 18h.
    auto le = Le64;
    const uint64_t kTo1970 = 11644473600ull;
    b.PatchRecord(img, changed, 0x58, le((1262401445ull + kTo1970) * 10000000ull));
    b.PatchRecord(img, changed, 0x68, le((1262487845ull + kTo1970) * 10000000ull));
    b.PatchRecord(img, unset, 0x58, le(0));
    b.PatchRecord(img, unset, 0x68, le(0));
    b.PatchRecord(img, early, 0x58, le(10000000ull));  // 1601-01-01 00:00:01
    b.PatchRecord(img, late, 0x58, le((16725225600ull + kTo1970) * 10000000ull));  // 2500-01-01
    Open(img);
    SaveStats st = SaveAll();
    EXPECT_TRUE(st.timesNotSet.empty());
    struct stat s {};
    ASSERT_EQ(stat("EARLY.TXT", &s), 0);
    EXPECT_LT(s.st_mtime, 0);  // (1901 on ext4, 1601 on tmpfs)
    ASSERT_EQ(stat("LATE.TXT", &s), 0);
    EXPECT_GT(s.st_mtime, 9000000000);  // past 2255 (2446 on ext4)
    ASSERT_EQ(stat("CHANGED.TXT", &s), 0);
    EXPECT_EQ(s.st_mtime, 1262401445);
    EXPECT_EQ(s.st_atime, 1262487845);
    ASSERT_EQ(stat("UNSET.TXT", &s), 0);
    EXPECT_EQ(s.st_mtime, 1623760496);  // the builder's time stamp, in the name
    EXPECT_EQ(s.st_atime, 1623760496);
}

// A directory that names one of its ancestors as its child (a cycle on a
// damaged volume) is not saved again inside itself.
TEST_F(Save, DirectoryCyclesEnd)
{
    VolumeBuilder b;
    const uint32_t a = b.AddDir(5, {{"A", kWin32Dos}});
    const uint32_t c = b.AddDir(a, {{"B", kWin32Dos}});
    b.AddFile(c, {{"F.TXT", kWin32Dos}}, Pattern(10, 1));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    // B lists A as its child, written into the pool past the checks of the
    // append path (as a damaged index could make the pool hold it).
    tagNTDIR loop{};
    std::strcpy(loop.bFileName, "A");
    loop.bAttribute = 0x10;
    loop.dwFileId = a;
    loop.dwParentId = c;
    v.Pool().AppendUnchecked(loop);
    SaveAll();
    EXPECT_EQ(At("A/B/F.TXT"), Str(Pattern(10, 1)));
    EXPECT_FALSE(DosExists("A/B/A"));  // not saved inside itself
    EXPECT_EQ(Names(target + "/A/B"), (std::set<std::string>{"F.TXT", "LFN.DAT"}));
}

// A target that fills up: the critical-error prompt is asked (in a scripted
// run it fails the write), the file is reported, and the files written
// before it stay whole.
TEST_F(Save, FullTargetReachesThePromptAndKeepsEarlierFiles)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string small = top + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    VolumeBuilder b;
    DataOptions runs;
    runs.mode = DataOptions::kNonResident;
    b.AddFile(5, {{"FIRST.BIN", kWin32Dos}}, Pattern(16000, 1), runs);
    b.AddFile(5, {{"SECOND.BIN", kWin32Dos}}, Pattern(200000, 2), runs);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    // The prompt a run without a screen has: asked, it fails the write.
    static int asked;
    asked = 0;
    SetCriticalErrorHandler([](int, int, int, int) {
        asked++;
        return 0;
    });
    ASSERT_EQ(chdir(small.c_str()), 0);
    testing::internal::CaptureStderr();
    SaveStats st;
    s.BeginSave(&st);
    for (const char *name : {"FIRST", "SECOND"})
        for (uint32_t k = 0; k < v.PoolCount(); k++) {
            tagNTDIR e;
            v.GetPoolEntry(k, e);
            if (std::string(e.bFileName) == name) s.SaveEntry(-1, e);
        }
    s.EndSave();
    const std::string said = testing::internal::GetCapturedStderr();
    SetCriticalErrorHandler(nullptr);
    ASSERT_EQ(chdir(top.c_str()), 0);
    EXPECT_GT(asked, 0) << said;
    EXPECT_TRUE(Slurp(small + "/FIRST.BIN") == Str(Pattern(16000, 1)));
    ASSERT_EQ(st.failed.size(), 1u);
    EXPECT_EQ(st.failed[0].first, "SECOND.BIN");
    umount(small.c_str());
}

// Links planted in the target under the names the save gives are never
// followed and never replaced: the entries take their next free forms
// (recorded in LFN.DAT), nothing lands where a link points, and a link named
// LFN.DAT is not written through.
TEST_F(Save, PlantedLinksAreNeverFollowed)
{
    VolumeBuilder b;
    const uint32_t win = b.AddDir(5, {{"WINDOWS", kWin32Dos}});
    b.AddFile(win, {{"WIN.INI", kWin32Dos}}, Pattern(40, 1));
    b.AddFile(5, {{"AUTOEXEC.BAT", kWin32Dos}}, Pattern(50, 2));
    b.AddFile(5, {{"config file.sys", kWin32}, {"CONFIG~1.SYS", kDos}}, Pattern(60, 3));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    const std::string elsewhere = top + "/elsewhere", victim = top + "/victim.txt";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    { std::ofstream(victim) << "precious"; }
    ASSERT_EQ(symlink(elsewhere.c_str(), (target + "/WINDOWS").c_str()), 0);
    ASSERT_EQ(symlink("../victim.txt", (target + "/AUTOEXEC.BAT").c_str()), 0);
    ASSERT_EQ(symlink("../nowhere", (target + "/CONFIG~1.SYS").c_str()), 0);  // dangling
    SaveStats st = SaveAll();
    EXPECT_TRUE(st.failed.empty());
    EXPECT_EQ(st.namesTaken, 3u);
    EXPECT_EQ(Names(elsewhere), std::set<std::string>{});
    EXPECT_EQ(Slurp(victim), "precious");
    EXPECT_FALSE(DosExists(top + "/nowhere"));
    for (const char *l : {"WINDOWS", "AUTOEXEC.BAT", "CONFIG~1.SYS"})
        EXPECT_TRUE(IsLink(target + "/" + l)) << l;
    EXPECT_EQ(At("WINDOW~1/WIN.INI"), Str(Pattern(40, 1)));
    EXPECT_EQ(At("AUTOEX~1.BAT"), Str(Pattern(50, 2)));
    EXPECT_EQ(At("CONFIG~2.SYS"), Str(Pattern(60, 3)));
    std::string db = At("LFN.DAT");
    ASSERT_EQ(db.size(), 33u + 272u);
    std::string r = db.substr(33, 272);
    LfnScramble(reinterpret_cast<unsigned char *>(&r[0]), 272);
    EXPECT_EQ(std::string(r.c_str()), "config file.sys");
    EXPECT_EQ(std::string(r.c_str() + 256), "CONFIG~2.SYS");

    const std::string other = top + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(symlink("../victim.txt", (other + "/LFN.DAT").c_str()), 0);
    ASSERT_EQ(chdir(other.c_str()), 0);
    testing::internal::CaptureStderr();
    st = SaveAll();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Slurp(victim), "precious");
    ASSERT_FALSE(st.failed.empty());
    EXPECT_EQ(st.failed[0].first, "LFN.DAT");
    EXPECT_EQ(Slurp(other + "/AUTOEXEC.BAT"), Str(Pattern(50, 2)));
}

// A file whose MFT record cannot be read is not written (an empty file
// would pass for a saved one): it is named with the reason, and the rest is
// saved.
TEST_F(Save, AFileWhoseRecordCannotBeReadIsNotWritten)
{
    VolumeBuilder b;
    const uint32_t gone = b.AddFile(5, {{"GONE.TXT", kWin32Dos}}, Pattern(3000, 1));
    b.AddFile(5, {{"KEPT.TXT", kWin32Dos}}, Pattern(3000, 2));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    b.PatchRecord(img, gone, 0, {'X', 'X', 'X', 'X'});  // no FILE record any more
    Open(img);
    SaveStats st = SaveAll();
    EXPECT_FALSE(DosExists("GONE.TXT"));
    ASSERT_EQ(st.failed.size(), 1u);
    EXPECT_EQ(st.failed[0].first, "GONE.TXT");
    EXPECT_NE(st.failed[0].second.find("record cannot be read"), std::string::npos);
    EXPECT_TRUE(st.Incomplete());
    EXPECT_EQ(At("KEPT.TXT"), Str(Pattern(3000, 2)));
}

// A real and initialized size of 2^40, far past the file's clusters and
// the volume: the file gets the bytes its clusters hold, never a terabyte
// of zeros, and the save says it was cut.
TEST_F(Save, ASizePastTheClustersIsCut)
{
    VolumeBuilder b;
    DataOptions runs;
    runs.mode = DataOptions::kNonResident;
    const uint32_t f = b.AddFile(5, {{"HUGE.BIN", kWin32Dos}}, Pattern(5000, 1), runs);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    ASSERT_TRUE(ClaimATebibyte(b, img, f));
    Open(img);
    SaveStats st = SaveAll();
    const uint64_t clusters = (5000 + b.ClusterBytes() - 1) / b.ClusterBytes() * b.ClusterBytes();
    struct stat s {};
    ASSERT_EQ(stat("HUGE.BIN", &s), 0);
    EXPECT_EQ(uint64_t(s.st_size), clusters);
    EXPECT_TRUE(At("HUGE.BIN").substr(0, 5000) == Str(Pattern(5000, 1)));
    ASSERT_EQ(st.cut.size(), 1u);
    EXPECT_EQ(st.cut[0].path, "HUGE.BIN");
    EXPECT_EQ(st.cut[0].claimed, 1ull << 40);
    EXPECT_EQ(st.cut[0].kept, clusters);
    EXPECT_TRUE(st.Incomplete());
}

// A chain of 5,000 nested directories is saved whole, on a small stack
// (every level is an iteration, not a call) and without asking the file
// system for paths longer than it takes.
TEST_F(Save, AChainOfFiveThousandDirectories)
{
    VolumeOptions o;
    o.totalSectors = 65536;
    VolumeBuilder b(o);
    uint32_t parent = 5;
    for (int i = 0; i < 5000; i++) parent = b.AddDir(parent, {{"D", kWin32Dos}});
    b.AddFile(parent, {{"DEEP.TXT", kWin32Dos}}, Pattern(100, 9));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    v.ShowDeletedEntries(0);
    s.SetSaveLFNFlag(1);
    SaveStats st;
    const auto t0 = std::chrono::steady_clock::now();
    struct Job {
        SaveSession *s;
        SaveStats *st;
    } job{&s, &st};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t th;
    ASSERT_EQ(pthread_create(
                  &th, &attr,
                  [](void *p) -> void * {
                      Job *j = static_cast<Job *>(p);
                      j->s->SaveRootEntries(j->st);
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(st.failed.empty());
    EXPECT_EQ(st.dirsWritten, 5001u);  // the chain and $Extend
    EXPECT_LT(seconds, 60.0);
    int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 5000 && fd >= 0; i++) {
        const int next = openat(fd, "D", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int f = openat(fd, "DEEP.TXT", O_RDONLY);
    close(fd);
    ASSERT_GE(f, 0);
    char buf[200];
    EXPECT_EQ(read(f, buf, sizeof buf), 100);
    close(f);
    EXPECT_EQ(std::string(buf, 100), Str(Pattern(100, 9)));
}

// An interrupt signal while a file is written stops the save at its next
// step: the file being written is removed, the files written before it
// stay whole, and the save counts the signal.
TEST_F(Save, AnInterruptStopsTheSaveAndRemovesTheCutFile)
{
    VolumeOptions o;
    o.totalSectors = 65536;
    VolumeBuilder b(o);
    DataOptions runs;
    runs.mode = DataOptions::kNonResident;
    b.AddFile(5, {{"ABOVE.BIN", kWin32Dos}}, Pattern(20000, 1), runs);  // (saved first)
    const uint32_t big = b.AddFile(5, {{"BIG.BIN", kWin32Dos}}, Pattern(3 << 20, 2), runs);
    b.AddFile(5, {{"LAST.BIN", kWin32Dos}}, Pattern(20000, 3), runs);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    // The disk raises SIGINT when the second MiB of BIG.BIN is read.
    class Raising : public DiskImage {
    public:
        Raising(std::vector<uint8_t> bytes, uint64_t at)
            : inner_(MakeMemoryImage(std::move(bytes))), at_(at)
        {
        }
        uint64_t Size() const override { return inner_->Size(); }
        bool ReadAt(uint64_t offset, void *buf, size_t len) override
        {
            if (offset <= at_ && at_ < offset + len) raise(SIGINT);
            return inner_->ReadAt(offset, buf, len);
        }

    private:
        std::unique_ptr<DiskImage> inner_;
        uint64_t at_;
    };
    const int64_t at = b.StreamToImage(b.DataRuns(big), 1 << 20);
    ASSERT_GT(at, 0);
    OpenImage(std::make_unique<Raising>(img, uint64_t(at)));
    DosCatchInterrupts(true);
    SaveStats st = SaveAll();
    const int sig = DosInterruptSignal();
    DosCatchInterrupts(false);
    EXPECT_EQ(sig, SIGINT);
    EXPECT_EQ(st.interrupted, SIGINT);
    EXPECT_TRUE(st.Incomplete());
    EXPECT_TRUE(At("ABOVE.BIN") == Str(Pattern(20000, 1)));
    EXPECT_FALSE(DosExists("BIG.BIN"));
    EXPECT_FALSE(DosExists("LAST.BIN"));
}

}  // namespace

namespace {

// The lines of a report after its header, split into their fields.
std::vector<std::vector<std::string>> ReportLines(const std::string &text)
{
    std::vector<std::vector<std::string>> out;
    size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        std::vector<std::string> f;
        std::string line = text.substr(at + 1, end - at - 1), field;
        for (size_t i = 0; i <= line.size(); i++) {
            if (i == line.size() || line[i] == '\t') {
                f.push_back(field);
                field.clear();
            } else {
                field += line[i];
            }
        }
        out.push_back(f);
        at = end;
    }
    return out;
}

std::string Sha256Of(const std::string &bytes)
{
    Sha256 h;
    h.Update(bytes.data(), bytes.size());
    return h.Hex();
}

}  // namespace

// The report has a line for every file tried: the digest of what was
// written (the zeros of an unreadable sector included), how many sectors
// came out as zeros, and why a file was not written (then no digest); and
// one for each directory made.
TEST_F(Save, TheReportSaysWhatCameOfEveryEntry)
{
    VolumeBuilder b;
    DataOptions runs;
    runs.mode = DataOptions::kNonResident;
    const uint32_t damaged = b.AddFile(5, {{"DAMAGED.BIN", kWin32Dos}}, Pattern(20000, 7), runs);
    const uint32_t gone = b.AddFile(5, {{"GONE.TXT", kWin32Dos}}, Pattern(3000, 1));
    const uint32_t dir = b.AddDir(5, {{"Sub Dir", kWin32}, {"SUBDIR~1", kDos}});
    const uint32_t fine = b.AddFile(dir, {{"Fine.bin", kWin32}, {"FINE.BIN", kDos}}, Pattern(9000, 8), runs);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    b.PatchRecord(img, gone, 0, {'X', 'X', 'X', 'X'});
    const std::vector<Extent> ext = b.DataRuns(damaged);
    ASSERT_FALSE(ext.empty());
    Open(img, {uint32_t(ext[0].lcn * (b.ClusterBytes() / 512) + 5),
               uint32_t(ext[0].lcn * (b.ClusterBytes() / 512) + 6)});
    SaveReport report;
    const int here = DosOpenTargetDir(".");
    ASSERT_TRUE(report.Create(here, "r.tsv", false));
    DosClose(here);
    report.SetPathPrefix("V/");
    s.SetReport(&report);
    SaveAll();
    ASSERT_TRUE(report.Finish()) << report.Error();
    const std::string text = At("r.tsv");
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "record\tstate\tflags\tsize\tsha256\twritten\tlong_path\tresult");
    std::map<uint32_t, std::vector<std::string>> by;
    for (const auto &f : ReportLines(text)) {
        ASSERT_EQ(f.size(), 8u) << text;
        by[uint32_t(std::stoul(f[0]))] = f;
    }
    struct Want {
        uint32_t record;
        const char *written, *longPath, *result;
        std::string digest;  // "-" for none
    } want[] = {
        {damaged, "V/DAMAGED.BIN", "/DAMAGED.BIN", "zeros 2", Sha256Of(At("DAMAGED.BIN"))},
        {gone, "V/GONE.TXT", "/GONE.TXT", "not written: its MFT record cannot be read", "-"},
        {dir, "V/SUBDIR~1/", "/Sub Dir", "ok", "-"},
        {fine, "V/SUBDIR~1/FINE.BIN", "/Sub Dir/Fine.bin", "ok", Sha256Of(Str(Pattern(9000, 8)))},
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.written);
        ASSERT_TRUE(by.count(w.record)) << text;
        const auto &f = by[w.record];
        EXPECT_EQ(f[1], "live");
        EXPECT_EQ(f[4], w.digest);
        EXPECT_EQ(f[5], w.written);
        EXPECT_EQ(f[6], w.longPath);
        EXPECT_EQ(f[7], w.result);
    }
    // (the zeros are in what was written and digested)
    std::string zeroed = Str(Pattern(20000, 7));
    std::fill(zeroed.begin() + 5 * 512, zeroed.begin() + 7 * 512, '\0');
    EXPECT_TRUE(At("DAMAGED.BIN") == zeroed);
    EXPECT_EQ(by[damaged][3], "20000");
}

// A report whose name is taken gets the next free form; the first one
// stays whole.
TEST_F(Save, AReportNeverReplacesAnything)
{
    const int here = DosOpenTargetDir(".");
    ASSERT_GE(here, 0);
    {
        std::ofstream("VOLUME1.tsv") << "earlier";
        ASSERT_EQ(symlink("/nonexistent", "VOLUME1 (2).tsv"), 0);
    }
    SaveReport r;
    ASSERT_TRUE(r.Create(here, "VOLUME1.tsv", true));
    DosClose(here);
    EXPECT_TRUE(r.NameWasTaken());
    EXPECT_EQ(r.Name(), "VOLUME1 (3).tsv");
    ASSERT_TRUE(r.Finish());
    EXPECT_EQ(At("VOLUME1.tsv"), "earlier");
    EXPECT_TRUE(IsLink("VOLUME1 (2).tsv"));
    EXPECT_EQ(At("VOLUME1 (3).tsv"),
              "volume\trecord\tstate\tflags\tsize\tsha256\twritten\tlong_path\tresult\n");
}

// The report's lines are written out whole, in order, however many blocks
// they fill; a write that fails (here: past the size a file may reach)
// makes Finish fail with the reason, not a report cut short and called done.
TEST_F(Save, AReportIsWrittenWholeOrItsFailureIsTold)
{
    tagNTDIR e{};
    e.dwFileId = 77;
    const auto fill = [&](SaveReport &r, int lines) {
        for (int i = 0; i < lines; i++)
            r.Line(e, std::string(64, 'a'), "DIR/FILE" + std::to_string(i), "/dir/file", "ok");
    };
    const int here = DosOpenTargetDir(".");
    ASSERT_GE(here, 0);
    {
        SaveReport r;
        ASSERT_TRUE(r.Create(here, "whole.tsv", false));
        fill(r, 20000);
        ASSERT_TRUE(r.Finish()) << r.Error();
    }
    const std::string whole = At("whole.tsv");
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 20001);
    EXPECT_NE(whole.find("\tDIR/FILE0\t"), std::string::npos);
    EXPECT_TRUE(whole.ends_with("\tDIR/FILE19999\t/dir/file\tok\n"));
    // (in a child, whose file size limit is lowered)
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{200 * 1024, 200 * 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        SaveReport r;
        if (!r.Create(here, "cut.tsv", false)) _exit(2);
        fill(r, 20000);
        _exit(!r.Finish() && r.Error() == std::strerror(EFBIG) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    DosClose(here);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A choice writes exactly the part of a whole save it names, under the
// names the whole save gives: a deleted file beside a live one of the same
// 8.3 name keeps its ~1 form when it alone is chosen, and the directories
// on the way are made with the same names.
TEST_F(Save, AChoiceSavesUnderTheNamesOfAWholeSave)
{
    VolumeBuilder b;
    const uint32_t dir = b.AddDir(5, {{"DOCS", kWin32Dos}});
    b.AddFile(dir, {{"Report.txt", kWin32}, {"REPORT.TXT", kDos}}, Pattern(100, 1));
    const uint32_t old = b.AddFile(dir, {{"Report.txt", kWin32}, {"REPORT.TXT", kDos}}, Pattern(200, 2));
    b.Delete(old);
    b.AddFile(5, {{"OTHER.TXT", kWin32Dos}}, Pattern(300, 3));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    SaveChoice choice;
    choice.entries.insert(SaveChoice::Key(old, dir));
    choice.through.insert(dir);
    s.SetChoice(&choice);
    SaveAll(true);
    EXPECT_EQ(Names(target), (std::set<std::string>{"DOCS", "LFN.DAT"}));
    EXPECT_EQ(Names(target + "/DOCS"), (std::set<std::string>{"REPORT~1.TXT", "LFN.DAT"}));
    EXPECT_EQ(At("DOCS/REPORT~1.TXT"), Str(Pattern(200, 2)));
}

// LFN.DAT is appended to only when it is a long-name database, whichever
// way it is opened: created with its header where there is none, opened at
// its end where there is one, and refused (EEXIST, left as it is) for
// another file, a link or a directory by that name.
TEST_F(Save, LfnDatabaseIsCreatedOrAppendedToButNothingElse)
{
    const std::string header = std::string("Brimlot Long File Name Database ") + '\x1A';
    const std::string other = "not a database, but longer than its header is";
    struct Case {
        const char *what;
        std::string before;  // LFN.DAT's bytes ("" for none)
        bool link, dir, opens;
    };
    const Case cases[] = {
        {"none", "", false, false, true},
        {"a database", header + "RECORDS", false, false, true},
        {"another file", other, false, false, false},
        {"a link to a database", "", true, false, false},
        {"a directory", "", false, true, false},
    };
    const std::pair<const char *, int (*)(int)> ways[] = {
        {"OpenLFNInfoFileAt", OpenLFNInfoFileAt},
        {"OpenLFNInfoFileInNewDir", OpenLFNInfoFileInNewDir},
    };
    int n = 0;
    for (const auto &[how, openLfn] : ways) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(how) + ": " + c.what);
            const std::string dir = top + "/lfn" + std::to_string(n++);
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            const std::string db = dir + "/LFN.DAT", aside = dir + "/aside";
            if (!c.before.empty()) std::ofstream(db, std::ios::binary) << c.before;
            if (c.link) {
                std::ofstream(aside, std::ios::binary) << header;
                ASSERT_EQ(symlink("aside", db.c_str()), 0);
            }
            if (c.dir) {
                ASSERT_EQ(mkdir(db.c_str(), 0755), 0);
            }
            const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(dfd, 0);
            errno = 0;
            const int fd = openLfn(dfd);
            const int err = errno;
            close(dfd);
            if (!c.opens) {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(err, EEXIST);
                if (!c.dir && !c.link) {
                    EXPECT_EQ(Slurp(db), c.before);
                }
                if (c.link) {
                    EXPECT_EQ(Slurp(aside), header);
                }
                continue;
            }
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "+", 1), 1);
            close(fd);
            EXPECT_EQ(Slurp(db), (c.before.empty() ? header : c.before) + "+");
        }
    }
}

// A file of a subdirectory saved with unreadable sectors or cut to its
// clusters is named by its path below the target, whether the threads of
// the pool wrote it or the one thread did.
TEST_F(Save, DamagedFilesAreNamedByTheirPathWithAnyThreads)
{
    VolumeBuilder b;
    DataOptions runs;
    runs.mode = DataOptions::kNonResident;
    const uint32_t sub = b.AddDir(5, {{"SUB", kWin32Dos}});
    const uint32_t damaged = b.AddFile(sub, {{"DAMAGED.BIN", kWin32Dos}}, Pattern(20000, 7), runs);
    const uint32_t huge = b.AddFile(sub, {{"HUGE.BIN", kWin32Dos}}, Pattern(5000, 1), runs);
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    ASSERT_TRUE(ClaimATebibyte(b, img, huge));
    const std::vector<Extent> ext = b.DataRuns(damaged);
    ASSERT_FALSE(ext.empty());
    Open(img, {uint32_t(ext[0].lcn * (b.ClusterBytes() / 512) + 5)});
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        SaveStats st;
        SaveAllWith(threads, st);
        EXPECT_EQ(st.unreadable, std::vector<std::string>{"SUB/DAMAGED.BIN"});
        ASSERT_EQ(st.cut.size(), 1u);
        EXPECT_EQ(st.cut[0].path, "SUB/HUGE.BIN");
    }
}

// The records of a subdirectory's files, read by the threads that write
// them: one that is no FILE record any more and one in an unreadable sector
// are not written and are named in the walk's order; one with an attribute
// list (its data in an extension record) is written whole, its reader
// opened by the walk as the thread asks.
TEST_F(Save, RecordsReadByTheThreadsAreToldInOrder)
{
    VolumeBuilder b;
    const uint32_t sub = b.AddDir(5, {{"SUB", kWin32Dos}});
    const uint32_t gone = b.AddFile(sub, {{"GONE.TXT", kWin32Dos}}, Pattern(3000, 1));
    const uint32_t lost = b.AddFile(sub, {{"LOST.TXT", kWin32Dos}}, Pattern(3000, 2));
    const uint32_t listed = b.AddFile(sub, {{"LISTED.TXT", kWin32Dos}}, Pattern(7000, 3));
    b.AddFile(sub, {{"KEPT.TXT", kWin32Dos}}, Pattern(3000, 4));
    ASSERT_TRUE(b.MoveToExtension(listed, 40));
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    b.PatchRecord(img, gone, 0, {'X', 'X', 'X', 'X'});
    uint64_t at[2];
    ASSERT_TRUE(b.RecordSectors(lost, at));
    Open(img, {uint32_t(at[1])});
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        SaveStats st;
        const std::string into = SaveAllWith(threads, st);
        ASSERT_EQ(st.failed.size(), 2u);
        EXPECT_EQ(st.failed[0].first, "SUB/GONE.TXT");
        EXPECT_EQ(st.failed[1].first, "SUB/LOST.TXT");
        for (const auto &f : st.failed)
            EXPECT_NE(f.second.find("record cannot be read"), std::string::npos) << f.second;
        EXPECT_FALSE(DosExists((into + "/SUB/GONE.TXT").c_str()));
        EXPECT_FALSE(DosExists((into + "/SUB/LOST.TXT").c_str()));
        EXPECT_EQ(Slurp(into + "/SUB/LISTED.TXT"), Str(Pattern(7000, 3)));
        EXPECT_EQ(Slurp(into + "/SUB/KEPT.TXT"), Str(Pattern(3000, 4)));
    }
}

// A file of the volume named LFN.DAT, in a directory whose database a thread
// of the pool creates: it finds the database there and takes the next form,
// as with one thread. (Three hundred directories of one such file and one
// long name: the threads take their files in batches, and where a batch ends
// between a database and its directory's file, another thread has the file
// at once while the first is still busy with the rest of its batch.)
TEST_F(Save, AFileNamedLfnDatMeetsTheDatabaseWithAnyThreads)
{
    VolumeBuilder b;
    constexpr int kDirs = 300;
    for (int d = 0; d < kDirs; d++) {
        char name[8];
        std::snprintf(name, sizeof name, "D%03d", d);
        const uint32_t sub = b.AddDir(5, {{name, kWin32Dos}});
        b.AddFile(sub, {{"LFN.DAT", kWin32Dos}}, Pattern(40, uint8_t(d)));
        b.AddFile(sub, {{"a long name.txt", kWin32}, {"ALONGN~1.TXT", kDos}}, Pattern(10, 1));
    }
    std::vector<uint8_t> img = b.Build();
    ASSERT_FALSE(img.empty()) << b.LastError();
    Open(img);
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        SaveStats st;
        const std::string into = SaveAllWith(threads, st);
        int wrong = 0;
        for (int d = 0; d < kDirs; d++) {
            char dir[16];
            std::snprintf(dir, sizeof dir, "/D%03d/", d);
            const std::string db = Slurp(into + dir + "LFN.DAT");
            if (db.size() != 33 + 272 || db.compare(0, 32, "Brimlot Long File Name Database ") != 0 ||
                Slurp(into + dir + "LFN~1.DAT") != Str(Pattern(40, uint8_t(d))))
                wrong++;
        }
        EXPECT_EQ(wrong, 0);
    }
}

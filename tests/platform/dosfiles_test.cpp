// DOS file services: the directory search on a real tree (names with spaces
// and UTF-8, links), the current directory, the files the save writes and
// where their errors go, the mount table and the drives made of it, and the
// test for a directory on a given disk over a made-up /sys tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/critical.h"
#include "platform/dosfiles.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the text can be read back on return.
// An existing file is replaced.
void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, which shows up as a failed comparison in the
// caller.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a temporary directory of its own and puts the process back where it was
// afterwards, since the tests change the current directory and the error handler, both of which
// are process-wide.
class DosFilesTree : public ::testing::Test {
protected:
    std::string dir;  // with a trailing '/'
    std::string oldCwd;
    void SetUp() override
    {
        char tmpl[] = "/tmp/qvdosXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd = buf;
    }
    void TearDown() override
    {
        SetCriticalErrorHandler(nullptr);
        // Leave the tree before deleting it. The saved path is absolute, so this works even when
        // the test has removed its own current directory.
        ASSERT_EQ(chdir(oldCwd.c_str()), 0);
        fs::remove_all(dir);
    }
    // Collects a whole search by name, so the order in which the directory gives its entries
    // doesn't matter. Error() must be 0 at the end: that tells a search that ran out of names from
    // one that broke off.
    std::map<std::string, DosFindData> Search(const std::string &pattern)
    {
        std::map<std::string, DosFindData> seen;
        DosFind f;
        DosFindData e;
        for (bool more = f.First(dir, pattern, e); more; more = f.Next(e)) seen[e.name] = e;
        EXPECT_EQ(f.Error(), 0);
        return seen;
    }
};

TEST_F(DosFilesTree, SearchGivesEveryNameWithItsKind)
{
    WriteFile(dir + "a.txt", "12345");
    WriteFile(dir + "name with spaces.doc", "");
    // The literal is split because the "be" after \xbc are hex digits too and would be taken into
    // the escape.
    WriteFile(dir + "\xc3\xbc" "ber.TXT", "xy");  // "über.TXT"
    WriteFile(dir + ".hidden", "");
    ASSERT_EQ(mkdir((dir + "my dir").c_str(), 0755), 0);
    // Link targets are resolved from the directory that holds the link, so "my dir" is found
    // beside "to dir" while "nowhere" leads to nothing.
    ASSERT_EQ(symlink("my dir", (dir + "to dir").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir + "broken").c_str()), 0);

    // "*.*" has to give names without a dot as well, such as "my dir" and "broken".
    const auto all = Search("*.*");
    struct Want { const char *name; uint8_t attrib; uint64_t size; };
    const Want wants[] = {
        {".", kDosAttrDirectory, 0},
        {"..", kDosAttrDirectory, 0},
        {"a.txt", 0, 5},
        {"name with spaces.doc", 0, 0},
        {"\xc3\xbc" "ber.TXT", 0, 2},
        {".hidden", kDosAttrHidden, 0},
        {"my dir", kDosAttrDirectory, 0},
        {"to dir", kDosAttrDirectory, 0},  // a link to a directory can be entered
        {"broken", 0, 0},                  // a dangling link is a file
    };
    // With the nine names looked up one by one below, an equal count shows that nothing else was
    // listed.
    EXPECT_EQ(all.size(), std::size(wants));
    for (const Want &w : wants) {
        SCOPED_TRACE(w.name);
        auto it = all.find(w.name);
        ASSERT_NE(it, all.end());
        // Just these two bits are compared; other attribute bits may differ without failing the
        // test.
        EXPECT_EQ(it->second.attrib & (kDosAttrDirectory | kDosAttrHidden), w.attrib);
        EXPECT_EQ(it->second.size, w.size);
    }

    // Other patterns match without regard to case.
    const auto txt = Search("*.txt");
    EXPECT_EQ(txt.size(), 2u);
    EXPECT_TRUE(txt.count("a.txt"));
    EXPECT_TRUE(txt.count("\xc3\xbc" "ber.TXT"));
    EXPECT_EQ(Search("*.zip").size(), 0u);
}

TEST_F(DosFilesTree, SearchOfAMissingDirectoryFailsWithItsReason)
{
    DosFind f;
    DosFindData e;
    EXPECT_FALSE(f.First(dir + "missing/", "*.*", e));
    EXPECT_EQ(f.Error(), ENOENT);
    // After a failed First there is no open search, and Next must say so by returning false.
    EXPECT_FALSE(f.Next(e));
}

TEST_F(DosFilesTree, CurrentDirectoryEndsWithSlashAndIsLostWithItsDirectory)
{
    const std::string sub = dir + "\xc3\xa9t\xc3\xa9 dir";  // "été dir"
    ASSERT_TRUE(DosMakeDir(sub));
    EXPECT_TRUE(DosCanEnter(sub));
    EXPECT_FALSE(DosCanEnter(dir + "missing"));
    ASSERT_TRUE(DosChangeDir(sub));
    std::string cwd;
    ASSERT_TRUE(DosGetCurrentDir(cwd));
    EXPECT_EQ(cwd, sub + "/");

    // Linux lets a process remove its own current directory; asking for its path then fails. The
    // string still holds the old path at this point, so the check for "" shows that a failure
    // clears it.
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    EXPECT_FALSE(DosGetCurrentDir(cwd));
    EXPECT_EQ(cwd, "");
    EXPECT_FALSE(DosChangeDir(dir + "missing"));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(DosFilesTree, FilesAreCreatedTruncatedAndAppended)
{
    const std::string f = dir + "a file";
    int fd = DosCreateFile(f);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(DosWrite(fd, "hello world", 11));
    EXPECT_TRUE(DosClose(fd));
    EXPECT_TRUE(DosExists(f));
    EXPECT_FALSE(DosIsDirectory(f));

    // With true the write goes behind the existing 11 bytes, so "!" makes "hello world!"; at the
    // start of the file it would give "!ello world".
    fd = DosOpenForWrite(f, true);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(DosWrite(fd, "!", 1));
    EXPECT_TRUE(DosClose(fd));
    EXPECT_EQ(ReadFile(f), "hello world!");

    // The file holds 12 bytes here. Reading back just "new" shows that the old tail was cut off
    // and not merely overwritten at the front.
    fd = DosCreateFile(f);  // an existing file starts again empty
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(DosWrite(fd, "new", 3));
    EXPECT_TRUE(DosClose(fd));
    EXPECT_EQ(ReadFile(f), "new");

    // Opening for write doesn't create the file; the caller gets -1 and the reason in errno.
    EXPECT_EQ(DosOpenForWrite(dir + "missing", false), -1);
    EXPECT_EQ(errno, ENOENT);
}

int g_prompts;
// Counts the prompts and answers 0, which gives up, so a call that does ask can't go round in a
// retry loop.
int CountingHandler(int, int, int, int)
{
    ++g_prompts;
    return 0;
}

TEST_F(DosFilesTree, DiskFullAsksForRetryOtherErrorsFailAtOnce)
{
    // /dev/full can be opened, but a write to it fails with ENOSPC, which gives a full disk
    // without filling one.
    const int full = DosOpenForWrite("/dev/full", false);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    // Retry once, then give up: two prompts, and the error is kept.
    g_prompts = 0;
    // The first failed write brings prompt 1, answered 1 for retry; the second failure brings
    // prompt 2, answered 0, and DosWrite returns false.
    struct RetryOnce {
        static int Handler(int, int, int, int)
        {
            // Wiping errno here makes the ENOSPC check below prove that DosWrite keeps the error
            // across the prompt, whatever the handler does to errno.
            errno = 0;
            return ++g_prompts == 1 ? 1 : 0;
        }
    };
    SetCriticalErrorHandler(RetryOnce::Handler);
    EXPECT_FALSE(DosWrite(full, "x", 1));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(g_prompts, 2);
    DosClose(full);

    // ENOENT and EEXIST are not disk errors, so the three failing calls below must leave the count
    // at 0.
    SetCriticalErrorHandler(CountingHandler);
    g_prompts = 0;
    EXPECT_EQ(DosCreateFile(dir + "missing/file"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(DosMakeDir(dir + "missing/sub"));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_TRUE(DosMakeDir(dir + "sub"));
    EXPECT_FALSE(DosMakeDir(dir + "sub"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(g_prompts, 0);
}

// ---------------------------------------------------------------------------
// Mount tables

const char kMountInfo[] =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
    "25 24 0:23 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw\n"
    "26 22 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=8g\n"
    "27 26 0:24 / /dev/shm rw shared:9 - tmpfs tmpfs rw\n"
    "28 26 0:25 / /dev/pts rw shared:10 - devpts devpts rw,gid=5\n"
    "29 22 0:26 / /run rw,nosuid shared:11 - tmpfs tmpfs rw,mode=755\n"
    "30 29 0:27 / /run/user/1000 rw shared:13 - tmpfs tmpfs rw\n"
    "31 22 0:28 / /tmp rw shared:14 - tmpfs tmpfs rw\n"
    "32 22 259:3 / /home rw,relatime shared:15 - ext4 /dev/nvme0n1p3 rw\n"
    "33 22 7:1 / /snap/core/1 ro,nodev shared:16 - squashfs /dev/loop1 ro\n"
    "34 29 8:17 / /run/media/ann/USB\\040STICK rw,nosuid shared:17 - vfat /dev/sdb1 rw\n"
    "35 22 8:33 / /mnt/ro-super rw shared:18 - ext4 /dev/sdc1 ro,errors=remount-ro\n"
    "36 22 8:49 / /mnt/over rw shared:19 - ext4 /dev/sdd1 rw\n"
    "37 36 8:50 / /mnt/over ro shared:20 - ext4 /dev/sdd2 ro\n"
    "38 22 0:30 / /media/share rw master:3 propagate_from:1 - nfs srv:/export rw\n"
    "garbage line\n"
    "39 22 0:31 / /boot/efi rw - vfat\n"  // no source: skipped
    "40 22 259:1 / /boot/efi rw,relatime shared:21 - vfat /dev/nvme0n1p1 rw\n";

TEST(DosMounts, MountInfoLinesAreDecoded)
{
    const std::vector<DosMount> m = ParseMountInfo(kMountInfo);
    // Of the 19 numbered lines, 39 is dropped for its lacking source, and "garbage line" is
    // dropped too, which leaves 18. The indexes below count the kept lines from 0.
    ASSERT_EQ(m.size(), 18u);
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[0].fsType, "ext4");
    EXPECT_EQ(m[0].source, "/dev/nvme0n1p2");
    EXPECT_TRUE(m[0].hasDevice);
    EXPECT_EQ(m[0].major, 259u);
    EXPECT_EQ(m[0].minor, 2u);
    EXPECT_FALSE(m[0].readOnly);
    // The kernel writes a space in a path as the octal escape \040, which has to be turned back.
    EXPECT_EQ(m[12].mountPoint, "/run/media/ann/USB STICK");
    EXPECT_TRUE(m[11].readOnly);   // mount option
    EXPECT_TRUE(m[13].readOnly);   // super-block option
    EXPECT_EQ(m[16].fsType, "nfs");  // several optional fields before the '-'
}

TEST(DosMounts, DrivesAreTheRootAndTheWritableFileSystems)
{
    // The list is sorted: /boot/efi is last in the table but second here. /mnt/over is left out
    // because the read-only mount 37 covers the writable 36 at the same place. /tmp stays although
    // it is a tmpfs, while /run, /run/user/1000 and /dev/shm go.
    const std::vector<std::string> want = {
        "/", "/boot/efi", "/home", "/media/share", "/run/media/ann/USB STICK", "/tmp",
    };
    EXPECT_EQ(WritableMountPoints(ParseMountInfo(kMountInfo)), want);

    // The same table in /proc/mounts form.
    const char procMounts[] =
        "/dev/sda1 / ext4 ro,relatime 0 0\n"  // a read-only root is still the first drive
        "proc /proc proc rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /data\\040disk xfs rw 0 0\n"
        "/dev/sdc1 /backup ext4 ro 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "short line\n";
    const std::vector<DosMount> m = ParseProcMounts(procMounts);
    ASSERT_EQ(m.size(), 6u);
    // This format has no major:minor field, so there are no device numbers to rely on.
    EXPECT_FALSE(m[0].hasDevice);
    EXPECT_EQ(WritableMountPoints(m), (std::vector<std::string>{"/", "/data disk", "/tmp"}));
    // Even an empty table gives the root, so the caller has at least one drive.
    EXPECT_EQ(WritableMountPoints({}), std::vector<std::string>{"/"});
}

TEST(DosMounts, TableFileStandsInForTheLiveOne)
{
    char tmpl[] = "/tmp/qvmntXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string file = std::string(tmpl) + "/mountinfo";
    WriteFile(file, kMountInfo);
    DosSetMountTableFile(file);
    EXPECT_EQ(DosWritableMounts().size(), 6u);
    // A table file that can't be read counts as an empty table: just the root is left.
    DosSetMountTableFile(file + ".missing");
    EXPECT_EQ(DosWritableMounts(), std::vector<std::string>{"/"});
    DosSetMountTableFile("");
    EXPECT_EQ(DosWritableMounts().front(), "/");
    fs::remove_all(tmpl);
}

// ---------------------------------------------------------------------------
// Which disk holds a directory

// A /sys tree of a disk sda (8:0) with partitions sda1 (8:1) and sda2 (8:2),
// dm-0 (253:0) stacked on sda2 and dm-1 (253:1) on dm-0, and a disk sdb
// (8:16) whose partition sdb1 (8:17) holds nothing.
class FakeSys : public ::testing::Test {
protected:
    // No trailing '/', unlike dir in DosFilesTree; the helpers add one before each path.
    std::string root;
    void SetUp() override
    {
        char tmpl[] = "/tmp/qvsysXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        Dev("block/sda", "8:0");
        Dev("block/sda/sda1", "8:1", true);
        Dev("block/sda/sda2", "8:2", true);
        Dev("virtual/block/dm-0", "253:0");
        Dev("virtual/block/dm-1", "253:1");
        Dev("block/sdb", "8:16");
        Dev("block/sdb/sdb1", "8:17", true);
        Link("../../../../virtual/block/dm-0", "block/sda/sda2/holders/dm-0");
        Link("../../dm-1", "virtual/block/dm-0/holders/dm-1");
        Link("../../../block/sda", "virtual/block/dm-1/holders/sda");  // a loop
        // These links lead from a device number to its directory. Each number used as the disk in
        // the cases below has one, except 9:9, which stands for a device unknown to /sys.
        for (auto [num, target] : {std::pair{"8:0", "block/sda"}, {"8:1", "block/sda/sda1"},
                                   {"8:16", "block/sdb"}, {"8:2", "block/sda/sda2"}})
            Link("../../" + std::string(target), "dev/block/" + std::string(num));
    }
    void TearDown() override { fs::remove_all(root); }
    // Makes a device directory with its parents and its number in "dev". The file "partition" is
    // what tells sda1 from a whole disk.
    void Dev(const std::string &path, const std::string &dev, bool partition = false)
    {
        fs::create_directories(root + "/" + path);
        WriteFile(root + "/" + path + "/dev", dev + "\n");
        if (partition) WriteFile(root + "/" + path + "/partition", "1\n");
    }
    // The target is stored as given and resolved from the link's own directory, so its count of
    // "../" must fit the depth of at. A failed ASSERT leaves just this helper; SetUp goes on, but
    // gtest then skips the test body.
    void Link(const std::string &target, const std::string &at)
    {
        fs::create_directories(fs::path(root + "/" + at).parent_path());
        ASSERT_EQ(symlink(target.c_str(), (root + "/" + at).c_str()), 0);
    }
};

TEST_F(FakeSys, DeviceNumbersOfADiskItsPartitionsAndStackedDevices)
{
    struct Case { unsigned dirMaj, dirMin, diskMaj, diskMin; bool on; };
    // The path from sda to 253:1 runs over sda2, its holder dm-0 and that one's holder dm-1.
    // Starting at sda2 (8:2) also reaches dm-0, whereas sda1 (8:1) has no holders and so reaches
    // just itself.
    const Case cases[] = {
        {8, 0, 8, 0, true},     // the disk itself
        {8, 1, 8, 0, true},     // a partition
        {253, 0, 8, 0, true},   // LVM / dm-crypt on a partition
        {253, 1, 8, 0, true},   // and one more level up
        {8, 17, 8, 0, false},   // another disk's partition
        {0, 45, 8, 0, false},   // tmpfs and the like
        {8, 1, 8, 1, true},     // a partition given as the device
        {8, 2, 8, 1, false},    // its sibling is not on it
        {253, 0, 8, 2, true},
        {8, 1, 8, 16, false},
        {8, 1, 9, 9, false},    // a device /sys does not know
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dirMaj << ":" << c.dirMin << " on " << c.diskMaj
                                        << ":" << c.diskMin);
        EXPECT_EQ(DevLiesOnDisk(makedev(c.dirMaj, c.dirMin), makedev(c.diskMaj, c.diskMin), root),
                  c.on);
    }
}

TEST(DosPathOnDevice, AnImageFileOrAMissingDeviceIsNoDisk)
{
    char tmpl[] = "/tmp/qvimgXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string image = std::string(tmpl) + "/disk.img";
    WriteFile(image, std::string(4096, '\0'));
    // The image lies in the very directory asked about, so sharing a file system must not be
    // mistaken for the directory being on that device.
    EXPECT_FALSE(PathIsOnDevice(tmpl, image));
    EXPECT_FALSE(PathIsOnDevice(tmpl, std::string(tmpl) + "/missing"));
    fs::remove_all(tmpl);
}

TEST(DosPathOnDevice, TheRootLiesOnTheDeviceItIsMountedFrom)
{
    // Only where the root file system comes from a block device this
    // process can see (not in most containers).
    for (const DosMount &m : DosReadMountTable()) {
        if (m.mountPoint != "/") continue;
        struct stat st;
        // Sources such as "overlay" or "tmpfs" are no paths, and a path may name something other
        // than a block device; such entries are passed over, as another entry for "/" may still
        // fit.
        if (m.source.empty() || m.source[0] != '/' || stat(m.source.c_str(), &st) != 0 ||
            !S_ISBLK(st.st_mode))
            continue;
        EXPECT_TRUE(PathIsOnDevice("/", m.source));
        return;
    }
    GTEST_SKIP() << "the root file system is not on a visible block device";
}

}  // namespace

#include "app/app.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/bios.h"

#include "app/listing.h"
#include "app/mainscreen.h"
#include "app/options.h"
#include "app/saving.h"
#include "disk/image.h"
#include "ntfs/nt.h"
#include "platform/critical.h"
#include "platform/dosfiles.h"
#include "platform/headless.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "save/lfn.h"
#include "platform/sysdisks.h"
#include "ui/dlg.h"
#include "xms/xms.h"

namespace {

// Opens every source read-only before anything is drawn. Named disks that
// cannot be opened stop the program; of the devices found by themselves,
// those that do not open are left out. paths gets the path of each drive
// attached, in drive order.
bool AttachDisks(const ProgramOptions &opt, std::vector<std::string> &paths)
{
    if (!opt.disks.empty()) {
        for (const std::string &path : opt.disks) {
            std::string err;
            std::unique_ptr<DiskImage> img = OpenImageFile(path, err);
            if (!img) {
                fprintf(stderr, "quorvel: %s\n", err.c_str());
                return false;
            }
            BiosAttachDrive(std::move(img));
            paths.push_back(path);
        }
        return true;
    }
    for (const std::string &dev : ListWholeDiskDevices()) {
        std::string err;
        std::unique_ptr<DiskImage> img = OpenImageFile(dev, err);
        if (img && img->Size() >= 512) {
            BiosAttachDrive(std::move(img));
            paths.push_back(dev);
        }
        if (BiosDriveCount() >= 127) break;
    }
    return true;
}

// "1.5 GiB": a size in bytes for people.
std::string HumanSize(uint64_t bytes)
{
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double v = double(bytes);
    int u = 0;
    while (v >= 1024 && u < 5) {
        v /= 1024;
        u++;
    }
    char buf[64];
    if (u == 0) std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    else std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

// --disks: the disks the disk dialog would offer, one line each: the name it
// shows, the path, the format of the image (raw, block device, E01, VHDX,
// split raw (3 pieces), ...), the size and the model.
int PrintDisks(const std::vector<std::string> &paths)
{
    if (paths.empty()) {
        fprintf(stderr, "quorvel: no disk found that can be opened (reading disk devices needs root)\n");
        return 1;
    }
    for (size_t i = 0; i < paths.size(); i++) {
        const uint64_t bytes = BiosDriveSectors(uint8_t(0x80 + i)) * 512;
        const std::string model = DiskModel(paths[i]);
        const DiskImage *image = BiosDriveImage(uint8_t(0x80 + i));
        const std::string format = image ? image->Format() : "-";
        printf("Hard Disk   %zu\t%s\t%s\t%s (%llu bytes)\t%s\n", i + 1, paths[i].c_str(), format.c_str(),
               HumanSize(bytes).c_str(), static_cast<unsigned long long>(bytes),
               model.empty() ? "-" : model.c_str());
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "quorvel: cannot write the list of disks\n");
        return 1;
    }
    return 0;
}

// --save-to DIR: an existing directory that can be entered, made absolute
// (links, "." and ".." resolved) so that the path dialog shows it as it is
// and its ".." goes where it says. False with the message for stderr.
bool ResolveSaveTo(std::string &dir, std::string &err)
{
    std::string full;
    if (!DosCanEnter(dir) || !DosRealPath(dir, full)) {
        err = "--save-to '" + dir + "': " + std::strerror(errno) +
              " (it names the directory F2 opens on)";
        return false;
    }
    if (full.empty() || full.back() != '/') full += '/';
    dir = full;
    return true;
}

}  // namespace

int QuorvelMain(int argc, char **argv)
{
    ProgramOptions opt;
    std::string err;
    if (!ParseOptions(argc, argv, opt, err)) {
        fprintf(stderr, "quorvel: %s\nTry 'quorvel --help' for more information.\n", err.c_str());
        return 2;
    }
    if (opt.help) {
        fputs(UsageText(), stdout);
        return 0;
    }
    if (opt.version) {
        fputs(VersionText(), stdout);
        return 0;
    }
    // The key LFN.DAT records are scrambled with is a setting; the built-in
    // one stands when it is not set.
    std::string key;
    if (PlatformSetting("QUORVEL_LFN_KEY", key) && !LfnSetKey(key, err)) {
        fprintf(stderr, "quorvel: %s\n", err.c_str());
        return 2;
    }
    if (!opt.saveTo.empty() && !ResolveSaveTo(opt.saveTo, err)) {
        fprintf(stderr, "quorvel: %s\n", err.c_str());
        return 2;
    }
    std::vector<std::string> paths;
    if (!AttachDisks(opt, paths)) return 1;
    if (opt.showDisks) return PrintDisks(paths);

    if (opt.list) {
        UiSetReportMode(true);
        QueryXMSDriver();
        return ListDisk(opt.volume, stdout, opt.search, opt.deep);
    }
    if (!opt.saveDir.empty()) {
        UiSetReportMode(true);
        QueryXMSDriver();
        // A target that fails (full, read-only) asks the prompt, which a
        // scripted run answers by failing the write.
        SetCriticalErrorHandler(ret_value);
        return SaveDisk(opt);
    }

    if (!PlatformStart(opt.keysFile, opt.dumpFile, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    if (!QueryXMSDriver()) {
        ErrorBox("Xms Driver Missing");
        PlatformStop();
        return 1;
    }
    SetCriticalErrorHandler(ret_value);
    SetBlink(0);
    SetCursor(0x20, 9);
    bool fatal = false;
    {
        CMainScreen screen;
        screen.m_bSaveLongNames = opt.longNames;
        screen.m_saveStartDir = opt.saveTo;
        screen.Create();
        screen.Run();
        fatal = screen.m_bFatal;
        clrwin(1, 1, 25, 80, 0x07, ' ');
        SetCursorPos(1, 1);
        SetCursor(8, 9);
    }
    PlatformFinalSnapshot();
    PlatformPresent();
    PlatformStop();
    // A fatal error (its box was shown) ends the program with a failure.
    return fatal ? 1 : 0;
}

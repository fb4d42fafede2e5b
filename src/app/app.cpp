#include "app/app.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/listing.h"
#include "app/mainscreen.h"
#include "app/options.h"
#include "disk/image.h"
#include "platform/critical.h"
#include "platform/headless.h"
#include "platform/session.h"
#include "platform/sysdisks.h"
#include "ui/dlg.h"
#include "xms/xms.h"

namespace {

// Opens every source read-only before anything is drawn. Named disks that
// cannot be opened stop the program; of the devices found by themselves,
// those that do not open are left out.
bool AttachDisks(const ProgramOptions &opt)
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
        }
        return true;
    }
    for (const std::string &dev : ListWholeDiskDevices()) {
        std::string err;
        std::unique_ptr<DiskImage> img = OpenImageFile(dev, err);
        if (img && img->Size() >= 512) BiosAttachDrive(std::move(img));
        if (BiosDriveCount() >= 127) break;
    }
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
    if (!AttachDisks(opt)) return 1;

    if (opt.list) {
        UiSetReportMode(true);
        QueryXMSDriver();
        return ListDisk(opt.volume, stdout);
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
    {
        CMainScreen screen;
        screen.Create();
        screen.Run();
        clrwin(1, 1, 25, 80, 0x07, ' ');
        SetCursorPos(1, 1);
        SetCursor(8, 9);
    }
    if (PlatformIsHeadless()) HeadlessDumpNow();
    PlatformPresent();
    PlatformStop();
    return 0;
}

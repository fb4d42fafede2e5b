// Disk images in every container format quorvel reads, made from a raw image
// by the tools of the field (ewfacquire and ewfacquirestream of ewf-tools,
// qemu-img and qemu-io of qemu-utils, split of coreutils) into a directory,
// for the tests that compare what the containers give with the raw image.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

struct ImageFixture {
    const char *name;    // the test's name
    const char *tool;    // what the command needs
    const char *make;    // sh command run in the directory, the raw image in $RAW
    const char *open;    // the file quorvel opens, in the directory
    const char *format;  // DiskImage::Format(); for a split image the count follows
    uint32_t sectorBytes;
    uint64_t pieceBytes = 0;       // a split image's piece size
    bool logical4096 = false;      // a VHDX whose logical sector size is then set to 4096
};

// (what a failing test names the fixture by)
inline void PrintTo(const ImageFixture &f, std::ostream *os)
{
    *os << f.name;
}

// (qemu-img rounds a VHD to a disk geometry unless force_size is on.)
inline const std::vector<ImageFixture> &ImageFixtures()
{
    static const std::vector<ImageFixture> fixtures = {
        {"E01", "ewfacquire", "ewfacquire -u -q -t img \"$RAW\"", "img.E01", "E01", 512},
        {"E01Renamed", "ewfacquire", "ewfacquire -u -q -t img \"$RAW\" && mv img.E01 evidence.bin", "evidence.bin",
         "E01", 512},
        {"E01Segments", "ewfacquire", "ewfacquire -u -q -S 1048576 -t img \"$RAW\"", "img.E01", "E01", 512},
        {"E01Compressed", "ewfacquire", "ewfacquire -u -q -c best -b 128 -t img \"$RAW\"", "img.E01", "E01", 512},
        {"E01Sector4096", "ewfacquire", "ewfacquire -u -q -P 4096 -t img \"$RAW\"", "img.E01", "E01", 4096},
        {"E01FromStream", "ewfacquirestream", "ewfacquirestream -q -c fast -t img < \"$RAW\"", "img.E01", "E01", 512},
        {"VhdDynamic", "qemu-img", "qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on \"$RAW\" img.vhd",
         "img.vhd", "VHD", 512},
        {"VhdFixed", "qemu-img", "qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on \"$RAW\" img.vhd",
         "img.vhd", "VHD", 512},
        {"Vhdx", "qemu-img", "qemu-img convert -f raw -O vhdx \"$RAW\" img.vhdx", "img.vhdx", "VHDX", 512},
        {"VhdxSector4096", "qemu-img", "qemu-img convert -f raw -O vhdx \"$RAW\" img.vhdx", "img.vhdx", "VHDX", 4096,
         0, true},
        {"VmdkSparse", "qemu-img", "qemu-img convert -f raw -O vmdk \"$RAW\" img.vmdk", "img.vmdk", "VMDK", 512},
        // (a monolithic image renamed: its descriptor still names the old file)
        {"VmdkRenamed", "qemu-img", "qemu-img convert -f raw -O vmdk \"$RAW\" old.vmdk && mv old.vmdk img.vmdk",
         "img.vmdk", "VMDK", 512},
        {"VmdkStreamOptimizedRenamed", "qemu-img",
         "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized \"$RAW\" old.vmdk && mv old.vmdk img.vmdk",
         "img.vmdk", "VMDK", 512},
        {"VmdkFlat", "qemu-img", "qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat \"$RAW\" img.vmdk",
         "img.vmdk", "VMDK", 512},
        {"VmdkStreamOptimized", "qemu-img",
         "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized \"$RAW\" img.vmdk", "img.vmdk", "VMDK", 512},
        {"VmdkSplitSparse", "qemu-img",
         "qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse \"$RAW\" img.vmdk", "img.vmdk", "VMDK",
         512},
        {"VmdkSnapshot", "qemu-img",
         "qemu-img convert -f raw -O vmdk \"$RAW\" base.vmdk && qemu-img create -q -f vmdk -b base.vmdk -F vmdk "
         "img.vmdk",
         "img.vmdk", "VMDK", 512},
        {"Qcow2", "qemu-img", "qemu-img convert -f raw -O qcow2 \"$RAW\" img.qcow2", "img.qcow2", "QCOW2", 512},
        {"Qcow2Compressed", "qemu-img", "qemu-img convert -f raw -O qcow2 -c \"$RAW\" img.qcow2", "img.qcow2", "QCOW2",
         512},
        {"Qcow1", "qemu-img", "qemu-img convert -f raw -O qcow \"$RAW\" img.qcow", "img.qcow", "QCOW", 512},
        {"Qcow2Overlay", "qemu-img",
         "qemu-img convert -f raw -O qcow2 \"$RAW\" base.qcow2 && qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 "
         "img.qcow2",
         "img.qcow2", "QCOW2", 512},
        {"RawNamedVhd", "cp", "cp \"$RAW\" disk.vhd", "disk.vhd", "raw", 512},
        // Pieces of a size that is no multiple of a sector, so sectors cross
        // pieces.
        {"SplitNumbered", "split", "split -b 5000000 --numeric-suffixes=1 -a 3 \"$RAW\" img.", "img.001", "split raw",
         512, 5000000},
        {"SplitLettered", "split", "split -b 5000000 \"$RAW\" img.", "img.aa", "split raw", 512, 5000000},
    };
    return fixtures;
}

// False for a format whose library this build was made without (the test
// binaries get the build's QUORVEL_HAVE_LIB... definitions).
inline bool FormatBuilt(const std::string &format)
{
    (void)format;
#ifndef QUORVEL_HAVE_LIBEWF
    if (format == "E01" || format == "Ex01") return false;
#endif
#ifndef QUORVEL_HAVE_LIBVHDI
    if (format == "VHD" || format == "VHDX") return false;
#endif
#ifndef QUORVEL_HAVE_LIBVMDK
    if (format == "VMDK") return false;
#endif
#ifndef QUORVEL_HAVE_LIBQCOW
    if (format == "QCOW" || format == "QCOW2") return false;
#endif
    return true;
}

inline bool ToolPresent(const std::string &tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadWhole(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Sets the logical sector size item of a VHDX's metadata (which qemu-img
// always writes as 512) to 4096; false when the item is not found.
inline bool SetVhdxLogicalSector4096(const std::string &path)
{
    std::string d = ReadWhole(path);
    static const unsigned char kItem[16] = {0x1d, 0xbf, 0x41, 0x81, 0x6f, 0xa9, 0x09, 0x47,
                                            0xba, 0x47, 0xf2, 0x33, 0xa8, 0xfa, 0xab, 0x5f};
    const size_t table = d.find("metadata");
    if (table == std::string::npos) return false;
    const size_t entry = d.find(std::string(reinterpret_cast<const char *>(kItem), 16), table);
    if (entry == std::string::npos || entry + 20 > d.size()) return false;
    uint32_t offset = 0;
    std::memcpy(&offset, d.data() + entry + 16, 4);
    const size_t at = table + offset;
    uint32_t value = 0;
    if (at + 4 > d.size()) return false;
    std::memcpy(&value, d.data() + at, 4);
    if (value != 512) return false;
    value = 4096;
    std::memcpy(&d[at], &value, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(d.data(), static_cast<std::streamsize>(d.size()));
    return static_cast<bool>(out);
}

// Makes fixture f from the raw image `raw` in `dir`; returns the path to
// open, or "" with why set (the tool missing: skip; else a failure).
inline std::string MakeImageFixture(const ImageFixture &f, const std::string &raw, const std::string &dir,
                                    std::string &why, bool &skip)
{
    skip = false;
    if (!ToolPresent(f.tool)) {
        skip = true;
        why = std::string(f.tool) + " is not installed";
        return "";
    }
    const std::string cmd = "cd '" + dir + "' && RAW='" + raw + "' sh -c '" + f.make + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        why = std::string("could not make the fixture: ") + f.make;
        return "";
    }
    const std::string path = dir + "/" + f.open;
    if (f.logical4096 && !SetVhdxLogicalSector4096(path)) {
        why = "no logical sector size item in the VHDX made by qemu-img";
        return "";
    }
    return path;
}

// The format DiskImage::Format() gives for the fixture made from `rawBytes`.
inline std::string FixtureFormat(const ImageFixture &f, uint64_t rawBytes)
{
    if (!f.pieceBytes) return f.format;
    return std::string(f.format) + " (" + std::to_string((rawBytes + f.pieceBytes - 1) / f.pieceBytes) + " pieces)";
}

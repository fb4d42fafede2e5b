// The backends of OpenImageFile (image.h) and what chooses between them:
// the recognition of a container by its content, the names of the pieces of a
// split raw image, and one opener per container library. Each opener returns
// null with error set to a message naming the path when the image cannot be
// used, also when this build has no library for the format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/image.h"

class ReadOnlyFile;

enum class ImageKind {
    Raw,         // none of the below: raw bytes
    Ewf,         // E01 (EWF version 1, also SMART and FTK segments)
    Ewf2,        // Ex01 (EWF version 2)
    LogicalEwf,  // L01 / Lx01: files, not a disk
    VhdDynamic,  // "conectix" at the start (dynamic or differencing VHD)
    VhdFixed,    // "conectix" in the last 512 bytes only (a fixed VHD)
    Vhdx,        // "vhdxfile"
    Vmdk,        // "KDMV" or "COWD" sparse extent, or a text descriptor
    Qcow,        // "QFI\xfb"
};

// The kind of an image from its first bytes (head, as many as the file has,
// up to 512 is enough) and its last 512 bytes (tail; null when the file is
// shorter than 512 bytes).
ImageKind DetectImageKind(const uint8_t *head, size_t headLen, const uint8_t *tail);

// The name of the format for people and messages ("E01", "VHDX", ...).
const char *ImageKindName(ImageKind kind);

// The piece names of a split raw image: the part after the last '.' of the
// file name is the piece number, two or more digits (001, 002, ...; 00, 01,
// ...) or two or more lower-case letters (aa, ab, ..., az, ba, ...).
struct PieceName {
    std::string stem;    // everything up to and including the last '.'
    std::string suffix;  // the piece number
    bool digits = false;
};
// False when path does not end in a piece number.
bool ParsePieceName(const std::string &path, PieceName &out);
// The next or the previous piece's path; "" past the last name of the
// suffix's width or before the first.
std::string NextPieceName(const PieceName &name);
std::string PreviousPieceName(const PieceName &name);
// The name GNU split goes on with when it ran out of suffixes of the width
// it chose itself: after "yz" comes "zaaa", after "zyzz" "zzaaaa", after "89"
// "9000"; "" for a suffix after which split does not widen.
std::string WidenedPieceName(const PieceName &name);
// True for the suffix a set starts with: all zeros, a number 1 (001), or all
// 'a'.
bool IsFirstPieceSuffix(const PieceName &name);

// A raw file or device (kept open) as an image; format "raw" or "block
// device".
std::unique_ptr<DiskImage> MakeRawImage(std::unique_ptr<ReadOnlyFile> file, std::string path);

// The split raw image whose first piece is `first` (already open): null with
// error = "" when no further pieces exist (the caller opens it as raw), or
// with a message when the set is broken (a piece missing, a piece that does
// not open, the path naming a later piece).
std::unique_ptr<DiskImage> OpenSplitImage(const std::string &path, std::unique_ptr<ReadOnlyFile> &first,
                                          std::string &error);

std::unique_ptr<DiskImage> OpenEwfImage(const std::string &path, bool version2, std::string &error);
std::unique_ptr<DiskImage> OpenVhdiImage(const std::string &path, ImageKind kind, std::string &error);
std::unique_ptr<DiskImage> OpenVmdkImage(const std::string &path, std::string &error);
std::unique_ptr<DiskImage> OpenQcowImage(const std::string &path, std::string &error);

// Shared by the container backends: true when [offset, offset+len) lies
// within an image of `size` bytes.
inline bool InImageRange(uint64_t offset, size_t len, uint64_t size)
{
    return offset <= size && len <= size - offset;
}

// The directory part of path ("." when it has none).
std::string DirectoryOf(const std::string &path);
// Where to look for a file that a container names (a parent image, a backing
// file), in order: the name as given, relative to the directory of the image
// that names it (Windows separators read as '/'), then its file name alone
// beside that image, for images moved off the machine that made them.
std::vector<std::string> ParentCandidates(const std::string &image, const std::string &named);
// The deepest chain of parents followed before giving up (a loop).
constexpr int kMaxParentDepth = 16;

// The innermost reason of a library's error backtrace (its first line, as
// "invalid level1 table offset value out of bounds"), without the name of the
// function that gave it and the full stop.
std::string InnermostReason(const char *backtrace);

#pragma once
#include <string>
#include <vector>

// The whole-disk block devices the kernel lists under /sys/block, as /dev
// paths in name order. Devices without media (size 0) are left out; whether
// each one opens is the caller's test.
std::vector<std::string> ListWholeDiskDevices();

// The model of a whole-disk device as the kernel reports it
// (/sys/block/NAME/device/model, trimmed; the vendor before it when there is
// one), or "" for anything else (an image file, a device without one).
std::string DiskModel(const std::string &path);

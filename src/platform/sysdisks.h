#pragma once
#include <string>
#include <vector>

// The whole-disk block devices the kernel lists under /sys/block, as /dev
// paths in name order. Devices without media (size 0) are left out; whether
// each one opens is the caller's test.
std::vector<std::string> ListWholeDiskDevices();

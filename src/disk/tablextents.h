// Every extent the partition tables of a disk name, valid or not: where a
// search for lost volumes looks first.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

class PhysDisk;

// The first sector and length (512-byte units) of every entry of the master
// boot record, of the chain of extended boot records, and of the primary and
// the backup GUID partition table, as they stand: no type, CRC or overlap is
// checked, and each table is read both as one of 512-byte and as one of
// 4 KiB sectors. Entries of length 0 and sectors past the disk's end are
// left out; a damaged chain ends where it leaves the disk or loops.
std::vector<std::pair<uint64_t, uint64_t>> PartitionTableExtents(PhysDisk &disk);

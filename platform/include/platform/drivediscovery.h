// The diskette and optical drives of this machine as udev describes them,
// for the drive map when there is no settings file: floppy drives, internal
// (/dev/fd0) or USB (a removable block device that udev marks as a floppy,
// or that holds a 1.44 MB medium), the first as A:; optical drives as D:,
// E:, ... in device order. The classification is pure, so that it can be
// tested on the property sets of real devices.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

// The drives found on this machine, used when there is no settings file:
// diskette drives as A:, B:, optical drives as D:, E:, ... in this order.
struct FoundDrives {
    std::vector<std::string> diskettes;
    std::vector<std::string> opticals;
};
using DriveFinder = std::function<FoundDrives()>;

// /dev/fd0 and the optical drives of the kernel's table (cdromInfo, in the
// format of /proc/sys/dev/cdrom/info), /dev/sr0 first.
FoundDrives drivesFromTables(const std::string& cdromInfo = "/proc/sys/dev/cdrom/info");
// The diskette and optical drives that udev knows (below); the kernel's
// tables where udev cannot be asked.
FoundDrives drivesFromUdev();

}  // namespace platform

namespace platform::discovery {

// One block device: its node and its udev properties (DEVTYPE, MAJOR,
// ID_BUS, ID_TYPE, ID_CDROM, ID_DRIVE_FLOPPY, ...), with two of its sysfs
// attributes.
struct BlockDevice {
    std::string node;
    std::map<std::string, std::string> properties;
    std::uint64_t sectors = 0;  // "size", in 512-byte sectors
    bool removable = false;     // "removable"
};

enum class Role { Other, Diskette, Optical };

Role classify(const BlockDevice& device);

// The drives among devices, in letter order: internal floppy drives before
// USB ones, each kind by device name ("sr2" before "sr10").
FoundDrives arrange(const std::vector<BlockDevice>& devices);

// Device names in device order: the same stem by its number, "sr2" before "sr10".
bool deviceOrder(const std::string& a, const std::string& b);

// Every block device udev lists; false when udev cannot be asked.
bool udevBlockDevices(std::vector<BlockDevice>& out);

// What drivesFromUdev gives for found drives: a drive of each kind always
// exists, empty when none was found, so that an operator can insert images.
FoundDrives withEmptyDrives(FoundDrives found);

// found as the drive map's settings file ("[Drives]" with A=diskette:...,
// D=cdrom:..., then "[Console]"), with a comment that says how to use it.
std::string settingsText(const FoundDrives& found);

}  // namespace platform::discovery

// The mounts table (/proc/self/mounts format) and what the platform asks
// of it (not part of the platform's interface).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

// One line of a mounts table (/proc/self/mounts format), octal escapes decoded.
struct MountEntry {
    std::string source, target, fstype;
};
std::vector<MountEntry> readMounts(const std::string& mountsFile);
std::string decodeMountField(std::string_view field);

// The mount point of the block device `device` in the mounts table (matched
// by device number, or by name when it cannot be looked at); empty when it
// is not mounted.
std::string mountPointOfDevice(const std::string& mountsFile, const std::string& device);

}  // namespace platform::detail

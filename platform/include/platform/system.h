// Facts about this computer.
#pragma once

#include <string>

namespace platform::system {

// The host name up to its first dot, at most 15 characters.
bool computerName(std::string& name);

// The local path of the Samba share of that name (case-insensitive) in the
// current Host's Samba configuration.
bool sharePath(const std::string& share, std::string& path);

// The current working directory, and changing it: a host folder as it is
// named, or a DOS path. The program changes its working directory only
// here; the platform keeps it and never asks the kernel again.
std::string currentDirectory();
bool setCurrentDirectory(const std::string& dir);

}  // namespace platform::system

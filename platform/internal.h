// Small helpers that the platform's sources share (not part of the
// platform's interface), each defined with the module it belongs to: the
// working directory (system.cpp), the folder for temporary files
// (tempfile.cpp), the quick host path of the profile cache (dospath.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

// The working directory as the platform keeps it (empty when the kernel
// cannot name it): asked of the kernel once, then changed only by
// system::setCurrentDirectory, the program's one way to change it. The
// reference stays valid on the calling thread until its next call.
const std::string& workingDirectory();

// The folder for temporary files: $TMPDIR, else /tmp.
std::string tempFolder();

// The names of a "/" separated path, empty ones dropped ("/a//b/" gives a, b).
inline std::vector<std::string> splitSlashes(std::string_view p) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        std::size_t b = i;
        while (i < p.size() && p[i] != '/') ++i;
        if (i > b) out.emplace_back(p.substr(b, i - b));
    }
    return out;
}

// Host path resolution without the case-insensitive search and without the
// working directory: a relative DOS path stays relative. Used where the
// exact-case path decides (the profile cache); false when the path does not
// live on the host.
bool quickHostPath(std::string_view dosPath, std::string& out);

}  // namespace platform::detail

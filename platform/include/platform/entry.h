// One entry of a directory listing, whatever medium holds it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::files {

struct Entry {
    std::string name;
    bool isDirectory = false;
    std::uint64_t size = 0;
    bool readOnly = false;
    // No regular file or folder: a symbolic link (isDirectory then tells
    // what it leads to), a FIFO, a device or a socket. Never copied.
    bool special = false;
};

}  // namespace platform::files

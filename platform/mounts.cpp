/*
 * Reads a mounts table into entries that own their strings, then searches them in table order for
 * a device, so the first matching line decides the mount point. A table that cannot be read yields
 * no entries and therefore an empty mount point.
 */
#include "mounts.h"

#include <sys/stat.h>

#include "replace.h"

namespace platform::detail {

std::string decodeMountField(std::string_view f) {
    std::string r;
    r.reserve(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        auto oct = [](char c) { return c >= '0' && c <= '7'; };
        // A backslash without three octal digits after it is kept as it stands. "\040" gives 0*64
        // + 4*8 + 0 = 32, a space.
        if (f[i] == '\\' && i + 3 < f.size() && oct(f[i + 1]) && oct(f[i + 2]) && oct(f[i + 3])) {
            r.push_back(static_cast<char>((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0')));
            i += 3;
            continue;
        }
        r.push_back(f[i]);
    }
    return r;
}

std::vector<MountEntry> readMounts(const std::string& mountsFile) {
    std::vector<MountEntry> out;
    std::string text;
    if (!readWholeFile(mountsFile, text)) return out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size() && fields.size() < 3) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            std::size_t b = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > b) fields.push_back(line.substr(b, i - b));
        }
        // A field is stored only when it has at least one character, so front() is valid here.
        if (fields.size() < 3 || fields[0].front() == '#') continue;
        // Decoded only after the split: a decoded space would otherwise cut a path in two.
        out.push_back({decodeMountField(fields[0]), decodeMountField(fields[1]), decodeMountField(fields[2])});
    }
    return out;
}

std::string mountPointOfDevice(const std::string& mountsFile, const std::string& device) {
    struct stat dev {};
    bool haveDev = ::stat(device.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode);
    for (const auto& m : readMounts(mountsFile)) {
        if (m.source == device) return m.target;
        // Sources such as "proc" or "tmpfs" are no paths; stat would look for them in the working
        // directory.
        if (haveDev && !m.source.empty() && m.source.front() == '/') {
            struct stat st {};
            // st_rdev is the device a node stands for, so two names or links for one disk match;
            // st_dev would be the file system holding the node.
            if (::stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev.st_rdev) return m.target;
        }
    }
    return {};
}

}  // namespace platform::detail

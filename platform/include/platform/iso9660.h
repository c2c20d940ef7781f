// An ISO 9660 file system read in-process, from an image file (".iso") or
// straight from an optical device that is not mounted: no mount, no root, no
// extraction. Rock Ridge and Joliet names are read where the medium has
// them; a path is matched name by name, with the exact case first and then
// without regard to case, as everywhere in the programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::iso9660 {

struct Node {
    // As the medium spells it: the Rock Ridge or Joliet name where there is
    // one, otherwise the ISO name without its version (";1") and without a
    // final dot.
    std::string name;
    bool isDirectory = false;
    std::uint64_t size = 0;
};

class Volume {
public:
    Volume() = default;
    ~Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // False when source cannot be read or holds no ISO 9660 file system.
    bool open(const std::string& source);
    bool isOpen() const { return iso_ != nullptr; }
    void close();

    // path is "/" separated; "/" (or "") is the root.
    bool stat(std::string_view path, Node& node);
    // The entries of a directory, "." and ".." left out, in the medium's order.
    bool list(std::string_view path, std::vector<Node>& out);
    // Writes the whole file to the descriptor; false when path is no file or
    // its data cannot be read (a truncated image) or written.
    bool copyTo(std::string_view path, int fd);

private:
    struct Found {
        Node node;
        std::string rawPath;  // the names as the library lists them, for its own lookups
        std::uint32_t lsn = 0;
    };
    bool find(std::string_view path, Found& out);

    void* iso_ = nullptr;
};

// True when source holds an ISO 9660 file system whose root can be read.
bool isFileSystem(const std::string& source);

}  // namespace platform::iso9660

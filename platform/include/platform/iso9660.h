// An ISO 9660 file system read in-process, from an image file (".iso") or
// straight from an optical device that is not mounted: no mount, no root, no
// extraction. Rock Ridge and Joliet names are read where the medium has
// them; a path is matched name by name, with the exact case first and then
// without regard to case, as everywhere in the programs.
#pragma once

#include <cstdint>
#include <map>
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
    struct Entry {
        Node node;
        std::string raw;  // the name as the library lists it, for its own lookups
        std::uint32_t lsn = 0;
    };
    struct Found {
        Node node;
        std::string rawPath;
        std::uint32_t lsn = 0;
    };
    bool find(std::string_view path, Found& out);
    // The entries of the directory at rawPath, read once per open volume (a
    // tree copy looks up every file's folder again); nullptr when unreadable.
    const std::vector<Entry>* directory(const std::string& rawPath);

    void* iso_ = nullptr;
    std::map<std::string, std::vector<Entry>> dirs_;
};

// The volume of an image file, kept open on the calling thread between
// calls while the file stays the same (its identity, size and time), so
// that the files of one CD are read without opening it for each; an
// optical device, whose disc may change without a sign, is opened afresh.
// nullptr when source holds no readable file system.
Volume* sharedVolume(const std::string& source, Volume& fresh);

// True when source holds an ISO 9660 file system whose root can be read.
bool isFileSystem(const std::string& source);

}  // namespace platform::iso9660

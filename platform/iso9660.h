// An ISO 9660 file system read in-process, from an image file (".iso") or
// straight from an optical device that is not mounted: no mount, no root, no
// extraction. The tree is the one Linux mounts: the disc's own tree with its
// Rock Ridge names where it has Rock Ridge (relocated deep folders seen at
// their old place), else its Joliet tree, else plain ISO names. A path is
// matched name by name, with the exact case first and then without regard to
// case, as everywhere in the programs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::iso9660 {

struct Node {
    // As the medium spells it: the Rock Ridge name where the disc has Rock
    // Ridge, else the Joliet name where it has Joliet, else the ISO name
    // without its version (";1") and without a final dot.
    std::string name;
    bool isDirectory = false;
    std::uint64_t size = 0;
    // When it was last changed, in seconds and nanoseconds since 1970 (UTC):
    // the Rock Ridge modification time where the disc has one, else the
    // record's own date; hasTime false when the disc gives neither.
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    bool hasTime = false;
    // A Rock Ridge entry that is no regular file or folder: a link, a FIFO,
    // a device or a socket.
    bool special = false;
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
    // False when the image file read at its blocks holds another volume
    // descriptor than it did at open (another CD written over it in place).
    bool descriptorUnchanged() const;

    // path is "/" separated; "/" (or "") is the root.
    bool stat(std::string_view path, Node& node);
    // The entries of a directory, "." and ".." left out, in the medium's order.
    bool list(std::string_view path, std::vector<Node>& out);
    // Writes the whole file to the descriptor; false when path is no file or
    // its data cannot be read (a truncated image) or written. node, when
    // given, gets the file's entry (as stat gives it).
    bool copyTo(std::string_view path, int fd, Node* node = nullptr);

private:
    struct Entry {
        Node node;
        std::uint32_t lsn = 0;     // the first block of its data (a directory's records)
        std::uint64_t extent = 0;  // bytes on the medium; 0: a relocated directory's, not yet known
        bool contiguous = true;    // a file's extents follow each other
    };
    // What a record's Rock Ridge entries say.
    struct SystemUse {
        std::string name;
        bool hasName = false, dotName = false;
        bool childLink = false, relocated = false;
        std::uint32_t child = 0;
        bool sharing = false;
        std::uint8_t skip = 0;
        bool hasTime = false;  // "TF" with a modification time
        std::int64_t seconds = 0;
        std::int32_t nanoseconds = 0;
        std::uint32_t mode = 0;  // "PX": the POSIX file mode, 0 when absent
        bool link = false;       // "SL": a symbolic link
    };
    // One directory's entries and their names, as spelt and folded to lower
    // case (the first entry of each).
    struct Directory {
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> exact, folded;
        std::size_t bytes = 0;      // what it takes in memory, about
        std::uint64_t lastUse = 0;  // of uses_
    };
    struct Found {
        Node node;
        std::uint32_t lsn = 0;
        std::uint64_t extent = 0;
        bool contiguous = true;
    };
    bool find(std::string_view path, Found& out);
    bool lookup(std::string_view path, Found& out);
    // The directory whose records start at block lsn, read once per open
    // volume (a tree copy looks up every file's folder again); nullptr when
    // unreadable.
    const Directory* directory(std::uint32_t lsn, std::uint64_t extent);
    void chooseTree();
    void readSystemUse(const unsigned char* area, std::size_t size, SystemUse& su);
    bool readBlocks(std::uint32_t lsn, std::size_t count, unsigned char* out) const;
    bool copyFromImageFile(std::uint64_t offset, std::uint64_t size, int fd);

    // The last path found and what was found: a copy looks its file up once
    // after stat did (the entries of an open volume never change).
    std::string lastPath_;
    Found lastFound_;
    bool lastValid_ = false;
    std::vector<char> buffer_;  // a small file's bytes on their way

    void* iso_ = nullptr;
    // An image file read straight at its blocks (2048 bytes each, from the
    // start of the file), -1 for a device or an image of another layout.
    int image_ = -1;
    std::string descriptor_;  // its primary volume descriptor at open
    std::uint32_t rootLsn_ = 0;
    std::uint64_t rootExtent_ = 0;
    bool rockRidge_ = false, joliet_ = false;
    std::uint8_t suspSkip_ = 0;  // bytes before each record's Rock Ridge entries
    std::unordered_map<std::uint32_t, Directory> dirs_;
    std::size_t cachedBytes_ = 0;
    std::uint64_t uses_ = 0;
};

// The volume of a source, held for one operation: one volume shared by
// every thread and call while the source stays the same, each holder in
// turn. An image file stays the same while its device, inode, size, time
// and volume descriptor do (a file written over or replaced is opened
// again); an optical device while its disc's size and volume descriptor do
// (looked at on every call: a disc ejected or changed is seen at once).
// Empty when source holds no readable file system. At most a few sources
// are kept open, the least recently used closed first.
class SharedVolume {
public:
    explicit SharedVolume(const std::string& source);
    ~SharedVolume();
    SharedVolume(const SharedVolume&) = delete;
    SharedVolume& operator=(const SharedVolume&) = delete;

    explicit operator bool() const { return volume_ != nullptr; }
    Volume* operator->() const { return volume_; }
    Volume& operator*() const { return *volume_; }

    struct Slot;

private:
    std::shared_ptr<Slot> slot_;
    std::unique_lock<std::mutex> lock_;
    std::unique_ptr<Volume> fresh_;
    Volume* volume_ = nullptr;
};

// How many directory listings have been read from media by this process,
// for tests and benchmarks that look at what a copy reads.
std::uint64_t directoryReads();

// True when source holds an ISO 9660 file system whose root can be read.
bool isFileSystem(const std::string& source);

}  // namespace platform::iso9660

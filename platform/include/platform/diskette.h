// The FAT12 diskette of a diskette drive, on a block device or an image file,
// reached without mounting: file operations through mtools (argument vectors,
// never a shell), raw writes straight to the device or file, and the size of
// its file system from the boot sector.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/entry.h"

namespace platform::diskette {

// An image file that nobody may write (no write permission at all) is a
// diskette with its write-protect tab set: every change below and the raw
// writer refuse it (errno EROFS), whoever runs the program, root included.
// Where the medium is mounted: a block device's mount point; for an image
// file, the mount point of a loop device backed by it (the loop devices'
// backing files under the Host's sysBlockDir) or of a mount whose source is
// the file itself (a FUSE file system on the image). Empty when it is not
// mounted. A mounted medium is never written: the file system mounted on it
// would be damaged.
std::string mountPointOf(const std::string& medium);
bool writeProtected(const std::string& medium);

// Paths inside the diskette are "/" separated, "/" for the root.
// The medium is the device or image file (Location::diskette).
bool makeDirectory(const std::string& medium, const std::string& path);
bool copyIn(const std::string& medium, const std::string& hostSource, const std::string& path);  // replaces
bool copyOut(const std::string& medium, const std::string& path, const std::string& hostDestination);
bool createNewFile(const std::string& medium, const std::string& path);  // fails when it exists
bool exists(const std::string& medium, const std::string& path, bool* isDirectory = nullptr);
// Entries of one directory ("." and ".." left out); false when it cannot be listed.
bool list(const std::string& medium, const std::string& path, std::vector<files::Entry>& out);
bool removeFile(const std::string& medium, const std::string& path);
bool removeDirectory(const std::string& medium, const std::string& path);  // an empty one
// Sets or clears the read-only attribute.
bool setReadOnly(const std::string& medium, const std::string& path, bool readOnly);
// Free bytes of the file system.
bool freeBytes(const std::string& medium, std::uint64_t& bytes);
// Every file and directory below path, as "/a/b" paths.
bool listTree(const std::string& medium, const std::string& path, std::vector<std::string>& out);

// While it lives, this thread reads the medium as it was when first read:
// one listing of the whole tree (mdir), one of every attribute (mattrib) and
// one copy of every file into a private folder (mcopy), each made when first
// needed, answer every listing, look-up and read of it (list, exists,
// copyOut), so that a diskette read whole takes three mtools processes
// instead of some for each file. For a medium that nothing changes
// meanwhile: a change made through this module drops what was read; one
// made by anything else (the operator swapping the diskette) is not seen,
// so it is not kept across a prompt to change the medium. Nested ones of the
// same thread: the innermost counts.
class WholeRead {
public:
    explicit WholeRead(std::string medium);
    ~WholeRead();
    WholeRead(const WholeRead&) = delete;
    WholeRead& operator=(const WholeRead&) = delete;

    struct State;

private:
    std::unique_ptr<State> s_;
    State* previous_;
};

// How many mtools processes this process has run, for tests and benchmarks
// that look at how a diskette is read or written.
std::uint64_t toolRuns();

// Total bytes of the file system's data area (clusters times cluster size),
// as a Windows volume reports its size: a 1.44 MB diskette gives 1,457,664.
// False when no FAT boot sector can be read.
bool fileSystemSize(const std::string& medium, std::uint64_t& bytes);

// A clear message when mtools is not installed; empty when it is.
std::string mtoolsProblem();

// Several changes to the file system of an image with few mtools processes:
// the whole tree is listed once when it is opened, every test of a name is
// answered from that listing (kept up to date by the changes made here), and
// files placed into one folder together go in with one process.
class Composer {
public:
    // One listing of the tree; false when the image holds no file system mtools can read.
    bool open(const std::string& image);
    // What the listing says of a path ("/" separated); false when it is not there.
    bool exists(const std::string& path, bool* isDirectory = nullptr) const;
    // One mmd, unless the listing has the name already (then false, as when it fails).
    bool makeDirectory(const std::string& path);
    // Copies host files into an existing folder with one mcopy, replacing
    // files of the same name; each pair is (host file, name in the folder).
    // A source that is no regular file, or a name that is a directory there,
    // is left out. True when every file went in.
    bool copyInto(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files);

private:
    std::string image_;
    // Entries of every folder, keyed by its path in lower case ("/", "/net").
    std::map<std::string, std::vector<files::Entry>> folders_;
};

// Raw writing from the first byte. A medium that is mounted (a block
// device, an image file through a loop device or FUSE) is refused.
class RawWriter {
public:
    RawWriter() = default;
    ~RawWriter();
    RawWriter(const RawWriter&) = delete;
    RawWriter& operator=(const RawWriter&) = delete;
    bool open(const std::string& medium);
    long write(const void* buf, std::size_t n);
    // Flushes what was written to the medium, then reads its first n bytes
    // back past the page cache (direct I/O, or the cached pages dropped and
    // the medium opened afresh) and compares them with expected. False when
    // the flush fails, the medium cannot be read, or it holds other bytes.
    bool verify(const void* expected, std::size_t n);
    // Flushes what was written to the medium; false when it could not be.
    bool close();

private:
    int fd_ = -1;
    std::string medium_;
};

}  // namespace platform::diskette

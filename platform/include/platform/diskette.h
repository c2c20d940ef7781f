// The FAT12 diskette of a diskette drive, on a block device or an image file,
// reached without mounting: file operations through mtools (argument vectors,
// never a shell), raw writes straight to the device or file, and the size of
// its file system from the boot sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform::diskette {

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

// Total bytes of the file system's data area (clusters times cluster size),
// as a Windows volume reports its size: a 1.44 MB diskette gives 1,457,664.
// False when no FAT boot sector can be read.
bool fileSystemSize(const std::string& medium, std::uint64_t& bytes);

// A clear message when mtools is not installed; empty when it is.
std::string mtoolsProblem();

// Raw writing from the first byte. A block device that is mounted is refused.
class RawWriter {
public:
    RawWriter() = default;
    ~RawWriter();
    RawWriter(const RawWriter&) = delete;
    RawWriter& operator=(const RawWriter&) = delete;
    bool open(const std::string& medium);
    long write(const void* buf, std::size_t n);
    // Flushes what was written to the medium; false when it could not be.
    bool close();

private:
    int fd_ = -1;
};

}  // namespace platform::diskette

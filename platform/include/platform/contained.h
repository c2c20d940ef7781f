// Files opened below a folder so that no name, link or swapped folder leads
// out of it: the kernel resolves every name beneath a descriptor of the
// folder (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS); where the
// kernel lacks openat2, each component is opened in turn with O_NOFOLLOW,
// relative to the one before, and ".." is refused.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::contained {

// Opens relative ("/" separated, never absolute, no "..") below the folder
// dirfd. No symbolic link is followed on the way, the last component
// included. flags and mode as for openat; O_CLOEXEC is added. -1 with errno
// set when it cannot be opened, or when it would lead out (EXDEV, ELOOP).
int openBeneath(int dirfd, std::string_view relative, int flags, mode_t mode = 0);

// A single name fit to be created in a folder: not empty, not "." or "..",
// no "/" and no NUL.
bool isPlainName(std::string_view name);

// A folder held open by descriptor, for creating and writing below it.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The folder at a host path, which must be a folder (links on the way
    // to it are followed: it is the trusted start).
    bool open(const std::string& hostPath);
    // The sub-folder name of this one, created when missing (mode 0777
    // less the umask); false when name is no plain name, is a link or
    // anything but a folder. errno as the system left it.
    bool openChild(std::string_view name, Folder& out, bool create) const;
    // Takes over a descriptor of a folder (closing the one held).
    void adopt(int fd) {
        close();
        fd_ = fd;
    }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

private:
    int fd_ = -1;
};

// Removes the entry name of the folder dirfd and, for a folder, everything
// below it: each folder is opened beneath the one above without following a
// link, a link is removed as a link, and nothing outside is ever touched.
// Folders are made writable before they are emptied (a copy from a CD has
// read-only ones). Goes no deeper than maxDepth levels (a copy makes at most 64
// below its own folders, which a 259-character path bounds). False when name is no
// plain name or something stays.
bool removeTreeBeneath(int dirfd, std::string_view name, int maxDepth = 256);

// What the programs read whole at most: a profile, a template or a setting
// file (the biggest real ones are some hundred KB).
constexpr std::size_t kTextFileLimit = 16u << 20;

// Reads a file that must be a regular one, of at most limit bytes: it is
// opened once, without waiting (O_NONBLOCK: a FIFO or a device put in its
// place does not hang the reader), and what was opened is looked at with
// fstat. A symbolic link is followed only while its end stays in the
// file's folder or below it. False with errno EINVAL for anything but a
// regular file, EFBIG beyond the limit, EXDEV or ELOOP for a link that
// leads out; st gets the opened file's status when given.
bool readRegularFile(const std::string& hostPath, std::string& out, std::size_t limit, struct stat* st = nullptr);

}  // namespace platform::contained

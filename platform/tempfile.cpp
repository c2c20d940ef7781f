/*
 * Keeps a temporary file that is known between calls by its path alone: creation opens and closes
 * it at once, and each later write or read opens it again. Creation must come first, since with an
 * empty path both fail; the destructor removes the name. Separately, a host file is written whole
 * by filling a sibling in the same folder and renaming it into place.
 */
#include "platform/tempfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "internal.h"


namespace platform {

namespace detail {

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

}  // namespace detail

namespace files {

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool TempFile::create() {
    if (!path_.empty()) return true;
    std::string t = detail::tempFolder() + "/vx-temp-XXXXXX";
    int fd = ::mkostemp(t.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    path_ = std::move(t);
    return true;
}

// Each call replaces the former content, because the open truncates; n = 0 leaves an empty file
// and succeeds.
bool TempFile::write(const void* buf, std::size_t n) {
    int fd = path_.empty() ? -1 : ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    return ::close(fd) == 0 && done == n;
}

// Reads from the start of the file: one shorter than n gives false with buf partly filled, and
// bytes beyond n are ignored.
bool TempFile::readAll(void* buf, std::size_t n) const {
    int fd = path_.empty() ? -1 : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    return got == n;
}

int writeWholeHostFile(const std::string& hostPath, std::string_view data, unsigned mode, bool replaceExisting,
                       bool* folderRefused) {
    if (folderRefused) *folderRefused = false;
    const std::size_t slash = hostPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    // Beside the target, because a rename works only within one file system: "a" gives
    // "./.a.XXXXXX".
    std::string tmp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (folderRefused) *folderRefused = true;
        return errno;
    }
    std::size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so a full disk is reported.
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) err = errno;
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) {
        // RENAME_NOREPLACE makes the kernel refuse an existing target with EEXIST, leaving no gap
        // between test and rename.
        const int r = replaceExisting
                          ? ::rename(tmp.c_str(), hostPath.c_str())
                          : ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, hostPath.c_str(), RENAME_NOREPLACE);
        if (r != 0) err = errno;
    }
    if (err != 0) ::unlink(tmp.c_str());
    return err;
}

}  // namespace files

}  // namespace platform

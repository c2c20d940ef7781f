// Whole-file reads, whole-file replacement for the private-profile writes,
// and the test that keeps those writes inside the folder a file belongs to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "replace.h"

namespace platform::detail {

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

std::string canonical(const std::string& path) {
    std::string out;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        out = real;
        std::free(real);
    }
    return out;
}

// The umask, read without changing it (umask(2) would race with other threads).
mode_t currentUmask() {
    std::string status;
    if (readWholeFile("/proc/self/status", status)) {
        std::size_t p = status.find("Umask:");
        if (p != std::string::npos) return static_cast<mode_t>(std::strtol(status.c_str() + p + 6, nullptr, 8));
    }
    return 022;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Fills and flushes a new file: the data, the old file's mode and (where we
// may) its owner.
bool fill(int fd, const std::string& data, const struct stat* old) {
    mode_t mode = old ? (old->st_mode & 07777) : (0666 & ~currentUmask());
    bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0;
    if (ok && old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        // Keep the owner where we may (as root); a failure leaves ours.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {}
    }
    return ok && ::fsync(fd) == 0;
}

// Closes fd; a failed close turns a success into a failure (errno kept).
bool closeKeeping(int fd, bool ok) {
    int e = errno;
    if (::close(fd) != 0 && ok) return false;
    errno = e;
    return ok;
}

bool isTemporaryName(const std::string& entry, const std::string& base) {
    if (entry.size() != base.size() + 8 || entry[0] != '.' || entry.compare(1, base.size(), base) != 0 ||
        entry[base.size() + 1] != '.')
        return false;
    for (std::size_t i = base.size() + 2; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A fresh name of the temporary-file pattern beside path (six letters and
// digits, as mkstemp makes them).
std::string temporaryName(const std::string& path) {
    static std::atomic<unsigned long long> counter{0};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long v = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 20) ^
                           (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += digits[v % 62];
        v /= 62;
    }
    return joined(folderOf(path), "." + nameOf(path) + "." + suffix);
}

// The new file comes into being unnamed (O_TMPFILE) and gets a name only
// once it is whole, so a write killed half-way leaves nothing behind. A new
// file is linked straight to its name; an existing one is replaced through a
// short-lived temporary name and a rename. False when the file system has
// no unnamed files (tried is then false and nothing was done).
bool replaceUnnamed(const std::string& path, const std::string& data, const struct stat* old, bool& tried) {
    tried = false;
    int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string procName = "/proc/self/fd/" + std::to_string(fd);
    struct stat probe {};
    if (::stat(procName.c_str(), &probe) != 0) {
        ::close(fd);
        return false;
    }
    tried = true;
    std::string linkedAs;
    // The link needs the descriptor still open: it is made before the close.
    bool ok = fill(fd, data, old);
    if (ok && !old && ::linkat(AT_FDCWD, procName.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        linkedAs = path;
    } else if (ok) {
        for (int attempt = 0; attempt < 16 && linkedAs.empty(); ++attempt) {
            const std::string temp = temporaryName(path);
            if (::linkat(AT_FDCWD, procName.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                linkedAs = temp;
            else if (errno != EEXIST)
                break;
        }
        ok = !linkedAs.empty();
    }
    ok = closeKeeping(fd, ok);
    int e = errno;
    if (ok && linkedAs != path && ::rename(linkedAs.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok && !linkedAs.empty()) ::unlink(linkedAs.c_str());
    errno = e;
    return ok;
}

// Whether the folder where (every link followed) is folder or lies below it.
bool inside(const std::string& where, const std::string& folder) {
    if (where.empty()) return false;
    return where == folder || where.compare(0, folder.size() + 1, folder == "/" ? "/" : folder + "/") == 0;
}

}  // namespace

bool linkLeavesFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    const std::string folder = canonical(folderOf(path));
    if (folder.empty()) return true;
    // Follow the chain by hand: a link to a name that does not exist yet
    // would have the write create it wherever the link points.
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[4096];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) return true;
        target[n] = '\0';
        at = target[0] == '/' ? std::string(target) : joined(folderOf(at), target);
        if (hops == 39) return true;
    }
    const std::string name = nameOf(at);
    if (name.empty() || name == "." || name == "..") return true;
    return !inside(canonical(folderOf(at)), folder);
}

bool resolvedLeavesFolder(const std::string& path, const std::string& real) {
    const std::string folder = canonical(folderOf(path));
    return folder.empty() || !inside(folderOf(real), folder);
}

void removeStaleTemporaries(const std::string& path, long maxAgeSeconds) {
    DIR* d = ::opendir(folderOf(path).c_str());
    if (!d) return;
    const std::string base = nameOf(path);
    const std::time_t now = std::time(nullptr);
    const int dfd = ::dirfd(d);
    while (dirent* de = ::readdir(d)) {
        if (!isTemporaryName(de->d_name, base)) continue;
        struct stat st {};
        if (::fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtime + maxAgeSeconds < now) ::unlinkat(dfd, de->d_name, 0);
    }
    ::closedir(d);
}

bool replaceFile(const std::string& path, const std::string& data, const struct stat* old) {
    bool tried = false;
    bool ok = replaceUnnamed(path, data, old, tried);
    if (!tried) {
        std::string temp = joined(folderOf(path), "." + nameOf(path) + ".XXXXXX");
        int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return false;
        ok = closeKeeping(fd, fill(fd, data, old));
        int e = errno;
        if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
            ok = false;
            e = errno;
        }
        if (!ok) ::unlink(temp.c_str());
        errno = e;
    }
    if (!ok) return false;
    int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& out, bool followLink) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (r == 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return true;
}

}  // namespace platform::detail

/*
 * Opens, reads and deletes files by name relative to an open directory descriptor, so that the
 * lookup stays below that directory. openBeneath tries the kernel's openat2 first and, when
 * callOpenat2 answers -2, has walkBeneath step through the path itself. Folder and
 * removeTreeBeneath build on it, while readRegularFile calls openat2 with looser rules because it
 * follows links that stay inside the file's folder. g_haveOpenat2 is the only state shared between
 * calls.
 */
#include "platform/contained.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <vector>

namespace platform::contained {

namespace {

// 1 while the kernel is believed to have openat2, 0 once it said ENOSYS.
std::atomic<int> g_haveOpenat2{1};

// Returns a descriptor, -1 with errno set when the open itself failed, or -2 when the caller must
// do the lookup by its fallback.
int callOpenat2(int dirfd, const char* path, int flags, mode_t mode, unsigned long long resolve) {
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = resolve;
    for (;;) {
        long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // EAGAIN: a rename raced with the lookup; the kernel asks for a retry.
        if (errno == EINTR || errno == EAGAIN) continue;
        // EPERM leaves g_haveOpenat2 set because it can also concern just this file; the next call
        // tries openat2 again.
        if (errno == ENOSYS || errno == EPERM) {
            // EPERM: a seccomp filter that does not know the call.
            if (errno == ENOSYS) g_haveOpenat2.store(0, std::memory_order_relaxed);
            return -2;
        }
        return -1;
    }
}

// The walk where openat2 is missing: every component opened with O_NOFOLLOW
// relative to the one before.
int walkBeneath(int dirfd, std::string_view relative, int flags, mode_t mode) {
    // dirfd belongs to the caller, hence the test against it before each close; the descriptors
    // opened in between are closed here.
    int cur = dirfd;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string part(relative.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                     : slash - start));
        // Trailing slashes add no component: in "a/b//" the part "b" is already the last and gets
        // the caller's flags.
        const bool last = slash == std::string_view::npos || relative.find_first_not_of('/', slash) ==
                                                                  std::string_view::npos;
        // Refused even where it would stay below dirfd, as in "a/../b": the walk keeps no depth to
        // judge it by.
        if (part == "..") {
            if (cur != dirfd) ::close(cur);
            errno = EXDEV;
            return -1;
        }
        int next;
        if (last) {
            next = ::openat(cur, part.empty() ? "." : part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        } else if (part.empty() || part == ".") {
            start = slash + 1;
            continue;
        } else {
            // O_PATH asks for no read permission, so a folder that may be searched but not listed
            // can still be passed through.
            next = ::openat(cur, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int e = errno;
        if (cur != dirfd) ::close(cur);
        errno = e;
        if (next < 0 || last) return next;
        cur = next;
        start = slash + 1;
    }
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Where openat2 is missing: a link is followed only when its end, every
// link on the way followed, lies in the folder or below it.
int openFollowingInside(const std::string& path, int flags) {
    // ELOOP here means that the last component is a link; links in the folder part are followed as
    // usual.
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP) return fd;
    char* end = ::realpath(path.c_str(), nullptr);
    char* folder = ::realpath(folderOf(path).c_str(), nullptr);
    bool inside = false;
    std::string target;
    if (end && folder) {
        target = end;
        std::string base = folder;
        // The closing slash keeps a sibling out: without it "/data/ab/x" would pass as lying in
        // "/data/a".
        if (base.back() != '/') base += '/';
        inside = target.compare(0, base.size(), base) == 0;
    }
    std::free(end);
    std::free(folder);
    if (!inside) {
        errno = EXDEV;
        return -1;
    }
    // The resolved path held no links, so O_NOFOLLOW refuses a last component that became one
    // since.
    return ::open(target.c_str(), flags | O_NOFOLLOW);
}

}  // namespace

int openBeneath(int dirfd, std::string_view relative, int flags, mode_t mode) {
    if (!relative.empty() && relative.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    const std::string path(relative.empty() ? std::string_view(".") : relative);
    // c_str() would end at the NUL and a shorter name than the one given would be opened.
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    if (g_haveOpenat2.load(std::memory_order_relaxed)) {
        const int fd = callOpenat2(dirfd, path.c_str(), flags | O_CLOEXEC, mode,
                                   RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
        if (fd != -2) return fd;
    }
    return walkBeneath(dirfd, path, flags, mode);
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Folder::~Folder() { close(); }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Folder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Links in hostPath are followed here; the containment starts with the steps below this folder.
bool Folder::open(const std::string& hostPath) {
    close();
    fd_ = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0;
}

// out must not be this same object, because it is closed before fd_ is used. With create, an
// existing entry is accepted at first, and the open then fails if it is not a real directory.
bool Folder::openChild(std::string_view name, Folder& out, bool create) const {
    out.close();
    if (fd_ < 0 || !isPlainName(name)) {
        errno = EINVAL;
        return false;
    }
    const std::string n(name);
    if (create && ::mkdirat(fd_, n.c_str(), 0777) != 0 && errno != EEXIST) return false;
    out.fd_ = openBeneath(fd_, n, O_RDONLY | O_DIRECTORY);
    return out.fd_ >= 0;
}

// A link is unlinked itself and its target left alone. maxDepth counts directory levels: with 1, a
// folder of files goes, but a folder inside it fails with ELOOP.
bool removeTreeBeneath(int dirfd, std::string_view name, int maxDepth) {
    if (!isPlainName(name)) {
        errno = EINVAL;
        return false;
    }
    const std::string n(name);
    struct stat st {};
    if (::fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirfd, n.c_str(), 0) == 0;
    if (maxDepth <= 0) {
        errno = ELOOP;
        return false;
    }
    const int fd = openBeneath(dirfd, n, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    struct stat own {};
    if (::fstat(fd, &own) == 0 && (own.st_mode & S_IWUSR) == 0) ::fchmod(fd, (own.st_mode & 07777) | S_IRWXU);
    bool ok = true;
    // closedir closes the descriptor it was given, and fd is still needed to remove the entries.
    const int listing = ::dup(fd);
    if (DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        std::vector<std::string> names;
        // The names are gathered first, since deleting during readdir can make it skip entries.
        while (const struct dirent* e = ::readdir(d)) {
            const std::string entry = e->d_name;
            if (entry != "." && entry != "..") names.push_back(entry);
        }
        ::closedir(d);
        // The call stands before "&& ok" so that one failure does not stop the removal of the
        // remaining entries.
        for (const auto& entry : names) ok = removeTreeBeneath(fd, entry, maxDepth - 1) && ok;
    } else {
        if (listing >= 0) ::close(listing);
        ok = false;
    }
    ::close(fd);
    return ::unlinkat(dirfd, n.c_str(), AT_REMOVEDIR) == 0 && ok;
}

bool readRegularFile(const std::string& hostPath, std::string& out, std::size_t limit, struct stat* stOut) {
    out.clear();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check below could
    // refuse it.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = -2;
    if (g_haveOpenat2.load(std::memory_order_relaxed)) {
        const std::size_t slash = hostPath.rfind('/');
        const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
        const int dir = ::open(folderOf(hostPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return false;
        // Links are followed while they stay beneath the folder.
        fd = callOpenat2(dir, name.empty() ? "." : name.c_str(), flags, 0, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
        const int e = errno;
        ::close(dir);
        errno = e;
    }
    if (fd == -2) fd = openFollowingInside(hostPath, flags);
    if (fd < 0) return false;
    struct stat st {};
    // The check is made on the open descriptor, so the file tested is the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        errno = EFBIG;
        return false;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (r == 0) break;
        // A file that grows while it is read stops at the limit all the same.
        if (out.size() + static_cast<std::size_t>(r) > limit) {
            ::close(fd);
            out.clear();
            errno = EFBIG;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    // These values date from before the reading; st_size can differ from out.size() if the file
    // changed meanwhile.
    if (stOut) *stOut = st;
    return true;
}

}  // namespace platform::contained

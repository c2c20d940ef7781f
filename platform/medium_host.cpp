// A folder of the host: every name lives in the host's file system.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "replace.h"
#include "medium.h"

namespace platform::files {

namespace {

bool writable(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// The parent directory of a host path.
std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Deleting in a read-only directory: a Windows directory's read-only flag
// does not stop it, so the directory is made writable for its owner first
// (whether or not this user could delete there anyway).
bool withWritableParent(const std::string& path, int (*op)(const char*)) {
    std::string parent = parentOf(path);
    struct stat ps {};
    if (::stat(parent.c_str(), &ps) == 0 && S_ISDIR(ps.st_mode) && !writable(ps)) {
        struct stat self {};
        if (::lstat(path.c_str(), &self) == 0) ::chmod(parent.c_str(), (ps.st_mode & 07777) | S_IWUSR);
    }
    return op(path.c_str()) == 0;
}

bool copyData(int in, int out) {
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
        return false;
    }
    // Fallback: plain reads and writes (from where copy_file_range left off).
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return true;
        ssize_t off = 0;
        while (off < r) {
            ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(r - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            off += w;
        }
    }
}

// Copies in's bytes into out, gives out the source's times and permissions
// and closes both. Returns 0, or the errno of the step that failed.
int copyAndClose(int in, int out, const struct stat& st) {
    bool ok = copyData(in, out);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::futimens(out, times) == 0 && ::fchmod(out, st.st_mode & 0777) == 0;
    int e = ok ? 0 : errno;
    ::close(in);
    if (::close(out) != 0 && e == 0) e = errno;
    return e;
}

// A host file onto another, always through a temporary file beside the
// destination: an existing destination is either kept or replaced whole.
bool hostToHost(const std::string& src, const std::string& dest, bool failIfExists) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return done(false);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return fail(EISDIR);
    }
    struct stat ds {};
    if (::stat(dest.c_str(), &ds) == 0 && ds.st_dev == st.st_dev && ds.st_ino == st.st_ino) {
        ::close(in);
        return fail(failIfExists ? EEXIST : EINVAL);  // a file onto itself
    }
    if (!destinationAllows(dest, failIfExists)) {
        ::close(in);
        return false;
    }
    std::string temp = tempBeside(dest);
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return fail(e);
    }
    int e = copyAndClose(in, out, st);
    if (e == 0 && !placeFile(temp, dest, failIfExists)) e = errno;
    if (e != 0) {
        ::unlink(temp.c_str());
        return fail(e);
    }
    return done(true);
}

class HostFolder final : public Medium {
public:
    bool list(const Location& dir, const ListFilter& filter, std::vector<Entry>& out) const override {
        DIR* d = ::opendir(dir.hostPath.c_str());
        if (!d) return done(false);
        int dfd = ::dirfd(d);
        while (dirent* de = ::readdir(d)) {
            std::string_view name = de->d_name;
            if (!filter.admits(name)) continue;
            Entry e;
            e.name = std::string(name);
            // What stands there itself: a link, FIFO, device or socket is
            // never copied as a file.
            if (de->d_type == DT_UNKNOWN) {
                struct stat own {};
                e.special = ::fstatat(dfd, de->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(own.st_mode) &&
                            !S_ISDIR(own.st_mode);
            } else {
                e.special = de->d_type != DT_REG && de->d_type != DT_DIR;
            }
            struct stat st {};
            if (::fstatat(dfd, de->d_name, &st, 0) == 0) {
                e.isDirectory = S_ISDIR(st.st_mode);
                e.size = e.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
                e.readOnly = !writable(st);
            } else {
                e.isDirectory = de->d_type == DT_DIR;
            }
            out.push_back(std::move(e));
        }
        ::closedir(d);
        sortByName(out);  // readdir's order is arbitrary
        return done(true);
    }

    bool copyOut(const Location& source, const std::string& hostDestination, bool failIfExists) const override {
        return copyHostToHost(source.hostPath, hostDestination, failIfExists);
    }

    bool copyIn(const Medium& from, const Location& source, const Location& destination,
                bool failIfExists) const override {
        // Within the host an existing destination is always replaced whole.
        if (&from == this) return hostToHost(source.hostPath, destination.hostPath, failIfExists);
        return from.copyOut(source, destination.hostPath, failIfExists);
    }

    bool localFile(const Location& at, TempFile&, std::string& hostFile) const override {
        hostFile = at.hostPath;
        return true;
    }

    CopyOutcome copyToDescriptor(const Location& at, int out, bool* readOnly) const override {
        // Opened without waiting and without following a link: a FIFO or a
        // device in a file's place is seen on the descriptor, never read.
        int in = ::open(at.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (in < 0) {
            const int e = errno;
            fail(e);
            return e == ELOOP ? CopyOutcome::NotRegular : CopyOutcome::ReadFailed;
        }
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(in);
            fail(EINVAL);
            return CopyOutcome::NotRegular;
        }
        if (readOnly) *readOnly = !writable(st);
        CopyOutcome r = copyDescriptor(in, out);
        ::close(in);
        // The copy keeps the file's times, as a copy of a CD folder does.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (r == CopyOutcome::Copied && ::futimens(out, times) != 0) {
            done(false);
            r = CopyOutcome::WriteFailed;
        }
        return r;
    }

    bool setNormalAttributes(const Location& at) const override {
        struct stat st {};
        if (::stat(at.hostPath.c_str(), &st) != 0) return done(false);
        if (writable(st)) return done(true);
        return done(::chmod(at.hostPath.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0);
    }

    bool deleteFile(const Location& at) const override {
        struct stat st {};
        if (::lstat(at.hostPath.c_str(), &st) != 0) return done(false);
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        // A read-only file is not deleted (its attributes are set to normal first).
        if (!S_ISLNK(st.st_mode) && !writable(st)) return fail(EACCES);
        return done(withWritableParent(at.hostPath, ::unlink));
    }

    bool createDirectory(const Location& at) const override { return done(::mkdir(at.hostPath.c_str(), 0777) == 0); }

    bool removeDirectory(const Location& at) const override {
        return done(withWritableParent(at.hostPath, ::rmdir));
    }

    bool createNewFile(const Location& at) const override {
        int fd = ::open(at.hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return done(false);
        ::close(fd);
        return done(true);
    }

    bool createForWriting(const Location& at, int& fd) const override {
        struct stat st {};
        if (::stat(at.hostPath.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(EISDIR);
            if (!writable(st)) return fail(EACCES);
        }
        fd = ::open(at.hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return done(fd >= 0);
    }

    bool canOpenForReading(const Location& at) const override {
        // Without blocking: a named pipe would otherwise hold the test until a
        // writer opens it.
        int fd = ::open(at.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return done(false);
        struct stat st {};
        bool isFile = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
        ::close(fd);
        return isFile ? done(true) : fail(EISDIR);
    }

    bool canOpenForReadingAndWriting(const Location& at) const override {
        struct stat st {};
        if (::stat(at.hostPath.c_str(), &st) != 0) return done(false);
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (!writable(st)) return fail(EACCES);
        int fd = ::open(at.hostPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return done(false);
        ::close(fd);
        return done(true);
    }

    bool directoryExists(const Location& at) const override {
        DIR* d = ::opendir(at.hostPath.c_str());
        if (!d) return done(false);
        ::closedir(d);
        return done(true);
    }

    bool freeBytes(const Location& at, std::uint64_t& bytes) const override {
        // The volume of the nearest folder that exists.
        std::string p = at.hostPath;
        struct statvfs vs {};
        while (::statvfs(p.c_str(), &vs) != 0) {
            if (errno != ENOENT || p == "/" || p.empty()) return done(false);
            p = parentOf(p);
        }
        bytes = static_cast<std::uint64_t>(vs.f_bavail) * static_cast<std::uint64_t>(vs.f_frsize);
        return done(true);
    }

    bool linkLeavesFolder(const Location& at) const override { return detail::linkLeavesFolder(at.hostPath); }

    bool changeTime(const Location& at, std::int64_t& ns) const override {
        struct stat st {};
        if (::lstat(at.hostPath.c_str(), &st) != 0) return done(false);
        ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
        return done(true);
    }
};

}  // namespace

const Medium& hostFolder() {
    static const HostFolder medium;
    return medium;
}

bool copyHostToHost(const std::string& hostSource, const std::string& hostDestination, bool failIfExists) {
    // A new name is written in place: nothing is there to keep whole, so the
    // temporary file and the rename are spared (the bulk of a tree copy).
    // Anything else, an existing file included, takes copyFile's road.
    int in = ::open(hostSource.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return done(false);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return hostToHost(hostSource, hostDestination, failIfExists);
    }
    int out = ::open(hostDestination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        if (errno == EEXIST) return hostToHost(hostSource, hostDestination, failIfExists);
        return done(false);
    }
    if (const int e = copyAndClose(in, out, st); e != 0) {
        ::unlink(hostDestination.c_str());
        return fail(e);
    }
    return done(true);
}

}  // namespace platform::files

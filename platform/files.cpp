#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/diskette.h"
#include "platform/dospath.h"
#include "platform/internal.h"
#include "platform/iso9660.h"
#include "platform/text.h"

namespace platform::files {

namespace {

thread_local int t_lastError = 0;

bool done(bool ok, int err = 0) {
    t_lastError = ok ? 0 : (err ? err : (errno ? errno : EIO));
    return ok;
}

bool fail(int err) {
    errno = err;
    return done(false, err);
}

// '?' at the end of the pattern or before a dot may match nothing (as "ab?"
// finds "ab").
bool dosQuestion(std::string_view p, std::size_t i) {
    while (i < p.size() && p[i] == '?') ++i;
    return i == p.size() || p[i] == '.';
}

bool globNoCase(std::string_view p, std::string_view n) {
    // m[i][j]: p[i..] matches n[j..]; filled from the back.
    const std::size_t P = p.size(), N = n.size();
    std::vector<char> m((P + 1) * (N + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> char& { return m[i * (N + 1) + j]; };
    at(P, N) = 1;
    for (std::size_t ii = P; ii-- > 0;) {
        for (std::size_t jj = N + 1; jj-- > 0;) {
            char c = p[ii];
            bool r;
            if (c == '*') {
                r = at(ii + 1, jj) || (jj < N && at(ii, jj + 1));
            } else if (c == '?') {
                r = (jj < N && at(ii + 1, jj + 1)) ||
                    (dosQuestion(p, ii) && (jj == N || n[jj] == '.') && at(ii + 1, jj));
            } else {
                r = jj < N && text::lowerAscii(c) == text::lowerAscii(n[jj]) && at(ii + 1, jj + 1);
            }
            at(ii, jj) = r;
        }
    }
    return at(0, 0);
}

void splitPattern(std::string_view path, std::string& dir, std::string& pattern) {
    std::string_view name = dospath::fileNamePart(path);
    std::string_view head = path.substr(0, path.size() - name.size());
    if (head.empty() && name.size() >= 2 && name[1] == ':') {  // "X:*.*"
        head = name.substr(0, 2);
        name.remove_prefix(2);
    }
    dir = head.empty() ? std::string(".") : std::string(head);
    pattern = std::string(name);
}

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

std::string tempBeside(const std::string& path) {
    std::string dir = parentOf(path);
    std::string base = path.substr(path.rfind('/') + 1);
    return (dir == "/" ? std::string() : dir) + "/." + base + ".XXXXXX";
}

// Moves a finished temporary file to its name; with noReplace an existing
// file there is kept and the move fails.
bool placeFile(const std::string& temp, const std::string& dest, bool noReplace) {
    if (!noReplace) return ::rename(temp.c_str(), dest.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name.
    if (::link(temp.c_str(), dest.c_str()) != 0) return false;
    ::unlink(temp.c_str());
    return true;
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

// The destination of a copy may be replaced only when it is not read-only
// (as Windows refuses to overwrite a read-only file).
bool destinationAllows(const std::string& dest, bool failIfExists) {
    struct stat st {};
    if (::lstat(dest.c_str(), &st) != 0) return true;
    if (failIfExists) return fail(EEXIST);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!writable(st)) return fail(EACCES);
    return true;
}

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
    bool ok = copyData(in, out);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::futimens(out, times) == 0 && ::fchmod(out, st.st_mode & 0777) == 0;
    int e = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && !placeFile(temp, dest, failIfExists)) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(e);
    }
    return done(true);
}

// The diskette entry at path, looked up in its folder.
bool disketteEntry(const Location& l, Entry& entry) {
    std::string p = l.inDiskette;
    std::size_t slash = p.rfind('/');
    std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    std::string name = p.substr(slash + 1);
    std::vector<Entry> entries;
    if (name.empty() || !diskette::list(l.diskette, parent, entries)) return false;
    for (auto& e : entries)
        if (text::equalsNoCase(e.name, name)) {
            entry = e;
            return true;
        }
    return false;
}

std::string tempFile() {
    std::string t = detail::tempFolder() + "/vx-diskette-XXXXXX";
    int fd = ::mkostemp(t.data(), O_CLOEXEC);
    if (fd < 0) return {};
    ::close(fd);
    return t;
}

// A file from a medium that is not the host's (diskette, ISO) onto a host
// path: fill writes it into a new temporary file beside dest, which then
// takes dest's name; nothing is left behind when either fails.
template <class Fill>
bool fromMediumToHost(const std::string& dest, bool failIfExists, Fill fill) {
    if (!destinationAllows(dest, failIfExists)) return false;
    std::string temp = tempBeside(dest);
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return done(false);
    ::close(fd);
    errno = 0;
    bool ok = fill(temp);
    int err = errno ? errno : EIO;
    if (ok && !placeFile(temp, dest, failIfExists)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(err);
    }
    return done(true);
}

bool disketteToHost(const Location& src, const std::string& dest, bool failIfExists) {
    Entry e;
    if (!disketteEntry(src, e) || e.isDirectory) return fail(ENOENT);
    return fromMediumToHost(dest, failIfExists, [&](const std::string& temp) {
        mode_t mode = 0666 & ~static_cast<mode_t>(022);
        if (e.readOnly) mode &= ~static_cast<mode_t>(0222);
        return diskette::copyOut(src.diskette, src.inDiskette, temp) && ::chmod(temp.c_str(), mode) == 0;
    });
}

bool toDiskette(const std::string& hostSource, const Location& dest, bool failIfExists) {
    // copyIn itself refuses a directory in the way; only the keep-existing
    // mode needs a look first (every mtools run is a process of its own).
    if (failIfExists && diskette::exists(dest.diskette, dest.inDiskette)) return fail(EEXIST);
    return diskette::copyIn(dest.diskette, hostSource, dest.inDiskette) ? done(true) : fail(EIO);
}

bool isDiskette(const Location& l) { return l.where == Location::Where::Diskette; }
bool isHost(const Location& l) { return l.where == Location::Where::Host; }
bool isIso(const Location& l) { return l.where == Location::Where::Iso; }

// The entry at an ISO location (file or directory); false when the medium
// cannot be read or holds no such name.
bool isoNode(const Location& l, iso9660::Node& node) {
    iso9660::SharedVolume v(l.iso);
    return v && v->stat(l.inIso, node);
}

// An ISO file into a new file at temp (which exists, empty); a file from a
// CD is read-only.
bool isoToFile(iso9660::Volume& v, const Location& src, const std::string& temp) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return done(false);
    bool ok = v.copyTo(src.inIso, fd);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::chmod(temp.c_str(), 0444) == 0;
    return ok ? done(true) : fail(EIO);
}

bool isoToHost(const Location& src, const std::string& dest, bool failIfExists) {
    iso9660::SharedVolume v(src.iso);
    iso9660::Node node;
    if (!v || !v->stat(src.inIso, node) || node.isDirectory) return fail(ENOENT);
    // A new name is written in place (nothing is there to keep whole); it
    // is removed again when the copy fails.
    int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd >= 0) {
        bool ok = v->copyTo(src.inIso, fd) && ::fchmod(fd, 0444) == 0;
        ok = ::close(fd) == 0 && ok;
        if (ok) return done(true);
        ::unlink(dest.c_str());
        return fail(EIO);
    }
    if (errno != EEXIST) return done(false);
    return fromMediumToHost(dest, failIfExists, [&](const std::string& temp) { return isoToFile(*v, src, temp); });
}

// In name order, as an NTFS listing comes: "." and ".." first, then without
// regard to case.
void sortByName(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
        if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
        std::string la = text::toLower(a.name), lb = text::toLower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
}

// A name that a DOS path can carry. A host or CD name may hold a backslash
// ("..\\..\\x" on a Rock Ridge CD); joined to a path it would split there
// and lead out of the folder, so such an entry is not listed.
bool carriesAsDosName(std::string_view name) { return name.find('\\') == std::string_view::npos; }

}  // namespace

bool matchPattern(std::string_view pattern, std::string_view name) {
    if (pattern.empty() || name.empty()) return false;
    if (pattern == "*" || pattern == "*.*") return true;
    if (globNoCase(pattern, name)) return true;
    // "name.*" also finds "name" without an extension.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        globNoCase(pattern.substr(0, pattern.size() - 2), name))
        return true;
    // "*." finds the names without an extension.
    if (pattern.size() >= 2 && pattern.back() == '.' && pattern != "..")
        return name.find('.') == std::string_view::npos && globNoCase(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

bool list(std::string_view patternPath, std::vector<Entry>& out) {
    out.clear();
    std::string dir, pattern;
    splitPattern(patternPath, dir, pattern);
    if (pattern.empty()) return fail(ENOENT);
    Location l = resolve(dir);
    if (isDiskette(l)) {
        std::vector<Entry> all;
        if (!diskette::list(l.diskette, l.inDiskette, all)) return fail(ENOENT);
        for (auto& e : all)
            if (matchPattern(pattern, e.name)) out.push_back(std::move(e));
        return done(true);
    }
    if (isIso(l)) {
        iso9660::SharedVolume v(l.iso);
        std::vector<iso9660::Node> nodes;
        if (!v || !v->list(l.inIso, nodes)) return fail(ENOENT);
        // A CD's subdirectory lists "." and ".." as a Windows listing has them; its root does not.
        if (l.inIso != "/")
            for (const char* dot : {".", ".."})
                if (matchPattern(pattern, dot)) out.push_back({dot, true, 0, true});
        for (auto& n : nodes)
            if (carriesAsDosName(n.name) && matchPattern(pattern, n.name))
                out.push_back({std::move(n.name), n.isDirectory, n.size, true});
        sortByName(out);
        return done(true);
    }
    if (!isHost(l)) return fail(ENOENT);
    DIR* d = ::opendir(l.hostPath.c_str());
    if (!d) return done(false);
    int dfd = ::dirfd(d);
    while (dirent* de = ::readdir(d)) {
        std::string_view name = de->d_name;
        if (!carriesAsDosName(name) || !matchPattern(pattern, name)) continue;
        Entry e;
        e.name = std::string(name);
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

bool copyFile(std::string_view source, std::string_view destination, bool failIfExists) {
    Location s = resolve(source);
    Location d = resolve(destination);
    if (isIso(d)) return fail(EROFS);
    if (isIso(s)) {
        if (isHost(d)) return isoToHost(s, d.hostPath, failIfExists);
        if (!isDiskette(d)) return fail(ENOENT);
        std::string temp = tempFile();
        if (temp.empty()) return done(false);
        bool ok;
        {
            iso9660::SharedVolume v(s.iso);
            ok = v ? isoToFile(*v, s, temp) : fail(ENOENT);
        }
        ok = ok && toDiskette(temp, d, failIfExists);
        int e = t_lastError;
        ::unlink(temp.c_str());
        return ok ? done(true) : fail(e ? e : EIO);
    }
    if (!isHost(s) && !isDiskette(s)) return fail(ENOENT);
    if (!isHost(d) && !isDiskette(d)) return fail(ENOENT);
    if (isHost(s) && isHost(d)) return hostToHost(s.hostPath, d.hostPath, failIfExists);
    if (isDiskette(s) && isHost(d)) return disketteToHost(s, d.hostPath, failIfExists);
    if (isHost(s)) return toDiskette(s.hostPath, d, failIfExists);
    // Diskette to diskette, through a local copy.
    std::string temp = tempFile();
    if (temp.empty()) return done(false);
    bool ok = diskette::copyOut(s.diskette, s.inDiskette, temp) && toDiskette(temp, d, failIfExists);
    int e = t_lastError;
    ::unlink(temp.c_str());
    return ok ? done(true) : fail(e ? e : EIO);
}

bool sameHostFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool copyFileToHost(std::string_view source, const std::string& hostDestination, bool failIfExists) {
    Location s = resolve(source);
    if (isHost(s)) return copyHostFile(s.hostPath, hostDestination, failIfExists);
    if (isIso(s)) return isoToHost(s, hostDestination, failIfExists);
    if (isDiskette(s)) return disketteToHost(s, hostDestination, failIfExists);
    return fail(ENOENT);
}

bool copyHostFile(const std::string& hostSource, const std::string& hostDestination, bool failIfExists) {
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
    bool ok = copyData(in, out);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::futimens(out, times) == 0 && ::fchmod(out, st.st_mode & 0777) == 0;
    int e = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(hostDestination.c_str());
        return fail(e);
    }
    return done(true);
}

bool setNormalAttributes(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) {
        bool isDir = false;
        if (!diskette::exists(l.diskette, l.inDiskette, &isDir)) return fail(ENOENT);
        return diskette::setReadOnly(l.diskette, l.inDiskette, false) ? done(true) : fail(EIO);
    }
    if (!isHost(l)) return fail(ENOENT);
    struct stat st {};
    if (::stat(l.hostPath.c_str(), &st) != 0) return done(false);
    if (writable(st)) return done(true);
    return done(::chmod(l.hostPath.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0);
}

bool deleteFile(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) {
        bool isDir = false;
        if (!diskette::exists(l.diskette, l.inDiskette, &isDir) || isDir) return fail(ENOENT);
        return diskette::removeFile(l.diskette, l.inDiskette) ? done(true) : fail(EIO);
    }
    if (!isHost(l)) return fail(ENOENT);
    struct stat st {};
    if (::lstat(l.hostPath.c_str(), &st) != 0) return done(false);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    // A read-only file is not deleted (its attributes are set to normal first).
    if (!S_ISLNK(st.st_mode) && !writable(st)) return fail(EACCES);
    return done(withWritableParent(l.hostPath, ::unlink));
}

bool createDirectory(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) return diskette::makeDirectory(l.diskette, l.inDiskette) ? done(true) : fail(EEXIST);
    if (!isHost(l)) return fail(ENOENT);
    return done(::mkdir(l.hostPath.c_str(), 0777) == 0);
}

bool removeDirectory(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) return diskette::removeDirectory(l.diskette, l.inDiskette) ? done(true) : fail(EIO);
    if (!isHost(l)) return fail(ENOENT);
    return done(withWritableParent(l.hostPath, ::rmdir));
}

bool linkLeavesFolder(std::string_view path) {
    Location l = resolve(path);
    return isHost(l) && detail::linkLeavesFolder(l.hostPath);
}

bool changeTime(std::string_view path, std::int64_t& ns) {
    ns = 0;
    Location l = resolve(path);
    if (!isHost(l)) return fail(ENOENT);
    struct stat st {};
    if (::lstat(l.hostPath.c_str(), &st) != 0) return done(false);
    ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return done(true);
}

std::int64_t changeClock() {
    // A change is stamped with the coarse clock or, where the kernel stamps
    // finely, with the precise one; either is at most the precise clock read
    // after it.
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool createNewFile(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) return diskette::createNewFile(l.diskette, l.inDiskette) ? done(true) : fail(EEXIST);
    if (!isHost(l)) return fail(ENOENT);
    int fd = ::open(l.hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return done(false);
    ::close(fd);
    return done(true);
}

bool canOpenForReading(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) {
        bool isDir = false;
        if (!diskette::exists(l.diskette, l.inDiskette, &isDir)) return fail(ENOENT);
        return isDir ? fail(EISDIR) : done(true);
    }
    if (isIso(l)) {
        iso9660::Node node;
        if (!isoNode(l, node)) return fail(ENOENT);
        return node.isDirectory ? fail(EISDIR) : done(true);
    }
    if (!isHost(l)) return fail(ENOENT);
    // Without blocking: a named pipe would otherwise hold the test until a
    // writer opens it.
    int fd = ::open(l.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return done(false);
    struct stat st {};
    bool isFile = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return isFile ? done(true) : fail(EISDIR);
}

bool canOpenForReadingAndWriting(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) {
        Entry e;
        if (!disketteEntry(l, e) || e.isDirectory) return fail(ENOENT);
        return e.readOnly ? fail(EACCES) : done(true);
    }
    if (isIso(l)) {
        iso9660::Node node;
        return isoNode(l, node) ? fail(EROFS) : fail(ENOENT);
    }
    if (!isHost(l)) return fail(ENOENT);
    struct stat st {};
    if (::stat(l.hostPath.c_str(), &st) != 0) return done(false);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!writable(st)) return fail(EACCES);
    int fd = ::open(l.hostPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return done(false);
    ::close(fd);
    return done(true);
}

bool directoryExists(std::string_view path) {
    Location l = resolve(path);
    if (isDiskette(l)) {
        bool isDir = false;
        if (!diskette::exists(l.diskette, l.inDiskette, &isDir)) return fail(ENOENT);
        return isDir ? done(true) : fail(ENOTDIR);
    }
    if (isIso(l)) {
        iso9660::Node node;
        if (!isoNode(l, node)) return fail(ENOENT);
        return node.isDirectory ? done(true) : fail(ENOTDIR);
    }
    if (!isHost(l)) return fail(ENOENT);
    DIR* d = ::opendir(l.hostPath.c_str());
    if (!d) return done(false);
    ::closedir(d);
    return done(true);
}

bool freeBytes(std::string_view path, std::uint64_t& bytes) {
    bytes = 0;
    Location l = resolve(path);
    if (isDiskette(l)) return diskette::freeBytes(l.diskette, bytes) ? done(true) : fail(EIO);
    if (isIso(l)) return iso9660::isFileSystem(l.iso) ? done(true) : fail(ENOENT);  // a CD has no room
    if (!isHost(l)) return fail(ENOENT);
    // The volume of the nearest folder that exists.
    std::string p = l.hostPath;
    struct statvfs vs {};
    while (::statvfs(p.c_str(), &vs) != 0) {
        if (errno != ENOENT || p == "/" || p.empty()) return done(false);
        p = parentOf(p);
    }
    bytes = static_cast<std::uint64_t>(vs.f_bavail) * static_cast<std::uint64_t>(vs.f_frsize);
    return done(true);
}

int lastError() { return t_lastError; }

Reader::~Reader() { close(); }

bool Reader::open(std::string_view path) {
    close();
    Location l = resolve(path);
    if (isDiskette(l)) {
        // A diskette file is read from a local copy, which is gone once closed.
        temp_ = tempFile();
        if (temp_.empty()) return done(false);
        bool isDir = false;
        if (!diskette::exists(l.diskette, l.inDiskette, &isDir) || isDir ||
            !diskette::copyOut(l.diskette, l.inDiskette, temp_)) {
            ::unlink(temp_.c_str());
            temp_.clear();
            return fail(ENOENT);
        }
        fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        int e = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        return fd_ >= 0 ? done(true) : fail(e);
    }
    if (isIso(l)) {
        // Read from a local copy too, gone once closed.
        std::string temp = tempFile();
        if (temp.empty()) return done(false);
        iso9660::SharedVolume v(l.iso);
        iso9660::Node node;
        bool ok = v && v->stat(l.inIso, node) && !node.isDirectory && isoToFile(*v, l, temp);
        if (ok) fd_ = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        int e = errno;
        ::unlink(temp.c_str());
        if (!ok) return fail(ENOENT);
        return fd_ >= 0 ? done(true) : fail(e);
    }
    if (!isHost(l)) return fail(ENOENT);
    fd_ = ::open(l.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return done(false);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        close();
        return fail(EISDIR);
    }
    return done(true);
}

bool Reader::size(std::uint64_t& bytes) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

long Reader::read(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    for (;;) {
        ssize_t r = ::read(fd_, buf, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) t_lastError = errno;
        return static_cast<long>(r);
    }
}

void Reader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Writer::~Writer() { close(); }

bool Writer::create(std::string_view path) {
    close();
    Location l = resolve(path);
    if (!isHost(l)) return fail(ENOENT);
    struct stat st {};
    if (::stat(l.hostPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (!writable(st)) return fail(EACCES);
    }
    fd_ = ::open(l.hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return done(fd_ >= 0);
}

long Writer::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    const char* p = static_cast<const char*>(buf);
    std::size_t doneBytes = 0;
    while (doneBytes < n) {
        ssize_t w = ::write(fd_, p + doneBytes, n - doneBytes);
        if (w < 0) {
            if (errno == EINTR) continue;
            t_lastError = errno;
            return doneBytes ? static_cast<long>(doneBytes) : -1;
        }
        doneBytes += static_cast<std::size_t>(w);
    }
    return static_cast<long>(doneBytes);
}

bool Writer::finish() {
    if (fd_ < 0) return fail(EBADF);
    const int fd = fd_;
    fd_ = -1;
    return done(::close(fd) == 0);
}

void Writer::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool TempFile::create() {
    if (!path_.empty()) return true;
    path_ = tempFile();
    return !path_.empty();
}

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

}  // namespace platform::files

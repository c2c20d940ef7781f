/*
 * Picks the medium that serves a location, gives every operation a default refusal, and holds the
 * copy and replace steps that media can share. Callers get a medium from mediumOf and call it.
 * Results pass through done or fail, which keep an error number per thread for lastErrorValue to
 * read after a false return. New files are built under a temporary name in the destination's
 * folder and renamed into place, so a failed fill leaves an existing destination as it was.
 */
#include "medium.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/pattern.h"
#include "platform/text.h"

namespace platform::files {

namespace {

// One per thread, so calls running at the same time don't overwrite each other's error.
thread_local int t_lastError = 0;

// A name that a DOS path can carry. A host or CD name may hold a backslash
// ("..\\..\\x" on a Rock Ridge CD); joined to a path it would split there
// and lead out of the folder, so such an entry is not listed.
bool carriesAsDosName(std::string_view name) { return name.find('\\') == std::string_view::npos; }

}  // namespace

// A refused name is recorded before the pattern is looked at, so refused_ also gets names that the
// pattern would not have matched.
bool ListFilter::admits(std::string_view name) const {
    // A listing's own "." and ".." entries.
    if (name == "." || name == "..") return matchPattern(pattern_, name);
    if (!carriesAsDosName(name) || !nameIsSafe(name)) {
        if (refused_) refused_->emplace_back(name);
        return false;
    }
    return matchPattern(pattern_, name);
}

// On failure the first nonzero value of err, errno and EIO is kept, so a failure never reads as 0.
// Call it before anything else can change errno when err is left out.
bool done(bool ok, int err) {
    t_lastError = ok ? 0 : (err ? err : (errno ? errno : EIO));
    return ok;
}

// Sets errno as well, because throughTempBeside reads errno, not the thread's value, after its
// fill function returns.
bool fail(int err) {
    errno = err;
    return done(false, err);
}

void setLastError(int err) { t_lastError = err; }

int lastErrorValue() { return t_lastError; }

const Medium& mediumOf(const Location& at) {
    static const Medium nowhere;
    switch (at.where) {
    case Location::Where::Host: return hostFolder();
    case Location::Where::Iso: return isoVolume();
    case Location::Where::Diskette: return fatDiskette();
    case Location::Where::Invalid: break;
    }
    return nowhere;
}

// A medium without an operation holds no such name.
bool Medium::list(const Location&, const ListFilter&, std::vector<Entry>&) const { return fail(ENOENT); }
bool Medium::copyOut(const Location&, const std::string&, bool) const { return fail(ENOENT); }
bool Medium::copyIn(const Medium&, const Location&, const Location&, bool) const { return fail(ENOENT); }
bool Medium::localFile(const Location&, TempFile&, std::string&) const { return fail(ENOENT); }
bool Medium::setNormalAttributes(const Location&) const { return fail(ENOENT); }
bool Medium::deleteFile(const Location&) const { return fail(ENOENT); }
bool Medium::createDirectory(const Location&) const { return fail(ENOENT); }
bool Medium::removeDirectory(const Location&) const { return fail(ENOENT); }
bool Medium::createNewFile(const Location&) const { return fail(ENOENT); }
bool Medium::createForWriting(const Location&, int&) const { return fail(ENOENT); }
bool Medium::canOpenForReading(const Location&) const { return fail(ENOENT); }
bool Medium::canOpenForReadingAndWriting(const Location&) const { return fail(ENOENT); }
bool Medium::directoryExists(const Location&) const { return fail(ENOENT); }
bool Medium::freeBytes(const Location&, std::uint64_t&) const { return fail(ENOENT); }
// A plain answer and not a failure, so the last error stays untouched.
bool Medium::linkLeavesFolder(const Location&) const { return false; }
bool Medium::changeTime(const Location&, std::int64_t&) const { return fail(ENOENT); }

// Gets the file's bytes through localFile, then streams them to out. EINVAL from localFile is how
// a medium reports something that is no regular file. readOnly is written only once the source has
// proved regular.
CopyOutcome Medium::copyToDescriptor(const Location& at, int out, bool* readOnly) const {
    TempFile copy;
    std::string file;
    if (!localFile(at, copy, file)) return lastErrorValue() == EINVAL ? CopyOutcome::NotRegular : CopyOutcome::ReadFailed;
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; O_NOFOLLOW makes it fail on
    // a symbolic link. The type is checked on the open descriptor, so the file checked is the file
    // read.
    int in = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        done(false);
        return CopyOutcome::ReadFailed;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        fail(EINVAL);
        return CopyOutcome::NotRegular;
    }
    if (readOnly) *readOnly = (st.st_mode & S_IWUSR) == 0;
    const CopyOutcome r = copyDescriptor(in, out);
    ::close(in);
    return r;
}

// Lets the kernel copy up to 1 GiB per call and falls back to read and write on an error. The null
// offsets make each call advance both descriptors, so the fallback goes on where the kernel copy
// stopped.
CopyOutcome copyDescriptor(int in, int out) {
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) {
            done(true);
            return CopyOutcome::Copied;
        }
        if (n > 0) continue;
        if (errno == EINTR) continue;
        break;  // whichever side failed, the reads and writes below find it out
    }
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            done(false);
            return CopyOutcome::ReadFailed;
        }
        if (r == 0) {
            done(true);
            return CopyOutcome::Copied;
        }
        // write may take fewer bytes than asked: of 65536, if 40000 go out, the next round sends
        // the remaining 25536 from offset 40000.
        for (ssize_t off = 0; off < r;) {
            ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(r - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                done(false);
                return CopyOutcome::WriteFailed;
            }
            off += w;
        }
    }
}

// "." and ".." come first, then names without regard to case. Names equal in lower case fall back
// to their exact spelling, so "README" precedes "Readme" and the order doesn't depend on the
// input's.
void sortByName(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
        if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
        std::string la = text::toLower(a.name), lb = text::toLower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
}

// "/a/b.txt" gives "/a/.b.txt.XXXXXX", "/b" gives "/.b.XXXXXX" and "b.txt" gives
// "./.b.txt.XXXXXX". Staying in the same folder matters because rename cannot cross file systems.
std::string tempBeside(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = path.substr(path.rfind('/') + 1);
    return (dir == "/" ? std::string() : dir) + "/." + base + ".XXXXXX";
}

// Leaves the reason for a failure in errno only; the caller records it.
bool placeFile(const std::string& temp, const std::string& dest, bool noReplace) {
    if (!noReplace) return ::rename(temp.c_str(), dest.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, EEXIST among them, are final; only a missing flag or system call leads to the
    // link.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name.
    if (::link(temp.c_str(), dest.c_str()) != 0) return false;
    ::unlink(temp.c_str());
    return true;
}

// Looks at the name itself, not at a link's target. The write bit has to be tested here, since
// rename needs write permission on the folder and would replace a read-only file.
bool destinationAllows(const std::string& dest, bool failIfExists) {
    struct stat st {};
    if (::lstat(dest.c_str(), &st) != 0) return true;
    if (failIfExists) return fail(EEXIST);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if ((st.st_mode & S_IWUSR) == 0) return fail(EACCES);
    return true;
}

// fill gets the path of an existing empty file and must leave its reason in errno when it returns
// false.
bool throughTempBeside(const std::string& dest, bool failIfExists,
                       const std::function<bool(const std::string& temp)>& fill) {
    if (!destinationAllows(dest, failIfExists)) return false;
    std::string temp = tempBeside(dest);
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return done(false);
    ::close(fd);
    // Clears leftovers, so that a fill failing without setting errno is reported as EIO.
    errno = 0;
    bool ok = fill(temp);
    int err = errno ? errno : EIO;
    if (ok && !placeFile(temp, dest, failIfExists)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        // err was saved before unlink, which may change errno.
        return fail(err);
    }
    return done(true);
}

}  // namespace platform::files

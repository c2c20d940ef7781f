/*
 * Carries out file operations on DOS paths. Each path becomes a Resolved, which pairs a medium
 * with a place in it, and the medium does the work, so callers need not know what kind of drive a
 * path leads to. Reader and Writer each own one descriptor, closed by their destructor and before
 * they open another file. Results come back as return values, with the reason for many failures
 * kept for lastError.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "medium.h"
#include "platform/diskette.h"
#include "platform/dospath.h"

namespace platform::files {

namespace {

// Cuts after the last separator: "C:\X\*.TXT" gives the folder "C:\X\" and the pattern "*.TXT". A
// bare "*.TXT" gets the folder ".", and "A:*.*" is split after the colon, since it has no
// separator to cut at.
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

}  // namespace

bool nameIsSafe(std::string_view name) {
    // Read as unsigned, because bytes from 0x80 up would be negative in a signed char and be
    // refused as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    // Trailing blanks and dots do not count in a DOS name: what is left of
    // ".. " or "..." must still be a name.
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '.')) --end;
    // An empty name is refused here as well, as end is then 0 from the start.
    return end > 0;
}

bool list(std::string_view patternPath, std::vector<Entry>& out, std::vector<std::string>* refused) {
    // Both lists are emptied before anything can fail, so results of an earlier call never remain.
    out.clear();
    if (refused) refused->clear();
    std::string dir, pattern;
    splitPattern(patternPath, dir, pattern);
    // A path that ends in a separator, or is just "A:", names no files to look for.
    if (pattern.empty()) return fail(ENOENT);
    const Resolved d(dir);
    return d.medium.list(d.at, ListFilter(pattern, refused), out);
}

CopyOutcome copyToDescriptor(std::string_view source, int out, bool* readOnly) {
    const Resolved r(source);
    return r.medium.copyToDescriptor(r.at, out, readOnly);
}

bool copyFile(std::string_view source, std::string_view destination, bool failIfExists) {
    const Resolved s(source), d(destination);
    // The destination's medium does the copying and is handed the source's medium, so the two
    // paths may lie on different kinds of drive.
    return d.medium.copyIn(s.medium, s.at, d.at, failIfExists);
}

bool copyHostFile(const std::string& hostSource, const std::string& hostDestination, bool failIfExists) {
    return copyHostToHost(hostSource, hostDestination, failIfExists);
}

// Compares device and inode, so two spellings of a path, a hard link or a symbolic link to the
// same file all count as the same. If either file is missing or either path is empty the answer is
// false.
bool sameHostFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool copyFileToHost(std::string_view source, const std::string& hostDestination, bool failIfExists) {
    // Only the source is a DOS path; the destination is passed on as a host path.
    const Resolved s(source);
    return s.medium.copyOut(s.at, hostDestination, failIfExists);
}

bool setNormalAttributes(std::string_view path) {
    const Resolved r(path);
    return r.medium.setNormalAttributes(r.at);
}

bool deleteFile(std::string_view path) {
    const Resolved r(path);
    return r.medium.deleteFile(r.at);
}

bool createDirectory(std::string_view path) {
    const Resolved r(path);
    return r.medium.createDirectory(r.at);
}

bool removeDirectory(std::string_view path) {
    const Resolved r(path);
    return r.medium.removeDirectory(r.at);
}

bool linkLeavesFolder(std::string_view path) {
    const Resolved r(path);
    return r.medium.linkLeavesFolder(r.at);
}

bool changeTime(std::string_view path, std::int64_t& ns) {
    // Set first, so that a failure does not leave the caller's old value behind.
    ns = 0;
    const Resolved r(path);
    return r.medium.changeTime(r.at, ns);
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
    const Resolved r(path);
    return r.medium.createNewFile(r.at);
}

bool canOpenForReading(std::string_view path) {
    const Resolved r(path);
    return r.medium.canOpenForReading(r.at);
}

bool canOpenForReadingAndWriting(std::string_view path) {
    const Resolved r(path);
    return r.medium.canOpenForReadingAndWriting(r.at);
}

bool directoryExists(std::string_view path) {
    const Resolved r(path);
    return r.medium.directoryExists(r.at);
}

bool freeBytes(std::string_view path, std::uint64_t& bytes) {
    bytes = 0;
    const Resolved r(path);
    return r.medium.freeBytes(r.at, bytes);
}

int lastError() { return lastErrorValue(); }

Reader::~Reader() { close(); }

bool Reader::open(std::string_view path, bool regularOnly) {
    // Also makes a failed open leave the Reader closed rather than on its previous file.
    close();
    const Resolved r(path);
    // A file of another medium is read from a local copy, gone once opened.
    TempFile copy;
    std::string file;
    if (!r.medium.localFile(r.at, copy, file)) return false;
    // With regularOnly, O_NONBLOCK keeps the open from waiting for the other end of a pipe,
    // O_NOFOLLOW refuses a symbolic link as the last name, and O_NOCTTY keeps a terminal from
    // becoming the controlling one. Reads of a regular file are not affected by these flags.
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK | O_NOFOLLOW | O_NOCTTY : 0));
    if (fd_ < 0) return done(false);
    struct stat st {};
    // Opening a folder read-only succeeds on the host, so it has to be turned away here. The test
    // is on the descriptor, not the path, and so concerns the very file that will be read.
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        close();
        return fail(EISDIR);
    }
    if (regularOnly && !S_ISREG(st.st_mode)) {
        close();
        return fail(EINVAL);
    }
    return done(true);
}

// On failure bytes keeps its old value and the last error is not set.
bool Reader::size(std::uint64_t& bytes) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Makes one successful read at most, so the result can be less than n before the end of the file;
// 0 means the end. A caller that needs n bytes has to loop.
long Reader::read(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    for (;;) {
        ssize_t r = ::read(fd_, buf, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) setLastError(errno);
        return static_cast<long>(r);
    }
}

void Reader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Writer::~Writer() { close(); }

bool Writer::create(std::string_view path) {
    close();
    const Resolved r(path);
    return r.medium.createForWriting(r.at, fd_);
}

long Writer::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    const char* p = static_cast<const char*>(buf);
    std::size_t doneBytes = 0;
    // A write may take only part of the data, so the loop goes on from where it stopped.
    while (doneBytes < n) {
        ssize_t w = ::write(fd_, p + doneBytes, n - doneBytes);
        if (w < 0) {
            if (errno == EINTR) continue;
            setLastError(errno);
            // If 60 of 100 bytes went out before the error, the result is 60 and not -1, with the
            // last error set. The caller must therefore compare the result with n.
            return doneBytes ? static_cast<long>(doneBytes) : -1;
        }
        doneBytes += static_cast<std::size_t>(w);
    }
    return static_cast<long>(doneBytes);
}

// Reports an error that shows only at the close, such as a delayed write failure on a network file
// system. close and the destructor drop that error, so a caller that needs to know must call this.
bool Writer::finish() {
    if (fd_ < 0) return fail(EBADF);
    const int fd = fd_;
    // Cleared before the close, so the destructor cannot close the number again. Linux frees the
    // descriptor even when close fails, and another thread may already have been given it.
    fd_ = -1;
    return done(::close(fd) == 0);
}

void Writer::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

DisketteRead::DisketteRead(char drive) {
    // The root of the drive is resolved, "A:\" for 'A', just to learn which diskette is in it. For
    // a drive of another kind, or one without a diskette, read_ stays empty and the object does
    // nothing.
    const Location l = resolve(std::string(1, drive) + ":\\");
    if (l.where == Location::Where::Diskette) read_ = std::make_unique<diskette::WholeRead>(l.diskette);
}

DisketteRead::~DisketteRead() = default;

}  // namespace platform::files

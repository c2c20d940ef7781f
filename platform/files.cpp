#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "medium.h"
#include "platform/dospath.h"
#include "platform/text.h"

namespace platform::files {

namespace {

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

// A name that a DOS path can carry. A host or CD name may hold a backslash
// ("..\\..\\x" on a Rock Ridge CD); joined to a path it would split there
// and lead out of the folder, so such an entry is not listed.
bool carriesAsDosName(std::string_view name) { return name.find('\\') == std::string_view::npos; }

}  // namespace

bool ListFilter::admits(std::string_view name) const {
    return carriesAsDosName(name) && matchPattern(pattern_, name);
}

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
    const Resolved d(dir);
    return d.medium.list(d.at, ListFilter(pattern), out);
}

bool copyFile(std::string_view source, std::string_view destination, bool failIfExists) {
    const Resolved s(source), d(destination);
    return d.medium.copyIn(s.medium, s.at, d.at, failIfExists);
}

bool copyFileToHost(std::string_view source, const std::string& hostDestination, bool failIfExists) {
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

bool Reader::open(std::string_view path) {
    close();
    const Resolved r(path);
    // A file of another medium is read from a local copy, gone once opened.
    TempFile copy;
    std::string file;
    if (!r.medium.localFile(r.at, copy, file)) return false;
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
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
    while (doneBytes < n) {
        ssize_t w = ::write(fd_, p + doneBytes, n - doneBytes);
        if (w < 0) {
            if (errno == EINTR) continue;
            setLastError(errno);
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

}  // namespace platform::files

#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dospath.h"
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/profilecache.h"

namespace platform::profile {

namespace {

using detail::IniDocument;

template <typename Use>
void withDocument(std::string_view file, Use&& use) {
    Host::current().profileCache().withDocument(file, use);
}

std::string_view cutDefault(std::string_view def) {
    // As Windows does, the default loses its trailing blanks.
    while (!def.empty() && detail::isBlank(def.back())) def.remove_suffix(1);
    return def;
}

// The umask, read without changing it (umask(2) would race with other threads).
mode_t currentUmask() {
    std::string status;
    if (detail::readWholeFile("/proc/self/status", status)) {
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
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Replaces path by data: a temporary file in the same directory, flushed to
// the disk, then renamed over it, so that the file is either the old or the
// new one whatever happens.
bool replaceFile(const std::string& path, const std::string& data, const struct stat* old) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmpl = (dir == "/" ? std::string() : dir) + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    mode_t mode = old ? (old->st_mode & 07777) : (0666 & ~currentUmask());
    bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0;
    if (ok && old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        // Keep the owner where we may (as root); a failure leaves ours.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {}
    }
    ok = ok && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        errno = e;
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace

std::string readString(std::string_view file, std::string_view section, std::string_view key, std::string_view def,
                       std::size_t size) {
    std::string out;
    if (size == 0) return out;
    withDocument(file, [&](const IniDocument* doc) {
        const IniDocument::Entry* e = doc ? doc->entry(section, key) : nullptr;
        std::string_view v = e ? detail::unquote(e->value) : cutDefault(def);
        out.assign(v.substr(0, size - 1));
    });
    return out;
}

std::size_t readString(std::string_view file, std::string_view section, std::string_view key, std::string_view def,
                       char* buf, std::size_t size) {
    if (!buf || size == 0) return 0;
    std::size_t n = 0;
    withDocument(file, [&](const IniDocument* doc) {
        const IniDocument::Entry* e = doc ? doc->entry(section, key) : nullptr;
        std::string_view v = e ? detail::unquote(e->value) : cutDefault(def);
        n = v.size() < size - 1 ? v.size() : size - 1;
        if (n) std::memcpy(buf, v.data(), n);
    });
    buf[n] = '\0';
    return n;
}

int readInt(std::string_view file, std::string_view section, std::string_view key, int def) {
    char buf[260];
    std::size_t n = readString(file, section, key, "", buf, sizeof buf);
    if (n == 0) return def;
    std::size_t i = 0;
    bool negative = false;
    if (buf[i] == '-' || buf[i] == '+') negative = buf[i++] == '-';
    long long v = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        v = v * 10 + (buf[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

bool writeString(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
    std::string_view sec = detail::trimBlanks(section);
    std::string_view k = detail::trimBlanks(key);
    if (sec.empty() || k.empty()) return false;
    // A value is one line: a line break in it would make keys of its own.
    std::size_t brk = value.find_first_of("\r\n");
    if (brk != std::string_view::npos) value = value.substr(0, brk);

    std::string path = platform::hostPath(file);
    if (path.empty()) return false;
    // Write through a symbolic link to the file it names.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }

    std::lock_guard<std::mutex> writeLock([]() -> std::mutex& {
        static std::mutex m;
        return m;
    }());
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    std::shared_ptr<const IniDocument> doc;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return false;
        // A read-only file stays as it is, even for a user whom the system
        // would let write it.
        if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
            errno = EACCES;
            return false;
        }
        std::string text;
        if (!detail::readWholeFile(path, text)) return false;
        doc = detail::parseIni(std::move(text));
    } else {
        doc = detail::parseIni(std::string());
    }
    std::string updated = detail::iniWithValue(*doc, sec, k, value);
    if (!replaceFile(path, updated, exists ? &st : nullptr)) return false;
    // Our own entries go at once, whatever events are still on their way.
    Host::current().profileCache().forgetFile(path, exists ? &st : nullptr);
    return true;
}

}  // namespace platform::profile

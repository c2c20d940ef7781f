#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "ini.h"
#include "platform/contained.h"
#include "platform/dospath.h"
#include "platform/host.h"
#include "platform/text.h"
#include "profilecache.h"
#include "replace.h"

namespace platform::profile {

namespace {

using detail::IniDocument;

template <typename Use>
void withDocument(std::string_view file, Use&& use) {
    Host::current().profileCache().withDocument(file, use);
}

// A temporary file older than this is no write's that is still running.
constexpr long kStaleTemporarySeconds = 60;

std::string_view cutDefault(std::string_view def) {
    // As Windows does, the default loses its trailing blanks.
    while (!def.empty() && detail::isBlank(def.back())) def.remove_suffix(1);
    return def;
}

// n when name is base followed by the decimal digits of n (no leading
// zero) and then the end or, with dotted, a "."; 0 otherwise.
int indexOf(std::string_view name, std::string_view base, bool dotted) {
    if (name.size() <= base.size() || !text::equalsNoCase(name.substr(0, base.size()), base)) return 0;
    std::size_t i = base.size();
    if (name[i] < '1' || name[i] > '9') return 0;
    long long n = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        if ((n = n * 10 + (name[i] - '0')) > INT_MAX) return 0;
    if (i < name.size() && !(dotted && name[i] == '.')) return 0;
    return static_cast<int>(n);
}

}  // namespace

int highestIndexedKey(std::string_view file, std::string_view section, std::string_view base) {
    int highest = 0;
    withDocument(file, [&](const IniDocument* doc) {
        const IniDocument::Section* sec = doc ? doc->section(section) : nullptr;
        if (!sec) return;
        for (const auto* e = doc->begin(*sec); e != doc->end(*sec); ++e)
            highest = std::max(highest, indexOf(e->key, base, false));
    });
    return highest;
}

int highestIndexedSection(std::string_view file, std::string_view base) {
    int highest = 0;
    withDocument(file, [&](const IniDocument* doc) {
        if (!doc) return;
        for (const auto& sec : doc->sections) highest = std::max(highest, indexOf(sec.name, base, true));
    });
    return highest;
}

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
    return detail::wholeNumber(std::string_view(buf, n));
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
    // A link may lead to another file of its own folder, never out of it: the
    // folder may be a share that others can write. Where a link leads is
    // judged once it was followed, and the file it led to is written by that
    // name, so that a link turned around meanwhile is not written through.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        const bool leaves = detail::resolvedLeavesFolder(path, real);
        if (!leaves) path = real;
        std::free(real);
        if (leaves) {
            errno = EACCES;
            return false;
        }
    } else if (detail::linkLeavesFolder(path)) {
        errno = EACCES;
        return false;
    }

    std::lock_guard<std::mutex> writeLock([]() -> std::mutex& {
        static std::mutex m;
        return m;
    }());
    struct stat st {};
    // Not followed any more: a link in the file's place (one that leads
    // nowhere, or one put there since) is replaced, never read or written through.
    bool exists = ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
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
        if (!contained::readRegularFile(path, text, contained::kTextFileLimit)) return false;
        doc = detail::parseIni(std::move(text));
    } else {
        doc = detail::parseIni(std::string());
    }
    std::string updated = detail::iniWithValue(*doc, sec, k, value);
    // What an earlier write killed half-way left beside the file.
    detail::removeStaleTemporaries(path, kStaleTemporarySeconds);
    if (!detail::replaceFile(path, updated, exists ? &st : nullptr)) return false;
    // Our own entries go at once, whatever events are still on their way.
    Host::current().profileCache().forgetFile(path, exists ? &st : nullptr);
    return true;
}

ReadBatch::ReadBatch() : previous_(Host::current().profileCache().beginBatch()) {}

ReadBatch::~ReadBatch() { Host::current().profileCache().endBatch(previous_); }

}  // namespace platform::profile

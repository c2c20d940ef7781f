#include "vellox/images/ImageFiles.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/worker.h"
#include "ui/framework.h"

namespace imagefiles {

namespace {

// A tree deeper than this is not descended: a directory link that points
// back up would otherwise be followed for ever (a path of the programs
// cannot be longer than 259 characters, so no real medium comes near it).
constexpr int kMaxDepth = 64;

bool endsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

// The host folders of a tree copy's source (empty for a CD image or a
// diskette) and destination, and the names the destination holds already
// (without regard to case).
struct HostFolders {
    std::string source, destination;
    std::unordered_set<std::string> taken;
    bool ok = false;

    void prepare(const std::string& dosSource, const std::string& dosDestination) {
        source = platform::hostPath(dosSource);
        destination = platform::hostPath(dosDestination);
        std::vector<platform::files::Entry> existing;
        ok = !destination.empty() && platform::files::list(dosDestination + "\\*.*", existing);
        for (const auto& e : existing) taken.insert(platform::text::toLower(e.name));
        while (source.size() > 1 && source.back() == '/') source.pop_back();
        while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
    }
    bool usable(const std::string& name) const { return ok && taken.count(platform::text::toLower(name)) == 0; }
    // A listed file onto its new name in the destination.
    bool copy(const std::string& dosFrom, const std::string& name) const {
        const std::string to = destination + "/" + name;
        return source.empty() ? platform::files::copyFileToHost(dosFrom, to, false)
                              : platform::files::copyHostFile(source + "/" + name, to, false);
    }
};

void copyTreeAt(const std::string& source, const std::string& destination, bool systemCopy, bool subdirectories,
                const CopyControl& ctl, int depth) {
    if (stopSeen(ctl) || writeFailed(ctl)) return;
    const std::string base = endsWithSeparator(source) ? source : source + "\\";
    std::vector<platform::files::Entry> entries;
    if (!platform::files::list(base + "*.*", entries)) return;
    // Both folders on the host: they are resolved once here, and each file
    // goes by the exact name just listed, unless the destination holds that
    // name already in some case (then the copy finds and replaces it).
    HostFolders host;
    if (systemCopy) host.prepare(base, destination);
    for (const auto& e : entries) {
        if (isDotEntry(e.name)) continue;
        const std::string from = base + e.name;
        const std::string to = destination + "\\" + e.name;
        if (e.isDirectory) {
            if (!subdirectories || depth >= kMaxDepth) continue;
            createImageDirectory(to, ctl);
            copyTreeAt(from, to, systemCopy, subdirectories, ctl, depth + 1);
            if (writeFailed(ctl)) return;
            continue;
        }
        if (stopSeen(ctl)) return;
        if (systemCopy) {
            const bool copied =
                host.usable(e.name) ? host.copy(from, e.name) : platform::files::copyFile(from, to, false);
            if (copied && ctl.resetAttributes) platform::files::setNormalAttributes(to);
            if (!copied) noteWriteFailure(ctl, platform::files::lastError());
        } else {
            copyFileBuffered(from, to, ctl);
        }
        if (writeFailed(ctl)) return;
    }
}

std::uint64_t directorySizeAt(const std::string& dir, int depth) {
    std::vector<platform::files::Entry> entries;
    if (!platform::files::list(dir + "\\*.*", entries)) return 0;
    std::uint64_t total = 0;
    for (const auto& e : entries) {
        if (isDotEntry(e.name)) continue;
        if (e.isDirectory) {
            if (depth < kMaxDepth) total += directorySizeAt(dir + "\\" + e.name, depth + 1);
        } else {
            total += e.size;
        }
    }
    return total;
}

}  // namespace

bool isWriteFailure(int err) { return err == ENOSPC || err == EDQUOT || err == EIO || err == EFBIG; }

void noteWriteFailure(const CopyControl& ctl, int err, bool always) {
    if (ctl.writeError == nullptr || *ctl.writeError != 0) return;
    if (isWriteFailure(err))
        *ctl.writeError = err;
    else if (always)
        *ctl.writeError = EIO;
}

bool writeFailed(const CopyControl& ctl) { return ctl.writeError != nullptr && *ctl.writeError != 0; }

void createImageDirectory(const std::string& path, const CopyControl& ctl) {
    if (!platform::files::createDirectory(path)) noteWriteFailure(ctl, platform::files::lastError());
}

std::string writeFailureText(int err) {
    switch (err) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "a file is too large for the disk";
    default: return "the disk reported an input/output error";
    }
}

bool stopSeen(const CopyControl& ctl) {
    platform::Worker::checkpoint();
    return ctl.stop != nullptr && ctl.stop->load(std::memory_order_acquire) != 0;
}

void copyTree(const std::string& source, const std::string& destination, bool systemCopy, bool subdirectories,
              const CopyControl& ctl) {
    copyTreeAt(source, destination, systemCopy, subdirectories, ctl, 0);
}

bool copyFileBuffered(const std::string& source, const std::string& destination, const CopyControl& ctl) {
    platform::files::Reader in;
    if (!in.open(source)) return false;
    platform::files::Writer out;
    if (!out.create(destination)) {
        noteWriteFailure(ctl, platform::files::lastError());
        return false;
    }
    std::uint64_t remaining = 0;
    if (!in.size(remaining)) return false;
    char chunk[kChunkBytes];
    while (remaining > 0) {
        if (stopSeen(ctl)) return false;
        const std::size_t n = remaining < kChunkBytes ? static_cast<std::size_t>(remaining) : kChunkBytes;
        if (in.read(chunk, n) != static_cast<long>(n)) {
            // A medium that fails while it is read leaves the image incomplete too.
            noteWriteFailure(ctl, platform::files::lastError());
            return false;
        }
        if (out.write(chunk, n) != static_cast<long>(n)) {
            noteWriteFailure(ctl, platform::files::lastError(), true);
            return false;
        }
        remaining -= n;
    }
    // Some file systems report a full disk only when the file is closed.
    if (!out.finish()) {
        noteWriteFailure(ctl, platform::files::lastError(), true);
        return false;
    }
    return true;  // the source is closed by its owner
}

void makeDirectoryPath(const std::string& base, const std::string& relative, const CopyControl& ctl) {
    if (relative.empty()) return;
    createImageDirectory(base, ctl);
    std::string path = base;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bs = relative.find('\\', start);
        path += "\\";
        path += relative.substr(start, bs == std::string::npos ? std::string::npos : bs - start);
        createImageDirectory(path, ctl);
        if (bs == std::string::npos) break;
        start = bs + 1;
    }
}

std::uint64_t directorySize(const std::string& dir) { return directorySizeAt(dir, 0); }

void expandLineBreaks(const char* src, char* dst, std::size_t size) {
    if (size == 0) return;
    std::size_t o = 0;
    for (std::size_t i = 0; src[i] != '\0' && o + 1 < size; ++i) {
        if (src[i] == '\\' && src[i + 1] == 'n') {
            dst[o++] = '\n';
            ++i;
        } else {
            dst[o++] = src[i];
        }
    }
    dst[o] = '\0';
}

bool enoughRoom(std::uint64_t freeBytes, std::uint64_t requiredKB) { return freeBytes / 1024 >= requiredKB; }

std::string shortageText(const std::string& imageDir, std::uint64_t requiredKB, std::uint64_t freeBytes) {
    return ui::formatString(1100, imageDir) +
           ui::formatString(1107, std::to_string(requiredKB / 1024), std::to_string(freeBytes / 1048576));
}

int progressPosition(std::uint64_t bytes, std::uint32_t imageKB) {
    if (imageKB == 0) return 0;
    const double pos = static_cast<double>(bytes / 1000) * 65535.0 / static_cast<double>(imageKB);
    if (pos >= static_cast<double>(kBarEnd)) return kBarEnd;
    return static_cast<int>(pos);
}

bool isContainedRelativePath(const std::string& relative) {
    if (relative.empty()) return false;
    if (relative.front() == '\\' || relative.front() == '/') return false;
    if (relative.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find_first_of("\\/", start);
        const std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Blanks do not count in a DOS name: ". ." climbs up like "..".
        std::size_t dots = 0, others = 0;
        for (char ch : part) {
            if (ch == '.')
                ++dots;
            else if (ch != ' ')
                ++others;
        }
        if (others == 0 && dots >= 2) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

}  // namespace imagefiles

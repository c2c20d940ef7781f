#include "vellox/images/ImageFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/contained.h"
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

// ------------------------------------------------------------ image writes --

namespace {

// The components of a DOS path, empty ones dropped, in lower case: the key
// by which two spellings of one path are compared.
std::vector<std::string> dosComponents(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("\\/", start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) out.push_back(std::move(part));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string foldedKey(const std::vector<std::string>& parts) {
    std::string key;
    for (const auto& p : parts) key += platform::text::toLower(p) + "\\";
    return key;
}

}  // namespace

// A folder of the image, held open by its descriptor, and the names it
// holds (read once, without regard to case).
struct Dest {
    platform::contained::Folder dir;
    std::string rel;  // its host path below the root, "/" separated ("" for the root)
    std::unordered_map<std::string, std::string> names;  // folded -> as on disk
    bool listed = false;

    // The name on disk that name stands for, "" when there is none.
    std::string existing(const std::string& name) {
        if (!listed) {
            listed = true;
            const int fd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr) {
                while (const struct dirent* e = ::readdir(d)) {
                    const std::string n = e->d_name;
                    if (n != "." && n != "..") names.emplace(platform::text::toLower(n), n);
                }
                ::closedir(d);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        auto it = names.find(platform::text::toLower(name));
        return it == names.end() ? std::string() : it->second;
    }
};

struct ImageWrite::State {
    platform::contained::Folder root;
    std::vector<std::string> rootParts;
    std::string presenceKey;  // foldedKey of the presence file's path
    struct Staged {
        std::string rel, temp, final;
        bool presence = false;
    };
    std::vector<Staged> staged;
    unsigned counter = 0;
    std::string problem;
    std::vector<std::string> skipped;

    // The path's components below the root; false when it is not below it.
    bool below(const std::string& dosPath, std::vector<std::string>& rest) const {
        std::vector<std::string> parts = dosComponents(dosPath);
        if (parts.size() < rootParts.size()) return false;
        for (std::size_t i = 0; i < rootParts.size(); ++i)
            if (!platform::text::equalsNoCase(parts[i], rootParts[i])) return false;
        rest.assign(parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()), parts.end());
        return true;
    }

    // The root as a Dest of its own descriptor (each Dest is closed alone).
    bool openRoot(Dest& out) const {
        out = Dest{};
        const int fd = ::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        out.dir.adopt(fd);
        return true;
    }

    // The child folder name of parent, made when create is set.
    bool child(Dest& parent, const std::string& name, bool create, Dest& out) const {
        if (!platform::files::nameIsSafe(name) || !platform::contained::isPlainName(name)) {
            errno = EINVAL;
            return false;
        }
        std::string onDisk = parent.existing(name);
        if (onDisk.empty()) {
            if (!create) {
                errno = ENOENT;
                return false;
            }
            if (::mkdirat(parent.dir.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) return false;
            onDisk = name;
            parent.names.emplace(platform::text::toLower(name), name);
        }
        out = Dest{};
        if (!parent.dir.openChild(onDisk, out.dir, false)) return false;
        out.rel = parent.rel.empty() ? onDisk : parent.rel + "/" + onDisk;
        return true;
    }

    bool folder(const std::string& dosDir, bool create, Dest& out) const {
        std::vector<std::string> rest;
        if (!root.isOpen()) {
            errno = ENOENT;
            return false;
        }
        if (!below(dosDir, rest)) {
            errno = EXDEV;
            return false;
        }
        if (!openRoot(out)) return false;
        for (const auto& part : rest) {
            Dest next;
            if (!child(out, part, create, next)) return false;
            out = std::move(next);
        }
        return true;
    }

    void removeStaged(const Staged& st) const {
        const int d = platform::contained::openBeneath(root.fd(), st.rel, O_RDONLY | O_DIRECTORY);
        if (d < 0) return;
        ::unlinkat(d, st.temp.c_str(), 0);
        ::close(d);
    }
};

ImageWrite::ImageWrite() : s_(std::make_unique<State>()) {}
ImageWrite::~ImageWrite() { abandon(); }

bool ImageWrite::begin(const std::string& root, const std::string& presence) {
    abandon();
    *s_ = State{};
    s_->rootParts = dosComponents(root);
    if (!presence.empty()) s_->presenceKey = foldedKey(dosComponents(presence));
    const std::string host = platform::hostPath(root);
    return !host.empty() && s_->root.open(host);
}

bool ImageWrite::active() const { return s_->root.isOpen(); }

bool ImageWrite::commit() {
    State& s = *s_;
    if (s.staged.empty()) return true;
    // Everything the image holds is on the disk before the first file takes
    // its name, and the presence file takes its name last.
    if (::syncfs(s.root.fd()) != 0) return false;
    std::stable_partition(s.staged.begin(), s.staged.end(), [](const State::Staged& st) { return !st.presence; });
    bool ok = true;
    int err = 0;
    std::size_t placed = 0;
    for (; placed < s.staged.size() && ok; ++placed) {
        const State::Staged& st = s.staged[placed];
        const int d = platform::contained::openBeneath(s.root.fd(), st.rel, O_RDONLY | O_DIRECTORY);
        ok = d >= 0 && ::renameat(d, st.temp.c_str(), d, st.final.c_str()) == 0;
        if (ok && st.presence) ok = ::fsync(d) == 0;
        if (!ok) err = errno;
        if (d >= 0) ::close(d);
    }
    if (!ok) {
        for (std::size_t i = placed - 1; i < s.staged.size(); ++i) s.removeStaged(s.staged[i]);
        errno = err ? err : EIO;
    }
    s.staged.clear();
    return ok;
}

void ImageWrite::abandon() {
    if (!s_) return;
    for (const auto& st : s_->staged) s_->removeStaged(st);
    s_->staged.clear();
}

void ImageWrite::close() {
    abandon();
    *s_ = State{};
}

void ImageWrite::noteMediumProblem(const std::string& text) {
    if (s_->problem.empty()) s_->problem = text;
}
const std::string& ImageWrite::mediumProblem() const { return s_->problem; }
void ImageWrite::noteSkipped(const std::string& dosPath) { s_->skipped.push_back(dosPath); }
const std::vector<std::string>& ImageWrite::skipped() const { return s_->skipped; }

bool givenUp(const CopyControl& ctl) {
    return stopSeen(ctl) || writeFailed(ctl) || (ctl.image != nullptr && !ctl.image->mediumProblem().empty());
}

std::string shownName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// A file being written into a folder of the image: in its place, or under
// a temporary name that commit() turns into its name.
struct Slot {
    int fd = -1;
    std::string onDisk;
    bool staged = false;
    bool kept = false;  // keepExisting, and the name was there: nothing to write
};

bool openSlot(ImageWrite& image, Dest& dest, const std::string& name, const std::string& dosPath, bool keepExisting,
              Slot& slot) {
    ImageWrite::State& s = image.state();
    slot = Slot{};
    if (!platform::files::nameIsSafe(name) || !platform::contained::isPlainName(name)) {
        errno = EINVAL;
        return false;
    }
    const std::string existing = dest.existing(name);
    if (!existing.empty() && keepExisting) {
        slot.kept = true;
        slot.onDisk = existing;
        return true;
    }
    const bool presence = !s.presenceKey.empty() && foldedKey(dosComponents(dosPath)) == s.presenceKey;
    if (existing.empty() && !presence) {
        slot.fd = platform::contained::openBeneath(dest.dir.fd(), name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (slot.fd < 0) return false;
        slot.onDisk = name;
        dest.names.emplace(platform::text::toLower(name), name);
        return true;
    }
    const std::string final = existing.empty() ? name : existing;
    // The same file written twice in one image: the newer copy stands in.
    for (auto it = s.staged.begin(); it != s.staged.end(); ++it)
        if (it->rel == dest.rel && it->final == final) {
            s.removeStaged(*it);
            s.staged.erase(it);
            break;
        }
    for (int tries = 0; tries < 100; ++tries) {
        const std::string temp = ".vx-" + std::to_string(::getpid()) + "-" + std::to_string(++s.counter) + ".part";
        slot.fd = platform::contained::openBeneath(dest.dir.fd(), temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (slot.fd >= 0) {
            slot.onDisk = temp;
            slot.staged = true;
            s.staged.push_back({dest.rel, temp, final, presence});
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Removes what openSlot made for a file that is not copied after all.
void dropSlot(ImageWrite& image, Dest& dest, Slot& slot) {
    if (slot.fd >= 0) ::close(slot.fd);
    slot.fd = -1;
    if (slot.kept || slot.onDisk.empty()) return;
    ::unlinkat(dest.dir.fd(), slot.onDisk.c_str(), 0);
    auto& staged = image.state().staged;
    if (slot.staged) {
        staged.erase(std::remove_if(staged.begin(), staged.end(),
                                    [&](const auto& st) { return st.rel == dest.rel && st.temp == slot.onDisk; }),
                     staged.end());
    } else {
        dest.names.erase(platform::text::toLower(slot.onDisk));
    }
}

// Closes a written file with its attributes; false (errno set) when what
// was written did not all reach the disk.
bool closeSlot(Slot& slot, bool readOnly) {
    if (slot.fd < 0) return true;
    bool ok = ::fchmod(slot.fd, readOnly ? 0444 : 0644) == 0;
    int err = ok ? 0 : errno;
    if (::close(slot.fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    slot.fd = -1;
    errno = err;
    return ok;
}

std::string readFailureText(const std::string& dosPath, int err) {
    return "the medium could not be read at " + shownName(dosPath) + " (" + std::strerror(err ? err : EIO) + ")";
}

// One file of the medium into the folder of the image, through the
// platform's copy (systemCopy) or in chunks with a stop check before each.
// Returns false when the copy must end (a stop, a failure recorded).
bool copyOneFile(const std::string& from, Dest& dest, const std::string& name, const std::string& toDos,
                 bool systemCopy, bool keepExisting, bool normal, const CopyControl& ctl, ImageWrite& image,
                 bool* copied = nullptr) {
    if (copied) *copied = false;
    Slot slot;
    platform::files::Reader in;
    if (!systemCopy) {
        // Opened first: nothing is created for a file that is not there.
        if (!in.open(from, true)) {
            const int err = platform::files::lastError();
            if (err == EINVAL || err == ELOOP)
                image.noteSkipped(from);
            else
                image.noteMediumProblem(readFailureText(from, err));
            return !givenUp(ctl);
        }
    }
    if (!openSlot(image, dest, name, toDos, keepExisting, slot)) {
        noteWriteFailure(ctl, errno, true);
        return false;
    }
    if (slot.kept) {
        if (copied) *copied = true;
        // Kept as it is; only its attributes may change.
        if (normal) {
            const int fd = platform::contained::openBeneath(dest.dir.fd(), slot.onDisk, O_RDONLY | O_NONBLOCK);
            if (fd >= 0) {
                struct stat st {};
                if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, (st.st_mode & 0777) | S_IWUSR);
                ::close(fd);
            }
        }
        return true;
    }
    bool readOnly = false;
    if (systemCopy) {
        switch (platform::files::copyToDescriptor(from, slot.fd, &readOnly)) {
        case platform::files::CopyOutcome::Copied: break;
        case platform::files::CopyOutcome::NotRegular:
            dropSlot(image, dest, slot);
            image.noteSkipped(from);
            return !givenUp(ctl);
        case platform::files::CopyOutcome::ReadFailed: {
            const int err = platform::files::lastError();
            dropSlot(image, dest, slot);
            image.noteMediumProblem(readFailureText(from, err));
            return false;
        }
        case platform::files::CopyOutcome::WriteFailed:
            noteWriteFailure(ctl, platform::files::lastError(), true);
            dropSlot(image, dest, slot);
            return false;
        }
    } else {
        std::uint64_t remaining = 0;
        if (!in.size(remaining)) remaining = 0;
        char chunk[kChunkBytes];
        while (remaining > 0) {
            if (stopSeen(ctl)) {
                // An incomplete file stays (the image goes with the clean-up).
                if (slot.staged) dropSlot(image, dest, slot);
                closeSlot(slot, false);
                return false;
            }
            const std::size_t n = remaining < kChunkBytes ? static_cast<std::size_t>(remaining) : kChunkBytes;
            if (in.read(chunk, n) != static_cast<long>(n)) {
                const int err = platform::files::lastError();
                dropSlot(image, dest, slot);
                image.noteMediumProblem(readFailureText(from, err));
                return false;
            }
            std::size_t off = 0;
            while (off < n) {
                const ssize_t w = ::write(slot.fd, chunk + off, n - off);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    noteWriteFailure(ctl, w < 0 ? errno : EIO, true);
                    dropSlot(image, dest, slot);
                    return false;
                }
                off += static_cast<std::size_t>(w);
            }
            remaining -= n;
        }
    }
    const bool ro = systemCopy && readOnly && !normal;
    if (!closeSlot(slot, ro)) {
        noteWriteFailure(ctl, errno, true);
        return false;
    }
    if (copied) *copied = true;
    return true;
}

// Copies the tree at source into dest. depth counts the folders above.
void copyTreeAt(const std::string& source, Dest& dest, const std::string& destDos, bool systemCopy,
                bool subdirectories, const CopyControl& ctl, ImageWrite& image, int depth) {
    if (givenUp(ctl)) return;
    const std::string base = endsWithSeparator(source) ? source : source + "\\";
    std::vector<platform::files::Entry> entries;
    std::vector<std::string> refused;
    if (!platform::files::list(base + "*.*", entries, &refused)) {
        // The top of the copy may be missing (a "CDDir" the CD lacks); a
        // folder the medium listed and cannot read is a read error.
        if (depth > 0) image.noteMediumProblem(readFailureText(source, platform::files::lastError()));
        return;
    }
    if (!refused.empty()) {
        image.noteMediumProblem("the medium holds the entry \"" + shownName(refused.front()) + "\" in " + base +
                                ", a name that no folder of the image can hold");
        return;
    }
    for (const auto& e : entries) {
        if (isDotEntry(e.name)) continue;
        const std::string from = base + e.name;
        const std::string to = destDos + "\\" + e.name;
        if (e.special) {
            // A link (even to a folder), FIFO, device or socket: left out, and named.
            if (e.isDirectory && !subdirectories) continue;
            image.noteSkipped(from);
            continue;
        }
        if (e.isDirectory) {
            if (!subdirectories) continue;
            if (depth + 1 >= kMaxDepth) {
                image.noteMediumProblem("the folders of the medium go more than " + std::to_string(kMaxDepth) +
                                        " levels deep at " + from + " (or lead back into themselves)");
                return;
            }
            Dest child;
            if (!image.state().child(dest, e.name, true, child)) {
                noteWriteFailure(ctl, errno, true);
                return;
            }
            copyTreeAt(from, child, to, systemCopy, subdirectories, ctl, image, depth + 1);
            if (givenUp(ctl)) return;
            continue;
        }
        if (stopSeen(ctl)) return;
        if (!copyOneFile(from, dest, e.name, to, systemCopy, false, systemCopy && ctl.resetAttributes, ctl, image))
            return;
    }
}

// The image a call writes into: the control's, or one of its own below
// root, committed when the call ends well.
class ImageFor {
public:
    ImageFor(const CopyControl& ctl, const std::string& root) : image_(ctl.image) {
        if (!image_) {
            own_.begin(root);
            image_ = &own_;
            owned_ = true;
        }
    }
    ~ImageFor() {
        if (owned_) own_.abandon();
    }
    ImageWrite& operator*() { return *image_; }
    ImageWrite* operator->() { return image_; }
    // An own image's files are put in place when nothing went wrong.
    void end(const CopyControl& ctl) {
        if (!owned_) return;
        if (!writeFailed(ctl) && !stopSeen(ctl) && !own_.commit()) noteWriteFailure(ctl, errno, true);
        own_.abandon();
    }

private:
    ImageWrite own_;
    ImageWrite* image_;
    bool owned_ = false;
};

std::string parentOfDos(const std::string& path) {
    const std::size_t bs = path.find_last_of("\\/");
    return bs == std::string::npos ? std::string() : path.substr(0, bs);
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
    if (ctl.image) {
        Dest d;
        if (!ctl.image->state().folder(path, true, d)) noteWriteFailure(ctl, errno, true);
        return;
    }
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
    ImageFor image(ctl, destination);
    Dest dest;
    if (!image->state().folder(destination, false, dest)) {
        // The caller made the destination: what is not there now was taken away.
        if (ctl.image) noteWriteFailure(ctl, errno, true);
        return;
    }
    copyTreeAt(source, dest, destination, systemCopy, subdirectories, ctl, *image, 0);
    image.end(ctl);
}

bool copyFileBuffered(const std::string& source, const std::string& destination, const CopyControl& ctl) {
    const std::string dir = parentOfDos(destination);
    ImageFor image(ctl, dir);
    Dest dest;
    if (dir.empty() || !image->state().folder(dir, false, dest)) return false;
    bool copied = false;
    copyOneFile(source, dest, destination.substr(dir.size() + 1), destination, false, false, true, ctl, *image, &copied);
    image.end(ctl);
    return copied && !givenUp(ctl);
}

bool copyFileInto(const std::string& source, const std::string& destination, const CopyControl& ctl,
                  bool keepExisting, bool normal) {
    const std::string dir = parentOfDos(destination);
    ImageFor image(ctl, dir);
    Dest dest;
    if (dir.empty() || !image->state().folder(dir, false, dest)) {
        noteWriteFailure(ctl, errno, true);
        return false;
    }
    bool copied = false;
    copyOneFile(source, dest, destination.substr(dir.size() + 1), destination, true, keepExisting, normal, ctl, *image,
                &copied);
    image.end(ctl);
    return copied;
}

void makeDirectoryPath(const std::string& base, const std::string& relative, const CopyControl& ctl) {
    if (relative.empty()) return;
    if (ctl.image) {
        // Every level is made below the image directory, none through a link.
        Dest d;
        if (!ctl.image->state().folder(base + "\\" + relative, true, d)) noteWriteFailure(ctl, errno, true);
        return;
    }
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

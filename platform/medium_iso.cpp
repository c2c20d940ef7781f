// The ISO 9660 volume of a CD (an image file or an unmounted optical
// device), read in-process: nothing on it can be changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "medium.h"
#include "iso9660.h"

namespace platform::files {

namespace {

// The entry at an ISO location (file or directory); false when the medium
// cannot be read or holds no such name.
bool isoNode(const Location& l, iso9660::Node& node) {
    iso9660::SharedVolume v(l.iso);
    return v && v->stat(l.inIso, node);
}

// The file's bytes from the volume into fd, which then takes the time the
// disc gives the file (as a copy from a CD folder keeps the file's time).
bool copyWithTime(iso9660::Volume& v, const Location& src, int fd) {
    iso9660::Node node;
    if (!v.copyTo(src.inIso, fd, &node)) return false;
    if (!node.hasTime) return true;
    const struct timespec times[2] = {{node.seconds, node.nanoseconds}, {node.seconds, node.nanoseconds}};
    return ::futimens(fd, times) == 0;
}

// An ISO file into a new file at temp (which exists, empty); a file from a
// CD is read-only.
bool isoToFile(iso9660::Volume& v, const Location& src, const std::string& temp) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return done(false);
    bool ok = copyWithTime(v, src, fd);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::chmod(temp.c_str(), 0444) == 0;
    return ok ? done(true) : fail(EIO);
}

class IsoVolume final : public Medium {
public:
    bool list(const Location& dir, const ListFilter& filter, std::vector<Entry>& out) const override {
        iso9660::SharedVolume v(dir.iso);
        std::vector<iso9660::Node> nodes;
        if (!v || !v->list(dir.inIso, nodes)) return fail(ENOENT);
        // A CD's subdirectory lists "." and ".." as a Windows listing has them; its root does not.
        if (dir.inIso != "/")
            for (const char* dot : {".", ".."})
                if (filter.admits(dot)) out.push_back({dot, true, 0, true});
        for (auto& n : nodes)
            if (filter.admits(n.name)) out.push_back({std::move(n.name), n.isDirectory, n.size, true, n.special});
        sortByName(out);
        return done(true);
    }

    bool copyOut(const Location& src, const std::string& dest, bool failIfExists) const override {
        iso9660::SharedVolume v(src.iso);
        iso9660::Node node;
        if (!v || !v->stat(src.inIso, node) || node.isDirectory) return fail(ENOENT);
        // A new name is written in place (nothing is there to keep whole); it
        // is removed again when the copy fails.
        int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd >= 0) {
            bool ok = copyWithTime(*v, src, fd) && ::fchmod(fd, 0444) == 0;
            ok = ::close(fd) == 0 && ok;
            if (ok) return done(true);
            ::unlink(dest.c_str());
            return fail(EIO);
        }
        if (errno != EEXIST) return done(false);
        return throughTempBeside(dest, failIfExists, [&](const std::string& temp) { return isoToFile(*v, src, temp); });
    }

    bool copyIn(const Medium&, const Location&, const Location&, bool) const override { return fail(EROFS); }

    bool localFile(const Location& at, TempFile& temp, std::string& hostFile) const override {
        if (!temp.create()) return done(false);
        iso9660::SharedVolume v(at.iso);
        iso9660::Node node;
        if (!v || !v->stat(at.inIso, node) || node.isDirectory) return fail(ENOENT);
        if (node.special) return fail(EINVAL);  // a FIFO or device: no bytes to read
        if (!isoToFile(*v, at, temp.path())) return fail(EIO);
        hostFile = temp.path();
        return true;
    }

    CopyOutcome copyToDescriptor(const Location& at, int out, bool* readOnly) const override {
        iso9660::SharedVolume v(at.iso);
        iso9660::Node node;
        if (!v || !v->stat(at.inIso, node)) {
            fail(ENOENT);
            return CopyOutcome::ReadFailed;
        }
        if (node.isDirectory || node.special) return CopyOutcome::NotRegular;
        if (readOnly) *readOnly = true;
        errno = 0;
        if (copyWithTime(*v, at, out)) {
            done(true);
            return CopyOutcome::Copied;
        }
        const int e = errno;
        fail(e ? e : EIO);
        return e == ENOSPC || e == EDQUOT || e == EFBIG ? CopyOutcome::WriteFailed : CopyOutcome::ReadFailed;
    }

    bool canOpenForReading(const Location& at) const override {
        iso9660::Node node;
        if (!isoNode(at, node)) return fail(ENOENT);
        return node.isDirectory ? fail(EISDIR) : done(true);
    }

    bool canOpenForReadingAndWriting(const Location& at) const override {
        iso9660::Node node;
        return isoNode(at, node) ? fail(EROFS) : fail(ENOENT);
    }

    bool directoryExists(const Location& at) const override {
        iso9660::Node node;
        if (!isoNode(at, node)) return fail(ENOENT);
        return node.isDirectory ? done(true) : fail(ENOTDIR);
    }

    bool freeBytes(const Location& at, std::uint64_t&) const override {
        return iso9660::isFileSystem(at.iso) ? done(true) : fail(ENOENT);  // a CD has no room
    }
};

}  // namespace

const Medium& isoVolume() {
    static const IsoVolume medium;
    return medium;
}

}  // namespace platform::files

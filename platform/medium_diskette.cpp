// The FAT file system of a diskette (a block device or an image file),
// reached through mtools without mounting it.
#include <sys/stat.h>

#include <cerrno>

#include "medium.h"
#include "platform/diskette.h"
#include "platform/text.h"

namespace platform::files {

namespace {

// The diskette entry at path, looked up in its folder.
bool disketteEntry(const Location& l, Entry& entry) {
    // The path is cut at its last slash: "/DIR/A.TXT" gives the folder "/DIR" and the name
    // "A.TXT", while "/A.TXT" has its slash at 0 and gets "/" as its folder. The root itself
    // leaves an empty name and so has no entry. No error is set here; the callers turn false into
    // ENOENT.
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

// The diskette functions answer only true or false, so each method picks the errno itself, often
// after a lookup that tells a missing name from a failed operation. Operations not overridden here
// keep Medium's own behaviour; copyToDescriptor thus goes through localFile.
class FatDiskette final : public Medium {
public:
    bool list(const Location& dir, const ListFilter& filter, std::vector<Entry>& out) const override {
        std::vector<Entry> all;
        // The listing is gathered in all first, so out is untouched when it fails.
        if (!diskette::list(dir.diskette, dir.inDiskette, all)) return fail(ENOENT);
        for (auto& e : all)
            if (filter.admits(e.name)) out.push_back(std::move(e));
        return done(true);  // in the diskette's directory order
    }

    bool copyOut(const Location& src, const std::string& dest, bool failIfExists) const override {
        Entry e;
        // The full entry is needed, not just diskette::exists, because its read-only flag decides
        // the mode of the copy.
        if (!disketteEntry(src, e) || e.isDirectory) return fail(ENOENT);
        return throughTempBeside(dest, failIfExists, [&](const std::string& temp) {
            // 0666 without 022 is 0644; a read-only entry also loses 0222 and ends as 0444. The
            // mode is set after the bytes are written, since a read-only file could refuse the
            // writer, and it must be set because mkostemp creates files as 0600.
            mode_t mode = 0666 & ~static_cast<mode_t>(022);
            if (e.readOnly) mode &= ~static_cast<mode_t>(0222);
            return diskette::copyOut(src.diskette, src.inDiskette, temp) && ::chmod(temp.c_str(), mode) == 0;
        });
    }

    bool copyIn(const Medium& from, const Location& source, const Location& dest, bool failIfExists) const override {
        // temp must outlive the diskette::copyIn below, because hostSource may be its path. From a
        // host folder, hostSource is the original file and temp stays uncreated.
        TempFile temp;
        std::string hostSource;
        if (!from.localFile(source, temp, hostSource)) return false;
        // copyIn itself refuses a directory in the way; only the keep-existing
        // mode needs a look first (every mtools run is a process of its own).
        if (failIfExists && diskette::exists(dest.diskette, dest.inDiskette)) return fail(EEXIST);
        return diskette::copyIn(dest.diskette, hostSource, dest.inDiskette) ? done(true) : fail(EIO);
    }

    // hostFile is set only once the copy is complete, so a caller must not use it after false.
    bool localFile(const Location& at, TempFile& temp, std::string& hostFile) const override {
        // copyOut refuses a name that is missing or a directory.
        if (!temp.create()) return done(false);
        if (!diskette::copyOut(at.diskette, at.inDiskette, temp.path())) return fail(ENOENT);
        hostFile = temp.path();
        return true;
    }

    bool setNormalAttributes(const Location& at) const override {
        bool isDir = false;
        // Looked up first so that a missing name gives ENOENT and a failed change EIO. isDir is
        // not consulted: a directory's flag is cleared too.
        if (!diskette::exists(at.diskette, at.inDiskette, &isDir)) return fail(ENOENT);
        return diskette::setReadOnly(at.diskette, at.inDiskette, false) ? done(true) : fail(EIO);
    }

    bool deleteFile(const Location& at) const override {
        bool isDir = false;
        // A directory answers as a missing file here (ENOENT), where the host folder says EISDIR.
        if (!diskette::exists(at.diskette, at.inDiskette, &isDir) || isDir) return fail(ENOENT);
        return diskette::removeFile(at.diskette, at.inDiskette) ? done(true) : fail(EIO);
    }

    bool createDirectory(const Location& at) const override {
        // The result carries no reason, so a refusal is reported as EEXIST, the answer for a name
        // already taken.
        return diskette::makeDirectory(at.diskette, at.inDiskette) ? done(true) : fail(EEXIST);
    }

    bool removeDirectory(const Location& at) const override {
        return diskette::removeDirectory(at.diskette, at.inDiskette) ? done(true) : fail(EIO);
    }

    bool createNewFile(const Location& at) const override {
        return diskette::createNewFile(at.diskette, at.inDiskette) ? done(true) : fail(EEXIST);
    }

    bool canOpenForReading(const Location& at) const override {
        bool isDir = false;
        if (!diskette::exists(at.diskette, at.inDiskette, &isDir)) return fail(ENOENT);
        return isDir ? fail(EISDIR) : done(true);
    }

    bool canOpenForReadingAndWriting(const Location& at) const override {
        // Nothing is opened: the answer comes from the folder's listing, which holds the read-only
        // flag.
        Entry e;
        if (!disketteEntry(at, e) || e.isDirectory) return fail(ENOENT);
        return e.readOnly ? fail(EACCES) : done(true);
    }

    bool directoryExists(const Location& at) const override {
        bool isDir = false;
        if (!diskette::exists(at.diskette, at.inDiskette, &isDir)) return fail(ENOENT);
        return isDir ? done(true) : fail(ENOTDIR);
    }

    bool freeBytes(const Location& at, std::uint64_t& bytes) const override {
        // Free space belongs to the whole diskette, so the path within it plays no part.
        return diskette::freeBytes(at.diskette, bytes) ? done(true) : fail(EIO);
    }
};

}  // namespace

const Medium& fatDiskette() {
    // Created at the first call and shared from then on; it has no fields, as each operation takes
    // the diskette and path from its Location.
    static const FatDiskette medium;
    return medium;
}

}  // namespace platform::files

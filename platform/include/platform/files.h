// File services named by DOS paths. A path is resolved once to its medium:
// a folder of the host, the ISO 9660 volume of a CD (an image file or an
// unmounted optical device, read by the platform's own reader) or the FAT
// file system of a diskette (through mtools); every call below works the
// same on each, as far as the medium allows.
//
// Errors: no call throws. A call returns false (a read or write -1) when it
// fails, and lastError() then holds an errno value for this thread: ENOENT
// for a name the medium does not hold and for a path that leads to no
// medium (an unmapped drive, a drive without a medium, a share not
// mounted); EEXIST, EISDIR, ENOTDIR, EACCES (a read-only file) and EROFS (a
// CD) where the operation meets them; EINVAL for a file copied onto itself;
// EIO when an mtools run or the reading of a medium fails without a reason
// of its own; otherwise the error the host's own call reported (ENOSPC,
// EPERM, ...). EINTR is never reported (an interrupted call is repeated).
// After a call that succeeds, lastError() is 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entry.h"
#include "platform/pattern.h"
#include "platform/tempfile.h"

namespace platform::diskette {
class WholeRead;
}

namespace platform::files {

// Lists the directory named by the pattern path ("dir\\*.*", "dir\\server.*",
// "\\\\.\\a:\\*.*"): the entries whose names match the last component, "." and
// ".." included for a directory of the host and a CD's subdirectory (as a
// Windows listing has them). A host or CD directory lists in name order ("."
// and ".." first, then without regard to case); the diskette in its directory
// order. A name holding a backslash (possible on the host and on a CD) is
// left out.
// A name that fails nameIsSafe is never listed; refused, when given, gets
// each such name (whatever the pattern), so that a copy can tell that the
// medium holds more than it can take.
// Returns false when the directory cannot be listed.
bool list(std::string_view patternPath, std::vector<Entry>& out, std::vector<std::string>* refused = nullptr);

// A name that a DOS path can carry and no folder of this system can
// mistake: not empty, not "." or "..", not one that turns into one of them
// when the DOS rules drop its trailing blanks and dots ("..", ". .", "...
// "), and without "/", "\\", NUL or a control character.
bool nameIsSafe(std::string_view name);

// How copyToDescriptor ended.
enum class CopyOutcome {
    Copied,
    NotRegular,   // a link, FIFO, device or socket: nothing was read from it
    ReadFailed,   // the medium failed (lastError says why)
    WriteFailed,  // the destination failed (lastError says why)
};

// Copies the file at a DOS path, on any medium, into the open descriptor
// out from its current offset. The source is opened once and without
// waiting (on the host with O_NONBLOCK and O_NOFOLLOW), and read only when
// what was opened proves a regular file. readOnly, when given, tells
// whether the source is read-only (a file on a CD always is).
CopyOutcome copyToDescriptor(std::string_view source, int out, bool* readOnly = nullptr);

// Copies a file; with failIfExists an existing destination is kept and the
// call fails. The copy keeps the source's permissions (a read-only file stays
// read-only). The source may be on any medium, the destination on the host
// or a diskette (a CD gives EROFS).
bool copyFile(std::string_view source, std::string_view destination, bool failIfExists);

// copyFile between two host paths taken as they are, without the drive map
// and without the lookup without regard to case: for a caller that resolved
// the folders once and copies names it has just listed (a tree copy of many
// files). Same rules as copyFile otherwise, except that a new destination
// is written in place (removed again when the copy fails).
bool copyHostFile(const std::string& hostSource, const std::string& hostDestination, bool failIfExists);

// Whether two host paths name one existing file (links and other names included).
bool sameHostFile(const std::string& a, const std::string& b);

// copyFile onto a host path taken as it is (a folder the caller resolved
// once), from a DOS path on any medium: a tree copy from a CD. Same rules
// as copyHostFile.
bool copyFileToHost(std::string_view source, const std::string& hostDestination, bool failIfExists);

// Clears read-only (adds the owner's write permission).
bool setNormalAttributes(std::string_view path);

bool deleteFile(std::string_view path);
bool createDirectory(std::string_view path);  // false when it exists or cannot be made
bool removeDirectory(std::string_view path);  // an empty directory

// True when path is a symbolic link that leads out of the folder holding it
// (its target, followed to the end, existing or not, is neither in that
// folder nor below it). Such a link is never written through.
bool linkLeavesFolder(std::string_view path);

// The time of the last change of path's entry (content, attributes or, for
// a directory, its names; a link itself, not followed), in nanoseconds of
// changeClock. False when it cannot be looked at.
bool changeTime(std::string_view path, std::int64_t& ns);

// The clock that stamps changes, now, in nanoseconds: no change made before
// the call is stamped later (one made a clock tick after it may still be
// stamped earlier).
std::int64_t changeClock();

// A new empty file; fails when it exists.
bool createNewFile(std::string_view path);

bool canOpenForReading(std::string_view path);  // an existing file
bool directoryExists(std::string_view path);    // can be opened as a directory
// An existing file that is not read-only and can be opened for reading and writing.
bool canOpenForReadingAndWriting(std::string_view path);

// Bytes available to the caller on the volume holding path (statvfs:
// available blocks times fragment size).
bool freeBytes(std::string_view path, std::uint64_t& bytes);

// errno of the last failed call on this thread (0 when it succeeded).
int lastError();

// Sequential reading of a file in chunks (a copy that checks a stop flag
// before each chunk). A file on a diskette or a CD is first copied to a
// temporary file, which is removed again as soon as it is open.
class Reader {
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // With regularOnly, a host file is opened without waiting and without
    // following a link, and only a regular file is read (EINVAL otherwise,
    // as for a CD's FIFO or device always).
    bool open(std::string_view path, bool regularOnly = false);
    bool size(std::uint64_t& bytes) const;
    // Bytes read (0 at the end), -1 on an error.
    long read(void* buf, std::size_t n);
    void close();

private:
    int fd_ = -1;
};

// Creates (or replaces) a host file for writing, with normal permissions.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool create(std::string_view path);
    long write(const void* buf, std::size_t n);
    // Closes the file; false when the close reports that what was written
    // did not all reach the disk.
    bool finish();
    void close();

private:
    int fd_ = -1;
};

// While it lives, this thread reads the diskette in drive (a diskette
// drive's letter) whole: one listing of its tree, one of its attributes and
// one copy of all its files answer every listing, look-up and read of it
// (three mtools processes for the whole diskette). For a diskette that is
// read and not changed meanwhile, as Step 1 reads a diskette of a set; it
// must not be kept across a prompt to change the diskette. Does nothing for
// a drive that holds no diskette.
class DisketteRead {
public:
    explicit DisketteRead(char drive);
    ~DisketteRead();
    DisketteRead(const DisketteRead&) = delete;
    DisketteRead& operator=(const DisketteRead&) = delete;

private:
    std::unique_ptr<diskette::WholeRead> read_;
};

}  // namespace platform::files

// The media a DOS path can lead to (not part of the platform's interface):
// a folder of the host, the ISO 9660 volume of a CD (image file or
// unmounted device) and the FAT file system of a diskette (through mtools).
// A path is resolved once (Resolved); its medium then carries out the
// operation. Every medium offers the same operations; one that a medium
// cannot carry out answers as for a name it does not hold (ENOENT), unless
// its own class says otherwise. Each medium lives in a file of its own beside
// this one (medium_host.cpp, medium_iso.cpp, medium_diskette.cpp); a new
// kind of medium is a new class and one more case in mediumOf.
//
// Every operation follows the error contract of files.h: it returns false
// (or -1) on failure and leaves the errno value in lastError() through
// done() and fail() below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dospath.h"
#include "platform/entry.h"
#include "platform/files.h"
#include "platform/tempfile.h"

namespace platform::files {

// What a listing lets through. Every name that a medium's listing holds
// passes admits() before the medium looks any further at its entry (and
// before it is listed): the one place where names are checked for every
// medium (medium.cpp).
class ListFilter {
public:
    // refused, when given, gets the names that no DOS path can carry
    // (nameIsSafe), whatever the pattern.
    explicit ListFilter(std::string_view pattern, std::vector<std::string>* refused = nullptr)
        : pattern_(pattern), refused_(refused) {}
    bool admits(std::string_view name) const;

private:
    std::string_view pattern_;
    std::vector<std::string>* refused_;
};

class Medium {
public:
    virtual ~Medium() = default;

    // The entries of the directory at dir that filter admits, in the order
    // the listing gives them.
    virtual bool list(const Location& dir, const ListFilter& filter, std::vector<Entry>& out) const;

    // Copies the file at source onto a host path: an existing file there is
    // replaced whole (unless failIfExists, or it is read-only), and nothing
    // is left behind when the copy fails.
    virtual bool copyOut(const Location& source, const std::string& hostDestination, bool failIfExists) const;
    // Writes the file at source, on the medium `from`, to destination on
    // this medium.
    virtual bool copyIn(const Medium& from, const Location& source, const Location& destination,
                        bool failIfExists) const;
    // A host file that holds the bytes of the file at at: the host's own
    // file, or a copy made in temp (which the caller has not yet created).
    virtual bool localFile(const Location& at, TempFile& temp, std::string& hostFile) const;
    // Writes the file at at into the open descriptor out (files::copyToDescriptor);
    // by default through localFile.
    virtual CopyOutcome copyToDescriptor(const Location& at, int out, bool* readOnly) const;

    // Clears read-only.
    virtual bool setNormalAttributes(const Location& at) const;
    virtual bool deleteFile(const Location& at) const;
    virtual bool createDirectory(const Location& at) const;
    virtual bool removeDirectory(const Location& at) const;
    // A new empty file; fails when it exists.
    virtual bool createNewFile(const Location& at) const;
    // Creates or truncates the file for writing: the open descriptor in fd.
    virtual bool createForWriting(const Location& at, int& fd) const;

    virtual bool canOpenForReading(const Location& at) const;
    virtual bool canOpenForReadingAndWriting(const Location& at) const;
    virtual bool directoryExists(const Location& at) const;
    virtual bool freeBytes(const Location& at, std::uint64_t& bytes) const;

    // A symbolic link leading out of its folder (false on every medium
    // without links).
    virtual bool linkLeavesFolder(const Location& at) const;
    // The time of the entry's last change, in nanoseconds of changeClock.
    virtual bool changeTime(const Location& at, std::int64_t& ns) const;
};

// The medium that a resolved location is on: a Location that leads
// nowhere (an unmapped drive, no medium inserted) gets one that holds no
// names at all.
const Medium& mediumOf(const Location& at);

// A DOS path, resolved once, with its medium.
struct Resolved {
    explicit Resolved(std::string_view dosPath) : at(resolve(dosPath)), medium(mediumOf(at)) {}
    Location at;
    const Medium& medium;
};

// The media themselves, one object each (medium_*.cpp).
const Medium& hostFolder();
const Medium& isoVolume();
const Medium& fatDiskette();

// A host file onto a host path, the names taken as they are: a new name is
// written in place (removed again when the copy fails), anything else goes
// as copyIn between two host locations.
bool copyHostToHost(const std::string& hostSource, const std::string& hostDestination, bool failIfExists);

// The error of the last call on this thread: done(ok) takes errno as the
// error when ok is false (EIO when errno is 0); fail(err) sets errno and
// the error to err and returns false.
bool done(bool ok, int err = 0);
bool fail(int err);
void setLastError(int err);
int lastErrorValue();

// Copies from in to out until in ends, the failures of each side told apart.
CopyOutcome copyDescriptor(int in, int out);

// In name order, as a Windows listing of a hard disk or CD comes: "." and
// ".." first, then without regard to case.
void sortByName(std::vector<Entry>& entries);

// For media that write a file onto the host (copyOut).
// "DIR/.NAME.XXXXXX" beside a host path, for mkostemp.
std::string tempBeside(const std::string& hostPath);
// Moves a finished temporary file to its name; with noReplace an existing
// file there is kept and the move fails.
bool placeFile(const std::string& temp, const std::string& hostDestination, bool noReplace);
// The destination of a copy may be replaced only when it is not read-only
// (as Windows refuses to overwrite a read-only file), and a directory never.
bool destinationAllows(const std::string& hostDestination, bool failIfExists);
// fill writes the file into a new temporary file beside hostDestination
// (given by its path, existing and empty), which then takes its name;
// nothing is left behind when either fails.
bool throughTempBeside(const std::string& hostDestination, bool failIfExists,
                       const std::function<bool(const std::string& temp)>& fill);

}  // namespace platform::files

// DOS-style paths ("X:\\dir\\file", ".\\file", "\\\\server\\share\\dir",
// "\\\\.\\A:") as the programs build them, and their mapping to host paths.
// Parsing is pure; only resolve() looks at the host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace platform::dospath {

enum class Kind {
    Relative,      // "dir\\file", ".\\file": relative to the working directory
    Drive,         // "X:\\dir" or "X:dir" (drive letter in `drive`)
    Unc,           // "\\\\server\\share\\rest"
    RawDevice,     // "\\\\.\\A:" (optionally followed by a path, as "\\\\.\\a:\\*.*")
    HostAbsolute,  // "/srv/x" or "\\srv\\x": a host path (Linux has no current drive)
};

struct Parsed {
    Kind kind = Kind::Relative;
    char drive = 0;                       // upper case, for Drive and RawDevice
    std::string server, share;            // for Unc
    std::vector<std::string> components;  // the rest, split at "\\" and "/"; "." kept, empty ones dropped
    bool trailingSeparator = false;
};

Parsed parse(std::string_view path);

// True for '\\' and '/'.
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The part after the last separator ('\\' or '/').
std::string_view fileNamePart(std::string_view path);

}  // namespace platform::dospath

namespace platform {

// Where a DOS path lives on this host.
struct Location {
    enum class Where { Invalid, Host, Diskette, Iso } where = Where::Invalid;
    std::string hostPath;    // Where::Host: the host path (existing components matched without regard to case)
    std::string diskette;    // Where::Diskette: the device or image file of the drive
    std::string inDiskette;  // Where::Diskette: path inside the FAT file system, "/" separated, "/" for the root
    std::string iso;         // Where::Iso: the image file or optical device holding the file system
    std::string inIso;       // Where::Iso: path inside it, "/" separated, "/" for the root
    char drive = 0;
    DriveKind kind = DriveKind::None;
    std::string error;  // Where::Invalid: why
};

// Maps a DOS path to its host location through the current Host's drive map
// and mounts table. Components that do not exist with the exact case are
// matched without regard to case; the rest is kept as written.
Location resolve(std::string_view dosPath);

// Convenience: the host path of a path that lives on the host; empty when it
// does not (invalid, or on a diskette).
std::string hostPath(std::string_view dosPath);

}  // namespace platform

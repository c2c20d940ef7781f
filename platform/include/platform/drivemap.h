// The drive map: which letters are diskette drives, CD-ROM drives and
// folders, and what each holds at the moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/drivediscovery.h"

namespace platform {

enum class DriveKind { None, Diskette, CdRom, Directory };

// What a CD-ROM drive's target may be: a map line says which ("cdrom:" a
// device or an ISO file, "cdrom-dir:" a directory); a medium inserted while
// the programs run may be either.
enum class CdForm { Any, DeviceOrImage, Directory };

// One letter of the drive map.
//  Diskette:  target is a block device or an image file; empty = no medium.
//  CdRom:     isDevice: target is a device (/dev/sr0) whose mount point is
//             looked up in the mounts table at each access, and whose own
//             ISO 9660 file system is read when it is not mounted; or an ISO
//             image file. Otherwise target is a directory standing for the
//             CD's contents, or an inserted ISO file (empty = no medium).
//  Directory: target is a host directory.
struct DriveEntry {
    DriveKind kind = DriveKind::None;
    std::string target;
    bool isDevice = false;
    CdForm form = CdForm::Any;
    bool operator==(const DriveEntry&) const = default;
};

// The drive map settings file, "vellox-drives.ini" in the working directory:
//
//   [Drives]
//   A=diskette:a.img
//   D=cdrom:/dev/sr0
//   E=cdrom-dir:media/cd-win95
//   S=dir:/srv/corvane
//   [Console]
//   Command=x-terminal-emulator -e
//
//   diskette:PATH   a diskette drive: PATH is an image file or a block device
//                   (/dev/fd0); reached through mtools, never mounted.
//   cdrom:DEVICE    an optical drive: the device's mount point is looked up in
//                   the mounts table at each access; an unmounted device's
//                   ISO 9660 file system is read from the device itself.
//   cdrom:FILE.iso  a CD-ROM drive holding an ISO 9660 image file.
//   cdrom-dir:PATH  a CD-ROM drive stood in for by a directory holding the CD's
//                   contents (a loop-mounted ISO, a copied tree); an empty PATH
//                   is a drive without a medium.
//   dir:PATH        a plain directory.
//
// Letters A to Z (or "A:"), in any case; the first line for a letter counts. Relative
// paths are taken from the settings file's folder and kept absolute. Command
// is the argument vector (split at blanks) of the console that runs a batch
// file; the shell and the file are appended; an empty Command runs the batch
// file without a window. Without the file the drives found on the machine
// are mapped (FoundDrives). Every lookup reads the map at the moment of use,
// so media can be inserted and ejected (insertMedium) while a program runs;
// and a map loaded from a file is read again when the file changes on disk
// (a letter whose line did not change keeps the medium inserted in it).
//
// The drive map. Thread-safe: the operator-script runner inserts and ejects
// media while a worker thread reads it.
class DriveMap {
public:
    // Loads the settings file (see README, "vellox-drives.ini"); without the
    // file, the drives that find gives.
    static DriveMap load(const std::string& settingsFile, DriveFinder find = drivesFromUdev);
    // Without the file: A: is /dev/fd0 and the optical drives of cdromInfo are D:, E:, ...
    static DriveMap load(const std::string& settingsFile, const std::string& cdromInfo);
    // The map that found drives give (what load does without a settings file).
    static DriveMap fromFound(const FoundDrives& found);

    DriveMap() = default;
    DriveMap(const DriveMap&);
    DriveMap& operator=(const DriveMap&);

    DriveEntry get(char letter) const;  // kind None when unmapped
    void set(char letter, const DriveEntry& entry);
    void clear(char letter);
    // Puts a medium into an existing diskette or CD-ROM drive (image file or
    // stand-in directory); an empty path ejects it. Returns false when the
    // letter is not a diskette or CD-ROM drive.
    bool insertMedium(char letter, const std::string& path);

    // How many times an entry has changed (set, a medium inserted or
    // ejected, the settings file read again): a window that shows what a
    // drive holds asks again when this moved.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

    // Holds the medium of a drive for the calling thread: while the Hold
    // lives, this thread's lookups of the letter give the entry as it was
    // when the Hold was made, whatever is inserted or ejected meanwhile, so
    // that a copy reads one medium whole, never part of one and part of the
    // next. Other threads see every change at once. Holds nest.
    class Hold {
    public:
        Hold(const DriveMap& map, char letter);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    // Console command used to open a batch file in a window of its own, as an
    // argument vector; the shell and the batch file are appended to it.
    std::vector<std::string> consoleCommand() const;
    void setConsoleCommand(std::vector<std::string> argv);

private:
    // Identity and state of the settings file at its last reading.
    struct Stamp {
        bool exists = false;
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const std::string& path);
    static DriveMap parse(const std::string& settingsFile, const DriveFinder& find);
    // Reads the settings file again when it changed since the last reading.
    void refresh() const;

    mutable std::mutex mutex_;
    mutable std::atomic<std::uint64_t> changes_{0};
    mutable DriveEntry drives_[26];
    mutable std::vector<std::string> console_{"x-terminal-emulator", "-e"};
    // A map loaded from a settings file: the file, what its lines gave, and how to find drives without it.
    std::string settingsFile_;
    DriveFinder find_;
    mutable Stamp stamp_;
    mutable DriveEntry fromFile_[26];
};

}  // namespace platform

/*
 * Tells the user in plain sentences what medium a drive letter leads to, or why that medium cannot
 * be used. Both public functions look the letter up in the current drive map on each call and
 * branch on the kind of drive. The checks go from the coarse (nothing inserted, no such path) to
 * the fine (no readable file system) and stop at the first problem, so later steps may rely on
 * earlier ones. An empty string from the problem check means that none was found.
 */
#include "platform/mediumcheck.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "iso9660.h"
#include "mounts.h"
#include "platform/diskette.h"
#include "platform/dospath.h"
#include "platform/host.h"
#include "platform/text.h"

namespace platform {

namespace {

// 80 tracks x 2 sides x 18 sectors x 512 bytes, or 1440 x 1024; only a raw write insists on it.
constexpr std::uint64_t kDisketteBytes = 1474560;

// 'a' becomes "A:"; callers append a backslash to get the root directory.
std::string drive(char letter) { return std::string(1, text::upperAscii(letter)) + ":"; }

// Worker threads ask too, so the reentrant form.
std::string groupOf(const struct stat& st) {
    group g{};
    group* found = nullptr;
    std::vector<char> buf(16384);
    // The call also returns 0 when the group does not exist, hence the test of found. The name
    // lies in buf and is copied into the returned string before buf goes; without a name the
    // number serves, such as "25".
    if (::getgrgid_r(st.st_gid, &g, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(st.st_gid);
}

// The operator may not open path as wanted; the device's group grants it.
std::string permission(const std::string& path, const struct stat& st, bool writing) {
    std::string r = "no permission to " + std::string(writing ? "write " : "read ") + path;
    // The hint appears only where joining the group would help: a block device whose group holds
    // the wanted bit. With mode 0640 a reader gets it and a writer does not.
    if (S_ISBLK(st.st_mode) && (st.st_mode & (writing ? S_IWGRP : S_IRGRP))) {
        const std::string g = groupOf(st);
        r += "; members of the group \"" + g + "\" may (sudo adduser $USER " + g + ", then log in again)";
    }
    return r;
}

// A block device has no useful st_size, so the kernel is asked for its size. bytes counts only
// when the result is true.
bool sizeOf(const std::string& path, const struct stat& st, std::uint64_t& bytes) {
    if (S_ISREG(st.st_mode)) {
        bytes = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned long long b = 0;
    bool ok = ::ioctl(fd, BLKGETSIZE64, &b) == 0;
    ::close(fd);
    bytes = b;
    return ok;
}

std::string disketteProblem(char letter, const DriveEntry& d, MediumUse use) {
    const std::string& p = d.target;
    if (p.empty()) return "there is no diskette in drive " + drive(letter) + "; insert one from the window menu";
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return p + " does not exist";
    if (S_ISDIR(st.st_mode)) return p + " is a folder; a diskette drive takes an image file or a device";
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return p + " is neither an image file nor a block device";
    // Every use but Read counts as writing, so a raw write passes the mount and protection checks
    // as well.
    const bool writing = use != MediumUse::Read;
    if (writing) {
        // Writing beneath a mounted file system would clash with what the kernel or FUSE driver
        // holds in memory; reading is let through. The two messages differ because an image is not
        // mounted directly as a device is.
        std::string mp = diskette::mountPointOf(p);
        if (!mp.empty() && S_ISBLK(st.st_mode))
            return p + " is mounted at " + mp + "; unmount it first (the desktop's Eject or Unmount, or umount " + mp +
                   ")";
        if (!mp.empty())
            return p + " is mounted at " + mp + " (through a loop device or FUSE); unmount it first (umount " + mp +
                   ", or fusermount -u " + mp + " for FUSE)";
    }
    if (writing && diskette::writeProtected(p))
        return p + " is write-protected (a read-only image file); make it writable (chmod u+w " + p +
               ") or insert another diskette";
    // Only these three errors are judged here; any other failure of access falls through to the
    // checks below.
    if (::access(p.c_str(), writing ? (R_OK | W_OK) : R_OK) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        return errno == EROFS ? p + " is on a read-only file system" : permission(p, st, writing);
    std::uint64_t bytes = 0;
    // stat and access see only the device node; opening it can reveal that the drive is empty.
    if (S_ISBLK(st.st_mode)) {
        int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == ENOMEDIUM ? "there is no diskette in " + p : p + " cannot be opened";
        ::close(fd);
    }
    // An image of 737280 bytes is refused here for a raw write but not for other uses. When the
    // size cannot be found, this check is passed over.
    if (use == MediumUse::RawWrite && sizeOf(p, st, bytes) && bytes != kDisketteBytes)
        return p + " is not a 1.44 MB medium (" + std::to_string(bytes) + " bytes)";
    std::uint64_t fs = 0;
    // Only success matters; the size itself is not used.
    if (!diskette::fileSystemSize(p, fs)) return p + " holds no FAT file system";
    return {};
}

std::string cdProblem(char letter, const DriveEntry& d) {
    // The drive's root is resolved as any DOS path is, so the check looks at the same source that
    // file operations would use.
    Location l = resolve(drive(letter) + "\\");
    if (l.where == Location::Where::Invalid) {
        if (d.target.empty())
            return "there is no medium in drive " + drive(letter) + "; insert one from the window menu";
        return l.error;
    }
    // A drive that leads to something other than an ISO volume, such as a host folder, needs no
    // further check.
    if (l.where != Location::Where::Iso) return {};
    struct stat st {};
    // A failed stat or another open error is not reported here: the file system test below then
    // gives the answer.
    if (::stat(l.iso.c_str(), &st) == 0) {
        if (::access(l.iso.c_str(), R_OK) != 0 && errno == EACCES) return permission(l.iso, st, false);
        if (S_ISBLK(st.st_mode)) {
            int fd = ::open(l.iso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENOMEDIUM) return "there is no disc in " + l.iso;
            if (fd >= 0) ::close(fd);
        }
    }
    if (!iso9660::isFileSystem(l.iso))
        return l.iso + " holds no readable ISO 9660 file system (a damaged or truncated image?)";
    return {};
}

// The volume identifier of an ISO 9660 file system in an image file or on a
// disc (the primary volume descriptor at sector 16), blanks at its end cut;
// empty when there is none.
std::string volumeLabel(const std::string& source) {
    int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    // Just long enough for the label, which starts at byte 40 and is 32 long: 40 + 32 = 72.
    char pvd[72] = {};
    const ssize_t n = ::pread(fd, pvd, sizeof pvd, 16 * 2048);
    ::close(fd);
    // A short read, as from a truncated image, counts as no label. Type 1 and "CD001" mark a
    // primary descriptor.
    if (n != static_cast<ssize_t>(sizeof pvd) || pvd[0] != 1 || std::string(pvd + 1, 5) != "CD001") return {};
    // The length is given because the field has no terminating zero.
    std::string label(pvd + 40, 32);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
    return label;
}

}  // namespace

std::string mediumDescription(char letter) {
    const DriveEntry d = Host::current().drives.get(letter);
    if (d.kind != DriveKind::CdRom && d.kind != DriveKind::Diskette) return {};
    if (d.target.empty()) return "no medium";
    Location l = resolve(drive(letter) + "\\");
    // Only an ISO volume has its label read; a folder or a diskette is described by its target
    // below.
    if (l.where == Location::Where::Iso) {
        const std::string label = volumeLabel(l.iso);
        return label.empty() ? l.iso + " (no volume label)" : l.iso + " (volume label \"" + label + "\")";
    }
    struct stat st {};
    if (::stat(d.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "the folder " + d.target;
    return d.target;
}

// use matters only for a diskette. A plain directory drive has no medium to check.
std::string mediumProblem(char letter, MediumUse use) {
    DriveEntry d = Host::current().drives.get(letter);
    switch (d.kind) {
    case DriveKind::Diskette: return disketteProblem(letter, d, use);
    case DriveKind::CdRom: return cdProblem(letter, d);
    case DriveKind::Directory: return {};
    case DriveKind::None: break;
    }
    return "drive " + drive(letter) + " is not in the drive map (vellox-drives.ini)";
}

}  // namespace platform

#include "platform/dospath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"
#include "mounts.h"
#include "platform/text.h"

namespace platform::dospath {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void splitComponents(std::string_view rest, Parsed& p) {
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSeparator(rest[i])) ++i;
        std::size_t b = i;
        while (i < rest.size() && !isSeparator(rest[i])) ++i;
        if (i > b) p.components.emplace_back(rest.substr(b, i - b));
    }
}

// The next run of non-separators starting at i (skipping separators first).
std::string_view nextPart(std::string_view s, std::size_t& i) {
    while (i < s.size() && isSeparator(s[i])) ++i;
    std::size_t b = i;
    while (i < s.size() && !isSeparator(s[i])) ++i;
    return s.substr(b, i - b);
}

}  // namespace

Parsed parse(std::string_view path) {
    Parsed p;
    std::string_view rest = path;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        if (path.size() >= 3 && path[2] == '.' && (path.size() == 3 || isSeparator(path[3]))) {
            // "\\\\.\\A:": the device namespace.
            p.kind = Kind::RawDevice;
            std::size_t i = 3;
            std::string_view dev = nextPart(path, i);
            if (dev.size() == 2 && isLetter(dev[0]) && dev[1] == ':')
                p.drive = text::upperAscii(dev[0]);
            else if (!dev.empty())
                p.components.emplace_back(dev);
            rest = path.substr(i);
        } else {
            p.kind = Kind::Unc;
            std::size_t i = 2;
            p.server = std::string(nextPart(path, i));
            p.share = std::string(nextPart(path, i));
            rest = path.substr(i);
        }
    } else if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
        p.kind = Kind::Drive;
        p.drive = text::upperAscii(path[0]);
        rest = path.substr(2);
    } else if (!path.empty() && isSeparator(path[0])) {
        p.kind = Kind::HostAbsolute;
    }
    splitComponents(rest, p);
    p.trailingSeparator = !rest.empty() && isSeparator(rest.back());
    return p;
}

std::string_view fileNamePart(std::string_view path) {
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1])) --i;
    return path.substr(i);
}

}  // namespace platform::dospath

namespace platform {

namespace {

using dospath::Kind;
using dospath::Parsed;

// Applies "." and ".." and drops the trailing blanks of each name (a Windows
// file system ignores them) to the names from `keep` on; the first `keep`
// names (the root the path is taken from) stay as they are. ".." never climbs
// above the first `floor` names. Returns how many of the root's names are
// still in place afterwards.
std::size_t normalise(std::vector<std::string>& comps, std::size_t keep, std::size_t floor) {
    std::vector<std::string> out;
    out.reserve(comps.size());
    std::size_t rootLeft = keep < comps.size() ? keep : comps.size();
    for (std::size_t i = 0; i < comps.size(); ++i) {
        std::string c = std::move(comps[i]);
        if (i >= keep) {
            while (!c.empty() && c.back() == ' ') c.pop_back();
            if (c.empty() || c == ".") continue;
            if (c == "..") {
                if (out.size() > floor) out.pop_back();
                if (out.size() < rootLeft) rootLeft = out.size();
                continue;
            }
        }
        out.push_back(std::move(c));
    }
    comps = std::move(out);
    return rootLeft;
}

std::string joinHost(const std::vector<std::string>& comps) {
    if (comps.empty()) return "/";
    std::string r;
    for (const auto& c : comps) r.append("/").append(c);
    return r;
}

// The host path of comps, whose first `fixedDepth` names are taken as they
// are; each later name that does not exist with its exact case is looked for
// in its directory without regard to case. Names below a missing one stay as
// written.
std::string matchCase(const std::vector<std::string>& comps, std::size_t fixedDepth) {
    std::string exact = joinHost(comps);
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    std::string cur;
    for (std::size_t i = 0; i < comps.size() && i < fixedDepth; ++i) cur.append("/").append(comps[i]);
    bool searching = true;
    for (std::size_t i = fixedDepth; i < comps.size(); ++i) {
        std::string candidate = cur + "/" + comps[i];
        if (searching && ::lstat(candidate.c_str(), &st) != 0) {
            std::string found;
            if (DIR* d = ::opendir(cur.empty() ? "/" : cur.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    if (text::equalsNoCase(e->d_name, comps[i])) {
                        found = e->d_name;
                        break;
                    }
                }
                ::closedir(d);
            }
            if (found.empty())
                searching = false;
            else
                candidate = cur + "/" + found;
        }
        cur = std::move(candidate);
    }
    return cur.empty() ? "/" : cur;
}

Location invalid(std::string why, char drive = 0, DriveKind kind = DriveKind::None) {
    Location l;
    l.error = std::move(why);
    l.drive = drive;
    l.kind = kind;
    return l;
}

Location onIso(const std::string& source, char drive, std::vector<std::string> comps) {
    Location l;
    l.drive = drive;
    l.kind = DriveKind::CdRom;
    normalise(comps, 0, 0);
    l.where = Location::Where::Iso;
    l.iso = source;
    l.inIso = joinHost(comps);
    return l;
}

Location onDiskette(const DriveEntry& d, char drive, std::vector<std::string> comps) {
    Location l;
    l.drive = drive;
    l.kind = DriveKind::Diskette;
    if (d.target.empty()) {
        l.error = std::string("no diskette in drive ") + drive + ":";
        return l;
    }
    normalise(comps, 0, 0);
    l.where = Location::Where::Diskette;
    l.diskette = d.target;
    l.inDiskette = joinHost(comps);
    return l;
}

// Where the root of a drive is: a host directory (root), or the ISO 9660
// file system of an image file or unmounted optical device (iso); neither,
// with the reason in `why`, when the drive cannot be used.
struct DriveRoot {
    std::string root, iso, why;
};

std::string noMedium(char drive) { return std::string("no medium in drive ") + drive + ":"; }

DriveRoot cdRoot(const DriveEntry& d, char drive) {
    DriveRoot r;
    if (d.target.empty()) {
        r.why = noMedium(drive);
        return r;
    }
    if (d.isDevice) {
        r.root = detail::mountPointOfDevice(Host::current().mountsFile, d.target);
        if (!r.root.empty()) return r;
    }
    struct stat st {};
    if (::stat(d.target.c_str(), &st) != 0) {
        r.why = d.isDevice ? noMedium(drive) : d.target + " does not exist";
        return r;
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (folder && d.form == CdForm::DeviceOrImage) {
        r.why = d.target +
                " is a folder; a cdrom: drive takes an optical device or an .iso file (write cdrom-dir: for a folder)";
        return r;
    }
    if (!folder && d.form == CdForm::Directory) {
        r.why = d.target +
                " is not a folder; a cdrom-dir: drive takes a folder (write cdrom: for an .iso file or a device)";
        return r;
    }
    if (folder)
        r.root = d.target;
    else
        r.iso = d.target;
    return r;
}

DriveRoot driveRoot(const DriveEntry& d, char drive) {
    switch (d.kind) {
    case DriveKind::Directory: return {d.target, {}, {}};
    case DriveKind::CdRom: return cdRoot(d, drive);
    default: return {{}, {}, std::string("drive ") + drive + ": is not mapped"};
    }
}

std::string uncRoot(const Parsed& p, std::string& why) {
    if (p.server.empty() || p.share.empty()) {
        why = "incomplete network path";
        return {};
    }
    std::string wanted = "//" + p.server + "/" + p.share;
    for (const auto& m : detail::readMounts(Host::current().mountsFile)) {
        if (m.fstype != "cifs" && m.fstype != "smb3") continue;
        std::string src = m.source;
        for (char& c : src)
            if (c == '\\') c = '/';
        while (src.size() > 2 && src.back() == '/') src.pop_back();
        if (text::equalsNoCase(src, wanted)) return m.target;
    }
    why = "network share " + wanted + " is not mounted";
    return {};
}

}  // namespace

Location resolve(std::string_view dosPath) {
    Parsed p = dospath::parse(dosPath);
    if (dosPath.empty()) return invalid("empty path");
    std::string root;
    std::vector<std::string> comps;
    std::size_t floor = 0;
    char drive = 0;
    DriveKind kind = DriveKind::None;

    switch (p.kind) {
    case Kind::RawDevice: {
        if (!p.drive) return invalid("not a drive device");
        DriveEntry d = Host::current().drives.get(p.drive);
        if (d.kind != DriveKind::Diskette)
            return invalid(std::string("drive ") + p.drive + ": is not a diskette drive", p.drive, d.kind);
        return onDiskette(d, p.drive, p.components);
    }
    case Kind::Drive: {
        drive = p.drive;
        DriveEntry d = Host::current().drives.get(p.drive);
        kind = d.kind;
        if (d.kind == DriveKind::Diskette) return onDiskette(d, p.drive, p.components);
        DriveRoot r = driveRoot(d, p.drive);
        if (!r.iso.empty()) return onIso(r.iso, p.drive, p.components);
        if (r.root.empty()) return invalid(r.why.empty() ? noMedium(drive) : r.why, drive, kind);
        root = std::move(r.root);
        break;
    }
    case Kind::Unc: {
        std::string why;
        root = uncRoot(p, why);
        if (root.empty()) return invalid(why);
        break;
    }
    case Kind::Relative:
        root = detail::workingDirectory();
        if (root.empty()) return invalid("no working directory");
        break;
    case Kind::HostAbsolute: root = "/"; break;
    }

    comps = detail::splitSlashes(root);
    // A drive or a share is a root of its own: ".." stops at it.
    if (p.kind == Kind::Drive || p.kind == Kind::Unc) floor = comps.size();
    const std::size_t rootNames = comps.size();
    comps.insert(comps.end(), p.components.begin(), p.components.end());
    // The root's own names are taken as they are; the names of the path, and
    // every name after a ".." that climbed into the root, are looked up
    // without regard to case.
    const std::size_t fixed = normalise(comps, rootNames, floor);

    Location l;
    l.where = Location::Where::Host;
    l.drive = drive;
    l.kind = kind;
    l.hostPath = matchCase(comps, fixed);
    return l;
}

std::string hostPath(std::string_view dosPath) {
    Location l = resolve(dosPath);
    return l.where == Location::Where::Host ? l.hostPath : std::string();
}

namespace detail {

bool quickHostPath(std::string_view dosPath, std::string& out) {
    out.clear();
    if (dosPath.empty()) return false;
    char first = dosPath[0];
    bool twoSeps = dosPath.size() >= 2 && dospath::isSeparator(first) && dospath::isSeparator(dosPath[1]);
    if (twoSeps) return false;  // network and device paths take the full road
    std::string_view rest = dosPath;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        DriveEntry d = Host::current().drives.get(first);
        if (d.kind != DriveKind::Directory && !(d.kind == DriveKind::CdRom && d.form == CdForm::Directory))
            return false;
        if (d.target.empty()) return false;
        out = d.target;
        rest.remove_prefix(2);
        // ".." could leave the drive here; let resolve() keep it inside.
        if (rest.find("..") != std::string_view::npos) return false;
        out.push_back('/');
    }
    // Trailing blanks of names are dropped by resolve(); a path that has any
    // takes the full road.
    const std::size_t base = out.size();
    out.resize(base + rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == ' ' && (i + 1 == rest.size() || dospath::isSeparator(rest[i + 1]))) return false;
        out[base + i] = c == '\\' ? '/' : c;
    }
    return true;
}

}  // namespace detail

}  // namespace platform

/*
 * Finds the diskette and optical drives of the machine and puts them in a stable order, so that
 * letters can be handed out from it. udevBlockDevices copies what udev knows into plain
 * BlockDevice records, arrange sorts these by role and name, and withEmptyDrives adds a nameless
 * drive where a role has none. drivesFromUdev runs that chain and turns to drivesFromTables when
 * udev yields nothing. classify and arrange work on the records alone and need no udev.
 * settingsText writes the result in the form that DriveMap::parse reads back.
 */
#include "platform/drivediscovery.h"

#include <libudev.h>

#include <algorithm>
#include <cstdlib>

#include "ini.h"
#include "replace.h"

namespace platform::discovery {

namespace {

// A missing property and an empty one look the same to the caller.
std::string property(const BlockDevice& d, const char* name) {
    auto it = d.properties.find(name);
    return it == d.properties.end() ? std::string() : it->second;
}

constexpr std::uint64_t kDisketteSectors = 2880;  // 1,474,560 bytes
constexpr const char* kFloppyMajor = "2";
constexpr const char* kScsiCdMajor = "11";

bool internalFloppy(const BlockDevice& d) { return property(d, "MAJOR") == kFloppyMajor; }

}  // namespace

// The order of the tests matters. A partition is ruled out first, whatever else it reports, so
// that a drive is not counted again through its partitions. The size test comes last and also asks
// for a removable device, so a fixed disk of 2880 sectors stays Other.
Role classify(const BlockDevice& d) {
    if (property(d, "DEVTYPE") == "partition") return Role::Other;
    if (property(d, "ID_CDROM") == "1" || property(d, "MAJOR") == kScsiCdMajor) return Role::Optical;
    if (internalFloppy(d)) return Role::Diskette;
    if (property(d, "ID_DRIVE_FLOPPY") == "1" || property(d, "ID_TYPE") == "floppy") return Role::Diskette;
    if (d.removable && d.sectors == kDisketteSectors) return Role::Diskette;
    return Role::Other;
}

// Compares the text before the trailing digits, then the digits as a number, so sr2 comes before
// sr10, which plain text order would reverse. A name without digits counts as -1 and precedes the
// same name with 0.
bool deviceOrder(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
        return std::make_pair(s.substr(0, i), i < s.size() ? std::atol(s.c_str() + i) : -1L);
    };
    return split(a) < split(b);
}

FoundDrives arrange(const std::vector<BlockDevice>& devices) {
    // These point into devices, which must stay unchanged until the node names are copied out at
    // the end.
    std::vector<const BlockDevice*> diskettes, opticals;
    for (const auto& d : devices) {
        if (d.node.empty()) continue;
        switch (classify(d)) {
        case Role::Diskette: diskettes.push_back(&d); break;
        case Role::Optical: opticals.push_back(&d); break;
        case Role::Other: break;
        }
    }
    auto byName = [](const BlockDevice* a, const BlockDevice* b) { return deviceOrder(a->node, b->node); };
    // Drives with the floppy major number come before the others whatever their names; deviceOrder
    // decides only within each group.
    std::stable_sort(diskettes.begin(), diskettes.end(), [&](const BlockDevice* a, const BlockDevice* b) {
        if (internalFloppy(*a) != internalFloppy(*b)) return internalFloppy(*a);
        return byName(a, b);
    });
    std::stable_sort(opticals.begin(), opticals.end(), byName);
    FoundDrives found;
    for (const auto* d : diskettes) found.diskettes.push_back(d->node);
    for (const auto* d : opticals) found.opticals.push_back(d->node);
    return found;
}

// On failure the result is false and out is empty. True with an empty out is possible too, so the
// caller has to test both.
bool udevBlockDevices(std::vector<BlockDevice>& out) {
    out.clear();
    udev* u = udev_new();
    if (!u) return false;
    udev_enumerate* e = udev_enumerate_new(u);
    bool ok = e && udev_enumerate_add_match_subsystem(e, "block") >= 0 && udev_enumerate_scan_devices(e) >= 0;
    if (ok) {
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            // A device can vanish between the scan and this call; it is then left out and the rest
            // still count.
            if (!dev) continue;
            BlockDevice d;
            // The strings belong to dev and end with its unref below, so each one is copied into
            // d.
            if (const char* node = udev_device_get_devnode(dev)) d.node = node;
            udev_list_entry* p;
            udev_list_entry_foreach(p, udev_device_get_properties_list_entry(dev)) {
                const char* value = udev_list_entry_get_value(p);
                d.properties[udev_list_entry_get_name(p)] = value ? value : "";
            }
            // The kernel gives this size in units of 512 bytes whatever the device's own block
            // size, so 2880 here means 2880 * 512 = 1,474,560 bytes.
            if (const char* size = udev_device_get_sysattr_value(dev, "size"))
                d.sectors = std::strtoull(size, nullptr, 10);
            if (const char* rem = udev_device_get_sysattr_value(dev, "removable")) d.removable = rem[0] == '1';
            udev_device_unref(dev);
            out.push_back(std::move(d));
        }
    }
    if (e) udev_enumerate_unref(e);
    udev_unref(u);
    return ok;
}

// An empty name stands for a drive without a device. settingsText turns it into "A=diskette:" or
// "D=cdrom-dir:", and DriveMap::fromFound into a drive with no medium.
FoundDrives withEmptyDrives(FoundDrives found) {
    if (found.diskettes.empty()) found.diskettes.emplace_back();
    if (found.opticals.empty()) found.opticals.emplace_back();
    return found;
}

std::string settingsText(const FoundDrives& found) {
    std::string t =
        "; The drives found on this machine. Saved as vellox-drives.ini in the\n"
        "; working directory, this is the drive map Vellox and Quembry use; edit it\n"
        "; to name image files or folders instead (see vellox-drives(1)).\n"
        "[Drives]\n";
    // Diskettes get A and B and a third one is dropped; optical drives start at D, so C is never
    // given out. One diskette /dev/fd0 and opticals /dev/sr0 and /dev/sr1 give A, D and E.
    char letter = 'A';
    for (const auto& d : found.diskettes) {
        if (letter > 'B') break;
        t += std::string(1, letter++) + "=diskette:" + d + "\n";
    }
    letter = 'D';
    for (const auto& d : found.opticals) {
        if (letter > 'Z') break;
        // An empty optical drive takes a folder or an inserted image.
        t += std::string(1, letter++) + (d.empty() ? "=cdrom-dir:" : "=cdrom:" + d) + "\n";
    }
    t += "\n[Console]\nCommand=x-terminal-emulator -e\n";
    return t;
}

}  // namespace platform::discovery

namespace platform {

namespace {

// Optical drives of the kernel's table, "drive name:" row, as sr0, sr1, ...
std::vector<std::string> opticalDrives(const std::string& cdromInfo) {
    std::vector<std::string> names;
    std::string text;
    if (!detail::readWholeFile(cdromInfo, text)) return names;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        // A line shorter than 11 characters simply fails the comparison, and a match guarantees
        // that substr(11) below is in range.
        if (line.substr(0, 11) != "drive name:") continue;
        for (auto& n : detail::splitBlanks(line.substr(11))) names.push_back(n);
        break;
    }
    // The table lists the newest drive first; letters go in device order.
    std::sort(names.begin(), names.end(), discovery::deviceOrder);
    return names;
}

}  // namespace

FoundDrives drivesFromTables(const std::string& cdromInfo) {
    FoundDrives found;
    // The diskette drive is assumed without a look at whether the node exists.
    found.diskettes.push_back("/dev/fd0");
    for (const auto& name : opticalDrives(cdromInfo)) found.opticals.push_back("/dev/" + name);
    return found;
}

FoundDrives drivesFromUdev() {
    std::vector<discovery::BlockDevice> devices;
    // A udev that answers but lists no block device is treated like a failed one.
    if (!discovery::udevBlockDevices(devices) || devices.empty()) return discovery::withEmptyDrives(drivesFromTables());
    return discovery::withEmptyDrives(discovery::arrange(devices));
}

}  // namespace platform

// The drives found without a drive map: udev's property sets of real kinds
// of device (as udevadm info shows them), classified and put in letter
// order, and the map printed in the settings file's own format.
#include "platform/drivediscovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/testutil.h"

using namespace platform;
using namespace platform::discovery;

namespace {

BlockDevice device(std::string node, std::map<std::string, std::string> props, std::uint64_t sectors, bool removable) {
    props["DEVNAME"] = node;
    props.emplace("SUBSYSTEM", "block");
    props.emplace("DEVTYPE", "disk");
    return {std::move(node), std::move(props), sectors, removable};
}

// An internal floppy drive (no disk in it: the kernel reports 8 sectors).
BlockDevice internalFloppy() {
    return device("/dev/fd0", {{"MAJOR", "2"}, {"MINOR", "0"}, {"ID_PATH", "platform-floppy.0"}}, 8, true);
}
// A USB floppy drive (UFI interface 08/04) with a 1.44 MB diskette.
BlockDevice usbFloppy(const std::string& node = "/dev/sdb") {
    return device(node,
                  {{"MAJOR", "8"},
                   {"MINOR", "16"},
                   {"ID_BUS", "usb"},
                   {"ID_TYPE", "floppy"},
                   {"ID_VENDOR", "TEAC"},
                   {"ID_MODEL", "FD-05PUB"},
                   {"ID_USB_INTERFACES", ":080400:"},
                   {"ID_DRIVE_FLOPPY", "1"}},
                  2880, true);
}
// A USB floppy drive that says it is a disk (SCSI transparent), a 1.44 MB diskette in it.
BlockDevice usbFloppyAsDisk() {
    return device(
        "/dev/sdd",
        {{"MAJOR", "8"}, {"MINOR", "48"}, {"ID_BUS", "usb"}, {"ID_TYPE", "disk"}, {"ID_USB_INTERFACES", ":080650:"}},
        2880, true);
}
// A USB memory stick and its partition.
BlockDevice usbStick() {
    return device("/dev/sdc",
                  {{"MAJOR", "8"},
                   {"MINOR", "32"},
                   {"ID_BUS", "usb"},
                   {"ID_TYPE", "disk"},
                   {"ID_MODEL", "DataTraveler_3.0"},
                   {"ID_USB_INTERFACES", ":080650:"}},
                  60437492, true);
}
BlockDevice usbStickPartition() {
    BlockDevice d = usbStick();
    d.node = "/dev/sdc1";
    d.properties["DEVTYPE"] = "partition";
    d.properties["ID_FS_TYPE"] = "vfat";
    return d;
}
// An optical drive (SATA DVD writer).
BlockDevice optical(const std::string& node) {
    return device(node,
                  {{"MAJOR", "11"},
                   {"ID_BUS", "ata"},
                   {"ID_TYPE", "cd"},
                   {"ID_CDROM", "1"},
                   {"ID_CDROM_DVD", "1"},
                   {"ID_MODEL", "HL-DT-ST_DVDRAM_GH24NSD1"}},
                  2097151, true);
}
// The system disk, and a loop device holding a 1.44 MB image (not removable).
BlockDevice systemDisk() {
    return device("/dev/sda", {{"MAJOR", "8"}, {"ID_BUS", "ata"}, {"ID_TYPE", "disk"}}, 976773168, false);
}
BlockDevice loopDiskette() { return device("/dev/loop0", {{"MAJOR", "7"}}, 2880, false); }

TEST(DriveDiscovery, ClassifiesRealKindsOfDevice) {
    struct Case {
        const char* what;
        BlockDevice dev;
        Role role;
    };
    BlockDevice noUdevDb = usbFloppy();  // udev's database not there: only the kernel's facts
    noUdevDb.properties = {{"DEVNAME", "/dev/sdb"}, {"DEVTYPE", "disk"}, {"MAJOR", "8"}};
    const Case cases[] = {
        {"internal floppy", internalFloppy(), Role::Diskette},
        {"USB floppy", usbFloppy(), Role::Diskette},
        {"USB floppy as a disk, 1.44 MB in it", usbFloppyAsDisk(), Role::Diskette},
        {"USB floppy, udev database missing", noUdevDb, Role::Diskette},
        {"USB stick", usbStick(), Role::Other},
        {"USB stick partition", usbStickPartition(), Role::Other},
        {"optical drive", optical("/dev/sr0"), Role::Optical},
        {"system disk", systemDisk(), Role::Other},
        {"loop device of a diskette image", loopDiskette(), Role::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classify(c.dev), c.role);
    }
}

TEST(DriveDiscovery, LettersInDeviceOrderInternalFloppyFirst) {
    FoundDrives f = arrange({usbStick(), optical("/dev/sr10"), usbFloppy("/dev/sdb"), systemDisk(), optical("/dev/sr2"),
                             internalFloppy(), usbStickPartition()});
    EXPECT_EQ(f.diskettes, (std::vector<std::string>{"/dev/fd0", "/dev/sdb"}));
    EXPECT_EQ(f.opticals, (std::vector<std::string>{"/dev/sr2", "/dev/sr10"}));

    DriveMap m = DriveMap::fromFound(f);
    EXPECT_EQ(m.get('A').target, "/dev/fd0");
    EXPECT_EQ(m.get('B').target, "/dev/sdb");
    EXPECT_EQ(m.get('D').target, "/dev/sr2");
    EXPECT_EQ(m.get('E').target, "/dev/sr10");
    EXPECT_EQ(m.get('F').kind, DriveKind::None);
}

// What vellox-drives prints reads back as the same map, empty drives included.
TEST(DriveDiscovery, PrintedMapReadsBackAsTheSameMap) {
    vxtest::TempDir dir;
    const FoundDrives sets[] = {
        arrange({usbFloppy("/dev/sdb"), optical("/dev/sr0"), optical("/dev/sr1")}),
        withEmptyDrives({}),
    };
    for (const auto& found : sets) {
        vxtest::writeFile(dir / "vellox-drives.ini", settingsText(found));
        DriveMap read = DriveMap::load(dir / "vellox-drives.ini", [] { return FoundDrives{}; });
        DriveMap direct = DriveMap::fromFound(found);
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            SCOPED_TRACE(letter);
            EXPECT_EQ(read.get(letter).kind, direct.get(letter).kind);
            EXPECT_EQ(read.get(letter).target, direct.get(letter).target);
        }
        EXPECT_EQ(read.consoleCommand(), (std::vector<std::string>{"x-terminal-emulator", "-e"}));
    }
    DriveMap empty = DriveMap::fromFound(withEmptyDrives({}));
    EXPECT_EQ(empty.get('A').kind, DriveKind::Diskette);
    EXPECT_EQ(empty.get('D').kind, DriveKind::CdRom);
    EXPECT_TRUE(empty.insertMedium('D', "/srv/cd.iso")) << "an empty drive takes an inserted image";
}

TEST(DriveDiscovery, UdevListsTheBlockDevicesOfThisMachine) {
    std::vector<BlockDevice> devices;
    if (!udevBlockDevices(devices)) GTEST_SKIP() << "udev cannot be asked here";
    // Every block device of sysfs, with its node.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/block", ec)) {
        const std::string node = "/dev/" + e.path().filename().string();
        SCOPED_TRACE(node);
        EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [&](const BlockDevice& d) { return d.node == node; }));
    }
}

}  // namespace

// Real block devices where the machine allows them: a loop device holding a
// 1.44 MB FAT image stands for a diskette drive's device (as /dev/fd0 or a
// USB floppy drive is), reached through mtools without mounting; one holding
// an ISO image stands for an optical drive with a disc the desktop has not
// mounted, whose file system is read from the device itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "iso9660.h"
#include "platform/diskette.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Attaches image to a free loop device for the test's scope.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) {
        if (::geteuid() != 0) {
            why_ = "attaching a loop device needs root";
            return;
        }
        std::string out;
        if (vxtest::run({"losetup", "--find", "--show", image}, &out) != 0) {
            why_ = "no loop device could be attached here: " + out;
            return;
        }
        while (!out.empty() && out.back() == '\n') out.pop_back();
        device_ = out;
    }
    ~LoopDevice() {
        if (!device_.empty()) vxtest::run({"losetup", "--detach", device_});
    }
    const std::string& device() const { return device_; }
    const std::string& whyNot() const { return why_; }

private:
    std::string device_, why_;
};

// A host of the test's own whose drive map holds one line.
struct MappedHost {
    MappedHost(const TempDir& dir, const std::string& line) {
        host.mountsFile = dir / "mounts";
        writeFile(host.mountsFile, "/dev/sda1 / ext4 rw 0 0\n");
        writeFile(dir / "vellox-drives.ini", "[Drives]\n" + line + "\n");
        host.drives = DriveMap::load(dir / "vellox-drives.ini", dir / "none");
    }
    Host host;
    ScopedHost scoped{host};
};

TEST(LoopDevice, DisketteOnABlockDeviceAsA) {
    TempDir dir;
    ASSERT_TRUE(vxtest::makeFat(dir / "disk.img"));
    LoopDevice loop(dir / "disk.img");
    if (loop.device().empty()) GTEST_SKIP() << loop.whyNot();
    MappedHost mapped(dir, "A=diskette:" + loop.device());
    ASSERT_TRUE(mapped.host.drives.get('A').isDevice);

    writeFile(dir / "tag.txt", "Disk 1\r\n");
    EXPECT_TRUE(files::copyFile(dir / "tag.txt", "A:\\DISK1.TAG", false));
    EXPECT_TRUE(files::canOpenForReading("a:\\disk1.tag"));
    EXPECT_TRUE(files::copyFile("A:\\DISK1.TAG", dir / "back.txt", false));
    EXPECT_EQ(readFile(dir / "back.txt"), "Disk 1\r\n");
    std::uint64_t size = 0;
    EXPECT_TRUE(diskette::fileSystemSize(loop.device(), size));
    EXPECT_EQ(size, 1457664u);
}

TEST(LoopDevice, UnmountedOpticalDeviceIsReadItself) {
    TempDir dir;
    writeFile(dir / "tree/WIN95.TAG", "tag\r\n");
    writeFile(dir / "tree/Win95/Setup.Exe", std::string(5000, 'x'));
    std::string out;
    ASSERT_EQ(vxtest::run({"genisoimage", "-quiet", "-J", "-o", dir / "cd.iso", dir / "tree"}, &out), 0) << out;
    LoopDevice loop(dir / "cd.iso");
    if (loop.device().empty()) GTEST_SKIP() << loop.whyNot();
    MappedHost mapped(dir, "D=cdrom:" + loop.device());

    EXPECT_TRUE(files::canOpenForReading("D:\\win95.tag"));
    std::vector<files::Entry> entries;
    ASSERT_TRUE(files::list("D:\\WIN95\\*.exe", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Setup.Exe");
    EXPECT_TRUE(files::copyFile("D:\\win95\\setup.exe", dir / "Setup.Exe", false));
    EXPECT_EQ(readFile(dir / "Setup.Exe"), std::string(5000, 'x'));

    // The disc's folders are read once while it stays in the drive; another
    // disc (written onto the device here) is seen at the next call.
    const std::uint64_t reads = iso9660::directoryReads();
    EXPECT_TRUE(files::canOpenForReading("D:\\Win95\\Setup.Exe"));
    EXPECT_EQ(iso9660::directoryReads(), reads);
    std::filesystem::remove(dir / "tree/WIN95.TAG");
    writeFile(dir / "tree/OFFICE97.TAG", "tag\r\n");
    ASSERT_EQ(
        vxtest::run({"genisoimage", "-quiet", "-J", "-V", "OFFICE97", "-o", dir / "office.iso", dir / "tree"}, &out), 0)
        << out;
    ASSERT_EQ(vxtest::run(
                  {"dd", "if=" + dir / "office.iso", "of=" + loop.device(), "conv=fsync,notrunc", "status=none"}, &out),
              0)
        << out;
    EXPECT_FALSE(files::canOpenForReading("D:\\win95.tag"));
    EXPECT_TRUE(files::canOpenForReading("D:\\office97.tag"));
}

}  // namespace

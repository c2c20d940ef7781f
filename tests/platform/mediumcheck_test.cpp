// The reasons told with the designed boxes: why a drive's medium cannot be
// used, for each kind of fault the program can see.
#include "platform/mediumcheck.h"

#include <cerrno>

#include "platform/diskette.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/testutil.h"

using namespace platform;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Every test gets its own temporary folder with the images built in SetUp, and a host whose drive
// map and mounts table it may change freely. scoped is declared after host because it refers to
// it: members are destroyed in reverse order, so the scope ends while host still exists.
class MediumCheck : public ::testing::Test {
protected:
    void SetUp() override {
        host.mountsFile = dir / "mounts";
        // The second line claims that /dev/loop0 is mounted at /media/floppy. Nothing has to be
        // mounted for that: MountedDeviceAndPermission expects this mount point in the reason.
        writeFile(host.mountsFile, "/dev/sda1 / ext4 rw 0 0\n/dev/loop0 /media/floppy vfat rw 0 0\n");
        ASSERT_TRUE(vxtest::makeFat(dir / "good.img"));
        // A valid FAT image of another size, 720 * 1024 = 737280 bytes, so that the size is its
        // one fault.
        ASSERT_TRUE(vxtest::makeFat(dir / "small.img", 720));
        // The right size for a 1.44 MB diskette (1440 * 1024 = 1474560 bytes) but zeros
        // throughout, so what is left to complain about is the missing file system.
        writeFile(dir / "raw.img", std::string(1474560, '\0'));
        ASSERT_TRUE(vxtest::makeFat(dir / "ro.img"));
        ASSERT_EQ(::chmod((dir / "ro.img").c_str(), 0444), 0);
        writeFile(dir / "tree/WIN95.TAG", "x");
        std::string out;
        ASSERT_EQ(vxtest::run({"genisoimage", "-quiet", "-o", dir / "cd.iso", dir / "tree"}, &out), 0) << out;
        // An ISO 9660 image keeps its first volume descriptor in sector 16, after 16 unused
        // sectors of 2048 bytes. Cutting after 17 sectors (34816 bytes) leaves that descriptor in
        // place and takes away the folders it points to, so a look at the signature alone would
        // accept the file.
        writeFile(dir / "cut.iso", vxtest::readFile(dir / "cd.iso").substr(0, 17 * 2048));
    }
    // Maps drive A to d, replacing what the call before had put there, and asks for the reason.
    // The empty string means that the medium can be used.
    std::string problem(DriveEntry d, MediumUse use = MediumUse::Read) {
        host.drives.set('A', d);
        return mediumProblem('A', use);
    }
    TempDir dir;
    Host host;
    ScopedHost scoped{host};
};

// The same image can be fit for one use and not for another, so the table repeats images with
// different uses: small.img is refused for RawWrite, which needs the full 1.44 MB, but not for
// Write, which puts files into its file system, nor for Read.
TEST_F(MediumCheck, ReasonsForEachFault) {
    using K = DriveKind;
    struct Case {
        const char* what;
        DriveEntry drive;
        MediumUse use;
        std::string reason;  // a part of it; empty: no reason
    };
    const Case cases[] = {
        {"good diskette", {K::Diskette, dir / "good.img"}, MediumUse::RawWrite, ""},
        {"no diskette", {K::Diskette, ""}, MediumUse::Read, "there is no diskette in drive A:"},
        {"image missing", {K::Diskette, dir / "gone.img"}, MediumUse::Read, "gone.img does not exist"},
        {"folder as diskette", {K::Diskette, dir / "tree"}, MediumUse::Read, "is a folder; a diskette drive takes"},
        {"720 KB to be written",
         {K::Diskette, dir / "small.img"},
         MediumUse::RawWrite,
         "small.img is not a 1.44 MB medium (737280 bytes)"},
        {"720 KB to be read", {K::Diskette, dir / "small.img"}, MediumUse::Read, ""},
        {"720 KB to take files", {K::Diskette, dir / "small.img"}, MediumUse::Write, ""},
        {"read-only image to be written",
         {K::Diskette, dir / "ro.img"},
         MediumUse::RawWrite,
         "ro.img is write-protected (a read-only image file); make it writable (chmod u+w "},
        {"read-only image to take files", {K::Diskette, dir / "ro.img"}, MediumUse::Write, "is write-protected"},
        {"read-only image to be read", {K::Diskette, dir / "ro.img"}, MediumUse::Read, ""},
        {"unformatted", {K::Diskette, dir / "raw.img"}, MediumUse::Read, "raw.img holds no FAT file system"},
        {"good ISO", {K::CdRom, dir / "cd.iso", true, CdForm::DeviceOrImage}, MediumUse::Read, ""},
        {"truncated ISO", {K::CdRom, dir / "cut.iso"}, MediumUse::Read, "cut.iso holds no readable ISO 9660"},
        {"ISO in a folder drive",
         {K::CdRom, dir / "cd.iso", false, CdForm::Directory},
         MediumUse::Read,
         "a cdrom-dir: drive takes a folder"},
        {"no CD", {K::CdRom, ""}, MediumUse::Read, "there is no medium in drive A:"},
        {"unmapped", {}, MediumUse::Read, "drive A: is not in the drive map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = problem(c.drive, c.use);
        // An empty reason needs its own exact comparison: find("") succeeds at position 0 in
        // whatever text, so the search below would pass even when a fault was reported.
        if (c.reason.empty())
            EXPECT_EQ(got, "");
        else
            EXPECT_NE(got.find(c.reason), std::string::npos) << got;
    }
}

// An image file mounted through FUSE (the mount's source is the file) or
// through a loop device backed by it is refused for writing like a mounted
// device: every writer says no (EBUSY) and the reason names the mount point.
// A loop device set up but not mounted, or another file's, refuses nothing.
TEST_F(MediumCheck, MountedImageFilesAreNotWritten) {
    // Loop devices are looked up in this folder instead of the system's own, so the test can make
    // up a loop7 and its backing file without root rights or a real device.
    host.sysBlockDir = dir / "sys-block";
    writeFile(dir / "tag", "x");
    struct Case {
        const char* what;
        std::string mounts;   // added to the mounts table
        std::string backing;  // the backing file of loop7 ("" no loop device)
        std::string mountPoint;
    };
    // The last three cases differ from the first two in one fact each: no mount line, a backing
    // file that is not good.img, or a FUSE source that is not good.img. A match on half of the
    // evidence would refuse them.
    const Case cases[] = {
        {"FUSE on the image", dir / "good.img" + " /mnt/fuse-a fuse.fusefat rw 0 0\n", "", "/mnt/fuse-a"},
        {"loop device mounted", "/dev/loop7 /mnt/loop-a vfat rw 0 0\n", dir / "good.img", "/mnt/loop-a"},
        {"loop device not mounted", "", dir / "good.img", ""},
        {"another file's loop device", "/dev/loop7 /mnt/loop-b vfat rw 0 0\n", dir / "small.img", ""},
        {"another file under FUSE", dir / "small.img" + " /mnt/fuse-b fuse.fusefat rw 0 0\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(host.mountsFile, "/dev/sda1 / ext4 rw 0 0\n" + c.mounts);
        // Built afresh for each case, or the loop7 of an earlier case would still name its backing
        // file. loop0 has no backing_file at all, as a loop device with nothing attached, and must
        // be passed over without an error.
        vxtest::fs::remove_all(host.sysBlockDir);
        vxtest::fs::create_directories(host.sysBlockDir + "/loop0/loop");
        if (!c.backing.empty()) writeFile(host.sysBlockDir + "/loop7/loop/backing_file", c.backing + "\n");
        EXPECT_EQ(diskette::mountPointOf(dir / "good.img"), c.mountPoint);
        const std::string reason = problem({DriveKind::Diskette, dir / "good.img"}, MediumUse::RawWrite);
        diskette::RawWriter raw;
        // Cleared so that an EBUSY seen further down comes from the refused writes of this case
        // and not from an earlier one.
        errno = 0;
        const bool opened = raw.open(dir / "good.img");
        // Three cases copy to /TAG on the same good.img, which is made once in SetUp, so the
        // second and third find the file already there and still have to succeed.
        const bool copied = diskette::copyIn(dir / "good.img", dir / "tag", "/TAG");
        if (c.mountPoint.empty()) {
            EXPECT_EQ(reason, "");
            EXPECT_TRUE(opened);
            EXPECT_TRUE(copied);
        } else {
            // The whole text is compared here, not a part: the mount point appears three times in
            // it, and the two unmount commands are meant to be typed as they stand.
            EXPECT_EQ(reason, dir / "good.img" + " is mounted at " + c.mountPoint +
                                  " (through a loop device or FUSE); unmount it first (umount " + c.mountPoint +
                                  ", or fusermount -u " + c.mountPoint + " for FUSE)");
            EXPECT_FALSE(opened);
            EXPECT_EQ(errno, EBUSY);
            EXPECT_FALSE(copied);
            // Reading stays allowed.
            EXPECT_EQ(problem({DriveKind::Diskette, dir / "good.img"}, MediumUse::Read), "");
        }
    }
}

TEST_F(MediumCheck, MountedDeviceAndPermission) {
    // The device node must exist as a block device for this part, so it is passed over on machines
    // without one. That it counts as mounted comes from the table written in SetUp, not from the
    // machine's real mounts.
    struct stat st {};
    if (::stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode)) {
        EXPECT_EQ(problem({DriveKind::Diskette, "/dev/loop0", true}, MediumUse::RawWrite),
                  "/dev/loop0 is mounted at /media/floppy; unmount it first (the desktop's Eject or Unmount, or umount "
                  "/media/floppy)");
    }
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file: no permission fault to show";
    ::chmod((dir / "good.img").c_str(), 0444);
    EXPECT_NE(problem({DriveKind::Diskette, dir / "good.img"}, MediumUse::RawWrite).find("no permission to write"),
              std::string::npos);
}

}  // namespace

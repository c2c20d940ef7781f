// The reasons told with the designed boxes: why a drive's medium cannot be
// used, for each kind of fault the program can see.
#include "platform/mediumcheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/testutil.h"

using namespace platform;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

class MediumCheck : public ::testing::Test {
protected:
    void SetUp() override {
        host.mountsFile = dir / "mounts";
        writeFile(host.mountsFile, "/dev/sda1 / ext4 rw 0 0\n/dev/loop0 /media/floppy vfat rw 0 0\n");
        ASSERT_TRUE(vxtest::makeFat(dir / "good.img"));
        ASSERT_TRUE(vxtest::makeFat(dir / "small.img", 720));
        writeFile(dir / "raw.img", std::string(1474560, '\0'));
        ASSERT_TRUE(vxtest::makeFat(dir / "ro.img"));
        ASSERT_EQ(::chmod((dir / "ro.img").c_str(), 0444), 0);
        writeFile(dir / "tree/WIN95.TAG", "x");
        std::string out;
        ASSERT_EQ(vxtest::run({"genisoimage", "-quiet", "-o", dir / "cd.iso", dir / "tree"}, &out), 0) << out;
        writeFile(dir / "cut.iso", vxtest::readFile(dir / "cd.iso").substr(0, 17 * 2048));
    }
    std::string problem(DriveEntry d, MediumUse use = MediumUse::Read) {
        host.drives.set('A', d);
        return mediumProblem('A', use);
    }
    TempDir dir;
    Host host;
    ScopedHost scoped{host};
};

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
        if (c.reason.empty())
            EXPECT_EQ(got, "");
        else
            EXPECT_NE(got.find(c.reason), std::string::npos) << got;
    }
}

TEST_F(MediumCheck, MountedDeviceAndPermission) {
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

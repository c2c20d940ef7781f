/*
 * Exercises the diskette layer on FAT images in a temporary folder, from plain calls on an image
 * path up to file services on drive A:. The fixture formats an image, puts it in drive A of a
 * private host and gives that host an empty mounts file; tests then change the image, the drive or
 * the mounts file as they need. Contents are mostly judged by a second route, such as copying a
 * file back out or comparing the raw bytes. Tests that write through the FAT calls usually end
 * with a file system check. The mtools programs must be on the PATH.
 */
#include "platform/diskette.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/host.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Member order matters: scoped takes a reference to host, so host is built before it and destroyed
// after it. The host is already installed when SetUp fills it, and tests go on changing it in
// place.
class Diskette : public ::testing::Test {
protected:
    void SetUp() override {
        img = dir / "a.img";
        ASSERT_TRUE(vxtest::makeFat(img));
        host.drives.set('A', {DriveKind::Diskette, img, false});
        host.mountsFile = dir / "mounts";
        // An empty list of mounts keeps the machine's real ones out of the tests.
        writeFile(host.mountsFile, "");
    }
    // Looks at the image file itself, not at drive A, and reports through EXPECT, so a damaged
    // file system fails the test without ending it.
    bool clean() {
        std::string report;
        bool ok = vxtest::fatIsClean(img, &report);
        EXPECT_TRUE(ok) << report;
        return ok;
    }
    TempDir dir;
    std::string img;
    Host host;
    ScopedHost scoped{host};
};

TEST_F(Diskette, FileSystemSizeFromTheBootSector) {
    struct Case {
        int kb;
        std::uint64_t bytes;
    };
    // Data clusters times cluster bytes; 2.88 MB: (5760 - 1 - 2*9 - 14) / 2 = 2863 clusters of 1 KB.
    const Case cases[] = {{1440, 1457664}, {720, 730112}, {2880, 2931712}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kb);
        std::string f = dir / ("f" + std::to_string(c.kb) + ".img");
        ASSERT_TRUE(vxtest::makeFat(f, c.kb));
        std::uint64_t bytes = 0;
        ASSERT_TRUE(diskette::fileSystemSize(f, bytes));
        EXPECT_EQ(bytes, c.bytes);
    }
    // Starts at 7 so that the last check of this test can tell a size set to 0 on failure from one
    // left untouched.
    std::uint64_t bytes = 7;
    writeFile(dir / "zero.img", std::string(1474560, '\0'));
    EXPECT_FALSE(diskette::fileSystemSize(dir / "zero.img", bytes));
    std::string garbage(1474560, '\xEB');  // starts like a jump, nothing else fits
    writeFile(dir / "garbage.img", garbage);
    EXPECT_FALSE(diskette::fileSystemSize(dir / "garbage.img", bytes));
    // 100 bytes are less than one 512-byte boot sector, so there is no whole sector to judge.
    writeFile(dir / "short.img", std::string(100, '\xEB'));
    EXPECT_FALSE(diskette::fileSystemSize(dir / "short.img", bytes));
    EXPECT_FALSE(diskette::fileSystemSize(dir / "missing.img", bytes));
    EXPECT_EQ(bytes, 0u);
}

// Names are stored as given but looked up without regard to case: a second spelling of a name is
// the same entry, for creating as well as for reading. Creating refuses an existing name, while
// copyIn replaces a file but not a folder.
TEST_F(Diskette, FilesAndFoldersKeepTheirLongNames) {
    writeFile(dir / "tag", "");
    writeFile(dir / "system.ini", "[boot]\r\nshell=x\r\n");
    ASSERT_TRUE(diskette::createNewFile(img, "/CORVANE-SERVER1.tag"));
    EXPECT_FALSE(diskette::createNewFile(img, "/corvane-server1.TAG")) << "exists (names ignore case)";
    ASSERT_TRUE(diskette::createNewFile(img, "/CORVANE-SERVER2.tag"));
    ASSERT_TRUE(diskette::makeDirectory(img, "/net"));
    EXPECT_FALSE(diskette::makeDirectory(img, "/NET"));
    ASSERT_TRUE(diskette::copyIn(img, dir / "system.ini", "/net/system.ini"));
    writeFile(dir / "system2.ini", "replaced");
    ASSERT_TRUE(diskette::copyIn(img, dir / "system2.ini", "/net/system.ini"));
    EXPECT_FALSE(diskette::copyIn(img, dir / "system2.ini", "/net")) << "a folder is not replaced by a file";
    EXPECT_FALSE(diskette::copyIn(img, dir / "missing", "/x"));

    std::vector<files::Entry> root;
    ASSERT_TRUE(diskette::list(img, "/", root));
    std::vector<std::string> n;
    for (auto& e : root) n.push_back(e.name);
    std::sort(n.begin(), n.end());
    // The sort is by byte value, which puts capitals before small letters.
    EXPECT_EQ(n, (std::vector<std::string>{"CORVANE-SERVER1.tag", "CORVANE-SERVER2.tag", "net"}));
    std::vector<files::Entry> net;
    ASSERT_TRUE(diskette::list(img, "/NET", net));
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0].name, "system.ini");
    // The 8 bytes of "replaced"; the first system.ini was longer, so an old size would show.
    EXPECT_EQ(net[0].size, 8u);
    EXPECT_FALSE(net[0].isDirectory);
    EXPECT_FALSE(diskette::list(img, "/net/system.ini", net)) << "a file is no folder";
    EXPECT_FALSE(diskette::list(img, "/none", net));

    bool isDir = false;
    EXPECT_TRUE(diskette::exists(img, "/Net/SYSTEM.INI", &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_TRUE(diskette::exists(img, "/net", &isDir));
    EXPECT_TRUE(isDir);
    EXPECT_TRUE(diskette::exists(img, "/", &isDir));
    // The folder flag is optional; this call asks only whether the name is there.
    EXPECT_FALSE(diskette::exists(img, "/net/protocol.ini"));

    std::vector<std::string> tree;
    ASSERT_TRUE(diskette::listTree(img, "/", tree));
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(tree,
              (std::vector<std::string>{"/CORVANE-SERVER1.tag", "/CORVANE-SERVER2.tag", "/net", "/net/system.ini"}));

    ASSERT_TRUE(diskette::copyOut(img, "/net/system.ini", dir / "back.ini"));
    EXPECT_EQ(readFile(dir / "back.ini"), "replaced");
    EXPECT_FALSE(diskette::copyOut(img, "/net", dir / "tree")) << "a folder is not copied out";
    // mtools takes * as a pattern for many files, but copyOut copies one named file, so the
    // pattern has to fail.
    EXPECT_FALSE(diskette::copyOut(img, "/*", dir / "wild"));
    EXPECT_FALSE(vxtest::fs::exists(dir / "tree"));
    clean();
}

// A diskette read whole: every listing, look-up and read answered from one
// listing, one attribute listing and one copy of all files, as the plain
// calls answer them; a change made meanwhile is seen.
TEST_F(Diskette, WholeReadTakesThreeToolRuns) {
    writeFile(dir / "tag", "disk 1\r\n");
    writeFile(dir / "data", "data");
    ASSERT_TRUE(diskette::copyIn(img, dir / "tag", "/DISK1.TAG"));
    ASSERT_TRUE(diskette::makeDirectory(img, "/Sub"));
    ASSERT_TRUE(diskette::makeDirectory(img, "/Sub/Deeper"));
    ASSERT_TRUE(diskette::copyIn(img, dir / "data", "/Sub/Deeper/Long File Name.cab"));
    ASSERT_TRUE(diskette::copyIn(img, dir / "data", "/Sub/RO.TXT"));
    ASSERT_TRUE(diskette::setReadOnly(img, "/Sub/RO.TXT", true));

    // Turns a listing into one string, with / for a folder and (r) for read-only. A failed listing
    // gives "-", which keeps it apart from an empty folder's "". Nothing is sorted here, so equal
    // strings also mean equal order.
    auto names = [&](const std::string& folder) {
        std::vector<files::Entry> entries;
        std::string out = diskette::list(img, folder, entries) ? "" : "-";
        for (const auto& e : entries) out += e.name + (e.isDirectory ? "/" : "") + (e.readOnly ? "(r)" : "") + " ";
        return out;
    };
    // Taken before the WholeRead exists, these are the plain answers that the ones from memory
    // must match.
    const std::string plainRoot = names("/"), plainSub = names("/SUB"), plainDeeper = names("/sub/deeper/");
    EXPECT_EQ(plainSub, "Deeper/ RO.TXT(r) ");

    {
        diskette::WholeRead whole(img);
        // Counting starts once the WholeRead is built, so the 3 expected below is the cost of the
        // questions themselves, failed ones included.
        const std::uint64_t before = diskette::toolRuns();
        EXPECT_TRUE(diskette::exists(img, "/disk1.tag"));
        EXPECT_EQ(names("/"), plainRoot);
        EXPECT_EQ(names("/SUB"), plainSub);
        EXPECT_EQ(names("/sub/deeper/"), plainDeeper);
        EXPECT_EQ(names("/sub/ro.txt"), "-") << "a file is no folder";
        EXPECT_EQ(names("/none"), "-");
        ASSERT_TRUE(diskette::copyOut(img, "/SUB/DEEPER/long file name.CAB", dir / "out1"));
        ASSERT_TRUE(diskette::copyOut(img, "/Disk1.Tag", dir / "out2"));
        EXPECT_FALSE(diskette::copyOut(img, "/sub", dir / "out3")) << "a folder is not copied out";
        EXPECT_FALSE(diskette::copyOut(img, "/missing", dir / "out3"));
        EXPECT_EQ(readFile(dir / "out1"), "data");
        EXPECT_EQ(readFile(dir / "out2"), "disk 1\r\n");
        EXPECT_EQ(diskette::toolRuns() - before, 3u) << "mdir, mattrib and mcopy, once each";

        // Comes after the count, since writing runs tools of its own. The listing held in memory
        // is out of date from here on and must not answer the next question.
        ASSERT_TRUE(diskette::copyIn(img, dir / "data", "/NEW.CAB"));
        EXPECT_NE(names("/").find("NEW.CAB"), std::string::npos) << "a change made meanwhile is seen";
    }
    EXPECT_NE(names("/").find("NEW.CAB"), std::string::npos);
    clean();
}

// The read-only flag must come back in the listing, and removing a file must give its space back.
TEST_F(Diskette, AttributesRemovalAndFreeSpace) {
    writeFile(dir / "f", "abc");
    ASSERT_TRUE(diskette::copyIn(img, dir / "f", "/config.sys"));
    ASSERT_TRUE(diskette::setReadOnly(img, "/config.sys", true));
    std::vector<files::Entry> root;
    ASSERT_TRUE(diskette::list(img, "/", root));
    ASSERT_EQ(root.size(), 1u);
    EXPECT_TRUE(root[0].readOnly);
    std::uint64_t before = 0, after = 0;
    ASSERT_TRUE(diskette::freeBytes(img, before));
    EXPECT_GT(before, 1400000u);
    ASSERT_TRUE(diskette::setReadOnly(img, "/config.sys", false));
    ASSERT_TRUE(diskette::removeFile(img, "/config.sys"));
    ASSERT_TRUE(diskette::freeBytes(img, after));
    // The 3 bytes of the file held one 512-byte cluster. Its name costs nothing extra, as the root
    // directory has a fixed area outside the data clusters.
    EXPECT_EQ(after, before + 512);
    ASSERT_TRUE(diskette::makeDirectory(img, "/empty"));
    ASSERT_TRUE(diskette::removeDirectory(img, "/empty"));
    ASSERT_TRUE(diskette::list(img, "/", root));
    EXPECT_TRUE(root.empty());
    clean();
}

// A zeroed image stands for an unformatted diskette, a missing file for an empty drive. Even "/"
// does not exist without a medium, and createNewFile must not make the image it was asked to write
// into.
TEST_F(Diskette, NoMediumOrNoFileSystem) {
    writeFile(dir / "blank.img", std::string(1474560, '\0'));
    std::vector<files::Entry> out;
    EXPECT_FALSE(diskette::list(dir / "blank.img", "/", out));
    EXPECT_FALSE(diskette::list(dir / "missing.img", "/", out));
    EXPECT_FALSE(diskette::exists(dir / "missing.img", "/"));
    EXPECT_FALSE(diskette::createNewFile(dir / "missing.img", "/x"));
}

TEST_F(Diskette, MissingMtoolsIsNamed) {
    // Must hold first: without mtools on the normal PATH the rest of this test would prove
    // nothing.
    EXPECT_EQ(diskette::mtoolsProblem(), "");
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.path().c_str(), 1);
    // PATH now names only the test's folder, which holds no tools. Both answers are collected
    // before PATH is put back and judged after it, so a failed check cannot leave later tests
    // without their tools.
    std::string problem = diskette::mtoolsProblem();
    std::vector<files::Entry> out;
    bool listed = diskette::list(img, "/", out);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_NE(problem.find("mtools"), std::string::npos) << problem;
    EXPECT_FALSE(listed);
}

// RawWriter overwrites an existing target in place: it neither creates the target nor cuts it to
// length, as a real device would allow neither.
TEST_F(Diskette, RawWriteFromTheFirstByte) {
    std::string boot(1474560, '\0');
    // Neighbouring bytes differ (7, 38, 69, ...), so data written one byte off would not compare
    // equal.
    for (std::size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<char>(i * 31 + 7);
    std::string target = dir / "target.img";
    writeFile(target, std::string(1474560 + 4096, 'z'));  // larger than the image: nothing is cut off
    diskette::RawWriter w;
    ASSERT_TRUE(w.open(target));
    // 1474560 / 32768 is exactly 45 full writes; each must continue where the last one ended.
    for (std::size_t off = 0; off < boot.size(); off += 32768) ASSERT_EQ(w.write(boot.data() + off, 32768), 32768);
    w.close();
    std::string after = readFile(target);
    ASSERT_EQ(after.size(), 1474560u + 4096u);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both images.
    EXPECT_TRUE(after.compare(0, boot.size(), boot) == 0);
    EXPECT_EQ(after.substr(boot.size()), std::string(4096, 'z'));
    EXPECT_EQ(w.write("x", 1), -1) << "closed";
    EXPECT_FALSE(w.open(dir / "missing.img"));
    EXPECT_FALSE(w.open(dir.path())) << "a folder";
    EXPECT_FALSE(w.open(""));
}

// A read-only image is a write-protected diskette: nothing changes it, not
// even a program run by root (whom the file's mode does not stop), and it can
// still be read.
TEST_F(Diskette, ReadOnlyImageIsWriteProtected) {
    writeFile(dir / "f.txt", "data\r\n");
    ASSERT_TRUE(diskette::makeDirectory(img, "/net"));
    ASSERT_TRUE(diskette::copyIn(img, dir / "f.txt", "/net/f.txt"));
    // The folder and file go in before this, so the refusals below concern entries that exist and
    // could otherwise be changed.
    ASSERT_EQ(::chmod(img.c_str(), 0444), 0);
    const std::string before = readFile(img);
    EXPECT_TRUE(diskette::writeProtected(img));

    EXPECT_FALSE(diskette::makeDirectory(img, "/new"));
    EXPECT_FALSE(diskette::copyIn(img, dir / "f.txt", "/net/f.txt"));
    EXPECT_FALSE(diskette::copyIn(img, dir / "f.txt", "/g.txt"));
    EXPECT_FALSE(diskette::createNewFile(img, "/x.tag"));
    EXPECT_FALSE(diskette::setReadOnly(img, "/net/f.txt", true));
    EXPECT_FALSE(diskette::removeFile(img, "/net/f.txt"));
    EXPECT_FALSE(diskette::removeDirectory(img, "/net"));
    // The same refusal has to reach callers that go through the drive letter.
    EXPECT_FALSE(files::copyFile(dir / "f.txt", "a:\\install.bat", false));
    diskette::RawWriter w;
    EXPECT_FALSE(w.open(img));
    // Read straight after the failed open, before another call can set errno. EROFS is what a
    // write-protected medium gives.
    EXPECT_EQ(errno, EROFS);
    // Comparing the whole image also catches a call that failed but had already written something.
    EXPECT_EQ(readFile(img), before);

    ASSERT_TRUE(diskette::copyOut(img, "/net/f.txt", dir / "back.txt"));
    EXPECT_EQ(readFile(dir / "back.txt"), "data\r\n");
    ASSERT_EQ(::chmod(img.c_str(), 0644), 0);
    // Protection follows the file's present mode and is not remembered from the earlier refusals.
    EXPECT_FALSE(diskette::writeProtected(img));
    EXPECT_TRUE(diskette::createNewFile(img, "/x.tag"));
}

// The read-back comes from the medium, not from what was handed to write:
// bytes changed there behind the writer's back make it fail.
TEST_F(Diskette, VerifyReadsTheMediumBack) {
    std::string data(1474560, '\0');
    // Byte 0 is 1 and byte 1474559 is 244, so the '!' (33) written over either of them is a real
    // change.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 1);
    std::string target = dir / "target.img";
    struct Case {
        const char* what;
        long changedAt;  // a byte changed on the medium after the write; -1: none
        bool ok;
    } cases[] = {{"as written", -1, true}, {"first byte", 0, false}, {"last byte", 1474559, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from 'z' again, so a right read-back can come only from this round's
        // write.
        writeFile(target, std::string(1474560, 'z'));
        diskette::RawWriter w;
        ASSERT_TRUE(w.open(target));
        ASSERT_EQ(w.write(data.data(), data.size()), static_cast<long>(data.size()));
        if (c.changedAt >= 0) {
            // A second descriptor changes the file while the writer still has it open. verify has
            // to run before close, since a closed writer verifies nothing.
            int fd = ::open(target.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "!", 1, c.changedAt), 1);
            ::close(fd);
        }
        EXPECT_EQ(w.verify(data.data(), data.size()), c.ok);
        EXPECT_TRUE(w.close());
    }
    diskette::RawWriter closed;
    EXPECT_FALSE(closed.verify(data.data(), 1));
}

// One listing answers every question about names; copies into a folder
// keep the names asked for and replace files of those names.
TEST_F(Diskette, ComposerPlacesFilesFromOneListing) {
    ASSERT_TRUE(diskette::makeDirectory(img, "/net"));
    ASSERT_TRUE(diskette::makeDirectory(img, "/net/sub"));
    writeFile(dir / "old.ini", "old");
    ASSERT_TRUE(diskette::copyIn(img, dir / "old.ini", "/net/SYSTEM.INI"));
    writeFile(dir / "src/a.ini", "new system");
    writeFile(dir / "src/protocol.ini", "protocol");
    writeFile(dir / "src/driver.bin", "driver");

    diskette::Composer c;
    // Opened after the plain calls above have placed their files, so its listing includes them.
    ASSERT_TRUE(c.open(img));
    bool isDir = false;
    EXPECT_TRUE(c.exists("/NET", &isDir));
    EXPECT_TRUE(isDir);
    EXPECT_TRUE(c.exists("/net/system.ini", &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_TRUE(c.exists("/net/sub", &isDir));
    EXPECT_FALSE(c.exists("/net/none"));
    EXPECT_FALSE(c.makeDirectory("/Net")) << "listed already";
    ASSERT_TRUE(c.makeDirectory("/boot"));
    // The new folder has to be entered in the listing, or the copy into it below would find no
    // such folder.
    EXPECT_TRUE(c.exists("/boot", &isDir) && isDir);

    // Each pair is a source file and the name it gets: a.ini goes in as system.ini and replaces
    // the SYSTEM.INI already there.
    EXPECT_TRUE(c.copyInto("/net", {{dir / "src/a.ini", "system.ini"}, {dir / "src/protocol.ini", "protocol.ini"}}));
    EXPECT_TRUE(c.copyInto("/boot", {{dir / "src/driver.bin", "DRV.DOS"}}));
    EXPECT_TRUE(c.exists("/boot/drv.dos"));
    // Left out: a missing source, a name that is a folder there; the rest goes in.
    EXPECT_FALSE(c.copyInto(
        "/net", {{dir / "src/missing", "x.ini"}, {dir / "src/driver.bin", "sub"}, {dir / "src/driver.bin", "e.bin"}}));
    EXPECT_FALSE(c.copyInto("/nowhere", {{dir / "src/driver.bin", "d.bin"}}));

    std::string out = dir / "out";
    // Reads through the plain calls, so the image is asked and not the Composer's listing. The
    // previous copy is deleted first, so text returned always belongs to this path.
    auto fileOn = [&](const std::string& path) {
        ::unlink(out.c_str());
        return diskette::copyOut(img, path, out) ? readFile(out) : std::string("(none)");
    };
    EXPECT_EQ(fileOn("/net/system.ini"), "new system");
    EXPECT_EQ(fileOn("/net/protocol.ini"), "protocol");
    EXPECT_EQ(fileOn("/boot/DRV.DOS"), "driver");
    EXPECT_EQ(fileOn("/net/e.bin"), "driver");
    EXPECT_EQ(fileOn("/net/x.ini"), "(none)");
    std::vector<std::string> tree;
    ASSERT_TRUE(diskette::listTree(img, "/", tree));
    // The four are sub, system.ini, protocol.ini and e.bin. A second system.ini beside the old one
    // would make five.
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(),
                            [](const std::string& p) { return p.size() > 4 && p.substr(0, 5) == "/net/"; }),
              4);
    clean();

    diskette::Composer none;
    writeFile(dir / "blank.img", std::string(1474560, '\0'));
    EXPECT_FALSE(none.open(dir / "blank.img"));
}

// Writing raw sectors under a mounted file system would corrupt it, so open must refuse such a
// device by whatever name it is reached.
TEST_F(Diskette, MountedDeviceIsRefused) {
    // Any block device of this machine serves: it is listed as mounted under
    // another name, so the refusal comes from its device number.
    std::string dev;
    for (const char* d : {"/dev/loop0", "/dev/loop1", "/dev/sda", "/dev/vda", "/dev/nvme0n1"}) {
        struct stat st {};
        if (::stat(d, &st) == 0 && S_ISBLK(st.st_mode)) {
            dev = d;
            break;
        }
    }
    if (dev.empty()) GTEST_SKIP() << "no block device to look at";
    // The link gives the device a name that the mounts file does not contain.
    vxtest::fs::create_symlink(dev, dir / "fd0");
    // Written before any open, because these are the machine's real devices and this entry is the
    // ground for refusing them.
    writeFile(host.mountsFile, dev + " /media/floppy vfat rw 0 0\n");
    diskette::RawWriter w;
    EXPECT_FALSE(w.open(dir / "fd0"));
    EXPECT_FALSE(w.open(dev));
}

// The same operations through DOS paths: files:: calls find the image by way of the host's drive
// A. Sources and targets may lie on the diskette or in an ordinary folder.
TEST_F(Diskette, FileServicesOnDriveA) {
    writeFile(dir / "client/system.ini", "[boot]\n");
    writeFile(dir / "client/autoexec.bat", "@echo off\n");
    std::vector<files::Entry> out;
    ASSERT_TRUE(files::list("\\\\.\\a:\\*.*", out));
    EXPECT_TRUE(out.empty()) << "a blank diskette lists nothing, not even . and ..";

    EXPECT_TRUE(files::createDirectory("a:\\net"));
    EXPECT_FALSE(files::createDirectory("a:\\net"));
    ASSERT_TRUE(files::copyFile(dir / "client/system.ini", "a:\\net\\system.ini", false));
    ASSERT_TRUE(files::copyFile(dir / "client/autoexec.bat", "a:\\autoexec.bat", false));
    // With true as the last argument an existing file is not replaced, and the name counts as
    // existing in any case of letters.
    EXPECT_FALSE(files::copyFile(dir / "client/autoexec.bat", "A:\\AUTOEXEC.BAT", true));
    ASSERT_TRUE(files::createNewFile("a:\\CORVANE-SERVER1.tag"));
    EXPECT_FALSE(files::createNewFile("a:\\CORVANE-SERVER1.tag"));
    EXPECT_TRUE(files::canOpenForReading("a:\\corvane-server1.tag"));
    EXPECT_FALSE(files::canOpenForReading("a:\\net"));
    EXPECT_TRUE(files::directoryExists("A:\\NET"));
    EXPECT_TRUE(files::directoryExists("A:\\.\\"));

    ASSERT_TRUE(files::list("a:\\*.*", out));
    std::vector<std::string> n;
    for (auto& e : out) n.push_back(e.name);
    std::sort(n.begin(), n.end());
    EXPECT_EQ(n, (std::vector<std::string>{"CORVANE-SERVER1.tag", "autoexec.bat", "net"}));
    ASSERT_TRUE(files::list("a:\\*.TAG", out));
    ASSERT_EQ(out.size(), 1u);

    // Reading a diskette file in chunks, and copying it out with its read-only flag.
    ASSERT_TRUE(diskette::setReadOnly(img, "/net/system.ini", true));
    files::Reader r;
    ASSERT_TRUE(r.open("a:\\net\\system.ini"));
    // A buffer of 3 bytes makes the 7 bytes of the file take several reads, such as 3, 3 and 1,
    // until read gives 0.
    std::string back;
    char buf[3];
    long k;
    while ((k = r.read(buf, sizeof buf)) > 0) back.append(buf, static_cast<std::size_t>(k));
    EXPECT_EQ(back, "[boot]\n");
    r.close();
    ASSERT_TRUE(files::copyFile("a:\\net\\system.ini", dir / "out.ini", false));
    EXPECT_EQ(readFile(dir / "out.ini"), "[boot]\n");
    // The diskette's read-only flag becomes a file mode with no write bits.
    EXPECT_EQ(vxtest::modeOf(dir / "out.ini") & 0222, 0u);
    ASSERT_TRUE(files::setNormalAttributes("a:\\net\\system.ini"));
    // Source and target are on the same image here, so reading and writing meet on one diskette.
    ASSERT_TRUE(files::copyFile("a:\\net\\system.ini", "a:\\net\\copy.ini", false));
    EXPECT_TRUE(files::deleteFile("a:\\net\\copy.ini"));
    EXPECT_FALSE(files::deleteFile("a:\\net\\copy.ini"));

    std::uint64_t size = 0;
    // resolve turns the drive path into the image's path, which is what the diskette:: calls take.
    ASSERT_TRUE(diskette::fileSystemSize(resolve("A:\\.\\").diskette, size));
    EXPECT_EQ(size, 1457664u);
    clean();

    // An empty path takes the diskette out. The image file still exists with autoexec.bat on it,
    // so both failures come from the empty drive.
    host.drives.insertMedium('A', "");
    EXPECT_FALSE(files::list("\\\\.\\a:\\*.*", out));
    EXPECT_FALSE(files::canOpenForReading("a:\\autoexec.bat"));
}

}  // namespace

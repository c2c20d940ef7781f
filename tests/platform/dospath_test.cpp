/*
 * The tests cover two steps: splitting a DOS path as pure text, and resolving it to a host file or
 * a place inside a diskette image. For the second step the Resolve fixture builds a small tree and
 * a mounts table in a temporary folder, describes them in a Host and puts that Host in force
 * through ScopedHost. The free functions resolve and hostPath then find it without an argument,
 * and a later change to host.drives shows in the next call. resolve tells the kind of place and
 * any error, while hostPath gives just the path, empty when no host file is meant.
 */
#include "platform/dospath.h"

#include <gtest/gtest.h>

#include "tests/support/testutil.h"

using namespace platform;
using dospath::Kind;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Expected parts of one parsed path. drive is upper case however it was typed and 0 for forms
// without a letter; components leave out the empty names between doubled separators but keep "."
// as written, since parsing does not normalize.
struct ParseCase {
    const char* path;
    Kind kind;
    char drive;
    const char* server;
    const char* share;
    std::vector<std::string> components;
    bool trailing;
};

TEST(DosPathParse, Forms) {
    // Either slash separates, so "//srv/share" is as much a UNC path as the backslashed form. Only
    // a letter makes a drive: "1:\x" stays relative with "1:" as its first component. "c:dir" is
    // Drive C with the component "dir", although no separator follows the colon.
    const ParseCase cases[] = {
        {"C:\\dir\\file.txt", Kind::Drive, 'C', "", "", {"dir", "file.txt"}, false},
        {"c:dir", Kind::Drive, 'C', "", "", {"dir"}, false},
        {"A:\\.\\", Kind::Drive, 'A', "", "", {"."}, true},
        {"a:\\", Kind::Drive, 'A', "", "", {}, true},
        {".\\zoffer.exe", Kind::Relative, 0, "", "", {".", "zoffer.exe"}, false},
        {"dir/sub\\\\f", Kind::Relative, 0, "", "", {"dir", "sub", "f"}, false},
        {"", Kind::Relative, 0, "", "", {}, false},
        {"\\\\Corvane\\images$\\Win95\\", Kind::Unc, 0, "Corvane", "images$", {"Win95"}, true},
        {"//srv/share", Kind::Unc, 0, "srv", "share", {}, false},
        {"\\\\.\\A:", Kind::RawDevice, 'A', "", "", {}, false},
        {"\\\\.\\a:\\*.*", Kind::RawDevice, 'A', "", "", {"*.*"}, false},
        {"/srv/x", Kind::HostAbsolute, 0, "", "", {"srv", "x"}, false},
        {"\\srv\\x\\", Kind::HostAbsolute, 0, "", "", {"srv", "x"}, true},
        {"1:\\x", Kind::Relative, 0, "", "", {"1:", "x"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto p = dospath::parse(c.path);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(p.server, c.server);
        EXPECT_EQ(p.share, c.share);
        EXPECT_EQ(p.components, c.components);
        EXPECT_EQ(p.trailingSeparator, c.trailing);
    }
}

// The name is what follows the last separator of either kind, so "a\b/c" gives "c" and a path
// ending in a separator gives an empty name.
TEST(DosPathParse, FileNamePart) {
    EXPECT_EQ(dospath::fileNamePart("C:\\data\\office.zpf"), "office.zpf");
    EXPECT_EQ(dospath::fileNamePart("/home/op/profiles/office.zpf"), "office.zpf");
    EXPECT_EQ(dospath::fileNamePart("a\\b/c"), "c");
    EXPECT_EQ(dospath::fileNamePart("plain"), "plain");
    EXPECT_EQ(dospath::fileNamePart("dir\\"), "");
}

class Resolve : public ::testing::Test {
protected:
    // The mounts text has the fields device, mount point, type and options, parted by blanks, so a
    // blank inside a mount point is written as \040. The nfs line has the same //server/share look
    // as the CIFS ones and differs only in its type.
    void SetUp() override {
        host.mountsFile = dir / "mounts";
        writeFile(host.mountsFile,
                  "/dev/sda1 / ext4 rw 0 0\n"
                  "//Corvane/Images$ " +
                      dir / "mnt\\040share" +
                      " cifs rw 0 0\n"
                      "//nfshost/export " +
                      dir / "nfs" +
                      " nfs rw 0 0\n"
                      "//Backup/Daily " +
                      dir / "smb3" +
                      " smb3 rw 0 0\n"
                      "/dev/sr0 " +
                      dir / "cd\\040rom" + " iso9660 ro 0 0\n");
        // E and F both point at device nodes, but only /dev/sr0 has a line in the mounts table.
        // a.img is never created: resolving a diskette path does not need the image to exist.
        host.drives.set('A', {DriveKind::Diskette, dir / "a.img", false});
        host.drives.set('D', {DriveKind::CdRom, dir / "cd-win95", false});
        host.drives.set('E', {DriveKind::CdRom, "/dev/sr0", true});
        host.drives.set('F', {DriveKind::CdRom, "/dev/sr1", true});
        host.drives.set('S', {DriveKind::Directory, dir / "srv", false});
        writeFile(dir / "cd-win95/Win95/SETUP.EXE", "x");
        writeFile(dir / "srv/Data/Office/Client1/system.ini", "x");
    }
    TempDir dir;
    Host host;
    // Declared after host, so it is destroyed first. It is also built before SetUp fills host, so
    // the tests depend on it referring to this object and not to a copy.
    ScopedHost scoped{host};
};

TEST_F(Resolve, DriveLettersThroughTheMap) {
    struct Case {
        const char* dos;
        std::string host;
    };
    // Names are matched one by one until one is missing. In "d:\WIN95\missing\deeper.txt" the
    // first becomes "Win95", "missing" is not found, and from there the typed spelling stays.
    const Case cases[] = {
        {"D:\\win95\\setup.exe", dir / "cd-win95/Win95/SETUP.EXE"},                     // names in any case
        {"d:\\WIN95\\missing\\deeper.txt", dir / "cd-win95/Win95/missing/deeper.txt"},  // rest as written
        {"D:\\", dir / "cd-win95"},
        {"D:\\..\\..\\etc\\passwd", dir / "cd-win95/etc/passwd"},  // a drive is its own root
        {"E:\\setup.exe", dir / "cd rom/setup.exe"},               // mount point decoded
        {"S:\\data\\office\\client1\\SYSTEM.INI", dir / "srv/Data/Office/Client1/system.ini"},
        {"S:\\data\\office\\client1\\system.ini ", dir / "srv/Data/Office/Client1/system.ini"},  // trailing blank
        {"\\\\CORVANE\\images$\\win95", dir / "mnt share/win95"},
        {"//backup/DAILY/x", dir / "smb3/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        Location l = resolve(c.dos);
        ASSERT_EQ(l.where, Location::Where::Host) << l.error;
        EXPECT_EQ(l.hostPath, c.host);
    }
    // Kind and letter are reported even though D holds no file named x.
    EXPECT_EQ(resolve("D:\\x").kind, DriveKind::CdRom);
    EXPECT_EQ(resolve("D:\\x").drive, 'D');
}

TEST_F(Resolve, WhatCannotBeReached) {
    for (const char* dos : {"F:\\setup.exe",           // device not mounted: no medium
                            "Q:\\x",                   // unmapped letter
                            "\\\\nfshost\\export\\x",  // not a CIFS mount
                            "\\\\other\\share\\x", "\\\\srvonly", "\\\\.\\D:", ""}) {
        // The list also holds a UNC path without a share and the raw device form of a drive that
        // is no diskette.
        SCOPED_TRACE(dos);
        Location l = resolve(dos);
        EXPECT_EQ(l.where, Location::Where::Invalid);
        EXPECT_FALSE(l.error.empty());
        EXPECT_EQ(hostPath(dos), "");
    }
    // SetUp made the folder Win95 on D, so this change of medium alone turns the path invalid.
    host.drives.insertMedium('D', "");
    EXPECT_EQ(resolve("D:\\win95").where, Location::Where::Invalid);
}

TEST_F(Resolve, DisketteDrive) {
    struct Case {
        const char* dos;
        const char* inside;
    };
    // Places in an image are written with "/" from its root, with "." dropped and ".." stopping at
    // the root: "a:\net\..\..\x" goes into net, back to the root, stays there, and ends as "/x".
    const Case cases[] = {
        {"a:\\net\\system.ini", "/net/system.ini"},
        {"A:\\.\\", "/"},
        {"\\\\.\\A:", "/"},
        {"\\\\.\\a:\\*.*", "/*.*"},
        {"A:", "/"},
        {"a:\\net\\..\\..\\x", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        Location l = resolve(c.dos);
        ASSERT_EQ(l.where, Location::Where::Diskette) << l.error;
        EXPECT_EQ(l.diskette, dir / "a.img");
        EXPECT_EQ(l.inDiskette, c.inside);
        EXPECT_EQ(l.kind, DriveKind::Diskette);
    }
    // A file inside an image has no host path, so the answer is empty although resolve succeeds.
    EXPECT_EQ(hostPath("a:\\x"), "");
    host.drives.insertMedium('A', "");
    EXPECT_EQ(resolve("A:\\x").where, Location::Where::Invalid);
}

TEST_F(Resolve, RelativeAndHostPaths) {
    writeFile(dir / "work/Client.TPL", "x");
    // The folder must exist before it can be entered, so the file is written first.
    vxtest::ScopedCwd cwd(dir / "work");
    EXPECT_EQ(hostPath(".\\client.tpl"), dir / "work/Client.TPL");
    EXPECT_EQ(hostPath("client.tpl"), dir / "work/Client.TPL");
    EXPECT_EQ(hostPath(".\\new.txt"), dir / "work/new.txt");
    EXPECT_EQ(hostPath("..\\srv\\DATA"), dir / "srv/Data");
    // The same absolute path with every slash turned round must still be taken as a host path, and
    // its names matched in any case.
    std::string backslashed = dir.path();
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    EXPECT_EQ(hostPath(backslashed + "\\WORK\\client.tpl"), dir / "work/Client.TPL");
    EXPECT_EQ(hostPath(dir / "work/./client.tpl"), dir / "work/Client.TPL");
    // A name reached after climbing out of the working directory is matched
    // without regard to case like any other.
    EXPECT_EQ(hostPath("..\\SRV\\data\\OFFICE"), dir / "srv/Data/Office");
    EXPECT_EQ(hostPath("..\\work\\..\\Srv\\data"), dir / "srv/Data");
}

TEST_F(Resolve, WorkingDirectoryIsTakenAsItIs) {
    // The folders of the working directory are the host's: a name of it that
    // ends with a blank keeps the blank (only the names of the DOS path lose theirs).
    writeFile(dir / "run /Client.TPL", "x");
    vxtest::ScopedCwd cwd(dir / "run ");
    EXPECT_EQ(hostPath(".\\client.tpl"), dir / "run /Client.TPL");
    // The blank after "new.txt" goes even though no such file exists, while the one in the folder
    // name "run " stays.
    EXPECT_EQ(hostPath("new.txt "), dir / "run /new.txt");
}

}  // namespace

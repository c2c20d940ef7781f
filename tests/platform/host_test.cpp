/*
 * Checks how a DriveMap turns drive letters into targets, whether the letters come from an ini
 * file, from the optical drives found or from calls to set. The tests work in a temporary folder,
 * load or fill a map and compare what get returns. Later ones change the medium or the ini file
 * and ask the same map again, because a loaded map keeps following its file. One test covers
 * swapping the current Host, and the last runs a second thread against a held drive.
 */
#include "platform/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/testutil.h"

using namespace platform;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

TEST(DriveMap, SettingsFile) {
    TempDir dir;
    // The first line must load as drive A with target ws/a.img: the lower case letter, the colon
    // and the blanks around "=" do not matter, and a relative path starts at the ini file's
    // folder, not at the working directory.
    writeFile(dir / "ws/vellox-drives.ini",
              "[Drives]\r\n"
              "a: = diskette:a.img\r\n"
              "A=diskette:/ignored.img\r\n"  // the first line for a letter counts
              "B=diskette:/dev/fd1\r\n"
              "D=cdrom-dir:media/cd-win95\r\n"
              "E=cdrom:/dev/sr0\r\n"
              "F=cdrom-dir:\r\n"
              "S=dir:/srv/corvane\r\n"
              "T=tape:/dev/st0\r\n"
              "[Console]\r\n"
              "Command=xterm  -hold -e\r\n");
    DriveMap m = DriveMap::load(dir / "ws/vellox-drives.ini", dir / "none");
    struct Case {
        char letter;
        DriveKind kind;
        std::string target;
        bool device;
    };
    // F and T differ on purpose: F has a known prefix with nothing after it and stays a CD drive
    // without a medium, while T has an unknown prefix and ends up like C, which has no line at
    // all.
    const Case cases[] = {
        {'A', DriveKind::Diskette, dir / "ws/a.img", false},
        {'b', DriveKind::Diskette, "/dev/fd1", true},
        {'D', DriveKind::CdRom, dir / "ws/media/cd-win95", false},
        {'E', DriveKind::CdRom, "/dev/sr0", true},
        {'F', DriveKind::CdRom, "", false},
        {'S', DriveKind::Directory, "/srv/corvane", false},
        {'T', DriveKind::None, "", false},
        {'C', DriveKind::None, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        DriveEntry e = m.get(c.letter);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.target, c.target);
        EXPECT_EQ(e.isDevice, c.device);
    }
    // The two blanks after "xterm" must not produce an empty argument between the words.
    EXPECT_EQ(m.consoleCommand(), (std::vector<std::string>{"xterm", "-hold", "-e"}));
}

TEST(DriveMap, RelativeSettingsFileAndConsoleDefaults) {
    TempDir dir;
    writeFile(dir / "vellox-drives.ini", "[Drives]\nA=diskette:a.img\n[Console]\nCommand=\n");
    // The ini file is named without a folder below, so its relative targets can only be placed
    // through the working directory.
    vxtest::ScopedCwd cwd(dir.path());
    DriveMap m = DriveMap::load("vellox-drives.ini", dir / "none");
    EXPECT_EQ(m.get('A').target, dir / "a.img");
    EXPECT_TRUE(m.consoleCommand().empty());
    // A missing Command line gives the default terminal, whereas the empty one above gives an
    // empty command; the two must stay distinct.
    writeFile(dir / "vellox-drives.ini", "[Drives]\nA=diskette:a.img\n");
    EXPECT_EQ(DriveMap::load("vellox-drives.ini", dir / "none").consoleCommand(),
              (std::vector<std::string>{"x-terminal-emulator", "-e"}));
}

TEST(DriveMap, WithoutSettingsFile) {
    TempDir dir;
    // The drives are listed out of order so that sorting shows: letters go up from D by number,
    // giving sr0, sr1, sr2, sr10. Sorted as text, sr10 would come before sr2 and take F.
    writeFile(dir / "cdrom-info",
              "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
              "drive name:\t\tsr2\tsr10\tsr1\tsr0\n"
              "drive speed:\t\t24\t24\t24\t24\n");
    DriveMap m = DriveMap::load(dir / "missing.ini", dir / "cdrom-info");
    EXPECT_EQ(m.get('A').kind, DriveKind::Diskette);
    EXPECT_EQ(m.get('A').target, "/dev/fd0");
    EXPECT_EQ(m.get('D').target, "/dev/sr0");
    EXPECT_EQ(m.get('E').target, "/dev/sr1");
    EXPECT_EQ(m.get('F').target, "/dev/sr2");
    EXPECT_EQ(m.get('G').target, "/dev/sr10");
    EXPECT_TRUE(m.get('D').isDevice);
    EXPECT_EQ(m.get('D').kind, DriveKind::CdRom);
    EXPECT_EQ(m.get('H').kind, DriveKind::None);
    EXPECT_EQ(DriveMap::load(dir / "missing.ini", dir / "no-info").get('D').kind, DriveKind::None);
}

TEST(DriveMap, InsertAndEject) {
    TempDir dir;
    DriveMap m;
    m.set('A', {DriveKind::Diskette, "", false});
    m.set('D', {DriveKind::CdRom, "/dev/sr0", true});
    m.set('S', {DriveKind::Directory, "/srv", false});
    vxtest::ScopedCwd cwd(dir.path());
    EXPECT_TRUE(m.insertMedium('a', "media/disk1.img"));
    EXPECT_EQ(m.get('A').target, dir / "media/disk1.img");
    EXPECT_TRUE(m.insertMedium('D', "/media/cd"));
    EXPECT_EQ(m.get('D').target, "/media/cd");
    EXPECT_FALSE(m.get('D').isDevice);
    // An empty path ejects: the drive keeps its letter but has no target.
    EXPECT_TRUE(m.insertMedium('D', ""));
    EXPECT_EQ(m.get('D').target, "");
    // A directory drive and an unmapped letter both refuse a medium, and the refusal leaves the
    // old target of S in place.
    EXPECT_FALSE(m.insertMedium('S', "/x"));
    EXPECT_FALSE(m.insertMedium('Q', "/x"));
    EXPECT_EQ(m.get('S').target, "/srv");
    DriveMap copy = m;
    m.clear('A');
    EXPECT_EQ(m.get('A').kind, DriveKind::None);
    EXPECT_EQ(copy.get('A').kind, DriveKind::Diskette);
}

TEST(HostInstall, ScopedHostRestores) {
    Host& before = Host::current();
    Host h;
    h.computerNameOverride = std::string(1, 'X');
    {
        ScopedHost s(h);
        // Addresses are compared, so the installed host must be this very object and not a copy.
        EXPECT_EQ(&Host::current(), &h);
    }
    EXPECT_EQ(&Host::current(), &before);
}

}  // namespace

namespace {

TEST(DriveMap, ReadAgainWhenTheFileChanges) {
    TempDir dir;
    const std::string file = dir / "vellox-drives.ini";
    writeFile(file, "[Drives]\nA=diskette:a.img\nD=cdrom-dir:\n[Console]\nCommand=xterm -e\n");
    FoundDrives found;
    found.opticals = {"/dev/sr0"};
    // The lambda holds found by reference, so found has to outlive the map and its copies, which
    // may still need the drives after loading.
    DriveMap m = DriveMap::load(file, [&] { return found; });
    ASSERT_TRUE(m.insertMedium('D', dir / "cd.iso"));

    // Another line changes: the inserted medium stays, the edit counts at the next look.
    writeFile(file, "[Drives]\nA=diskette:b.img\nD=cdrom-dir:\n[Console]\nCommand=\n");
    EXPECT_EQ(m.get('A').target, dir / "b.img");
    EXPECT_EQ(m.get('D').target, dir / "cd.iso");
    EXPECT_TRUE(m.consoleCommand().empty());

    // The drive's own line changes: the file's word wins.
    writeFile(file, "[Drives]\nA=diskette:b.img\nD=cdrom-dir:media/cd\nE=cdrom:/dev/sr1\n");
    EXPECT_EQ(m.get('D').target, dir / "media/cd");
    EXPECT_EQ(m.get('E').target, "/dev/sr1");

    // A copy follows the file as well.
    DriveMap copy = m;
    // Removing the file counts as a change too. D falls back to the one optical drive in found,
    // while A and E vanish because nothing but their ini lines defined them.
    std::filesystem::remove(file);
    EXPECT_EQ(copy.get('A').kind, DriveKind::None) << "without the file, the drives found";
    EXPECT_EQ(copy.get('D').target, "/dev/sr0");
    EXPECT_EQ(m.get('E').kind, DriveKind::None);

    // A map made in memory has no file to follow.
    DriveMap plain;
    plain.set('A', {DriveKind::Diskette, "x.img", false});
    EXPECT_EQ(plain.get('A').target, "x.img");
}

}  // namespace

// A medium changed while a worker reads the drive is seen whole or not at
// all: the worker's Hold keeps the medium it found for its own lookups, the
// other threads (the window menu) see the change at once, and the worker
// sees it once its Hold has gone. Every change is counted.
TEST(DriveMap, HoldKeepsTheMediumForItsThreadAlone) {
    platform::DriveMap map;
    map.set('D', {platform::DriveKind::CdRom, "/media/one.iso", false});
    // Taken after set, so that the difference at the end covers the insertion alone.
    const std::uint64_t before = map.changes();
    std::string duringHold, afterHold;
    // Step 1 means the worker has its Hold, step 2 that the medium was changed. Without this order
    // the insertion could come before the Hold, and both lookups would then give two.iso.
    std::atomic<int> step{0};
    std::thread worker([&] {
        {
            platform::DriveMap::Hold hold(map, 'D');
            step = 1;
            while (step != 2) std::this_thread::yield();
            duringHold = map.get('d').target;
        }
        afterHold = map.get('D').target;
    });
    while (step != 1) std::this_thread::yield();
    ASSERT_TRUE(map.insertMedium('D', "/media/two.iso"));
    EXPECT_EQ(map.get('D').target, "/media/two.iso");
    step = 2;
    worker.join();
    // The worker's strings are plain variables, so they are read only after the join.
    EXPECT_EQ(duringHold, "/media/one.iso");
    EXPECT_EQ(afterHold, "/media/two.iso");
    EXPECT_EQ(map.changes(), before + 1);
}

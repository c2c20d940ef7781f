// Step 2's diskettes: the boot diskette writer on real FAT images (made with
// mkfs.fat, checked with fsck.fat and mtools), the client window's worker
// life (stops, retries, failures), and the server application test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "DisketteFixture.h"
#include "common/template/CInfo.h"
#include "platform/diskette.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "tests/support/ScriptedBackend.h"
#include "vellox/diskettes/CBtThread.h"
#include "vellox/diskettes/CClientDiskDlg.h"
#include "vellox/diskettes/NetBootTree.h"
#include "vellox/profile/ServerApps.h"
#include "vellox/session/globals.h"

using testing_ops::DisketteWorkspace;
using testing_ops::readAll;
using testing_ops::sh;
using testing_ops::writeAll;
using vxtest::ScriptedBackend;

namespace {

// Runs the boot diskette writer and its window against real FAT images and compares the results
// with diskettes made by dd and mcopy. The raw write tests call the worker directly; the window
// tests go through runClient, which presses Create and lets a test act on later turns while
// scripted answers close the message boxes. ImageFeeder turns the boot image into a pipe, so a
// test decides when the worker runs short or has to wait. The drive image, recorded boxes and
// progress live for a whole test, so loops over several cases reset them.
constexpr std::size_t kBlock = CBtThread::kBlockBytes;

// Looks the text up in the string table that DisketteWorkspace::SetUp installs, so expected boxes
// are compared by string number and not by copied wording.
std::string msg(unsigned id) { return ui::formatString(id); }

// ---------------------------------------------------------------- names --

TEST(ProfileNameFromPath, TakesTheFileNameWithoutItsExtension) {
    // A usable path needs a separator that is not its first character and at least five characters
    // after it, that is, one character before the four of ".zpf". Both kinds of separator may
    // occur in one path, and the last one counts.
    struct Case {
        const char* path;
        int ok;
        const char* name;
    } cases[] = {
        {"C:\\corvane\\profiles\\abcd.zpf", 1, "abcd"},
        {"/srv/corvane/profiles/office.zpf", 1, "office"},  // host paths use '/'
        {"corvane/profiles\\mixed.zpf", 1, "mixed"},
        {"C:\\p\\a.zpf", 1, "a"},       // five characters: the shortest usable
        {"C:\\profiles\\.zpf", 0, ""},  // four characters
        {"\\abcd.zpf", 0, ""},          // the only backslash is the first character
        {"/abcd.zpf", 0, ""},
        {"abcd.zpf", 0, ""},  // no separator at all
        {"C:\\profiles\\", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char name[kPathSize];
        // The buffer starts full of 'x', so a refusal passes only if the function really stores an
        // empty string, and a success only if it ends the name itself.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(CBtThread::profileNameFromPath(c.path, name), c.ok);
        EXPECT_STREQ(name, c.name);
    }
    // A long name is cut to the buffer, never past it.
    std::string longPath = "C:\\p\\" + std::string(400, 'n') + ".zpf";
    // The buffer is 16 bytes longer than the function may use. Of the 400 letters, kPathSize - 1
    // are kept with a closing zero after them, and the 'G' at index kPathSize must survive.
    char guard[kPathSize + 16];
    std::memset(guard, 'G', sizeof guard);
    EXPECT_EQ(CBtThread::profileNameFromPath(longPath.c_str(), guard), 1);
    EXPECT_EQ(std::strlen(guard), kPathSize - 1);
    EXPECT_EQ(guard[kPathSize], 'G');
}

// ------------------------------------------------- server applications --

TEST(ServerHasApplications, AnyRunSectionOrShLinkWithANonZeroNum) {
    char tmpl[] = "/tmp/vx-serverapps-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The count is read as a number and compared with zero: -1 counts as having applications,
    // "abc" does not. One non-zero section is enough, whatever the others say.
    struct Case {
        const char* what;
        const char* ini;
        bool has;
    } cases[] = {
        {"all zero", "[Run0]\nNum=0\n[Run5]\nNum=0\n[ShLink]\nNum=0\n", false},
        {"no keys", "[Run0]\nCmd1=x\n", false},
        {"Run0", "[Run0]\nNum=2\n", true},
        {"Run9 only", "[Run0]\nNum=0\n[Run9]\nNum=1\n", true},
        {"ShLink alone", "[Run0]\nNum=0\n[ShLink]\nNum=1\n", true},
        {"Run10 is not looked at", "[Run10]\nNum=3\n", false},
        {"section names in any case", "[run3]\nnum=1\n", true},
        {"negative", "[Run1]\nNum=-1\n", true},
        {"not a number", "[Run1]\nNum=abc\n", false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a file of its own, so nothing from an earlier case can be read.
        std::string path = dir + "/Server" + std::to_string(++i) + ".ini";
        writeAll(path, c.ini);
        EXPECT_EQ(serverHasApplications(path.c_str()), c.has);
    }
    // A file that does not exist is the same as one without applications.
    EXPECT_FALSE(serverHasApplications((dir + "/missing.ini").c_str()));
    sh("rm -rf '" + dir + "'");
}

// ------------------------------------------------------------ raw write --

class BootImageWrite : public DisketteWorkspace {
protected:
    // A window that is never opened: the worker's progress posts are dropped.
    // Its profile path has no usable file name, so that nothing is placed into
    // the image: the diskette is to hold the boot image alone.
    std::unique_ptr<CClientDiskDlg> owner() { return std::make_unique<CClientDiskDlg>(1, nullptr, "office.zpf", info); }
    // Fills the medium's data area with a pattern, so that what the writer
    // leaves alone can be told from what it wrote.
    void markMedium() {
        std::string a = readAll(aImg);
        ASSERT_EQ(a.size(), kImage);
        // On a 1.44 MB diskette one boot sector, two FATs of 9 sectors and 14 root directory
        // sectors come before the data, 33 in all. The pattern starts at byte 16,896 and leaves
        // those alone, because the writer refuses a medium without a readable file system.
        for (std::size_t i = 33 * 512; i < a.size(); ++i) a[i] = '\xF6';
        writeAll(aImg, a);
    }
    CInfo info{".\\client.tpl"};
    ScriptedBackend op;
};

TEST_F(BootImageWrite, ImageIsWrittenWholeCutAtTheDisketteSizeOrFailsWhereItRunsOut) {
    const std::string boot = readAll(bootImg);
    ASSERT_EQ(boot.size(), kImage);
    const std::string blank = readAll(aImg);
    // Only full blocks reach the diskette. One byte short leaves 44 full blocks and 32,767 bytes
    // that are not written. Taking 65,636 bytes away leaves 1,408,924, which is 42 full blocks and
    // part of the 43rd. The 40,000 extra bytes are never copied.
    struct Case {
        const char* what;
        long extra;  // bytes added to (or taken from) the image
        int ok;
        std::size_t blocksWritten;
    } cases[] = {
        {"exactly 1,474,560 bytes", 0, 1, 45},
        {"longer", 40000, 1, 45},
        {"one byte short", -1, 0, 44},
        {"runs out inside block 43", -(2 * 32768 + 100), 0, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the medium and the boot image are laid anew for each case; otherwise blocks from
        // the case before would pass as written.
        writeAll(aImg, blank);
        markMedium();
        const std::string before = readAll(aImg);
        std::string image = boot;
        if (c.extra > 0)
            image += std::string(static_cast<std::size_t>(c.extra), '\xAA');
        else
            image.resize(image.size() - static_cast<std::size_t>(-c.extra));
        writeAll(bootImg, image);

        auto dlg = owner();
        CBtThread worker;
        worker.owner = dlg.get();
        EXPECT_EQ(worker.writeBootImage(), c.ok);
        const std::string after = readAll(aImg);
        ASSERT_EQ(after.size(), kImage);  // never written past the diskette's size
        // The first n bytes must come from the boot image and the rest must be as before. With 45
        // blocks n equals the image size, and the second comparison is then between two empty
        // tails.
        const std::size_t n = c.blocksWritten * kBlock;
        EXPECT_TRUE(after.compare(0, n, boot, 0, n) == 0);
        EXPECT_TRUE(after.compare(n, std::string::npos, before, n, std::string::npos) == 0);
        EXPECT_STREQ(worker.errorText, c.ok ? "" : msg(1125).c_str());
    }
}

TEST_F(BootImageWrite, DisketteMustCarryA144MbFileSystem) {
    const std::string blank = readAll(aImg);
    // Bytes 19 and 20 of a FAT boot sector hold the total sector count, low byte first: 2,879 is
    // 0x0B3F, stored as 3F 0B. Less the 33 sectors before the data, 2,880 gives 2,847 x 512 =
    // 1,457,664 bytes and 2,879 gives 1,457,152.
    auto withTotalSectors = [&](unsigned total) {
        std::string a = blank;
        a[19] = static_cast<char>(total & 0xFF);
        a[20] = static_cast<char>(total >> 8);
        return a;
    };
    struct Case {
        const char* what;
        std::string medium;
        int ok;
    } cases[] = {
        {"1,457,664 bytes (a formatted 1.44 MB diskette)", blank, 1},
        {"1,457,152 bytes (one cluster less)", withTotalSectors(2879), 0},
        {"unformatted", std::string(kImage, '\0'), 0},
        {"no FAT boot sector", std::string(kImage, '\xF6'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(aImg, c.medium);
        auto dlg = owner();
        CBtThread worker;
        worker.owner = dlg.get();
        EXPECT_EQ(worker.writeBootImage(), c.ok);
        if (!c.ok) {
            EXPECT_STREQ(worker.errorText, msg(1135).c_str());
            // The refusal has to come before the first write, so the medium is compared whole.
            EXPECT_TRUE(readAll(aImg) == c.medium);  // nothing written
        } else {
            EXPECT_TRUE(readAll(aImg) == readAll(bootImg));
        }
    }
}

// Both are absent at first and the image's message must win. With the image put back, the same
// call gets as far as the drive and reports that instead.
TEST_F(BootImageWrite, MissingImageIsReportedBeforeAMissingDiskette) {
    ASSERT_TRUE(host.drives.insertMedium('A', ""));
    const std::string boot = readAll(bootImg);
    ::unlink(bootImg.c_str());
    auto dlg = owner();
    {
        CBtThread worker;
        worker.owner = dlg.get();
        EXPECT_EQ(worker.writeBootImage(), 0);
        EXPECT_STREQ(worker.errorText, msg(1122).c_str());
    }
    writeAll(bootImg, boot);
    {
        CBtThread worker;
        worker.owner = dlg.get();
        EXPECT_EQ(worker.writeBootImage(), 0);
        EXPECT_STREQ(worker.errorText, msg(1123).c_str());
    }
}

TEST_F(BootImageWrite, ImagePathIsTheWorkingDirectoryAtCreation) {
    CBtThread worker;
    // The path is fixed when the worker is constructed and joined with a backslash even though the
    // directory is a host path. A worker must therefore be created after the working directory is
    // set.
    EXPECT_EQ(std::string(worker.imagePath), platform::system::currentDirectory() + "\\bootdsk.img");
}

// -------------------------------------------------------- whole diskette --

// Compares two FAT images: equal except for the time and date fields of
// directory entries that are otherwise the same (copies made at another
// moment). Returns the first offset that differs otherwise, or npos.
std::size_t firstRealDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 0;
    // Offsets inside a 32-byte directory entry: creation time and date with the access date at 13
    // to 19, and the last write's time and date at 22 to 25. Bytes 20 and 21 are no time field and
    // have to match.
    static const std::set<std::size_t> timeFields = {13, 14, 15, 16, 17, 18, 19, 22, 23, 24, 25};
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        // Rounds down to the start of the 32-byte entry. A difference at byte 16,918 belongs to
        // the entry at 16,896 and lies at offset 22, a write time. It is forgiven only if name,
        // attributes, first cluster and size agree and the entry is in use.
        const std::size_t entry = i & ~std::size_t{31};
        const bool sameEntry =
            a.compare(entry, 12, b, entry, 12) == 0 && a.compare(entry + 26, 6, b, entry + 26, 6) == 0 && a[entry] != 0;
        if (sameEntry && timeFields.count(i - entry)) continue;
        return i;
    }
    return std::string::npos;
}

// Lower case, as tree returns the names.
const std::vector<std::string> kBootTree = {"/autoexec.bat", "/command.com", "/config.sys", "/net", "/net/net.exe"};

std::vector<std::string> withFiles(std::vector<std::string> t, std::initializer_list<const char*> more) {
    for (const char* m : more) t.push_back(m);
    std::sort(t.begin(), t.end());
    // unique drops only neighbours that are equal, so the sort has to come before it.
    t.erase(std::unique(t.begin(), t.end()), t.end());
    return t;
}

// Drives the real window with its worker thread and keeps what the window ended with, so that
// tests can check it after the window is destroyed.
class ClientDiskette : public DisketteWorkspace {
protected:
    void SetUp() override {
        DisketteWorkspace::SetUp();
        ::signal(SIGPIPE, SIG_IGN);
        // This is a global that outlives a test, so a value left by an earlier one is cleared.
        // SIGPIPE is ignored above because ImageFeeder may write after the worker has closed the
        // pipe; the write then returns an error and does not kill the test program.
        skipRemaining = 0;
    }

    // Opens the window of client n; the operator presses Create on its first
    // turn, then acts through `then`.
    int runClient(int n, std::function<void(ui::Dialog&)> then = nullptr, const char* path = nullptr) {
        // The settings are passed only when the test has set them; otherwise the constructor
        // without them is used.
        auto made = netBoot ? std::make_unique<CClientDiskDlg>(n, nullptr, path ? path : profile.c_str(), info, *netBoot)
                            : std::make_unique<CClientDiskDlg>(n, nullptr, path ? path : profile.c_str(), info);
        CClientDiskDlg& dlg = *made;
        bool created = false;
        // The callback comes on each turn, so the flag makes Create a single press. It returns at
        // once, and `then` acts from the second turn on.
        op.onTurn = [&](ui::Dialog& d) {
            if (!created) {
                created = true;
                d.operatorClicked(CClientDiskDlg::kCreate);
                return;
            }
            if (then) then(d);
        };
        int r = dlg.doModal();
        // These are copied here because the window goes away when this method returns.
        diskFailed = dlg.diskFailed.load();
        stopRequested = dlg.stopRequested.load();
        title = dlg.text(CClientDiskDlg::kTitle);
        titleFont = dlg.control(CClientDiskDlg::kTitle).fontFace;
        titlePoints = dlg.control(CClientDiskDlg::kTitle).fontPoints;
        EXPECT_FALSE(op.timedOut);
        return r;
    }

    // The same diskette made by hand: dd of the boot image, then mcopy of
    // the same files in the same order.
    std::string reference(const std::vector<std::pair<std::string, std::string>>& copies) {
        const std::string ref = ws + "/reference.img";
        // Starts from the saved copy, because some tests replace the boot image with a pipe. 45
        // blocks of 32 KB make the whole diskette.
        EXPECT_EQ(sh("dd if='" + bootCopy + "' of='" + ref + "' bs=32k count=45 status=none"), 0);
        // The exit status is ignored: the folder is normally on the boot image already and mmd
        // then fails.
        sh("mmd -i '" + ref + "' ::/net 2>/dev/null");
        // The order of the copies is part of the result: it decides which clusters and directory
        // slots each file gets, so the list must follow the order in which the worker places the
        // files.
        for (const auto& [from, to] : copies)
            EXPECT_EQ(sh("mcopy -o -i '" + ref + "' '" + from + "' '::" + to + "'"), 0) << from;
        return readAll(ref);
    }

    void expectSoundFat(const std::string& img) {
        // With -n fsck.fat changes nothing on the image and reports what it finds through its exit
        // status.
        EXPECT_EQ(sh("fsck.fat -n '" + img + "' > /dev/null 2>&1"), 0)
            << testing_ops::capture("fsck.fat -n '" + img + "'");
    }

    // Client 1 of the demo profile (an ISA adapter): the boot image and the
    // client's files, byte for byte as dd and mcopy make it.
    void expectClient1Diskette() {
        EXPECT_EQ(tree(aImg), withFiles(kBootTree, {"/net/system.ini", "/net/protocol.ini", "/net/elnk3.dos"}));
        expectSoundFat(aImg);
        // The driver's name is given in upper case because the case of a name leaves its mark in
        // the directory entries, and the comparison below forgives only times and dates.
        std::string ref = reference({{data("Client1/system.ini"), "/net/system.ini"},
                                     {data("Client1/protocol.ini"), "/net/protocol.ini"},
                                     {data("Client1/autoexec.bat"), "/autoexec.bat"},
                                     {root("dosdrv/3Com/elnk3.dos"), "/net/ELNK3.DOS"}});
        EXPECT_EQ(firstRealDifference(readAll(aImg), ref), std::string::npos);
    }

    std::string data(const std::string& rest) { return ws + "/corvane/data/office/" + rest; }
    std::string root(const std::string& rest) { return ws + "/corvane/" + rest; }

    CInfo info{".\\client.tpl"};
    std::optional<netboot::Settings> netBoot;  // the window's network-boot settings, when set here
    ScriptedBackend op;
    // -1 is neither result, so a value that was never copied from a window cannot pass for 0 or 1.
    int diskFailed = -1, stopRequested = -1;
    std::string title, titleFont;
    int titlePoints = 0;
};

// Positions 0 to 45 follow the blocks of the raw write. 46 is not seen; 47 and 48 come after it,
// and a run that fails at the driver stops at 47.
std::vector<int> fullProgress() {
    std::vector<int> p;
    for (int i = 0; i <= 45; ++i) p.push_back(i);
    p.push_back(47);
    p.push_back(48);
    return p;
}

TEST_F(ClientDiskette, IsaAdapterGivesTheBootImagePlusTheClientsFilesAndDriver) {
    // doModal returns only when the window has ended, so each answer has to be queued before
    // runClient.
    op.answer(ui::IDOK, msg(1118));
    EXPECT_EQ(runClient(1), ui::IDOK);
    EXPECT_EQ(title, "Create the boot diskette for client ACCT-PC1");
    EXPECT_EQ(titleFont, "System");
    EXPECT_EQ(titlePoints, 12);
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].text, msg(1118));
    EXPECT_EQ(op.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(diskFailed, 0);
    // The whole list is compared, so a position skipped, repeated or moved backwards fails as
    // well.
    EXPECT_EQ(op.progress, fullProgress());
    EXPECT_EQ(op.helpQuits, 1);  // the window closes an open help window

    EXPECT_EQ(tree(aImg), withFiles(kBootTree, {"/net/system.ini", "/net/protocol.ini", "/net/elnk3.dos"}));
    EXPECT_EQ(fileOn(aImg, "/net/system.ini"), readAll(data("Client1/system.ini")));
    EXPECT_EQ(fileOn(aImg, "/net/protocol.ini"), readAll(data("Client1/protocol.ini")));
    EXPECT_EQ(fileOn(aImg, "/autoexec.bat"), readAll(data("Client1/autoexec.bat")));
    EXPECT_TRUE(fileOn(aImg, "/net/elnk3.dos") == readAll(root("dosdrv/3Com/elnk3.dos")));
    // Not a PC Card adapter: the boot image's config.sys stays.
    EXPECT_EQ(fileOn(aImg, "/config.sys"), fileOn(bootCopy, "/config.sys"));
    expectClient1Diskette();
}

// Boot images of other layouts: the diskette is the boot image with the
// client's files placed as mcopy places them, and nothing else moves (the
// reserved sectors, a loader file at its clusters, the bytes past a short
// file system).
struct BootImageKind {
    const char* name;
    // A non-null value makes the test build its own boot image with make-boot-image and these
    // options; null leaves out that step and the syslinux check.
    const char* fixtureOptions;  // nullptr: the demo's boot image as laid
};

class ClientDisketteFromBootImage : public ClientDiskette, public ::testing::WithParamInterface<BootImageKind> {};

TEST_P(ClientDisketteFromBootImage, IsTheBootImagePlusTheClientsFilesByteForByte) {
    const BootImageKind& kind = GetParam();
    if (kind.fixtureOptions) {
        // Without syslinux the test is skipped on a developer's machine but fails where CI is
        // "true", so these layouts cannot drop out there unnoticed.
        if (sh("command -v syslinux > /dev/null && test -f /usr/lib/syslinux/modules/bios/cat.c32") != 0) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "SYSLINUX is not installed (scripts/install-deps)";
            GTEST_SKIP() << "SYSLINUX is not installed (packages syslinux, syslinux-common)";
        }
        ASSERT_EQ(sh(std::string(VX_SOURCE_DIR) + "/tests/boot/make-boot-image " + kind.fixtureOptions + " '" +
                     bootImg + "'"),
                  0);
        // reference starts from this copy, so it has to follow the newly built boot image.
        writeAll(bootCopy, readAll(bootImg));
    }
    op.answer(ui::IDOK, msg(1118));
    EXPECT_EQ(runClient(1), ui::IDOK);
    EXPECT_EQ(op.texts(), std::vector<std::string>{msg(1118)});
    expectSoundFat(aImg);
    std::string ref = reference({{data("Client1/system.ini"), "/net/system.ini"},
                                 {data("Client1/protocol.ini"), "/net/protocol.ini"},
                                 {data("Client1/autoexec.bat"), "/autoexec.bat"},
                                 {root("dosdrv/3Com/elnk3.dos"), "/net/ELNK3.DOS"}});
    const std::string disk = readAll(aImg);
    EXPECT_EQ(firstRealDifference(disk, ref), std::string::npos);
    EXPECT_EQ(fileOn(aImg, "/net/system.ini"), readAll(data("Client1/system.ini")));
    if (kind.fixtureOptions) {
        EXPECT_EQ(sh(std::string(VX_BIN_DIR) + "/diskette-compare '" + bootCopy + "' '" + aImg + "'"), 0);
    }
    // The client's files are placed into a copy; the next client starts again from the same boot
    // image.
    EXPECT_EQ(readAll(bootImg), readAll(bootCopy));  // the boot image itself is left alone
}

// gtest appends the returned name to the test's name, so each must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Layouts, ClientDisketteFromBootImage,
                         ::testing::Values(BootImageKind{"Demo", nullptr},
                                           BootImageKind{"FourReservedSectorsWithALoader", "--reserved 4 --loader"},
                                           BootImageKind{"ShortFileSystemWithATail", "--fs-kb 1400"},
                                           BootImageKind{"SyslinuxWithItsLoaderFile", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientDiskette, PcCardAdapterAlsoGetsThePcCardFiles) {
    op.answer(ui::IDOK, msg(1118));
    EXPECT_EQ(runClient(3), ui::IDOK);
    EXPECT_EQ(op.texts(), std::vector<std::string>{msg(1118)});
    EXPECT_EQ(tree(aImg), withFiles(kBootTree, {"/net/system.ini", "/net/protocol.ini", "/net/ce2ndis.dos",
                                                "/net/et0.msg", "/net/pointeth.sys"}));
    // Unlike for the ISA client, the boot image's config.sys is replaced here by the one from the
    // disk folder.
    EXPECT_EQ(fileOn(aImg, "/config.sys"), readAll(root("disk/config.sys")));
    EXPECT_EQ(fileOn(aImg, "/net/et0.msg"), readAll(root("disk/et0.msg")));
    EXPECT_TRUE(fileOn(aImg, "/net/pointeth.sys") == readAll(root("disk/pointeth.sys")));
    EXPECT_TRUE(fileOn(aImg, "/net/ce2ndis.dos") == readAll(root("dosdrv/Xircom/ce2ndis.dos")));
    expectSoundFat(aImg);

    // The root and "net" alternate in this list, and the clusters come out equal only when the
    // copies are made in the same order.
    std::string ref = reference({{data("Client3/system.ini"), "/net/system.ini"},
                                 {data("Client3/protocol.ini"), "/net/protocol.ini"},
                                 {data("Client3/autoexec.bat"), "/autoexec.bat"},
                                 {root("dosdrv/Xircom/ce2ndis.dos"), "/net/CE2NDIS.DOS"},
                                 {root("disk/config.sys"), "/config.sys"},
                                 {root("disk/et0.msg"), "/net/et0.msg"},
                                 {root("disk/pointeth.sys"), "/net/pointeth.sys"}});
    EXPECT_EQ(firstRealDifference(readAll(aImg), ref), std::string::npos);
}

// mtools runs per boot diskette: the boot image's tree is listed for the
// first diskette made from it only; then one mcopy for each run of files
// going into one folder, in the order the files are copied (an ISA client:
// three; a PC Card client: five, its files alternating between the root and
// "net").
TEST_F(ClientDiskette, BootDisketteTakesOneMcopyPerRunOfFilesAfterTheFirstListing) {
    // A run ends when the target folder changes. Client 1 goes net, net, root, net: three runs.
    // Client 3 goes net, net, root, net, root, net, net: five. The last entry repeats client 1 to
    // show that the count does not grow.
    const std::pair<int, std::uint64_t> clients[] = {{1, 3}, {3, 5}, {1, 3}};
    op.answer(ui::IDOK, msg(1118));
    ASSERT_EQ(runClient(1), ui::IDOK);  // the boot image listed
    for (const auto& [client, runs] : clients) {
        SCOPED_TRACE(client);
        op.answer(ui::IDOK, msg(1118));
        // The counter keeps running, so only its difference around one diskette is compared.
        const std::uint64_t before = platform::diskette::toolRuns();
        ASSERT_EQ(runClient(client), ui::IDOK);
        EXPECT_EQ(platform::diskette::toolRuns() - before, runs);
    }
    // The drive held client 3's files in between; none of them may be left on the last diskette.
    expectClient1Diskette();
}

TEST_F(ClientDiskette, LinuxVfatDriverReadsTheDiskette) {
    op.answer(ui::IDOK, msg(1118));
    EXPECT_EQ(runClient(3), ui::IDOK);
    // The diskette is already made by now, so even a run without root exercises the writer before
    // it is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
    const std::string mnt = ws + "/mnt";
    ::mkdir(mnt.c_str(), 0755);
    if (sh("mount -t vfat -o loop,ro '" + aImg + "' '" + mnt + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no loop device or vfat here";
    EXPECT_EQ(readAll(mnt + "/net/system.ini"), readAll(data("Client3/system.ini")));
    EXPECT_TRUE(readAll(mnt + "/net/CE2NDIS.DOS") == readAll(root("dosdrv/Xircom/ce2ndis.dos")));
    EXPECT_EQ(readAll(mnt + "/config.sys"), readAll(root("disk/config.sys")));
    EXPECT_TRUE(readAll(mnt + "/COMMAND.COM") == fileOn(bootCopy, "/COMMAND.COM"));
    // The checks above are EXPECTs, which do not leave the test, so the unmount is reached before
    // TearDown removes the workspace.
    EXPECT_EQ(sh("umount '" + mnt + "'"), 0);
}

TEST_F(ClientDiskette, AdapterComesFromClientAllOnlyWhenSameOsIsOne) {
    // Client.All names another adapter than the client's own section.
    ASSERT_TRUE(platform::profile::writeString(profile, "Client.All", "Adapter", "NE2000"));
    struct Case {
        const char* sameOs;  // nullptr: key missing
        const char* driver;
    } cases[] = {
        {"1", "/net/ne2000.dos"}, {"2", "/net/elnk3.dos"}, {"0", "/net/elnk3.dos"}, {nullptr, "/net/elnk3.dos"}};
    const std::string blank = readAll(aImg);
    // Taken after Client.All was changed, so restoring it keeps that adapter and undoes only the
    // SAMEOS edit of the case before.
    const std::string original = readAll(profile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sameOs ? c.sameOs : "missing");
        writeAll(profile, original);
        if (c.sameOs)
            ASSERT_TRUE(platform::profile::writeString(profile, "General", "SAMEOS", c.sameOs));
        else
            sh("sed -i '/^SAMEOS=/d' '" + profile + "'");
        writeAll(aImg, blank);
        // The backend lives for the whole test; boxes and progress from the earlier case would
        // otherwise be counted again.
        op.boxes.clear();
        op.progress.clear();
        op.answer(ui::IDOK, msg(1118));
        EXPECT_EQ(runClient(1), ui::IDOK);
        EXPECT_EQ(op.texts(), std::vector<std::string>{msg(1118)});
        EXPECT_EQ(tree(aImg), withFiles(kBootTree, {"/net/system.ini", "/net/protocol.ini", c.driver}));
    }
}

TEST_F(ClientDiskette, UnknownAdapterFailsAfterTheNetworkFiles) {
    // The name matches no known adapter, so the failure comes at the driver, when the raw write
    // and the client's own files are already done.
    ASSERT_TRUE(platform::profile::writeString(profile, "Client.2", "Adapter", "NOSUCH99"));
    op.answer(ui::IDOK, msg(1127));
    op.answer(ui::IDOK, msg(1117));
    EXPECT_EQ(runClient(2), ui::IDOK);
    // Two boxes for one failure: the worker reports the cause, then the window reports that the
    // diskette failed.
    ASSERT_EQ(op.texts(), (std::vector<std::string>{msg(1127), msg(1117)}));
    EXPECT_EQ(op.boxes[0].icon, ui::Icon::Exclamation);
    EXPECT_FALSE(op.boxes[0].owned);  // the worker's own box leaves the window usable
    EXPECT_EQ(op.boxes[1].icon, ui::Icon::Exclamation);
    EXPECT_TRUE(op.boxes[1].owned);
    EXPECT_EQ(diskFailed, 1);
    EXPECT_EQ(op.progress.back(), 47);
    // The network files stay on the diskette and only the driver is absent; the file system must
    // still be consistent.
    EXPECT_EQ(tree(aImg), withFiles(kBootTree, {"/net/system.ini", "/net/protocol.ini"}));
    EXPECT_EQ(fileOn(aImg, "/autoexec.bat"), readAll(data("Client2/autoexec.bat")));
    expectSoundFat(aImg);
}

TEST_F(ClientDiskette, FailuresAfterTheRawWrite) {
    // The changes made by prepare are not undone between cases. The order works because client 1
    // needs nothing from client 2's folder and the driver file is deleted last.
    struct Case {
        const char* what;
        int client;
        std::function<void()> prepare;
        std::string path;
        std::string firstBox;
        ui::Icon icon;
    } cases[] = {
        {"client directory missing", 2, [&] { sh("rm -rf '" + data("Client2") + "'"); }, profile, msg(1132),
         ui::Icon::Error},
        {"profile path without a usable file name", 1, [] {}, "office.zpf", "Wrong Profile Path Name",
         ui::Icon::Exclamation},
        {"driver file missing", 1, [&] { ::unlink(root("dosdrv/3Com/elnk3.dos").c_str()); }, profile, msg(1127),
         ui::Icon::Exclamation},
    };
    const std::string blank = readAll(aImg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(aImg, blank);
        op.boxes.clear();
        c.prepare();
        op.answer(ui::IDOK, c.firstBox);
        op.answer(ui::IDOK, msg(1117));
        EXPECT_EQ(runClient(c.client, nullptr, c.path.c_str()), ui::IDOK);
        ASSERT_EQ(op.texts(), (std::vector<std::string>{c.firstBox, msg(1117)}));
        EXPECT_EQ(op.boxes[0].icon, c.icon);
        EXPECT_EQ(diskFailed, 1);
        // Only the boot sector is compared, which shows that the boot image was written although
        // the client's files were not all placed.
        EXPECT_TRUE(readAll(aImg).substr(0, 512) == readAll(bootImg).substr(0, 512));  // the image is on it
    }
}

// The boot image as a pipe that the test feeds block by block. Attempt k
// (one opening of the pipe) gets blocks[k] blocks; with holdAt[k] it stops
// after that many until release(). Before each further attempt it waits for
// a release too (so that the worker has closed the pipe first).
class ImageFeeder {
public:
    // The image is read into memory before its name is given to the pipe; once the pipe stands
    // there, reading it would wait for a writer.
    explicit ImageFeeder(const std::string& path) : path_(path) {
        image_ = readAll(path);
        ::unlink(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
    ~ImageFeeder() {
        // The flag is set before the join, because the thread looks at it in each of its waiting
        // loops; joining first could wait for a permit that never comes.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void start(std::vector<std::size_t> blocks, std::vector<std::size_t> holdAt = {}) {
        thread_ = std::thread([this, blocks, holdAt] {
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                // Without this wait the next opening could attach to the reader of the attempt
                // before and feed it more blocks.
                if (k > 0 && !waitPermit()) return;
                int fd = openForWriting();
                if (fd < 0) return;
                // Without a holdAt entry the attempt is sent in one go. With blocks {45} and
                // holdAt {3}, 98,304 bytes are sent, held_ is set, and blocks 4 to 45 follow after
                // one release.
                std::size_t hold = k < holdAt.size() ? holdAt[k] : blocks[k];
                put(fd, 0, hold);
                if (hold < blocks[k]) {
                    held_ = true;
                    if (!waitPermit()) {
                        ::close(fd);
                        return;
                    }
                    put(fd, hold, blocks[k]);
                }
                ::close(fd);
            }
        });
    }
    bool held() const { return held_; }
    // Permits are counted, so a release that comes before the thread starts to wait is not lost.
    void release() { ++permits_; }

private:
    bool waitPermit() {
        while (!stop_) {
            int p = permits_.load();
            // Takes exactly one permit. The weak exchange may fail without cause or because the
            // count changed, and the loop then reads it again.
            if (p > 0 && permits_.compare_exchange_weak(p, p - 1)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    int openForWriting() {
        while (!stop_) {
            // Opening a pipe for writing without blocking fails until a reader has it open. Trying
            // again each millisecond lets stop_ end the wait, which a blocking open would not.
            // Blocking mode is then restored, so that a full pipe makes the writes wait and not
            // fail.
            int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, 0);
                return fd;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    void put(int fd, std::size_t from, std::size_t to) {
        // The end is held to the image's size, so asking for more blocks than it has sends only
        // what there is.
        std::size_t b = from * kBlock, e = std::min(to * kBlock, image_.size());
        while (b < e && !stop_) {
            // A pipe may take only part of the data, so the loop goes on from the bytes accepted.
            // An error, such as the reader having closed, ends the sending quietly.
            ssize_t n = ::write(fd, image_.data() + b, e - b);
            if (n <= 0) return;
            b += static_cast<std::size_t>(n);
        }
    }
    std::string path_, image_;
    std::thread thread_;
    // held_ is never reset, so it tells that the feeder has come to a hold, not that it is waiting
    // now.
    std::atomic<bool> held_{false}, stop_{false};
    std::atomic<int> permits_{0};
};

TEST_F(ClientDiskette, RetryAfterAFailedRawWriteStartsAgainAtBlockOneWithTheBarAtZero) {
    const std::string boot = readAll(bootImg);
    ImageFeeder feeder(bootImg);
    // Closing the pipe after two blocks is the end of the file for the worker, which therefore
    // fails in block 3 with 1125.
    feeder.start({2, 45});  // the first attempt runs out in block 3
    // The permit is given while the box is being answered; the worker is then past its first
    // attempt, and the second gets all 45 blocks.
    op.answer(ui::IDRETRY, msg(1125), [&] { feeder.release(); });
    op.answer(ui::IDOK, msg(1118));
    EXPECT_EQ(runClient(1), ui::IDOK);
    ASSERT_EQ(op.texts(), (std::vector<std::string>{msg(1125), msg(1118)}));
    EXPECT_EQ(op.boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(op.boxes[0].buttons, ui::Buttons::RetryCancel);
    EXPECT_FALSE(op.boxes[0].owned);
    // The first attempt reaches 2, then the bar falls back to 0 and runs in full.
    std::vector<int> expected = {0, 1, 2};
    for (int p : fullProgress()) expected.push_back(p);
    EXPECT_EQ(op.progress, expected);
    expectClient1Diskette();
}

TEST_F(ClientDiskette, CancelAfterAFailedRawWriteFailsTheDiskette) {
    ImageFeeder feeder(bootImg);
    // A single attempt is enough, since Cancel ends the worker without opening the pipe again.
    feeder.start({2});
    op.answer(ui::IDCANCEL, msg(1125));
    op.answer(ui::IDOK, msg(1117));
    EXPECT_EQ(runClient(1), ui::IDOK);
    EXPECT_EQ(op.texts(), (std::vector<std::string>{msg(1125), msg(1117)}));
    EXPECT_EQ(diskFailed, 1);
    EXPECT_EQ(op.progress, (std::vector<int>{0, 1, 2}));
}

// The diskette is composed before its first block is written; a stop
// confirmed meanwhile ends the worker after that block, without a message.
TEST_F(ClientDiskette, StopConfirmedBeforeTheFirstBlockEndsAfterIt) {
    const std::string boot = readAll(bootImg);
    std::string a = readAll(aImg);
    // The same pattern as in markMedium: it shows which blocks were never written.
    for (std::size_t i = 33 * 512; i < a.size(); ++i) a[i] = '\xF6';
    writeAll(aImg, a);
    ImageFeeder feeder(bootImg);
    feeder.start({45}, {3});  // three blocks, then the worker waits for the rest of the image
    bool asked = false;
    // The rest of the image arrives while the worker is paused.
    op.answer(ui::IDYES, msg(1120), [&] { feeder.release(); });
    int r = runClient(1, [&](ui::Dialog& d) {
        // The window is clicked only when the feeder is holding, so the worker is known to be in
        // the middle of reading, and only once, since the callback comes on each turn.
        if (!asked && feeder.held()) {
            asked = true;
            d.operatorClicked(CClientDiskDlg::kSkipThis);
        }
    });
    EXPECT_EQ(r, ui::IDCANCEL);
    ASSERT_EQ(op.texts(), std::vector<std::string>{msg(1120)});  // neither 1117 nor 1118
    EXPECT_EQ(op.boxes[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(op.boxes[0].buttons, ui::Buttons::YesNo);
    // A stop is not a failure: the window ends with Cancel and diskFailed stays 0.
    EXPECT_EQ(diskFailed, 0);
    EXPECT_EQ(stopRequested, 1);
    EXPECT_EQ(op.progress, (std::vector<int>{0}));
    const std::string after = readAll(aImg);
    // Only the first sector is compared with the boot image; the FATs that follow it in block 1
    // may already carry the client's files.
    EXPECT_TRUE(after.compare(0, 512, boot, 0, 512) == 0);  // block 1 is on it
    EXPECT_TRUE(after.substr(kBlock) == a.substr(kBlock));  // block 2 on never written
}

TEST_F(ClientDiskette, StopAnsweredNoLetsTheWriteGoOn) {
    for (int button : {static_cast<int>(CClientDiskDlg::kSkipThis), static_cast<int>(CClientDiskDlg::kSkipRemaining)}) {
        SCOPED_TRACE(button);
        // Read before the feeder takes the name over, and written back at the end so that the
        // second button starts from a regular file.
        std::string boot = readAll(bootImg);
        op.boxes.clear();
        op.progress.clear();
        {
            // The inner scope ends the feeder's thread before the pipe is removed and the image is
            // written under the same name.
            ImageFeeder feeder(bootImg);
            feeder.start({45}, {3});
            bool asked = false;
            op.answer(ui::IDNO, msg(1120), [&] { feeder.release(); });
            op.answer(ui::IDOK, msg(1118));
            EXPECT_EQ(runClient(1,
                                [&](ui::Dialog& d) {
                                    if (!asked && feeder.held()) {
                                        asked = true;
                                        d.operatorClicked(button);
                                    }
                                }),
                      ui::IDOK);
        }
        EXPECT_EQ(op.texts(), (std::vector<std::string>{msg(1120), msg(1118)}));
        // Answering No undoes the whole request: the remaining clients are not skipped, not even
        // when that button was the one pressed.
        EXPECT_EQ(skipRemaining, 0);
        EXPECT_EQ(op.progress.back(), 48);
        EXPECT_TRUE(readAll(aImg).substr(0, 512) == boot.substr(0, 512));
        ::unlink(bootImg.c_str());
        // The pipe was removed just above; opening it for writing with no reader would wait for
        // ever.
        writeAll(bootImg, boot);
    }
}

TEST_F(ClientDiskette, StopConfirmedWhileTheFilesArePlacedEndsAfterTheFirstBlock) {
    // The worker's first look at the copy it composes is an mdir; a stand-in
    // on PATH holds that first one until the test lets it go, so that the
    // worker is paused between two of its steps of placing the files.
    const std::string blank = readAll(aImg);
    const std::string gate = ws + "/gate";
    const std::string bin = ws + "/gate-bin";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0644), 0);
    ::mkdir(bin.c_str(), 0755);
    // Looked up before PATH is changed; afterwards the name would lead to the script itself, which
    // would then start itself again and again.
    std::string realMdir = testing_ops::capture("command -v mdir");
    while (!realMdir.empty() && realMdir.back() == '\n') realMdir.pop_back();
    // The ".used" marker is made before the wait, so only the first call stops at the gate. cat
    // ends when the writer closes the pipe, and the real mdir then takes over with the same
    // arguments.
    writeAll(bin + "/mdir", "#!/bin/sh\nif [ ! -e '" + gate + ".used' ]; then : > '" + gate + ".used'; cat '" + gate +
                                "' > /dev/null; fi\nexec '" + realMdir + "' \"$@\"\n");
    ::chmod((bin + "/mdir").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    std::atomic<bool> inside{false}, release{false};
    std::thread holder([&] {
        // Opens once the stand-in has opened the gate for reading.
        int fd = -1;
        // At least 20 seconds of tries at one millisecond each. If the gate is never opened,
        // `inside` stays false and the test fails at `asked`, not by hanging.
        for (int i = 0; i < 20000 && fd < 0 && !release; ++i) {
            fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        inside = fd >= 0;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd >= 0) ::close(fd);
    });
    bool asked = false;
    // Yes is answered first and the worker let go with it, so the stop request is there when the
    // worker continues.
    op.answer(ui::IDYES, msg(1120), [&] { release = true; });
    int r = runClient(1, [&](ui::Dialog& d) {
        if (!asked && inside) {
            asked = true;
            d.operatorClicked(CClientDiskDlg::kSkipThis);
        }
    });
    // Set again for a run in which the box never came; without it the join below would not return.
    release = true;
    holder.join();
    ::setenv("PATH", oldPath.c_str(), 1);
    // Shows that the worker was really paused there; otherwise the checks below could pass for
    // another reason.
    EXPECT_TRUE(asked);
    EXPECT_EQ(r, ui::IDCANCEL);
    EXPECT_EQ(op.texts(), std::vector<std::string>{msg(1120)});
    EXPECT_EQ(diskFailed, 0);
    EXPECT_EQ(op.progress, (std::vector<int>{0}));
    const std::string after = readAll(aImg);
    EXPECT_TRUE(after.substr(kBlock) == blank.substr(kBlock));  // block 2 on never written
    // Together with the check above this means that block 1 alone was written: the stop is looked
    // at after a block, not before the first.
    EXPECT_FALSE(after == blank);
}

// ------------------------------------------------------- window commands --

TEST_F(ClientDiskette, SkipsBeforeCreate) {
    struct Case {
        int button;
        std::string box;
        int skip;
    } cases[] = {{CClientDiskDlg::kSkipThis, msg(1119), 0}, {CClientDiskDlg::kSkipRemaining, msg(1121), 1}};
    const std::string blank = readAll(aImg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        skipRemaining = 0;
        op.boxes.clear();
        // Client 9 has no name in the profile, so the title ends after the space; the buttons work
        // all the same.
        CClientDiskDlg dlg(9, nullptr, profile.c_str(), info);  // no such client: no name
        op.answer(ui::IDOK, c.box);
        op.onTurn = [&](ui::Dialog& d) { d.operatorClicked(c.button); };
        EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
        EXPECT_EQ(dlg.text(CClientDiskDlg::kTitle), "Create the boot diskette for client ");
        ASSERT_EQ(op.texts(), std::vector<std::string>{c.box});
        EXPECT_EQ(op.boxes[0].icon, ui::Icon::Exclamation);
        // Only the second button sets the global that makes the caller pass over the clients that
        // follow.
        EXPECT_EQ(skipRemaining, c.skip);
        EXPECT_TRUE(readAll(aImg) == blank);
    }
}

// The loop of a skip's notice delivers the window's keys again: Enter
// (Create) and Esc there start no diskette that would outlive the window,
// and ask nothing more.
TEST_F(ClientDiskette, CreateAndEscWhileASkipsNoticeIsOpenStartNothing) {
    const int buttons[] = {CClientDiskDlg::kSkipThis, CClientDiskDlg::kSkipRemaining};
    const std::string blank = readAll(aImg);
    for (int button : buttons) {
        SCOPED_TRACE(button);
        skipRemaining = 0;
        op.boxes.clear();
        CClientDiskDlg dlg(1, nullptr, profile.c_str(), info);
        // The callback runs while the notice is open and presses Create, Esc and the skip button
        // again, as a nested message loop could deliver them.
        op.answer(ui::IDOK, button == CClientDiskDlg::kSkipThis ? msg(1119) : msg(1121), [&] {
            dlg.operatorClicked(CClientDiskDlg::kCreate);
            dlg.operatorClicked(ui::IDCANCEL);
            dlg.operatorClicked(CClientDiskDlg::kSkipThis);
        });
        op.onTurn = [&](ui::Dialog& d) { d.operatorClicked(button); };
        EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
        EXPECT_EQ(op.boxes.size(), 1u);
        // The window polls its worker by this timer, so its absence shows that Create started
        // nothing.
        EXPECT_FALSE(dlg.hasTimer(CClientDiskDlg::kPollTimer));
        EXPECT_TRUE(readAll(aImg) == blank);
    }
}

class NoThreadClientDlg : public CClientDiskDlg {
public:
    using CClientDiskDlg::CClientDiskDlg;

protected:
    // No worker object is the same to the window as a thread that could not be started.
    std::unique_ptr<CBtThread> makeWorker() override { return nullptr; }
};

TEST_F(ClientDiskette, WorkerThatCannotStartLeavesCreateAvailable) {
    NoThreadClientDlg dlg(1, nullptr, profile.c_str(), info);
    op.answer(ui::IDOK, kWorkerStartFailedText);
    op.answer(ui::IDOK, msg(1119));
    int turn = 0;
    // Both start with the value that would fail, so the checks pass only if the first turn has
    // really set them.
    bool enabledAfter = false, timerAfter = true;
    op.onTurn = [&](ui::Dialog& d) {
        if (turn++ == 0) {
            d.operatorClicked(CClientDiskDlg::kCreate);
            enabledAfter = d.isEnabled(CClientDiskDlg::kCreate);
            timerAfter = d.hasTimer(CClientDiskDlg::kPollTimer);
            return;
        }
        // Reached on the second turn: after the failed start the window still takes commands and
        // ends as one in which nothing was begun.
        d.operatorClicked(CClientDiskDlg::kSkipThis);
    };
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    EXPECT_TRUE(enabledAfter);
    EXPECT_FALSE(timerAfter);
    ASSERT_EQ(op.texts(), (std::vector<std::string>{kWorkerStartFailedText, msg(1119)}));
    EXPECT_EQ(op.boxes[0].icon, ui::Icon::Error);
}


// The network-boot tree beside the diskette, or in its place. The syslinux
// files are stand-ins here (the tree's own tests and the boot scenarios use
// the installed ones).
class NetBootDiskette : public ClientDiskette {
protected:
    void SetUp() override {
        // The base comes first, because the workspace path it sets is used in each path below.
        ClientDiskette::SetUp();
        const std::string sys = ws + "/syslinux";
        ASSERT_EQ(sh("mkdir -p '" + sys + "/modules' && cd '" + sys + "' && echo pxe > pxelinux.0 && echo md > memdisk"
                     " && for f in ldlinux menu libutil; do echo $f > modules/$f.c32; done"),
                  0);
        netboot::Settings s;
        s.folder = ws + "/tftp";
        s.pxelinux = sys + "/pxelinux.0";
        s.modules = sys + "/modules";
        s.memdisk = sys + "/memdisk";
        // From here on runClient hands these settings to the window; the tests change networkOnly
        // on them before each run.
        netBoot = s;
    }
    std::string client1Reference() {
        return reference({{data("Client1/system.ini"), "/net/system.ini"},
                          {data("Client1/protocol.ini"), "/net/protocol.ini"},
                          {data("Client1/autoexec.bat"), "/autoexec.bat"},
                          {root("dosdrv/3Com/elnk3.dos"), "/net/ELNK3.DOS"}});
    }
    std::string treeImage() { return readAll(ws + "/tftp/clients/office/Client1.img"); }
};

TEST_F(NetBootDiskette, TheTreeGetsTheDisketteBesideDriveAOrInItsPlace) {
    for (bool only : {false, true}) {
        SCOPED_TRACE(only ? "network only" : "diskette and tree");
        // mkfs.fat -C does not overwrite an existing file, so the fresh diskette is made under
        // another name and moved into place. Its contents differ from the boot image, so a drive
        // that was left alone can be told from a written one.
        sh("rm -rf '" + ws + "/tftp'; mkfs.fat -C -n FRESH '" + aImg + ".new' 1440 > /dev/null; mv -f '" + aImg +
           ".new' '" + aImg + "'");
        const std::string blank = readAll(aImg);
        netBoot->networkOnly = only;
        op.boxes.clear();
        // Network only: no diskette to remove at the end.
        const std::string done = only ? ui::formatString(1152, ws + "/tftp") : msg(1118);
        op.answer(ui::IDOK, done);
        EXPECT_EQ(runClient(1), ui::IDOK);
        EXPECT_EQ(diskFailed, 0);
        ASSERT_EQ(op.texts(), std::vector<std::string>{done});
        EXPECT_EQ(op.boxes[0].detail, "The boot diskette is in the network-boot folder as clients/office/Client1.img.");
        const std::string ref = client1Reference();
        // The image in the tree is held to the same byte comparison as a diskette, whether or not
        // one was written.
        EXPECT_EQ(firstRealDifference(treeImage(), ref), std::string::npos);
        if (only)
            EXPECT_TRUE(readAll(aImg) == blank) << "network only leaves drive A: alone";
        else
            EXPECT_TRUE(readAll(aImg) == treeImage()) << "the same composed diskette in both";
    }
}

TEST_F(NetBootDiskette, MissingSyslinuxFilesAreNamedAndTheDisketteIsStillWritten) {
    ::unlink((ws + "/syslinux/pxelinux.0").c_str());
    for (bool only : {false, true}) {
        SCOPED_TRACE(only ? "network only" : "diskette and tree");
        netBoot->networkOnly = only;
        op.boxes.clear();
        // The drive starts as a plain copy of the boot image, so the network-only pass can show
        // that it is not touched.
        sh("rm -rf '" + ws + "/tftp'; cp '" + bootCopy + "' '" + aImg + "'");
        const std::string before = readAll(aImg);
        op.answer(ui::IDOK);
        op.answer(ui::IDOK);
        EXPECT_EQ(runClient(1), ui::IDOK);
        ASSERT_EQ(op.boxes.size(), 2u);
        EXPECT_NE(op.boxes[0].text.find("network-boot folder " + ws + "/tftp"), std::string::npos) << op.boxes[0].text;
        EXPECT_NE(op.boxes[0].text.find("pxelinux.0 (package pxelinux)"), std::string::npos) << op.boxes[0].text;
        EXPECT_EQ(op.boxes[0].icon, ui::Icon::Exclamation);
        EXPECT_EQ(op.boxes[1].text, only ? ui::formatString(1153, ws + "/tftp") : msg(1118));
        // The same trouble with the tree counts differently: with a diskette written as well the
        // client has succeeded, but in network-only mode nothing was produced and it has failed.
        EXPECT_EQ(diskFailed, only ? 1 : 0);
        EXPECT_FALSE(::access((ws + "/tftp").c_str(), F_OK) == 0) << "nothing is laid into the tree";
        if (only)
            EXPECT_TRUE(readAll(aImg) == before);
        else
            EXPECT_EQ(firstRealDifference(readAll(aImg), client1Reference()), std::string::npos);
    }
}

TEST_F(ClientDiskette, BootImageWithoutBootSignatureGivesADisketteThatSaysItStartsNothing) {
    std::string boot = readAll(bootImg);
    boot[510] = 0;
    boot[511] = 0;
    writeAll(bootImg, boot);
    // The saved copy gets the same two zero bytes, since the expected diskette is built from it.
    writeAll(bootCopy, boot);
    op.answer(ui::IDOK, msg(1118));
    EXPECT_EQ(runClient(1), ui::IDOK);
    EXPECT_EQ(diskFailed, 0);
    ASSERT_EQ(op.boxes.size(), 1u);
    // The absent signature is a remark in the closing box and not a failure: the diskette is still
    // written in full.
    EXPECT_NE(op.boxes[0].detail.find("no boot signature (0x55AA at byte 510): this diskette will not start a machine"),
              std::string::npos)
        << op.boxes[0].detail;
    expectClient1Diskette();
}

TEST_F(ClientDiskette, WindowSaysWhereTheNetworkBootDisketteGoes) {
    netboot::Settings s;
    // With default settings no line is added, so the window has as many controls as without
    // settings.
    EXPECT_EQ(CClientDiskDlg::resource(s).controls.size(), CClientDiskDlg::resource().controls.size());
    s.folder = "/srv/tftp";
    auto findLine = [](const ui::DialogResource& r) -> std::string {
        for (const auto& c : r.controls)
            if (c.id == CClientDiskDlg::kNetBootLine) return c.text;
        return "";
    };
    EXPECT_EQ(findLine(CClientDiskDlg::resource(s)), "The boot diskette also goes to the network-boot folder /srv/tftp.");
    s.networkOnly = true;
    EXPECT_EQ(findLine(CClientDiskDlg::resource(s)),
              "Network only: no diskette is written; the boot diskette goes to the network-boot folder /srv/tftp.");
    // Read from the settings file of the working directory.
    sh("printf '[NetworkBoot]\\nFolder=tftp\\nNetworkOnly=1\\n' >> '" + ws + "/vellox-drives.ini'");
    // The file name is relative, so this reads the workspace's own settings file, to which the
    // section was just added. The relative folder "tftp" comes back joined to the working
    // directory.
    const netboot::Settings read = netboot::readSettings(kNetBootSettingsFile);
    EXPECT_EQ(read.folder, ws + "/tftp");
    EXPECT_TRUE(read.networkOnly);
}

}  // namespace

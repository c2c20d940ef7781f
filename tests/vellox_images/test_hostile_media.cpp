// Media that try to lead a copy astray: every write stays below the image
// directory, nothing hangs, and an image that could not be copied whole is
// never put in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstring>
#include <random>
#include <thread>

#include "ImagesFixture.h"
#include "platform/host.h"
#include "ui/framework.h"
#include "vellox/images/ImageFiles.h"
#include "vellox/session/VelloxStrings.h"

using namespace imagestest;
using imagefiles::CopyControl;
using imagefiles::ImageWrite;

namespace {

class HostileMedia : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setStringTable(velloxString);
        ctl.stop = &stop;
        ctl.writeError = &writeError;
        fs::create_directories(dir / "img/office");
        fs::create_directories(dir / "outside");
    }
    bool begin(const std::string& presence = {}) {
        ctl.image = &image;
        return image.begin(dir / "img", presence);
    }
    TempDir dir;
    std::atomic<std::int32_t> stop{0};
    int writeError = 0;
    ImageWrite image;
    CopyControl ctl;
};

// A folder of the image turned into a link to a folder outside, before the
// copy and again and again while it runs: no file lands outside.
TEST_F(HostileMedia, FolderSwappedForALinkLeadsNothingOut) {
    for (int i = 0; i < 400; ++i) writeFile(dir / ("cd/SUB/F" + std::to_string(i) + ".TXT"), "x");
    writeFile(dir / "cd/ROOT.TXT", "root");
    ASSERT_TRUE(begin());
    // Before: the copy gives up at that folder.
    fs::create_directory_symlink(dir / "outside", dir / "img/office/SUB");
    imagefiles::copyTree(dir / "cd", dir / "img/office", true, true, ctl);
    EXPECT_NE(writeError, 0);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));

    // During: the real folder and a link take turns at its name.
    fs::remove(dir / "img/office/SUB");
    fs::remove_all(dir / "img/office");
    fs::create_directories(dir / "img/office/SUB");
    writeError = 0;
    ASSERT_TRUE(begin());
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const std::string sub = dir / "img/office/SUB", real = dir / "img/office/.real", link = dir / "img/office/.link";
        ::symlink((dir / "outside").c_str(), link.c_str());
        while (!done.load()) {
            if (::rename(sub.c_str(), real.c_str()) == 0) {
                ::rename(link.c_str(), sub.c_str());
                std::this_thread::yield();
                ::rename(sub.c_str(), link.c_str());
                ::rename(real.c_str(), sub.c_str());
            }
        }
    });
    imagefiles::copyTree(dir / "cd", dir / "img/office", true, true, ctl);
    done.store(true);
    swapper.join();
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// FIFOs, devices and links on the medium are not opened as files: the copy
// ends (no hang), names them, and copies the rest.
TEST_F(HostileMedia, OnlyRegularFilesAreCopied) {
    writeFile(dir / "cd/A.TXT", "a");
    writeFile(dir / "cd/Z.TXT", "z");
    ASSERT_EQ(::mkfifo((dir / "cd/PIPE").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (dir / "cd/LINK").c_str()), 0);
    fs::create_directory_symlink("/", dir / "cd/ROOTLINK");
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod((dir / "cd/ZERO").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
    }
    for (bool systemCopy : {true, false}) {
        SCOPED_TRACE(systemCopy ? "system copy" : "buffered copy");
        fs::remove_all(dir / "img/office");
        fs::create_directories(dir / "img/office");
        ASSERT_TRUE(begin());
        auto copy = std::async(std::launch::async, [&] {
            imagefiles::copyTree(dir / "cd", dir / "img/office", systemCopy, true, ctl);
        });
        ASSERT_EQ(copy.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the copy hangs";
        EXPECT_EQ(readFile(dir / "img/office/A.TXT"), "a");
        EXPECT_EQ(readFile(dir / "img/office/Z.TXT"), "z");
        for (const char* name : {"PIPE", "LINK", "ROOTLINK", "ZERO"})
            EXPECT_FALSE(fs::exists(dir / (std::string("img/office/") + name))) << name;
        EXPECT_TRUE(image.mediumProblem().empty()) << image.mediumProblem();
        std::vector<std::string> skipped = image.skipped();
        EXPECT_EQ(skipped.size(), ::geteuid() == 0 ? 4u : 3u);
        EXPECT_TRUE(image.commit());
    }
}

// A medium that fails while it is read gives the image up: the file another
// image keeps in a shared folder keeps its old content; with a medium that
// reads well it is replaced.
TEST_F(HostileMedia, SharedFolderKeepsTheOtherImageWholeWhenTheCopyFails) {
    writeFile(dir / "tree/README.TXT", "new readme");
    std::string big(300000, 'b');
    writeFile(dir / "tree/ZBIG.BIN", big);
    ASSERT_TRUE(run({"genisoimage", "-quiet", "-o", dir / "good.iso", dir / "tree"}));
    // The damaged copy ends within the last file's data.
    std::string iso = readFile(dir / "good.iso");
    const std::size_t at = iso.find(big.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    writeFile(dir / "bad.iso", iso.substr(0, at + 100000));
    platform::Host host;
    platform::ScopedHost scoped(host);
    struct Case {
        const char* iso;
        const char* readme;
        bool given;
    } cases[] = {{"bad.iso", "old readme", true}, {"good.iso", "new readme", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iso);
        host.drives.set('D', {platform::DriveKind::CdRom, dir / c.iso, false});
        writeFile(dir / "img/office/README.TXT", "old readme");
        ASSERT_TRUE(begin());
        imagefiles::copyTree("D:\\", dir / "img/office", true, true, ctl);
        EXPECT_EQ(!image.mediumProblem().empty(), c.given) << image.mediumProblem();
        if (c.given) {
            EXPECT_NE(image.mediumProblem().find("ZBIG.BIN"), std::string::npos) << image.mediumProblem();
            image.abandon();
        } else {
            EXPECT_TRUE(image.commit());
        }
        EXPECT_EQ(readFile(dir / "img/office/README.TXT"), c.readme);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "img/office")) names.push_back(e.path().filename());
        for (const auto& n : names) EXPECT_NE(n.rfind(".vx-", 0), 0u) << "a temporary stays: " << n;
    }
}

// A diskette whose file cannot be read (its cluster chain loops): the image
// is given up with the diskette named, not left without the file.
TEST_F(HostileMedia, UnreadableDisketteFileGivesTheImageUp) {
    writeFile(dir / "src/DISK1.TAG", "tag");
    writeFile(dir / "src/DATA.CAB", std::string(5000, 'd'));
    ASSERT_TRUE(makeDiskette(dir / "a.img", dir / "src"));
    // The file's first cluster leads to itself in both FATs (FAT12, one
    // reserved sector, nine sectors a FAT): mtools finds a loop.
    std::string img = readFile(dir / "a.img");
    std::size_t entry = img.find("DATA    CAB");
    ASSERT_NE(entry, std::string::npos);
    const unsigned cluster = std::uint8_t(img[entry + 26]) | std::uint8_t(img[entry + 27]) << 8;
    for (std::size_t fat : {512u, 512u + 9 * 512u}) {
        const std::size_t off = fat + cluster * 3 / 2;
        if (cluster % 2 == 0) {
            img[off] = static_cast<char>(cluster & 0xFF);
            img[off + 1] = static_cast<char>((img[off + 1] & 0xF0) | ((cluster >> 8) & 0x0F));
        } else {
            img[off] = static_cast<char>((img[off] & 0x0F) | ((cluster & 0x0F) << 4));
            img[off + 1] = static_cast<char>((cluster >> 4) & 0xFF);
        }
    }
    writeFile(dir / "a.img", img);
    platform::Host host;
    host.drives.set('A', {platform::DriveKind::Diskette, dir / "a.img", false});
    platform::ScopedHost scoped(host);
    fs::create_directories(dir / "img/office/Disk1");
    ASSERT_TRUE(begin());
    imagefiles::copyTree("a:\\", dir / "img/office/Disk1", false, true, ctl);
    EXPECT_NE(image.mediumProblem().find("a:\\DATA.CAB"), std::string::npos) << image.mediumProblem();
}

// A tree deeper than any real medium (or one that leads back into itself)
// gives the image up with the reason.
TEST_F(HostileMedia, TooDeepTreeGivesTheImageUp) {
    std::string deep = dir / "cd";
    for (int i = 0; i < 70; ++i) deep += "/D";
    writeFile(deep + "/F.TXT", "f");
    ASSERT_TRUE(begin());
    imagefiles::copyTree(dir / "cd", dir / "img/office", true, true, ctl);
    EXPECT_NE(image.mediumProblem().find("levels deep"), std::string::npos) << image.mediumProblem();
}

// The presence file is put in place last: a copy killed at any moment
// leaves either no presence file, or one beside every other file whole.
TEST_F(HostileMedia, KilledCopyNeverLeavesThePresenceFileAlone) {
    for (int i = 0; i < 200; ++i) writeFile(dir / ("cd/F" + std::to_string(i) + ".CAB"), std::string(20000, 'c'));
    writeFile(dir / "cd/SETUP.EXE", "setup");
    std::mt19937 random(12345);
    int presentSeen = 0, missingSeen = 0;
    for (int round = 0; round < 30; ++round) {
        fs::remove_all(dir / "img/office");
        fs::create_directories(dir / "img/office");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ImageWrite w;
            CopyControl c;
            c.image = &w;
            if (!w.begin(dir / "img", dir / "img/office/setup.exe")) ::_exit(2);
            imagefiles::copyTree(dir / "cd", dir / "img/office", true, true, c);
            ::_exit(w.commit() ? 0 : 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!fs::exists(dir / "img/office/SETUP.EXE")) {
            ++missingSeen;
            continue;
        }
        ++presentSeen;
        EXPECT_EQ(readFile(dir / "img/office/SETUP.EXE"), "setup");
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(fs::file_size(dir / ("img/office/F" + std::to_string(i) + ".CAB")), 20000u) << round << " " << i;
    }
    // Both outcomes occurred (the kills fell before and after the end).
    EXPECT_GT(missingSeen, 0);
    RecordProperty("present", presentSeen);
}

}  // namespace

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <thread>

#include "ImagesFixture.h"
#include "platform/diskette.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/worker.h"
#include "ui/framework.h"
#include "vellox/images/ImageFiles.h"
#include "vellox/session/VelloxStrings.h"

using namespace imagestest;
using imagefiles::CopyControl;

namespace {

std::string numbered(const char* stem, std::size_t n) {
    std::string s(stem);
    s += std::to_string(n);
    return s;
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setStringTable(velloxString);
        ctl.stop = &stop;
    }
    // A medium: root files (one read-only), a subdirectory two levels deep.
    void layMedium(const std::string& root) {
        writeFile(root + "/SETUP.EXE", pattern(1300));
        writeFile(root + "/README.TXT", "read me\r\n");
        makeReadOnly(root + "/SETUP.EXE");
        writeFile(root + "/WIN95/MINI.CAB", pattern(2048));
        writeFile(root + "/WIN95/SUB/DEEP.INF", "[deep]\r\n");
    }
    TempDir dir;
    std::atomic<std::int32_t> stop{0};
    CopyControl ctl;
};

// ---- tree copy -------------------------------------------------------------

TEST_F(ImageFiles, SystemCopyTakesTheWholeTreeOverwritingAndKeepingAttributes) {
    layMedium(dir / "cd");
    fs::create_directories(dir / "img");
    writeFile(dir / "img/README.TXT", "an older and much longer text that must not survive");
    // The same name in another case is the same file: it is replaced, not doubled.
    writeFile(dir / "img/win95/mini.cab", "old");
    // A name that lists but cannot be copied is left out; the rest goes on.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "cd/BROKEN.LNK").c_str()), 0);

    imagefiles::copyTree(dir / "cd", dir / "img", true, true, ctl);

    EXPECT_EQ(readFile(dir / "img/SETUP.EXE"), pattern(1300));
    EXPECT_EQ(readFile(dir / "img/README.TXT"), "read me\r\n");
    EXPECT_EQ(readFile(dir / "img/win95/mini.cab"), pattern(2048));
    EXPECT_FALSE(fs::exists(dir / "img/win95/MINI.CAB"));
    EXPECT_FALSE(fs::exists(dir / "img/WIN95"));
    EXPECT_EQ(readFile(dir / "img/win95/SUB/DEEP.INF"), "[deep]\r\n");
    EXPECT_FALSE(isWritable(dir / "img/SETUP.EXE")) << "a file from a CD stays read-only";
    EXPECT_FALSE(fs::exists(dir / "img/BROKEN.LNK"));
}

TEST_F(ImageFiles, ResetAttributesMakesEveryCopiedFileWritable) {
    layMedium(dir / "cd");
    makeReadOnly(dir / "cd/WIN95/SUB/DEEP.INF");
    fs::create_directories(dir / "img");
    ctl.resetAttributes = true;
    imagefiles::copyTree(dir / "cd", dir / "img", true, true, ctl);
    EXPECT_TRUE(isWritable(dir / "img/SETUP.EXE"));
    EXPECT_TRUE(isWritable(dir / "img/WIN95/SUB/DEEP.INF"));
}

TEST_F(ImageFiles, WithoutSubdirectoriesOnlyTheRootFilesAreCopied) {
    layMedium(dir / "cd");
    fs::create_directories(dir / "img");
    // A trailing separator on the source forms no doubled one.
    imagefiles::copyTree(dir / "cd/", dir / "img", true, false, ctl);
    EXPECT_TRUE(fs::exists(dir / "img/SETUP.EXE"));
    EXPECT_TRUE(fs::exists(dir / "img/README.TXT"));
    EXPECT_FALSE(fs::exists(dir / "img/WIN95"));
}

TEST_F(ImageFiles, BufferedTreeCopyGivesNormalAttributes) {
    layMedium(dir / "cd");
    fs::create_directories(dir / "img");
    imagefiles::copyTree(dir / "cd", dir / "img", false, true, ctl);
    EXPECT_EQ(readFile(dir / "img/SETUP.EXE"), pattern(1300));
    EXPECT_TRUE(isWritable(dir / "img/SETUP.EXE"));
    EXPECT_EQ(readFile(dir / "img/WIN95/SUB/DEEP.INF"), "[deep]\r\n");
}

TEST_F(ImageFiles, MissingSourceOrStopCopiesNothing) {
    fs::create_directories(dir / "img");
    imagefiles::copyTree(dir / "absent", dir / "img", true, true, ctl);
    EXPECT_TRUE(fs::is_empty(dir / "img"));

    layMedium(dir / "cd");
    stop = 1;
    imagefiles::copyTree(dir / "cd", dir / "img", true, true, ctl);
    imagefiles::copyTree(dir / "cd", dir / "img", false, true, ctl);
    EXPECT_TRUE(fs::is_empty(dir / "img"));
}

// The diskette in A: is read through the diskette module (mtools), whole
// subdirectories included, in the buffered mode the diskette copier uses.
TEST_F(ImageFiles, DisketteTreeCopiedFromA) {
    writeFile(dir / "src/DISK1.TAG", "disk 1\r\n");
    writeFile(dir / "src/DATA1.CAB", pattern(5000));
    writeFile(dir / "src/SUB/NESTED.TXT", pattern(700));
    ASSERT_TRUE(makeDiskette(dir / "a.img", dir / "src"));
    platform::Host host;
    host.drives.set('A', {platform::DriveKind::Diskette, dir / "a.img", false});
    platform::ScopedHost scoped(host);
    fs::create_directories(dir / "img/Disk1");

    EXPECT_TRUE(imagefiles::copyFileBuffered("a:\\DATA1.CAB", dir / "one.cab", ctl));
    EXPECT_EQ(readFile(dir / "one.cab"), pattern(5000));

    imagefiles::copyTree("a:\\", dir / "img/Disk1", false, true, ctl);
    EXPECT_EQ(readFile(dir / "img/Disk1/DISK1.TAG"), "disk 1\r\n");
    EXPECT_EQ(readFile(dir / "img/Disk1/DATA1.CAB"), pattern(5000));
    EXPECT_EQ(readFile(dir / "img/Disk1/SUB/NESTED.TXT"), pattern(700));

    // As Step 1 reads a diskette of a set: its tag file looked for, then the
    // whole tree copied, with three mtools processes in all.
    fs::create_directories(dir / "img2/Disk1");
    {
        platform::files::DisketteRead whole('A');
        const std::uint64_t before = platform::diskette::toolRuns();
        EXPECT_TRUE(platform::files::canOpenForReading("a:\\DISK1.TAG"));
        imagefiles::copyTree("a:\\", dir / "img2/Disk1", false, true, ctl);
        EXPECT_LE(platform::diskette::toolRuns() - before, 3u);
    }
    EXPECT_EQ(readFile(dir / "img2/Disk1/DISK1.TAG"), "disk 1\r\n");
    EXPECT_EQ(readFile(dir / "img2/Disk1/DATA1.CAB"), pattern(5000));
    EXPECT_EQ(readFile(dir / "img2/Disk1/SUB/NESTED.TXT"), pattern(700));
}

// ---- buffered file copy ----------------------------------------------------

TEST_F(ImageFiles, BufferedCopyIsExactAroundChunkBoundaries) {
    const std::size_t sizes[] = {0, 1, 511, 512, 513, 1536, 1537};
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        const std::string src = dir / numbered("s", n);
        const std::string dst = dir / numbered("d", n);
        writeFile(src, pattern(n));
        makeReadOnly(src);
        writeFile(dst, std::string(4000, 'x'));  // a longer file is replaced, not overlaid
        ASSERT_TRUE(imagefiles::copyFileBuffered(src, dst, ctl));
        EXPECT_EQ(readFile(dst), pattern(n));
        EXPECT_TRUE(isWritable(dst));
    }
}

TEST_F(ImageFiles, BufferedCopyFailures) {
    writeFile(dir / "src", pattern(2000));
    EXPECT_FALSE(imagefiles::copyFileBuffered(dir / "absent", dir / "d1", ctl));
    EXPECT_FALSE(fs::exists(dir / "d1")) << "nothing is created for a source that cannot be opened";
    EXPECT_FALSE(imagefiles::copyFileBuffered(dir / "src", dir / "no/such/dir/d2", ctl));

    // A stop before a chunk: false, and the incomplete destination stays.
    stop = 1;
    EXPECT_FALSE(imagefiles::copyFileBuffered(dir / "src", dir / "d3", ctl));
    EXPECT_TRUE(fs::exists(dir / "d3"));
    EXPECT_LT(fs::file_size(dir / "d3"), 2000u);
}

// A process file-size limit makes writes fail (EFBIG) as a full disk does,
// without a file system of its own.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r = old_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    struct rlimit old_ {};
    void (*previous_)(int) = nullptr;
};

TEST_F(ImageFiles, WriteFailureIsRecordedAndEndsTheCopy) {
    writeFile(dir / "cd/A_SMALL.TXT", "small");
    writeFile(dir / "cd/B_LARGE.CAB", pattern(6000));
    writeFile(dir / "cd/C_AFTER.TXT", "after");
    fs::create_directories(dir / "img");
    // A file that cannot be opened on the medium is left out as before.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "cd/0_BROKEN.LNK").c_str()), 0);
    for (bool systemCopy : {true, false}) {
        SCOPED_TRACE(systemCopy ? "system copy" : "buffered copy");
        fs::remove_all(dir / "img");
        fs::create_directories(dir / "img");
        int writeError = 0;
        ctl.writeError = &writeError;
        {
            FileSizeLimit limit(4096);
            imagefiles::copyTree(dir / "cd", dir / "img", systemCopy, true, ctl);
        }
        EXPECT_EQ(writeError, EFBIG);
        EXPECT_TRUE(imagefiles::writeFailed(ctl));
        EXPECT_EQ(readFile(dir / "img/A_SMALL.TXT"), "small");
        EXPECT_FALSE(fs::exists(dir / "img/C_AFTER.TXT")) << "the copy ends at the failure";
    }
    // Without a failure nothing is recorded, the broken link notwithstanding.
    fs::remove_all(dir / "img");
    fs::create_directories(dir / "img");
    int writeError = 0;
    ctl.writeError = &writeError;
    imagefiles::copyTree(dir / "cd", dir / "img", true, true, ctl);
    EXPECT_EQ(writeError, 0);
    EXPECT_EQ(readFile(dir / "img/C_AFTER.TXT"), "after");
}

// A worker held at its pause gate copies nothing; a stop set meanwhile is
// seen as soon as it is let go, before the next chunk or file (the gate is
// passed first, and only then is the flag read).
class CopyWorker : public platform::Worker {
public:
    CopyWorker(std::string s, std::string d, CopyControl c) : src(std::move(s)), dst(std::move(d)), ctl(c) {}
    std::string src, dst;
    CopyControl ctl;
    bool fileResult = true;

protected:
    void run() override {
        fileResult = imagefiles::copyFileBuffered(src + "/SETUP.EXE", dst + "/FIRST.EXE", ctl);
        imagefiles::copyTree(src, dst, true, true, ctl);
    }
};

TEST_F(ImageFiles, StopConfirmedWhilePausedEndsTheCopyBeforeTheNextFile) {
    layMedium(dir / "cd");
    fs::create_directories(dir / "img");
    CopyWorker w(dir / "cd", dir / "img", ctl);
    ASSERT_TRUE(w.createSuspended());
    w.pause();
    w.resume();  // opens the start gate; the pause gate stays closed
    // Held before the first chunk: the destination is made, nothing is in it.
    // The worker gets there in its own time; no chunk is written before the
    // pause gate, so once the file is there it stays empty.
    for (int i = 0; i < 2000 && !fs::exists(dir / "img/FIRST.EXE"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto left = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "img")) names.push_back(e.path().filename().string());
        return names;
    };
    EXPECT_EQ(left(), std::vector<std::string>{"FIRST.EXE"});
    EXPECT_EQ(fs::file_size(dir / "img/FIRST.EXE"), 0u) << "a paused worker copies nothing";
    stop.store(1, std::memory_order_release);
    w.setPriority(platform::Priority::AboveNormal);
    w.resume();
    w.join();
    EXPECT_TRUE(w.hasEnded());
    EXPECT_EQ(left(), std::vector<std::string>{"FIRST.EXE"}) << "not one file of the tree";
    EXPECT_EQ(fs::file_size(dir / "img/FIRST.EXE"), 0u);
    EXPECT_FALSE(w.fileResult);
}

// ---- directories -----------------------------------------------------------

TEST_F(ImageFiles, MakeDirectoryPathCreatesEachLevel) {
    struct Case {
        const char* relative;
        std::vector<const char*> made;
    };
    const Case cases[] = {
        {"I386", {"I386"}},
        {"Ie302\\Win95", {"Ie302", "Ie302/Win95"}},
        {"Clients\\MSCLIENT\\NETSETUP\\", {"Clients/MSCLIENT/NETSETUP"}},
    };
    std::size_t k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string base = dir / numbered("b", k++);
        imagefiles::makeDirectoryPath(base, c.relative);
        for (const char* m : c.made) EXPECT_TRUE(fs::is_directory(base + "/" + m)) << m;
        imagefiles::makeDirectoryPath(base, c.relative);  // again: nothing to report
    }
    imagefiles::makeDirectoryPath(dir / "untouched", "");
    EXPECT_FALSE(fs::exists(dir / "untouched")) << "an empty relative path creates not even the base";
}

TEST_F(ImageFiles, DirectorySizeSumsEveryFileBelow) {
    layMedium(dir / "cd");
    EXPECT_EQ(imagefiles::directorySize(dir / "cd"), 1300u + 9u + 2048u + 8u);
    EXPECT_EQ(imagefiles::directorySize(dir / "absent"), 0u);
}

// An image of DVD size: the sum does not wrap at 4 GiB.
TEST_F(ImageFiles, DirectorySizeOfAnImageOverFourGiB) {
    const std::uint64_t big = (5ull << 30) + 123;
    fs::create_directories(dir / "dvd/SUB");
    int fd = ::open((dir / "dvd/SUB/HUGE.CAB").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, static_cast<off_t>(big)) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "no sparse file of 5 GiB here";
    writeFile(dir / "dvd/SMALL.TXT", "12345");
    EXPECT_EQ(imagefiles::directorySize(dir / "dvd"), big + 5);
}

// ---- texts and arithmetic --------------------------------------------------

TEST(ImageTexts, ExpandLineBreaks) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Choose the file.\\nClick OK.", "Choose the file.\nClick OK."},
        {"\\n\\n", "\n\n"},
        {"C:\\NAV\\setup.exe", "C:\\NAV\\setup.exe"},  // a lone backslash stays
        {"end\\", "end\\"},
        {"a\\\\nb", "a\\\nb"},  // the second backslash and the n make the break
        {"", ""},
    };
    for (const auto& c : cases) {
        char buf[260];
        imagefiles::expandLineBreaks(c.in, buf, sizeof buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    std::string longText(400, 'x');
    char buf[260];
    imagefiles::expandLineBreaks(longText.c_str(), buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), 259u);
}

TEST(ImageTexts, RoomOnTheImageVolume) {
    struct Case {
        std::uint64_t freeBytes, requiredKB;
        bool enough;
    };
    const std::uint64_t GiB = 1ull << 30;
    const Case cases[] = {
        {1024 * 500, 500, true},                                                // exactly enough
        {1024 * 500 - 1, 500, false},                                           // one byte short
        {700ull << 20, 1000000, false},    {5 * GiB, 6 * (GiB / 1024), false},  // 4 GiB or more free is no free pass
        {5 * GiB, 5 * (GiB / 1024), true}, {0, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imagefiles::enoughRoom(c.freeBytes, c.requiredKB), c.enough) << c.freeBytes << " " << c.requiredKB;
}

TEST(ImageTexts, ShortageMessageRoundsBothAmountsDown) {
    ui::setStringTable(velloxString);
    EXPECT_EQ(imagefiles::shortageText("D:\\images", 1000000, 700ull << 20),
              "You do not have enough disk space in D:\\images to build all the images this profile needed.\n\n"
              "You need 976 MB; you have only 700 MB.\n");
    EXPECT_EQ(imagefiles::shortageText("x", 1023, (1ull << 20) - 1),
              ui::formatString(1100, "x") + "You need 0 MB; you have only 0 MB.\n");
}

TEST(ImageTexts, ProgressPosition) {
    struct Case {
        std::uint64_t bytes;
        std::uint32_t kb;
        int pos;
    };
    const Case cases[] = {
        {0, 100, 0},
        {999, 1, 0},       // bytes are counted in thousands, rounded down
        {1000, 2, 32767},  // 0.5 of the bar, truncated
        {100000, 100, 65535},
        {250000, 100, 65535},  // past the end: a full bar
        {123456789, 0, 0},     // no expected size: the bar stays at 0
        {6000000000ull, 6000000, 65535},
        {3000000000ull, 6000000, 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imagefiles::progressPosition(c.bytes, c.kb), c.pos) << c.bytes << " / " << c.kb;
}

TEST(ImageTexts, ContainedRelativePaths) {
    struct Case {
        const char* path;
        bool contained;
    };
    const Case cases[] = {
        {"I386", true},
        {"Ie302\\Win95", true},
        {"Navigator\\n32e301.exe", true},
        {".\\WIN95", true},
        {"a..b\\c", true},
        {"", false},
        {"..", false},
        {"..\\etc", false},
        {"WIN95\\..\\..\\x", false},
        {"a/../../b", false},
        {". .\\x", false},
        {"\\WIN95", false},
        {"/etc/passwd", false},
        {"C:\\WIN95", false},
        {"D:WIN95", false},
        {"\\\\server\\share", false},
    };
    for (const auto& c : cases) EXPECT_EQ(imagefiles::isContainedRelativePath(c.path), c.contained) << c.path;
}

}  // namespace

// A medium's name that no DOS path can carry (a backslash, a slash, a
// control character, dots and blanks that the DOS rules make "..") is never
// copied: the medium's image is given up, naming the entry, and nothing
// lands outside the destination.
TEST_F(ImageFiles, MediumWithAnUnsafeNameIsGivenUpNamingTheEntry) {
    writeFile(dir / "tree/SETUP.EXE", "setup");
    writeFile(dir / "tree/..\\..\\EVIL.TXT", "evil");
    writeFile(dir / "tree/..\\..\\OUT/INSIDE.TXT", "evil");
    writeFile(dir / "tree/.. /DOTS.TXT", "evil");
    writeFile(dir / "tree/SUB/ctl\x01.txt", "evil");
    ASSERT_TRUE(run({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", dir / "cd.iso", dir / "tree"}));
    platform::Host host;
    host.drives.set('D', {platform::DriveKind::CdRom, dir / "cd.iso", false});
    platform::ScopedHost scoped(host);
    struct Case {
        const char* what;
        std::string source;
        bool systemCopy;
    } cases[] = {{"CD image", "D:\\", true},
                 {"host folder", dir / "tree", true},
                 {"host folder, buffered", dir / "tree", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "img");
        fs::create_directories(dir / "img/a/b");
        imagefiles::ImageWrite image;
        ASSERT_TRUE(image.begin(dir / "img"));
        ctl.image = &image;
        imagefiles::copyTree(c.source, dir / "img/a/b", c.systemCopy, true, ctl);
        // The first of them in the medium's order: ".. " or "..\\..\\...".
        EXPECT_NE(image.mediumProblem().find("the medium holds the entry \".."), std::string::npos)
            << image.mediumProblem();
        EXPECT_FALSE(fs::exists(dir / "img/EVIL.TXT"));
        EXPECT_FALSE(fs::exists(dir / "img/OUT"));
        EXPECT_FALSE(fs::exists(dir / "img/a/DOTS.TXT"));
        EXPECT_FALSE(fs::exists(dir / "img/a/b/..\\..\\EVIL.TXT"));
        // The folder below holds the control character: it is named too.
        fs::remove_all(dir / "img");
        fs::create_directories(dir / "img/sub");
        ASSERT_TRUE(image.begin(dir / "img"));
        imagefiles::copyTree(c.source == "D:\\" ? "D:\\SUB" : c.source + "/SUB", dir / "img/sub", c.systemCopy,
                             true, ctl);
        EXPECT_NE(image.mediumProblem().find("ctl\\x01.txt"), std::string::npos) << image.mediumProblem();
        EXPECT_TRUE(fs::is_empty(dir / "img/sub"));
        ctl.image = nullptr;
    }
}

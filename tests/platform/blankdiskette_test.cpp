/*
 * Makes blank diskette images in a temporary folder and checks them from two sides: by the bytes
 * and size read through the library, and by what fsck.fat and mtools make of the same file. Shell
 * commands go through one helper that gives back the exit status, so 0 means the tool agreed.
 * Folder listings taken afterwards show what a call left beside the image. Both fsck.fat and
 * mtools must be installed.
 */
#include "platform/blankdiskette.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <filesystem>

#include "platform/diskette.h"
#include "tests/support/testutil.h"

using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Adds the sbin folders, where fsck.fat often lives and which an ordinary user's PATH may lack.
// The status is that of the whole command line; a shell ended by a signal gives -1, which no check
// for 0 takes for success.
int sh(const std::string& command) {
    const std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; export PATH MTOOLS_SKIP_CHECK; " + command;
    const int st = std::system(full.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// What is in a folder, hidden names included, sorted.
std::string names(const std::string& dir) {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    std::string out;
    for (const auto& n : all) out += n + "\n";
    return out;
}

TEST(BlankDiskette, IsAnEmptyFormattedFat12DisketteOf144Mb) {
    TempDir dir;
    const std::string img = dir / "blank.img";
    std::string problem;
    ASSERT_TRUE(platform::diskette::makeBlankImage(img, false, problem)) << problem;
    const std::string bytes = readFile(img);
    ASSERT_EQ(bytes.size(), platform::diskette::kBlankImageBytes);
    EXPECT_EQ(bytes.substr(510, 2), "\x55\xAA");
    EXPECT_EQ(sh("fsck.fat -n '" + img + "' > /dev/null"), 0);
    // The full data area (the size Step 2 asks of a 1.44 MB diskette), all free.
    std::uint64_t size = 0;
    ASSERT_TRUE(platform::diskette::fileSystemSize(img, size));
    // 2880 sectors less 1 boot sector, 2 FATs of 9 and 14 of root directory leave 2847 clusters of
    // 512 bytes: 1457664.
    EXPECT_EQ(size, 1457664u);
    EXPECT_EQ(sh("mdir -i '" + img + "' ::/ 2>&1 | grep -q 'No files'"), 0);
    // mtools writes to it.
    writeFile(dir / "f.txt", "hello");
    EXPECT_EQ(sh("mcopy -i '" + img + "' '" + (dir / "f.txt") + "' ::/ && mtype -i '" + img + "' ::/F.TXT | grep -q hello"), 0);
    // f.txt is the test's own file, so the image is all that makeBlankImage left here.
    EXPECT_EQ(names(dir.path()), "blank.img\nf.txt\n");
}

TEST(BlankDiskette, AnExistingFileIsReplacedOnlyWhenTheOperatorSaidSo) {
    TempDir dir;
    const std::string img = dir / "disk.img";
    writeFile(img, "keep me");
    std::string problem;
    EXPECT_FALSE(platform::diskette::makeBlankImage(img, false, problem));
    EXPECT_EQ(problem, img + " exists already");
    EXPECT_EQ(readFile(img), "keep me");
    ASSERT_TRUE(platform::diskette::makeBlankImage(img, true, problem)) << problem;
    // The size tells a new image from the 7 bytes of the old file.
    EXPECT_EQ(readFile(img).size(), platform::diskette::kBlankImageBytes);

    // Never through a folder or a link's target, even when asked to replace.
    std::filesystem::create_directory(dir / "folder.img");
    EXPECT_FALSE(platform::diskette::makeBlankImage(dir / "folder.img", true, problem));
    EXPECT_EQ(problem, (dir / "folder.img") + " is not a regular file");
    writeFile(dir / "target", "target");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.img").c_str()), 0);
    EXPECT_FALSE(platform::diskette::makeBlankImage(dir / "link.img", true, problem));
    EXPECT_EQ(readFile(dir / "target"), "target");

    // A folder that cannot be written is named; nothing is left behind.
    EXPECT_FALSE(platform::diskette::makeBlankImage(dir / "missing/a.img", false, problem));
    EXPECT_NE(problem.find("the folder " + (dir / "missing") + " cannot be written"), std::string::npos) << problem;
    EXPECT_EQ(names(dir.path()).find(".a.img."), std::string::npos) << names(dir.path());
}

}  // namespace

// CD images read from two threads at once (the Step 1 worker and the
// interface thread both do): more images than are kept open, each file's
// bytes right whichever thread opened or closed the volume.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/host.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

TEST(IsoThreads, TwoThreadsCopyFromMoreImagesThanAreKeptOpen) {
    TempDir dir;
    const int kImages = 6, kFiles = 20;
    std::string drives = "[Drives]\n";
    for (int i = 0; i < kImages; ++i) {
        const std::string tree = dir / ("tree" + std::to_string(i));
        // Each file's text is unique across the images, for example 2007 for file 7 of image 2, so
        // bytes taken from the wrong volume show up.
        for (int f = 0; f < kFiles; ++f)
            writeFile(tree + "/DIR/F" + std::to_string(f) + ".TXT", std::to_string(i * 1000 + f));
        const std::string iso = dir / ("cd" + std::to_string(i) + ".iso");
        ASSERT_EQ(vxtest::run({"genisoimage", "-quiet", "-R", "-o", iso, tree}), 0);
        drives += std::string(1, static_cast<char>('D' + i)) + "=cdrom:" + iso + "\n";
    }
    writeFile(dir / "drives.ini", drives);
    Host host;
    host.drives = DriveMap::load(dir / "drives.ini", dir / "none");
    // Installed before the second thread starts, since the files calls are given no host and find
    // their drives through the current one.
    ScopedHost scoped(host);

    std::atomic<int> wrong{0};
    auto copyAll = [&](int thread) {
        const std::string out = dir / ("out" + std::to_string(thread));
        for (int round = 0; round < 3; ++round)
            for (int k = 0; k < kImages; ++k) {
                // The threads walk the images in opposite directions: at k = 1 one reads image 1
                // and the other image 4.
                const int i = thread == 0 ? k : kImages - 1 - k;
                const std::string drive(1, static_cast<char>('D' + i));
                for (int f = 0; f < kFiles; ++f) {
                    // Names repeat in every round, so the previous copy is removed first and
                    // cannot pass for a new one.
                    const std::string to = out + "/" + std::to_string(i) + "-" + std::to_string(f);
                    ::unlink(to.c_str());
                    std::vector<files::Entry> listed;
                    // The pattern "F1.*" must match F1.TXT but not F10.TXT, hence exactly one
                    // entry.
                    if (!files::list(drive + ":\\DIR\\F" + std::to_string(f) + ".*", listed) || listed.size() != 1 ||
                        !files::copyFileToHost(drive + ":\\dir\\f" + std::to_string(f) + ".txt", to, false) ||
                        readFile(to) != std::to_string(i * 1000 + f))
                        ++wrong;
                }
            }
    };
    ::mkdir((dir / "out0").c_str(), 0755);
    ::mkdir((dir / "out1").c_str(), 0755);
    std::thread other(copyAll, 1);
    copyAll(0);
    // Joined before the count is read, as the other thread may still add to it.
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

/*
 * Checks three lookups against the machine they run on: the computer name, a share's path and the
 * current directory. The first two install a Host of their own and then change its fields, so each
 * call must read the installed Host afresh. The directory test works on the real process directory
 * and ends by checking it from a second thread.
 */
#include "platform/system.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <future>

#include "platform/dospath.h"
#include "platform/host.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

TEST(System, ComputerName) {
    Host h;
    ScopedHost s(h);
    struct Case {
        const char* set;
        const char* expected;
    };
    // The name ends at the first dot, then is cut to 15 characters: the 19 letters A to S give A
    // to O, with or without ".x" behind them.
    const Case cases[] = {
        {"CORVANE", "CORVANE"},
        {"corvane.example.org", "corvane"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNOPQRS.x", "ABCDEFGHIJKLMNO"},
    };
    for (const auto& c : cases) {
        h.computerNameOverride = c.set;
        std::string name;
        ASSERT_TRUE(system::computerName(name));
        EXPECT_EQ(name, c.expected);
    }
    h.computerNameOverride.reset();
    char buf[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the string even if
    // the name fills the rest.
    ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
    std::string expected = buf;
    expected = expected.substr(0, expected.find('.')).substr(0, 15);
    std::string name;
    ASSERT_TRUE(system::computerName(name));
    EXPECT_EQ(name, expected);
}

TEST(System, SharePathFromTheSambaConfiguration) {
    TempDir dir;
    // The path in [global] is a decoy that must not answer for a share. Section and key match in
    // any case, and the backslash carries a comment over two lines.
    writeFile(dir / "smb.conf",
              "[global]\n"
              "   workgroup = CORVANE\n"
              "   path = /wrong\n"
              "# comment\n"
              "[Images$]\n"
              "   comment = images \\\n"
              "     over two lines\n"
              "   Path = /srv/corvane/images\n"
              "[empty]\n"
              "   path =\n");
    Host h;
    h.sambaConfig = dir / "smb.conf";
    ScopedHost s(h);
    std::string path;
    ASSERT_TRUE(system::sharePath("images$", path));
    EXPECT_EQ(path, "/srv/corvane/images");
    // A share with an empty path fails just like an unknown one.
    EXPECT_FALSE(system::sharePath("empty", path));
    EXPECT_FALSE(system::sharePath("other", path));
    h.sambaConfig = dir / "missing.conf";
    EXPECT_FALSE(system::sharePath("images$", path));
}

TEST(System, CurrentDirectory) {
    TempDir dir;
    vxtest::fs::create_directories(dir / "Work/Sub");
    vxtest::ScopedCwd keep(dir.path());
    EXPECT_EQ(system::currentDirectory(), dir.path());
    // The DOS spelling finds Work/Sub, and the directory is then reported as spelled on disk.
    ASSERT_TRUE(system::setCurrentDirectory("work\\sub"));
    EXPECT_EQ(system::currentDirectory(), dir / "Work/Sub");
    ASSERT_TRUE(system::setCurrentDirectory(dir.path()));
    EXPECT_EQ(system::currentDirectory(), dir.path());
    EXPECT_FALSE(system::setCurrentDirectory(dir / "none"));
    EXPECT_FALSE(system::setCurrentDirectory(""));
    EXPECT_EQ(system::currentDirectory(), dir.path());

    // Another thread that has looked at it before sees every change, and
    // relative DOS paths follow it there.
    std::promise<void> looked, changed;
    // The first call matters: a value remembered per thread would be stale after the change.
    std::future<std::string> seen = std::async(std::launch::async, [&] {
        system::currentDirectory();
        looked.set_value();
        changed.get_future().wait();
        return system::currentDirectory() + "|" + hostPath(".\\x.ini");
    });
    looked.get_future().wait();
    ASSERT_TRUE(system::setCurrentDirectory(dir / "Work"));
    changed.set_value();
    EXPECT_EQ(seen.get(), dir / "Work" + "|" + dir / "Work/x.ini");
}

}  // namespace

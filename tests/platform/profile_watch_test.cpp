// The profile cache against changes made by other processes: every change a
// shell makes to a cached file (or to the directories on its path) is seen by
// the very next read, both when files are kept by change notification and
// when every file takes the stat check.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host.h"
#include "platform/profile.h"
#include "profilecache.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Runs a shell command in dir (another process); its exit status.
int shell(const TempDir& dir, const std::string& command) {
    std::string out;
    int rc = vxtest::run({"sh", "-c", "cd '" + dir.path() + "' && " + command}, &out);
    EXPECT_EQ(rc, 0) << command << ": " << out;
    return rc;
}

class ProfileChanges : public ::testing::TestWithParam<bool> {
protected:
    // A host of the test's own: its cache starts empty and keeps files the
    // way the parameter says.
    void SetUp() override {
        host.profileWatching = GetParam();
        Host::install(&host);
    }
    void TearDown() override { Host::install(nullptr); }
    Host host;

    // Reads twice: the second read comes from the cache when the file is kept.
    std::string read(const std::string& file, const char* key = "x") {
        std::string first = profile::readString(file, "A", key, "none");
        if (GetParam()) {
            EXPECT_EQ(detail::profileWatched(file), first != "none") << file;
        }
        std::string second = profile::readString(file, "A", key, "none");
        EXPECT_EQ(first, second);
        return second;
    }
};

TEST_P(ProfileChanges, NextReadSeesWhatAnotherProcessChanged) {
    TempDir dir;
    writeFile(dir / "sub/t.ini", "[A]\nx=0\n");
    writeFile(dir / "elsewhere/keep", "");
    writeFile(dir / "v1/t.ini", "[A]\nx=v1\n");
    writeFile(dir / "v2/t.ini", "[A]\nx=v2\n");
    shell(dir, "ln -s v1 cur");
    const std::string f = dir / "sub/t.ini";
    const std::string viaLink = dir / "cur/t.ini";
    struct Step {
        const char* what;
        const char* command;
        const std::string& file;
        const char* key;
        const char* expected;
    };
    const Step steps[] = {
        {"rewritten in place, same size", "printf '[A]\\nx=1\\n' > sub/t.ini", f, "x", "1"},
        {"rewritten in place, same size, old times",
         "printf '[A]\\nx=2\\n' > sub/t.ini && touch -d @1000000000 sub/t.ini", f, "x", "2"},
        {"appended to", "printf 'y=3\\n' >> sub/t.ini", f, "y", "3"},
        {"replaced by rename", "printf '[A]\\nx=4\\n' > sub/new && mv sub/new sub/t.ini", f, "x", "4"},
        {"deleted", "rm sub/t.ini", f, "x", "none"},
        {"created again", "printf '[A]\\nx=5\\n' > sub/t.ini", f, "x", "5"},
        {"its folder deleted and made again", "rm -r sub && mkdir sub && printf '[A]\\nx=6\\n' > sub/t.ini", f, "x",
         "6"},
        {"changed in the new folder", "printf '[A]\\nx=7\\n' > sub/t.ini", f, "x", "7"},
        {"its folder moved away, another in its place", "mv sub old && mkdir sub && printf '[A]\\nx=8\\n' > sub/t.ini",
         f, "x", "8"},
        {"the moved folder's file changed", "printf '[A]\\nx=old\\n' > old/t.ini", f, "x", "8"},
        {"changed in the folder that took its place", "printf '[A]\\nx=9\\n' > sub/t.ini", f, "x", "9"},
        {"written through a hard link in another folder",
         "ln sub/t.ini elsewhere/link.ini && printf '[A]\\nx=10\\n' > elsewhere/link.ini", f, "x", "10"},
        {"a path through a link: the target rewritten", "printf '[A]\\nx=v1b\\n' > v1/t.ini", viaLink, "x", "v1b"},
        {"the link turned to another folder", "ln -sfn v2 cur", viaLink, "x", "v2"},
        {"the new target rewritten", "printf '[A]\\nx=v2b\\n' > v2/t.ini", viaLink, "x", "v2b"},
        {"the old target rewritten", "printf '[A]\\nx=v1c\\n' > v1/t.ini", viaLink, "x", "v2b"},
    };
    read(f);
    read(viaLink);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(shell(dir, s.command), 0);
        EXPECT_EQ(read(s.file, s.key), s.expected);
    }
}

// More files than the cache keeps, in a few folders, all rewritten at once
// by another process. The first few are read again after every other file,
// so they stay cached from start to end while the others come and go: the
// watches given up on the way must not include theirs.
TEST_P(ProfileChanges, ManyFilesAllRewritten) {
    TempDir dir;
    std::vector<std::string> files;
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 90; ++i) {
            files.push_back(dir / ("d" + std::to_string(d) + "/f" + std::to_string(i) + ".ini"));
            writeFile(files.back(), "[A]\nx=old" + std::to_string(i) + "\n");
        }
    const std::size_t kept = 4;
    for (const auto& f : files) {
        ASSERT_EQ(profile::readString(f, "A", "x").substr(0, 3), "old");
        for (std::size_t k = 0; k < kept; ++k) ASSERT_EQ(profile::readString(files[k], "A", "x").substr(0, 3), "old");
    }
    if (GetParam()) {
        for (std::size_t k = 0; k < kept; ++k) EXPECT_TRUE(detail::profileWatched(files[k]));
    }
    // Half rewritten in place, half replaced by rename.
    ASSERT_EQ(shell(dir,
                    "for f in d*/f*.ini; do n=${f##*/f}; n=${n%.ini}; "
                    "if [ $((n % 2)) = 0 ]; then printf '[A]\\nx=new%s\\n' $n > $f; "
                    "else printf '[A]\\nx=new%s\\n' $n > $f.tmp && mv $f.tmp $f; fi; done"),
              0);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(profile::readString(files[i], "A", "x"), "new" + std::to_string(i % 90)) << files[i];
}

INSTANTIATE_TEST_SUITE_P(Routes, ProfileChanges, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Notified" : "StatChecked"; });

// A forked child inherits the cache; its reads must not take the events the
// parent still needs.
TEST(ProfileWatch, ForkedChildLeavesTheParentsEventsAlone) {
    TempDir dir;
    const std::string f = dir / "t.ini";
    writeFile(f, "[A]\nx=1\n");
    ASSERT_EQ(profile::readString(f, "A", "x"), "1");
    ASSERT_TRUE(detail::profileWatched(f));
    pid_t pid = ::fork();
    if (pid == 0) {
        writeFile(f, "[A]\nx=2\n");
        bool ok = profile::readString(f, "A", "x") == "2" && profile::readString(f, "A", "x") == "2";
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child read a stale value";
    EXPECT_EQ(profile::readString(f, "A", "x"), "2");
}

// More events than the kernel queues: those after the limit are lost, the
// change that ends the flood among them.
TEST(ProfileWatch, OverflowedEventQueueForgetsWhatIsCached) {
    TempDir dir;
    const std::string f = dir / "t.ini";
    writeFile(f, "[A]\nx=1\n");
    ASSERT_EQ(profile::readString(f, "A", "x"), "1");
    ASSERT_TRUE(detail::profileWatched(f));
    long limit = 16384;
    if (std::FILE* q = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(q, "%ld", &limit) != 1) limit = 16384;
        std::fclose(q);
    }
    // Each truncation raises a modification and a close after writing.
    ASSERT_EQ(shell(dir, "i=0; while [ $i -lt " + std::to_string(limit / 2 + 100) +
                             " ]; do : > junk; i=$((i+1)); done; printf '[A]\\nx=2\\n' > t.ini"),
              0);
    EXPECT_EQ(profile::readString(f, "A", "x"), "2");
}

// A relative path names a file of the working directory of the moment.
TEST(ProfileWatch, RelativePathFollowsTheWorkingDirectory) {
    TempDir dir;
    writeFile(dir / "one/t.ini", "[A]\nx=one\n");
    writeFile(dir / "two/t.ini", "[A]\nx=two\n");
    {
        vxtest::ScopedCwd cwd(dir / "one");
        EXPECT_EQ(profile::readString(".\\t.ini", "A", "x"), "one");
        EXPECT_TRUE(detail::profileWatched(".\\t.ini"));
    }
    vxtest::ScopedCwd cwd(dir / "two");
    EXPECT_EQ(profile::readString(".\\t.ini", "A", "x"), "two");
    EXPECT_EQ(profile::readString("t.ini", "A", "x"), "two");
}

// A batch of reads looks at the notifications once, when it begins: what
// changed before is seen, what changes while it runs is seen after it.
TEST(ProfileWatch, BatchLooksAtTheNotificationsWhenItBegins) {
    TempDir dir;
    const std::string f = dir / "t.ini";
    writeFile(f, "[A]\nx=1\n");
    ASSERT_EQ(profile::readString(f, "A", "x"), "1");
    ASSERT_TRUE(detail::profileWatched(f));
    ASSERT_EQ(shell(dir, "printf '[A]\\nx=2\\n' > t.ini"), 0);
    {
        profile::ReadBatch batch;
        EXPECT_EQ(profile::readString(f, "A", "x"), "2");
        { profile::ReadBatch inner; }  // an inner batch's end leaves the outer one open
        ASSERT_EQ(shell(dir, "printf '[A]\\nx=3\\n' > t.ini"), 0);
        EXPECT_EQ(profile::readString(f, "A", "x"), "2") << "answered from the cache";
        ASSERT_TRUE(profile::writeString(f, "A", "y", "own"));
        EXPECT_EQ(profile::readString(f, "A", "x"), "3") << "a write of its own is read again";
        ASSERT_EQ(shell(dir, "printf '[A]\\nx=4\\n' > t.ini"), 0);
    }
    EXPECT_EQ(profile::readString(f, "A", "x"), "4");
}

}  // namespace

// The profile cache read from several threads while the file keeps being
// replaced: a read that starts after a replacement has finished returns the
// new value, on the thread that replaced the file and on every other one,
// even when other threads were reading the file while it changed.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host.h"
#include "platform/profile.h"
#include "tests/support/testutil.h"

using namespace platform;

namespace {

// Replaces path by a file holding x=value, as another program would.
bool replaceWith(const std::string& path, int value) {
    const std::string tmp = path + ".new";
    const std::string text = "[A]\nx=" + std::to_string(value) + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

class ProfileThreads : public ::testing::TestWithParam<bool> {
protected:
    // A host of the test's own: its cache starts empty and keeps files the
    // way the parameter says.
    void SetUp() override {
        host.profileWatching = GetParam();
        Host::install(&host);
    }
    void TearDown() override { Host::install(nullptr); }
    Host host;
};

TEST_P(ProfileThreads, ReadsAfterAReplacementSeeIt) {
    vxtest::TempDir dir;
    const std::string f = dir / "t.ini";
    ASSERT_TRUE(replaceWith(f, 0));
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::atomic<int> replaced{0};  // the last replacement that has finished
    std::atomic<int> stale{0}, staleElsewhere{0}, backwards{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            int last = 0;
            while (!done.load()) {
                const int finished = replaced.load();
                int v = profile::readInt(f, "A", "x", -1);
                if (v < finished) ++staleElsewhere;
                if (v < last) ++backwards;
                if (v > last) last = v;
            }
        });
    }
    for (int i = 1; i <= kRounds; ++i) {
        ASSERT_TRUE(replaceWith(f, i));
        replaced.store(i);
        if (profile::readInt(f, "A", "x", -1) != i) ++stale;
    }
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(stale.load(), 0) << "a read after the replacement returned an older value";
    EXPECT_EQ(staleElsewhere.load(), 0) << "another thread's read after the replacement returned an older value";
    EXPECT_EQ(backwards.load(), 0) << "a reader saw the value go back";
}

INSTANTIATE_TEST_SUITE_P(Routes, ProfileThreads, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Notified" : "StatChecked"; });

}  // namespace

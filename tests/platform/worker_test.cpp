/*
 * Exercises a worker thread's life cycle through a counting loop, then profile access from plain
 * threads. The test thread drives the worker through create, resume, pause and join, while run()
 * reports back through atomics that the tests poll. Creation leaves the thread held, so a test
 * must resume it before it can expect a count. Stopping is cooperative: the flag is seen only when
 * the loop comes round, so a paused worker also has to be let go.
 */
#include "platform/worker.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "tests/support/testutil.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

class Counter : public Worker {
public:
    std::atomic<int> count{0};
    std::atomic<bool> stop{false};
    std::atomic<int> policy{-1};
    std::atomic<bool> sawItself{false};
    // The join belongs in this destructor: after it the atomics that run() uses are destroyed, and
    // a virtual call would no longer reach this class's run().
    ~Counter() override { join(); }

protected:
    void run() override {
        sawItself = Worker::current() == this;
        policy = sched_getscheduler(0);
        while (!stop) {
            Worker::checkpoint();
            ++count;
            std::this_thread::sleep_for(100us);
        }
    }
};

// Polls up to 2000 times with 1 ms between tries, so a condition that stays false fails the test
// after roughly two seconds or more instead of hanging it.
template <typename F>
bool eventually(F f) {
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(Worker, HeldAtTheStartGateUntilResumed) {
    Counter w;
    EXPECT_TRUE(w.hasEnded()) << "no thread yet";
    ASSERT_TRUE(w.createSuspended());
    EXPECT_FALSE(w.createSuspended()) << "one thread per worker";
    w.setPriority(Priority::Idle);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(w.count.load(), 0);
    EXPECT_FALSE(w.hasEnded());
    w.resume();
    ASSERT_TRUE(eventually([&] { return w.count > 0; }));
    EXPECT_TRUE(w.sawItself);
    EXPECT_EQ(w.policy.load(), SCHED_IDLE) << "idle priority applied when the thread starts";
    w.stop = true;
    ASSERT_TRUE(eventually([&] { return w.hasEnded(); }));
    w.join();
    EXPECT_EQ(Worker::current(), nullptr);
    Worker::checkpoint();  // off a worker thread: returns at once
}

TEST(Worker, PauseGateStopsAtTheNextCheckpoint) {
    Counter w;
    ASSERT_TRUE(w.createSuspended());
    w.resume();
    ASSERT_TRUE(eventually([&] { return w.count > 3; }));
    w.pause();
    EXPECT_TRUE(w.isPaused());
    std::this_thread::sleep_for(10ms);  // let it reach its checkpoint
    int held = w.count;
    std::this_thread::sleep_for(30ms);
    // The sample may fall between passing the checkpoint and the increment, so one more count is
    // allowed; a second would need another checkpoint.
    EXPECT_LE(w.count.load(), held + 1);
    EXPECT_FALSE(w.hasEnded());
    // Stop as a window does: set the flag, raise the priority, let it go on.
    w.stop = true;
    w.setPriority(Priority::AboveNormal);
    w.resume();
    EXPECT_FALSE(w.isPaused());
    ASSERT_TRUE(eventually([&] { return w.hasEnded(); }));
}

TEST(Worker, JoinedWhilePausedLetsItEnd) {
    // A window discarding a worker it had paused: the join must not wait for ever.
    auto w = std::make_unique<Counter>();
    ASSERT_TRUE(w->createSuspended());
    w->resume();
    ASSERT_TRUE(eventually([&] { return w->count > 0; }));
    w->pause();
    std::this_thread::sleep_for(10ms);
    w->stop = true;
    w->join();
    EXPECT_TRUE(w->hasEnded());
    w->pause();
    w.reset();  // destroyed paused after it ended: nothing to wait for
}

TEST(Worker, JoinedOrDestroyedBeforeItRan) {
    Counter w;
    ASSERT_TRUE(w.createSuspended());
    w.join();  // never resumed: ends without running
    EXPECT_TRUE(w.hasEnded());
    EXPECT_FALSE(w.sawItself);
    EXPECT_EQ(w.count.load(), 0);
    auto other = std::make_unique<Counter>();
    ASSERT_TRUE(other->createSuspended());
    other.reset();  // must not hang nor run on a half-destroyed object
    EXPECT_EQ(other, nullptr);
}

TEST(Worker, ProfileReadsAndWritesFromManyThreads) {
    vxtest::TempDir dir;
    std::string f = dir / "reg.ini";
    vxtest::writeFile(f, "[ImageDirs]\nImgDirNum=0\n");
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Thread 2 uses key T2, so no two threads write the same key and a read back must
                // give the thread's own value, although they share the file.
                std::string key = std::to_string(t).insert(0, 1, 'T');
                if (!profile::writeString(f, "ImageDirs", key, std::to_string(i))) ++bad;
                if (profile::readInt(f, "ImageDirs", key, -1) != i) ++bad;
                if (profile::readInt(f, "imagedirs", "imgdirnum", -1) != 0) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    // The loop's last write is i = 49; a lost update would leave a smaller number or the default
    // -1.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(profile::readInt(f, "ImageDirs", std::to_string(t).insert(0, 1, 'T'), -1), 49);
}

}  // namespace

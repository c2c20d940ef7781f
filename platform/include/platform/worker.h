// A worker thread as the windows use it: created held at a start gate,
// best-effort priorities, a pause gate passed at every checkpoint in place of
// suspending the thread, and a has-ended test that never blocks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

enum class Priority { Idle, Normal, AboveNormal };

class Worker {
public:
    Worker();
    virtual ~Worker();  // joins a thread that was started
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Creates the thread held at its start gate; false when it cannot be made.
    bool createSuspended();
    // Applies at once or, before the thread runs, when it starts.
    void setPriority(Priority p);
    // Opens the start gate, or the pause gate after pause().
    void resume();
    // Closes the pause gate: the worker stops at its next checkpoint.
    void pause();
    bool isPaused() const;
    // True once run() has returned (or the thread was never created). Never blocks.
    bool hasEnded() const;
    // Waits for the thread's end; a thread never resumed ends without running.
    void join();

    // On a worker thread: waits while its worker is paused. Elsewhere: nothing.
    static void checkpoint();
    // The worker whose thread this is, or nullptr.
    static Worker* current();

protected:
    virtual void run() = 0;

private:
    void threadMain();
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    bool paused_ = false;
    std::atomic<bool> ended_{true};
    std::atomic<int> priority_{static_cast<int>(Priority::Normal)};
    bool cancelled_ = false;   // destroyed while still held at the start gate
    std::atomic<int> tid_{0};  // the thread's kernel id once it runs
    void applyPriority();
};

}  // namespace platform

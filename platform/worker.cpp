#include "platform/worker.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
thread_local Worker* t_current = nullptr;
}

Worker::Worker() = default;

Worker::~Worker() { join(); }

bool Worker::createSuspended() {
    if (thread_.joinable()) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = false;
        paused_ = false;
        cancelled_ = false;
    }
    ended_.store(false);
    try {
        thread_ = std::thread(&Worker::threadMain, this);
    } catch (...) {
        ended_.store(true);
        return false;
    }
    return true;
}

void Worker::threadMain() {
    t_current = this;
    tid_.store(static_cast<int>(::gettid()));
    bool cancelled;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return started_; });
        cancelled = cancelled_;
    }
    if (!cancelled) {
        applyPriority();
        run();
    }
    t_current = nullptr;
    ended_.store(true, std::memory_order_release);
}

void Worker::applyPriority() {
    int tid = tid_.load();
    if (tid == 0) return;
    auto p = static_cast<Priority>(priority_.load());
    sched_param sp{};
    sp.sched_priority = 0;
    // Best effort: a policy or nice value the system refuses is left as it is.
    // On Linux both calls take a thread id and change that thread alone.
    if (p == Priority::Idle) {
        ::sched_setscheduler(tid, SCHED_IDLE, &sp);
        return;
    }
    ::sched_setscheduler(tid, SCHED_OTHER, &sp);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), p == Priority::AboveNormal ? -1 : 0);
}

void Worker::setPriority(Priority p) {
    priority_.store(static_cast<int>(p));
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running = started_ && !cancelled_;
    }
    if (running && !ended_.load()) applyPriority();
}

void Worker::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_)
            started_ = true;
        else
            paused_ = false;
    }
    cv_.notify_all();
}

void Worker::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
}

bool Worker::isPaused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

bool Worker::hasEnded() const { return ended_.load(std::memory_order_acquire); }

void Worker::join() {
    if (!thread_.joinable()) return;
    {
        // A thread still held at its start gate would wait for ever: it is
        // let go without running. A paused one could never end: its pause
        // gate opens.
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
        if (!started_) {
            cancelled_ = true;
            started_ = true;
        }
    }
    cv_.notify_all();
    thread_.join();
}

void Worker::checkpoint() {
    Worker* w = t_current;
    if (!w) return;
    std::unique_lock<std::mutex> lock(w->mutex_);
    w->cv_.wait(lock, [w] { return !w->paused_; });
}

Worker* Worker::current() { return t_current; }

}  // namespace platform

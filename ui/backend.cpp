// The installed backend, the interface thread and the queue of posted work.
#include "ui/backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace ui {

namespace {

std::atomic<Backend*> g_backend{nullptr};
std::atomic<std::thread::id> g_interfaceThread{};

std::mutex g_postMutex;
std::deque<std::function<void()>> g_posted;

}  // namespace

void installBackend(Backend* b) {
    // The thread that installs the backend is the interface thread.
    g_interfaceThread.store(b ? std::this_thread::get_id() : std::thread::id{});
    g_backend.store(b);
}

Backend& backend() {
    Backend* b = g_backend.load();
    if (!b) {
        std::fprintf(stderr, "no user-interface backend is installed\n");
        std::abort();
    }
    return *b;
}

bool isInterfaceThread() {
    std::thread::id ui = g_interfaceThread.load();
    // Before any backend is installed there is only the one thread that sets up.
    return ui == std::thread::id{} || ui == std::this_thread::get_id();
}

void post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lk(g_postMutex);
        g_posted.push_back(std::move(fn));
    }
    if (Backend* b = g_backend.load()) b->wake();
}

int runPostedWork() {
    // Only what is waiting now: work posted meanwhile waits for the next round,
    // so that a busy poster cannot hold the interface thread here.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lk(g_postMutex);
        batch.swap(g_posted);
    }
    int n = 0;
    for (auto& fn : batch) {
        fn();
        ++n;
    }
    return n;
}

bool hasPostedWork() {
    std::lock_guard<std::mutex> lk(g_postMutex);
    return !g_posted.empty();
}

}  // namespace ui

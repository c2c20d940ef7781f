// Message boxes, the open-file dialog, help, the clock and the string table,
// with the rule for worker threads: what a worker asks for is shown on the
// interface thread while the worker waits for the answer.
#include "ui/framework.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/worker.h"
#include "ui/backend.h"

namespace ui {

namespace {

// Brings boxes, file dialogs and help to the backend on the interface thread. A caller already
// there goes straight through; another thread posts a closure, and for a box or file dialog then
// blocks on a shared Answer until the reply is given. The string table and the about handler are
// replaceable functions held in globals under one mutex, which is released before either of them
// is called.
std::mutex g_tableMutex;
std::function<std::string(unsigned)> g_stringTable;
std::function<void(Dialog&)> g_aboutHandler;

// A worker's wait for the answer to what it asked for.
template <class T>
struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    T value{};

    void give(T v) {
        std::lock_guard<std::mutex> lk(m);
        value = std::move(v);
        done = true;
        cv.notify_all();
    }
    T wait() {
        std::unique_lock<std::mutex> lk(m);
        // The predicate covers a give() that ran before the wait began as well as spurious
        // wakeups; without it an early answer would be missed and the worker would sleep on.
        cv.wait(lk, [&] { return done; });
        return value;
    }
};

}  // namespace

const std::string& defaultHelpFile() {
    static const std::string file = ".\\rezazor.hlp";
    return file;
}

void runAboutHandler(Dialog& from) {
    std::function<void(Dialog&)> h;
    {
        // The handler is copied out so that it runs unlocked: it may load strings or set another
        // handler, and both take this same non-recursive mutex.
        std::lock_guard<std::mutex> lk(g_tableMutex);
        h = g_aboutHandler;
    }
    if (h) h(from);
}

namespace {

int askBox(MessageBoxRequest request) {
    if (isInterfaceThread()) return backend().messageBox(std::move(request));
    platform::Worker::checkpoint();
    // Owned by this frame and by the callback together, so the mutex and condition variable
    // outlive a give() that is still returning when the worker has already woken and left.
    auto answer = std::make_shared<Answer<int>>();
    request.done = [answer](int r) { answer->give(r); };
    post([request = std::move(request)]() mutable { backend().messageBox(std::move(request)); });
    return answer->wait();
}

}  // namespace

int messageBox(Dialog* owner, const std::string& text, const std::string& caption, Icon icon, Buttons buttons,
               const std::string& detail) {
    // Filled by position: the last two fields, empty and 0 here, are the detail function and the
    // drive that messageBoxFollowingMedia passes.
    return askBox(MessageBoxRequest{owner, caption, text, icon, buttons, detail, {}, {}, 0});
}

int messageBoxFollowingMedia(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
                             Buttons buttons, char drive, std::function<std::string()> detailNow) {
    // Asked on the calling thread before the box is requested; without a function the detail
    // starts empty.
    const std::string detail = detailNow ? detailNow() : std::string();
    return messageBoxFollowingMedia(owner, text, caption, icon, buttons, drive, std::move(detailNow), detail);
}

int messageBoxFollowingMedia(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
                             Buttons buttons, char drive, std::function<std::string()> detailNow,
                             const std::string& detailAtOpen) {
    return askBox(MessageBoxRequest{owner, caption, text, icon, buttons, detailAtOpen, {}, std::move(detailNow), drive});
}

bool openFile(const OpenFileRequest& request, std::string& chosen) {
    if (isInterfaceThread()) return backend().openFile(request, chosen);
    platform::Worker::checkpoint();
    auto answer = std::make_shared<Answer<std::pair<bool, std::string>>>();
    post([=] {
        backend().openFileForWorker(request, [answer](bool ok, const std::string& path) { answer->give({ok, path}); });
    });
    auto [ok, path] = answer->wait();
    // On the worker's path a cancelled dialog leaves the caller's string as it was.
    if (ok) chosen = path;
    return ok;
}

void showHelp(const std::string& helpFile, int topic) {
    if (isInterfaceThread()) {
        backend().showHelp(helpFile, topic);
        return;
    }
    // Nothing is waited for here, so the arguments are captured by value: the caller may be gone
    // when the closure runs.
    post([helpFile, topic] { backend().showHelp(helpFile, topic); });
}

void quitHelp() {
    if (isInterfaceThread()) {
        backend().quitHelp();
        return;
    }
    post([] { backend().quitHelp(); });
}

void sleepMs(unsigned ms) { backend().sleepMs(ms); }

void waitForWorker(platform::Worker& worker) {
    // A bare join on the interface thread could deadlock, since the worker may be blocked on an
    // answer that has to be given here.
    if (isInterfaceThread()) backend().runUntil([&] { return worker.hasEnded(); });
    worker.join();
}

void setStringTable(std::function<std::string(unsigned)> load) {
    std::lock_guard<std::mutex> lk(g_tableMutex);
    g_stringTable = std::move(load);
}

std::string loadString(unsigned id) {
    std::function<std::string(unsigned)> load;
    {
        std::lock_guard<std::mutex> lk(g_tableMutex);
        load = g_stringTable;
    }
    return load ? load(id) : std::string();
}

std::string formatText(const std::string& text, const std::string& a1, const std::string& a2) {
    // One pass: an argument that itself holds "%1" or "%2" is not replaced again.
    std::string out;
    out.reserve(text.size() + a1.size() + a2.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' at the end or before another character is copied as it stands: "%1 of %2%" with
        // "3" and "7" gives "3 of 7%".
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? a1 : a2;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string formatString(unsigned id, const std::string& a1, const std::string& a2) {
    return formatText(loadString(id), a1, a2);
}

int stringBox(Dialog* owner, unsigned id, Icon icon, Buttons buttons, const std::string& a1, const std::string& a2,
              const std::string& detail) {
    return messageBox(owner, formatString(id, a1, a2), loadString(kTitleString), icon, buttons, detail);
}

void setAboutHandler(std::function<void(Dialog& from)> handler) {
    std::lock_guard<std::mutex> lk(g_tableMutex);
    g_aboutHandler = std::move(handler);
}

}  // namespace ui

/*
 * Plays the user and the window system for dialogs under test, from answers and callbacks set
 * beforehand. A modal window runs its own loop of posted work, timer ticks and the test's turn
 * callback until it ends or exceeds its time limit. Message boxes take their answers from a queue
 * in order, and both surplus boxes and unused answers fail the test. Sleep records and the wake
 * flag share one mutex, so other threads may add a sleep or wake the loop.
 */
#include "tests/support/ScriptedBackend.h"

#include <gtest/gtest.h>

#include <thread>

namespace vxtest {

// Notes the progress bar's positions as they change; rectangles and text
// widths as the framework gives them to a window without a backend.
class ScriptedBackend::Peer : public ui::DialogPeer {
public:
    Peer(ScriptedBackend& op, ui::Dialog& dlg) : op_(op), dlg_(dlg) {}
    void controlChanged(int id) override {
        if (id != op_.progressControl || !dlg_.hasControl(id)) return;
        const int pos = dlg_.progressPos(id);
        // Repeated notices of one position are dropped: 0, 0, 50, 50 is kept as 0, 50.
        if (op_.progress.empty() || op_.progress.back() != pos) op_.progress.push_back(pos);
    }
    ui::Rect controlRect(int id) const override {
        auto it = rects_.find(id);
        return it == rects_.end() ? ui::Rect{} : it->second;
    }
    void setControlRect(int id, const ui::Rect& r) override { rects_[id] = r; }
    // A fixed 7 per character makes layouts predictable; a text of 17 characters measures 119.
    int textWidth(int, const std::string& text) const override { return static_cast<int>(text.size()) * 7; }

private:
    ScriptedBackend& op_;
    ui::Dialog& dlg_;
    std::map<int, ui::Rect> rects_;
};

ScriptedBackend::ScriptedBackend() { ui::installBackend(this); }

ScriptedBackend::~ScriptedBackend() {
    // Uninstalled first, so the framework no longer holds this object while the leftover answers
    // are reported.
    ui::installBackend(nullptr);
    for (const Answer& a : answers)
        ADD_FAILURE() << "an answer given in advance was never asked for: " << a.result
                      << (a.text.empty() ? "" : " to \"" + a.text + "\"");
}

void ScriptedBackend::answer(int result, std::string text, std::function<void()> then) {
    answers.push_back(Answer{result, std::move(text), std::move(then)});
}

std::vector<std::string> ScriptedBackend::texts() const {
    std::vector<std::string> t;
    for (const Box& b : boxes) t.push_back(b.text);
    return t;
}

std::vector<unsigned> ScriptedBackend::sleeps() const {
    std::lock_guard<std::mutex> lk(m_);
    return sleeps_;
}

void ScriptedBackend::clearSleeps() {
    std::lock_guard<std::mutex> lk(m_);
    sleeps_.clear();
}

int ScriptedBackend::runModal(ui::Dialog& dlg) {
    // The peer lives on this stack frame, so it must be detached before the function returns.
    Peer peer(*this, dlg);
    dlg.attachPeer(&peer);
    dlg.markOpen(true);
    opened.push_back(dlg.id());
    open_.push_back(&dlg);
    dlg.onInitDialog();
    auto handler = onOpen.find(dlg.id());
    if (handler != onOpen.end() && !dlg.isEnding()) handler->second(dlg);
    const auto deadline = std::chrono::steady_clock::now() + windowLimit;
    while (!dlg.isEnding()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            ADD_FAILURE() << "window " << dlg.id() << " was still open after " << windowLimit.count() << " s";
            dlg.endDialog(ui::IDCANCEL);
            break;
        }
        // Any of these steps may end the dialog, so that is tested between them and no later step
        // runs on a window that is closing.
        ui::runPostedWork();
        if (dlg.isEnding()) break;
        fireTimers();
        if (dlg.isEnding()) break;
        if (onTurn) onTurn(dlg);
        if (!dlg.isEnding()) idle();
    }
    // Windows nest, so the one opened last leaves first; it is off the list before onDestroy and
    // gets no more ticks.
    open_.pop_back();
    dlg.onDestroy();
    dlg.markOpen(false);
    dlg.attachPeer(nullptr);
    return dlg.result();
}

int ScriptedBackend::messageBox(ui::MessageBoxRequest request) {
    const int result = answerBox(request);
    if (request.done) request.done(result);
    return result;
}

int ScriptedBackend::answerBox(const ui::MessageBoxRequest& request) {
    boxes.push_back(
        Box{request.text, request.caption, request.detail, request.icon, request.buttons, request.owner != nullptr});
    if (answers.empty()) {
        ADD_FAILURE() << "a box nobody expected: \"" << request.text << "\"";
        // An answer is still returned after the failure, so the caller can go on.
        return request.buttons == ui::Buttons::Ok ? ui::IDOK : ui::IDCANCEL;
    }
    Answer a = std::move(answers.front());
    // Taken off the queue before its callback runs, because that callback may open another box,
    // which needs the next answer.
    answers.pop_front();
    if (!a.text.empty()) {
        EXPECT_EQ(request.text, a.text) << "the box answered " << a.result;
    }
    if (a.then) a.then();
    // A box's own loop runs what the workers posted while it was open (a
    // progress step that came in just before the box), as a real one does.
    ui::runPostedWork();
    return a.result;
}

bool ScriptedBackend::openFile(const ui::OpenFileRequest& request, std::string& chosen) {
    fileRequests.push_back(request);
    if (!onOpenFile) {
        ADD_FAILURE() << "an open-file dialog nobody expected";
        return false;
    }
    return onOpenFile(request, chosen);
}

void ScriptedBackend::sleepMs(unsigned ms) {
    {
        std::lock_guard<std::mutex> lk(m_);
        sleeps_.push_back(ms);
    }
    // The record keeps the requested time while the real wait is scaled by sleepMicrosPerMs. The
    // lock is already released, so a sleeping thread does not hold up the others.
    std::this_thread::sleep_for(std::chrono::microseconds(ms * sleepMicrosPerMs));
}

void ScriptedBackend::runUntil(const std::function<bool()>& done) {
    for (;;) {
        // A tick may come in just as the worker ends, before the wait sees
        // it: ticks go first here.
        ui::runPostedWork();
        fireTimers();
        if (done()) break;
        idle();
    }
    // Work posted between the last run and done() turning true would otherwise stay queued.
    ui::runPostedWork();
}

void ScriptedBackend::wake() {
    std::lock_guard<std::mutex> lk(m_);
    // Set under the lock and kept until a wait consumes it, so a wake that arrives before the wait
    // is not lost.
    woken_ = true;
    cv_.notify_all();
}

void ScriptedBackend::fireTimers() {
    // The size is read anew each round because a tick may open or close windows, which would
    // invalidate iterators.
    for (std::size_t i = 0; i < open_.size(); ++i) {
        ui::Dialog* d = open_[i];
        // Copy the ids first: a tick may kill its timer.
        std::vector<int> ids;
        for (const auto& t : d->timers()) ids.push_back(t.first);
        for (int id : ids)
            if (d->hasTimer(id) && !d->isEnding()) d->onTimer(id);
    }
}

// The 2 ms limit keeps timers and end conditions checked even if nobody calls wake().
void ScriptedBackend::idle() { waitForWake(std::chrono::milliseconds(2)); }

void ScriptedBackend::waitForWake(std::chrono::microseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait_for(lk, limit, [this] { return woken_; });
    woken_ = false;
}

}  // namespace vxtest

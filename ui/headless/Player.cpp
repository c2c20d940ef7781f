// The operator-script backend.
#include "ui/headless/Player.h"

#include <algorithm>
#include <map>
#include <thread>

#include "Faces.h"
#include "Operator.h"
#include "Transcript.h"
#include "ui/dialog.h"
#include "ui/framework.h"

namespace ui::headless {

namespace {

// Dialog units to pixels with the base units of the 8-point dialog font.
Rect pixels(const ControlResource& r) {
    constexpr int kBaseX = 6, kBaseY = 13;
    return Rect{r.x * kBaseX / 4, r.y * kBaseY / 8, r.w * kBaseX / 4, r.h * kBaseY / 8};
}

}  // namespace

// The headless side of an open window: geometry kept in pixels, text widths
// of a fixed 7 pixels a character, and every change told to the player.
class Player::Peer : public DialogPeer {
public:
    Peer(Player& p, FaceState& f) : player_(p), face_(f) {}
    void controlChanged(int) override { player_.progressed(); }
    void captionChanged() override { player_.progressed(); }
    // A detail that changes while the window is open (a medium went in) is
    // told as the operator would see it under Show Details now.
    void detailChanged() override {
        if (face_.shown && !face_.closed) player_.transcript_->detail(face_.dlg->detailText());
    }
    void timersChanged() override { player_.syncTimers(face_); }
    Rect controlRect(int id) const override {
        auto it = rects_.find(id);
        if (it != rects_.end()) return it->second;
        return pixels(face_.dlg->control(id).res);
    }
    void setControlRect(int id, const Rect& r) override { rects_[id] = r; }
    int textWidth(int, const std::string& text) const override { return static_cast<int>(text.size()) * 7; }

private:
    Player& player_;
    FaceState& face_;
    std::map<int, Rect> rects_;
};

Player::Player(Script script, std::ostream& transcript)
    : transcript_(std::make_unique<Transcript>(transcript)),
      faces_(std::make_unique<Faces>()),
      operator_(std::make_unique<Operator>(std::move(script), *faces_, *transcript_)) {}

Player::~Player() = default;

void Player::setPatience(double patienceSeconds, double graceSeconds, double expectSeconds) {
    patience_ = patienceSeconds;
    grace_ = graceSeconds;
    expect_ = expectSeconds;
}

void Player::write(const std::string& line) { transcript_->write(line); }

void Player::programStarted(const platform::StartedProgram& p) { transcript_->started(p); }

long long Player::clockMs() const {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
    return us * kClockSpeed / 1000;
}

void Player::progressed() { transcript_->progressed(); }

// ---- faces ----------------------------------------------------------------

void Player::syncTimers(FaceState& f) {
    long long now = clockMs();
    const auto& set = f.dlg->timers();
    for (auto it = f.timers.begin(); it != f.timers.end();) {
        if (!set.count(it->first))
            it = f.timers.erase(it);
        else
            ++it;
    }
    for (const auto& [id, ms] : set) {
        auto it = f.timers.find(id);
        if (it == f.timers.end() || it->second.interval != ms)
            f.timers[id] = FaceState::Timer{ms, now + std::max<long long>(ms, 1)};
    }
}

std::shared_ptr<FaceState> Player::openWindow(Dialog& dlg, std::function<void(int)> done) {
    auto f = std::make_shared<FaceState>();
    f->kind = FaceState::Window;
    f->dlg = &dlg;
    f->forWorker = static_cast<bool>(done);
    f->done = std::move(done);
    f->peer = std::make_unique<Peer>(*this, *f);
    dlg.attachPeer(f->peer.get());
    dlg.markOpen(true);
    faces_->add(f);
    syncTimers(*f);
    // The operator sees the window once it has initialised itself: its
    // controls as filled in then (a box shown while it initialises comes first).
    dlg.onInitDialog();
    if (!f->closed) {
        transcript_->window(dlg);
        f->shown = true;
    }
    return f;
}

void Player::closeWindow(const std::shared_ptr<FaceState>& f) {
    if (f->closed) return;
    f->closed = true;
    Dialog& d = *f->dlg;
    f->timers.clear();
    d.onDestroy();
    d.markOpen(false);
    d.attachPeer(nullptr);
    int result = d.result();
    int id = d.id();
    faces_->remove(f);
    progressed();
    transcript_->closed(id, result);
    // A worker may free its window as soon as it has the result.
    if (f->done) {
        auto done = std::move(f->done);
        f->dlg = nullptr;
        done(result);
    }
}

std::shared_ptr<FaceState> Player::openBox(MessageBoxRequest request) {
    auto f = std::make_shared<FaceState>();
    f->kind = FaceState::Box;
    f->owner = request.owner && request.owner->isOpen() ? request.owner : nullptr;
    f->text = request.text;
    f->caption = request.caption;
    f->icon = request.icon;
    f->buttons = request.buttons;
    f->forWorker = request.fromWorker();
    f->done = std::move(request.done);
    f->detail = request.detail;
    f->detailNow = request.detailNow;
    faces_->add(f);
    transcript_->box(request);
    f->shown = true;
    return f;
}

std::shared_ptr<FaceState> Player::openFileFace(const OpenFileRequest& request,
                                                std::function<void(bool, const std::string&)> done) {
    auto f = std::make_shared<FaceState>();
    f->kind = FaceState::File;
    f->owner = request.owner && request.owner->isOpen() ? request.owner : nullptr;
    f->request = request;
    f->forWorker = static_cast<bool>(done);
    f->fileDone = std::move(done);
    faces_->add(f);
    transcript_->file(request);
    return f;
}

// ---- Backend --------------------------------------------------------------

int Player::runModal(Dialog& dlg) {
    auto f = openWindow(dlg, {});
    loop([&] {
        if (!f->closed && dlg.isEnding()) closeWindow(f);
        return f->closed;
    });
    return dlg.result();
}

void Player::dialogEnded(Dialog&) { wake(); }

int Player::messageBox(MessageBoxRequest request) {
    const bool fromWorker = request.fromWorker();
    auto f = openBox(std::move(request));
    if (fromWorker) return 0;
    loop([&] { return f->answered; });
    return f->result;
}

bool Player::openFile(const OpenFileRequest& request, std::string& chosen) {
    auto f = openFileFace(request, {});
    loop([&] { return f->answered; });
    if (f->fileChosen) chosen = f->chosen;
    return f->fileChosen;
}

void Player::showHelp(const std::string& helpFile, int topic) {
    helpOpen_ = true;
    write("help " + std::to_string(topic) + " " + quote(helpFile));
}

void Player::quitHelp() {
    if (!helpOpen_) return;
    helpOpen_ = false;
    write("help quit");
}

void Player::sleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms) * 1000 / kClockSpeed));
}

void Player::runUntil(const std::function<bool()>& done) {
    ++waitingForProgram_;
    loop(done);
    --waitingForProgram_;
}

void Player::wake() {
    std::lock_guard<std::mutex> lk(wakeMutex_);
    woken_ = true;
    wakeCv_.notify_one();
}

void Player::openFileForWorker(const OpenFileRequest& request, std::function<void(bool, const std::string&)> done) {
    openFileFace(request, std::move(done));
}

void Player::runModalForWorker(Dialog& dlg, std::function<void(int)> done) {
    auto f = openWindow(dlg, std::move(done));
    if (dlg.isEnding()) closeWindow(f);
}

// ---- the loop -------------------------------------------------------------

void Player::loop(const std::function<bool()>& done) {
    int postedInARow = 0;
    for (;;) {
        if (done()) return;
        closeEndedWorkerWindows();
        if (done()) return;
        // A wait is taken before the work posted meanwhile is run: a worker's
        // prompt posted since the step before it comes after it, whatever the
        // worker's pace (with the windows that ended closed first).
        operator_->takeWait();
        runPostedWork();
        if (done()) return;
        closeEndedWorkerWindows();
        if (done()) return;
        // A window is acted on only when it has nothing of its own left to do;
        // a poster that never pauses is let through now and then.
        if (hasPostedWork() && ++postedInARow < 50) continue;
        postedInARow = 0;
        // The operator acts on what is in front of them before the next tick:
        // a step that can be taken now is taken in the same pass that showed
        // its window, so that a timer falling due in between cannot change
        // the window under the operator's hand.
        Operator::Turn t = operator_->takeTurn();
        if (t == Operator::Turn::Applied) continue;
        if (done()) return;
        fireTimers();
        closeEndedWorkerWindows();
        if (done()) return;
        if (hasPostedWork()) continue;
        operator_->stuck(t, transcript_->idleSeconds(), somethingCanChange() ? patience_ : grace_, expect_);
        // Idle until woken, or until the next timer is due.
        long long wait = 2000;  // microseconds
        long long now = clockMs();
        for (const auto& f : faces_->all()) {
            if (f->kind != FaceState::Window || !Faces::isLive(*f)) continue;
            for (const auto& [id, t2] : f->timers)
                wait = std::min(wait, std::max<long long>(0, (t2.due - now) * 1000 / kClockSpeed));
        }
        std::unique_lock<std::mutex> lk(wakeMutex_);
        wakeCv_.wait_for(lk, std::chrono::microseconds(wait), [&] { return woken_; });
        woken_ = false;
    }
}

void Player::fireTimers() {
    std::vector<std::shared_ptr<FaceState>> windows;
    for (const auto& f : faces_->all())
        if (f->kind == FaceState::Window) windows.push_back(f);
    for (const auto& f : windows) {
        // A tick does not run again inside itself (a box that the tick shows).
        if (!Faces::isLive(*f) || f->inTimer) continue;
        std::vector<int> ids;
        for (const auto& [id, t] : f->timers) ids.push_back(id);
        for (int id : ids) {
            if (!Faces::isLive(*f)) break;
            auto it = f->timers.find(id);
            if (it == f->timers.end()) continue;
            long long now = clockMs();
            if (now < it->second.due) continue;
            // Ticks that fell due meanwhile are not queued up.
            it->second.due = now + std::max<unsigned>(it->second.interval, 1);
            f->inTimer = true;
            f->dlg->onTimer(id);
            f->inTimer = false;
        }
    }
}

void Player::closeEndedWorkerWindows() {
    std::vector<std::shared_ptr<FaceState>> ended;
    for (const auto& f : faces_->all())
        if (f->kind == FaceState::Window && f->forWorker && !f->closed && f->dlg->isEnding()) ended.push_back(f);
    for (const auto& f : ended) closeWindow(f);
}

bool Player::somethingCanChange() const {
    if (hasPostedWork() || waitingForProgram_ > 0) return true;
    for (const auto& f : faces_->all())
        if (f->kind == FaceState::Window && Faces::isLive(*f) && !f->timers.empty()) return true;
    return false;
}

int Player::finish(int exitCode) {
    write("exit " + std::to_string(exitCode));
    return operator_->finish();
}

}  // namespace ui::headless

// A backend for the diskette tests: plays the operator from callbacks and
// records what a person would have seen (message boxes, the progress bar's
// positions as they changed). Timers of the open windows fire on every turn
// of whatever loop runs, a wait for a worker included, as in the real
// backends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/framework.h"

namespace testing_ops {

struct Box {
    std::string text;
    ui::Icon icon = ui::Icon::None;
    ui::Buttons buttons = ui::Buttons::Ok;
    bool owned = false;
};

class TestOperator : public ui::Backend {
public:
    TestOperator() { ui::installBackend(this); }
    ~TestOperator() override { ui::installBackend(nullptr); }

    // The answer to each box; by default OK, or Cancel for a box that asks.
    std::function<int(const Box&)> answer;
    // Called on every turn of a window's loop while it is open.
    std::function<void(ui::Dialog&)> onTurn;

    std::vector<Box> boxes;
    std::vector<int> progress;  // positions of control 1000, as they changed
    int helpQuits = 0;

    int runModal(ui::Dialog& dlg) override {
        Peer peer(*this, dlg);
        dlg.attachPeer(&peer);
        dlg.markOpen(true);
        open_.push_back(&dlg);
        dlg.onInitDialog();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!dlg.isEnding() && std::chrono::steady_clock::now() < deadline) {
            ui::runPostedWork();
            if (dlg.isEnding()) break;
            fireTimers();
            if (dlg.isEnding()) break;
            if (onTurn) onTurn(dlg);
            idle();
        }
        if (!dlg.isEnding()) timedOut = true;
        open_.pop_back();
        dlg.onDestroy();
        dlg.markOpen(false);
        dlg.attachPeer(nullptr);
        return dlg.result();
    }
    void dialogEnded(ui::Dialog&) override { wake(); }
    int messageBox(ui::Dialog* owner, const std::string& text, const std::string&, ui::Icon icon,
                   ui::Buttons buttons) override {
        Box b{text, icon, buttons, owner != nullptr};
        boxes.push_back(b);
        if (answer) return answer(b);
        return buttons == ui::Buttons::Ok ? ui::IDOK : ui::IDCANCEL;
    }
    bool openFile(const ui::OpenFileRequest&, std::string&) override { return false; }
    void showHelp(const std::string&, int) override {}
    void quitHelp() override { ++helpQuits; }
    void sleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::microseconds(ms * 5)); }
    void runUntil(const std::function<bool()>& done) override {
        for (;;) {
            // A tick may come in just as the worker ends, before the wait
            // sees it: ticks go first here.
            ui::runPostedWork();
            fireTimers();
            if (done()) break;
            idle();
        }
        ui::runPostedWork();
    }
    void wake() override {
        std::lock_guard<std::mutex> lk(m_);
        woken_ = true;
        cv_.notify_all();
    }

    // The texts of the boxes shown so far, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes) t.push_back(b.text);
        return t;
    }
    bool timedOut = false;

private:
    class Peer : public ui::DialogPeer {
    public:
        Peer(TestOperator& op, ui::Dialog& dlg) : op_(op), dlg_(dlg) {}
        void controlChanged(int id) override {
            if (id == 1000 && dlg_.hasControl(1000)) {
                int pos = dlg_.progressPos(1000);
                if (op_.progress.empty() || op_.progress.back() != pos) op_.progress.push_back(pos);
            }
        }
        ui::Rect controlRect(int) const override { return {}; }
        void setControlRect(int, const ui::Rect&) override {}
        int textWidth(int, const std::string& text) const override { return static_cast<int>(text.size()) * 6; }

    private:
        TestOperator& op_;
        ui::Dialog& dlg_;
    };

    void fireTimers() {
        for (std::size_t i = 0; i < open_.size(); ++i) {
            ui::Dialog* d = open_[i];
            // Copy the ids first: a tick may kill its timer.
            std::vector<int> ids;
            for (const auto& t : d->timers()) ids.push_back(t.first);
            for (int id : ids)
                if (d->hasTimer(id) && !d->isEnding()) d->onTimer(id);
        }
    }
    void idle() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait_for(lk, std::chrono::milliseconds(2), [this] { return woken_; });
        woken_ = false;
    }
    std::vector<ui::Dialog*> open_;
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
};

}  // namespace testing_ops

// The operator of the unit tests: a backend whose answers are given in
// advance. Every box must find its answer waiting (and the text it names,
// if it names one); a box without one, an open-file dialog nobody expects
// or an answer left over fails the test. It records what a person would have
// seen: the boxes, the windows opened, the file dialogs, the sleeps and the
// positions of one progress bar as they changed. Timers of the open windows
// fire on every turn of whatever loop runs, a wait for a worker included, as
// in the real backends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/framework.h"

namespace vxtest {

struct Box {
    std::string text, caption, detail;
    ui::Icon icon = ui::Icon::None;
    ui::Buttons buttons = ui::Buttons::Ok;
    bool owned = false;
};

struct Answer {
    int result = ui::IDOK;
    std::string text;              // the box's text; empty: any box
    std::function<void()> then{};  // what the operator does as he answers
};

class ScriptedBackend : public ui::Backend {
public:
    // Installs itself as the process's backend for its lifetime.
    ScriptedBackend();
    ~ScriptedBackend() override;
    ScriptedBackend(const ScriptedBackend&) = delete;
    ScriptedBackend& operator=(const ScriptedBackend&) = delete;

    // The answer to the next box.
    void answer(int result, std::string text = {}, std::function<void()> then = {});
    std::deque<Answer> answers;

    // Called once when the window of that id has run onInitDialog.
    std::map<int, std::function<void(ui::Dialog&)>> onOpen;
    // Called on every turn of the loop of an open window until it ends.
    std::function<void(ui::Dialog&)> onTurn;
    // The open-file dialog; without it a file dialog fails the test.
    std::function<bool(const ui::OpenFileRequest&, std::string&)> onOpenFile;

    // The control whose positions `progress` records.
    int progressControl = 1000;
    // A sleep of n ms takes n * sleepMicrosPerMs microseconds.
    unsigned sleepMicrosPerMs = 5;
    // A window still open after this long fails the test and is given up.
    std::chrono::seconds windowLimit{60};

    std::vector<int> opened;  // window ids, in the order they opened
    std::vector<Box> boxes;
    std::vector<ui::OpenFileRequest> fileRequests;
    std::vector<int> progress;
    int helpQuits = 0;
    bool timedOut = false;

    // The texts of the boxes shown so far, in order.
    std::vector<std::string> texts() const;
    // The sleeps asked for so far (from any thread), and forgetting them.
    std::vector<unsigned> sleeps() const;
    void clearSleeps();

    // Waits until posted work wakes the backend, or limit has passed (for a
    // loop of the caller's own on the interface thread).
    void waitForWake(std::chrono::microseconds limit);

    int runModal(ui::Dialog& dlg) override;
    void dialogEnded(ui::Dialog&) override { wake(); }
    // A worker's box is answered at once, as the interface thread's is.
    int messageBox(ui::MessageBoxRequest request) override;
    bool openFile(const ui::OpenFileRequest& request, std::string& chosen) override;
    void showHelp(const std::string&, int) override {}
    void quitHelp() override { ++helpQuits; }
    void sleepMs(unsigned ms) override;
    void runUntil(const std::function<bool()>& done) override;
    void wake() override;

private:
    class Peer;
    int answerBox(const ui::MessageBoxRequest& request);
    void fireTimers();
    void idle();

    std::vector<ui::Dialog*> open_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
    std::vector<unsigned> sleeps_;
};

}  // namespace vxtest

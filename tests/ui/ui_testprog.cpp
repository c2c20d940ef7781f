// ui-testprog SCRIPT CASE: a small program of test windows behind the
// operator-script runner, so that the framework's rules can be played from
// scripts exactly as the real programs are.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/process.h"
#include "platform/worker.h"
#include "ui/dialog.h"
#include "ui/framework.h"
#include "ui/headless/Runner.h"

using namespace ui;

namespace {

// Scripts address the controls by these numbers, as in "window 100 : click 20" for kAsk, and the
// transcripts print them. A changed value has to be changed in the scripts as well.
enum : int {
    kCheck = 10,
    kEdit = 11,
    kList = 12,
    kBar = 13,
    kNote = 14,
    kAsk = 20,
    kUnowned = 21,
    kStart = 22,
    kStop = 23,
    kOff = 24,
    kBrowse = 25,
    kRun = 26,
    kDrive = 27,
};

DialogResource testResource() {
    // The transcript lists the controls in the order in which they are added here, with their
    // texts as written, ampersands included. Adding, moving or renaming one changes the expected
    // opening lines.
    DialogResource r;
    r.id = 100;
    r.caption = "Test window";
    r.w = 200;
    r.h = 120;
    r.icon = 128;
    auto add = [&](int id, ControlKind kind, const char* text, unsigned style = 0, int limit = 0) {
        ControlResource c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        // The controls share one position and size. Scripts reach them by id, so the layout does
        // not matter to the tests.
        c.x = 5;
        c.y = 5;
        c.w = 50;
        c.h = 14;
        c.style = style;
        c.limit = limit;
        r.controls.push_back(c);
    };
    add(IDOK, ControlKind::DefaultButton, "&OK");
    add(IDCANCEL, ControlKind::Button, "Cancel");
    add(kHelpCommand, ControlKind::Button, "&Help");
    add(kNoId, ControlKind::Group, "Frame \"one\"");
    add(kCheck, ControlKind::CheckBox, "&Check");
    // The limit of 5 is what cuts a typed "abcdefgh" to "abcde".
    add(kEdit, ControlKind::Edit, "", kBorder, 5);
    add(kList, ControlKind::DropList, "", kSorted);
    add(kBar, ControlKind::Progress, "Progress1");
    add(kNote, ControlKind::Static, "Ready");
    add(kNoId, ControlKind::Icon, "128");
    add(kAsk, ControlKind::Button, "&Ask");
    add(kUnowned, ControlKind::Button, "&Unowned");
    add(kStart, ControlKind::Button, "&Start");
    add(kStop, ControlKind::Button, "S&top");
    add(kOff, ControlKind::Button, "Off", kDisabled);
    add(kBrowse, ControlKind::Button, "&Browse...");
    add(kRun, ControlKind::Button, "&Run");
    add(kDrive, ControlKind::Button, "&Drive");
    return r;
}

DialogResource aboutResource() {
    DialogResource r;
    r.id = 101;
    r.caption = "About the test";
    ControlResource ok;
    ok.id = IDOK;
    ok.kind = ControlKind::DefaultButton;
    ok.text = "OK";
    r.controls.push_back(ok);
    return r;
}

// A window without owner that a worker opens (as the media prompts are).
DialogResource promptResource() {
    DialogResource r;
    r.id = 200;
    r.caption = "Worker prompt";
    ControlResource ok;
    ok.id = IDOK;
    ok.kind = ControlKind::DefaultButton;
    ok.text = "OK";
    r.controls.push_back(ok);
    // Starts as a copy of the OK button and then replaces id, kind and text, so that the prompt
    // has one default button and not two.
    ControlResource cancel = ok;
    cancel.id = IDCANCEL;
    cancel.kind = ControlKind::Button;
    cancel.text = "Cancel";
    r.controls.push_back(cancel);
    return r;
}

// The worker holds a reference to the window and the window owns the worker. The worker's run is
// therefore defined further down, where the window's members are known.
class TestWindow;

// The work the Start button runs, by case.
class TestWorker : public platform::Worker {
public:
    TestWorker(TestWindow& w, std::string job) : window_(w), job_(std::move(job)) {}
    // Set by the interface thread and read by the worker, while answer goes the other way; both
    // are atomic because the two threads run at the same time.
    std::atomic<bool> stop{false};
    std::atomic<int> answer{0};

protected:
    void run() override;

private:
    // The window has to outlive the worker, since run posts progress to it and may use it as the
    // owner of a box.
    TestWindow& window_;
    std::string job_;
};

class TestWindow : public Dialog {
public:
    explicit TestWindow(std::string job) : Dialog(testResource()), job_(std::move(job)) {}

    bool onInitDialog() override {
        addAboutMenuItem("&About the test...");
        // "Alpha" and "alpha" are equal to a sort that ignores case. Adding the capital one first
        // fixes the order in which the transcript shows them.
        addListItem(kList, "beta");
        addListItem(kList, "Alpha");
        addListItem(kList, "gamma");
        addListItem(kList, "alpha");
        setProgressRange(kBar, 0, 48);
        // Just this job has a timer from the start. The others that use timer 1 set it when their
        // worker starts, and onTimer tells the two uses apart by the job.
        if (job_ == "ticks") setTimer(1, 3000);
        return true;
    }

    void onCommand(int id) override {
        switch (id) {
        case kAsk:
            // messageBox returns when the box has been answered, so the note changes after the
            // answer. Anything but yes is noted as "no".
            setText(kNote, messageBox(this, "Ask?", "Test", Icon::Exclamation, Buttons::YesNo) == IDYES ? "yes" : "no");
            return;
        case kUnowned:
            messageBox(nullptr, "Unowned note", "Test", Icon::Information, Buttons::Ok);
            setText(kNote, "unowned answered");
            return;
        case kStart: startWorker(); return;
        case kStop: stopWorker(); return;
        case kBrowse: browse(); return;
        case kRun: platform::process::start({"/bin/true", "a b"}, true); return;
        case kDrive: setText(kNote, platform::Host::current().drives.get('D').target); return;
        // OK, Cancel, Help and the check box have no case above and get the base class's handling,
        // which leads Cancel to onCancel below.
        default: Dialog::onCommand(id);
        }
    }

    void onCancel() override {
        // Both the Cancel button and closing the window end here. Any answer other than yes leaves
        // the window open.
        if (messageBox(this, "Leave?", "Test", Icon::None, Buttons::YesNo) == IDYES) endDialog(IDCANCEL);
    }

    void onTimer(int id) override {
        if (id != 1) return;
        ++ticks_;
        if (job_ == "ticks") {
            setText(kNote, "tick " + std::to_string(ticks_));
            if (ticks_ == 10) {
                killTimer(1);
                endDialog(IDOK);
            }
            return;
        }
        // Polls the worker without waiting, as the program's windows do.
        if (worker_ && worker_->hasEnded()) {
            // The timer is stopped before the box opens, and worker_ is emptied too, so a tick
            // during the box could not report the same worker twice. The answer is read before
            // reset, which destroys the object that holds it.
            killTimer(1);
            worker_->join();
            int a = worker_->answer.load();
            worker_.reset();
            stringBox(this, 1, Icon::Information, Buttons::Ok, a == IDYES ? "yes" : "no",
                      std::to_string(progressPos(kBar)));
            endDialog(IDOK);
        }
    }

    void onDestroy() override { quitHelp(); }

private:
    void startWorker() {
        // Keeps a second click from replacing worker_ while the first worker still runs. The
        // button is not enabled again.
        enable(kStart, false);
        worker_ = std::make_unique<TestWorker>(*this, job_);
        // Created suspended, so the priority is set before the worker executes anything; each job
        // then resumes it where it needs to.
        worker_->createSuspended();
        worker_->setPriority(platform::Priority::Idle);
        if (job_ == "serve") {
            // No timer: the wait itself must serve the worker's question.
            worker_->resume();
            waitForWorker(*worker_);
            setText(kNote, worker_->answer.load() == IDYES ? "served yes" : "served no");
            worker_.reset();
            return;
        }
        if (job_ == "flood") {
            // The interface thread runs nothing here: posting must not wait for it.
            worker_->resume();
            // The limit is 10 seconds of the real clock, not of the framework's fast one. Nothing
            // in the loop handles posted messages, which is what the job is meant to show.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!worker_->hasEnded() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            setText(kNote, worker_->hasEnded() ? "worker ended alone" : "worker blocked");
            worker_->join();
            worker_.reset();
            return;
        }
        setTimer(1, 3000);
        worker_->resume();
    }

    void stopWorker() {
        // There is nothing to stop before the first start or after the timer has collected a
        // finished worker.
        if (!worker_) return;
        worker_->pause();
        if (messageBox(this, "Really stop?", "Test", Icon::Exclamation, Buttons::YesNo) != IDYES) {
            worker_->resume();
            return;
        }
        // Set before the worker is resumed, so that it finds the flag at its next look. The timer
        // goes as well: during the wait below, onTimer could otherwise see the ended worker, show
        // its closing box and reset the pointer that is still in use here.
        worker_->stop = true;
        killTimer(1);
        worker_->setPriority(platform::Priority::AboveNormal);
        worker_->resume();
        waitForWorker(*worker_);
        worker_.reset();
        setText(kNote, "stopped");
    }

    void browse() {
        OpenFileRequest req;
        req.owner = this;
        req.filters = {{"Profile Files", "*.ZPF"}};
        req.defaultExtension = "zpf";
        req.initialDirectory = "corvane\\profiles";
        std::string chosen;
        // The chosen path is used if openFile reports success; a cancelled dialog puts a fixed
        // word in the note.
        setText(kNote, openFile(req, chosen) ? chosen : "cancelled");
    }

    std::string job_;
    std::unique_ptr<TestWorker> worker_;
    int ticks_ = 0;
};

void TestWorker::run() {
    if (job_ == "prompt" || job_ == "serve") {
        // 48 steps of 1 fill the range 0 to 48 exactly. They are posted before the question, so
        // the bar can be full by the time the answer is reported.
        for (int i = 0; i < 48; ++i) window_.postProgressAdvance(kBar, 1);
        answer = messageBox(nullptr, "Worker asks", "Test", Icon::Exclamation, Buttons::YesNo);
        // The clock of the framework runs fast: this is no real 3 seconds.
        sleepMs(3000);
    } else if (job_ == "flood") {
        // i % 49 runs through 0 to 48, so each posted position lies inside the bar's range.
        for (int i = 0; i < 20000; ++i) window_.postProgressPos(kBar, i % 49);
        window_.postProgressPos(kBar, 48);
    } else if (job_ == "owned") {
        // With the window as owner, the box disables it, unlike the ownerless boxes of the other
        // jobs.
        answer = messageBox(&window_, "Owned by the window", "Test", Icon::Error, Buttons::OkCancel);
    } else if (job_ == "stop") {
        // Asks again and again until the operator stops it.
        while (!stop) {
            platform::Worker::checkpoint();
            // The answer is stored but does not end the loop: cancel leads back to the test of the
            // stop flag just as retry does.
            answer = messageBox(nullptr, "Insert the medium", "Test", Icon::None, Buttons::RetryCancel);
        }
    } else if (job_ == "dialog") {
        Dialog prompt(promptResource());
        // Turned into yes or no because the window words its closing box from a comparison with
        // IDYES.
        answer = prompt.doModal() == IDOK ? IDYES : IDNO;
    } else if (job_ == "file") {
        OpenFileRequest req;
        req.title = "Choose the hard file";
        req.filters = {{"All Files", "*.*"}};
        std::string chosen;
        answer = openFile(req, chosen) ? IDYES : IDNO;
    }
}

int runCase(const std::string& job) {
    // Ids outside the table give an empty text. String 1 is the one the closing box fills with the
    // answer and the bar's position, and the title string becomes the caption of that box.
    setStringTable([](unsigned id) -> std::string {
        if (id == kTitleString) return "Tester";
        if (id == 1) return "The worker said %1 at %2.";
        return "";
    });
    setAboutHandler([](Dialog& from) {
        // Passing the calling dialog as owner keeps it disabled while the About window is open.
        Dialog about(aboutResource(), &from);
        about.doModal();
    });
    TestWindow w(job);
    // 3 stands for leaving by anything but OK. The number is different from the runner's own 0, 1
    // and 2 and shows up in the transcript's exit line.
    return w.doModal() == IDOK ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    // playMain reads the script and the options, then calls runCase with the argument text as the
    // job. The process status comes from playMain: a finished script gives 0 even when runCase
    // returned 3.
    return ui::headless::playMain(argc, argv, "ui-testprog", ui::headless::Arguments::Taken, runCase);
}

// What a backend (Qt, or the operator-script player) provides to the
// framework. Exactly one backend is installed per process.
#pragma once

#include <functional>
#include <string>

#include "ui/messagebox.h"

namespace ui {

class Dialog;
struct OpenFileRequest;
struct Rect;

// The backend's side of one open window.
class DialogPeer {
public:
    virtual ~DialogPeer() = default;
    virtual void controlChanged(int id) = 0;  // model of control id changed
    virtual void captionChanged() {}
    virtual void timersChanged() {}
    // Dialog::setDetailText changed the detail of an open window.
    virtual void detailChanged() {}
    // Dialog::setFocus moved the keyboard focus of the model (focus()).
    virtual void focusChanged() {}
    virtual Rect controlRect(int id) const = 0;
    virtual void setControlRect(int id, const Rect& r) = 0;
    virtual int textWidth(int id, const std::string& text) const = 0;
    // True when text, shown by static control id in face at points (the
    // font setFont would give it) and broken between words as the control
    // breaks it, fits the control whole. The default reckons 7 pixels a
    // character and 16 pixels a line at 12 points.
    virtual bool textFits(int id, const std::string& text, const std::string& face, int points) const;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Opens the window, calls onInitDialog, runs until endDialog, calls
    // onDestroy, closes it. Interface thread only.
    virtual int runModal(Dialog& dlg) = 0;
    // endDialog was called on an open window.
    virtual void dialogEnded(Dialog& dlg) = 0;
    // Shows a box (interface thread). The interface thread's request is
    // answered before this returns, with the answer. A worker's request
    // (request.fromWorker()) is answered through request.done: a backend that
    // can keep the box open without nesting a loop returns at once (0), so
    // that the interface thread can wait for that same worker (waitForWorker)
    // while its box is open and the answer still reaches it; one that cannot
    // shows it in a nested loop, calls done and returns the answer.
    virtual int messageBox(MessageBoxRequest request) = 0;
    virtual bool openFile(const OpenFileRequest& request, std::string& chosen) = 0;
    virtual void showHelp(const std::string& helpFile, int topic) = 0;
    virtual void quitHelp() = 0;
    // Any thread.
    virtual void sleepMs(unsigned ms) = 0;
    // Interface thread: runs (serving posted work and the operator) until done().
    virtual void runUntil(const std::function<bool()>& done) = 0;
    // Any thread: posted work is waiting; the interface thread should run it.
    virtual void wake() = 0;

    // A file dialog or window that a worker thread asked for, shown on the
    // interface thread; done(answer) tells the waiting worker. The defaults
    // show it at once in a nested modal loop; a backend that can keep it open
    // without nesting overrides them, as for a worker's box.
    virtual void openFileForWorker(const OpenFileRequest& request, std::function<void(bool, const std::string&)> done) {
        std::string chosen;
        bool ok = openFile(request, chosen);
        done(ok, chosen);
    }
    virtual void runModalForWorker(Dialog& dlg, std::function<void(int)> done) { done(runModal(dlg)); }
};

void installBackend(Backend* backend);
Backend& backend();

// True on the thread that installed the backend (the interface thread),
// and on any thread before one is installed.
bool isInterfaceThread();

// Runs fn on the interface thread soon; any thread. Never waits.
void post(std::function<void()> fn);

// Runs the posted work that is waiting (interface thread; backends call it).
// Returns the number of tasks run.
int runPostedWork();
bool hasPostedWork();

}  // namespace ui

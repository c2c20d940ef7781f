// What a backend (Qt, or the operator-script player) provides to the
// framework. Exactly one backend is installed per process.
#pragma once

#include <functional>
#include <string>

#include "ui/dialog.h"
#include "ui/framework.h"

namespace ui {

// The backend's side of one open window.
class DialogPeer {
public:
    virtual ~DialogPeer() = default;
    virtual void controlChanged(int id) = 0;   // model of control id changed
    virtual void captionChanged() {}
    virtual void timersChanged() {}
    // Dialog::setFocus moved the keyboard focus of the model (focus()).
    virtual void focusChanged() {}
    virtual Rect controlRect(int id) const = 0;
    virtual void setControlRect(int id, const Rect& r) = 0;
    virtual int textWidth(int id, const std::string& text) const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Opens the window, calls onInitDialog, runs until endDialog, calls
    // onDestroy, closes it. Interface thread only.
    virtual int runModal(Dialog& dlg) = 0;
    // endDialog was called on an open window.
    virtual void dialogEnded(Dialog& dlg) = 0;
    // Interface thread only.
    virtual int messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                           Icon icon, Buttons buttons) = 0;
    virtual bool openFile(const OpenFileRequest& request, std::string& chosen) = 0;
    virtual void showHelp(const std::string& helpFile, int topic) = 0;
    virtual void quitHelp() = 0;
    // Any thread.
    virtual void sleepMs(unsigned ms) = 0;
    // Interface thread: runs (serving posted work and the operator) until done().
    virtual void runUntil(const std::function<bool()>& done) = 0;
    // Any thread: posted work is waiting; the interface thread should run it.
    virtual void wake() = 0;
};

void installBackend(Backend* backend);
Backend& backend();

// Runs the posted work that is waiting (interface thread; backends call it).
// Returns the number of tasks run.
int runPostedWork();
bool hasPostedWork();

}  // namespace ui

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
    virtual void controlChanged(int id) = 0;  // model of control id changed
    virtual void captionChanged() {}
    virtual void timersChanged() {}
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
    // Interface thread only.
    virtual int messageBox(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
                           Buttons buttons) = 0;
    virtual bool openFile(const OpenFileRequest& request, std::string& chosen) = 0;
    virtual void showHelp(const std::string& helpFile, int topic) = 0;
    virtual void quitHelp() = 0;
    // Any thread.
    virtual void sleepMs(unsigned ms) = 0;
    // Interface thread: runs (serving posted work and the operator) until done().
    virtual void runUntil(const std::function<bool()>& done) = 0;
    // Any thread: posted work is waiting; the interface thread should run it.
    virtual void wake() = 0;

    // A box, file dialog or window that a worker thread asked for, shown on
    // the interface thread; done(answer) tells the waiting worker. The
    // defaults show it at once in a nested modal loop. A backend that can keep
    // it open without nesting overrides them, so that the interface thread can
    // wait for that same worker (waitForWorker) while its prompt is open and
    // the answer still reaches it.
    virtual void messageBoxForWorker(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
                                     Buttons buttons, std::function<void(int)> done) {
        done(messageBox(owner, text, caption, icon, buttons));
    }
    // A box with a detail text; a backend that cannot show one shows the box without it.
    virtual int messageBoxWithDetail(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
                                     Buttons buttons, const std::string& /*detail*/) {
        return messageBox(owner, text, caption, icon, buttons);
    }
    virtual void messageBoxWithDetailForWorker(Dialog* owner, const std::string& text, const std::string& caption,
                                               Icon icon, Buttons buttons, const std::string& /*detail*/,
                                               std::function<void(int)> done) {
        messageBoxForWorker(owner, text, caption, icon, buttons, std::move(done));
    }
    virtual void openFileForWorker(const OpenFileRequest& request, std::function<void(bool, const std::string&)> done) {
        std::string chosen;
        bool ok = openFile(request, chosen);
        done(ok, chosen);
    }
    virtual void runModalForWorker(Dialog& dlg, std::function<void(int)> done) { done(runModal(dlg)); }
};

void installBackend(Backend* backend);
Backend& backend();

// Runs the posted work that is waiting (interface thread; backends call it).
// Returns the number of tasks run.
int runPostedWork();
bool hasPostedWork();

}  // namespace ui

// The interface of the programs on a desktop: every window of a dialog
// resource as a real Qt Widgets window. A program's main creates the
// QApplication, then one QtBackend, and installs it with ui::installBackend.
#pragma once

#include <functional>

#include "ui/backend.h"

class QWidget;

namespace ui::qt {

class DialogWindow;

class QtBackend : public Backend {
public:
    // Needs the QApplication; call on its thread.
    QtBackend();
    ~QtBackend() override;

    int runModal(Dialog& dlg) override;
    void dialogEnded(Dialog& dlg) override;
    int messageBox(MessageBoxRequest request) override;
    bool openFile(const OpenFileRequest& request, std::string& chosen) override;
    void showHelp(const std::string& helpFile, int topic) override;
    void quitHelp() override;
    void sleepMs(unsigned ms) override;
    void runUntil(const std::function<bool()>& done) override;
    void wake() override;
    // A worker's prompts (its boxes too) are shown without a nested loop and
    // answered when the operator closes them.
    void openFileForWorker(const OpenFileRequest& request, std::function<void(bool, const std::string&)> done) override;
    void runModalForWorker(Dialog& dlg, std::function<void(int)> done) override;
    // True where no program can open a file with the desktop's viewer.
    static bool helpViewerMissing();

    // Told of every window runModal shows, once it is on the screen and
    // before its loop runs (tests drive the windows with it).
    void setWindowShown(std::function<void(DialogWindow&)> observer) { shown_ = std::move(observer); }

    // The window that stands for dlg while it is open, or nullptr.
    static DialogWindow* windowOf(const Dialog* dlg);

private:
    DialogWindow* openWindow(Dialog& dlg);
    void closeWindow(Dialog& dlg, DialogWindow* win);
    std::function<void(DialogWindow&)> shown_;
};

}  // namespace ui::qt

// Windows built without their modal loop, so that tests can look at the
// widgets a resource gives and drive them.
#pragma once

#include <memory>

#include "ui/dialog.h"

class QApplication;
class QDialog;
class QWidget;

namespace ui::qt {

class DialogWindow;

// A window of dlg, shown (on the offscreen platform in tests) and attached
// to dlg as its peer until the TestWindow goes. With runInit, onInitDialog
// runs first, as when the window opens for real.
class TestWindow {
public:
    explicit TestWindow(Dialog& dlg, bool runInit = true);
    // Owns a plain Dialog of res.
    explicit TestWindow(const DialogResource& res);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    Dialog& dialog() const { return *dlg_; }
    DialogWindow& window() const { return *win_; }
    // The widget of control id, or nullptr.
    QWidget* control(int id) const;

private:
    void open(bool runInit);
    std::unique_ptr<Dialog> owned_;
    Dialog* dlg_;
    DialogWindow* win_ = nullptr;
};

// The process's QApplication, on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise; made at the first call, named name, and
// kept to the end of the process. The offscreen platform's notes about
// features it lacks are not printed.
QApplication& testApplication(const char* name);

std::unique_ptr<TestWindow> buildForTest(const DialogResource& res);
std::unique_ptr<TestWindow> buildForTest(Dialog& dlg, bool runInit = true);

}  // namespace ui::qt

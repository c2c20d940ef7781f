// Windows built without their modal loop, so that tests can look at the
// widgets a resource gives and drive them.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/dialog.h"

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

// Runs fn on the first visible top-level widget of type W (a box, a menu, a
// file dialog) as soon as there is one: for what the code under test is
// about to open in a loop of its own.
template <class W>
void whenShown(std::function<void(W&)> fn) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [fn, poll] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) {
                fn(*t);
                return;
            }
        QTimer::singleShot(5, qApp, *poll);
    };
    QTimer::singleShot(0, qApp, *poll);
}

std::unique_ptr<TestWindow> buildForTest(const DialogResource& res);
std::unique_ptr<TestWindow> buildForTest(Dialog& dlg, bool runInit = true);

}  // namespace ui::qt

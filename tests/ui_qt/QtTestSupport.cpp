#include "tests/ui_qt/QtTestSupport.h"

#include "ui/qt/DialogWindow.h"
#include "ui/qt/QtBackend.h"

namespace ui::qt {

TestWindow::TestWindow(Dialog& dlg, bool runInit) : dlg_(&dlg) { open(runInit); }

TestWindow::TestWindow(const DialogResource& res) : owned_(std::make_unique<Dialog>(res)), dlg_(owned_.get()) {
    open(false);
}

void TestWindow::open(bool runInit) {
    win_ = new DialogWindow(*dlg_, QtBackend::windowOf(dlg_->parent()));
    dlg_->attachPeer(win_);
    dlg_->markOpen(true);
    const bool defaultFocus = runInit ? dlg_->onInitDialog() : true;
    win_->syncTimers();
    win_->show();
    win_->applyFocus(defaultFocus);
}

TestWindow::~TestWindow() {
    win_->stopTimers();
    dlg_->attachPeer(nullptr);
    dlg_->markOpen(false);
    delete win_;
}

QWidget* TestWindow::control(int id) const { return win_->control(id); }

std::unique_ptr<TestWindow> buildForTest(const DialogResource& res) { return std::make_unique<TestWindow>(res); }

std::unique_ptr<TestWindow> buildForTest(Dialog& dlg, bool runInit) {
    return std::make_unique<TestWindow>(dlg, runInit);
}

}  // namespace ui::qt

#include "tests/ui_qt/QtTestSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "ui/qt/DialogWindow.h"
#include "ui/qt/QtBackend.h"

namespace ui::qt {

QApplication& testApplication(const char* name) {
    static std::string appName = name;
    static int argc = 1;
    static char* argv[] = {appName.data(), nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = [] {
        // The chooser keeps its view and history in the user's Qt settings:
        // the tests keep theirs apart, so that neither the user's choices nor
        // what an earlier run left there changes what a test meets.
        static QTemporaryDir config;
        if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // The offscreen platform says so each time a window is raised or sized.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (msg.startsWith(QLatin1String("This plugin does not support"))) return;
            if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
        });
        return new QApplication(argc, argv);  // lives to the end of the process
    }();
    return *a;
}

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

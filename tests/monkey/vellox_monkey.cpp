// A random operator ("monkey") over Vellox's real windows: in the demo
// workspace that run-monkey lays, Vellox runs on its main profile with
// the Qt backend (offscreen unless QT_QPA_PLATFORM says otherwise), and a
// seeded random sequence of clicks, right-clicks, keys, Esc and window-menu
// Insert/Eject plays against whatever is open while Step 1's and Step 2's
// workers run. After VX_MONKEY_SECONDS (default 15) it winds down: it cancels
// what is open until the step window is left alone, then ends the program.
//
// The round fails on a crash or a sanitizer report (the process dies), on a
// hang (nothing ends within the wind-down bound: exit status 3), and when no
// worker's window was ever reached (exit status 4). VX_MONKEY_SEED replays a
// round's choices (the threads' timing still varies from run to run).
#define QTEST_QPA_MOUSE_HANDLING
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <QFile>

#include "platform/host.h"
#include "ui/qt/DialogWindow.h"
#include "ui/qt/QtBackend.h"
#include "vellox/app/VelloxMain.h"

namespace {

using Clock = std::chrono::steady_clock;
using ui::qt::DialogWindow;

constexpr int kStepWindow = 308;
constexpr int kBuildWindow = 306;
constexpr int kCdPrompt = 309;
constexpr int kServerDiskWindow = 307;
constexpr int kClientDiskWindow = 305;

unsigned envNumber(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return static_cast<unsigned>(std::strtoul(v, nullptr, 10));
}

class Monkey : public QObject {
public:
    Monkey(unsigned seed, unsigned seconds, QString workspace)
        : rng_(seed), workspace_(std::move(workspace)) {
        const auto now = Clock::now();
        deadline_ = now + std::chrono::seconds(seconds);
        // Winding down takes a while when a copy must first reach a checkpoint.
        hardDeadline_ = deadline_ + std::chrono::seconds(120);
        const QDir media(workspace_ + QStringLiteral("/media"));
        for (const QFileInfo& f : media.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (f.isDir() && f.fileName().startsWith(QStringLiteral("cd-")))
                cdFolders_ << f.absoluteFilePath();
            else if (f.isDir())
                for (const QFileInfo& g : QDir(f.absoluteFilePath()).entryInfoList(QDir::Files))
                    files_ << g.absoluteFilePath();
            else
                files_ << f.absoluteFilePath();
        }
        files_ << workspace_ + QStringLiteral("/a.img");
        qApp->installEventFilter(this);
    }

    void start() { QTimer::singleShot(50, this, [this] { tick(); }); }

    void seen(DialogWindow& w) { ++windowsSeen_[w.dialog().id()]; }
    const std::map<int, int>& windowsSeen() const { return windowsSeen_; }
    unsigned actions() const { return actions_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && !qobject_cast<QMenu*>(w))
                shown_.push_back(w);
        }
        return false;
    }

private:
    int pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    void tick() {
        // The next tick first: what this one does may open a loop of its own
        // (a menu, a chooser, a modal window), and the monkey goes on inside it.
        QTimer::singleShot(1 + pick(25), this, [this] { tick(); });
        const auto now = Clock::now();
        if (now > hardDeadline_) {
            std::fprintf(stderr, "monkey: the program did not wind down; open windows:\n");
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    std::fprintf(stderr, "  %s \"%s\"%s%s\n", w->metaObject()->className(), qPrintable(w->windowTitle()),
                                 w == QApplication::activeModalWidget() ? " (modal, active)" : "",
                                 qobject_cast<QMessageBox*>(w)
                                     ? qPrintable(QStringLiteral(": ") + qobject_cast<QMessageBox*>(w)->text())
                                     : "");
            std::fflush(stderr);
            _exit(3);
        }
        windingDown_ = now > deadline_;
        ++actions_;
        act();
    }

    // The window on top: the last shown that is still visible.
    QWidget* top() {
        while (!shown_.isEmpty() && (!shown_.last() || !shown_.last()->isVisible())) shown_.removeLast();
        for (int i = static_cast<int>(shown_.size()) - 1; i >= 0; --i)
            if (shown_[i] && shown_[i]->isVisible()) return shown_[i];
        return nullptr;
    }
    QList<QWidget*> visibleWindows() {
        QList<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w)) out << w;
        return out;
    }
    static int idOf(QWidget* w) {
        auto* d = dynamic_cast<DialogWindow*>(w);
        return d ? d->dialog().id() : 0;
    }
    // Where the keyboard is: the modal window on top, else the top window.
    QWidget* keyTarget() {
        QWidget* t = QApplication::activeModalWidget();
        if (!t) t = top();
        if (t && t->focusWidget()) return t->focusWidget();
        return t;
    }

    void act() {
        releaseRight();
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuAct(*menu);
            return;
        }
        // The window on top: the last shown (a worker's prompt has no owner
        // and is blocked by no modal window; a window that is blocked only
        // drops what it is given, as for an operator).
        QWidget* t = top();
        if (!t) return;
        if (auto* fd = qobject_cast<QFileDialog*>(t)) {
            chooserAct(*fd);
            return;
        }
        if (windingDown_) {
            // Every open window in turn, the step window last: one that
            // cannot end yet (a build window while its prompt is open) never
            // holds up the others.
            QList<QWidget*> open = visibleWindows();
            QList<QWidget*> others;
            for (QWidget* w : open)
                if (idOf(w) != kStepWindow) others << w;
            if (!others.isEmpty()) t = others[static_cast<int>(windTurn_++ % others.size())];
            windDown(t);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(t); box && chance(60)) {
            clickRandomButton(box);
            return;
        }
        const int id = idOf(t);
        if (id == kStepWindow && visibleWindows().size() == 1 && chance(60)) {
            clickControl(t, chance(60) ? 1010 : 1011);  // Step 1 or Step 2
            return;
        }
        if (id == kBuildWindow && chance(30)) {
            clickControl(t, 1004);  // Build images
            return;
        }
        const int r = pick(100);
        if (r < 35) {
            clickRandomButton(t);
        } else if (r < 55) {
            rightClickSomewhere();
        } else if (r < 80) {
            pressRandomKey();
        } else if (r < 90) {
            // A click and a right-click in one go, before anything else runs:
            // the window may end with the first while the second opens its menu.
            clickRandomButton(t);
            if (QPointer<QWidget> still = top(); still && !qobject_cast<QFileDialog*>(still.data()))
                rightClick(still, QPoint(still->width() / 2, still->height() / 3));
        }
        // else: leave the operator's hands still for a moment.
    }

    void clickControl(QWidget* win, int id) {
        auto* d = dynamic_cast<DialogWindow*>(win);
        QWidget* c = d ? d->control(id) : nullptr;
        if (c && c->isEnabled() && c->isVisible()) QTest::mouseClick(c, Qt::LeftButton);
    }

    bool allowed(QWidget* win, QAbstractButton* b) {
        const QString text = b->text();
        if (text.contains(QStringLiteral("Help"))) return false;  // the desktop's viewer is not ours to start
        if (idOf(win) == kStepWindow)
            return !text.contains(QStringLiteral("Step &4")) && !text.contains(QStringLiteral("E&xit"));
        return true;
    }

    void clickRandomButton(QWidget* win) {
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* b : win->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() && b->window() == win && allowed(win, b)) buttons << b;
        if (buttons.isEmpty()) return;
        QTest::mouseClick(buttons[pick(static_cast<int>(buttons.size()))], Qt::LeftButton);
    }

    // The window menu opens on the press, and its loop (and whatever its
    // items open) runs inside that press: the button is let go from within,
    // on the next action, as an operator's finger comes up while the menu is
    // open. A button held for ever would keep every later click of the
    // monkey's on the window it was pressed on, away from the boxes on top.
    void rightClick(QWidget* w, QPoint at) {
        rightHeld_ = w;
        rightDown_ = true;
        rightAt_ = at;
        QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, at);
        releaseRight();
    }
    void releaseRight() {
        if (!rightDown_) return;
        rightDown_ = false;
        // A window that went meanwhile: the finger comes up over another.
        QWidget* w = rightHeld_;
        if (!w) {
            const QList<QWidget*> open = visibleWindows();
            if (open.isEmpty()) return;
            w = open.first();
            rightAt_ = QPoint(0, 0);
        }
        rightHeld_ = nullptr;
        QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, rightAt_);
    }

    void rightClickSomewhere() {
        const QList<QWidget*> windows = visibleWindows();
        if (windows.isEmpty()) return;
        QWidget* w = windows[pick(static_cast<int>(windows.size()))];
        if (qobject_cast<QFileDialog*>(w)) return;  // its menu deletes and renames files
        rightClick(w, QPoint(pick(std::max(1, w->width())), pick(std::max(1, w->height()))));
    }

    void pressRandomKey() {
        QWidget* t = keyTarget();
        if (!t) return;
        const bool onStepWindow = idOf(t->window()) == kStepWindow;
        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
        };
        static const Key keys[] = {
            {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier},
            {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Down, Qt::NoModifier},
            {Qt::Key_Space, Qt::AltModifier}, {Qt::Key_F10, Qt::ShiftModifier}, {Qt::Key_Menu, Qt::NoModifier},
            {Qt::Key_1, Qt::AltModifier}, {Qt::Key_2, Qt::AltModifier}, {Qt::Key_B, Qt::AltModifier},
            {Qt::Key_Y, Qt::NoModifier}, {Qt::Key_N, Qt::NoModifier},
        };
        const Key& k = keys[pick(static_cast<int>(std::size(keys)))];
        if (onStepWindow && k.key == Qt::Key_Escape) return;  // the exit question: for the end
        QTest::keyClick(t, k.key, k.mods);
    }

    void menuAct(QMenu& menu) {
        QList<QAction*> items;
        for (QAction* a : menu.actions())
            if (a->isEnabled() && !a->isSeparator() && a->isVisible()) items << a;
        // The step window's Close is its Exit.
        QWidget* owner = menu.parentWidget() ? menu.parentWidget()->window() : nullptr;
        // A chooser's own menu deletes and renames files: not the operator's
        // business here.
        if (qobject_cast<QFileDialog*>(owner)) items.clear();
        if (owner && idOf(owner) == kStepWindow)
            items.removeIf([](QAction* a) { return a->text() == QStringLiteral("&Close"); });
        if (windingDown_ || items.isEmpty() || chance(25)) {
            QTest::keyClick(&menu, Qt::Key_Escape);
            return;
        }
        // Mostly the media items: they are what the workers read.
        QList<QAction*> media;
        for (QAction* a : items)
            if (a->data().toString().startsWith(QStringLiteral("insert")) ||
                a->data().toString().startsWith(QStringLiteral("eject")))
                media << a;
        const QList<QAction*>& from = !media.isEmpty() && chance(80) ? media : items;
        menu.setActiveAction(from[pick(static_cast<int>(from.size()))]);
        QTest::keyClick(&menu, Qt::Key_Return);
    }

    void chooserAct(QFileDialog& fd) {
        QPointer<QFileDialog> guard(&fd);
        if (windingDown_ || chance(20)) {
            QMetaObject::invokeMethod(&fd, "reject", Qt::QueuedConnection);
            return;
        }
        if (chance(15)) return;  // a moment's thought
        auto* useFolder = fd.findChild<QPushButton*>(QStringLiteral("useFolder"));
        if (useFolder && !cdFolders_.isEmpty() && chance(50)) {
            fd.setDirectory(cdFolders_[pick(static_cast<int>(cdFolders_.size()))]);
            QTest::mouseClick(useFolder, Qt::LeftButton);
            return;
        }
        if (files_.isEmpty()) return;
        const QString f = files_[pick(static_cast<int>(files_.size()))];
        fd.setDirectory(QFileInfo(f).absolutePath());
        fd.selectFile(f);
        QMetaObject::invokeMethod(&fd, "accept", Qt::QueuedConnection);
    }

    void windDown(QWidget* t) {
        if (auto* fd = qobject_cast<QFileDialog*>(t)) {
            QMetaObject::invokeMethod(fd, "reject", Qt::QueuedConnection);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(t)) {
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            QAbstractButton* b = yes && chance(50) ? yes : box->escapeButton();
            if (!b) b = box->button(QMessageBox::Cancel);
            if (!b) b = box->button(QMessageBox::No);
            if (!b) b = box->button(QMessageBox::Ok);
            if (b) QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
        if (idOf(t) == kStepWindow && visibleWindows().size() > 1) return;  // something else is still open
        if (chance(70) || idOf(t) == kStepWindow)
            QTest::keyClick(t, Qt::Key_Escape);
        else
            QTest::keyClick(t, Qt::Key_Return);
    }

    std::mt19937 rng_;
    QString workspace_;
    QStringList cdFolders_, files_;
    Clock::time_point deadline_, hardDeadline_;
    bool windingDown_ = false;
    unsigned windTurn_ = 0;
    unsigned actions_ = 0;
    QList<QPointer<QWidget>> shown_;
    QPointer<QWidget> rightHeld_;  // pressed with the right button, not yet let go
    bool rightDown_ = false;
    QPoint rightAt_;
    std::map<int, int> windowsSeen_;
};

// The workspace run-monkey laid (the demo workspace, disc images beside the
// CDs' folders, and on odd seeds every image already built): its folder in
// VX_MONKEY_WORKSPACE, the profile's path relative to it in VX_MONKEY_PROFILE.
// Laid outside: a program started from this process (fork) would cost the
// thread sanitizer its view of the interface thread's locks.
bool workspaceGiven(QString& dir, QString& profile) {
    dir = qEnvironmentVariable("VX_MONKEY_WORKSPACE");
    profile = qEnvironmentVariable("VX_MONKEY_PROFILE");
    if (dir.isEmpty() || profile.isEmpty() || !QFileInfo::exists(dir + QLatin1Char('/') + profile)) {
        std::fprintf(stderr, "monkey: no workspace (VX_MONKEY_WORKSPACE, VX_MONKEY_PROFILE): run it through run-monkey\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const unsigned seed = envNumber("VX_MONKEY_SEED", static_cast<unsigned>(std::random_device{}()));
    const unsigned seconds = envNumber("VX_MONKEY_SECONDS", 15);
    std::printf("monkey: seed %u, %u s\n", seed, seconds);
    std::fflush(stdout);

    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (msg.startsWith(QLatin1String("This plugin does not support"))) return;
        if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QString given, profile;
    if (!workspaceGiven(given, profile)) return 2;
    // Every other round starts at Step 2, with the images built.
    const bool atStep2 = QFileInfo::exists(given + QStringLiteral("/images/WIN95/SETUP.EXE"));
    const QString workspace = QDir(given).canonicalPath();
    if (!QDir::setCurrent(workspace)) return 2;

    platform::Host host;
    host.drives = platform::DriveMap::load("vellox-drives.ini");
    platform::ScopedHost installed(host);
    ui::qt::QtBackend backend;
    ui::installBackend(&backend);

    Monkey monkey(seed, seconds, workspace);
    backend.setWindowShown([&monkey](DialogWindow& w) { monkey.seen(w); });
    monkey.start();
    runVellox(profile.toStdString());
    backend.setWindowShown(nullptr);
    ui::installBackend(nullptr);

    std::printf("monkey: %u actions; windows seen (id: times):", monkey.actions());
    for (const auto& [id, n] : monkey.windowsSeen()) std::printf(" %d: %d", id, n);
    std::printf("\n");
    // A round that never got a worker going tested nothing of what it is for.
    const auto& seen = monkey.windowsSeen();
    if (atStep2 ? !seen.count(kClientDiskWindow) && !seen.count(kServerDiskWindow) : !seen.count(kCdPrompt)) {
        std::fprintf(stderr, "monkey: %s\n", atStep2 ? "Step 2 never opened its window" : "Step 1's worker never asked for a CD");
        return 4;
    }
    return 0;
}

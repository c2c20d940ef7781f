#include "ui/qt/QtBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "platform/dospath.h"
#include "platform/host.h"
#include "ui/dialog.h"
#include "ui/framework.h"
#include "ui/qt/DialogWindow.h"
#include "ui/qt/FileChooser.h"
#include "ui/qt/LoopHold.h"
#include "ui/qt/MediaMenu.h"

namespace ui::qt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

void centre(QWidget& w, QWidget* over);

// A box whose owner is not on the screen (none, or one still opening: the
// start-up boxes) is placed in the middle of the screen, as windows are;
// by itself it would sit in the screen's corner, where its owner will be.
void placeBox(QWidget& box) {
    QWidget* owner = box.parentWidget();
    if (!owner || !owner->isVisible()) centre(box, nullptr);
}

// Runs a window that is already shown until it is finished; the window's
// modality decides what else stays usable meanwhile.
int runDialogLoop(QDialog& box) {
    QEventLoop loop;
    int result = 0;
    QObject::connect(&box, &QDialog::finished, &loop, [&](int r) {
        result = r;
        loop.quit();
    });
    QObject::connect(&box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box.show();
    placeBox(box);
    box.raise();
    box.activateWindow();
    loop.exec();
    return result;
}

void centre(QWidget& w, QWidget* over) {
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isEmpty()) return;
    QRect g(QPoint(0, 0), w.frameGeometry().size().expandedTo(w.size()));
    g.moveCenter(area.center());
    w.move(std::max(area.left(), g.left()), std::max(0, g.top()));
}

}  // namespace

QtBackend::QtBackend() = default;
QtBackend::~QtBackend() = default;

DialogWindow* QtBackend::windowOf(const Dialog* dlg) {
    return dlg ? dynamic_cast<DialogWindow*>(dlg->peer()) : nullptr;
}

DialogWindow* QtBackend::openWindow(Dialog& dlg) {
    DialogWindow* owner = windowOf(dlg.parent());
    auto* win = new DialogWindow(dlg, owner);
    dlg.attachPeer(win);
    dlg.markOpen(true);
    const bool defaultFocus = dlg.onInitDialog();
    if (!dlg.isEnding()) {
        win->syncTimers();
        centre(*win, owner);
        win->show();
        win->raise();
        win->activateWindow();
        win->applyFocus(defaultFocus);
    }
    return win;
}

void QtBackend::closeWindow(Dialog& dlg, DialogWindow* win) {
    win->detach();
    dlg.onDestroy();
    dlg.markOpen(false);
    // The window it belonged to gets the keyboard back (the step window when
    // a step ends: Alt+2 works at once, without a click first).
    QPointer<QWidget> owner = win->parentWidget();
    win->dispose();
    if (owner && owner->isVisible()) {
        owner->raise();
        owner->activateWindow();
    }
}

int QtBackend::runModal(Dialog& dlg) {
    dlg.clearEnding();
    DialogWindow* win = openWindow(dlg);
    if (!dlg.isEnding()) {
        QEventLoop loop;
        win->setLoop(&loop);
        if (shown_) shown_(*win);
        if (!dlg.isEnding()) loop.exec();
        win->setLoop(nullptr);
    }
    closeWindow(dlg, win);
    return dlg.result();
}

void QtBackend::runModalForWorker(Dialog& dlg, std::function<void(int)> done) {
    // No nested loop: the interface thread may go on to wait for this same
    // worker while the window is open, and the answer still reaches it.
    dlg.clearEnding();
    DialogWindow* win = openWindow(dlg);
    Dialog* d = &dlg;
    auto finish = [this, d, win, done] {
        closeWindow(*d, win);
        done(d->result());
    };
    if (dlg.isEnding()) {
        finish();
        return;
    }
    win->setOnEnded(finish);
    if (shown_) shown_(*win);
}

void QtBackend::dialogEnded(Dialog& dlg) {
    if (DialogWindow* win = windowOf(&dlg)) win->ended();
}

namespace {

// The Insert button of a media prompt, in a row of its own under the box's
// buttons (and under its detail). A box lays itself out anew whenever its
// detail text is set, with only the widgets it made itself: the button is
// put back each time, and the box grows to hold it again.
void layInsertButton(QMessageBox& box) {
    auto* insert = box.findChild<QPushButton*>(QStringLiteral("insertMedium"), Qt::FindDirectChildrenOnly);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!insert || !grid || grid->indexOf(insert) >= 0) return;
    grid->addWidget(insert, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
}

QMessageBox* makeBox(const MessageBoxRequest& request) {
    DialogWindow* ownerWin = QtBackend::windowOf(request.owner);
    auto* box = new QMessageBox(ownerWin);
    box->setWindowTitle(qs(request.caption));
    box->setTextFormat(Qt::PlainText);
    box->setText(qs(request.text));
    // The reason behind the designed text, under "Show Details...".
    if (!request.detail.empty()) box->setDetailedText(qs(request.detail));
    switch (request.icon) {
    case Icon::None: box->setIcon(QMessageBox::NoIcon); break;
    case Icon::Error: box->setIcon(QMessageBox::Critical); break;
    case Icon::Exclamation: box->setIcon(QMessageBox::Warning); break;
    case Icon::Information: box->setIcon(QMessageBox::Information); break;
    }
    QMessageBox::StandardButton first = QMessageBox::Ok;
    switch (request.buttons) {
    case Buttons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        first = QMessageBox::Yes;
        break;
    case Buttons::RetryCancel:
        box->setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        first = QMessageBox::Retry;
        break;
    }
    box->setDefaultButton(first);
    // Owned: only the owner (and its owners) are blocked. Without an owner
    // the other windows stay usable.
    box->setWindowModality(ownerWin ? Qt::WindowModal : Qt::NonModal);
    // A diskette prompt blocks the window behind it, so the box itself
    // offers the drives' media on a right-click.
    // A prompt for a medium offers a button that inserts one (the box stays
    // open), and its detail follows the drive map while it is open.
    if (const char letter = request.mediumDrive) {
        auto* insert = new QPushButton(QStringLiteral("&Insert into %1:...").arg(QChar(letter)), box);
        insert->setObjectName(QStringLiteral("insertMedium"));
        insert->setAutoDefault(false);
        layInsertButton(*box);
        QObject::connect(insert, &QPushButton::clicked, box, [box, letter] { insertFromChooser(box, letter); });
    }
    if (request.detailNow) {
        auto* follow = new QTimer(box);
        auto seen = std::make_shared<std::uint64_t>(platform::Host::current().drives.changes());
        QObject::connect(follow, &QTimer::timeout, box, [box, seen, detailNow = request.detailNow] {
            const std::uint64_t now = platform::Host::current().drives.changes();
            if (now == *seen) return;
            *seen = now;
            box->setDetailedText(qs(detailNow()));
            layInsertButton(*box);
        });
        follow->start(250);
    }
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(box, &QWidget::customContextMenuRequested, box, [box](const QPoint& at) {
        // On the heap: the box may go while its menu is open (its owner
        // closed), and the menu with it. The box is held meanwhile: answered
        // inside the menu's loop (type-ahead while its chooser closes), it
        // goes only once the menu's own handlers have returned.
        LoopHold hold(box);
        QPointer<QMenu> menu = new QMenu(box);
        if (addMediaItems(*menu, box)) menu->exec(box->mapToGlobal(at));
        delete menu.data();
    });
    // The keys of a window menu open it too (the Menu key arrives as a
    // context-menu event by itself), at the box's corner as in the windows.
    for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::ALT | Qt::Key_Space)}) {
        auto* shortcut = new QShortcut(keys, box);
        QObject::connect(shortcut, &QShortcut::activated, box,
                         [box] { emit box->customContextMenuRequested(QPoint(0, 0)); });
    }
    return box;
}

// What a box closed with button b (NoButton: closed otherwise) answers.
int boxAnswer(QMessageBox::StandardButton b, Buttons buttons) {
    switch (b) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Retry: return IDRETRY;
    default: break;
    }
    switch (buttons) {
    case Buttons::Ok: return IDOK;
    case Buttons::YesNo: return IDNO;
    default: return IDCANCEL;
    }
}

QMessageBox::StandardButton clickedOf(QMessageBox& box) {
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

}  // namespace

int QtBackend::messageBox(MessageBoxRequest request) {
    const Buttons buttons = request.buttons;
    if (!request.fromWorker()) {
        std::unique_ptr<QMessageBox> box(makeBox(request));
        QPointer<QMessageBox> guard(box.get());
        runDialogLoop(*box);
        if (!guard) {
            // The owner went, and the box with it.
            box.release();
            return boxAnswer(QMessageBox::NoButton, buttons);
        }
        return boxAnswer(clickedOf(*box), buttons);
    }
    QMessageBox* box = makeBox(request);
    auto answered = std::make_shared<bool>(false);
    std::function<void(int)> done = std::move(request.done);
    QObject::connect(box, &QDialog::finished, box, [box, buttons, done, answered](int) {
        if (*answered) return;
        *answered = true;
        done(boxAnswer(clickedOf(*box), buttons));
        disposeWhenIdle(box);
    });
    // A box whose owner closes goes with it; its worker still gets an answer.
    QObject::connect(box, &QObject::destroyed, [buttons, done, answered] {
        if (*answered) return;
        *answered = true;
        done(boxAnswer(QMessageBox::NoButton, buttons));
    });
    box->show();
    placeBox(*box);
    box->raise();
    box->activateWindow();
    return 0;
}

namespace {

QFileDialog* makeFileDialog(const OpenFileRequest& request) {
    DialogWindow* ownerWin = QtBackend::windowOf(request.owner);
    auto* fd = new QFileDialog(ownerWin);
    setUpChooser(*fd);
    fd->setWindowTitle(request.title.empty() ? QStringLiteral("Open") : qs(request.title));
    fd->setAcceptMode(QFileDialog::AcceptOpen);
    fd->setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const auto& [name, pattern] : request.filters) {
        QString p = qs(pattern);
        p.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(qs(name), p);
    }
    if (!filters.isEmpty()) {
        fd->setNameFilters(filters);
        const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size()));
        fd->selectNameFilter(filters[index - 1]);
    }
    if (!request.defaultExtension.empty()) fd->setDefaultSuffix(qs(request.defaultExtension));
    QString dir = QDir::currentPath();
    if (!request.initialDirectory.empty()) {
        const std::string host = platform::hostPath(request.initialDirectory);
        if (!host.empty() && QDir(qs(host)).exists()) dir = qs(host);
    }
    fd->setDirectory(dir);
    fd->setWindowModality(ownerWin ? Qt::WindowModal : Qt::NonModal);
    return fd;
}

bool chosenFile(QFileDialog& fd, int result, const OpenFileRequest& request, std::string& chosen) {
    if (result != QDialog::Accepted) return false;
    const QStringList files = fd.selectedFiles();
    if (files.isEmpty()) return false;
    if (request.pathMustExist && !QFileInfo(files.first()).absoluteDir().exists()) return false;
    chosen = files.first().toStdString();
    return true;
}

}  // namespace

bool QtBackend::openFile(const OpenFileRequest& request, std::string& chosen) {
    std::unique_ptr<QFileDialog> fd(makeFileDialog(request));
    QPointer<QFileDialog> guard(fd.get());
    const int result = runDialogLoop(*fd);
    if (!guard) {
        fd.release();
        return false;
    }
    return chosenFile(*fd, result, request, chosen);
}

void QtBackend::openFileForWorker(const OpenFileRequest& request, std::function<void(bool, const std::string&)> done) {
    QFileDialog* fd = makeFileDialog(request);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(fd, &QDialog::finished, fd, [fd, request, done, answered](int result) {
        if (*answered) return;
        *answered = true;
        std::string chosen;
        const bool ok = chosenFile(*fd, result, request, chosen);
        done(ok, chosen);
        fd->deleteLater();
    });
    QObject::connect(fd, &QObject::destroyed, [done, answered] {
        if (*answered) return;
        *answered = true;
        done(false, std::string());
    });
    fd->show();
    fd->raise();
    fd->activateWindow();
}

namespace {

// How long the desktop's opener has to fail for Help to say so: it hands the
// file to a viewer and ends, or shows it itself and ends with the viewer.
constexpr int kOpenerSettleMs = 5000;

void helpCannotBeShown(const std::string& file, const std::string& why) {
    std::string text = "The help file " + file + " cannot be shown: no program on this machine opens it";
    text += why.empty() ? "." : " (" + why + ").";
    text += "\nInstall a desktop viewer for it (xdg-open, from the package xdg-utils, and a text "
            "viewer), or read the file with any text editor.";
    MessageBoxRequest request;
    request.caption = loadString(kTitleString);
    request.text = text;
    request.icon = Icon::Information;
    std::unique_ptr<QMessageBox> box(makeBox(request));
    runDialogLoop(*box);
}

}  // namespace

void QtBackend::showHelp(const std::string& helpFile, int /*topic*/) {
    // The desktop's opener (xdg-open) shows the file; the file has no topics
    // a viewer could be told of. Where nothing can open it, or the opener
    // fails (it ends with a failure status when it finds no viewer), the
    // operator is told so instead of seeing nothing happen.
    const std::string host = platform::hostPath(helpFile);
    if (host.empty() || !QFileInfo::exists(qs(host))) return;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        helpCannotBeShown(host, {});
        return;
    }
    auto* open = new QProcess(qApp);
    open->setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer since;
    since.start();
    QObject::connect(open, &QProcess::finished, open, [open, host, since](int code, QProcess::ExitStatus status) {
        open->deleteLater();
        const bool failed = status != QProcess::NormalExit || code != 0;
        if (!failed || since.elapsed() > kOpenerSettleMs) return;
        helpCannotBeShown(host, status != QProcess::NormalExit ? "xdg-open ended abnormally"
                                                                : "xdg-open ended with exit status " + std::to_string(code));
    });
    QObject::connect(open, &QProcess::errorOccurred, open, [open, host](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        open->deleteLater();
        helpCannotBeShown(host, "xdg-open cannot be started");
    });
    open->start(opener, {qs(host)});
}

bool QtBackend::helpViewerMissing() {
    // Qt opens files on this desktop through xdg-open.
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
}

void QtBackend::quitHelp() {
    // The viewer is a program of the desktop's own; it is not ours to close.
}

void QtBackend::sleepMs(unsigned ms) {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The interface thread sleeps as asked, but shows what it has set
        // so far first.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->repaint();
    }
    QThread::msleep(ms);
}

void QtBackend::runUntil(const std::function<bool()>& done) {
    // done() may turn true without an event (a worker's thread ending), so a
    // short tick keeps the loop looking.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        runPostedWork();
        if (done()) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void QtBackend::wake() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [] { runPostedWork(); }, Qt::QueuedConnection);
}

}  // namespace ui::qt

#include "ui/qt/MediaMenu.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/blankdiskette.h"
#include "platform/host.h"
#include "ui/framework.h"
#include "ui/qt/DialogWindow.h"
#include "ui/qt/FileChooser.h"
#include "ui/qt/LoopHold.h"

namespace ui::qt {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The folder that "Use this folder" takes: one selected in the list, else a
// folder name typed into the name field, else the folder shown. An operator
// who picks a CD's folder with one click and presses the button means that
// folder, not the one around it.
QString folderOf(QFileDialog& fd) {
    const QDir shown = fd.directory();
    for (QAbstractItemView* view : fd.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->selectionModel() || !qobject_cast<QFileSystemModel*>(view->model())) continue;
        for (const QModelIndex& i : view->selectionModel()->selectedRows()) {
            const QFileInfo f(i.data(QFileSystemModel::FilePathRole).toString());
            if (f.isDir()) return f.absoluteFilePath();
        }
    }
    if (auto* name = fd.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const QString typed = name->text().trimmed();
        if (!typed.isEmpty()) {
            const QFileInfo f(shown.absoluteFilePath(typed));
            if (f.isDir()) return f.absoluteFilePath();
        }
    }
    return shown.absolutePath();
}

}  // namespace

std::string mediumName(char letter) {
    platform::DriveEntry e = platform::Host::current().drives.get(letter);
    if (e.target.empty()) return "no medium";
    if (e.isDevice && e.target.rfind("/dev/", 0) == 0) return e.target;
    return QFileInfo(qs(e.target)).fileName().toStdString();
}

bool chooseMedium(QWidget* parent, char letter, std::string& chosen) {
    platform::DriveEntry e = platform::Host::current().drives.get(letter);
    const bool cd = e.kind == platform::DriveKind::CdRom;
    // The window the chooser is opened from (a box, a window or the menu of
    // one) stays while the chooser's loop runs.
    LoopHold hold(parent);
    // On the heap: the window it belongs to may go while it is open (a
    // worker's prompt ended), and the chooser with it.
    QPointer<QFileDialog> guard = new QFileDialog(parent);
    QFileDialog& fd = *guard;
    setUpChooser(fd);
    // Opened from a window that may sit under a prompt kept on top (Step 1's
    // CD prompt), the chooser must not open behind that prompt.
    fd.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    fd.setWindowTitle(QStringLiteral("Insert into %1:").arg(QChar(letter)));
    fd.setAcceptMode(QFileDialog::AcceptOpen);
    fd.setFileMode(QFileDialog::ExistingFile);
    fd.setNameFilters(
        cd ? QStringList{QStringLiteral("Disc images (*.iso)"), QStringLiteral("All files (*)")}
           : QStringList{QStringLiteral("Diskette images (*.img *.ima *.vfd *.flp)"), QStringLiteral("All files (*)")});
    // Start where the current medium is, else in the working directory.
    QString start = QDir::currentPath();
    if (!e.target.empty() && !e.isDevice) start = QFileInfo(qs(e.target)).absolutePath();
    fd.setDirectory(start);
    QString folder;
    if (cd) {
        // A CD may also be a folder holding its contents.
        auto* useFolder = new QPushButton(QStringLiteral("Use this &folder"), &fd);
        useFolder->setObjectName(QStringLiteral("useFolder"));
        QObject::connect(useFolder, &QPushButton::clicked, &fd, [&fd, &folder] {
            folder = folderOf(fd);
            fd.reject();
        });
        // Beside Open and Cancel: a row under the name field would lie under
        // the completion list that typing there opens.
        if (auto* box = fd.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            box->addButton(useFolder, QDialogButtonBox::ActionRole);
        else if (auto* grid = qobject_cast<QGridLayout*>(fd.layout()))
            grid->addWidget(useFolder, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
    }
    const int r = fd.exec();
    if (!guard) return false;
    const QStringList files = fd.selectedFiles();
    delete guard.data();
    if (!folder.isEmpty()) {
        chosen = folder.toStdString();
        return true;
    }
    if (r != QDialog::Accepted || files.isEmpty()) return false;
    chosen = files.first().toStdString();
    return true;
}

bool newBlankImage(QWidget* parent, char letter) {
    platform::DriveEntry e = platform::Host::current().drives.get(letter);
    if (e.kind != platform::DriveKind::Diskette) return false;
    LoopHold hold(parent);
    // On the heap, as the Insert chooser: the window it belongs to may go
    // while it is open, and the chooser with it.
    QPointer<QFileDialog> guard = new QFileDialog(parent);
    QFileDialog& fd = *guard;
    setUpChooser(fd);
    fd.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    fd.setWindowTitle(QStringLiteral("New blank diskette image for %1:").arg(QChar(letter)));
    fd.setAcceptMode(QFileDialog::AcceptSave);
    fd.setFileMode(QFileDialog::AnyFile);
    fd.setDefaultSuffix(QStringLiteral("img"));
    fd.setNameFilters({QStringLiteral("Diskette images (*.img *.ima *.vfd *.flp)"), QStringLiteral("All files (*)")});
    QString start = QDir::currentPath();
    if (!e.target.empty() && !e.isDevice) start = QFileInfo(qs(e.target)).absolutePath();
    fd.setDirectory(start);
    const int r = fd.exec();
    if (!guard) return false;
    const QStringList files = fd.selectedFiles();
    delete guard.data();
    if (r != QDialog::Accepted || files.isEmpty()) return false;
    const std::string path = files.first().toStdString();
    // The dialog asked before it accepted an existing file.
    const bool replace = QFileInfo::exists(qs(path));
    std::string problem;
    if (!platform::diskette::makeBlankImage(path, replace, problem)) {
        ui::messageBox(nullptr, "The blank diskette image cannot be made: " + problem + ".",
                       ui::loadString(ui::kTitleString), ui::Icon::Exclamation);
        return false;
    }
    return platform::Host::current().drives.insertMedium(letter, path);
}

bool insertFromChooser(QWidget* parent, char letter) {
    QPointer<QWidget> window(parent);
    std::string path;
    if (!chooseMedium(parent, letter, path)) return false;
    platform::Host::current().drives.insertMedium(letter, path);
    if (!window) return true;
    if (auto* box = qobject_cast<QMessageBox*>(window.data())) {
        box->activateWindow();
        if (QPushButton* b = box->defaultButton()) b->setFocus(Qt::OtherFocusReason);
    } else if (auto* dw = dynamic_cast<DialogWindow*>(window.data())) {
        dw->focusDefaultButton();
    }
    return true;
}

bool addMediaItems(QMenu& menu, QWidget* parent) {
    bool any = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        platform::DriveEntry e = platform::Host::current().drives.get(letter);
        if (e.kind != platform::DriveKind::Diskette && e.kind != platform::DriveKind::CdRom) continue;
        if (!any) menu.addSeparator();
        any = true;
        const QString drive = QStringLiteral("%1:").arg(QChar(letter));
        const QString medium = qs(mediumName(letter));
        QAction* insert = menu.addAction(QStringLiteral("Insert into %1...").arg(drive));
        insert->setData(QStringLiteral("insert %1").arg(drive));
        QObject::connect(insert, &QAction::triggered, parent, [parent, letter] { insertFromChooser(parent, letter); });
        if (e.kind == platform::DriveKind::Diskette) {
            QAction* blank = menu.addAction(QStringLiteral("New blank diskette image..."));
            blank->setData(QStringLiteral("new-image %1").arg(drive));
            QObject::connect(blank, &QAction::triggered, parent, [parent, letter] { newBlankImage(parent, letter); });
        }
        QAction* eject = menu.addAction(QStringLiteral("Eject %1 (%2)").arg(drive, medium));
        eject->setData(QStringLiteral("eject %1").arg(drive));
        eject->setEnabled(!e.target.empty());
        QObject::connect(eject, &QAction::triggered, parent,
                         [letter] { platform::Host::current().drives.insertMedium(letter, ""); });
    }
    return any;
}

}  // namespace ui::qt

/*
 * Settles which directory the program works in and makes it the process's current directory, so
 * relative paths resolve there afterwards. The candidates are tried in order: the folder named in
 * the environment, the current directory, the folder remembered from an earlier run, and last the
 * operator's own choice. Apart from the environment's folder, which is entered without a look at
 * its contents, a candidate counts only when it holds both templates. Only a folder picked in the
 * chooser is written to the remembered file.
 */
#include "ui/qt/ServerFolder.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <cstdio>

#include "ui/qt/FileChooser.h"

namespace ui::qt {

const char* const kServerFolderFiles[2] = {"client.tpl", "server.tpl"};

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool holdsTemplates(const QString& folder) { return missingTemplates(folder.toStdString()).empty(); }

// Shows w in the middle of the screen, as the programs' windows are: placed
// once it is shown, when its size (and its frame's) is known.
void showCentred(QWidget& w) {
    w.show();
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    QRect g = w.frameGeometry();
    g.moveCenter(s->availableGeometry().center());
    w.move(g.topLeft());
}

bool enter(const QString& folder) { return !folder.isEmpty() && QDir::setCurrent(folder); }

// Failure is silent: the folder is in use for this run anyway, and a later run can ask again.
// QSaveFile replaces the old file only at commit, so an interrupted write leaves the previous
// folder readable.
void remember(const QString& folder) {
    const QString file = qs(rememberedServerFolderFile());
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(folder.toUtf8() + '\n');
    out.commit();
}

// Gives an empty string when nothing was saved yet; trimming drops the newline that remember()
// adds.
QString remembered() {
    QFile in(qs(rememberedServerFolderFile()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(in.readLine()).trimmed();
}

// The box that says what the folder lacks; true when the operator chooses
// to pick the server's folder.
bool askToChoose(const std::string& programName, const QString& folder) {
    QMessageBox box;
    box.setWindowTitle(qs(programName));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(qs(programName + " works in the installation server's folder, where the templates are kept. The "
                                 "folder " +
                   QDir::toNativeSeparators(folder).toStdString() + " holds no templates: " +
                   missingTemplates(folder.toStdString()) + " missing.\n\nChoose the server's folder?"));
    QPushButton* choose = box.addButton(QStringLiteral("&Choose folder..."), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Stay &here"), QMessageBox::RejectRole);
    box.setDefaultButton(choose);
    showCentred(box);
    box.exec();
    // Closing the box without pressing a button counts as staying.
    return box.clickedButton() == choose;
}

QString chooseFolder(const QString& start) {
    QFileDialog fd;
    setUpChooser(fd);
    fd.setWindowTitle(QStringLiteral("The server's folder"));
    fd.setFileMode(QFileDialog::Directory);
    fd.setOption(QFileDialog::ShowDirsOnly, true);
    fd.setDirectory(start);
    showCentred(fd);
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return {};
    return fd.selectedFiles().first();
}

}  // namespace

std::string missingTemplates(const std::string& folder) {
    const QStringList names = QDir(qs(folder)).entryList(QDir::Files | QDir::Readable);
    std::string missing;
    int count = 0;
    for (const char* f : kServerFolderFiles) {
        bool found = false;
        for (const QString& n : names) found = found || n.compare(QLatin1String(f), Qt::CaseInsensitive) == 0;
        if (found) continue;
        if (count++) missing += " and ";
        missing += f;
    }
    if (count) missing += count == 1 ? " is" : " are";
    return missing;
}

std::string rememberedServerFolderFile() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as it would make the file's place depend on the current
    // directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return (config + QStringLiteral("/vellox/server-folder")).toStdString();
}

std::string enterServerFolder(const std::string& programName) {
    const QString named = qEnvironmentVariable("VELLOX_SERVER_FOLDER");
    if (!named.isEmpty()) {
        // Asking for the current path after entering gives an absolute path even when the variable
        // holds a relative one.
        if (enter(named)) return QDir::currentPath().toStdString();
        std::fprintf(stderr, "%s: the server folder %s (VELLOX_SERVER_FOLDER) cannot be entered\n",
                     programName.c_str(), qPrintable(named));
    }
    QString here = QDir::currentPath();
    if (holdsTemplates(here)) return here.toStdString();
    const QString before = remembered();
    // The templates are checked before entering, so a remembered folder that has lost them leaves
    // the current directory alone.
    if (holdsTemplates(before) && enter(before)) return QDir::currentPath().toStdString();
    QString asked = here;
    while (askToChoose(programName, asked)) {
        const QString chosen = chooseFolder(before.isEmpty() ? QDir::homePath() : before);
        if (chosen.isEmpty()) break;
        if (holdsTemplates(chosen) && enter(chosen)) {
            remember(QDir::currentPath());
            return QDir::currentPath().toStdString();
        }
        asked = chosen;
    }
    // Reached by staying or by cancelling the chooser; the current directory is still the one the
    // program started in.
    return QDir::currentPath().toStdString();
}

}  // namespace ui::qt

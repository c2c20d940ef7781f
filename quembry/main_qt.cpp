// Quembry on the desktop: the Qt interface and the host of the working
// directory. Quembry takes nothing from its command line.
#include <QApplication>

#include "platform/host.h"
#include "quembry/QuembryMain.h"
#include "ui/qt/ProgramIcon.h"
#include "ui/qt/QtBackend.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quembry"));
    QApplication::setWindowIcon(ui::qt::programIcon());

    platform::Host host;
    host.drives = platform::DriveMap::load("vellox-drives.ini");
    platform::ScopedHost installed(host);

    ui::qt::QtBackend backend;
    ui::installBackend(&backend);
    const int status = runQuembry();
    return status;
}

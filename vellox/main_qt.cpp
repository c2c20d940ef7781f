// Vellox on the desktop: the Qt interface, the host with the drive map of
// the working directory, and the command line's argument text.
#include <QApplication>
#include <string>

#include "platform/host.h"
#include "ui/qt/ProgramIcon.h"
#include "ui/qt/QtBackend.h"
#include "vellox/app/VelloxMain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellox"));
    QApplication::setWindowIcon(ui::qt::programIcon());

    platform::Host host;
    host.drives = platform::DriveMap::load("vellox-drives.ini");
    platform::ScopedHost installed(host);

    ui::qt::QtBackend backend;
    ui::installBackend(&backend);

    // The whole argument text is one profile path: the words the shell split
    // it into are joined again with single blanks.
    std::string argumentText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) argumentText += ' ';
        argumentText += argv[i];
    }
    const int status = runVellox(argumentText);
    return status;
}

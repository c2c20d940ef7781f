// The main of a program on the desktop.
#include "ui/qt/DesktopMain.h"

#include <QApplication>

#include "platform/host.h"
#include "ui/backend.h"
#include "ui/qt/ProgramIcon.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/ServerFolder.h"

namespace ui::qt {

int desktopMain(int& argc, char** argv, const char* applicationName,
                const std::function<int(const std::string& argumentText)>& program) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(applicationName));
    QApplication::setWindowIcon(programIcon());

    // The server's folder first: the drive map and every file the program
    // reads are found there.
    enterServerFolder(applicationName);

    platform::Host host;
    host.drives = platform::DriveMap::load("vellox-drives.ini");
    platform::ScopedHost installed(host);

    QtBackend backend;
    installBackend(&backend);

    // The whole argument text is one profile path: the words the shell split
    // it into are joined again with single blanks.
    std::string argumentText;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) argumentText += ' ';
        argumentText += argv[i];
    }
    const int status = program(argumentText);
    installBackend(nullptr);
    return status;
}

}  // namespace ui::qt

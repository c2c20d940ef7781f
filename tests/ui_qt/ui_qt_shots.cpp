// Renders every window of both programs, as each opens before its own
// initialisation fills it, to PNG files: ui_qt_shots OUTDIR.
// Run it under a real display (Xvfb) or on the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "tests/ui_qt/ProgramWindows.h"
#include "tests/ui_qt/QtTestSupport.h"
#include "ui/qt/DialogWindow.h"
#include "ui/qt/QtBackend.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_qt_shots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    ui::qt::QtBackend backend;
    ui::installBackend(&backend);
    int failed = 0;
    for (const ProgramWindow& pw : programWindows()) {
        auto t = ui::qt::buildForTest(pw.resource);
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/%2.png").arg(out, QString::fromStdString(pw.name));
        if (!t->window().grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failed;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return failed ? 1 : 0;
}

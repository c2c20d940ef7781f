// Renders every window of both programs, as each opens before its own
// initialisation fills it, to PNG files: ui_qt_shots OUTDIR.
// Run it under a real display (Xvfb) or on the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ui/qt/DialogWindow.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtTestSupport.h"

#if __has_include("vellox/app/CStepDlg.h")
#include "vellox/app/CStepDlg.h"
#define VX_HAVE_STEP
#endif
#if __has_include("vellox/app/CAboutDlg.h")
#include "vellox/app/CAboutDlg.h"
#define VX_HAVE_ABOUT
#endif
#if __has_include("vellox/diskettes/CClientDiskDlg.h")
#include "vellox/diskettes/CClientDiskDlg.h"
#define VX_HAVE_CLIENTDISK
#endif
#if __has_include("vellox/diskettes/CServerDiskDlg.h")
#include "vellox/diskettes/CServerDiskDlg.h"
#define VX_HAVE_SERVERDISK
#endif
#if __has_include("vellox/plan/CMissingImagesDlg.h")
#include "vellox/plan/CMissingImagesDlg.h"
#define VX_HAVE_MISSING
#endif
#if __has_include("vellox/images/CBuildImagesDlg.h")
#include "vellox/images/CBuildImagesDlg.h"
#define VX_HAVE_BUILD
#endif
#if __has_include("vellox/images/CMediaPromptDlg.h")
#include "vellox/images/CMediaPromptDlg.h"
#define VX_HAVE_MEDIA_PROMPT
#endif
#if __has_include("vellox/images/CMediaNoticeDlg.h")
#include "vellox/images/CMediaNoticeDlg.h"
#define VX_HAVE_MEDIA_NOTICE
#endif
#if __has_include("vellox/install/CInstallDriverDlg.h")
#include "vellox/install/CInstallDriverDlg.h"
#define VX_HAVE_DRIVER
#endif
#if __has_include("vellox/install/CInstallServerDlg.h")
#include "vellox/install/CInstallServerDlg.h"
#define VX_HAVE_INSTALL
#endif
#if __has_include("quembry/CAddAppDlg.h")
#include "quembry/CAddAppDlg.h"
#define VX_HAVE_ADDAPP
#endif

namespace {

std::vector<std::pair<std::string, ui::DialogResource>> resources() {
    std::vector<std::pair<std::string, ui::DialogResource>> all;
#ifdef VX_HAVE_STEP
    all.emplace_back("vellox-step", CStepDlg::resource());
#endif
#ifdef VX_HAVE_ABOUT
    all.emplace_back("vellox-about", CAboutDlg::resource());
#endif
#ifdef VX_HAVE_BUILD
    all.emplace_back("vellox-build-images", CBuildImagesDlg::resource());
#endif
#ifdef VX_HAVE_MEDIA_PROMPT
    all.emplace_back("vellox-media-prompt", CMediaPromptDlg::resource());
#endif
#ifdef VX_HAVE_MEDIA_NOTICE
    all.emplace_back("vellox-media-notice", CMediaNoticeDlg::resource());
#endif
#ifdef VX_HAVE_CLIENTDISK
    all.emplace_back("vellox-client-diskette", CClientDiskDlg::resource());
#endif
#ifdef VX_HAVE_SERVERDISK
    all.emplace_back("vellox-server-diskette", CServerDiskDlg::resource());
#endif
#ifdef VX_HAVE_MISSING
    all.emplace_back("vellox-missing-images", CMissingImagesDlg::resource());
#endif
#ifdef VX_HAVE_ADDAPP
    all.emplace_back("quembry-add-application", CAddAppDlg::resource());
#endif
    return all;
}

}  // namespace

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
    for (const auto& [name, res] : resources()) {
        auto t = ui::qt::buildForTest(res);
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/%2.png").arg(out, QString::fromStdString(name));
        if (!t->window().grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failed;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return failed ? 1 : 0;
}

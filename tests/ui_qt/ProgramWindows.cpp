#include "tests/ui_qt/ProgramWindows.h"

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
#if __has_include("vellox/report/CMissingImagesDlg.h")
#include "vellox/report/CMissingImagesDlg.h"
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
#if __has_include("vellox/install/CStartInstallDlg.h")
#include "vellox/install/CStartInstallDlg.h"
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

std::vector<ProgramWindow> programWindows() {
    std::vector<ProgramWindow> all;
#ifdef VX_HAVE_STEP
    all.push_back(ProgramWindow{"vellox-step", CStepDlg::resource()});
#endif
#ifdef VX_HAVE_ABOUT
    all.push_back(ProgramWindow{"vellox-about", CAboutDlg::resource()});
#endif
#ifdef VX_HAVE_BUILD
    all.push_back(ProgramWindow{"vellox-build-images", CBuildImagesDlg::resource()});
#endif
#ifdef VX_HAVE_MEDIA_PROMPT
    all.push_back(ProgramWindow{"vellox-media-prompt", CMediaPromptDlg::resource()});
#endif
#ifdef VX_HAVE_MEDIA_NOTICE
    all.push_back(ProgramWindow{"vellox-media-notice", CMediaNoticeDlg::resource()});
#endif
#ifdef VX_HAVE_CLIENTDISK
    all.push_back(ProgramWindow{"vellox-client-diskette", CClientDiskDlg::resource()});
#endif
#ifdef VX_HAVE_SERVERDISK
    all.push_back(ProgramWindow{"vellox-server-diskette", CServerDiskDlg::resource()});
#endif
#ifdef VX_HAVE_MISSING
    all.push_back(ProgramWindow{"vellox-missing-images", CMissingImagesDlg::resource()});
#endif
#ifdef VX_HAVE_INSTALL
    all.push_back(ProgramWindow{"vellox-install-server", CInstallServerDlg::resource()});
#endif
#ifdef VX_HAVE_DRIVER
    all.push_back(ProgramWindow{"vellox-start-install", CStartInstallDlg::resource()});
#endif
#ifdef VX_HAVE_ADDAPP
    all.push_back(ProgramWindow{"quembry-add-application", CAddAppDlg::resource()});
#endif
    return all;
}

/*
 * Builds a fresh list on each call by asking each dialog class for its resource through a static
 * function, so no dialog object has to exist first.
 */
#include "tests/ui_qt/ProgramWindows.h"

#include "quembry/CAddAppDlg.h"
#include "vellox/app/CAboutDlg.h"
#include "vellox/app/CStepDlg.h"
#include "vellox/diskettes/CClientDiskDlg.h"
#include "vellox/diskettes/CServerDiskDlg.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/images/CMediaNoticeDlg.h"
#include "vellox/images/CMediaPromptDlg.h"
#include "vellox/install/CInstallServerDlg.h"
#include "vellox/install/CStartInstallDlg.h"
#include "vellox/report/CMissingImagesDlg.h"

// The list is kept by hand: a new dialog class needs its include above and a line here, or callers
// walking the list pass it by.
std::vector<ProgramWindow> programWindows() {
    std::vector<ProgramWindow> all;
    all.push_back(ProgramWindow{"vellox-step", CStepDlg::resource()});
    all.push_back(ProgramWindow{"vellox-about", CAboutDlg::resource()});
    all.push_back(ProgramWindow{"vellox-build-images", CBuildImagesDlg::resource()});
    all.push_back(ProgramWindow{"vellox-media-prompt", CMediaPromptDlg::resource()});
    all.push_back(ProgramWindow{"vellox-media-notice", CMediaNoticeDlg::resource()});
    all.push_back(ProgramWindow{"vellox-client-diskette", CClientDiskDlg::resource()});
    all.push_back(ProgramWindow{"vellox-server-diskette", CServerDiskDlg::resource()});
    all.push_back(ProgramWindow{"vellox-missing-images", CMissingImagesDlg::resource()});
    all.push_back(ProgramWindow{"vellox-install-server", CInstallServerDlg::resource()});
    all.push_back(ProgramWindow{"vellox-start-install", CStartInstallDlg::resource()});
    // The prefix names the program, which keeps entries apart should both programs have a dialog
    // of the same name.
    all.push_back(ProgramWindow{"quembry-add-application", CAddAppDlg::resource()});
    // Returned by value, so a caller may change its list without affecting later calls.
    return all;
}

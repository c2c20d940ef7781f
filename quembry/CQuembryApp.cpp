#include "quembry/CQuembryApp.h"

#include "quembry/CAddAppDlg.h"

CQuembryApp& theQuembryApp() {
    static CQuembryApp app;
    return app;
}

bool CQuembryApp::InitInstance() {
    helpFilePath = ".\\rezazor.hlp";
    CAddAppDlg dlg(nullptr);
    mainDialog = &dlg;
    dlg.doModal();  // everything is written inside its OK command
    mainDialog = nullptr;
    return false;
}

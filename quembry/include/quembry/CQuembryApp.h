// Quembry's application object: the help file and the one dialog.
#pragma once

#include <string>

class CAddAppDlg;

class CQuembryApp {
public:
    // Start-up: runs the dialog modally; the program ends when it closes,
    // whatever closed it. Returns false in every case.
    bool InitInstance();

    std::string helpFilePath;
    CAddAppDlg* mainDialog = nullptr;
};

// The one application object of the process.
CQuembryApp& theQuembryApp();

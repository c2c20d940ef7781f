// Vellox behind either backend.
#include "vellox/app/VelloxMain.h"

#include "ui/framework.h"
#include "vellox/app/CAboutDlg.h"
#include "vellox/app/CStepDlg.h"
#include "vellox/session/CVelloxApp.h"
#include "vellox/session/VelloxStrings.h"

namespace {

// The window lives on the stack, and doModal returns only once it has closed, so the session is
// blocked here meanwhile.
void openStepWindow(CVelloxApp& app) {
    CStepDlg dlg(app);
    dlg.doModal();
}

struct VelloxProgram {
    // The session opens its main window through this hook and so needs no knowledge of CStepDlg.
    VelloxProgram() { app.showStepWindow = openStepWindow; }
    CVelloxApp app;
};

}  // namespace

// Built on the first call and then shared by later ones.
CVelloxApp& theApp() {
    static VelloxProgram program;
    return program.app;
}

int runVellox(const std::string& argumentText) {
    // The string table and the about handler are set before InitInstance, which may already open
    // windows.
    ui::setStringTable(velloxString);
    ui::setAboutHandler([](ui::Dialog& from) {
        CAboutDlg about(&from);
        about.doModal();
    });
    CVelloxApp& app = theApp();
    app.InitInstance(argumentText);  // false in every case: the program ends
    app.ExitInstance();
    return 0;
}

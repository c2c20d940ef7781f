// Vellox behind either backend.
#include "vellox/app/VelloxMain.h"

#include "ui/framework.h"
#include "vellox/app/CAboutDlg.h"
#include "vellox/app/CVelloxApp.h"
#include "vellox/app/VelloxStrings.h"

int runVellox(const std::string& argumentText) {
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

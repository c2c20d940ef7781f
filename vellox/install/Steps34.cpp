/*
 * Carries out the last two steps of the step window. Step 3 is a chain of checks, from this
 * computer's name to the images on the disk, and the first one that fails ends the step, so the
 * install window opens only after all have passed. Step 4 shows the start window and turns its
 * result into a yes or no for the caller.
 */
#include "vellox/install/Steps34.h"

#include <string>

#include "platform/files.h"
#include "platform/system.h"
#include "ui/framework.h"
#include "vellox/install/CInstallServerDlg.h"
#include "vellox/install/CStartInstallDlg.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/profile/ServerApps.h"
#include "vellox/report/CMissingImagesDlg.h"
#include "vellox/session/CVelloxApp.h"
#include "vellox/session/globals.h"

void runStep3(CVelloxApp& app, ui::Dialog* parent) {
    // Without a plan there is nothing to check against; the step ends without a box.
    if (app.plan() == nullptr) return;
    CImagePlan& plan = *app.plan();
    std::string self;
    if (!platform::system::computerName(self)) {
        ui::stringBox(parent, 1128, ui::Icon::Error);
        return;
    }
    const int server = findServerEntry(app.profilePath(), self);
    if (server == 0) {
        ui::stringBox(parent, 1128, ui::Icon::Error);
        return;
    }
    char serverDir[kPathSize];
    CInfo::GetIndexedName("Server", static_cast<unsigned>(server), serverDir);
    // The installation log stops everything else, even a missing list.
    if (plan.serverInstallLogged(serverDir)) {
        ui::stringBox(parent, 1129, ui::Icon::Exclamation);
        return;
    }
    char data[kPathSize];
    app.serverInfo.GetDirectory(17, data);
    std::string list = std::string(data) + "\\" + shortProfileDirName(data, app.profileName().c_str()) + "\\" +
                       serverDir + "\\" + serverDir + ".ini";
    if (list.size() > kPathSize - 1) list.resize(kPathSize - 1);
    // Tested before serverHasApplications, so that an unreadable list gets box 57345 and not 1130,
    // the box for a list without applications.
    if (!platform::files::canOpenForReading(list)) {
        ui::stringBox(parent, 57345, ui::Icon::Error);
        return;
    }
    if (!serverHasApplications(list.c_str())) {
        ui::stringBox(parent, 1130, ui::Icon::Exclamation);
        return;
    }
    if (!plan.serverImagesAvailable(server)) {
        // The report's mode and server number travel in globals, so both are set before the report
        // window is built.
        reportServerMode = 1;
        reportServerNumber = server;
        CMissingImagesDlg report(parent, app.serverInfo, app.clientInfo, plan, app.profilePath());
        report.doModal();
        return;
    }
    CInstallServerDlg dlg(parent, app.profilePath(), app.profileName(), app.serverInfo);
    dlg.run();
}

bool runStep4(CVelloxApp& app, ui::Dialog* parent) {
    CStartInstallDlg dlg(parent, app.profilePath());
    return dlg.doModal() == ui::IDOK;
}

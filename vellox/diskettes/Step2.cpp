/*
 * Opens the Step 2 windows one after another: one for each server section not named after this
 * computer, then one for each client. Both loops count from 1 up to a number read from the profile
 * and clear the shared skipRemaining before their first window, so a skip among the servers does
 * not carry over to the clients.
 */
#include "vellox/diskettes/Step2.h"

#include <string>

#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"
#include "ui/framework.h"
#include "vellox/diskettes/CClientDiskDlg.h"
#include "vellox/diskettes/CServerDiskDlg.h"
#include "vellox/profile/CZpf.h"
#include "vellox/session/CVelloxApp.h"
#include "vellox/session/globals.h"

namespace {

// A missing key falls back to 0, and the loops then open no window.
int generalCount(const std::string& profilePath, unsigned keyId) {
    char general[kPathSize];
    char key[kPathSize];
    CZpf::myLoadString(201, general);
    CZpf::myLoadString(keyId, key);
    return platform::profile::readInt(profilePath, general, key, 0);
}

}  // namespace

bool runServerDiskLoop(CVelloxApp& app, ui::Dialog* parent) {
    std::string self;
    if (!platform::system::computerName(self)) self.clear();
    const int servers = generalCount(app.profilePath(), 212);
    const int clients = generalCount(app.profilePath(), 213);
    skipRemaining = 0;

    char section[kPathSize];
    char key[kPathSize];
    CZpf::myLoadString(202, key);
    for (int i = 1; i <= servers; ++i) {
        CInfo::GetIndexedName("Server.", static_cast<unsigned>(i), section);
        std::string name = platform::profile::readString(app.profilePath(), section, key, "", kPathSize);
        if (platform::text::equalsNoCase(name, self)) {
            // This computer's applications are Step 3's.
            if (servers == 1 && clients == 0) {
                ui::stringBox(parent, 1110, ui::Icon::Exclamation);
                return false;
            }
            continue;
        }
        // Tested after the check for this computer and before a further window is made. Leaving
        // here still returns true, so the client loop follows.
        if (skipRemaining) break;
        CServerDiskDlg dlg(i, parent, app.profileName(), app.serverInfo, app.profilePath());
        dlg.doModal();
    }
    return true;
}

void runClientDiskLoop(CVelloxApp& app, ui::Dialog* parent) {
    const int clients = generalCount(app.profilePath(), 213);
    skipRemaining = 0;
    for (int j = 1; j <= clients && !skipRemaining; ++j) {
        CClientDiskDlg dlg(j, parent, app.profilePath(), app.clientInfo);
        dlg.doModal();
    }
}

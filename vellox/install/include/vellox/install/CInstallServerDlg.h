// The install window of Step 3 (dialog 303): runs this server's installation
// batch file in a console window of its own.
#pragma once

#include <string>

#include "common/template/CInfo.h"
#include "ui/dialog.h"

class CInstallServerDlg : public ui::Dialog {
public:
    // Takes the profile and the server template of the application object;
    // reads this computer's name (the box "current server name error" when
    // the system cannot report it).
    CInstallServerDlg(ui::Dialog* parent, std::string profilePath, std::string profileName, CInfo& serverInfo);
    static ui::DialogResource resource();

    enum : int { kInstall = ui::IDOK, kTitle = 1000 };

    // Shows the window modally; without a computer name it is never shown
    // and the result is OK. The step window does not use the result.
    int run();

    bool onInitDialog() override;
    void onOK() override;  // Install

    // This computer's name, at most 15 characters; empty when unknown.
    std::string computerName;
    const std::string profilePath;
    const std::string profileName;
    CInfo& serverInfo;

private:
    bool nameKnown_ = false;
};

// The number (from 1) of the first of the profile's servers whose name is
// computerName, compared without regard to case; 0 when there is none.
int findServerEntry(const std::string& profilePath, const std::string& computerName);

// The name under which the profile's output directory is reached from the
// command interpreter. Linux has no short names: the directory's own name
// serves, the part of "data\\profileName\\" after its last separator.
std::string shortProfileDirName(const char* dataDir, const char* profileName);

// The start window of Step 4 (dialog 304): starts Marrowby with the profile.
#pragma once

#include <string>

#include "ui/dialog.h"

class CStartInstallDlg : public ui::Dialog {
public:
    // Takes the current profile path of the application object.
    CStartInstallDlg(ui::Dialog* parent, std::string profilePath);
    static ui::DialogResource resource();

    enum : int { kStart = ui::IDOK };

    bool onInitDialog() override;
    void onOK() override;  // Start

    const std::string profilePath;
};

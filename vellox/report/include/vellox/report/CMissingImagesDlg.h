// The missing-images report (dialog 311): the images that stop the operator
// from going on, for the whole profile or for one server.
#pragma once

#include <string>

#include "common/template/CInfo.h"
#include "ui/dialog.h"

class CImagePlan;

class CMissingImagesDlg : public ui::Dialog {
public:
    CMissingImagesDlg(ui::Dialog* parent, CInfo& serverInfo, CInfo& clientInfo, CImagePlan& plan,
                      std::string profilePath);
    static ui::DialogResource resource();
    enum : int { kList = 1008 };

    // Fills the list for reportServerMode (0 whole profile, 1 server reportServerNumber).
    bool onInitDialog() override;

    CInfo& serverInfo;
    CInfo& clientInfo;
    CImagePlan& plan;
    const std::string profilePath;
};

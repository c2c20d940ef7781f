// Vellox's main window (dialog 308): the current profile, Browse, the four
// step commands and Exit.
#pragma once

#include <string>

#include "common/template/CInfo.h"
#include "ui/dialog.h"

class CImagePlan;
class CVelloxApp;

class CStepDlg : public ui::Dialog {
public:
    explicit CStepDlg(CVelloxApp& app, ui::Dialog* parent = nullptr);
    static ui::DialogResource resource();

    enum : int {
        kBrowse = 1003,
        kProfileField = 1001,
        kStep1 = 1010,
        kStep2 = 1011,
        kStep3 = 1002,
        kStep4 = 1013,
    };

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onCancel() override;  // Exit
    void onDestroy() override;

    // True when the output directory of the profile of that name holds an
    // entry ending in "1" (Ostrel has written at least Client1 or Server1).
    bool profileOutputExists(const std::string& profileName);

    // The current profile, the templates and the plan are the session's.
    CVelloxApp& app;
    int icon = 128;
    CInfo& serverInfo;
    char sectionName[kPathSize] = {};
    char keyName[kPathSize] = {};

private:
    void onBrowse();
    void onStep1();
    void onStep2();
    void onStep3();
    void onStep4();
    // Key string 209 of section string 201 of the profile, default 1.
    bool profileComplete(const std::string& profilePath);
    // Both tests of a profile; the message of the first that fails is shown.
    bool profileUsable(const std::string& profilePath, const std::string& profileName);
    void enableSteps(bool on);
    // The whole-profile report of what is missing.
    void showMissingImages(CImagePlan& plan);
};

// True when the file name's extension is "zpf" in any case.
bool hasProfileExtension(const std::string& path);

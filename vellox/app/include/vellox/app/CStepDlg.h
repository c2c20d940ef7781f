// Vellox's main window (dialog 308): the current profile, Browse, the four
// step commands and Exit.
#pragma once

#include "common/template/CInfo.h"
#include "ui/dialog.h"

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

    // True when the profile output directory holds an entry ending in "1"
    // (Ostrel has written at least Client1 or Server1).
    bool profileOutputExists();

    CVelloxApp& app;
    int icon = 128;
    char* profilePath;
    char* profileName;
    CInfo& serverInfo;
    char sectionName[kPathSize] = {};
    char keyName[kPathSize] = {};

private:
    void onBrowse();
    void onStep1();
    void onStep2();
    void onStep3();
    void onStep4();
    // Key string 209 of section string 201 of the current profile, default 1.
    bool profileComplete();
    void enableSteps(bool on);
    // The whole-profile report of what is missing.
    void showMissingImages();
};

// True when the file name's extension is "zpf" in any case.
bool hasProfileExtension(const std::string& path);

// Quembry's dialog (dialog 202): a locally added application's title, setup
// command and arguments, and the categories of the server and client
// templates it goes into.
#pragma once

#include <memory>
#include <string>

#include "common/template/CInfo.h"
#include "ui/dialog.h"

class CAddAppDlg : public ui::Dialog {
public:
    explicit CAddAppDlg(ui::Dialog* parent = nullptr);
    ~CAddAppDlg() override;
    static ui::DialogResource resource();

    enum : int {
        kServerCategoryList = 1005,
        kClientCategoryList = 1006,
        kServerBox = 1007,
        kClientBox = 1008,
        kTitle = 1012,
        kSetupCommand = 1013,
        kImageDirLabel = 1019,
        kSetupArguments = 1020,
    };

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onOK() override;
    void onHelp() override;
    void onDestroy() override;

    // Each list is enabled exactly while its box is checked.
    void applyEnablingRule();

    std::string title;
    std::string setupCommand;
    std::string setupArguments;
    std::unique_ptr<CInfo> serverTemplate;
    std::unique_ptr<CInfo> clientTemplate;

private:
    void fillCategories(int list, const CInfo& info);
    void fitImageDirLabel();
};

// The image directory as the label in front of the setup command shows it:
// a drive path longer than 25 characters is shortened, every other path is
// shown whole (leading blanks removed).
std::string shortenImagePath(const std::string& path);

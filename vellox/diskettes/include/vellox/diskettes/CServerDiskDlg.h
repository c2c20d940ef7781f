// The server application installation diskette window (dialog 307): one
// server's batch file and tag file onto a blank diskette in A:. All its work
// runs on the window's thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/template/CInfo.h"
#include "ui/dialog.h"

class CServerDiskDlg : public ui::Dialog {
public:
    // The profile and the server template of the application object.
    CServerDiskDlg(int serverIndex, ui::Dialog* parent, std::string profileName, CInfo& serverInfo,
                   std::string profilePath);
    static ui::DialogResource resource();

    enum : int {
        kCreate = ui::IDOK,
        kSkipThis = 1007,
        kSkipRemaining = ui::IDCANCEL,
        kTitle = 1009,
    };

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onOK() override;      // Create diskette
    void onCancel() override;  // Skip remaining servers

    // The server's computer name: key string 202 of its section "Server.<n>".
    std::string serverName() const;

    std::int32_t serverIndex;
    const std::string profileName;
    CInfo& serverInfo;
    const std::string profilePath;

private:
    void endWithNotice(unsigned notice);
    bool ending_ = false;  // a skip's notice is open
    void createDiskette();
    // False when the operator gave up (message 1112 shown).
    bool waitForBlankDiskette();
    bool copyFiles(const std::string& batchFile, const std::string& name);
};

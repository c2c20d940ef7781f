#include "vellox/install/CInstallServerDlg.h"

#include <algorithm>
#include <utility>

#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"
#include "ui/framework.h"
#include "vellox/install/InstallMessages.h"
#include "vellox/profile/CZpf.h"
#include "vellox/session/VelloxStrings.h"

int findServerEntry(const std::string& profilePath, const std::string& computerName) {
    CZpf zpf(profilePath.c_str());
    char general[kPathSize], servers[kPathSize], nameKey[kPathSize], section[kPathSize];
    zpf.getGeneral(general);
    zpf.getServers(servers);
    zpf.getComputerName(nameKey);
    // Servers past the last one with a section of its own have no name to match.
    const int count = std::min(platform::profile::readInt(profilePath, general, servers, 0),
                               platform::profile::highestIndexedSection(profilePath, "Server."));
    for (int i = 1; i <= count; ++i) {
        CInfo::GetIndexedName("Server.", static_cast<unsigned>(i), section);
        const std::string name = platform::profile::readString(profilePath, section, nameKey, "", kPathSize);
        if (platform::text::equalsNoCase(name, computerName)) return i;
    }
    return 0;
}

std::string shortProfileDirName(const char* dataDir, const char* profileName) {
    std::string dir = cutText(std::string(dataDir) + "\\" + profileName + "\\");
    // The closing backslash goes; what follows the last remaining separator
    // is the directory's name.
    dir.pop_back();
    return std::string(platform::dospath::fileNamePart(dir));
}

ui::DialogResource CInstallServerDlg::resource() {
    using ui::ControlKind;
    ui::DialogResource r;
    r.id = 303;
    r.caption = "Installing applications on this server";
    r.w = 276;
    r.h = 130;
    r.icon = 128;
    r.controls = {
        {kTitle, ControlKind::Static, "SVRNAME", 7, 7, 262, 20, 0, 0},
        {ui::kNoId, ControlKind::Static, "Do not do other work on this server while installing applications.", 7, 34,
         262, 10, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "To determine if other applications are running, press ALT+TAB to view the active tasks.  Hold down the "
         "ALT key while pressing the TAB key to move through the list.  Release the ALT key to make the selected "
         "window visible.",
         7, 50, 262, 40, 0, 0},
        {kInstall, ControlKind::DefaultButton, "&Install...", 101, 109, 52, 14, ui::kTabStop, 0},
        {ui::IDCANCEL, ControlKind::Button, "Cancel", 159, 109, 52, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 217, 109, 52, 14, ui::kTabStop, 0},
    };
    return r;
}

CInstallServerDlg::CInstallServerDlg(ui::Dialog* parent, std::string path, std::string name, CInfo& info)
    : ui::Dialog(resource(), parent), profilePath(std::move(path)), profileName(std::move(name)), serverInfo(info) {
    nameKnown_ = platform::system::computerName(computerName);
    if (!nameKnown_) {
        computerName.clear();
        ui::messageBox(parent, kServerNameError, ui::loadString(ui::kTitleString), ui::Icon::None);
    }
}

int CInstallServerDlg::run() {
    if (!nameKnown_) return ui::IDOK;
    return doModal();
}

bool CInstallServerDlg::onInitDialog() {
    const std::string about = velloxString(101);
    if (!about.empty()) addAboutMenuItem(about);
    setTextFitted(kTitle, ui::formatString(1148, computerName), "System", 14);
    return true;
}

void CInstallServerDlg::onOK() {
    const int server = findServerEntry(profilePath, computerName);
    if (server == 0) {
        // The profile no longer lists this computer: there is no server
        // directory to run.
        ui::stringBox(this, 1128, ui::Icon::Error);
        endDialog(ui::IDCANCEL);
        return;
    }
    char serverDir[kPathSize];
    CInfo::GetIndexedName("Server", static_cast<unsigned>(server), serverDir);
    char data[kPathSize];
    serverInfo.GetDirectory(17, data);
    const std::string shortName = shortProfileDirName(data, profileName.c_str());

    const std::string directory = cutText(std::string(data) + "\\" + shortName + "\\" + serverDir);
    if (!platform::files::directoryExists(directory)) {
        ui::stringBox(this, 57345, ui::Icon::Error);
        endDialog(ui::IDCANCEL);
        return;
    }
    const std::string batch = cutText(directory + "\\" + serverDir + ".bat");
    // The batch file is one argument of the console's argument vector; a
    // file that is not there would only flash an empty console.
    std::string why;
    if (!platform::files::canOpenForReading(batch) || !platform::process::openConsole(batch, &why)) {
        // Named as this computer's own file system names it.
        std::string shown = platform::hostPath(batch);
        if (shown.empty()) shown = batch;
        // The consoles tried and what each did, under "Show Details...".
        ui::messageBox(this, ui::formatText(kBatchStartFailed, shown), ui::loadString(ui::kTitleString),
                       ui::Icon::Error, ui::Buttons::Ok, why);
        return;  // the window stays open for another attempt
    }
    endDialog(ui::IDCANCEL);
}

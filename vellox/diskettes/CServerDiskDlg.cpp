/*
 * Writes one target server's application installation diskette in drive A:. The title shows the
 * server's name as read from the profile, and onOK starts createDiskette, which checks the
 * server's folder and application list, waits for an empty diskette and then copies. All of this
 * runs inside the call, with no worker thread, so the window stays open until the last box is
 * answered. Each ending here passes IDCANCEL, after success as well, so the dialog's result does
 * not tell whether a diskette was made; skipRemaining is set only by onCancel.
 */
#include "vellox/diskettes/CServerDiskDlg.h"

#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/mediumcheck.h"
#include "platform/profile.h"
#include "ui/framework.h"
#include "vellox/diskettes/DiskText.h"
#include "vellox/profile/CZpf.h"
#include "vellox/profile/ServerApps.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"

using ui::ControlKind;

namespace {

// What a box that asks for another diskette says once the drive changes.
std::string writableNow() { return diskText::disketteNow(platform::MediumUse::Write); }

}  // namespace

ui::DialogResource CServerDiskDlg::resource() {
    ui::DialogResource r;
    r.id = 307;
    r.caption = "Creating server application installation diskettes";
    r.w = 300;
    r.h = 160;
    r.icon = 128;
    r.controls = {
        {kTitle, ControlKind::Static, "Server Installation Disk Creation", 7, 7, 286, 16, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "To create the application installation diskettes for the target servers, perform these steps on the Corvane "
         "server:\n",
         7, 28, 286, 18, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "     1.   Write the name of the target server on a blank, formatted 1.44 MB diskette.\n"
         "     2.   Insert the diskette into the A: drive.\n"
         "     3.   Click \"Create diskette.\" ",
         7, 48, 286, 28, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "To skip this server but continue creating diskettes for other servers,\n click \"Skip this server.\"\n\n"
         "To avoid creating diskettes for all remaining servers, click \"Skip remaining servers.\"",
         7, 82, 286, 40, 0, 0},
        {kCreate, ControlKind::DefaultButton, "&Create diskette...", 7, 137, 70, 14, ui::kTabStop, 0},
        {kSkipThis, ControlKind::Button, "&Skip this server", 82, 137, 70, 14, ui::kTabStop, 0},
        {kSkipRemaining, ControlKind::Button, "Skip &remaining servers", 157, 137, 86, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 248, 137, 45, 14, ui::kTabStop, 0},
    };
    return r;
}

CServerDiskDlg::CServerDiskDlg(int index, ui::Dialog* parent, std::string name, CInfo& info, std::string path)
    : ui::Dialog(resource(), parent),
      serverIndex(index),
      profileName(std::move(name)),
      serverInfo(info),
      profilePath(std::move(path)) {}

// Reads the profile anew at each call, from the section built out of "Server." and the index,
// under the key held in string 202. A missing entry gives an empty name. The result serves the
// title, the notice about missing applications and the name of the tag file.
std::string CServerDiskDlg::serverName() const {
    char section[kPathSize];
    char key[kPathSize];
    CInfo::GetIndexedName("Server.", static_cast<unsigned>(serverIndex), section);
    CZpf::myLoadString(202, key);
    return platform::profile::readString(profilePath, section, key, "", kPathSize);
}

bool CServerDiskDlg::onInitDialog() {
    std::string about = velloxString(101);
    if (!about.empty()) addAboutMenuItem(about);
    // The operator writes the name on the diskette: it is shown whole.
    setTextFitted(kTitle, ui::formatString(1146, serverName()), "System", 12);
    return true;
}

// Skipping one server leaves skipRemaining as it is, which is the difference from onCancel; other
// commands take the base dialog's route.
void CServerDiskDlg::onCommand(int id) {
    if (id == kSkipThis) {
        endWithNotice(1116);
        return;
    }
    ui::Dialog::onCommand(id);
}

void CServerDiskDlg::onOK() { createDiskette(); }

void CServerDiskDlg::onCancel() {
    // This test must precede the assignment: an Esc delivered while the notice of "Skip this
    // server" is open would otherwise turn skipping one server into skipping all the remaining
    // ones.
    if (ending_) return;
    skipRemaining = 1;
    endWithNotice(1115);
}

// While a skip's notice is open, its loop delivers Esc and Skip again: they
// ask nothing more (each would nest one more notice in the one open).
void CServerDiskDlg::endWithNotice(unsigned notice) {
    if (ending_) return;
    ending_ = true;
    ui::stringBox(this, notice, ui::Icon::Exclamation);
    ending_ = false;
    endDialog(ui::IDCANCEL);
}

// What depends on the profile is checked first, so the operator is not asked for a diskette that
// has nothing to receive. For server 3 the folder is "<data>\<profile>\Server3", and the list and
// the batch file in it are Server3.ini and Server3.bat.
void CServerDiskDlg::createDiskette() {
    char data[kPathSize];
    serverInfo.GetDirectory(17, data);
    const int n = static_cast<int>(serverIndex);
    const std::string serverDir = diskText::format("%s\\%s\\Server%d", data, profileName.c_str(), n);
    if (!platform::files::directoryExists(serverDir)) {
        ui::stringBox(this, 1132, ui::Icon::Error);
        endDialog(ui::IDCANCEL);
        return;
    }
    const std::string name = serverName();
    const std::string list = diskText::format("%s\\%s\\Server%d\\Server%d.ini", data, profileName.c_str(), n, n);
    if (!serverHasApplications(list.c_str())) {
        ui::stringBox(this, 57346, ui::Icon::Exclamation, ui::Buttons::Ok, name);
        endDialog(ui::IDCANCEL);
        return;
    }
    if (!waitForBlankDiskette()) {
        endDialog(ui::IDCANCEL);
        return;
    }
    const std::string batch = diskText::format("%s\\%s\\Server%d\\Server%d.bat", data, profileName.c_str(), n, n);
    // Each Retry repeats both steps of copyFiles. The state of the medium is asked again for every
    // box, because the arguments are evaluated on each pass.
    while (!copyFiles(batch, name)) {
        if (ui::messageBoxFollowingMedia(this, ui::formatString(1113), ui::loadString(ui::kTitleString),
                                         ui::Icon::Exclamation, ui::Buttons::RetryCancel, 'A', writableNow,
                                         platform::mediumProblem('A', platform::MediumUse::Write)) != ui::IDRETRY) {
            ui::stringBox(this, 1112, ui::Icon::Exclamation);
            endDialog(ui::IDCANCEL);
            return;
        }
    }
    ui::stringBox(this, 1114, ui::Icon::Information);
    endDialog(ui::IDCANCEL);
}

// Returns false only when the operator cancels, and notice 1112 has been shown by then, so the
// caller just closes the window.
bool CServerDiskDlg::waitForBlankDiskette() {
    for (;;) {
        std::vector<platform::files::Entry> entries;
        bool listed = platform::files::list("\\\\.\\a:\\*.*", entries);
        bool blank = true;
        // A root directory has no "." or ".." of its own; any other entry is
        // something on the diskette.
        for (const auto& e : entries)
            if (e.name != "." && e.name != "..") blank = false;
        // A drive that cannot be listed passes too: the copy then fails, and createDiskette's own
        // retry box deals with it.
        if (!listed || blank) return true;
        // Retry goes round the loop and lists the diskette again, as often as the operator likes.
        if (ui::messageBoxFollowingMedia(this, ui::formatString(1111), ui::loadString(ui::kTitleString),
                                         ui::Icon::Exclamation, ui::Buttons::RetryCancel, 'A', writableNow,
                                         "") != ui::IDRETRY) {
            ui::stringBox(this, 1112, ui::Icon::Exclamation);
            return false;
        }
    }
}

// The batch file goes first and the tag second, so a failed copy leaves no new tag behind. A
// server named SRV1 gets a:\SRV1.tag.
bool CServerDiskDlg::copyFiles(const std::string& batchFile, const std::string& name) {
    if (!platform::files::copyFile(batchFile, "a:\\install.bat", false)) return false;
    return platform::files::createNewFile(diskText::format("a:\\%s.tag", name.c_str()));
}

/*
 * Puts the installation instructions on screen and, when the operator confirms, launches the
 * Marrowby program with the profile path as its argument. The constructor builds the window from
 * the static resource table and keeps its own copy of the path, which onOK reads later. A
 * successful launch ends the dialog with IDOK, the result runStep4 tests for; a failed one shows a
 * message and leaves the window up, so that the operator can try again or cancel.
 */
#include "vellox/install/CStartInstallDlg.h"

#include <string>
#include <utility>
#include <vector>

#include "common/template/CInfo.h"
#include "platform/dospath.h"
#include "platform/process.h"
#include "ui/framework.h"
#include "vellox/install/InstallMessages.h"
#include "vellox/session/VelloxStrings.h"

namespace {
// A DOS-style relative path: onOK hands it to the process layer as it stands and asks for the
// host's form only to word the error message.
constexpr const char* kMarrowby = ".\\marrowby.exe";
}  // namespace

ui::DialogResource CStartInstallDlg::resource() {
    using ui::ControlKind;
    ui::DialogResource r;
    r.id = 304;
    r.caption = "Installing on clients and remaining servers";
    r.w = 340;
    r.h = 206;
    r.icon = 128;
    // kStart has the value of IDOK, so the default button ends up in onOK; the texts carry no id
    // because nothing addresses them later.
    r.controls = {
        {kStart, ControlKind::DefaultButton, "&Start", 165, 185, 52, 14, ui::kTabStop, 0},
        {ui::IDCANCEL, ControlKind::Button, "Cancel", 223, 185, 52, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 281, 185, 52, 14, ui::kTabStop, 0},
        {ui::kNoId, ControlKind::Static, " To install  Windows 95 and applications on a client computer:\n", 7, 7, 286,
         10, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "     1.   On this dialog, click \"Start\" to start the Corvane Marrowby.\n"
         "     2.   On the client computer, insert the appropriate boot diskette into the A: drive.\n"
         "     3.   Turn on or reboot the client computer.",
         7, 19, 326, 28, 0, 0},
        {ui::kNoId, ControlKind::Static, " To install applications on another server system:\n ", 7, 53, 326, 10, 0, 0},
        {ui::kNoId, ControlKind::Static, "     1.   On this dialog, click \"Start\" to start the Corvane Marrowby.", 7,
         65, 326, 10, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "     2.   On the target server system, insert the application installation diskette into the A: drive.\n"
         "     3.   On the target server system, run the Install.bat file located in the root directory of the "
         "diskette. ",
         7, 75, 326, 30, 0, 0},
        {ui::kNoId, ControlKind::Static, " You can install on multiple computers simultaneously.", 7, 111, 326, 10, 0,
         0},
        {ui::kNoId, ControlKind::Static,
         "Click \"Start\" to start the Marrowby and begin installing.\n"
         "Click \"Cancel\" to exit without installing.  You can start the Marrowby and begin installing at a later "
         "time.",
         7, 131, 326, 36, 0, 0},
    };
    return r;
}

CStartInstallDlg::CStartInstallDlg(ui::Dialog* parent, std::string path)
    : ui::Dialog(resource(), parent), profilePath(std::move(path)) {}

bool CStartInstallDlg::onInitDialog() {
    const std::string about = velloxString(101);
    if (!about.empty()) addAboutMenuItem(about);
    return true;
}

void CStartInstallDlg::onOK() {
    // The profile path is one argument, whatever blanks it holds; Marrowby
    // runs on by itself, and the background reaper releases it.
    std::string path(profilePath);
    // Keeps the argument to what a kPathSize buffer can hold, with one place left for the
    // terminating null.
    if (path.size() > kPathSize - 1) path.resize(kPathSize - 1);
    const std::vector<std::string> argv{kMarrowby, path};
    if (!platform::process::start(argv, false)) {
        std::string program = platform::hostPath(kMarrowby);
        // When no host path can be given, the message names the program by its DOS path, so that
        // %1 is not blank.
        if (program.empty()) program = kMarrowby;
        ui::messageBox(this, ui::formatText(kMarrowbyStartFailed, program), ui::loadString(ui::kTitleString),
                       ui::Icon::Error);
        return;  // the window stays open
    }
    endDialog(ui::IDOK);
}

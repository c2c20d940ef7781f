#include "vellox/diskettes/CClientDiskDlg.h"

#include <utility>

#include "platform/profile.h"
#include "ui/framework.h"
#include "vellox/profile/CZpf.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"

using ui::ControlKind;

const char* const kWorkerStartFailedText =
    "The boot diskette cannot be written now: no thread could be started for it.  "
    "Click \"Create diskette...\" to try again.";

const char* const kNetBootSettingsFile = "vellox-drives.ini";

ui::DialogResource CClientDiskDlg::resource(const netboot::Settings& netBoot) {
    ui::DialogResource r;
    r.id = 305;
    r.caption = "Creating client boot diskettes";
    r.w = 300;
    r.h = 180;
    r.icon = 128;
    r.controls = {
        {kTitle, ControlKind::Static, "Client Boot Disk Creation", 7, 7, 286, 16, 0, 0},
        {ui::kNoId, ControlKind::Static, "To create the boot diskette for this client:\n", 7, 28, 286, 10, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "     1.   Write the name of the client on a 1.44 MB diskette.\n"
         "     2.   Save important files.  The contents of this diskette are overwritten.\n  ",
         7, 40, 286, 20, 0, 0},
        {ui::kNoId, ControlKind::Static,
         "       3.   Insert the diskette into the diskette drive of the Corvane server.\n"
         "       4.   Click \"Create diskette.\"",
         7, 60, 286, 20, 0, 0},
        {ui::kNoId, ControlKind::Static,
         " To skip this client but continue creating diskettes for other clients,\n  click \"Skip this client.\"\n\n"
         " To avoid creating diskettes for all remaining clients, click \"Skip remaining clients.\"",
         7, 86, 286, 40, 0, 0},
        {kProgress, ControlKind::Progress, "Progress1", 7, 134, 286, 12, ui::kBorder, 0},
        {kCreate, ControlKind::DefaultButton, "&Create diskette...", 7, 157, 70, 14, ui::kTabStop, 0},
        {kSkipThis, ControlKind::Button, "&Skip this client", 82, 157, 70, 14, ui::kTabStop, 0},
        {kSkipRemaining, ControlKind::Button, "Skip &remaining clients", 157, 157, 86, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 248, 157, 45, 14, ui::kTabStop, 0},
    };
    if (netBoot.enabled()) {
        // A line above the bar; the bar and the buttons move down by it.
        constexpr int kLine = 14;
        for (auto& c : r.controls)
            if (c.y >= 134) c.y += kLine;
        r.h += kLine;
        const std::string text =
            netBoot.networkOnly
                ? "Network only: no diskette is written; the boot diskette goes to the network-boot folder " +
                      netBoot.folder + "."
                : "The boot diskette also goes to the network-boot folder " + netBoot.folder + ".";
        r.controls.push_back({kNetBootLine, ControlKind::Static, text, 7, 134, 286, 12, 0, 0});
    }
    return r;
}

CClientDiskDlg::CClientDiskDlg(int index, ui::Dialog* parent, std::string path, CInfo& info)
    : CClientDiskDlg(index, parent, std::move(path), info, netboot::readSettings(kNetBootSettingsFile)) {}

CClientDiskDlg::CClientDiskDlg(int index, ui::Dialog* parent, std::string path, CInfo& info, netboot::Settings nb)
    : ui::Dialog(resource(nb), parent),
      clientIndex(index),
      profilePath(std::move(path)),
      clientInfo(info),
      netBoot(std::move(nb)) {}

CClientDiskDlg::~CClientDiskDlg() {
    // The window never closes while its worker runs; this only guards a
    // window torn down by other means.
    if (worker) {
        stopRequested = 1;
        worker->resume();
        // Its boxes are still answered meanwhile, so that it can reach its end.
        ui::waitForWorker(*worker);
    }
}

std::unique_ptr<CBtThread> CClientDiskDlg::makeWorker() { return std::make_unique<CBtThread>(); }

bool CClientDiskDlg::onInitDialog() {
    std::string about = velloxString(101);
    if (!about.empty()) addAboutMenuItem(about);
    char section[kPathSize];
    char key[kPathSize];
    CInfo::GetIndexedName("Client.", static_cast<unsigned>(clientIndex), section);
    CZpf::myLoadString(202, key);
    std::string name = platform::profile::readString(profilePath, section, key, "", kPathSize);
    setTextFitted(kTitle, ui::formatString(1145, name), "System", 12);
    return true;
}

void CClientDiskDlg::onCommand(int id) {
    switch (id) {
    case kCreate:
        // Enter reaches a disabled default button too; it does nothing then.
        // Nor while a stop or skip is being settled: its box's loop delivers
        // Enter too, and a diskette begun there would outlive the window.
        if (isEnabled(kCreate) && !worker && !stopping_) createDiskette();
        break;
    case kSkipThis: skipThisClient(); break;
    default: ui::Dialog::onCommand(id); break;
    }
}

void CClientDiskDlg::createDiskette() {
    diskFailed = 0;
    setTimer(kPollTimer, kPollMs);
    worker = makeWorker();
    if (worker) worker->owner = this;
    if (!worker || !worker->createSuspended()) {
        // Nothing to watch: stop polling and offer Create again.
        worker.reset();
        killTimer(kPollTimer);
        enable(kCreate, true);
        ui::messageBox(this, kWorkerStartFailedText, velloxString(ui::kTitleString), ui::Icon::Error);
        return;
    }
    worker->setPriority(platform::Priority::Idle);
    worker->resume();
    enable(kCreate, false);
}

void CClientDiskDlg::onTimer(int id) {
    if (id != kPollTimer || stopping_ || !worker) return;
    if (!worker->hasEnded()) return;
    killTimer(kPollTimer);
    // The outcome is settled: Esc and Skip while its box is open stop nothing.
    stopping_ = true;
    // With the network-boot tree in place of the diskette, drive A: was never
    // touched: the end is told without a diskette to remove.
    const bool networkOnly = netBoot.enabled() && netBoot.networkOnly;
    if (diskFailed.load())
        ui::stringBox(this, networkOnly ? 1153 : 1117, ui::Icon::Exclamation, ui::Buttons::Ok, netBoot.folder, "",
                      outcomeDetail);
    else
        ui::stringBox(this, networkOnly ? 1152 : 1118, ui::Icon::Information, ui::Buttons::Ok, netBoot.folder, "",
                      outcomeDetail);
    worker.reset();
    stopping_ = false;
    endDialog(ui::IDOK);
}

bool CClientDiskDlg::stopWorker() {
    // The poll timer keeps running, and the loops that serve the question
    // and the wait below deliver its ticks; until the stop is settled they
    // leave the worker alone (a tick that saw the worker end would discard
    // it under the wait). Those loops deliver Esc and Cancel as well: a stop
    // asked for while one is being settled is no second stop.
    if (stopping_) return false;
    stopping_ = true;
    worker->pause();
    int answer = ui::stringBox(this, 1120, ui::Icon::Exclamation, ui::Buttons::YesNo);
    if (answer != ui::IDYES) {
        worker->resume();
        stopping_ = false;
        return false;
    }
    stopRequested = 1;
    worker->raisePriority();
    worker->resume();
    ui::waitForWorker(*worker);
    killTimer(kPollTimer);
    worker.reset();
    stopping_ = false;
    return true;
}

// The notices that end the window: while one is open, its loop delivers
// Esc, Skip and Create again; they neither start a diskette nor a second end.
void CClientDiskDlg::endWithNotice(unsigned notice) {
    stopping_ = true;
    ui::stringBox(this, notice, ui::Icon::Exclamation);
    stopping_ = false;
    endDialog(ui::IDCANCEL);
}

void CClientDiskDlg::skipThisClient() {
    if (stopping_) return;
    if (!worker) {
        endWithNotice(1119);
        return;
    }
    if (stopWorker()) endDialog(ui::IDCANCEL);
}

void CClientDiskDlg::onCancel() {
    if (stopping_) return;
    if (worker && !stopWorker()) return;
    skipRemaining = 1;
    endWithNotice(1121);
}

void CClientDiskDlg::onDestroy() { ui::quitHelp(); }

#include "vellox/images/CBuildImagesDlg.h"

#include "platform/files.h"
#include "platform/profile.h"
#include "ui/framework.h"
#include "vellox/images/CApThread.h"
#include "vellox/images/ImageFiles.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/report/CMissingImagesDlg.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"

using ui::ControlKind;

const char* const kBuildThreadFailedText =
    "The images cannot be built now: no thread could be started for the copy.  "
    "Click \"Build images\" to try again.";

namespace {

constexpr const char* kReadyText =
    "To build the images needed for this profile, click \"Build images.\"\n\n"
    "If you do not want to build images at this time, click \"Cancel.\"  "
    "You must return to the Vellox and complete this step before continuing to Step 2.";

constexpr const char* kExplanation =
    "The Vellox searches the image directory for existing application and operating system images.  "
    "You are prompted to insert CDs, diskettes, or other installation media to create only those "
    "images that are not already in the image directory.";

constexpr const char* kRegistryFile = "\\dakQXImg.ini";

void resetBar(ui::Dialog& d) {
    d.setProgressRange(CBuildImagesDlg::kProgress, 0, imagefiles::kBarEnd);
    d.setProgressPos(CBuildImagesDlg::kProgress, 0);
}

}  // namespace

ui::DialogResource CBuildImagesDlg::resource() {
    ui::DialogResource r;
    r.id = 306;
    r.caption = "Building application and operating system images";
    r.w = 300;
    r.h = 158;
    r.icon = 128;
    // In the window's own control order, which is also the Tab order: the
    // three buttons first, then the bar and the texts.
    r.controls = {
        {kBuild, ControlKind::DefaultButton, "&Build images...", 7, 137, 70, 14, ui::kTabStop, 0},
        {ui::IDCANCEL, ControlKind::Button, "Cancel", 187, 137, 50, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 243, 137, 50, 14, ui::kTabStop, 0},
        {kProgress, ControlKind::Progress, "", 7, 112, 286, 12, ui::kBorder, 0},
        {kNotice, ControlKind::Static, kReadyText, 7, 38, 286, 50, 0, 0},
        {kTitle, ControlKind::Static, "", 7, 92, 286, 16, 0, 0},
        {ui::kNoId, ControlKind::Static, kExplanation, 7, 7, 286, 26, 0, 0},
    };
    r.tabOrder = {kBuild, ui::IDCANCEL, ui::kHelpCommand};
    return r;
}

CBuildImagesDlg::CBuildImagesDlg(ui::Dialog* parent, CInfo& server, CInfo& client, CImagePlan& p)
    : ui::Dialog(resource(), parent), serverInfo(server), clientInfo(client), plan(p) {
    stopRequested.store(0, std::memory_order_relaxed);
    requiredKB = plan.requiredSpaceKb();
}

CBuildImagesDlg::~CBuildImagesDlg() {
    // The window closes only after its worker has ended; this guards a window
    // torn down by other means, so that no thread outlives the fields it uses.
    if (worker) {
        stopRequested.store(1, std::memory_order_release);
        worker->resume();
        // Its prompts are still served meanwhile, so that it can reach its end.
        ui::waitForWorker(*worker);
        worker.reset();
    }
}

std::unique_ptr<CApThread> CBuildImagesDlg::makeWorker() { return std::make_unique<CApThread>(*this); }

bool CBuildImagesDlg::onInitDialog() {
    std::string about = velloxString(101);
    if (!about.empty()) addAboutMenuItem(about);
    resetBar(*this);
    return true;
}

void CBuildImagesDlg::onCommand(int id) {
    if (id == kBuild) {
        // Enter reaches a disabled default button too; it does nothing then.
        // Nor while a stop or the run's end is being settled: its box's loop
        // delivers Enter too, and a build begun there would outlive the window.
        if (isEnabled(kBuild) && !worker && !stopping_) buildImages();
        return;
    }
    ui::Dialog::onCommand(id);
}

void CBuildImagesDlg::onHelp() {
    if (isEnabled(ui::kHelpCommand)) ui::Dialog::onHelp();
}

bool CBuildImagesDlg::makeSureRegistryExists(const std::string& imageDir) {
    std::string registry = imageDir + kRegistryFile;
    if (registry.size() >= kPathSize) registry.resize(kPathSize - 1);
    // The image directory may be a share that others can write: a registry
    // that is a link out of it is never written through.
    if (platform::files::linkLeavesFolder(registry)) return false;
    if (platform::files::canOpenForReadingAndWriting(registry)) return true;
    if (!platform::files::createNewFile(registry)) return false;
    return platform::profile::writeString(registry, "ImageDirs", "ImgDirNum", "0");
}

void CBuildImagesDlg::buildImages() {
    imagesSkipped.store(0, std::memory_order_relaxed);
    mediaBusy.store(0, std::memory_order_relaxed);
    imageDone.store(0, std::memory_order_relaxed);
    imageFailed.store(0, std::memory_order_relaxed);
    copying.store(0, std::memory_order_relaxed);
    titleShown.store(0, std::memory_order_relaxed);
    currentTitle[0] = '\0';

    char imageDir[kPathSize];
    imageDir[0] = '\0';
    clientInfo.GetQXImagePath(imageDir);

    freeBytes = 0;
    platform::files::freeBytes(imageDir, freeBytes);
    if (!imagefiles::enoughRoom(freeBytes, requiredKB)) {
        ui::messageBox(this, imagefiles::shortageText(imageDir, requiredKB, freeBytes),
                       ui::loadString(ui::kTitleString), ui::Icon::Exclamation);
        endDialog(ui::IDOK);
        return;
    }
    if (!makeSureRegistryExists(imageDir)) {
        ui::stringBox(this, 1101, ui::Icon::Exclamation);
        endDialog(ui::IDOK);
        return;
    }

    enable(kBuild, false);
    setText(kNotice, velloxString(1147));
    setFont(kNotice, "System", 12);
    setTimer(kPollTimer, kPollMs);

    worker = makeWorker();
    if (!worker || !worker->createSuspended()) {
        // Nothing to watch: stop polling and offer Build again.
        worker.reset();
        killTimer(kPollTimer);
        setText(kNotice, kReadyText);
        setFont(kNotice, "", 0);
        enable(kBuild, true);
        ui::messageBox(this, kBuildThreadFailedText, ui::loadString(ui::kTitleString), ui::Icon::Error);
        return;
    }
    // Idle first, and only then let it run, so that the copy never slows the window.
    worker->setPriority(platform::Priority::Idle);
    worker->resume();
}

void CBuildImagesDlg::followMediaBusy() {
    const bool busy = mediaBusy.load(std::memory_order_acquire) != 0;
    enable(ui::IDCANCEL, !busy);
    enable(ui::kHelpCommand, !busy);
}

void CBuildImagesDlg::showImageOutcome() {
    if (imageFailed.load(std::memory_order_acquire)) {
        if (fullBarShown_) {
            killTimer(kFullBarTimer);
            fullBarShown_ = false;
        }
        resetBar(*this);
        setText(kTitle, "");
        imageFailed.store(0, std::memory_order_relaxed);
        imageDone.store(0, std::memory_order_relaxed);
    } else if (imageDone.load(std::memory_order_acquire)) {
        // The full bar stays a moment, on a timer of its own: the window
        // goes on answering meanwhile (a prompt that appears now takes its OK
        // at once), and the next image's title waits for it.
        setProgressPos(kProgress, imagefiles::kBarEnd);
        imageDone.store(0, std::memory_order_relaxed);
        fullBarShown_ = true;
        setTimer(kFullBarTimer, kFullBarMs);
    }
}

void CBuildImagesDlg::endFullBar() {
    killTimer(kFullBarTimer);
    fullBarShown_ = false;
    setText(kTitle, "");
    resetBar(*this);
}

void CBuildImagesDlg::showTitleWhenCopying() {
    // titleShown first: the worker clears copying before titleShown when it
    // starts the next image, so a titleShown of 0 seen here is never followed
    // by the previous image's copying of 1, whose texts are being replaced.
    if (titleShown.load(std::memory_order_acquire) || !copying.load(std::memory_order_acquire)) return;
    // The copier waits for titleShown: the texts hold still while they are read.
    resetBar(*this);
    setTextFitted(kTitle, currentTitle, "System", 12);
    shownProgressDir_ = progressDir;
    shownImageKB_ = imageKB.load(std::memory_order_relaxed);
    imageDone.store(0, std::memory_order_relaxed);
    imageFailed.store(0, std::memory_order_relaxed);
    titleShown.store(1, std::memory_order_release);
}

void CBuildImagesDlg::updateProgressBar() {
    if (!copying.load(std::memory_order_acquire)) return;
    const std::uint64_t bytes = imagefiles::directorySize(shownProgressDir_);
    setProgressPos(kProgress, imagefiles::progressPosition(bytes, shownImageKB_));
}

void CBuildImagesDlg::onTimer(int id) {
    if ((id != kPollTimer && id != kFullBarTimer) || asking_ || stopping_) return;
    if (id == kFullBarTimer) endFullBar();
    if (!worker) return;
    followMediaBusy();
    if (fullBarShown_) return;
    showImageOutcome();
    if (fullBarShown_) return;
    showTitleWhenCopying();
    if (worker->hasEnded())
        endOfRun();
    else
        updateProgressBar();
}

void CBuildImagesDlg::endOfRun() {
    killTimer(kPollTimer);
    // The run is over: Esc while its boxes are open stops nothing.
    stopping_ = true;
    std::string skipped;
    {
        std::lock_guard<std::mutex> lock(skippedMutex);
        for (const auto& s : skippedEntries) skipped += (skipped.empty() ? "" : "\n") + imagefiles::shownName(s);
        skippedEntries.clear();
    }
    if (!skipped.empty()) skipped = "Not copied, as they are no regular files:\n" + skipped;
    ui::stringBox(this, 1102, ui::Icon::Exclamation, ui::Buttons::Ok, "", "", skipped);
    if (imagesSkipped.load(std::memory_order_acquire)) {
        ui::stringBox(this, 1103, ui::Icon::Information);
    } else {
        ui::stringBox(this, 1104, ui::Icon::Information);
        if (!plan.allImagesAvailable()) {
            reportServerMode = 0;
            // The plan reads the profile path it was built for: the current one.
            CMissingImagesDlg report(this, serverInfo, clientInfo, plan, plan.profilePath);
            report.doModal();
        }
    }
    worker.reset();
    stopping_ = false;
    endDialog(ui::IDOK);
}

void CBuildImagesDlg::onCancel() {
    // Esc and the close box do nothing while the Cancel button is disabled.
    if (!isEnabled(ui::IDCANCEL)) return;
    // A stop already being settled: the loops that serve its question and
    // its wait deliver Esc and Cancel again, and a second stop would wait for
    // (and discard) the worker the first one still waits for.
    if (stopping_) return;
    if (!worker) {
        stopping_ = true;
        const bool leave = ui::stringBox(this, 1105, ui::Icon::Exclamation, ui::Buttons::YesNo) == ui::IDYES;
        stopping_ = false;
        if (leave) endDialog(ui::IDCANCEL);
        return;
    }
    // The worker waits at its next checkpoint: no file is copied and no
    // prompt is shown while the question is open.
    worker->pause();
    asking_ = true;
    stopping_ = true;
    const int answer = ui::stringBox(this, 1106, ui::Icon::Exclamation, ui::Buttons::YesNo);
    if (answer != ui::IDYES) {
        asking_ = false;
        stopping_ = false;
        worker->resume();
        return;
    }
    stopRequested.store(1, std::memory_order_release);
    ui::stringBox(this, 1102, ui::Icon::Exclamation);
    killTimer(kPollTimer);
    asking_ = false;
    worker->setPriority(platform::Priority::AboveNormal);
    worker->resume();
    ui::waitForWorker(*worker);
    worker.reset();
    stopping_ = false;
    endDialog(ui::IDCANCEL);
}

void CBuildImagesDlg::onDestroy() {
    // A half-copied image must never count as present.
    plan.cleanup.discardUnfinishedImages();
    ui::quitHelp();
}

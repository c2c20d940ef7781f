/*
 * Runs the main window, where the choice of a profile decides whether the four step buttons work.
 * A profile, from the start or from Browse, must pass two tests before the steps are enabled.
 * Browse then hands it to the session, and the step handlers fetch the session's plan afresh on
 * each click, so the window keeps no copy that could go stale. Steps 2 and 4 go on only when that
 * plan has its images, and otherwise show the report of missing ones.
 */
#include "vellox/app/CStepDlg.h"

#include <vector>

#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"
#include "ui/framework.h"
#include "vellox/diskettes/Step2.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/install/Steps34.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/profile/CZpf.h"
#include "vellox/report/CMissingImagesDlg.h"
#include "vellox/session/CVelloxApp.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"

namespace {
// The steps start disabled, so each early return in onInitDialog leaves them off without further
// work.
constexpr unsigned kStepStyle = ui::kLeftText | ui::kDisabled | ui::kTabStop;
}  // namespace

ui::DialogResource CStepDlg::resource() {
    using ui::ControlKind;
    ui::DialogResource r;
    r.id = 308;
    r.caption = "Building images and creating installation diskettes";
    r.w = 290;
    r.h = 176;
    r.icon = 128;
    r.controls = {
        {ui::kNoId, ControlKind::Group, "Select a profile", 7, 7, 276, 33, 0, 0},
        {kProfileField, ControlKind::Edit, "", 15, 19, 196, 13,
         ui::kReadOnly | ui::kBorder | ui::kAutoHScroll | ui::kTabStop, 0},
        {kBrowse, ControlKind::DefaultButton, "&Browse...", 219, 18, 56, 14, ui::kTabStop, 0},
        {ui::kNoId, ControlKind::Group, "", 7, 45, 276, 103, 0, 0},
        {kStep1, ControlKind::Button, "   Step &1.  Build application and operating system images", 15, 55, 260, 19,
         kStepStyle, 0},
        {kStep2, ControlKind::Button, "   Step &2.  Create installation diskettes", 15, 78, 260, 19, kStepStyle, 0},
        {kStep3, ControlKind::Button, "   Step &3.  Install applications on this server", 15, 101, 260, 19, kStepStyle,
         0},
        {kStep4, ControlKind::Button, "  Step &4.  Begin installing on clients and remaining servers", 15, 124, 260, 19,
         kStepStyle, 0},
        {ui::IDCANCEL, ControlKind::Button, "E&xit", 165, 155, 56, 14, ui::kTabStop, 0},
        {ui::kHelpCommand, ControlKind::Button, "&Help", 227, 155, 56, 14, ui::kTabStop, 0},
    };
    return r;
}

// Both members are references into the session, which must therefore outlive the window.
CStepDlg::CStepDlg(CVelloxApp& session, ui::Dialog* parent)
    : ui::Dialog(resource(), parent), app(session), serverInfo(session.serverInfo) {}

bool CStepDlg::onInitDialog() {
    std::string about = velloxString(101);
    if (!about.empty()) addAboutMenuItem(about);
    // The title-bar icon comes from the resource (icon 128).
    if (!app.startedWithProfile) return true;
    // The session already holds this profile, so it is only tested here and not set again. If a
    // test fails, its box is shown, the field stays empty and the operator can still browse.
    if (!profileUsable(app.profilePath(), app.profileName())) return true;
    enableSteps(true);
    setText(kProfileField, app.profileName());
    return true;
}

void CStepDlg::onCommand(int id) {
    switch (id) {
    case kBrowse: onBrowse(); break;
    case kStep1: onStep1(); break;
    case kStep2: onStep2(); break;
    case kStep3: onStep3(); break;
    case kStep4: onStep4(); break;
    default: ui::Dialog::onCommand(id); break;
    }
}

// Any answer but Yes leaves the window open. Step 4 calls endDialog itself and so does not pass
// through this question.
void CStepDlg::onCancel() {
    if (ui::stringBox(this, 1134, ui::Icon::None, ui::Buttons::YesNo) == ui::IDYES) endDialog(ui::IDCANCEL);
}

void CStepDlg::onDestroy() { ui::quitHelp(); }

// Looks for a trace of generated output rather than checking it whole. With data directory D:\data
// and profile "shop" the pattern is D:\data\shop\*1, which Client1 matches, but so does Client11.
// A missing folder or an empty listing gives false.
bool CStepDlg::profileOutputExists(const std::string& profileName) {
    char dataDir[kPathSize];
    serverInfo.GetDirectory(17, dataDir);
    std::string pattern = std::string(dataDir) + "\\" + profileName + "\\*1";
    // Keeps the pattern within a kPathSize buffer with its closing zero. A cut pattern loses its
    // "*1" end first and then looks for something else.
    if (pattern.size() > kPathSize - 1) pattern.resize(kPathSize - 1);
    std::vector<platform::files::Entry> entries;
    if (!platform::files::list(pattern, entries)) return false;
    for (const auto& e : entries)
        if (e.name != "." && e.name != "..") return true;
    return false;
}

// The two calls on zpf fill sectionName and keyName, so they must come before the read. A profile
// without the key counts as complete because the default is 1; a stored 0 or 2 does not.
bool CStepDlg::profileComplete(const std::string& profilePath) {
    CZpf zpf(profilePath.c_str());
    zpf.getGeneral(sectionName);
    zpf.getComplete(keyName);
    return platform::profile::readInt(profilePath, sectionName, keyName, 1) == 1;
}

bool CStepDlg::profileUsable(const std::string& profilePath, const std::string& profileName) {
    // The output is tested first, so a profile that fails both tests gets only box 1132.
    if (!profileOutputExists(profileName)) {
        ui::stringBox(this, 1132, ui::Icon::Error);
        return false;
    }
    if (!profileComplete(profilePath)) {
        ui::stringBox(this, 1131, ui::Icon::Error);
        return false;
    }
    return true;
}

void CStepDlg::enableSteps(bool on) {
    for (int id : {kStep1, kStep2, kStep3, kStep4}) enable(id, on);
}

// Looks at the file name alone, so a dot in a folder name does not count, and takes the last dot:
// "shop.old.ZPF" passes, "shop.zpf.bak" and "shop" do not.
bool hasProfileExtension(const std::string& path) {
    std::string_view name = platform::dospath::fileNamePart(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    return platform::text::equalsNoCase(name.substr(dot + 1), "zpf");
}

void CStepDlg::onBrowse() {
    // The templates, the template library and the help file are found
    // relative to the working directory, so no way out of Browse may leave
    // it changed.
    const std::string savedDirectory = platform::system::currentDirectory();

    char profileDir[kPathSize];
    serverInfo.GetDirectory(16, profileDir);
    ui::OpenFileRequest request;
    request.owner = this;
    request.filters = {{"Profile Files", "*.ZPF"}};
    request.filterIndex = 1;
    request.defaultExtension = "zpf";
    request.initialDirectory = profileDir;
    request.fileMustExist = true;
    request.pathMustExist = true;
    request.hideReadOnly = true;
    std::string chosen;
    const bool picked = ui::openFile(request, chosen);
    // Restored before the result is looked at, so that a cancelled chooser is covered too.
    platform::system::setCurrentDirectory(savedDirectory);
    if (!picked) return;

    // The filter and default extension don't bind the operator, who can type another name.
    // Refusing here leaves the current profile, its plan and the steps as they were.
    if (!hasProfileExtension(chosen)) {
        ui::stringBox(this, 1133, ui::Icon::Error, ui::Buttons::Ok, chosen);
        return;
    }

    // The chosen profile becomes current, usable or not (as the session
    // keeps it: at most 259 characters); only a usable one gets a plan.
    const std::string path = cutText(chosen);
    // Switched off before the tests, so that the steps are already disabled while an error box is
    // open and stay so if the profile fails.
    enableSteps(false);
    setText(kProfileField, "");
    if (!profileUsable(path, profileNameOf(path))) {
        app.setProfile(path, CVelloxApp::KeepPlan);
        return;
    }
    // Must come before the steps are enabled, since their handlers take the plan from the session,
    // and before profileName() is read for the field.
    app.setProfile(path);
    enableSteps(true);
    setText(kProfileField, app.profileName());
}

void CStepDlg::showMissingImages(CImagePlan& plan) {
    // The mode is not passed to the constructor, so it has to be set before the report is made.
    reportServerMode = 0;
    CMissingImagesDlg report(this, serverInfo, app.clientInfo, plan, app.profilePath());
    report.doModal();
}

// The steps are enabled only with a plan; without one they do nothing.
void CStepDlg::onStep1() {
    CImagePlan* plan = app.plan();
    if (plan == nullptr) return;
    // Space still needed means there are images to build. At zero there is nothing to build,
    // either because all are there (1109) or because the rest cannot be made from here (1108), and
    // then the report lists them.
    if (plan->requiredSpaceKb() != 0) {
        CBuildImagesDlg build(this, serverInfo, app.clientInfo, *plan);
        build.doModal();
        return;
    }
    if (plan->allImagesAvailable()) {
        ui::stringBox(this, 1109, ui::Icon::Exclamation);
        return;
    }
    ui::stringBox(this, 1108, ui::Icon::Exclamation);
    showMissingImages(*plan);
}

void CStepDlg::onStep2() {
    CImagePlan* plan = app.plan();
    if (plan == nullptr) return;
    if (!plan->allImagesAvailable()) {
        showMissingImages(*plan);
        return;
    }
    // The client diskettes follow only when the server loop returns true; otherwise the step ends
    // here.
    if (runServerDiskLoop(app, this)) runClientDiskLoop(app, this);
}

// Unlike steps 2 and 4, this one needs a plan but not that all its images are available.
void CStepDlg::onStep3() {
    if (app.plan() == nullptr) return;
    runStep3(app, this);
}

void CStepDlg::onStep4() {
    CImagePlan* plan = app.plan();
    if (plan == nullptr) return;
    if (!plan->allImagesAvailable()) {
        showMissingImages(*plan);
        return;
    }
    // Start closes the step window at once, without the exit question.
    if (runStep4(app, this)) endDialog(ui::IDCANCEL);
}

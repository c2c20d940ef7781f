// Vellox's application object: start-up with one profile path, the two
// templates and the image requirement plan.
#include "vellox/session/CVelloxApp.h"

#include "platform/dospath.h"
#include "platform/files.h"
#include "ui/framework.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/VelloxStrings.h"

namespace {
constexpr const char* kHelpFile = ".\\rezazor.hlp";
constexpr const char* kUsage =
    "Usage: Vellox <profileName>\n\nMake sure the file exists or it has the extension of \".zpf\".";
}  // namespace

void profileNameOf(const char* path, char* name) {
    // Operators on this host type paths with '/', so either separator ends
    // the directory part. A text without any separator is all name.
    std::string_view file = platform::dospath::fileNamePart(path);
    std::size_t keep = file.size() > 4 ? file.size() - 4 : 0;
    std::string cut(file.substr(0, keep));
    copyText(name, cut.c_str());
}

std::string profileNameOf(const std::string& path) {
    char name[kPathSize];
    profileNameOf(path.c_str(), name);
    return name;
}

CVelloxApp::CVelloxApp() = default;

CVelloxApp::~CVelloxApp() { ExitInstance(); }

char* CVelloxApp::resourceText(unsigned id, char* buf) {
    std::string text = ui::formatText(velloxString(id), "");
    copyText(buf, text.c_str());
    return buf;
}

void CVelloxApp::takeProfile(const std::string& path) {
    profilePath_ = cutText(path);
    profileName_ = profileNameOf(profilePath_);
}

void CVelloxApp::rebuildPlan() {
    plan_.reset();
    plan_ = std::make_unique<CImagePlan>(serverInfo, clientInfo, profilePath_, profileName_);
}

void CVelloxApp::setProfile(const std::string& path, PlanChange change) {
    takeProfile(path);
    if (change == RebuildPlan) rebuildPlan();
}

bool CVelloxApp::InitInstance(const std::string& argumentText) {
    // A second start in the same process (tests) begins from a clean object.
    ExitInstance();
    copyText(helpFilePath, kHelpFile);
    profilePath_.clear();
    profileName_.clear();
    startedWithProfile = !argumentText.empty();

    char buf[kPathSize];
    if (startedWithProfile) {
        // The argument text is the path, whole: blanks and quotation marks stay.
        takeProfile(argumentText);

        // The profile test opens the path with ".zpf" in place of its last
        // four characters; it says nothing about the file's contents.
        std::string tested = profilePath_;
        tested.resize(tested.size() > 4 ? tested.size() - 4 : 0);
        tested += ".zpf";
        if (tested.size() > kPathSize - 1) tested.resize(kPathSize - 1);
        if (!platform::files::canOpenForReading(tested)) {
            ui::messageBox(nullptr, kUsage, velloxString(ui::kTitleString), ui::Icon::Error);
            return false;
        }
    }

    clientInfo = CInfo(resourceText(102, buf));
    serverInfo = CInfo(resourceText(103, buf));
    // The plan exists exactly when a profile has been taken.
    if (startedWithProfile) rebuildPlan();

    if (showStepWindow != nullptr) showStepWindow(*this);
    return false;
}

int CVelloxApp::ExitInstance() {
    // The plan refers to the templates: it goes first.
    plan_.reset();
    serverInfo = CInfo();
    clientInfo = CInfo();
    return 0;
}

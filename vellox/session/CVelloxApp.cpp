// Vellox's application object: start-up with one profile path, the two
// templates and the image requirement plan.
#include "vellox/session/CVelloxApp.h"

#include <cstring>
#include <new>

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

CVelloxApp::CVelloxApp() = default;

CVelloxApp::~CVelloxApp() { ExitInstance(); }

char* CVelloxApp::resourceText(unsigned id, char* buf) {
    std::string text = ui::formatText(velloxString(id), "");
    copyText(buf, text.c_str());
    return buf;
}

void CVelloxApp::rebuildPlan() {
    delete plan;
    plan = nullptr;
    if (serverInfo == nullptr || clientInfo == nullptr) return;
    plan = new (std::nothrow) CImagePlan(*serverInfo, *clientInfo, profilePath, profileName);
}

bool CVelloxApp::InitInstance(const std::string& argumentText) {
    // A second start in the same process (tests) begins from a clean object.
    ExitInstance();
    copyText(helpFilePath, kHelpFile);
    profilePath[0] = '\0';
    profileName[0] = '\0';
    startedWithProfile = !argumentText.empty();

    char buf[kPathSize];
    if (startedWithProfile) {
        // The argument text is the path, whole: blanks and quotation marks stay.
        copyText(profilePath, argumentText.c_str());
        profileNameOf(profilePath, profileName);

        // The profile test opens the path with ".zpf" in place of its last
        // four characters; it says nothing about the file's contents.
        std::string tested(profilePath);
        tested.resize(tested.size() > 4 ? tested.size() - 4 : 0);
        tested += ".zpf";
        if (tested.size() > kPathSize - 1) tested.resize(kPathSize - 1);
        if (!platform::files::canOpenForReading(tested)) {
            ui::messageBox(nullptr, kUsage, velloxString(ui::kTitleString), ui::Icon::Error);
            return false;
        }
    }

    clientInfo = new (std::nothrow) CInfo(resourceText(102, buf));
    serverInfo = new (std::nothrow) CInfo(resourceText(103, buf));
    // The plan exists exactly when a profile has been taken.
    if (startedWithProfile) rebuildPlan();

    if (showStepWindow != nullptr) showStepWindow(*this);
    return false;
}

int CVelloxApp::ExitInstance() {
    delete serverInfo;
    serverInfo = nullptr;
    delete clientInfo;
    clientInfo = nullptr;
    if (plan != nullptr) {
        delete plan;
        plan = nullptr;
    }
    return 0;
}

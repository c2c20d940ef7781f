// Vellox's application object: the current profile, the two templates and
// the image requirement plan, for the whole run.
#pragma once

#include <memory>
#include <string>

#include "common/template/CInfo.h"

class CImagePlan;

class CVelloxApp {
public:
    CVelloxApp();
    ~CVelloxApp();

    // Start-up with the command line's whole argument text; shows the step
    // window through showStepWindow. Returns false in every case.
    bool InitInstance(const std::string& argumentText);
    int ExitInstance();
    static char* resourceText(unsigned id, char* buf);

    // The current profile: its path (at most 259 characters, as a path
    // buffer holds it) and its name (profileNameOf). Every window reads the
    // profile named here when it opens; the plan keeps the path it was built
    // for.
    const std::string& profilePath() const { return profilePath_; }
    const std::string& profileName() const { return profileName_; }
    // Makes path the current profile and builds the plan for it. A profile
    // that the step window refuses is taken with KeepPlan: it is current,
    // and the plan stays as it was (absent before the first usable profile)
    // while the steps that use it are disabled.
    enum PlanChange { RebuildPlan, KeepPlan };
    void setProfile(const std::string& path, PlanChange change = RebuildPlan);

    // The plan of the current profile; null until a profile has been taken.
    CImagePlan* plan() const { return plan_.get(); }

    CInfo serverInfo;
    CInfo clientInfo;
    char helpFilePath[kPathSize] = {};
    bool startedWithProfile = false;
    // Opens the step window modally and returns when it has closed. The
    // program sets it: the step window belongs to the layer above every step.
    void (*showStepWindow)(CVelloxApp& app) = nullptr;

private:
    void takeProfile(const std::string& path);
    void rebuildPlan();

    std::string profilePath_;
    std::string profileName_;
    std::unique_ptr<CImagePlan> plan_;
};

// The part of a profile path after its last separator ('\\' or '/'),
// without its last four characters.
void profileNameOf(const char* path, char* name);
std::string profileNameOf(const std::string& path);

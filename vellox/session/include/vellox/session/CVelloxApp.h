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
    // Discards the plan and builds a new one for the current profile.
    void rebuildPlan();

    char profilePath[kPathSize] = {};
    char profileName[kPathSize] = {};
    CInfo* serverInfo = nullptr;
    CInfo* clientInfo = nullptr;
    CImagePlan* plan = nullptr;
    char helpFilePath[kPathSize] = {};
    bool startedWithProfile = false;
    // Opens the step window modally and returns when it has closed. The
    // program sets it: the step window belongs to the layer above every step.
    void (*showStepWindow)(CVelloxApp& app) = nullptr;
};

// The part of a profile path after its last separator ('\\' or '/'),
// without its last four characters.
void profileNameOf(const char* path, char* name);

// The dialog resources of both programs, each under a file-name-like name,
// for the tests and the screenshots that build every window.
#pragma once

#include <string>
#include <vector>

#include "ui/resource.h"

struct ProgramWindow {
    std::string name;
    ui::DialogResource resource;
};

// The windows of the programs whose window classes are built into this binary.
std::vector<ProgramWindow> programWindows();

// Vellox's entry point behind either backend: the main of the Qt program
// and of the operator-script runner install their backend and host, then
// call this with the command line's argument text.
#pragma once

#include <string>

class CVelloxApp;

int runVellox(const std::string& argumentText);

// The one application object of the process, with the step window as its
// main window. Only the program names it; every window gets it from whoever
// opens it.
CVelloxApp& theApp();

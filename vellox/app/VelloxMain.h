// Vellox's entry point behind either backend: the main of the Qt program
// and of the operator-script runner install their backend and host, then
// call this with the command line's argument text.
#pragma once

#include <string>

int runVellox(const std::string& argumentText);

// The main of a program on the desktop (vellox, quembry): creates the
// QApplication under the program's name with the program icon, installs a
// host whose drive map comes from "vellox-drives.ini" in the working
// directory and the Qt backend, and runs the program with its argument
// text: the words of the command line joined again by single blanks (a
// program that reads no arguments ignores it). Returns the program's status.
#pragma once

#include <functional>
#include <string>

namespace ui::qt {

// argc is kept by the QApplication for its lifetime: pass main's own.
int desktopMain(int& argc, char** argv, const char* applicationName,
                const std::function<int(const std::string& argumentText)>& program);

}  // namespace ui::qt

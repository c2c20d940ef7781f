// The main of an operator-script runner (vellox-play, quembry-play):
//   NAME SCRIPT [ARG ...]
//   NAME --help | --version      (a usage text or NAME VERSION, status 0)
// Reads the script, installs a host whose drive map comes from
// "vellox-drives.ini" in the working directory and the operator-script
// backend writing the transcript to standard output, runs the program with
// the words after SCRIPT joined by single blanks, writes "exit CODE" and
// checks that the script was used up.
// Returns 0 (program ended, every step used), 1 (the script and the program
// parted ways; the transcript ends with an error line) or 2 (the script
// cannot be read or parsed, or the command line is wrong).
#pragma once

#include <functional>
#include <string>

namespace ui::headless {

enum class Arguments { Taken, None };

int playMain(int argc, char** argv, const char* name, Arguments arguments,
             const std::function<int(const std::string& argumentText)>& program);

}  // namespace ui::headless

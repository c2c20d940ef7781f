// Starting programs: fork/exec with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace platform::process {

// argv[0] is the program: a DOS or host path (".\\zoffer.exe" is found in the
// working directory) or a name looked up in PATH. With wait, returns after the
// program ended (exitCode set when given); without, the program is reaped in
// the background so that no zombie stays. False when it cannot be started.
bool start(const std::vector<std::string>& argv, bool wait, int* exitCode = nullptr);

// Opens a console window of its own running the batch file with /bin/sh,
// through the drive map's console command; not waited for.
bool openConsole(const std::string& batchFile);

}  // namespace platform::process

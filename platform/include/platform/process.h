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

// Where a program named without a path is started from: the first regular,
// executable file of that name in PATH, found once per run and remembered
// until PATH changes (again: search anew, for a program gone from where it
// was found). A name with a '/' is returned as it is; empty when not found.
std::string findProgram(const std::string& name, bool again = false);

// Opens a console window of its own running the batch file with /bin/sh,
// through the drive map's console command; not waited for. A console that
// cannot be started, or that ends within a moment with a failure status (a
// terminal that cannot open its window), counts as not started: with the
// default command the known terminals are tried next. False when none
// started; why then says, one line a command, what each did.
bool openConsole(const std::string& batchFile, std::string* why = nullptr);

// The console command without a settings file's own, and the terminals tried
// after it, in this order.
const std::vector<std::string>& defaultConsoleCommand();
const std::vector<std::vector<std::string>>& knownConsoleCommands();

// A tool whose output the program reads (the diskette's mtools): argv[0] is a
// host path or a name looked up in PATH; standard input is /dev/null, so that
// it never waits for an answer. The environment is this process's, without
// the variables named in `unset`, with the "NAME=value" lines of `set` added.
// Not told to the Host's observer: it is no program the operator started.
struct Capture {
    std::vector<std::string> unset;
    std::vector<std::string> set;
};
struct Captured {
    int status = -1;  // exit status (128 + signal when killed); -1 when it could not be started
    std::string out, err;
};
Captured capture(const std::vector<std::string>& argv, const Capture& options = {});

}  // namespace platform::process

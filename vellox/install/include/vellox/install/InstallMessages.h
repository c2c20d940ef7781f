// Messages of Steps 3 and 4 that have no entry in the string table: the
// failures to start a program, which are reported rather than passed over.
#pragma once

// %1: the batch file.
inline constexpr const char* kBatchStartFailed =
    "The installation batch file %1 cannot be started.  Make sure that the file exists and that the console "
    "command of this computer (vellox-drives.ini) can be run, then click \"Install\" again.";
// %1: the program file.
inline constexpr const char* kMarrowbyStartFailed =
    "The Corvane Marrowby cannot be started: %1 is missing or cannot be run.  Make sure that marrowby.exe is in "
    "the Vellox folder, then click \"Start\" again.";
// When the system cannot report this computer's name.
inline constexpr const char* kServerNameError = "current server name error";

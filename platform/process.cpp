#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/dospath.h"
#include "platform/host.h"

extern char** environ;

namespace platform::process {

namespace {

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts argv as it is (argv[0] a host path or a name for PATH); the child
// gets default signal handling and an empty signal mask.
// With quiet, its standard input, output and error are /dev/null.
bool spawn(const std::vector<std::string>& argv, pid_t& pid, bool quiet) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    bool hasSlash = argv[0].find('/') != std::string::npos;
    int rc = hasSlash ? posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ)
                      : posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) errno = rc;
    return rc == 0;
}

// A program that is not waited for is reaped by a thread of its own, so that
// it never stays a zombie.
void reapLater(pid_t pid) {
    std::thread([pid] { waitFor(pid); }).detach();
}

bool launch(std::vector<std::string> argv, bool wait, int* exitCode, bool console, bool quiet = false) {
    if (exitCode) *exitCode = -1;
    if (argv.empty() || argv[0].empty()) return false;
    if (const auto& observer = Host::current().onStart) observer(StartedProgram{argv, wait, console});
    // A program named with a path is found through the DOS path rules (".\\zoffer.exe"
    // in the working directory); a bare name is looked up in PATH.
    bool hasSeparator = argv[0].find_first_of("\\/") != std::string::npos || argv[0].find(':') == 1;
    if (hasSeparator) {
        std::string host = platform::hostPath(argv[0]);
        if (host.empty()) return false;
        argv[0] = host;
    }
    pid_t pid = -1;
    if (!spawn(argv, pid, quiet)) return false;
    if (!wait) {
        reapLater(pid);
        return true;
    }
    int code = waitFor(pid);
    if (exitCode) *exitCode = code;
    return true;
}

}  // namespace

bool start(const std::vector<std::string>& argv, bool wait, int* exitCode) {
    return launch(argv, wait, exitCode, false);
}

bool openConsole(const std::string& batchFile) {
    std::string file = platform::hostPath(batchFile);
    if (file.empty()) return false;
    std::vector<std::string> argv = Host::current().drives.consoleCommand();
    // Without a console command the batch file runs without a window: its
    // output has nowhere to be shown and must not mix with the program's own.
    const bool windowless = argv.empty();
    argv.push_back("/bin/sh");
    argv.push_back(file);
    return launch(std::move(argv), false, nullptr, true, windowless);
}

}  // namespace platform::process

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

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

// Where the programs named without a path were found: each is searched for in
// PATH once per run (every start through posix_spawnp would try each folder
// of PATH in turn). Forgotten when PATH changes; a program that is gone from
// where it was found is searched for again when it is next started.
struct FoundPrograms {
    std::mutex mutex;
    std::string path;  // the PATH the programs were found in
    std::unordered_map<std::string, std::string> where;
};

FoundPrograms& foundPrograms() {
    static FoundPrograms* f = new FoundPrograms;  // never destroyed: threads start programs to the end
    return *f;
}

// The first regular, executable file of that name in the folders of PATH (an
// empty folder: the working directory), as the C library's search would find
// it; empty when there is none.
std::string searchPath(const std::string& name, const char* path) {
    std::string_view rest(path);
    for (;;) {
        const std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        std::string file = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return file;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string findProgram(const std::string& name, bool again) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    if (!path) return {};
    FoundPrograms& f = foundPrograms();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        if (f.path != path) {
            f.where.clear();
            f.path = path;
        }
        auto it = f.where.find(name);
        if (it != f.where.end() && !again) return it->second;
    }
    std::string file = searchPath(name, path);
    std::lock_guard<std::mutex> lock(f.mutex);
    // One found in a folder named relative to the working directory is
    // searched for at every start: the working directory may change.
    if (f.path == path) {
        if (file.empty() || file.front() != '/')
            f.where.erase(name);
        else
            f.where[name] = file;
    }
    return file;
}

namespace {

// How the child's standard input, output and error are set up.
enum class Streams {
    Inherited,  // the program's own
    Quiet,      // all three /dev/null
    Captured,   // input /dev/null, output and error into the two pipes' write ends
};

// Starts argv as it is (argv[0] a host path or a name for PATH); the child
// gets default signal handling and an empty signal mask, and env as its
// environment (nullptr: this process's).
bool spawn(const std::vector<std::string>& argv, pid_t& pid, Streams streams, char* const* env = nullptr,
           int outFd = -1, int errFd = -1) {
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
    if (streams != Streams::Inherited) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (streams == Streams::Quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else if (streams == Streams::Captured) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    }
    // Nothing but the three streams goes to the child: a library may hold a
    // file open without close-on-exec (the kept ISO image), and a program that
    // outlives us must not keep the operator's media busy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* const* envp = env ? env : environ;
    // A bare name is started from where it was found (argv[0] stays the
    // name); where it is not found, or PATH is not set, the C library's own
    // search decides and gives the error.
    int rc = 0;
    if (argv[0].find('/') != std::string::npos) {
        rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp);
    } else {
        std::string file = findProgram(argv[0]);
        if (!file.empty()) {
            rc = posix_spawn(&pid, file.c_str(), &actions, &attr, args.data(), envp);
            // Gone or changed since it was found: searched for once more.
            if (rc == ENOENT || rc == EACCES || rc == ENOEXEC || rc == ENOTDIR) {
                file = findProgram(argv[0], true);
                if (!file.empty()) rc = posix_spawn(&pid, file.c_str(), &actions, &attr, args.data(), envp);
            }
        }
        if (file.empty()) rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) errno = rc;
    return rc == 0;
}

// Reads both pipes until the child has closed them.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
}

// This process's environment without the names in unset, with set added.
std::vector<std::string> environmentFor(const Capture& options) {
    std::vector<std::string> env;
    auto named = [](std::string_view line, const std::string& name) {
        return line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=';
    };
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        bool drop = false;
        for (const auto& name : options.unset) drop = drop || named(v, name);
        for (const auto& line : options.set) drop = drop || named(v, line.substr(0, line.find('=')));
        if (!drop) env.emplace_back(v);
    }
    for (const auto& line : options.set) env.push_back(line);
    return env;
}

// A program that is not waited for is reaped by a thread of its own, so that
// it never stays a zombie.
void reapLater(pid_t pid) {
    std::thread([pid] { waitFor(pid); }).detach();
}

// How long a console has to end with a failure for its start to count as
// failed: a terminal that cannot open its window (no display, a font it
// lacks) gives up at once.
constexpr int kConsoleSettleMs = 1500;

// A program that ended within the moment with a failure status; false when
// it still runs or ended well.
bool endedBadly(pid_t pid, int ms, int& code) {
    for (int waited = 0;; waited += 20) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
            return code != 0;
        }
        if (r < 0 && errno != EINTR) return false;
        if (waited >= ms) {
            reapLater(pid);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

enum class Watch { None, Settle };

bool launch(std::vector<std::string> argv, bool wait, int* exitCode, bool console, bool quiet = false,
            Watch watch = Watch::None, std::string* why = nullptr) {
    if (exitCode) *exitCode = -1;
    if (argv.empty() || argv[0].empty()) return false;
    if (const auto& observer = Host::current().onStart) observer(StartedProgram{argv, wait, console});
    // A program named with a path is found through the DOS path rules (".\\zoffer.exe"
    // in the working directory); a bare name is looked up in PATH.
    bool hasSeparator = argv[0].find_first_of("\\/") != std::string::npos || argv[0].find(':') == 1;
    if (hasSeparator) {
        std::string host = platform::hostPath(argv[0]);
        if (host.empty()) {
            if (why) *why = "not found";
            return false;
        }
        argv[0] = host;
    }
    pid_t pid = -1;
    if (!spawn(argv, pid, quiet ? Streams::Quiet : Streams::Inherited)) {
        if (why) *why = errno == ENOENT ? "not found" : std::strerror(errno);
        return false;
    }
    if (!wait) {
        int code = 0;
        if (watch == Watch::Settle && endedBadly(pid, kConsoleSettleMs, code)) {
            if (why) *why = "ended at once with exit status " + std::to_string(code);
            return false;
        }
        if (watch != Watch::Settle) reapLater(pid);
        return true;
    }
    int code = waitFor(pid);
    if (exitCode) *exitCode = code;
    return true;
}

std::string joined(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

}  // namespace

bool start(const std::vector<std::string>& argv, bool wait, int* exitCode) {
    return launch(argv, wait, exitCode, false);
}

bool openConsole(const std::string& batchFile, std::string* why) {
    if (why) why->clear();
    std::string file = platform::hostPath(batchFile);
    if (file.empty()) return false;
    const std::vector<std::string> command = Host::current().drives.consoleCommand();
    // Without a console command the batch file runs without a window: its
    // output has nowhere to be shown and must not mix with the program's own.
    if (command.empty()) return launch({"/bin/sh", file}, false, nullptr, true, true);
    // The default command is the desktop's choice of terminal; when that
    // cannot start, the terminals known to work follow. A command of the
    // settings file's own is tried alone.
    std::vector<std::vector<std::string>> commands{command};
    if (command == defaultConsoleCommand())
        for (const auto& next : knownConsoleCommands())
            if (next != command) commands.push_back(next);
    for (auto argv : commands) {
        const std::string shown = joined(argv);
        argv.push_back("/bin/sh");
        argv.push_back(file);
        std::string failure;
        if (launch(std::move(argv), false, nullptr, true, false, Watch::Settle, &failure)) return true;
        if (why) *why += (why->empty() ? "" : "\n") + shown + ": " + failure;
    }
    return false;
}

const std::vector<std::string>& defaultConsoleCommand() {
    static const std::vector<std::string> command{"x-terminal-emulator", "-e"};
    return command;
}

const std::vector<std::vector<std::string>>& knownConsoleCommands() {
    static const std::vector<std::vector<std::string>> commands{
        {"xterm", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"}, {"xfce4-terminal", "-x"}};
    return commands;
}

Captured capture(const std::vector<std::string>& argv, const Capture& options) {
    Captured r;
    if (argv.empty() || argv[0].empty()) return r;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return r;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return r;
    }
    std::vector<std::string> envStore = environmentFor(options);
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    bool started = spawn(argv, pid, Streams::Captured, env.data(), outPipe[1], errPipe[1]);
    const int error = errno;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (!started) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        r.err = argv[0] + ": " + std::strerror(error);
        return r;
    }
    drain(outPipe[0], errPipe[0], r.out, r.err);
    r.status = waitFor(pid);
    return r;
}

}  // namespace platform::process

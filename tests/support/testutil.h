// The fixture the tests share: a fresh temporary folder per test, small file
// helpers, FAT images made with mkfs.fat, and a Host of the test's own.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/system.h"

namespace vxtest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "vx-platform-XXXXXX").string();
        path_ = ::mkdtemp(t.data()) ? t : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only folders left by a test are made writable so they can go.
        for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
        ::chmod(path_.c_str(), 0755);
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs a program with an argument vector; its exit status.
inline int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A formatted diskette image (mkfs.fat -C IMG KB).
inline bool makeFat(const std::string& image, int kb = 1440) {
    std::error_code ec;
    fs::remove(image, ec);
    std::string out;
    return run({"mkfs.fat", "-C", image, std::to_string(kb)}, &out) == 0;
}

// fsck.fat -n: the file system is consistent.
inline bool fatIsClean(const std::string& image, std::string* report = nullptr) {
    return run({"fsck.fat", "-n", image}, report) == 0;
}

// Changes into a folder for one scope, the way the program does (the
// platform keeps the working directory).
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : prev_(platform::system::currentDirectory()) {
        platform::system::setCurrentDirectory(dir);
    }
    ~ScopedCwd() { platform::system::setCurrentDirectory(prev_); }

private:
    std::string prev_;
};

inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace vxtest

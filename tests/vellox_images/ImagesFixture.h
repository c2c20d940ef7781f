// Fixtures of the image build tests: a fresh temporary folder per test, file
// helpers, FAT diskette images made with mkfs.fat and filled with mcopy.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace imagestest {

namespace fs = std::filesystem;

// The temporary folder and the file helpers are the platform tests' own.
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

inline bool isWritable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

inline void makeReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }

// A text of n bytes that differs at every position of a 512-byte chunk.
inline std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 512) % 26);
    return s;
}

// Runs a program with an argument vector; true when it exits with 0.
inline bool run(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        const char* path = ::getenv("PATH");
        ::setenv("PATH", (std::string(path ? path : "/usr/bin:/bin") + ":/sbin:/usr/sbin").c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A 1.44 MB FAT12 diskette image holding the tree below source.
inline bool makeDiskette(const std::string& image, const std::string& source) {
    if (!run({"mkfs.fat", "-C", image, "1440"})) return false;
    std::vector<std::string> argv{"mcopy", "-s", "-Q", "-i", image};
    for (const auto& e : fs::directory_iterator(source)) argv.push_back(e.path().string());
    argv.push_back("::/");
    return run(argv);
}

}  // namespace imagestest

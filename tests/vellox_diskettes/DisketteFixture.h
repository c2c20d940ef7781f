// A demo workspace in a fresh temporary folder, made the working directory,
// with A: on its diskette image; helpers to look at FAT images.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/system.h"
#include "ui/framework.h"
#include "vellox/session/VelloxStrings.h"

namespace testing_ops {

// Builds a throwaway workspace for the diskette tests and gives them shell-backed helpers to look
// into FAT images. The commands go through sh, which appends the system binary folders to PATH,
// turns off the mtools geometry check and returns the exit status, or -1 when the shell did not
// exit normally. DisketteWorkspace runs the demo script, makes the result the working directory
// and only then loads the drive map and installs the host, so tests derived from it must let its
// SetUp run first.
inline int sh(const std::string& command) {
    std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; export PATH MTOOLS_SKIP_CHECK; " + command;
    int st = std::system(full.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The output of a command.
inline std::string capture(const std::string& command) {
    // mkstemp creates the file under a unique name, so captures running at the same time do not
    // share one; the descriptor is closed because the shell reopens the file by name.
    char tmpl[] = "/tmp/vx-capture-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    sh(command + " > " + tmpl + " 2>&1");
    std::string out = readAll(tmpl);
    ::unlink(tmpl);
    return out;
}

class DisketteWorkspace : public ::testing::Test {
protected:
    // This is 45 blocks of 32,768 bytes, or 2,880 sectors of 512.
    static constexpr std::size_t kImage = 1474560;

    void SetUp() override {
        char tmpl[] = "/tmp/vx-diskettes-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        ws = tmpl;
        ASSERT_EQ(sh(std::string(VX_SOURCE_DIR) + "/scripts/demo-workspace " + ws + " > /dev/null"), 0);
        oldCwd = platform::system::currentDirectory();
        ASSERT_TRUE(platform::system::setCurrentDirectory(ws));
        host.drives = platform::DriveMap::load(ws + "/vellox-drives.ini");
        scoped = std::make_unique<platform::ScopedHost>(host);
        ui::setStringTable([](unsigned id) { return velloxString(id); });
        profile = ws + "/corvane/profiles/office.zpf";
        aImg = ws + "/a.img";
        bootImg = ws + "/bootdsk.img";
        bootCopy = ws + "/bootdsk.orig";
        writeAll(bootCopy, readAll(bootImg));
    }
    void TearDown() override {
        // The scoped host goes first, then the old working directory is restored, and only then is
        // the folder removed, so nothing still stands in it. A failed test keeps its folder for
        // inspection.
        scoped.reset();
        if (!oldCwd.empty()) platform::system::setCurrentDirectory(oldCwd);
        if (!ws.empty() && !HasFailure())
            sh("rm -rf '" + ws + "'");
        else if (!ws.empty())
            std::fprintf(stderr, "workspace kept: %s\n", ws.c_str());
    }

    // "/A/B" paths of every file and directory on a FAT image, lower case, sorted.
    std::vector<std::string> tree(const std::string& img) {
        std::string out = capture("mdir -i '" + img + "' -/ -b ::/ | sed 's#^::##' | tr 'A-Z' 'a-z' | sort");
        std::vector<std::string> lines;
        std::size_t b = 0;
        // The loop runs one step past the end so that a last line without a newline is kept too.
        // With "/net/\n" it yields "/net": the slash is stripped and the empty rest is dropped.
        for (std::size_t i = 0; i <= out.size(); ++i) {
            if (i == out.size() || out[i] == '\n') {
                std::string l = out.substr(b, i - b);
                while (!l.empty() && (l.back() == '/' || l.back() == ' ')) l.pop_back();
                if (!l.empty()) lines.push_back(l);
                b = i + 1;
            }
        }
        return lines;
    }
    // The bytes of a file on a FAT image ("" when it is not there).
    std::string fileOn(const std::string& img, const std::string& path) {
        // One scratch name serves each call, so it is removed first and an older file's bytes
        // cannot be returned.
        std::string tmp = ws + "/.fileon";
        ::unlink(tmp.c_str());
        if (sh("mcopy -n -i '" + img + "' '::" + path + "' '" + tmp + "' 2>/dev/null") != 0) return "";
        std::string bytes = readAll(tmp);
        ::unlink(tmp.c_str());
        return bytes;
    }

    std::string ws, oldCwd, profile, aImg, bootImg;
    std::string bootCopy;  // the boot image as laid, for tests that replace it
    platform::Host host;
    std::unique_ptr<platform::ScopedHost> scoped;
};

}  // namespace testing_ops

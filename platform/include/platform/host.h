// The host context: what varies between machines and between tests.
// One Host is installed for the process by the program's main (or by a test
// for the code it exercises); every platform module reads it through
// Host::current(). It holds the drive map, the locations of the files the
// platform reads (mounts table, Samba configuration, optical-drive table) and
// an observer told of every program started.
//
// The Host owns its cache of parsed private-profile files, though that cache
// sits above it (it resolves DOS paths through the current Host): the parsed
// files and change watches belong to one host context and must not answer
// for another (a test's Host maps the same DOS path to other files), and
// they go with it. Only host.cpp makes the cache; this header names it only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drivemap.h"

namespace platform {

namespace detail {
class ProfileCache;
}

struct StartedProgram {
    std::vector<std::string> argv;
    bool wait = false;
    bool console = false;
};

// A default Host (the one current before any is installed) has an empty drive
// map; a program's main loads the map and installs its Host:
//   static platform::Host host;
//   host.drives = platform::DriveMap::load("vellox-drives.ini");
//   platform::Host::install(&host);
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    DriveMap drives;
    std::string mountsFile = "/proc/self/mounts";
    // The kernel's block devices: the loop devices' backing files are read here.
    std::string sysBlockDir = "/sys/block";
    std::string sambaConfig = "/etc/samba/smb.conf";
    // When set, the computer name reported instead of the host name.
    std::optional<std::string> computerNameOverride;
    // Told of every program started (before it is started); the operator-script
    // runner writes it to the transcript.
    std::function<void(const StartedProgram&)> onStart;
    // How the private-profile cache knows that a parsed file is still the
    // file's: by change notification (inotify) where it can be had, or, when
    // false, by a stat of the file at every read, as on a network file system.
    bool profileWatching = true;

    // This host's cache of parsed private-profile files.
    detail::ProfileCache& profileCache() { return *profileCache_; }

    static Host& current();
    // Installs h as the current host (nullptr restores the default host).
    static void install(Host* h);

private:
    std::unique_ptr<detail::ProfileCache> profileCache_;
};

// Installs a host for one scope (tests).
class ScopedHost {
public:
    explicit ScopedHost(Host& h) : prev_(&Host::current()) { Host::install(&h); }
    ~ScopedHost() { Host::install(prev_); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    Host* prev_;
};

}  // namespace platform

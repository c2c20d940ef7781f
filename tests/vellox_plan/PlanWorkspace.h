// A small workspace in a fresh temporary folder: template library settings,
// client and server templates, one profile, an image directory. The working
// directory is the workspace while it lives.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace plantest {

// Replaces every "{N}" by libString(N), so profiles and templates read as the
// library names them.
std::string names(const std::string& text);

struct App {
    std::string title, shortName;
    std::string command;  // the setup command with its arguments
    std::string args;     // the arguments alone
    int kb = 0;
    bool local = false;
    std::string imageDir;  // empty: no ImageDir key
};
struct Category {
    std::string name;
    std::vector<App> apps;
};
// A template: the category list, the categories and their application
// sections, then extra (further sections, such as WIN95 and NT40).
std::string templateText(const std::vector<Category>& cats, const std::string& extra = "");

class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& dir() const { return dir_; }
    std::string images() const { return dir_ + "/images"; }
    std::string root() const { return dir_ + "/root"; }
    // Writes a file (replacing it), making its folders.
    void write(const std::string& relPath, const std::string& text) const;
    // A file below the image directory.
    void image(const std::string& relPath) const { write("images/" + relPath, "MZ"); }
    bool exists(const std::string& relPath) const;
    std::string read(const std::string& relPath) const;

private:
    std::string dir_;
    std::string previous_;
    platform::Host host_;
    platform::ScopedHost scoped_;
};

}  // namespace plantest

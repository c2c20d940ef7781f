/*
 * Builds the temporary folder the plan tests run in, and the template and profile text they put
 * there. Number markers are turned into the library's own key names first, then categories and
 * applications are laid out as ini sections and written as files. The workspace also becomes the
 * working directory, which is what lets tests use relative template paths. That directory belongs
 * to the whole process, so workspaces must be destroyed in the reverse order of their creation.
 */
#include "PlanWorkspace.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/template/CInfo.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace plantest {

std::string names(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            std::size_t end = text.find('}', i);
            out += libString(static_cast<unsigned>(std::stoul(text.substr(i + 1, end - i - 1))));
            // Leaves the index on the closing brace, and the loop's increment steps past it: in
            // "{48}=x" copying goes on at "=".
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string templateText(const std::vector<Category>& cats, const std::string& extra) {
    const std::string cat = libString(27), app = libString(28), shortKey = libString(29), count = libString(10);
    std::ostringstream o;
    // Index 0 is the list of categories; the categories themselves count from 1, hence the c - 1
    // below.
    o << "[" << indexedName(cat.c_str(), 0) << "]\n" << count << "=" << cats.size() << "\n";
    for (unsigned c = 1; c <= cats.size(); ++c) o << indexedName(cat.c_str(), c) << "=" << cats[c - 1].name << "\n";
    for (unsigned c = 1; c <= cats.size(); ++c) {
        const Category& k = cats[c - 1];
        o << "\n[" << indexedName(cat.c_str(), c) << "]\n" << count << "=" << k.apps.size() << "\n";
        for (unsigned a = 1; a <= k.apps.size(); ++a)
            o << indexedName(app.c_str(), a) << "=" << k.apps[a - 1].title << "\n"
              << indexedName(shortKey.c_str(), a) << "=" << k.apps[a - 1].shortName << "\n";
        for (unsigned a = 1; a <= k.apps.size(); ++a) {
            const App& p = k.apps[a - 1];
            o << "\n[" << indexedName(cat.c_str(), c) << "." << indexedName(app.c_str(), a) << "]\n"
              << libString(51) << "=" << (p.local ? 1 : 0) << "\n"
              << libString(48) << "=" << p.command << "\n"
              << libString(57) << "=" << p.args << "\n"
              << "ImageSpaceRequired=" << p.kb << "\n";
            // The key is left out altogether, which is not the same as a key with an empty value.
            if (!p.imageDir.empty()) o << "ImageDir=" << p.imageDir << "\n";
        }
    }
    o << "\n" << extra;
    return o.str();
}

Workspace::Workspace() : scoped_(host_) {
    // mkdtemp writes the generated name over the X characters, so it needs a writable buffer.
    std::string tmpl = (fs::temp_directory_path() / "vx-plan-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    previous_ = platform::system::currentDirectory();
    fs::create_directories(images());
    fs::create_directories(root());
    write("dakTPL.ini", "[Directories]\nRootDir=" + root() + "\nImageDir=" + images() + "\nPcdDir=" + root() +
                            "/pcd\nLogDir=" + root() + "/log\nProfileDir=" + root() + "/profiles\nDataDir=" + root() +
                            "/data\nBinDir=" + root() + "/bin\nRegisterDir=" + root() + "/register\nDiskDir=" + root() +
                            "/disk\n");
    // Done last, after the former directory is saved and the settings file is in place.
    platform::system::setCurrentDirectory(dir_);
}

Workspace::~Workspace() {
    // The process leaves the folder before the folder is deleted.
    platform::system::setCurrentDirectory(previous_);
    std::error_code ec;
    // Make read-only folders left by a failed test removable.
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Changing permissions follows a link and would alter a target outside the workspace, so
        // links are skipped.
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
}

void Workspace::write(const std::string& relPath, const std::string& text) const {
    fs::path p = fs::path(dir_) / relPath;
    fs::create_directories(p.parent_path());
    // A new file each time, so that no cache can take it for the old one.
    fs::path tmp = p;
    tmp += ".new";
    {
        std::ofstream f(tmp, std::ios::binary);
        f << text;
    }
    // The inner block has closed the stream, so the complete text is on disk before the new file
    // takes the name.
    fs::rename(tmp, p);
}

bool Workspace::exists(const std::string& relPath) const { return fs::exists(fs::path(dir_) / relPath); }

// A file that cannot be opened reads as an empty string.
std::string Workspace::read(const std::string& relPath) const {
    std::ifstream f(fs::path(dir_) / relPath, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

}  // namespace plantest

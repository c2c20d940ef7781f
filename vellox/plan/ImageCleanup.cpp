// The clean-up of images that a Step 1 run left unfinished.
#include "vellox/plan/ImageCleanup.h"

#include <filesystem>
#include <string>
#include <vector>

#include "common/template/CInfo.h"
#include "platform/contained.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/text.h"
#include "vellox/plan/CImagePlan.h"

namespace {

constexpr unsigned kMaxCategories = 10;
constexpr unsigned kMaxApplications = 10;

bool endsWithSeparator(const std::string& s) { return !s.empty() && platform::dospath::isSeparator(s.back()); }

}  // namespace

ImageCleanup::ImageCleanup(CImagePlan& plan) : plan_(plan) {}

void ImageCleanup::discardUnfinishedImages() {
    CImagePlan& p = plan_;
    if (p.needWin95 && p.win95Status == kImageUnfinished) {
        p.win95Status = kImageMissing;
        removeImage("WIN95", false);
    }
    if (p.needNt40 && p.nt40Status == kImageUnfinished) {
        p.nt40Status = kImageMissing;
        removeImage("NT40", false);
    }
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            if (p.clientStatus[c][a] == kImageUnfinished) {
                p.clientStatus[c][a] = kImageMissing;
                removeAppImage(c, a, false);
            }
            if (p.serverStatus[c][a] == kImageUnfinished) {
                p.serverStatus[c][a] = kImageMissing;
                removeAppImage(c, a, true);
            }
        }
    }
}

void ImageCleanup::removeAppImage(unsigned c, unsigned a, bool server) {
    char section[kPathSize];
    removeImage(CImagePlan::appSectionName(c, a, section), server);
}

std::string ImageCleanup::imageDirName(const char* name) {
    std::string s(name ? name : "");
    if (endsWithSeparator(s)) s.pop_back();
    return s;
}

bool ImageCleanup::isImageDirName(const char* name) {
    if (name == nullptr) return false;
    std::string s = imageDirName(name);
    // Trailing blanks and dots do not count in a DOS name: ". ." is still "..".
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    if (s.empty()) return false;
    for (char ch : s)
        if (ch == '\\' || ch == '/' || ch == ':') return false;
    return true;
}

bool ImageCleanup::imageDirPath(const char* section, bool server, std::string& path, std::string& name) {
    CInfo& info = server ? plan_.serverInfo : plan_.clientInfo;
    char imageDir[kPathSize];
    imageDir[0] = '\0';
    info.GetQXImagePath(imageDir);
    char raw[kPathSize];
    raw[0] = '\0';
    info.GetImageDir(section, raw);
    // Only a real subdirectory of the image directory is ever removed: a
    // name that is empty, "." or "..", or that holds a separator or a drive,
    // would make the clean-up delete the image directory itself or a
    // directory outside it.
    if (imageDir[0] == '\0' || !isImageDirName(raw)) return false;
    name = imageDirName(raw);
    path = std::string(imageDir) + "\\" + name;
    return true;
}

namespace {

bool isLink(const std::string& dosPath) {
    const std::string host = platform::hostPath(dosPath);
    std::error_code ec;
    return !host.empty() && std::filesystem::is_symlink(host, ec);
}

void listNames(const std::string& dir, const std::string& prefix, std::set<std::string>& out, int depth) {
    std::vector<platform::files::Entry> entries;
    if (depth > 64 || !platform::files::list(dir + "\\*.*", entries)) return;
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        const std::string rel = prefix + platform::text::toLower(e.name);
        out.insert(rel);
        const std::string path = dir + "\\" + e.name;
        if (e.isDirectory && !isLink(path)) listNames(path, rel + "\\", out, depth + 1);
    }
}

void removeEntry(const std::string& path, bool isDirectory) {
    if (isDirectory && !isLink(path)) {
        ImageCleanup::removeDirectoryTree(path.c_str());
        return;
    }
    if (!isLink(path)) platform::files::setNormalAttributes(path);
    platform::files::deleteFile(path);
}

// Removes what an image's copy put into dir: the entries that were not
// there before it began and have not changed since it ended (a later image
// wrote them). Every directory is looked into, since a file rewritten in
// place changes nothing of the folder it is in; one that the copy made goes
// once it is empty.
void removeAdded(const std::string& dir, const std::string& prefix, const std::set<std::string>& before,
                 std::int64_t ended, int depth) {
    std::vector<platform::files::Entry> entries;
    if (depth > 64 || !platform::files::list(dir + "\\*.*", entries)) return;
    platform::files::setNormalAttributes(dir);
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        const std::string rel = prefix + platform::text::toLower(e.name);
        const std::string path = dir + "\\" + e.name;
        std::int64_t changed = 0;
        const bool later = ended != 0 && platform::files::changeTime(path, changed) && changed > ended;
        const bool added = before.count(rel) == 0 && !later;
        if (e.isDirectory && !isLink(path)) {
            removeAdded(path, rel + "\\", before, ended, depth + 1);
            if (added) platform::files::removeDirectory(path);  // fails while something stays in it
        } else if (added) {
            removeEntry(path, e.isDirectory);
        }
    }
}

}  // namespace

std::string ImageCleanup::copyKey(const char* section, bool server) {
    return (server ? "s:" : "c:") + platform::text::toLower(section ? section : "");
}

void ImageCleanup::noteImageDirBeforeCopy(const char* section, bool server) {
    CopyRecord& record = copies_[copyKey(section, server)];
    record = CopyRecord{};
    std::string path, name;
    if (!imageDirPath(section, server, path, name)) return;
    if (platform::files::directoryExists(path) && !isLink(path)) listNames(path, "", record.before, 0);
}

void ImageCleanup::noteImageCopyEnded(const char* section, bool server) {
    auto it = copies_.find(copyKey(section, server));
    if (it != copies_.end()) it->second.ended = platform::files::changeClock();
}

bool ImageCleanup::otherImagePresentIn(const std::string& name, const char* section, bool server) {
    auto candidate = [&](const char* other, bool otherServer) {
        if (otherServer == server && platform::text::equalsNoCase(other, section)) return false;
        CInfo& info = otherServer ? plan_.serverInfo : plan_.clientInfo;
        char dir[kPathSize];
        dir[0] = '\0';
        info.GetImageDir(other, dir);
        return platform::text::equalsNoCase(imageDirName(dir), name) && plan_.isImagePresent(other, otherServer);
    };
    if (candidate("WIN95", false) || candidate("NT40", false)) return true;
    for (bool otherServer : {false, true}) {
        for (unsigned c = 1; c <= kMaxCategories; ++c) {
            for (unsigned a = 1; a <= kMaxApplications; ++a) {
                char other[kPathSize];
                if (candidate(CImagePlan::appSectionName(c, a, other), otherServer)) return true;
            }
        }
    }
    return false;
}

void ImageCleanup::removeImage(const char* section, bool server) {
    std::string path, name;
    if (!imageDirPath(section, server, path, name)) return;
    // A link is removed as a link: what it points to is not the image's.
    if (isLink(path)) {
        platform::files::deleteFile(path);
        return;
    }
    // A directory that holds another entry's image as well (two entries with
    // one directory, an application copied in by hand, an image of this run)
    // loses only what this image's copy put there.
    auto copy = copies_.find(copyKey(section, server));
    if (copy != copies_.end() && otherImagePresentIn(name, section, server)) {
        removeAdded(path, "", copy->second.before, copy->second.ended, 0);
        return;
    }
    removeDirectoryTree(path.c_str());
}

void ImageCleanup::removeDirectoryTree(const char* dirText) {
    const std::string dir(dirText);
    const std::string base = endsWithSeparator(dir) ? dir : dir + "\\";
    // On the host the tree is removed through descriptors, beneath the
    // folder that holds it: a link met on the way (or put in a folder's
    // place meanwhile) is removed as a link, never followed.
    std::string host = platform::hostPath(dir);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    const std::size_t slash = host.rfind('/');
    if (!host.empty() && slash != std::string::npos && slash + 1 < host.size()) {
        platform::contained::Folder parent;
        if (parent.open(slash == 0 ? std::string("/") : host.substr(0, slash))) {
            platform::contained::removeTreeBeneath(parent.fd(), host.substr(slash + 1));
            return;
        }
    }
    // A copy from a CD has read-only directories: make this one writable
    // before emptying it.
    platform::files::setNormalAttributes(dir);
    std::vector<platform::files::Entry> entries;
    platform::files::list(base + "*.*", entries);
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        removeEntry(base + e.name, e.isDirectory);
    }
    platform::files::removeDirectory(dir);
}

// The image requirement plan of the current profile and the image registry.
#include "vellox/plan/CImagePlan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

// The status tables are 11 by 11 and are indexed from 1, so 10 is the highest index they can hold;
// raising either limit means enlarging the tables too.
constexpr unsigned kMaxCategories = 10;
constexpr unsigned kMaxApplications = 10;
constexpr const char* kRegistryFile = "\\dakQXImg.ini";
constexpr const char* kRegistrySection = "ImageDirs";
constexpr const char* kRegistryCount = "ImgDirNum";
constexpr const char* kRegistryEntry = "ImgDir";
// The entry count is written with at most three digits.
constexpr int kMaxRegistryEntries = 999;

// The errors a network mount gives when its server has gone away.
bool networkGone(int err) {
    // Only these errors make isImagePresent try again; with another one, such as a file that does
    // not exist, the image counts as absent at once.
    return err == EIO || err == ESTALE || err == ENOTCONN || err == EHOSTDOWN || err == ECONNRESET;
}

}  // namespace

CImagePlan::CImagePlan(CInfo& serverInfoRef, CInfo& clientInfoRef, std::string profilePathText,
                       std::string profileNameText)
    : serverInfo(serverInfoRef),
      clientInfo(clientInfoRef),
      profilePath(std::move(profilePathText)),
      profileName(std::move(profileNameText)) {
    sectionName[0] = '\0';
    keyName[0] = '\0';
    registryPath[0] = '\0';
    needNt40 = 0;
    needWin95 = 0;
    // Every status starts as done and is changed only for a selected application whose image is
    // local, missing or shared. Done therefore also stands for "not selected", and the later
    // checks can pass over both cases alike.
    nt40Status = kImageDone;
    win95Status = kImageDone;
    for (int c = 0; c <= 10; ++c)
        for (int a = 0; a <= 10; ++a) clientStatus[c][a] = serverStatus[c][a] = kImageDone;

    // The whole plan is read from one moment of the profile and the templates.
    platform::profile::ReadBatch batch;
    // Turns on the name and directory caches of categoryName, shortName and clientImageDir. They
    // serve only while this constructor runs, when the same names are asked for once per computer.
    building_ = true;
    const std::string general = libString(201);
    // Computers past the last one with a section of their own select nothing:
    // a count read from the profile is not walked further.
    const int clients = std::min(platform::profile::readInt(profilePath, general, libString(213), 0),
                                 platform::profile::highestIndexedSection(profilePath, "Client."));
    const int servers = std::min(platform::profile::readInt(profilePath, general, libString(212), 0),
                                 platform::profile::highestIndexedSection(profilePath, "Server."));

    // Clients first: a server application's status 3 depends on the client statuses.
    if (platform::profile::readInt(profilePath, general, libString(226), 0) > 0) {
        // One pass over the "Client.All" sections replaces the walk over the clients; the number 0
        // is not used then.
        markSelectedApplications(0, true, false);
    } else {
        for (int n = 1; n <= clients; ++n) markSelectedApplications(n, false, false);
    }
    if (platform::profile::readInt(profilePath, general, libString(227), 0) > 0) {
        markSelectedApplications(0, true, true);
    } else {
        for (int n = 1; n <= servers; ++n) markSelectedApplications(n, false, true);
    }

    const std::string osKey = libString(203);
    // The flags are only ever set, so a profile with both kinds of clients needs both system
    // images. Any other system name, the empty default included, leaves them as they are.
    auto noteSystem = [this](const std::string& os) {
        if (platform::text::equalsNoCase(os, "WIN95"))
            needWin95 = 1;
        else if (platform::text::equalsNoCase(os, "NT40"))
            needNt40 = 1;
    };
    // The default is 1, unlike the 0 of the two settings above: a profile without this key takes
    // one system for all clients from the common section.
    if (platform::profile::readInt(profilePath, general, libString(225), 1) > 0) {
        noteSystem(platform::profile::readString(profilePath, libString(245), osKey, "", kPathSize));
    } else {
        for (int n = 1; n <= clients; ++n)
            noteSystem(platform::profile::readString(profilePath, indexedName("Client.", n), osKey, "", kPathSize));
    }
    if (needWin95 && !isImagePresent("WIN95", false)) win95Status = kImageMissing;
    if (needNt40 && !isImagePresent("NT40", false)) nt40Status = kImageMissing;

    // From here on the names are read from the templates at each call, so the caches are emptied
    // and their read marks reset.
    building_ = false;
    for (auto& t : catNames_)
        for (auto& n : t) n.clear();
    for (auto& t : shortNames_)
        for (auto& c : t)
            for (auto& n : c) n.clear();
    std::memset(namesRead_, 0, sizeof namesRead_);
    for (auto& row : clientDirs_)
        for (auto& n : row) n.clear();
    std::memset(clientDirRead_, 0, sizeof clientDirRead_);
}

std::string CImagePlan::categoryName(unsigned c, bool server) {
    CInfo& info = server ? serverInfo : clientInfo;
    const int t = server ? 1 : 0;
    char buf[kPathSize];
    if (!building_) {
        buf[0] = '\0';
        info.GetAppAttributeString(0, 0, c, 27u, buf);
        return buf;
    }
    // While the plan is built every computer's selections visit the same
    // names: each category's name and short names are read once.
    if (!namesRead_[t][c]) {
        // Emptied before each call, so that an attribute the template does not supply cannot show
        // the text of the previous one.
        buf[0] = '\0';
        info.GetAppAttributeString(0, 0, c, 27u, buf);
        catNames_[t][c] = buf;
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            buf[0] = '\0';
            info.GetAppAttributeString(c, 0, a, 29u, buf);
            shortNames_[t][c][a] = buf;
        }
        namesRead_[t][c] = true;
    }
    return catNames_[t][c];
}

std::string CImagePlan::shortName(unsigned c, unsigned a, bool server) {
    if (building_) {
        // Called for its side effect: the first request for a category also fills the short names
        // of all its applications, which the next line reads.
        categoryName(c, server);
        return shortNames_[server ? 1 : 0][c][a];
    }
    CInfo& info = server ? serverInfo : clientInfo;
    char buf[kPathSize];
    buf[0] = '\0';
    info.GetAppAttributeString(c, 0, a, 29u, buf);
    return buf;
}

// Decides a status for each application that one computer, or the "All" entry, selects. With all
// and server set, the categories are looked up in "Server.All.Category" and the applications of a
// category in "Server.All." followed by its name. A value of 0 or a missing key means not
// selected.
void CImagePlan::markSelectedApplications(int number, bool all, bool server) {
    std::string prefix;
    if (all)
        prefix = server ? "Server.All" : "Client.All";
    else
        prefix = indexedName(server ? "Server." : "Client.", static_cast<unsigned>(number));
    prefix += ".";
    std::string categorySection = prefix + "Category";
    categorySection = cutText(std::move(categorySection));
    copyText(sectionName, categorySection.c_str());

    std::int32_t(&status)[11][11] = server ? serverStatus : clientStatus;
    // Statuses are kept for categories 1 to 10; later categories are not considered.
    bool(&decided)[11][11] = decided_[server ? 1 : 0];
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        const std::string name = categoryName(c, server);
        // The first category without a name ends the list, while an application without a short
        // name further down is merely skipped, so gaps are allowed among applications but not
        // among categories.
        if (name.empty()) break;
        // One status per template application: once it is decided, another
        // computer selecting it would decide the same again, so its keys
        // need not be read (a large profile repeats the same selections).
        bool open = false;
        for (unsigned a = 1; a <= kMaxApplications && !open; ++a)
            open = !decided[c][a] && !shortName(c, a, server).empty();
        if (!open) continue;
        if (platform::profile::readInt(profilePath, categorySection, name, 0) == 0) continue;
        std::string appSection = prefix + name;
        appSection = cutText(std::move(appSection));
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            if (decided[c][a]) continue;
            const std::string shortApp = shortName(c, a, server);
            if (shortApp.empty()) continue;
            if (platform::profile::readInt(profilePath, appSection, shortApp, 0) == 0) continue;
            // Marked even when the image turns out to be present and the status stays done; the
            // disk is then not asked again for the next computer with the same selection.
            decided[c][a] = true;
            // Comes before the presence test, so a local application gets kImageLocal whether or
            // not its image is there. The availability checks look at the disk for it later.
            if (isLocalApplication(c, a, server)) {
                status[c][a] = kImageLocal;
            } else if (!isAppImagePresent(c, a, server)) {
                if (server)
                    status[c][a] = sharesMissingClientImage(c, a) ? kImageSharedClient : kImageMissing;
                else
                    status[c][a] = kImageMissing;
            }
        }
    }
}

// Builds the path of the file that proves an image present: image directory, backslash and the
// section's value, less as many characters as the tail has. Only the tail's length counts, its
// text is not compared. With "D:\img", the value "OFFICE\setup.exe -q" and the tail "-q", the 26
// characters lose 2 and "D:\img\OFFICE\setup.exe " remains, whose last blank isImagePresent
// removes. A tail as long as the path or longer gives an empty result.
void CImagePlan::presenceTestPath(const char* section, bool server, char* out) {
    CInfo& info = server ? serverInfo : clientInfo;
    char key[kPathSize];
    info.getImagePathAttributeString(key);
    const std::string value = platform::profile::readString(info.GetProfileName(), section, key, "", kPathSize);
    CInfo::myLoadString(57, key, "");
    const std::string tail = platform::profile::readString(info.GetProfileName(), section, key, "", kPathSize);
    char imageDir[kPathSize];
    info.GetQXImagePath(imageDir);
    std::string path = std::string(imageDir) + "\\" + value;
    path = cutText(std::move(path));
    path.resize(path.size() > tail.size() ? path.size() - tail.size() : 0);
    copyText(out, path.c_str());
}

bool CImagePlan::isImagePresent(const char* section, bool server) {
    char path[kPathSize];
    presenceTestPath(section, server, path);
    // The blank that separated the setup program from its arguments is not
    // part of the file name: names never end in a blank.
    std::string file(path);
    while (!file.empty() && file.back() == ' ') file.pop_back();
    // Makes one attempt and up to kNetworkRetries more, without a pause between them. The error is
    // read straight after the failed open, before another call can replace it.
    for (int retry = 0;; ++retry) {
        if (platform::files::canOpenForReading(file)) return true;
        if (retry >= kNetworkRetries || !networkGone(platform::files::lastError())) return false;
    }
}

char* CImagePlan::appSectionName(unsigned c, unsigned a, char* out) {
    std::string s = indexedName("Cat", c) + "." + indexedName("App", a);
    // out must have room for a section name; the callers pass kPathSize characters. It is also
    // returned, so that the call can stand directly as an argument.
    copyText(out, s.c_str());
    return out;
}

bool CImagePlan::isAppImagePresent(unsigned c, unsigned a, bool server) {
    char section[kPathSize];
    return isImagePresent(appSectionName(c, a, section), server);
}

bool CImagePlan::isLocalApplication(unsigned c, unsigned a, bool server) {
    CInfo& info = server ? serverInfo : clientInfo;
    return info.GetAppAttributeIntDirect(c, a, 51u) == 1;
}

std::string CImagePlan::clientImageDir(unsigned c, unsigned a) {
    char buf[kPathSize];
    // Kept only while the plan is built, because each missing server image may be compared with
    // the directories of up to 100 client applications.
    if (building_ && clientDirRead_[c][a]) return clientDirs_[c][a];
    buf[0] = '\0';
    clientInfo.GetImageDir(c, a, buf);
    if (building_) {
        clientDirs_[c][a] = buf;
        clientDirRead_[c][a] = true;
    }
    return buf;
}

// Two applications share an image when their image directories are equal without regard to case.
// The client application may stand at any category and number, so the whole client table is
// searched, limited to entries whose status is wanted.
bool CImagePlan::sharesClientImage(unsigned c, unsigned a, std::int32_t wanted) {
    char serverDir[kPathSize];
    serverDir[0] = '\0';
    serverInfo.GetImageDir(c, a, serverDir);
    for (unsigned cc = 1; cc <= kMaxCategories; ++cc) {
        for (unsigned aa = 1; aa <= kMaxApplications; ++aa) {
            if (clientStatus[cc][aa] != wanted) continue;
            if (platform::text::equalsNoCase(clientImageDir(cc, aa), serverDir)) return true;
        }
    }
    return false;
}

bool CImagePlan::sharesMissingClientImage(unsigned c, unsigned a) { return sharesClientImage(c, a, kImageMissing); }

bool CImagePlan::sharesLocalClientImage(unsigned c, unsigned a) { return sharesClientImage(c, a, kImageLocal); }

std::uint64_t CImagePlan::imageSpaceKb(const char* section, bool server) {
    CInfo& info = server ? serverInfo : clientInfo;
    const int kb = platform::profile::readInt(info.GetProfileName(), section, "ImageSpaceRequired", 0);
    // A negative amount must not reach the cast: -1 would become 18446744073709551615 KB and spoil
    // the sum.
    return kb > 0 ? static_cast<std::uint64_t>(kb) : 0;
}

std::uint64_t CImagePlan::appImageSpaceKb(unsigned c, unsigned a, bool server) {
    char section[kPathSize];
    return imageSpaceKb(appSectionName(c, a, section), server);
}

// Adds up the room for what is still to be copied. A server image with status kImageSharedClient
// adds nothing, since the client application with the same directory stands for its size.
std::uint64_t CImagePlan::requiredSpaceKb() {
    std::uint64_t kb = 0;
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            if (clientStatus[c][a] == kImageMissing) kb += appImageSpaceKb(c, a, false);
            if (serverStatus[c][a] == kImageMissing) kb += appImageSpaceKb(c, a, true);
        }
    }
    // The two systems are looked up on the disk again instead of by their stored status, so an
    // image that has appeared since the plan was built is not counted.
    if (needWin95 && !isImagePresent("WIN95", false)) kb += imageSpaceKb("WIN95", false);
    if (needNt40 && !isImagePresent("NT40", false)) kb += imageSpaceKb("NT40", false);
    return kb;
}

bool CImagePlan::allImagesAvailable() {
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            const std::int32_t s1 = clientStatus[c][a];
            const std::int32_t s2 = serverStatus[c][a];
            if (s1 == kImageDone && s2 == kImageDone) continue;
            // A shared image has no copy of its own, so its status does not tell whether the
            // client's copy has arrived; only the disk does.
            if (s2 == kImageSharedClient && !isAppImagePresent(c, a, true)) return false;
            // A missing status is believed without a look at the disk; it has to be changed, as
            // markDone does, before this check lets the application pass.
            if (s1 == kImageMissing || s2 == kImageMissing) return false;
            if (s1 == kImageLocal && !isAppImagePresent(c, a, false)) return false;
            if (s2 == kImageLocal && !isAppImagePresent(c, a, true)) return false;
        }
    }
    return win95Status == kImageDone && nt40Status == kImageDone;
}

bool CImagePlan::serverImagesAvailable(int serverNumber) {
    const std::string general = libString(201);
    // The same setting as in the constructor decides between the common selections and the
    // server's own, so the sections read here match those from which the statuses were made.
    std::string prefix = platform::profile::readInt(profilePath, general, libString(227), 0) > 0
                             ? std::string("Server.All")
                             : indexedName("Server.", static_cast<unsigned>(serverNumber));
    prefix += ".";
    std::string categorySection = prefix + "Category";
    categorySection = cutText(std::move(categorySection));
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        const std::string name = categoryName(c, true);
        if (name.empty()) break;
        if (platform::profile::readInt(profilePath, categorySection, name, 0) == 0) continue;
        std::string appSection = prefix + name;
        appSection = cutText(std::move(appSection));
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            const std::string shortApp = shortName(c, a, true);
            if (shortApp.empty()) continue;
            if (platform::profile::readInt(profilePath, appSection, shortApp, 0) == 0) continue;
            const std::int32_t s = serverStatus[c][a];
            if (s == kImageDone) continue;
            // Shared and local images pass if they are on the disk now. All other statuses that
            // get this far, missing and unfinished among them, make the answer false.
            if ((s == kImageSharedClient || s == kImageLocal) && isAppImagePresent(c, a, true)) continue;
            return false;
        }
    }
    return true;
}

bool CImagePlan::serverInstallLogged(const char* serverDirName) {
    char root[kPathSize];
    serverInfo.GetRootDir(root);
    std::string pattern = std::string(root) + "\\log\\" + profileName + "\\" + serverDirName + "\\server.*";
    pattern = cutText(std::move(pattern));
    std::vector<platform::files::Entry> entries;
    // A folder that cannot be listed counts as no log, so the installation is not held back.
    if (!platform::files::list(pattern, entries)) return false;
    for (const auto& e : entries)
        if (e.name != "." && e.name != "..") return true;
    return false;
}

void CImagePlan::markUnfinished(unsigned c, unsigned a, bool server) {
    // Numbers outside 1 to 10 are ignored; they would write to the unused row or column 0 or
    // beyond the table.
    if (c < 1 || c > kMaxCategories || a < 1 || a > kMaxApplications) return;
    (server ? serverStatus : clientStatus)[c][a] = kImageUnfinished;
}

void CImagePlan::markDone(unsigned c, unsigned a, bool server) {
    if (c < 1 || c > kMaxCategories || a < 1 || a > kMaxApplications) return;
    (server ? serverStatus : clientStatus)[c][a] = kImageDone;
}

// ---- image registry ----

bool CImagePlan::registerImageDir(const char* section, bool server, bool* writeFailed) {
    // False alone does not mean an error: it is also the answer for a directory already listed and
    // for a full registry. Only this flag tells a failed write from those, so it is cleared before
    // the first return.
    if (writeFailed) *writeFailed = false;
    CInfo& info = server ? serverInfo : clientInfo;
    char imageDir[kPathSize];
    info.GetQXImagePath(imageDir);
    std::string registry = std::string(imageDir) + kRegistryFile;
    registry = cutText(std::move(registry));
    copyText(registryPath, registry.c_str());

    char name[kPathSize];
    name[0] = '\0';
    info.GetImageDir(section, name);

    // Declared outside the block because the count is needed after the read batch has ended; the
    // writes below come after that end.
    int n = 0;
    {
        // The search reads the registry as it is at one moment, and looks
        // for changes once rather than at each of its entries.
        platform::profile::ReadBatch batch;
        n = platform::profile::readInt(registryPath, kRegistrySection, kRegistryCount, 0);
        if (n < 0) n = 0;
        // Never more entries than the count's three digits hold, whatever it says.
        if (n > kMaxRegistryEntries) n = kMaxRegistryEntries;
        for (int k = 1; k <= n; ++k) {
            const std::string listed = platform::profile::readString(
                registryPath, kRegistrySection, indexedName(kRegistryEntry, static_cast<unsigned>(k)), "", kPathSize);
            if (platform::text::equalsNoCase(listed, name)) return false;
        }
    }
    // The count has room for three digits: a full registry takes no more.
    if (n >= kMaxRegistryEntries) return false;
    // The entry goes in before the count. With a count of 4, entry 5 is written first and then the
    // count 5; if the second write fails, the count still says 4, the search does not reach entry
    // 5, and the next registration overwrites it.
    const bool written =
        platform::profile::writeString(registryPath, kRegistrySection,
                                       indexedName(kRegistryEntry, static_cast<unsigned>(n + 1)), name) &&
        platform::profile::writeString(registryPath, kRegistrySection, kRegistryCount, std::to_string(n + 1));
    if (writeFailed) *writeFailed = !written;
    return written;
}

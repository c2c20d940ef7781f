// The image requirement plan of the current profile: which operating-system
// and application images it needs and whether they are present; the image
// registry and the clean-up of unfinished images.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "common/template/CInfo.h"

// Status values.
enum ImageStatus : std::int32_t {
    kImageMissing = 0,       // needed and missing: Step 1 builds it
    kImageUnfinished = 1,    // attempted in this run, not completed
    kImageDone = 2,          // nothing to do
    kImageSharedClient = 3,  // server application provided by a missing client image
    kImageLocal = 4,         // needed locally added application
};

class CImagePlan {
public:
    // Takes the application object's templates and its current profile path
    // and name (references to its buffers), and builds the plan.
    CImagePlan(CInfo& serverInfo, CInfo& clientInfo, const char* profilePath, const char* profileName);

    bool isImagePresent(const char* section, bool server);
    // The file whose presence stands for the image of section: the image
    // directory, "\\", the setup command, less the setup arguments at its
    // end (a separating blank may remain; file names never end in one).
    void presenceTestPath(const char* section, bool server, char* out);
    bool isAppImagePresent(unsigned c, unsigned a, bool server);
    bool isLocalApplication(unsigned c, unsigned a, bool server);
    bool sharesMissingClientImage(unsigned c, unsigned a);
    bool sharesLocalClientImage(unsigned c, unsigned a);
    std::uint64_t requiredSpaceKb();
    std::uint64_t imageSpaceKb(const char* section, bool server);
    std::uint64_t appImageSpaceKb(unsigned c, unsigned a, bool server);
    bool allImagesAvailable();
    bool serverImagesAvailable(int serverNumber);
    bool serverInstallLogged(const char* serverDirName);
    void markUnfinished(unsigned c, unsigned a, bool server);
    void markDone(unsigned c, unsigned a, bool server);

    // Registry and clean-up.
    // True when the name was added; writeFailed (when given) tells whether it
    // was to be added and a write of the registry failed.
    bool registerImageDir(const char* section, bool server, bool* writeFailed = nullptr);
    void discardUnfinishedImages();
    void removeAppImage(unsigned c, unsigned a, bool server);
    void removeImage(const char* section, bool server);
    static void removeDirectoryTree(const char* dir);
    // True for a name that can only denote a subdirectory of the image
    // directory: not empty, not "." or "..", no separator, no drive colon.
    // One trailing backslash names the same subdirectory ("Office97\\").
    static bool isImageDirName(const char* name);
    // The subdirectory a name denotes: without its one trailing separator.
    static std::string imageDirName(const char* name);

    // Before and after an image's copy: the names its directory holds
    // already, and when the copy ended, so that a clean-up that must spare
    // another image there removes only what this image's copy put there.
    void noteImageDirBeforeCopy(const char* section, bool server);
    void noteImageCopyEnded(const char* section, bool server);

    // Section name "Cat" c ".App" a.
    static char* appSectionName(unsigned c, unsigned a, char* out);

    CInfo& serverInfo;
    CInfo& clientInfo;
    const char* profilePath;
    const char* profileName;
    std::int32_t needNt40 = 0;
    std::int32_t needWin95 = 0;
    // Written by the Step 1 worker while it runs; read by the window only
    // after the worker has ended.
    std::int32_t nt40Status = kImageDone;
    std::int32_t win95Status = kImageDone;
    std::int32_t clientStatus[11][11];
    std::int32_t serverStatus[11][11];
    char sectionName[kPathSize];
    char keyName[kPathSize];
    char registryPath[kPathSize];

    // Immediate retries of the presence test while a network mount reports
    // that its server has gone away (the test then counts as absent).
    static constexpr int kNetworkRetries = 3;

private:
    void markSelectedApplications(int number, bool all, bool server);
    // Template names, read once per template while the plan is built.
    std::string categoryName(unsigned c, bool server);
    std::string shortName(unsigned c, unsigned a, bool server);
    bool building_ = false;
    bool namesRead_[2][11] = {};
    std::string catNames_[2][11];
    std::string shortNames_[2][11][11];
    // Construction: applications whose status has been decided already.
    bool decided_[2][11][11] = {};
    // Client image directory names, read once while the plan is built.
    std::string clientImageDir(unsigned c, unsigned a);
    bool sharesClientImage(unsigned c, unsigned a, std::int32_t wantedClientStatus);
    bool clientDirRead_[11][11] = {};
    std::string clientDirs_[11][11];

    // The path of section's image directory; false for a name that is not a
    // plain subdirectory name.
    bool imageDirPath(const char* section, bool server, std::string& path, std::string& name);
    // True when an entry other than (section, server) has its image in the
    // directory of that name and the plan would find that image present.
    bool otherImagePresentIn(const std::string& name, const char* section, bool server);
    // Per image attempted in this run (section and template): what its
    // directory held before its copy began (names below it, lower case,
    // "\\"-separated) and when the copy ended (changeClock; 0 while it runs).
    struct CopyRecord {
        std::set<std::string> before;
        std::int64_t ended = 0;
    };
    std::map<std::string, CopyRecord> copies_;
    static std::string copyKey(const char* section, bool server);
};

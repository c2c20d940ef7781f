// The image requirement plan of the current profile: which operating-system
// and application images it needs and whether they are present, and the
// image registry. The clean-up of unfinished images is the plan's
// ImageCleanup.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/template/CInfo.h"
#include "vellox/plan/ImageCleanup.h"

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
    // Takes the application object's templates and a copy of its current
    // profile path and name, and builds the plan.
    CImagePlan(CInfo& serverInfo, CInfo& clientInfo, std::string profilePath, std::string profileName);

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

    // The image registry.
    // True when the name was added; writeFailed (when given) tells whether it
    // was to be added and a write of the registry failed.
    bool registerImageDir(const char* section, bool server, bool* writeFailed = nullptr);

    // Section name "Cat" c ".App" a.
    static char* appSectionName(unsigned c, unsigned a, char* out);

    CInfo& serverInfo;
    CInfo& clientInfo;
    const std::string profilePath;
    const std::string profileName;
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
    // The clean-up of this plan's unfinished images, with its copy records.
    ImageCleanup cleanup{*this};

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
};

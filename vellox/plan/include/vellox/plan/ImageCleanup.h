// The clean-up of the images that a Step 1 run left unfinished: the plan's
// unfinished images go back to missing and their directories are removed,
// and the copy records that let a directory shared with another image lose
// only what this image's copy put there.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

class CImagePlan;

class ImageCleanup {
public:
    // The clean-up of plan's images; the plan owns it.
    explicit ImageCleanup(CImagePlan& plan);
    ImageCleanup(const ImageCleanup&) = delete;
    ImageCleanup& operator=(const ImageCleanup&) = delete;

    // Every image marked unfinished becomes missing again and is removed.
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

private:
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
    static std::string copyKey(const char* section, bool server);

    CImagePlan& plan_;
    std::map<std::string, CopyRecord> copies_;
};

// The copiers of one image of Step 1's worker, one per kind of medium: a CD
// (prompted for in the first CD-ROM drive and recognised by its tag file),
// a numbered set of diskettes in A:, or one file chosen on a hard disk. Each
// prompts the operator on the worker's thread, copies into the image's
// directory with the worker's stop flag, and tells the build window through
// its shared fields. True when the image was copied.
#pragma once

#include <string>

class CApThread;
class CBuildImagesDlg;

class MediaCopy {
public:
    explicit MediaCopy(CApThread& worker);

    bool copyFromCd(const char* section, bool server);
    bool copyFromDiskettes(const char* section, bool server);
    bool copyFromHardFile(const char* section, bool server);

    static constexpr unsigned kMediaSettleMs = 4000;  // after OK at a CD prompt

    // The first CD-ROM drive of the drive map, A to Z; 0 when there is none.
    static char findCdDrive();

private:
    // True for an image directory name that is a plain subdirectory name;
    // otherwise the image is given up (imagesSkipped).
    bool imageDirAccepted(const std::string& dirName);
    void copyWin95Drivers(char drive, const std::string& destination);
    // The open-file dialog for the hard file; the working directory is kept.
    bool chooseFile(const char* title, char* result);

    CApThread& worker;
    CBuildImagesDlg& owner;
};

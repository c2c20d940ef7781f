// The worker of Step 1: in one pass it builds every image the plan marks as
// missing, in a fixed order (Windows 95 and its INF merge, Windows NT 4.0, the
// client applications, the server applications), each from its medium: a CD,
// a numbered set of diskettes in A:, or one file chosen on a hard disk. It
// records each outcome in the plan, registers each built image and tells the
// build window through the window's shared fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/template/CInfo.h"
#include "platform/worker.h"
#include "vellox/images/ImageFiles.h"

class CBuildImagesDlg;

class CApThread : public platform::Worker {
public:
    explicit CApThread(CBuildImagesDlg& owner);
    ~CApThread() override;

    bool buildApplicationImage(unsigned category, unsigned application, bool server);
    bool buildImage(const char* section, bool server);

    // The copiers (MediaCopy): true when the image was copied.
    bool copyFromCd(const char* section, bool server);
    bool copyFromDiskettes(const char* section, bool server);
    bool copyFromHardFile(const char* section, bool server);

    // The file helpers, with this run's stop flag and attribute reset.
    void copyTree(const std::string& source, const std::string& destination, bool systemCopy, bool subdirectories);
    bool copyFileBuffered(const std::string& source, const std::string& destination);
    void makeDirectoryPath(const std::string& base, const std::string& relative);
    // The INF merge program's argument vector for the new Windows 95 image.
    std::vector<std::string> mergeArguments() const;

    CBuildImagesDlg& owner;
    // Set for a CD image whose directory is "REROD": every copied file then
    // gets normal attributes and the bar follows its "REROD" subdirectory.
    std::int32_t resetAttributes = 0;

protected:
    void run() override;

private:
    friend class MediaCopy;
    CInfo& info(bool server) const;
    // Passes the pause gate, then reads stopRequested.
    bool stopped() const;
    // Before an image: the title, copying and titleShown cleared.
    void announce(const char* title);
    // The copy is about to begin: publishes the progress directory and size,
    // sets copying, and waits until the window has shown the title. False
    // when a stop was asked for meanwhile.
    bool startCopy(const std::string& progressDirectory, std::uint32_t kilobytes);
    // The image destination: the image directory path, "\\", the section's
    // image directory name without its one trailing backslash (cut to 259
    // characters); dirName gets that name.
    std::string imageDestination(const char* section, bool server, std::string* dirName = nullptr) const;
    void mergeNetworkInf();
    imagefiles::CopyControl control() const;
    // After a copier: an image whose files could not all be written is not
    // built. The operator is told which and why; false then.
    bool wholeImageWritten(const std::string& destination);
    // Adds the image to the registry; a write that fails is reported.
    void registerImage(const char* section, bool server);
    // After a copier: an image whose medium could not be copied as it is (a
    // name no folder can hold, a read error, a tree too deep) is not built.
    // The operator is told which entry and why; false then.
    bool wholeMediumRead();
    // The errno of the current image's first failed write; 0 while none.
    mutable int writeError_ = 0;
    // Where the current image's files go (below the image directory).
    mutable imagefiles::ImageWrite image_;
};

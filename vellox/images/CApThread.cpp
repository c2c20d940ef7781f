/*
 * Builds the plan's missing images on a worker thread: Windows 95, Windows NT, then the
 * applications of the clients and of the servers. For each image, buildImage picks a copier by the
 * medium, commits the result, has a word with the operator on failure and registers what
 * succeeded. The thread works on the fields of the window that owns it: it publishes title, size
 * and outcome there through atomics, and the window's timer answers through titleShown. Stop
 * requests come the same way and are tested between images and before a commit.
 */
#include "vellox/images/CApThread.h"

#include "platform/dospath.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "ui/framework.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/images/MediaCopy.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/VelloxStrings.h"

namespace {

// Categories and applications are both numbered from 1, so the loops in run() go from 1 to 10
// inclusive and the plan's status tables are indexed with those numbers directly.
constexpr unsigned kCategories = 10;
constexpr unsigned kApplications = 10;
constexpr unsigned kTitleKey = 28;  // the application's display title

std::string readText(const CInfo& info, const char* section, const char* key) {
    return platform::profile::readString(info.GetProfileName(), section, key, "", kPathSize);
}

}  // namespace

CApThread::CApThread(CBuildImagesDlg& o) : owner(o) {}

// The thread uses this object's fields to its end: it must be over before they go.
CApThread::~CApThread() { join(); }

CInfo& CApThread::info(bool server) const { return server ? owner.serverInfo : owner.clientInfo; }

// Made anew for each call, so it carries the current resetAttributes and names the image only
// while one is active. The pointer to writeError_ lets a failure deep inside a copy reach
// buildImage, which looks at that field afterwards.
imagefiles::CopyControl CApThread::control() const {
    imagefiles::CopyControl c;
    c.stop = &owner.stopRequested;
    c.resetAttributes = resetAttributes != 0;
    c.writeError = &writeError_;
    c.image = image_.active() ? &image_ : nullptr;
    return c;
}

bool CApThread::stopped() const { return imagefiles::stopSeen(control()); }

// copying must be cleared before titleShown. The window takes over the texts when it sees
// titleShown at 0 and copying at 1; in the reverse order it could pair the new title with the
// previous image's directory and size.
void CApThread::announce(const char* title) {
    copyText(owner.currentTitle, title);
    owner.copying.store(0, std::memory_order_release);
    owner.titleShown.store(0, std::memory_order_release);
}

// Hands directory and size to the window and waits until its timer has taken them over, so that
// the texts do not change while they are read. False means that a stop ended the wait, and nothing
// should be copied then.
bool CApThread::startCopy(const std::string& progressDirectory, std::uint32_t kilobytes) {
    copyText(owner.progressDir, progressDirectory.c_str());
    owner.imageKB.store(kilobytes, std::memory_order_relaxed);
    // Stored last, with release order: a window that sees copying at 1 also sees the directory and
    // size written above.
    owner.copying.store(1, std::memory_order_release);
    while (!owner.titleShown.load(std::memory_order_acquire)) {
        // A confirmed stop also stops the window's timer: nobody would set titleShown.
        if (stopped()) return false;
        ui::sleepMs(1);
    }
    return true;
}

// Joins the image directory and the section's subdirectory: "D:\IMAGES" and "Office97" give
// "D:\IMAGES\Office97". dirName may be null; otherwise it receives the subdirectory alone, before
// the joined path goes through cutText.
std::string CApThread::imageDestination(const char* section, bool server, std::string* dirName) const {
    char imageDir[kPathSize];
    char name[kPathSize];
    imageDir[0] = name[0] = '\0';
    info(server).GetQXImagePath(imageDir);
    info(server).GetImageDir(section, name);
    // "Office97\\" is the subdirectory Office97 as well.
    const std::string subdirectory = ImageCleanup::imageDirName(name);
    if (dirName) *dirName = subdirectory;
    return cutText(std::string(imageDir) + "\\" + subdirectory);
}

// ---------------------------------------------------------------- the run --

void CApThread::run() {
    CImagePlan& plan = owner.plan;
    if (stopped()) return;

    if (plan.needWin95 && plan.win95Status == kImageMissing) {
        // Marked unfinished before the first byte is copied and done only on success, so a failed
        // or stopped copy keeps the unfinished mark.
        plan.win95Status = kImageUnfinished;
        if (buildImage("WIN95", false)) {
            plan.win95Status = kImageDone;
            owner.imageDone.store(1, std::memory_order_release);
            // Runs only after a successful build, because the program it starts is given a folder
            // inside the Windows 95 image.
            mergeNetworkInf();
        }
    }
    if (stopped()) return;

    if (plan.needNt40 && plan.nt40Status == kImageMissing) {
        plan.nt40Status = kImageUnfinished;
        if (buildImage("NT40", false)) {
            plan.nt40Status = kImageDone;
            owner.imageDone.store(1, std::memory_order_release);
        }
    }

    // The clients' applications come first, then the servers'. Stops are tested before each entry,
    // so up to 200 entries are passed over without starting another image.
    for (bool server : {false, true}) {
        for (unsigned c = 1; c <= kCategories; ++c) {
            if (stopped()) return;
            for (unsigned a = 1; a <= kApplications; ++a) {
                if (stopped()) return;
                const std::int32_t status = server ? plan.serverStatus[c][a] : plan.clientStatus[c][a];
                if (status != kImageMissing) continue;
                plan.markUnfinished(c, a, server);
                if (buildApplicationImage(c, a, server)) {
                    plan.markDone(c, a, server);
                    owner.imageDone.store(1, std::memory_order_release);
                } else {
                    plan.markUnfinished(c, a, server);
                    // Makes the window empty its bar and clear the title, where imageDone would
                    // show a full bar for a moment.
                    owner.imageFailed.store(1, std::memory_order_release);
                }
            }
        }
    }
}

// The title is announced here because buildImage announces one only for WIN95 and NT40.
bool CApThread::buildApplicationImage(unsigned c, unsigned a, bool server) {
    char title[kPathSize];
    title[0] = '\0';
    info(server).GetAppAttributeString(c, 0u, a, kTitleKey, title);
    announce(title);
    char section[kPathSize];
    CImagePlan::appSectionName(c, a, section);
    return buildImage(section, server);
}

bool CApThread::buildImage(const char* section, bool server) {
    const CInfo& tpl = info(server);
    if (platform::text::equalsNoCase(section, "WIN95"))
        announce("Windows 95 Operating System");
    else if (platform::text::equalsNoCase(section, "NT40"))
        announce("Windows NT Operating System");

    const std::string media = readText(tpl, section, "InstallMedia");
    // Cleared for each image, so that a write error of the previous one cannot fail this one.
    writeError_ = 0;
    owner.plan.cleanup.noteImageDirBeforeCopy(section, server);
    // Every write of the image goes below the image directory; the file by
    // which the plan counts it present is put in place last.
    char imageDir[kPathSize], presence[kPathSize];
    imageDir[0] = presence[0] = '\0';
    tpl.GetQXImagePath(imageDir);
    owner.plan.presenceTestPath(section, server, presence);
    // Blanks at the end are dropped before the name is used: "SETUP.EXE  " becomes "SETUP.EXE".
    std::string presenceFile(presence);
    while (!presenceFile.empty() && presenceFile.back() == ' ') presenceFile.pop_back();
    image_.begin(imageDir, presenceFile);
    bool ok = true;  // any other medium: nothing to copy
    if (platform::text::equalsNoCase(media, "CD"))
        ok = copyFromCd(section, server);
    else if (platform::text::equalsNoCase(media, "FLOPPY"))
        ok = copyFromDiskettes(section, server);
    else if (platform::text::equalsNoCase(media, "HardFile"))
        ok = copyFromHardFile(section, server);
    {
        // The window's endOfRun reads and clears this list under the same mutex.
        std::lock_guard<std::mutex> lock(owner.skippedMutex);
        for (const auto& s : image_.skipped()) owner.skippedEntries.push_back(s);
    }
    // A problem with the medium overrules a copier that reported success, and so also prevents the
    // commit below.
    if (!wholeMediumRead()) ok = false;
    // The order of the tests matters: commit() is called only when the copy succeeded, no write
    // failed and no stop is pending. A failed commit is noted as a write failure, for
    // wholeImageWritten to examine.
    if (ok && writeError_ == 0 && !stopped() && !image_.commit())
        imagefiles::noteWriteFailure(control(), errno, true);
    image_.close();
    owner.plan.cleanup.noteImageCopyEnded(section, server);
    // Checked before registering, so an image with a write error never gets into the registry
    // file.
    if (!wholeImageWritten(imageDestination(section, server))) return false;
    if (ok) registerImage(section, server);
    return ok;
}

// True when the medium gave no problem. After a stop a problem still fails the image, but no box
// is shown. Setting imagesSkipped also makes endOfRun leave out the report of missing images.
bool CApThread::wholeMediumRead() {
    const std::string problem = image_.mediumProblem();
    if (problem.empty() || stopped()) return problem.empty();
    // The medium is the cause, not the disk: the image is given up, its
    // directory goes with the clean-up, and the run ends with 1103.
    owner.imagesSkipped.store(1, std::memory_order_release);
    ui::messageBox(&owner, ui::formatString(1151, owner.currentTitle, problem), velloxString(1144), ui::Icon::Error);
    return false;
}

bool CApThread::wholeImageWritten(const std::string& destination) {
    if (writeError_ == 0 || stopped()) return writeError_ == 0;
    // A half-written image must not count as built: it is given up, its
    // directory goes with the clean-up, and the run ends with 1103.
    owner.imagesSkipped.store(1, std::memory_order_release);
    ui::messageBox(&owner,
                   ui::formatString(1149, owner.currentTitle,
                                    destination + " (" + imagefiles::writeFailureText(writeError_) + ")"),
                   velloxString(1144), ui::Icon::Error);
    return false;
}

// A registry that cannot be written is only told to the operator; buildImage's result does not
// change, so the image still counts as built.
void CApThread::registerImage(const char* section, bool server) {
    bool writeFailed = false;
    owner.plan.registerImageDir(section, server, &writeFailed);
    if (!writeFailed) return;
    ui::messageBox(&owner, ui::formatString(1150, owner.currentTitle, owner.plan.registryPath), velloxString(1144),
                   ui::Icon::Error);
}

std::vector<std::string> CApThread::mergeArguments() const {
    const CInfo& client = owner.clientInfo;
    char imageDir[kPathSize], win95Dir[kPathSize], binDir[kPathSize], rootDir[kPathSize];
    imageDir[0] = win95Dir[0] = binDir[0] = rootDir[0] = '\0';
    client.GetQXImagePath(imageDir);
    client.GetImageDir("WIN95", win95Dir);
    // Replaces the folder by its cleaned name, so that a backslash at its end is not doubled when
    // the path is joined below.
    copyText(win95Dir, ImageCleanup::imageDirName(win95Dir).c_str());
    client.GetDirectory(18, binDir);
    client.GetRootDir(rootDir);
    const std::string firstCdDir = readText(client, "WIN95", "CDDIR1");
    // The program is outside this system: it gets the paths as this host
    // names them.
    auto onHost = [](const std::string& dosPath) {
        // A path without a host form is passed on as it stands. Callers cut the joined DOS path
        // first, so the limit applies to that form and not to the host's.
        std::string host = platform::hostPath(dosPath);
        return host.empty() ? dosPath : host;
    };
    // One word per argument, no shell: blanks in a path cannot split it.
    return {".\\zoffer.exe", onHost(cutText(std::string(imageDir) + "\\" + win95Dir + "\\" + firstCdDir)), "netqor.inf",
            onHost(cutText(std::string(binDir) + "\\diff.txt")), onHost(rootDir)};
}

// No stop is tested while the program runs: a confirmed stop takes effect only after it ends, and
// the window waits for this thread until then.
void CApThread::mergeNetworkInf() {
    // Waited for without limit; neither a failure to start nor the exit code is reported.
    platform::process::start(mergeArguments(), true);
}

void CApThread::copyTree(const std::string& source, const std::string& destination, bool systemCopy,
                         bool subdirectories) {
    imagefiles::copyTree(source, destination, systemCopy, subdirectories, control());
}

bool CApThread::copyFileBuffered(const std::string& source, const std::string& destination) {
    return imagefiles::copyFileBuffered(source, destination, control());
}

void CApThread::makeDirectoryPath(const std::string& base, const std::string& relative) {
    imagefiles::makeDirectoryPath(base, relative, control());
}

// ---------------------------------------------------------- the copiers --

bool CApThread::copyFromCd(const char* section, bool server) { return MediaCopy(*this).copyFromCd(section, server); }

// Each call uses a MediaCopy of its own, so nothing held in that object carries over from one
// image to the next.
bool CApThread::copyFromDiskettes(const char* section, bool server) {
    return MediaCopy(*this).copyFromDiskettes(section, server);
}

bool CApThread::copyFromHardFile(const char* section, bool server) {
    return MediaCopy(*this).copyFromHardFile(section, server);
}

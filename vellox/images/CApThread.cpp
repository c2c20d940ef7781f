#include "vellox/images/CApThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/mediumcheck.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"
#include "ui/framework.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/images/CMediaNoticeDlg.h"
#include "vellox/images/CMediaPromptDlg.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"

namespace {

constexpr unsigned kCategories = 10;
constexpr unsigned kApplications = 10;
constexpr unsigned kTitleKey = 28;      // the application's display title
constexpr unsigned kImagePathKey = 48;  // setup command, relative to the image directory
constexpr unsigned kSetupArgsKey = 57;  // the arguments at the end of it

constexpr const char* kNetSetup = "Clients\\MSCLIENT\\NETSETUP\\";
constexpr const char* kWin95Drivers[] = {"elnk3.dos",  "elnkpl.dos",  "exp16.dos",
                                         "ne2000.dos", "pe2ndis.dos", "depca.dos"};

std::string readText(const CInfo& info, const char* section, const char* key) {
    return platform::profile::readString(info.GetProfileName(), section, key, "", kPathSize);
}

// The value of a key that is there, even when it is empty; false when the
// key is missing (two different defaults cannot both come back).
bool readPresentText(const CInfo& info, const char* section, const char* key, std::string& out) {
    out = platform::profile::readString(info.GetProfileName(), section, key, "?", kPathSize);
    if (out != "?") return true;
    return platform::profile::readString(info.GetProfileName(), section, key, "*", kPathSize) == "?";
}

int readNumber(const CInfo& info, const char* section, const char* key, int def) {
    return platform::profile::readInt(info.GetProfileName(), section, key, def);
}

std::uint32_t imageKilobytes(const CInfo& info, const char* section) {
    const int kb = readNumber(info, section, "ImageSpaceRequired", 0);
    return kb > 0 ? static_cast<std::uint32_t>(kb) : 0;
}

// detail: why the medium in the drive cannot be read, when that is known.
int showPrompt(const std::string& detail = {}) {
    CMediaPromptDlg prompt;
    prompt.setDetailText(detail);
    return prompt.doModal();
}

}  // namespace

CApThread::CApThread(CBuildImagesDlg& o) : owner(o) {}

// The thread uses this object's fields to its end: it must be over before they go.
CApThread::~CApThread() { join(); }

CInfo& CApThread::info(bool server) const { return server ? owner.serverInfo : owner.clientInfo; }

imagefiles::CopyControl CApThread::control() const {
    imagefiles::CopyControl c;
    c.stop = &owner.stopRequested;
    c.resetAttributes = resetAttributes != 0;
    c.writeError = &writeError_;
    return c;
}

bool CApThread::stopped() const { return imagefiles::stopSeen(control()); }

void CApThread::announce(const char* title) {
    copyText(owner.currentTitle, title);
    owner.copying.store(0, std::memory_order_release);
    owner.titleShown.store(0, std::memory_order_release);
}

bool CApThread::startCopy(const std::string& progressDirectory, std::uint32_t kilobytes) {
    copyText(owner.progressDir, progressDirectory.c_str());
    owner.imageKB.store(kilobytes, std::memory_order_relaxed);
    owner.copying.store(1, std::memory_order_release);
    while (!owner.titleShown.load(std::memory_order_acquire)) {
        // A confirmed stop also stops the window's timer: nobody would set titleShown.
        if (stopped()) return false;
        ui::sleepMs(1);
    }
    return true;
}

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
        plan.win95Status = kImageUnfinished;
        if (buildImage("WIN95", false)) {
            plan.win95Status = kImageDone;
            owner.imageDone.store(1, std::memory_order_release);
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
                    owner.imageFailed.store(1, std::memory_order_release);
                }
            }
        }
    }
}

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
    writeError_ = 0;
    owner.plan.cleanup.noteImageDirBeforeCopy(section, server);
    bool ok = true;  // any other medium: nothing to copy
    if (platform::text::equalsNoCase(media, "CD"))
        ok = copyFromCd(section, server);
    else if (platform::text::equalsNoCase(media, "FLOPPY"))
        ok = copyFromDiskettes(section, server);
    else if (platform::text::equalsNoCase(media, "HardFile"))
        ok = copyFromHardFile(section, server);
    owner.plan.cleanup.noteImageCopyEnded(section, server);
    if (!wholeImageWritten(imageDestination(section, server))) return false;
    if (ok) registerImage(section, server);
    return ok;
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
    copyText(win95Dir, ImageCleanup::imageDirName(win95Dir).c_str());
    client.GetDirectory(18, binDir);
    client.GetRootDir(rootDir);
    const std::string firstCdDir = readText(client, "WIN95", "CDDIR1");
    // The program is outside this system: it gets the paths as this host
    // names them.
    auto onHost = [](const std::string& dosPath) {
        std::string host = platform::hostPath(dosPath);
        return host.empty() ? dosPath : host;
    };
    // One word per argument, no shell: blanks in a path cannot split it.
    return {".\\zoffer.exe", onHost(cutText(std::string(imageDir) + "\\" + win95Dir + "\\" + firstCdDir)), "netqor.inf",
            onHost(cutText(std::string(binDir) + "\\diff.txt")), onHost(rootDir)};
}

void CApThread::mergeNetworkInf() {
    // Waited for without limit; neither a failure to start nor the exit code is reported.
    platform::process::start(mergeArguments(), true);
}

// ---------------------------------------------------------------- CD copy --

char CApThread::findCdDrive() {
    platform::Host& host = platform::Host::current();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (host.drives.get(letter).kind == platform::DriveKind::CdRom) return letter;
    return 0;
}

// A name that is no subdirectory of the image directory ("", "..", a path)
// would spill the medium where the clean-up can never remove it. Such an
// image is given up, and the run says so at its end (1103, not "completely
// built").
bool CApThread::imageDirAccepted(const std::string& dirName) {
    if (ImageCleanup::isImageDirName(dirName.c_str())) return true;
    owner.imagesSkipped.store(1, std::memory_order_release);
    return false;
}

bool CApThread::copyFromCd(const char* section, bool server) {
    const CInfo& tpl = info(server);
    char imageDir[kPathSize];
    imageDir[0] = '\0';
    tpl.GetQXImagePath(imageDir);
    std::string dirName;
    std::string destination = imageDestination(section, server, &dirName);
    resetAttributes = platform::text::equalsNoCase(dirName, "REROD") ? 1 : 0;
    if (!imageDirAccepted(dirName)) return false;
    if (resetAttributes) destination = imageDir;  // its directories land below the image directory

    const int dirsToCopy = readNumber(tpl, section, "CDDirsToCopy", -1);
    const std::string title = readText(tpl, section, "CDTitle");
    const std::string tag = readText(tpl, section, "CDTagFile");

    // No prompt once a stop has been confirmed (the worker may have been
    // paused just before one).
    if (stopped()) return false;
    const char drive = findCdDrive();
    if (drive == 0) {
        ui::messageBox(&owner, velloxString(1136), velloxString(1144), ui::Icon::Error);
        owner.imagesSkipped.store(1, std::memory_order_release);
        return false;
    }
    const std::string letter(1, drive);

    owner.mediaBusy.store(1, std::memory_order_release);
    mediaPromptText = ui::formatString(1137, title, letter);
    const int first = showPrompt();
    // A stop confirmed while the prompt was open takes effect at its answer.
    if (stopped()) return false;
    if (first != ui::IDOK) {
        owner.imagesSkipped.store(1, std::memory_order_release);
        mediaPromptText = ui::formatString(1138, title);
        CMediaNoticeDlg notice;
        notice.doModal();
        return false;
    }
    char tagPath[kPathSize];
    std::snprintf(tagPath, sizeof tagPath, "%c:\\%s", drive, tag.c_str());
    for (;;) {
        ui::sleepMs(kMediaSettleMs);
        if (stopped()) return false;
        if (platform::files::canOpenForReading(tagPath)) {
            owner.mediaBusy.store(0, std::memory_order_release);
            break;
        }
        mediaPromptText = ui::formatString(1139, letter) + ui::formatString(1137, title, letter);
        const int again = showPrompt(platform::mediumProblem(drive));
        if (stopped()) return false;
        if (again != ui::IDOK) {
            owner.imagesSkipped.store(1, std::memory_order_release);
            owner.mediaBusy.store(0, std::memory_order_release);
            return false;
        }
    }

    const std::string progress = resetAttributes ? cutText(destination + "\\REROD") : destination;
    if (!startCopy(progress, imageKilobytes(tpl, section))) return false;

    const std::string cdRoot = letter + ":\\";
    if (readNumber(tpl, section, "CopyRootFiles", 0) > 0 && dirsToCopy != 0) {
        imagefiles::createImageDirectory(destination, control());
        if (stopped()) return false;
        copyTree(cdRoot, destination, true, false);
        if (stopped()) return false;
    }
    imagefiles::createImageDirectory(destination, control());
    if (dirsToCopy == 0) {
        if (stopped()) return false;
        copyTree(cdRoot, destination, true, true);
        if (stopped()) return false;
    } else {
        // Keys past the last "CDDir" of the section are all missing: a count
        // read from the template is walked no further.
        const int last =
            std::min(dirsToCopy, platform::profile::highestIndexedKey(tpl.GetProfileName(), section, "CDDir"));
        for (int n = 1; n <= last; ++n) {
            std::string dir;
            if (!readPresentText(tpl, section, indexedName("CDDir", static_cast<unsigned>(n)).c_str(), dir)) continue;
            // An empty value names the CD's root: the whole CD is copied. A
            // directory that would lead out of the image is not copied.
            const bool contained = dir.empty() || imagefiles::isContainedRelativePath(dir);
            if (contained) makeDirectoryPath(destination, dir);
            if (stopped()) return false;
            if (contained)
                copyTree(cutText(cdRoot + dir), dir.empty() ? destination : cutText(destination + "\\" + dir), true,
                         true);
            if (stopped()) return false;
        }
    }
    if (platform::text::equalsNoCase(section, "WIN95")) copyWin95Drivers(drive, destination);
    return true;
}

void CApThread::copyWin95Drivers(char drive, const std::string& destination) {
    makeDirectoryPath(destination, kNetSetup);
    char rootDir[kPathSize];
    rootDir[0] = '\0';
    owner.clientInfo.GetRootDir(rootDir);
    const std::string source = std::string(1, drive) + ":\\" + kNetSetup;
    const std::string targets[] = {cutText(std::string(rootDir) + "\\dosdrv\\qx\\"),
                                   cutText(destination + "\\" + kNetSetup)};
    for (const std::string& target : targets) {
        for (const char* driver : kWin95Drivers) {
            // An existing driver is kept; it gets normal attributes all the same.
            const bool copied = platform::files::copyFile(source + driver, target + driver, true);
            // Only a driver that the image itself lacks leaves it incomplete.
            if (!copied && &target != &targets[0])
                imagefiles::noteWriteFailure(control(), platform::files::lastError());
            platform::files::setNormalAttributes(target + driver);
        }
    }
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

// -------------------------------------------------- diskettes and hard file --

bool CApThread::copyFromDiskettes(const char* section, bool server) {
    owner.mediaBusy.store(0, std::memory_order_release);
    const CInfo& tpl = info(server);
    std::string dirName;
    const std::string destination = imageDestination(section, server, &dirName);
    const int disks = readNumber(tpl, section, "NumOfDisks", 0);
    if (disks <= 0) return true;
    if (!imageDirAccepted(dirName)) return false;
    const std::string caption = velloxString(1144);
    for (int n = 1; n <= disks; ++n) {
        const unsigned k = static_cast<unsigned>(n);
        const std::string title = readText(tpl, section, indexedName("FloppyTitle", k).c_str());
        const std::string tag = readText(tpl, section, indexedName("FloppyTagFile", k).c_str());
        if (stopped()) return false;
        if (ui::messageBox(&owner, ui::formatString(1140, title), caption, ui::Icon::None, ui::Buttons::OkCancel) !=
            ui::IDOK) {
            ui::messageBox(&owner, ui::formatString(1141, title), caption, ui::Icon::None);
            owner.imagesSkipped.store(1, std::memory_order_release);
            return false;
        }
        const std::string tagPath = cutText("a:\\" + tag);
        while (!platform::files::canOpenForReading(tagPath)) {
            if (stopped()) return false;
            if (ui::messageBox(&owner, ui::formatString(1142, title), caption, ui::Icon::None, ui::Buttons::OkCancel,
                               platform::mediumProblem('A')) != ui::IDOK) {
                owner.imagesSkipped.store(1, std::memory_order_release);
                return false;
            }
        }
        // The bar measures the whole image, so it grows across the set.
        if (n == 1 && !startCopy(destination, imageKilobytes(tpl, section))) return false;
        const std::string diskDir = cutText(destination + "\\" + indexedName("Disk", k));
        imagefiles::createImageDirectory(destination, control());
        imagefiles::createImageDirectory(diskDir, control());
        if (stopped()) return false;
        copyTree("a:\\", diskDir, false, true);
        if (stopped()) return false;
        // The rest of the set could not make the image whole any more.
        if (imagefiles::writeFailed(control())) return false;
    }
    return true;
}

bool CApThread::chooseFile(const char* title, char* result) {
    const std::string cwd = platform::system::currentDirectory();
    ui::OpenFileRequest request;
    request.owner = &owner;
    request.title = title;
    request.filters = {{"All Files", "*.*"}};
    request.filterIndex = 1;
    request.fileMustExist = true;
    request.pathMustExist = true;
    request.hideReadOnly = true;
    std::string chosen;
    const bool ok = ui::openFile(request, chosen);
    copyText(result, ok ? chosen.c_str() : "");
    // The templates and the INF merge program are reached through paths
    // relative to the working directory, whatever folder the dialog visited.
    if (!cwd.empty()) platform::system::setCurrentDirectory(cwd);
    return ok;
}

bool CApThread::copyFromHardFile(const char* section, bool server) {
    owner.mediaBusy.store(0, std::memory_order_release);
    const CInfo& tpl = info(server);
    const std::string pathTitle = readText(tpl, section, "HardFilePathTitle");
    const std::string fileTitle = readText(tpl, section, "HardFileFileTitle");
    char prompt[kPathSize];
    expandLineBreaks(fileTitle.c_str(), prompt);
    std::string dirName;
    const std::string destination = imageDestination(section, server, &dirName);
    if (!imageDirAccepted(dirName)) return false;

    char chosen[kPathSize];
    chosen[0] = '\0';
    for (;;) {
        if (stopped()) return false;
        if (ui::messageBox(&owner, prompt, "Building images", ui::Icon::None, ui::Buttons::OkCancel) != ui::IDOK) {
            ui::messageBox(&owner, velloxString(1143), velloxString(1144), ui::Icon::None);
            owner.imagesSkipped.store(1, std::memory_order_release);
            return false;
        }
        if (chooseFile(pathTitle.c_str(), chosen)) break;
    }

    if (!startCopy(destination, imageKilobytes(tpl, section))) return false;
    imagefiles::createImageDirectory(destination, control());
    if (stopped()) return false;

    // The file goes where the plan looks for the image's setup program: the
    // image path value without its setup arguments and the blank before them.
    char key[kPathSize];
    CInfo::myLoadString(kImagePathKey, key);
    std::string target = readText(tpl, section, key);
    CInfo::myLoadString(kSetupArgsKey, key);
    const std::string tail = readText(tpl, section, key);
    target.resize(target.size() > tail.size() ? target.size() - tail.size() : 0);
    while (!target.empty() && target.back() == ' ') target.pop_back();
    if (imagefiles::isContainedRelativePath(target)) {
        char imageDir[kPathSize];
        imageDir[0] = '\0';
        tpl.GetQXImagePath(imageDir);
        const std::size_t bs = target.rfind('\\');
        if (bs != std::string::npos) makeDirectoryPath(imageDir, target.substr(0, bs));
        if (!platform::files::copyFile(chosen, cutText(std::string(imageDir) + "\\" + target), false))
            imagefiles::noteWriteFailure(control(), platform::files::lastError());
    }
    return !stopped();
}

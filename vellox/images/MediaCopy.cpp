// The copiers of Step 1's worker: an image from its CD, from its numbered
// set of diskettes in A:, or from one file chosen on a hard disk.
#include "vellox/images/MediaCopy.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/mediumcheck.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"
#include "ui/framework.h"
#include "vellox/images/CApThread.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/images/CMediaNoticeDlg.h"
#include "vellox/images/CMediaPromptDlg.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/VelloxStrings.h"
#include "vellox/session/globals.h"

namespace {

constexpr unsigned kImagePathKey = 48;  // setup command, relative to the image directory
constexpr unsigned kSetupArgsKey = 57;  // the arguments at the end of it

constexpr const char* kNetSetup = "Clients\\MSCLIENT\\NETSETUP\\";
constexpr const char* kWin95Drivers[] = {"elnk3.dos",  "elnkpl.dos",  "exp16.dos",
                                         "ne2000.dos", "pe2ndis.dos", "depca.dos"};

std::string readText(const CInfo& info, const char* section, const char* key) {
    return platform::profile::readString(info.GetProfileName(), section, key, "", kPathSize);
}
int readNumber(const CInfo& info, const char* section, const char* key, int def) {
    return platform::profile::readInt(info.GetProfileName(), section, key, def);
}

std::uint32_t imageKilobytes(const CInfo& info, const char* section) {
    const int kb = readNumber(info, section, "ImageSpaceRequired", 0);
    return kb > 0 ? static_cast<std::uint32_t>(kb) : 0;
}

// A drive whose medium is a disc in a real drive (a device), which needs a
// moment to spin up after it went in.
bool spinsUp(char drive) {
    const platform::DriveEntry d = platform::Host::current().drives.get(drive);
    return d.isDevice && d.target.rfind("/dev/", 0) == 0;
}

// Why the medium in the CD drive was not taken: what is wrong with it, or
// what it holds (its volume label) without the tag file that marks the CD.
std::string refusedCdDetail(char drive, const std::string& tag) {
    const std::string d(1, drive);
    if (platform::files::canOpenForReading(d + ":\\" + tag))
        return "Drive " + d + ": now holds the CD asked for (" + platform::mediumDescription(drive) + "): click OK.";
    const std::string problem = platform::mediumProblem(drive);
    if (!problem.empty()) return problem + " (the CD asked for is known by its tag file " + tag + ")";
    return "The tag file " + tag + " that marks the CD asked for is not on drive " + d + ":, which holds " +
           platform::mediumDescription(drive) + ".";
}

// Why the diskette in A: was not taken: what is wrong with it, or the tag
// file it lacks.
std::string refusedDisketteDetail(const std::string& tag) {
    if (platform::files::canOpenForReading(cutText("a:\\" + tag)))
        return "Drive A: now holds the diskette asked for (" + platform::mediumDescription('A') + "): click OK.";
    const std::string problem = platform::mediumProblem('A');
    if (!problem.empty()) return problem + " (the diskette asked for is known by its tag file " + tag + ")";
    return "The tag file " + tag + " that marks the diskette asked for is not on drive A:, which holds " +
           platform::mediumDescription('A') + ".";
}

// detailNow: why the medium in the drive was not taken, asked again while
// the prompt is open whenever the drive map changes.
int showPrompt(std::atomic<std::int32_t>& busy, char drive, std::function<std::string()> detailNow = {}) {
    CMediaPromptDlg prompt;
    prompt.offerMedium(drive);
    if (detailNow) prompt.setDetailText(detailNow());
    prompt.detailNow = std::move(detailNow);
    prompt.busyWhenShown = &busy;
    return prompt.doModal();
}

}  // namespace

MediaCopy::MediaCopy(CApThread& w) : worker(w), owner(w.owner) {}

// ---------------------------------------------------------------- CD copy --

char MediaCopy::findCdDrive() {
    platform::Host& host = platform::Host::current();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (host.drives.get(letter).kind == platform::DriveKind::CdRom) return letter;
    return 0;
}

// A name that is no subdirectory of the image directory ("", "..", a path)
// would spill the medium where the clean-up can never remove it. Such an
// image is given up, and the run says so at its end (1103, not "completely
// built").
bool MediaCopy::imageDirAccepted(const std::string& dirName) {
    if (ImageCleanup::isImageDirName(dirName.c_str())) return true;
    owner.imagesSkipped.store(1, std::memory_order_release);
    return false;
}

bool MediaCopy::copyFromCd(const char* section, bool server) {
    const CInfo& tpl = worker.info(server);
    char imageDir[kPathSize];
    imageDir[0] = '\0';
    tpl.GetQXImagePath(imageDir);
    std::string dirName;
    std::string destination = worker.imageDestination(section, server, &dirName);
    worker.resetAttributes = platform::text::equalsNoCase(dirName, "REROD") ? 1 : 0;
    if (!imageDirAccepted(dirName)) return false;
    if (worker.resetAttributes) destination = imageDir;  // its directories land below the image directory

    const int dirsToCopy = readNumber(tpl, section, "CDDirsToCopy", -1);
    const std::string title = readText(tpl, section, "CDTitle");
    const std::string tag = readText(tpl, section, "CDTagFile");

    // No prompt once a stop has been confirmed (the worker may have been
    // paused just before one).
    if (worker.stopped()) return false;
    const char drive = findCdDrive();
    if (drive == 0) {
        ui::messageBox(&owner, velloxString(1136), velloxString(1144), ui::Icon::Error);
        owner.imagesSkipped.store(1, std::memory_order_release);
        return false;
    }
    const std::string letter(1, drive);

    // mediaBusy is set as the prompt appears (on the window's thread): a
    // tick of the build window between the two would take Cancel away
    // before the operator sees anything that explains it.
    mediaPromptText = ui::formatString(1137, title, letter);
    const int first = showPrompt(owner.mediaBusy, drive);
    // A stop confirmed while the prompt was open takes effect at its answer.
    if (worker.stopped()) return false;
    if (first != ui::IDOK) {
        owner.imagesSkipped.store(1, std::memory_order_release);
        mediaPromptText = ui::formatString(1138, title);
        CMediaNoticeDlg notice;
        notice.doModal();
        return false;
    }
    char tagPath[kPathSize];
    std::snprintf(tagPath, sizeof tagPath, "%c:\\%s", drive, tag.c_str());
    // The medium whose tag file was found is the one copied, whole: what is
    // inserted or ejected from the window menu meanwhile is seen from the
    // next prompt on.
    std::optional<platform::DriveMap::Hold> held;
    for (;;) {
        // A disc in a real drive needs a moment to spin up before it can be
        // read; an image file or a folder is there at once, and so is the
        // answer for an empty drive.
        if (spinsUp(drive)) ui::sleepMs(kMediaSettleMs);
        if (worker.stopped()) return false;
        held.emplace(platform::Host::current().drives, drive);
        if (platform::files::canOpenForReading(tagPath)) {
            owner.mediaBusy.store(0, std::memory_order_release);
            break;
        }
        held.reset();
        mediaPromptText = ui::formatString(1139, letter) + ui::formatString(1137, title, letter);
        const int again = showPrompt(owner.mediaBusy, drive, [drive, tag] { return refusedCdDetail(drive, tag); });
        if (worker.stopped()) return false;
        if (again != ui::IDOK) {
            owner.imagesSkipped.store(1, std::memory_order_release);
            owner.mediaBusy.store(0, std::memory_order_release);
            return false;
        }
    }

    const std::string progress = worker.resetAttributes ? cutText(destination + "\\REROD") : destination;
    if (!worker.startCopy(progress, imageKilobytes(tpl, section))) return false;

    const std::string cdRoot = letter + ":\\";
    if (readNumber(tpl, section, "CopyRootFiles", 0) > 0 && dirsToCopy != 0) {
        imagefiles::createImageDirectory(destination, worker.control());
        if (worker.stopped()) return false;
        worker.copyTree(cdRoot, destination, true, false);
        if (worker.stopped()) return false;
    }
    imagefiles::createImageDirectory(destination, worker.control());
    if (dirsToCopy == 0) {
        if (worker.stopped()) return false;
        worker.copyTree(cdRoot, destination, true, true);
        if (worker.stopped()) return false;
    } else {
        // An empty or missing value names the CD's root: the whole CD is
        // copied, once however many keys name it. Keys past the last "CDDir"
        // of the section are all missing: a count read from the template is
        // walked no further, the whole CD standing for the rest.
        const int present = platform::profile::highestIndexedKey(tpl.GetProfileName(), section, "CDDir");
        bool wholeCd = false;
        for (int n = 1; n <= dirsToCopy; ++n) {
            const std::string dir =
                n <= present ? readText(tpl, section, indexedName("CDDir", static_cast<unsigned>(n)).c_str()) : "";
            if (dir.empty() && wholeCd) {
                if (n >= present) break;
                continue;
            }
            wholeCd = wholeCd || dir.empty();
            // A directory that would lead out of the image is not copied.
            const bool contained = dir.empty() || imagefiles::isContainedRelativePath(dir);
            if (contained) worker.makeDirectoryPath(destination, dir);
            if (worker.stopped()) return false;
            if (contained)
                worker.copyTree(cutText(cdRoot + dir), dir.empty() ? destination : cutText(destination + "\\" + dir),
                                true, true);
            if (worker.stopped()) return false;
        }
    }
    // A medium that could not be copied as it is gets no drivers added.
    if (imagefiles::givenUp(worker.control())) return !worker.stopped();
    if (platform::text::equalsNoCase(section, "WIN95")) copyWin95Drivers(drive, destination);
    return true;
}

void MediaCopy::copyWin95Drivers(char drive, const std::string& destination) {
    worker.makeDirectoryPath(destination, kNetSetup);
    char rootDir[kPathSize];
    rootDir[0] = '\0';
    owner.clientInfo.GetRootDir(rootDir);
    const std::string source = std::string(1, drive) + ":\\" + kNetSetup;
    const std::string targets[] = {cutText(std::string(rootDir) + "\\dosdrv\\qx\\"),
                                   cutText(destination + "\\" + kNetSetup)};
    // The product's DOS driver folder lies outside the image directory (it
    // is the product's own); the image's copies go through the image's
    // folders like every other file of it.
    for (const char* driver : kWin95Drivers) {
        // An existing driver is kept; it gets normal attributes all the same.
        platform::files::copyFile(source + driver, targets[0] + driver, true);
        platform::files::setNormalAttributes(targets[0] + driver);
    }
    for (const char* driver : kWin95Drivers) {
        // A driver the CD lacks is no failure of the image.
        if (!platform::files::canOpenForReading(source + driver)) continue;
        imagefiles::copyFileInto(source + driver, targets[1] + driver, worker.control(), true, true);
    }
}

// -------------------------------------------------- diskettes and hard file --

bool MediaCopy::copyFromDiskettes(const char* section, bool server) {
    owner.mediaBusy.store(0, std::memory_order_release);
    const CInfo& tpl = worker.info(server);
    std::string dirName;
    const std::string destination = worker.imageDestination(section, server, &dirName);
    const int disks = readNumber(tpl, section, "NumOfDisks", 0);
    if (disks <= 0) return true;
    if (!imageDirAccepted(dirName)) return false;
    const std::string caption = velloxString(1144);
    for (int n = 1; n <= disks; ++n) {
        const unsigned k = static_cast<unsigned>(n);
        const std::string title = readText(tpl, section, indexedName("FloppyTitle", k).c_str());
        const std::string tag = readText(tpl, section, indexedName("FloppyTagFile", k).c_str());
        if (worker.stopped()) return false;
        // The first prompt offers to insert the diskette as well, as the
        // prompt after a wrong one does.
        if (ui::messageBoxFollowingMedia(&owner, ui::formatString(1140, title), caption, ui::Icon::None,
                                         ui::Buttons::OkCancel, 'A', {}) != ui::IDOK) {
            ui::messageBox(&owner, ui::formatString(1141, title), caption, ui::Icon::None);
            owner.imagesSkipped.store(1, std::memory_order_release);
            return false;
        }
        const std::string tagPath = cutText("a:\\" + tag);
        // The diskette is read whole, from its tag file to its last file,
        // with a few mtools runs; never across a prompt to change it. The
        // drive holds that diskette for this thread meanwhile: one inserted
        // from the window menu is seen from the next prompt on.
        std::optional<platform::DriveMap::Hold> held;
        std::optional<platform::files::DisketteRead> whole;
        held.emplace(platform::Host::current().drives, 'A');
        whole.emplace('A');
        while (!platform::files::canOpenForReading(tagPath)) {
            whole.reset();
            held.reset();
            if (worker.stopped()) return false;
            if (ui::messageBoxFollowingMedia(&owner, ui::formatString(1142, title), caption, ui::Icon::None,
                                             ui::Buttons::OkCancel, 'A',
                                             [tag] { return refusedDisketteDetail(tag); }) != ui::IDOK) {
                owner.imagesSkipped.store(1, std::memory_order_release);
                return false;
            }
            held.emplace(platform::Host::current().drives, 'A');
            whole.emplace('A');
        }
        // The bar measures the whole image, so it grows across the set.
        if (n == 1 && !worker.startCopy(destination, imageKilobytes(tpl, section))) return false;
        const std::string diskDir = cutText(destination + "\\" + indexedName("Disk", k));
        imagefiles::createImageDirectory(destination, worker.control());
        imagefiles::createImageDirectory(diskDir, worker.control());
        if (worker.stopped()) return false;
        worker.copyTree("a:\\", diskDir, false, true);
        if (worker.stopped()) return false;
        // The rest of the set could not make the image whole any more.
        if (imagefiles::givenUp(worker.control())) return false;
    }
    return true;
}

bool MediaCopy::chooseFile(const char* title, char* result) {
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

bool MediaCopy::copyFromHardFile(const char* section, bool server) {
    owner.mediaBusy.store(0, std::memory_order_release);
    const CInfo& tpl = worker.info(server);
    const std::string pathTitle = readText(tpl, section, "HardFilePathTitle");
    const std::string fileTitle = readText(tpl, section, "HardFileFileTitle");
    char prompt[kPathSize];
    imagefiles::expandLineBreaks(fileTitle.c_str(), prompt, kPathSize);
    std::string dirName;
    const std::string destination = worker.imageDestination(section, server, &dirName);
    if (!imageDirAccepted(dirName)) return false;

    char chosen[kPathSize];
    chosen[0] = '\0';
    for (;;) {
        if (worker.stopped()) return false;
        if (ui::messageBox(&owner, prompt, "Building images", ui::Icon::None, ui::Buttons::OkCancel) != ui::IDOK) {
            ui::messageBox(&owner, velloxString(1143), velloxString(1144), ui::Icon::None);
            owner.imagesSkipped.store(1, std::memory_order_release);
            return false;
        }
        if (chooseFile(pathTitle.c_str(), chosen)) break;
    }

    if (!worker.startCopy(destination, imageKilobytes(tpl, section))) return false;
    imagefiles::createImageDirectory(destination, worker.control());
    if (worker.stopped()) return false;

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
        if (bs != std::string::npos) worker.makeDirectoryPath(imageDir, target.substr(0, bs));
        imagefiles::copyFileInto(chosen, cutText(std::string(imageDir) + "\\" + target), worker.control(), false,
                                 false);
    }
    return !worker.stopped();
}

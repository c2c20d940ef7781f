#include "vellox/diskettes/CBtThread.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "components/plexa/CAdapter.h"
#include "platform/diskette.h"
#include "platform/dospath.h"
#include "platform/files.h"
#include "platform/mediumcheck.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "ui/framework.h"
#include "vellox/diskettes/CClientDiskDlg.h"
#include "vellox/diskettes/DiskText.h"
#include "vellox/diskettes/NetBootTree.h"
#include "vellox/profile/CZpf.h"
#include "vellox/session/VelloxStrings.h"

namespace {

constexpr const char* kDriveA = "\\\\.\\A:";

// Reads until n bytes arrived or the file ends; the count that arrived.
std::size_t readBlock(platform::files::Reader& in, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        long k = in.read(buf + got, n - got);
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    return got;
}

std::string title() { return ui::loadString(ui::kTitleString); }

}  // namespace

CBtThread::CBtThread() {
    std::string cwd = platform::system::currentDirectory();
    copyText(imagePath, (cwd + "\\bootdsk.img").c_str());
}

// The window discards a worker only after seeing its thread end.
// The thread uses this object's fields to its end: it must be over before they go.
CBtThread::~CBtThread() { join(); }

void CBtThread::raisePriority() { setPriority(platform::Priority::AboveNormal); }

int CBtThread::fail(unsigned messageId) {
    copyText(errorText, ui::formatString(messageId).c_str());
    // The drive or its diskette: the reason, where one is known.
    driveFault = messageId == 1123 || messageId == 1126 || messageId == 1135;
    errorDetail = driveFault ? platform::mediumProblem('A', platform::MediumUse::RawWrite) : std::string();
    return 0;
}

std::string CBtThread::bootImageInDrive(const std::string& imagePath) {
    const platform::Location a = platform::resolve(kDriveA);
    const platform::Location boot = platform::resolve(imagePath);
    if (a.where != platform::Location::Where::Diskette || a.diskette.empty() ||
        boot.where != platform::Location::Where::Host || !platform::files::sameHostFile(a.diskette, boot.hostPath))
        return {};
    return "drive A: holds the boot image " + boot.hostPath +
           ", from which every boot diskette is made; insert another diskette";
}

int CBtThread::profileNameFromPath(const char* path, char* name) {
    name[0] = '\0';
    if (path == nullptr || path[0] == '\0') return 0;
    // The last separator that is not the first character; an operator on
    // this host types '/' where a DOS path has a backslash.
    std::size_t len = std::strlen(path);
    std::size_t sep = 0;
    for (std::size_t i = len; i-- > 1;) {
        if (platform::dospath::isSeparator(path[i])) {
            sep = i;
            break;
        }
    }
    if (sep == 0) return 0;
    const char* file = path + sep + 1;
    std::size_t n = std::strlen(file);
    if (n < 5) return 0;
    std::string cut(file, n - 4);
    copyText(name, cut.c_str());
    return 1;
}

int CBtThread::writeBootImage() {
    platform::files::Reader image;
    if (!image.open(imagePath)) return fail(1122);
    // The whole content, composed before the medium is touched. Bytes of the
    // image beyond the diskette's size are never read.
    composed_.reset(new (std::nothrow) char[kImageBytes]);
    char* const content = composed_.get();
    const std::size_t imageBytes = content ? readBlock(image, content, kImageBytes) : 0;
    image.close();
    // A diskette made from it is written all the same, as designed, but the
    // operator hears that it starts no machine.
    bootNote_.clear();
    if (imageBytes >= 512 && !(content[510] == '\x55' && content[511] == '\xAA'))
        bootNote_ = "The boot image bootdsk.img has no boot signature (0x55AA at byte 510): this diskette will not "
                    "start a machine.";
    // A short image is written as far as it goes (then 1125): nothing is placed into it.
    placed_ = Placed::All;
    if (content && imageBytes == kImageBytes) placed_ = compose(content);

    if (owner->netBoot.networkOnly && owner->netBoot.enabled()) {
        // Drive A: is left alone; the composed diskette goes to the tree only.
        if (!content) return fail(1124);
        if (imageBytes < kImageBytes) return fail(1125);
        owner->postProgressPos(CClientDiskDlg::kProgress, kBlockCount);
        return 1;
    }

    platform::Location a = platform::resolve(kDriveA);
    if (a.where != platform::Location::Where::Diskette || a.diskette.empty()) return fail(1123);
    // The boot image itself in A: (it lies beside the blank diskette images)
    // would be overwritten with this client's files, and every later boot
    // diskette made from them.
    if (std::string inDrive = bootImageInDrive(imagePath); !inDrive.empty()) {
        fail(1123);
        errorDetail = std::move(inDrive);
        return 0;
    }
    platform::diskette::RawWriter drive;
    if (!drive.open(a.diskette)) return fail(1123);

    // A medium without a readable FAT boot sector is no 1.44 MB diskette either.
    std::uint64_t fsBytes = 0;
    if (!platform::diskette::fileSystemSize(a.diskette, fsBytes) || fsBytes < kMinFileSystemBytes) return fail(1135);

    if (!content) return fail(1124);

    for (int block = 1; block <= kBlockCount; ++block) {
        platform::Worker::checkpoint();
        const std::size_t offset = static_cast<std::size_t>(block - 1) * kBlockBytes;
        if (imageBytes < offset + kBlockBytes) return fail(1125);
        if (drive.write(content + offset, kBlockBytes) != static_cast<long>(kBlockBytes)) return fail(1126);
        if (owner->stopRequested.load()) return 0;
        owner->postProgressPos(CClientDiskDlg::kProgress, block);
    }
    // What the device could not take shows at the latest when it is flushed;
    // what it took wrongly, when it is read back.
    if (!drive.verify(content, kImageBytes)) return fail(1126);
    if (!drive.close()) return fail(1126);
    return 1;
}

void CBtThread::run() {
    if (owner->stopRequested.load()) return;
    owner->postProgressRange(CClientDiskDlg::kProgress, 0, kProgressEnd);
    owner->postProgressPos(CClientDiskDlg::kProgress, 0);
    for (;;) {
        owner->postProgressPos(CClientDiskDlg::kProgress, 0);
        if (writeBootImage()) break;
        if (owner->stopRequested.load()) return;
        int answer = 0;
        if (driveFault) {
            // The operator changes the diskette while the box is open.
            auto now = [image = std::string(imagePath)] {
                const std::string inDrive = bootImageInDrive(image);
                return inDrive.empty() ? diskText::disketteNow(platform::MediumUse::RawWrite) : inDrive;
            };
            answer = ui::messageBoxFollowingMedia(nullptr, errorText, title(), ui::Icon::None, ui::Buttons::RetryCancel,
                                                  'A', now, errorDetail);
        } else {
            answer = ui::messageBox(nullptr, errorText, title(), ui::Icon::None, ui::Buttons::RetryCancel, errorDetail);
        }
        if (answer != ui::IDRETRY) {
            owner->diskFailed = 1;
            return;
        }
    }
    owner->outcomeDetail = bootNote_;

    if (placed_ == Placed::NoProfileName) {
        ui::messageBox(nullptr, "Wrong Profile Path Name", title(), ui::Icon::Exclamation);
        owner->diskFailed = 1;
        return;
    }
    // The last stop check: from here on the diskette counts as completed. A
    // pause asked for before it is passed here, so that a stop confirmed
    // meanwhile still counts.
    platform::Worker::checkpoint();
    if (owner->stopRequested.load()) return;
    if (placed_ == Placed::NoClientFolder) {
        ui::stringBox(nullptr, 1132, ui::Icon::Error);
        owner->diskFailed = 1;
        return;
    }
    owner->postProgressAdvance(CClientDiskDlg::kProgress, 2);  // the three network files
    if (placed_ == Placed::NoDriver) {
        ui::stringBox(nullptr, 1127, ui::Icon::Exclamation);
        owner->diskFailed = 1;
        return;
    }
    if (owner->netBoot.enabled() && !layIntoNetBootTree() && owner->netBoot.networkOnly) {
        owner->diskFailed = 1;
        return;
    }
    owner->postProgressPos(CClientDiskDlg::kProgress, kProgressEnd);
}

bool CBtThread::layIntoNetBootTree() {
    const netboot::Settings& nb = owner->netBoot;
    char section[kPathSize];
    char key[kPathSize];
    netboot::Client client;
    client.index = static_cast<int>(owner->clientIndex);
    CInfo::GetIndexedName("Client.", static_cast<unsigned>(client.index), section);
    CZpf::myLoadString(202, key);
    client.name = platform::profile::readString(owner->profilePath, section, key, "", kPathSize);
    // A fixed address: the client's own, unless it takes one by DHCP.
    CZpf::myLoadString(218, key);
    if (platform::profile::readInt(owner->profilePath, section, key, 0) != 1) {
        CZpf::myLoadString(216, key);
        client.address = platform::profile::readString(owner->profilePath, section, key, "", kPathSize);
    }
    std::string problem;
    if (netboot::layClient(nb, profileName_, client, composed_.get(), kImageBytes, problem)) {
        std::string& d = owner->outcomeDetail;
        d += (d.empty() ? "" : "\n") + std::string("The boot diskette is in the network-boot folder as ") +
             netboot::imagePath(profileName_, client.index) + ".";
        return true;
    }
    const std::string text =
        "The boot diskette of this client could not be laid into the network-boot folder " + nb.folder + ": " +
        problem + (nb.networkOnly ? ".  No diskette was written either." : ".  The diskette itself is written.");
    ui::messageBox(nullptr, text, title(), ui::Icon::Exclamation);
    return false;
}

CBtThread::Placed CBtThread::compose(char* content) {
    char profileName[kPathSize];
    if (!profileNameFromPath(owner->profilePath.c_str(), profileName)) return Placed::NoProfileName;
    profileName_ = profileName;
    // A private copy of the boot image for mtools to work on.
    platform::files::TempFile copy;
    if (!copy.create() || !copy.write(content, kImageBytes)) return Placed::NoDriver;
    Placed placed = placeFiles(copy.path(), profileName);
    // The content as mtools left it; without it the client's files are not on it.
    if (!copy.readAll(content, kImageBytes)) return Placed::NoDriver;
    return placed;
}

CBtThread::Placed CBtThread::placeFiles(const std::string& image, const char* profileName) {
    CInfo& info = owner->clientInfo;
    const int client = static_cast<int>(owner->clientIndex);
    // The folder listing is taken once; the files of one folder that follow
    // each other go in together, in the order of the diskette's layout.
    platform::diskette::Composer disk;
    const bool readable = disk.open(image);
    auto source = [](const std::string& dosPath) { return platform::hostPath(dosPath); };
    auto place = [&](const char* folder, std::vector<std::pair<std::string, std::string>> files) {
        platform::Worker::checkpoint();
        return readable && disk.copyInto(folder, files);
    };

    platform::Worker::checkpoint();
    if (readable) disk.makeDirectory("/net");  // the boot image may hold it already

    char data[kPathSize];
    info.GetDirectory(17, data);
    const std::string clientDir = diskText::format("%s\\%s\\Client%d", data, profileName, client);
    if (!platform::files::directoryExists(clientDir)) return Placed::NoClientFolder;
    auto clientFile = [&](const char* name) {
        return source(diskText::format("%s\\%s\\Client%d\\%s", data, profileName, client, name));
    };
    place("/net", {{clientFile("system.ini"), "system.ini"}, {clientFile("protocol.ini"), "protocol.ini"}});
    place("/", {{clientFile("autoexec.bat"), "autoexec.bat"}});

    char bin[kPathSize];
    info.GetDirectory(18, bin);
    CAdapter adapters(diskText::format("%s\\qxnet.inf", bin).c_str());

    char general[kPathSize];
    char key[kPathSize];
    char section[kPathSize];
    CZpf::myLoadString(201, general);
    CZpf::myLoadString(225, key);
    if (platform::profile::readInt(owner->profilePath, general, key, -1) == 1)
        copyText(section, "Client.All");
    else
        CInfo::GetIndexedName("Client.", static_cast<unsigned>(client), section);
    CZpf::myLoadString(241, key);
    const std::string adapter = platform::profile::readString(owner->profilePath, section, key, "", kPathSize);

    char driverPath[kPathSize] = {};
    char driverName[kPathSize] = {};
    bool found = adapters.getDriverPath(adapter.c_str(), driverPath) != 0 &&
                 adapters.getDriverName(adapter.c_str(), driverName) != 0;
    if (found) {
        char root[kPathSize];
        info.GetRootDir(root);
        // A driver name may lead into a folder below "net".
        std::string folder = "/net";
        std::string name = driverName;
        for (char& c : name)
            if (c == '\\') c = '/';
        if (std::size_t slash = name.rfind('/'); slash != std::string::npos) {
            folder += "/" + name.substr(0, slash);
            name.erase(0, slash + 1);
        }
        found = place(folder.c_str(), {{source(diskText::format("%s\\%s", root, driverPath)), name}});
    }
    if (!found) return Placed::NoDriver;
    if (adapters.IsPcmcia(adapter.c_str(), 1) != 0) {
        char disk_[kPathSize];
        info.GetDirectory(39, disk_);
        auto diskFile = [&](const char* name) { return source(diskText::format("%s\\%s", disk_, name)); };
        place("/", {{diskFile("config.sys"), "config.sys"}});
        place("/net", {{diskFile("et0.msg"), "et0.msg"}, {diskFile("pointeth.sys"), "pointeth.sys"}});
    }
    return Placed::All;
}

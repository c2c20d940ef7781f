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

void copyReplacing(const std::string& from, const std::string& to) {
    platform::Worker::checkpoint();
    platform::files::copyFile(from, to, false);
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
    const bool driveFault = messageId == 1123 || messageId == 1126 || messageId == 1135;
    errorDetail = driveFault ? platform::mediumProblem('A', platform::MediumUse::RawWrite) : std::string();
    return 0;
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

    platform::Location a = platform::resolve(kDriveA);
    if (a.where != platform::Location::Where::Diskette || a.diskette.empty()) return fail(1123);
    platform::diskette::RawWriter drive;
    if (!drive.open(a.diskette)) return fail(1123);

    // A medium without a readable FAT boot sector is no 1.44 MB diskette either.
    std::uint64_t fsBytes = 0;
    if (!platform::diskette::fileSystemSize(a.diskette, fsBytes) || fsBytes < kMinFileSystemBytes) return fail(1135);

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockBytes]);
    if (!buffer) return fail(1124);

    for (int block = 1; block <= kBlockCount; ++block) {
        platform::Worker::checkpoint();
        if (readBlock(image, buffer.get(), kBlockBytes) < kBlockBytes) return fail(1125);
        if (drive.write(buffer.get(), kBlockBytes) != static_cast<long>(kBlockBytes)) return fail(1126);
        if (owner->stopRequested.load()) return 0;
        owner->postProgressPos(CClientDiskDlg::kProgress, block);
    }
    // What the device could not take shows at the latest when it is flushed.
    if (!drive.close()) return fail(1126);
    image.close();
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
        int answer = ui::messageBox(nullptr, errorText, title(), ui::Icon::None, ui::Buttons::RetryCancel, errorDetail);
        if (answer != ui::IDRETRY) {
            owner->diskFailed = 1;
            return;
        }
    }

    char profileName[kPathSize];
    if (!profileNameFromPath(owner->profilePath, profileName)) {
        ui::messageBox(nullptr, "Wrong Profile Path Name", title(), ui::Icon::Exclamation);
        owner->diskFailed = 1;
        return;
    }
    // The last stop check: from here on the diskette is completed. A pause
    // asked for before it is passed here, so that a stop confirmed meanwhile
    // still counts.
    platform::Worker::checkpoint();
    if (owner->stopRequested.load()) return;
    addClientFiles(profileName);
}

void CBtThread::addClientFiles(const char* profileName) {
    CInfo& info = owner->clientInfo;
    const int client = static_cast<int>(owner->clientIndex);
    const int bar = CClientDiskDlg::kProgress;

    platform::Worker::checkpoint();
    platform::files::createDirectory("a:\\net");

    char data[kPathSize];
    info.GetDirectory(17, data);
    const std::string clientDir = diskText::format("%s\\%s\\Client%d", data, profileName, client);
    if (!platform::files::directoryExists(clientDir)) {
        ui::stringBox(nullptr, 1132, ui::Icon::Error);
        owner->diskFailed = 1;
        return;
    }
    copyReplacing(diskText::format("%s\\%s\\Client%d\\system.ini", data, profileName, client), "a:\\net\\system.ini");
    copyReplacing(diskText::format("%s\\%s\\Client%d\\protocol.ini", data, profileName, client),
                  "a:\\net\\protocol.ini");
    copyReplacing(diskText::format("%s\\%s\\Client%d\\autoexec.bat", data, profileName, client), "a:\\autoexec.bat");
    owner->postProgressAdvance(bar, 2);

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
        platform::Worker::checkpoint();
        found = platform::files::copyFile(diskText::format("%s\\%s", root, driverPath),
                                          diskText::format("a:\\net\\%s", driverName), false);
    }
    if (!found) {
        ui::stringBox(nullptr, 1127, ui::Icon::Exclamation);
        owner->diskFailed = 1;
        return;
    }
    if (adapters.IsPcmcia(adapter.c_str(), 1) != 0) {
        char disk[kPathSize];
        info.GetDirectory(39, disk);
        copyReplacing(diskText::format("%s\\config.sys", disk), "a:\\config.sys");
        copyReplacing(diskText::format("%s\\et0.msg", disk), "a:\\net\\et0.msg");
        copyReplacing(diskText::format("%s\\pointeth.sys", disk), "a:\\net\\pointeth.sys");
    }
    owner->postProgressPos(bar, kProgressEnd);
}

// The worker that writes one client's boot diskette in A:: the boot image
// raw onto the whole medium, then the client's network files and the driver
// of its adapter into the diskette's file system.
#pragma once

#include <string>

#include <cstddef>

#include "common/template/CInfo.h"
#include "platform/worker.h"

class CClientDiskDlg;

class CBtThread : public platform::Worker {
public:
    static constexpr std::size_t kBlockBytes = 32768;
    static constexpr int kBlockCount = 45;                                 // 80 x 2 x 18 sectors of 512
    static constexpr std::size_t kImageBytes = kBlockBytes * kBlockCount;  // 1,474,560
    static constexpr unsigned long long kMinFileSystemBytes = 1457664;     // data area of a 1.44 MB FAT12
    static constexpr int kProgressEnd = 48;

    // Fixes imagePath from the current directory.
    CBtThread();
    ~CBtThread() override;

    // 1 when all 45 blocks were written; 0 with errorText set, or left as it
    // was when a stop ended the write.
    int writeBootImage();
    // The profile name of a profile path: 1 and the name, or 0 and "".
    static int profileNameFromPath(const char* path, char* name);
    void raisePriority();

    CClientDiskDlg* owner = nullptr;
    char imagePath[kPathSize] = {};
    char errorText[kPathSize] = {};
    // Why drive A: could not be written, when that is known: the detail of
    // the error box (its text stays errorText).
    std::string errorDetail;

protected:
    void run() override;

private:
    int fail(unsigned messageId);
    // The client's files and driver onto the diskette just written.
    void addClientFiles(const char* profileName);
};

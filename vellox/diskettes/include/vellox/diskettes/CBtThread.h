// The worker that writes one client's boot diskette in A:. The diskette's
// whole content is composed first, away from the medium: the boot image with
// the client's network files and the driver of its adapter placed into its
// file system (mtools on a private copy). That content is then written raw
// onto the whole medium in 45 blocks and read back for comparison. What the
// composition found (a missing client folder, an unknown driver) is told
// after the blocks, where the operator always met it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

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

    // Composes the diskette and writes it: 1 when all 45 blocks were written
    // and read back unchanged; 0 with errorText set, or left as it was when a
    // stop ended the write.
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
    // The failure was drive A:'s or its diskette's: the box asks for another
    // diskette, and says what the drive holds once one is inserted.
    bool driveFault = false;

protected:
    void run() override;

private:
    // What composing the client's files found, told once the blocks are written.
    enum class Placed {
        All,             // every file went in
        NoProfileName,   // "Wrong Profile Path Name": the boot image alone
        NoClientFolder,  // 1132: the boot image and the "net" folder
        NoDriver,        // 1127: the network files are in, the driver is not
    };
    int fail(unsigned messageId);
    // Why drive A: must not be written because it holds the boot image at
    // imagePath; empty when it does not.
    static std::string bootImageInDrive(const std::string& imagePath);
    // Places the client's files into the boot image in content (kImageBytes).
    Placed compose(char* content);
    Placed placeFiles(const std::string& image, const char* profileName);
    // Lays the composed diskette into the network-boot tree; false after
    // telling the operator why it could not.
    bool layIntoNetBootTree();

    Placed placed_ = Placed::All;
    // The composed diskette of the last attempt (kImageBytes) and its profile.
    std::unique_ptr<char[]> composed_;
    std::string profileName_;
    // Set when the boot image lacks the boot signature.
    std::string bootNote_;
};

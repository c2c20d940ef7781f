#include "platform/blankdiskette.h"

#include "platform/tempfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform::diskette {

namespace {

void put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& b, std::size_t at, unsigned v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

// The boot code of a diskette that holds no system: it says so, waits for a
// key and asks the BIOS for the next boot device.
const unsigned char kBootCode[] = {
    0x0E,              // push cs
    0x1F,              // pop ds
    0xBE, 0x5B, 0x7C,  // mov si, text (0x7c5b)
    0xAC,              // next: lodsb
    0x22, 0xC0,        // and al, al
    0x74, 0x0B,        // jz key
    0x56,              // push si
    0xB4, 0x0E,        // mov ah, 0x0e (teletype output)
    0xBB, 0x07, 0x00,  // mov bx, 7
    0xCD, 0x10,        // int 0x10
    0x5E,              // pop si
    0xEB, 0xF0,        // jmp next
    0x32, 0xE4,        // key: xor ah, ah
    0xCD, 0x16,        // int 0x16 (wait for a key)
    0xCD, 0x19,        // int 0x19 (boot again)
    0xEB, 0xFE,        // jmp $
};
const char kBootText[] = "This diskette holds no system to start.\r\nRemove it and press a key.\r\n";

}  // namespace

std::string blankImage(unsigned serial) {
    std::string b(kBlankImageBytes, '\0');
    const unsigned char jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(b.data(), jump, sizeof jump);
    std::memcpy(b.data() + 3, "VELLOX  ", 8);  // OEM name
    put16(b, 11, 512);                         // bytes per sector
    b[13] = 1;                                 // sectors per cluster
    put16(b, 14, 1);                           // reserved sectors
    b[16] = 2;                                 // FATs
    put16(b, 17, 224);                         // root entries
    put16(b, 19, 2880);                        // sectors
    b[21] = static_cast<char>(0xF0);           // media: 1.44 MB
    put16(b, 22, 9);                           // sectors per FAT
    put16(b, 24, 18);                          // sectors per track
    put16(b, 26, 2);                           // heads
    b[36] = 0;                                 // drive number
    b[38] = 0x29;                              // extended boot signature
    put32(b, 39, serial);
    std::memcpy(b.data() + 43, "NO NAME    ", 11);
    std::memcpy(b.data() + 54, "FAT12   ", 8);
    std::memcpy(b.data() + 62, kBootCode, sizeof kBootCode);
    static_assert(62 + sizeof kBootCode == 0x5B, "the text follows the code");
    std::memcpy(b.data() + 0x5B, kBootText, sizeof kBootText);
    b[510] = 0x55;
    b[511] = static_cast<char>(0xAA);
    // Both FATs: the media byte and the end mark of cluster 1; every cluster free.
    for (std::size_t fat : {std::size_t{1}, std::size_t{10}}) {
        b[fat * 512] = static_cast<char>(0xF0);
        b[fat * 512 + 1] = static_cast<char>(0xFF);
        b[fat * 512 + 2] = static_cast<char>(0xFF);
    }
    return b;
}

bool makeBlankImage(const std::string& hostPath, bool replace, std::string& problem) {
    problem.clear();
    if (hostPath.empty()) {
        problem = "no file name";
        return false;
    }
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) == 0) {
        if (!replace) {
            problem = hostPath + " exists already";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            problem = hostPath + " is not a regular file";
            return false;
        }
    }
    const std::string bytes = blankImage(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(::getpid()));
    // Without the question answered, a file made meanwhile stays too.
    bool folderRefused = false;
    const int err = files::writeWholeHostFile(hostPath, bytes, 0644, replace, &folderRefused);
    if (err != 0) {
        if (folderRefused) {
            const std::size_t slash = hostPath.rfind('/');
            const std::string folder =
                slash == std::string::npos ? "." : hostPath.substr(0, slash == 0 ? 1 : slash);
            problem = "the folder " + folder + " cannot be written: " + std::strerror(err);
        } else {
            problem = err == EEXIST ? hostPath + " exists already" : hostPath + " cannot be written: " + std::strerror(err);
        }
        return false;
    }
    return true;
}

}  // namespace platform::diskette

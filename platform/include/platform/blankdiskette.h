// A blank diskette as an image file: a formatted, empty 1.44 MB FAT12 file
// system (80 cylinders, 2 heads, 18 sectors of 512 bytes), made in-process.
#pragma once

#include <string>

namespace platform::diskette {

constexpr unsigned long long kBlankImageBytes = 1474560;

// Makes the image at a host path, whole: written under a temporary name in
// its folder and renamed into place. An existing file is replaced only with
// replace set (the operator was asked); otherwise it stays and the call
// fails. False with the reason in problem.
bool makeBlankImage(const std::string& hostPath, bool replace, std::string& problem);

// The image's bytes (for the writer above and for tests); serial is the
// volume serial number.
std::string blankImage(unsigned serial);

}  // namespace platform::diskette

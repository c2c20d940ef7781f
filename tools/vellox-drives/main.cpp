// vellox-drives: prints the drive map found on this machine (the diskette
// and optical drives udev knows) in the format of vellox-drives.ini, for an
// operator to save in the working directory and edit.
#include <cstdio>
#include <cstring>

#include "platform/drivediscovery.h"
#include "platform/host.h"

#ifndef VX_VERSION
#define VX_VERSION "0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: vellox-drives [--help | --version]\n"
    "\n"
    "Prints the drive map that Vellox and Quembry use when the working directory\n"
    "holds no vellox-drives.ini: the diskette drives found through udev (internal,\n"
    "or USB drives of 1.44 MB), the first as A:, and the optical drives as D:, E:, ...\n"
    "in device order. The output is in the settings file's own format; save it as\n"
    "vellox-drives.ini in the working directory and edit it, for example to name an\n"
    "image file (A=diskette:disk1.img, D=cdrom:win95.iso) or a folder\n"
    "(D=cdrom-dir:media/cd) instead of a device:\n"
    "\n"
    "  vellox-drives > vellox-drives.ini\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("vellox-drives %s\n", VX_VERSION);
            return 0;
        }
        std::fprintf(stderr, "vellox-drives: unknown argument '%s'\n\n%s", argv[1], kUsage);
        return 2;
    }
    std::fputs(platform::discovery::settingsText(platform::drivesFromUdev()).c_str(), stdout);
    return 0;
}

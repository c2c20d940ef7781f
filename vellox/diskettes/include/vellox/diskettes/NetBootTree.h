// The network-boot tree: a folder that an existing TFTP server (dnsmasq, for
// example) serves to clients that boot from the network. Step 2 lays each
// client's composed boot diskette into it, as clients/<profile>/Client<N>.img,
// with what boots it: PXELINUX (pxelinux.0, ldlinux.c32, menu.c32 and
// libutil.c32) and memdisk, copied from the installed syslinux packages,
//
//   pxelinux.cfg/default    a menu of every client in the tree, by computer name
//   pxelinux.cfg/C0A80A15   one file per client with a fixed address (in hex):
//                           that client boots its own diskette at once
//   boot.ipxe               for iPXE: the client named by ${hostname}, else the
//                           PXELINUX menu
//
// and clients/<profile>/clients.ini, the tree's own list of the profile's
// clients (index, computer name, address), from which the menus are made
// again at each write; the entries of other profiles are kept. Every file is
// written whole under a temporary name and then renamed over its place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace netboot {

struct Settings {
    std::string folder;        // the tree's folder; empty: no network boot
    bool networkOnly = false;  // the tree in place of the diskette
    std::string pxelinux = "/usr/lib/PXELINUX/pxelinux.0";
    std::string modules = "/usr/lib/syslinux/modules/bios";
    std::string memdisk = "/usr/lib/syslinux/memdisk";
    bool enabled() const { return !folder.empty(); }
};

// [NetworkBoot] of the settings file: Folder, NetworkOnly (1: no diskette),
// and where the syslinux files are (Pxelinux, Modules, Memdisk; the Debian
// packages' places by default). A relative Folder is taken from the working
// directory.
Settings readSettings(const std::string& settingsFile);

struct Client {
    int index = 0;
    std::string name;     // the computer name: the menu's label text
    std::string address;  // a fixed IPv4 address, or empty
};

// The folder below clients/ for a profile: the name itself when it holds
// only letters, digits, '-' and '.' (and does not start with '.'); otherwise
// every other byte written as _XX, so that no two names meet.
std::string profileFolder(const std::string& profileName);

// "C0A80A15" for "192.168.10.21"; empty for anything but four decimal
// numbers from 0 to 255.
std::string addressHex(const std::string& dotted);

// Lays one client's composed diskette (bytes of image) into the tree and
// writes the menus again. False with problem set when the syslinux files are
// not installed (naming the files and their packages) or the tree cannot be
// written (naming what and why); nothing is then half-written.
bool layClient(const Settings& settings, const std::string& profileName, const Client& client, const char* image,
               std::size_t bytes, std::string& problem);

// The image's path inside the tree, "clients/<profile>/Client<N>.img".
std::string imagePath(const std::string& profileName, int index);

}  // namespace netboot

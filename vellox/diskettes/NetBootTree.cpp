/*
 * Maintains a folder tree from which clients boot their diskette images over the network, through
 * PXELINUX or iPXE with memdisk. layClient does the work for one client: it checks and installs
 * the boot files, stores the image and the profile's client list, writes a menu file for the
 * client's address and finally rebuilds the shared menus. The tree itself is the only record:
 * lists are parsed back from disk and the menus are derived from them, so nothing is remembered
 * between calls. A failed step returns false with a text in the problem argument, and the steps
 * before it stay done.
 */
#include "vellox/diskettes/NetBootTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/dospath.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/tempfile.h"

namespace netboot {

namespace {

constexpr const char* kSection = "NetworkBoot";

std::string reason(int err) { return std::strerror(err); }

// A missing file and an unreadable one both give false. After a read error the output may hold the
// first part of the file, so callers must go by the return value.
bool readWhole(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any byte arrives; that is no error, and the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Makes a folder and the folders above it that are missing.
bool makeFolders(const std::string& path, std::string& problem) {
    std::string done;
    std::size_t at = 0;
    while (at <= path.size()) {
        // The search starts one past the last slash, so a leading slash is not taken for an end.
        // "/srv/boot" gives "/srv" and then "/srv/boot", each made before the one below it.
        std::size_t slash = path.find('/', at + 1);
        if (slash == std::string::npos) slash = path.size();
        done = path.substr(0, slash);
        at = slash;
        if (done.empty() || done == "/") {
            if (slash == path.size()) break;
            continue;
        }
        // A folder that exists already is the normal case after the first client. EEXIST also
        // comes back for a plain file of that name, which is why stat decides next; it follows
        // links, so a link to a folder will do.
        if (::mkdir(done.c_str(), 0755) != 0 && errno != EEXIST) {
            problem = "the folder " + done + " cannot be made: " + reason(errno);
            return false;
        }
        struct stat st {};
        if (::stat(done.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            problem = done + " is not a folder";
            return false;
        }
        if (slash == path.size()) break;
    }
    return true;
}

// Writes a file whole: under a hidden temporary name in its own folder,
// flushed, then renamed over the file. A failure leaves the old file as it
// was and removes the temporary one.
bool writeWhole(const std::string& path, const char* data, std::size_t size, std::string& problem) {
    bool folderRefused = false;
    const int err = platform::files::writeWholeHostFile(path, std::string_view(data, size), 0644, true, &folderRefused);
    if (err == 0) return true;
    // The message names the folder instead of the file when the folder was what refused the write.
    problem = (folderRefused ? path.substr(0, path.rfind('/')) : path) + " cannot be written: " + reason(err);
    return false;
}

bool writeWhole(const std::string& path, const std::string& text, std::string& problem) {
    return writeWhole(path, text.data(), text.size(), problem);
}

// A copy of an installed file, written only when it differs.
bool install(const std::string& source, const std::string& target, std::string& problem) {
    std::string bytes, old;
    if (!readWhole(source, bytes)) {
        problem = source + " cannot be read: " + reason(errno);
        return false;
    }
    // A target that is missing or cannot be read counts as different and is written.
    if (readWhole(target, old) && old == bytes) return true;
    return writeWhole(target, bytes, problem);
}

// Text fit for a menu line: no control characters, and none of the menu's
// own marks.
std::string labelText(const std::string& s) {
    // Dropping line breaks also keeps a name on its one line in clients.ini and in the menu files'
    // comments. Bytes from 0x80 up are kept, which needs the unsigned comparison.
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '^') continue;
        out += c;
    }
    return out;
}

// Tells whether a name can stand unquoted as one word in the iPXE script, where a space or a "$"
// would change the meaning of the line.
bool safeName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// One profile's clients as the tree keeps them (clients/<profile>/clients.ini).
struct Listed {
    std::string profileName;  // as the operator knows it
    std::map<int, Client> clients;
};

// The counterpart of parseList: section and key names must be changed in both together. The
// address is written as it stands, since parseList and layClient have already blanked those that
// addressHex refuses.
std::string listText(const Listed& l) {
    std::string t = "; The clients of profile " + labelText(l.profileName) +
                    " in this network-boot tree (written by Vellox at each client's boot diskette).\n"
                    "[Profile]\nName=" +
                    labelText(l.profileName) + "\n";
    for (const auto& [index, c] : l.clients)
        t += "\n[Client" + std::to_string(index) + "]\nName=" + labelText(c.name) + "\nAddress=" + c.address + "\n";
    return t;
}

// Reads what listText writes. Unknown sections and keys are passed over, so they disappear when
// layClient next writes the list back.
Listed parseList(const std::string& text) {
    Listed l;
    // 0 stands for the [Profile] section and a positive number for that client's section, so a
    // client index of 0 cannot be represented and is ignored.
    int current = -1;  // -1: no client section
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            current = -1;
            if (line == "[Profile]") current = 0;
            else if (line.rfind("[Client", 0) == 0 && line.back() == ']') {
                // "[Client" takes 7 characters and the bracket one more: "[Client12]" has 10,
                // which leaves the 2 digits "12". At most 5 digits are accepted, so stoi cannot
                // overflow.
                const std::string digits = line.substr(7, line.size() - 8);
                if (!digits.empty() && digits.size() < 6 &&
                    std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    current = std::stoi(digits);
                    // The entry exists from its heading on, even if no key follows. A repeated
                    // section goes into the same entry, and its later values win.
                    if (current > 0) l.clients[current].index = current;
                    else current = -1;
                }
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || current < 0) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (current == 0) {
            if (key == "Name") l.profileName = value;
        } else if (key == "Name") {
            l.clients[current].name = value;
        } else if (key == "Address") {
            // Keeps the rule that a stored address is either empty or one that addressHex can
            // convert; layClient builds file names on it.
            l.clients[current].address = addressHex(value).empty() ? std::string() : value;
        }
    }
    return l;
}

// The PXELINUX entries, the DEFAULT line of a client's own file and the iPXE jump targets all use
// this label, so they must get it from here.
std::string entryLabel(const std::string& folder, int index) { return folder + "-" + std::to_string(index); }

std::string menuName(const Client& c) {
    std::string n = labelText(c.name);
    return n.empty() ? "Client " + std::to_string(c.index) : n;
}

// The paths are relative to the root of the tree, where layClient installs memdisk. layClient also
// searches for the INITRD line to recognise a client's own menu file, so its spelling must stay in
// step with imagePath.
std::string pxeEntry(const std::string& folder, const std::string& profileName, const Client& c) {
    return "LABEL " + entryLabel(folder, c.index) + "\n  MENU LABEL " + menuName(c) + "  (" +
           labelText(profileName) + ", client " + std::to_string(c.index) + ")\n  KERNEL memdisk\n  INITRD clients/" +
           folder + "/Client" + std::to_string(c.index) + ".img\n  APPEND floppy\n";
}

// The menus of every client of every profile in the tree whose image is there.
bool writeMenus(const std::string& root, std::string& problem) {
    // Built from what is on disk, not from the client just laid. A profile folder without a
    // readable clients.ini is left out, and without a clients folder the menus come out with no
    // entries.
    std::vector<std::pair<std::string, Listed>> all;
    if (DIR* d = ::opendir((root + "/clients").c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;
            std::string text;
            if (!readWhole(root + "/clients/" + name + "/clients.ini", text)) continue;
            Listed l = parseList(text);
            for (auto it = l.clients.begin(); it != l.clients.end();) {
                struct stat st {};
                const std::string img = root + "/clients/" + name + "/Client" + std::to_string(it->first) + ".img";
                // Only the copy in memory loses the client; its entry in clients.ini stays and is
                // offered again once the image is there.
                it = (::stat(img.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? std::next(it) : l.clients.erase(it);
            }
            all.emplace_back(name, std::move(l));
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting keeps the menus the same from one run to the next.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string menu =
        "# The client boot diskettes of this network-boot tree, written by Vellox.\n"
        "# Each entry boots a client's 1.44 MB diskette image through memdisk.\n"
        "UI menu.c32\nPROMPT 0\nTIMEOUT 0\nMENU TITLE Client boot diskettes\n";
    std::string ipxe =
        "#!ipxe\n"
        "# The client boot diskettes of this network-boot tree, written by Vellox:\n"
        "# the client whose host name is ${hostname} boots its own diskette, any\n"
        "# other machine gets the PXELINUX menu of all clients.\n";
    // The jump targets are collected apart because the script needs all the host name tests first,
    // then the jump to the menu for machines that matched none.
    std::string targets;
    for (const auto& [folder, l] : all)
        for (const auto& [index, c] : l.clients) {
            menu += "\n" + pxeEntry(folder, l.profileName, c);
            const std::string label = entryLabel(folder, index);
            // The trailing "||" lets the script go on when the names differ; without it a failed
            // comparison would end it. Of two clients with the same name the first in the order
            // wins. A client whose name is not fit for the script gets no test, so its machine
            // ends in the menu.
            if (safeName(c.name)) ipxe += "iseq ${hostname} " + c.name + " && goto " + label + " ||\n";
            targets += "\n:" + label + "\nkernel memdisk floppy\ninitrd clients/" + folder + "/Client" +
                       std::to_string(index) + ".img\nboot || goto menu\n";
        }
    ipxe += "goto menu\n" + targets + "\n:menu\nchain pxelinux.0\n";
    return writeWhole(root + "/pxelinux.cfg/default", menu, problem) && writeWhole(root + "/boot.ipxe", ipxe, problem);
}

}  // namespace

// The folder comes out as an absolute host path without a trailing slash, so that the other
// functions can append "/..." to it; only "/" itself keeps its slash. An empty setting stays
// empty. NetworkOnly counts only when it is exactly 1.
Settings readSettings(const std::string& settingsFile) {
    Settings s;
    std::string folder = platform::profile::readString(settingsFile, kSection, "Folder", "", 260);
    if (!folder.empty()) {
        folder = platform::hostPath(folder);
        if (!folder.empty() && folder[0] != '/') folder = platform::system::currentDirectory() + "/" + folder;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    }
    s.folder = folder;
    s.networkOnly = platform::profile::readInt(settingsFile, kSection, "NetworkOnly", 0) == 1;
    // A key that is absent or empty leaves the default that Settings came with.
    auto path = [&](const char* key, std::string& value) {
        std::string v = platform::profile::readString(settingsFile, kSection, key, "", 260);
        if (!v.empty()) value = platform::hostPath(v);
    };
    path("Pxelinux", s.pxelinux);
    path("Modules", s.modules);
    path("Memdisk", s.memdisk);
    return s;
}

// Different profile names give different folders, because "_" is itself escaped: "Lab 1" becomes
// "Lab_201" and "Lab_201" becomes "Lab_5F201". A leading dot is escaped as well, so ".." becomes
// "_2E." and cannot point upwards, and writeMenus, which skips names starting with a dot, still
// finds the folder.
std::string profileFolder(const std::string& profileName) {
    std::string out;
    for (std::size_t i = 0; i < profileName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(profileName[i]);
        const bool keep = std::isalnum(c) || c == '-' || (c == '.' && i > 0);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", c);
            out += hex;
        }
    }
    // A lone "_" cannot come from another name, since an escape has two hex digits after it.
    return out.empty() ? "_" : out;
}

std::string addressHex(const std::string& dotted) {
    unsigned parts[4];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= dotted.size() || !std::isdigit(static_cast<unsigned char>(dotted[at]))) return "";
        unsigned v = 0;
        std::size_t digits = 0;
        while (at < dotted.size() && std::isdigit(static_cast<unsigned char>(dotted[at]))) {
            v = v * 10 + static_cast<unsigned>(dotted[at++] - '0');
            // Stopping at the fourth digit also keeps the number from overflowing before the range
            // test.
            if (++digits > 3) return "";
        }
        if (v > 255) return "";
        parts[i] = v;
        if (i < 3) {
            if (at >= dotted.size() || dotted[at] != '.') return "";
            ++at;
        }
    }
    if (at != dotted.size()) return "";
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", parts[0], parts[1], parts[2], parts[3]);
    return hex;
}

// Relative to the root of the tree, with forward slashes, as the menu files need it.
std::string imagePath(const std::string& profileName, int index) {
    return "clients/" + profileFolder(profileName) + "/Client" + std::to_string(index) + ".img";
}

bool layClient(const Settings& settings, const std::string& profileName, const Client& client, const char* image,
               std::size_t bytes, std::string& problem) {
    problem.clear();
    // What boots the tree, looked for before anything is written.
    const std::vector<std::pair<std::string, const char*>> boot = {
        {settings.pxelinux, "pxelinux"},
        {settings.modules + "/ldlinux.c32", "syslinux-common"},
        {settings.modules + "/menu.c32", "syslinux-common"},
        {settings.modules + "/libutil.c32", "syslinux-common"},
        {settings.memdisk, "syslinux-common"},
    };
    // All missing files are gathered before giving up, so one message names everything to install.
    std::string missing;
    for (const auto& [path, package] : boot)
        if (::access(path.c_str(), R_OK) != 0)
            missing += (missing.empty() ? "" : ", ") + path + " (package " + package + ")";
    if (!missing.empty()) {
        problem = "the network-boot files are not installed: " + missing;
        return false;
    }

    const std::string& root = settings.folder;
    const std::string folder = profileFolder(profileName);
    const std::string clientDir = root + "/clients/" + folder;
    if (!makeFolders(root + "/pxelinux.cfg", problem) || !makeFolders(clientDir, problem)) return false;
    // makeFolders succeeds on folders that exist already, whether or not they can be written, so
    // that is asked separately here.
    if (::access(root.c_str(), W_OK) != 0) {
        problem = "the network-boot folder " + root + " cannot be written: " + reason(errno);
        return false;
    }
    for (const auto& [path, package] : boot) {
        (void)package;
        if (!install(path, root + "/" + path.substr(path.rfind('/') + 1), problem)) return false;
    }

    std::string listFile = clientDir + "/clients.ini", text;
    // A profile's first client has no list yet and starts an empty one.
    Listed list = readWhole(listFile, text) ? parseList(text) : Listed{};
    // Taken before the entry is replaced below, because the old address is needed to find the menu
    // file it left behind.
    const Client before = list.clients.count(client.index) ? list.clients[client.index] : Client{};
    list.profileName = profileName;
    Client entry = client;
    // A client without a usable address gets no menu file of its own but still appears in the
    // shared menus.
    if (addressHex(entry.address).empty()) entry.address.clear();
    list.clients[client.index] = entry;

    const std::string img = clientDir + "/Client" + std::to_string(client.index) + ".img";
    // The image goes before the list, so if the image cannot be written the list stays as it was.
    if (!writeWhole(img, image, bytes, problem) || !writeWhole(listFile, listText(list), problem)) return false;

    // The client's own menu file, by its address; a file of the address it
    // had before goes, when it was this client's.
    const std::string own = "pxelinux.cfg/";
    if (!before.address.empty() && before.address != entry.address) {
        std::string old;
        const std::string oldFile = root + "/" + own + addressHex(before.address);
        if (readWhole(oldFile, old) && old.find("INITRD " + imagePath(profileName, client.index) + "\n") != std::string::npos)
            ::unlink(oldFile.c_str());
    }
    if (!entry.address.empty()) {
        // Without a UI line and with PROMPT 0, PXELINUX boots the DEFAULT entry directly instead
        // of showing a menu.
        const std::string cfg = "# Client " + std::to_string(client.index) + " of profile " + labelText(profileName) +
                                ", " + menuName(entry) + " at " + entry.address +
                                ": its own boot diskette, at once.\nDEFAULT " + entryLabel(folder, client.index) +
                                "\nPROMPT 0\n" + pxeEntry(folder, profileName, entry);
        if (!writeWhole(root + "/" + own + addressHex(entry.address), cfg, problem)) return false;
    }
    // Last, because the menus are read back from the lists and images on disk, and this client's
    // must be among them.
    return writeMenus(root, problem);
}

}  // namespace netboot

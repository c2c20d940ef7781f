// The template library: the string table of every template and profile name,
// the numbered addressing of template entries, and the directories of the
// installation.
//
// Settings file: "dakTPL.ini" in the working directory (read at every call,
// so a change is seen at once). Every key is optional:
//
//   [Directories]
//   RootDir=/srv/corvane          installation root; default: the working directory
//   ImageDir=/srv/images          image directory; default: RootDir\images
//   PcdDir=...                    directory 14; default RootDir\pcd
//   LogDir=...                    directory 15; default RootDir\log
//   ProfileDir=...                directory 16; default RootDir\profiles
//   DataDir=...                   directory 17; default RootDir\data
//   BinDir=...                    directory 18; default RootDir\bin
//   RegisterDir=...               directory 19; default RootDir\register
//   DiskDir=...                   directory 39; default RootDir\disk
//
// Values are DOS paths or host paths; relative ones are relative to the
// working directory. A final backslash or slash is dropped. The directory
// keys are the texts of the string table entries of the same numbers.
//
// Template layout (what the numbered addressing resolves to), with Cat, App
// and Count the texts of strings 27, 28 and 10:
//   (0, 0)  section Cat0: Count = number of categories, Cat<c> = name of c
//   (c, 0)  section Cat<c>: Count = number of applications, App<a> = title,
//           ShortName<a> = short name of application a
//   (c, a)  section Cat<c>.App<a>: the application's own keys
// A key with an item number i above 0 is the key's text followed by i
// (Desc1, Edit2, EditDefault2); an edit-field attribute with a further index
// j above 0 is followed by "." and j (EditType1.2).
//
// Image directory name of an image section: the value of key "ImageDir" of the
// section when present; otherwise the first component (up to the first
// backslash) of the setup command, string 48, once its arguments (string 57)
// and the blank before them are taken off; the section's own name when the
// section has no setup command.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/template/CInfo.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace {

constexpr const char* kSettingsFile = ".\\dakTPL.ini";
constexpr const char* kDirectoriesSection = "Directories";

struct StringEntry {
    unsigned id;
    const char* text;
};

// Entries 10 to 58: template names; 201 to 246: profile names.
constexpr StringEntry kStrings[] = {
    {10, "Count"},
    {11, "NumEdits"},
    {12, "NumComps"},
    {13, "Bitmap"},
    {14, "PcdDir"},
    {15, "LogDir"},
    {16, "ProfileDir"},
    {17, "DataDir"},
    {18, "BinDir"},
    {19, "RegisterDir"},
    {20, "Network"},
    {21, "QxServer"},
    {22, "QxShare"},
    {23, "ImageServer"},
    {24, "ImageShare"},
    {25, "ServerApp"},
    {26, "ClientApp"},
    {27, "Cat"},
    {28, "App"},
    {29, "ShortName"},
    {30, "Desc"},
    {31, "Edit"},
    {32, "Comp"},
    {33, "EditDefault"},
    {34, "CompDefault"},
    {35, "UsePrincipal"},
    {36, "UseCompany"},
    {37, "LimitText"},
    {38, "EditType"},
    {39, "DiskDir"},
    {40, "NumberOnly"},
    {41, "Icon"},
    {42, "Locale"},
    {43, "TimeZone"},
    {44, "JobRole"},
    {45, "Name"},
    {46, "PcdName"},
    {47, "CDDIR1"},
    {48, "ImagePath"},
    {49, "EditIsPath"},
    {50, "EditNotRequired"},
    {51, "LocalApp"},
    {52, "Other"},
    {53, "Origin"},
    {54, "Local"},
    {55, "Version"},
    {56, "EditIsPassword"},
    {57, "SetupArgs"},
    {58, "NotServerName"},

    {201, "General"},
    {202, "ComputerName"},
    {203, "ClientOS"},
    {204, "WIN95"},
    {205, "Category"},
    {206, ".Category"},
    {207, "InternetSupport"},
    {208, "Principal"},
    {209, "Complete"},
    {210, "Yes"},
    {211, "No"},
    {212, "Servers"},
    {213, "Clients"},
    {214, "Server."},
    {215, "Client."},
    {216, "IPAddress"},
    {217, "SubnetMask"},
    {218, "DHCP"},
    {219, "DefaultGateway"},
    {220, "DNS"},
    {221, "PrimaryDNS"},
    {222, "SecondaryDNS"},
    {223, "TCPDomain"},
    {224, "JobRole"},
    {225, "SAMEOS"},
    {226, "SameClientApp"},
    {227, "SameServerApp"},
    {228, "UseBitmap"},
    {229, "CompanyName"},
    {230, "BitmapFile"},
    {231, "DomainName"},
    {232, "WorkgroupName"},
    {233, "NetEnv"},
    {234, "RegisterUser"},
    {235, "UserName"},
    {236, "Locale"},
    {237, "TimeZone"},
    {238, "NT40"},
    {239, "NetBEUI"},
    {240, "TCPIP"},
    {241, "Adapter"},
    {242, "Client"},
    {243, "Server"},
    {244, "All"},
    {245, "Client.All"},
    {246, "Server.All"},
};

const char* stringText(unsigned id) {
    for (const auto& e : kStrings)
        if (e.id == id) return e.text;
    return "";
}

// Copies at most kPathSize - 1 characters; a null buffer is left alone.
void put(char* out, std::string_view text) {
    if (!out) return;
    std::size_t n = text.size() < kPathSize - 1 ? text.size() : kPathSize - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string_view view(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::string indexed(std::string_view base, unsigned n) {
    std::string r(base);
    r += std::to_string(n);
    return r;
}

// The section that (c, a) addresses.
std::string sectionFor(unsigned c, unsigned a) {
    std::string s = indexed(stringText(27), c);
    if (a != 0) {
        s += '.';
        s += indexed(stringText(28), a);
    }
    return s;
}

std::string keyFor(const char* key, unsigned i) { return i == 0 ? std::string(view(key)) : indexed(view(key), i); }

unsigned nonNegative(int v) { return v < 0 ? 0u : static_cast<unsigned>(v); }

std::string withoutFinalSeparator(std::string p) {
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    return p;
}

std::string rootDir() {
    std::string def = platform::system::currentDirectory();
    return withoutFinalSeparator(platform::profile::readString(kSettingsFile, kDirectoriesSection, "RootDir", def));
}

const char* defaultSubdirectory(unsigned id) {
    switch (id) {
    case 14: return "pcd";
    case 15: return "log";
    case 16: return "profiles";
    case 17: return "data";
    case 18: return "bin";
    case 19: return "register";
    case 39: return "disk";
    default: return nullptr;
    }
}

}  // namespace

char* CInfo::myLoadString(unsigned id, char* buf, const char*) {
    put(buf, stringText(id));
    return buf;
}

char* CInfo::GetIndexedName(const char* base, unsigned n, char* out) {
    put(out, indexed(view(base), n));
    return out;
}

unsigned CInfo::GetNum(unsigned c, unsigned a, const char* key) const {
    return nonNegative(platform::profile::readInt(m_path, sectionFor(c, a), view(key), 0));
}

int CInfo::GetAppAttributeString(unsigned c, unsigned a, unsigned i, const char* key, char* out) const {
    std::string v = platform::profile::readString(m_path, sectionFor(c, a), keyFor(key, i), "", kPathSize);
    put(out, v);
    return static_cast<int>(v.size());
}

unsigned CInfo::GetAppAttributeIntDirect(unsigned c, unsigned a, const char* key) const {
    return static_cast<unsigned>(platform::profile::readInt(m_path, sectionFor(c, a), view(key), 0));
}

unsigned CInfo::GetAppAttributeInt(unsigned c, unsigned a, unsigned i, const char* key, unsigned def) const {
    return static_cast<unsigned>(
        platform::profile::readInt(m_path, sectionFor(c, a), keyFor(key, i), static_cast<int>(def)));
}

int CInfo::GetEditAttributeValue(unsigned c, unsigned a, unsigned i, unsigned j, const char* key) const {
    std::string k = keyFor(key, i);
    if (j != 0) {
        k += '.';
        k += std::to_string(j);
    }
    return platform::profile::readInt(m_path, sectionFor(c, a), k, 0);
}

void CInfo::GetCatAttributeString(unsigned c, const char* key, char* out) const {
    put(out, platform::profile::readString(m_path, sectionFor(c, 0), view(key), "", kPathSize));
}

unsigned CInfo::GetCatAttributeInt(unsigned c, const char* key) const {
    return static_cast<unsigned>(platform::profile::readInt(m_path, sectionFor(c, 0), view(key), 0));
}

char* CInfo::GetDirectory(unsigned id, char* out) const {
    const char* sub = defaultSubdirectory(id);
    if (!sub) {
        put(out, "");
        return out;
    }
    std::string def = rootDir() + "\\" + sub;
    put(out,
        withoutFinalSeparator(platform::profile::readString(kSettingsFile, kDirectoriesSection, stringText(id), def)));
    return out;
}

char* CInfo::GetRootDir(char* out) const {
    put(out, rootDir());
    return out;
}

char* CInfo::GetQXImagePath(char* out) const {
    std::string def = rootDir() + "\\images";
    put(out, withoutFinalSeparator(platform::profile::readString(kSettingsFile, kDirectoriesSection, "ImageDir", def)));
    return out;
}

char* CInfo::GetImageDir(const char* section, char* out) const {
    std::string_view sec = view(section);
    std::string name = platform::profile::readString(m_path, sec, "ImageDir", "", kPathSize);
    if (name.empty()) {
        // Read whole: a setup command with its arguments may be longer than
        // a name buffer, and the arguments come off its end.
        constexpr std::size_t kWhole = 4096;
        std::string command = platform::profile::readString(m_path, sec, stringText(48), "", kWhole);
        std::string tail = platform::profile::readString(m_path, sec, stringText(57), "", kWhole);
        // Take the arguments off first: a command without a backslash is a
        // setup program in the image directory itself, named without them
        // (and without the blanks that separated them).
        if (!tail.empty() && command.size() >= tail.size() &&
            command.compare(command.size() - tail.size(), tail.size(), tail) == 0) {
            command.erase(command.size() - tail.size());
            while (!command.empty() && command.back() == ' ') command.pop_back();
        }
        std::size_t bs = command.find('\\');
        name = bs == std::string::npos ? command : command.substr(0, bs);
    }
    if (name.empty()) name = std::string(sec);  // never the image directory itself
    put(out, name);
    return out;
}

char* CInfo::GetImageDir(unsigned c, unsigned a, char* out) const {
    std::string sec = sectionFor(c, a);
    return GetImageDir(sec.c_str(), out);
}

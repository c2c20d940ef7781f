// The demo workspace that scripts/demo-workspace lays: real FAT images, the
// templates read through CInfo with sizes that match their media, profiles
// whose names, adapters and output directories all resolve.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/template/CInfo.h"
#include "components/plexa/CAdapter.h"
#include "platform/dospath.h"
#include "platform/host.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and returns its exit status, or -1 when it cannot be started
// or is ended by a signal. Only standard output is captured, so callers that want error text in a
// failure message add 2>&1. When the start fails, out is left untouched.
int run(const std::string& command, std::string* out = nullptr) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::string text;
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    // The output has been read to its end before the pipe is closed. Closing earlier could end a
    // command that is still writing and so change its status.
    int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sum of file sizes: a plain file counts as itself, a directory as the files below it, or with
// recursive false only the files directly in it. Directories add nothing of their own. A path that
// does not exist makes the iterator throw, so callers check first where that could happen.
std::uintmax_t treeBytes(const fs::path& p, bool recursive = true) {
    std::uintmax_t total = 0;
    if (fs::is_regular_file(p)) return fs::file_size(p);
    if (recursive) {
        for (const auto& e : fs::recursive_directory_iterator(p))
            if (e.is_regular_file()) total += e.file_size();
    } else {
        for (const auto& e : fs::directory_iterator(p))
            if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}
// Kilobytes rounded up: 1 byte and 1024 bytes both give 1, 1025 bytes give 2, and 0 stays 0.
unsigned kb(std::uintmax_t bytes) { return static_cast<unsigned>((bytes + 1023) / 1024); }

// A path below base written with backslashes, found without regard to case.
fs::path below(const fs::path& base, const std::string& dosRelative) {
    fs::path p = base;
    std::stringstream ss(dosRelative);
    std::string part;
    while (std::getline(ss, part, '\\')) {
        // A leading or doubled backslash yields an empty part, which must not count as a step.
        if (part.empty()) continue;
        fs::path next = p / part;
        // The exact name is tried first and the directory is scanned only when that fails. Without
        // a match the part is kept as given, so the result is a path that does not exist and the
        // caller's own check reports it.
        if (!fs::exists(next) && fs::is_directory(p))
            for (const auto& e : fs::directory_iterator(p))
                if (platform::text::equalsNoCase(e.path().filename().string(), part)) next = e.path();
        p = next;
    }
    return p;
}

// Gives each test a freshly laid workspace and makes it the current directory, because the tests
// name templates and programs relative to it. The current directory belongs to the whole process,
// so these tests cannot run side by side in threads.
class DemoWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/test_demo.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        ws_ = fs::path(tmpl) / "work space";  // a blank in the path must not matter
        std::string out;
        // The single quotes keep the blank in the workspace path from splitting the argument.
        ASSERT_EQ(run("'" VX_SOURCE_DIR "/scripts/demo-workspace' '" + ws_.string() + "' 2>&1", &out), 0) << out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        // Trailing newlines were stripped just before; otherwise the text after the last newline
        // would be empty. Output of a single line has no newline left and is taken from position
        // 0.
        lastLine_ = out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
        old_ = platform::system::currentDirectory();
        platform::system::setCurrentDirectory(ws_.string());
    }
    void TearDown() override {
        // The process leaves the workspace before it is deleted, so that it is not left in a
        // directory that no longer exists.
        platform::system::setCurrentDirectory(old_.string());
        // The parent is the temporary directory itself, so this also removes anything a test
        // unpacked beside the workspace.
        fs::remove_all(ws_.parent_path());
    }
    std::string read(const std::string& file, const std::string& section, const std::string& key) {
        return platform::profile::readString(file, section, key);
    }
    int readInt(const std::string& file, const std::string& section, const std::string& key, int def) {
        return platform::profile::readInt(file, section, key, def);
    }
    fs::path ws_, old_;
    std::string lastLine_;
};

TEST_F(DemoWorkspace, PrintsTheMainProfileAndLaysRealDisketteImages) {
    EXPECT_EQ(lastLine_, (ws_ / "corvane/profiles/office.zpf").string());
    EXPECT_TRUE(fs::is_regular_file(lastLine_));
    EXPECT_EQ(fs::file_size(ws_ / "bootdsk.img"), 1474560u);
    std::vector<fs::path> images = {ws_ / "bootdsk.img", ws_ / "a.img"};
    for (const auto& e : fs::recursive_directory_iterator(ws_ / "media"))
        if (e.path().extension() == ".img") images.push_back(e.path());
    // Two images are listed by hand, so at least three more must be found under media.
    EXPECT_GE(images.size(), 5u);
    for (const auto& img : images) {
        std::string out;
        // The -n option checks without repairing, so the images stay as they were laid. The sbin
        // directories are added because fsck.fat is often installed there, outside an ordinary
        // user's path.
        EXPECT_EQ(run("PATH=$PATH:/sbin:/usr/sbin fsck.fat -n '" + img.string() + "' 2>&1", &out), 0) << img << out;
        EXPECT_EQ(fs::file_size(img), 1474560u) << img;
    }
    std::string root;
    // MTOOLS_SKIP_CHECK lets mtools take images that its own geometry checks would refuse. The
    // bare listing of -b prints paths without a header or summary, which is why the blank diskette
    // below can be compared with an empty string.
    ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + (ws_ / "bootdsk.img").string() + "' ::/", &root), 0);
    for (const char* f : {"CONFIG.SYS", "AUTOEXEC.BAT", "COMMAND.COM"}) EXPECT_NE(root.find(f), std::string::npos) << f;
    std::string blank;
    ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + (ws_ / "a.img").string() + "' ::/", &blank), 0);
    EXPECT_EQ(blank, "");
    for (const char* f : {"client.tpl", "server.tpl", "dakTPL.ini", "vellox-drives.ini", "rezazor.hlp"})
        EXPECT_TRUE(fs::is_regular_file(ws_ / f)) << f;
}

// Recomputes each image size from the files on its medium and compares it with the size stored in
// the template. Counters for each kind of medium are checked at the end, so a branch that never
// ran cannot pass unnoticed.
TEST_F(DemoWorkspace, TemplateSizesMatchTheirMedia) {
    int cd = 0, floppy = 0, hardFile = 0, local = 0;
    // A failed ASSERT inside this lambda leaves only the lambda, so the remaining sections are
    // still checked. The trace line tells which template and section a failure belongs to.
    auto checkImage = [&](const CInfo& t, const std::string& section, bool server) {
        SCOPED_TRACE(std::string(server ? "server " : "client ") + section);
        std::string file = t.GetProfileName();
        std::string media = read(file, section, "InstallMedia");
        std::string command = read(file, section, libString(48));
        std::string tail = read(file, section, libString(57));
        ASSERT_FALSE(command.empty());
        char dir[kPathSize], images[kPathSize];
        t.GetImageDir(section.c_str(), dir);
        t.GetQXImagePath(images);
        ASSERT_STRNE(dir, "");
        unsigned size = static_cast<unsigned>(readInt(file, section, "ImageSpaceRequired", 0));
        EXPECT_GT(size, 0u);
        std::uintmax_t bytes = 0;
        if (platform::text::equalsNoCase(media, "CD")) {
            ++cd;
            std::string tag = read(file, section, "CDTagFile");
            fs::path cdRoot;
            // Each directory directly under media plays one CD, recognised by its tag file. The
            // loop does not stop at a match, so tag files need to differ between CDs.
            for (const auto& e : fs::directory_iterator(ws_ / "media"))
                if (e.is_directory() && fs::exists(below(e.path(), tag))) cdRoot = e.path();
            ASSERT_FALSE(cdRoot.empty()) << "no CD with tag " << tag;
            EXPECT_FALSE(read(file, section, "CDTitle").empty());
            // Zero means the whole CD is copied; a positive count means the directories numbered
            // from 1 to that count. A missing key reads as -1, so it is not mistaken for a whole
            // copy.
            int dirs = readInt(file, section, "CDDirsToCopy", -1);
            if (dirs == 0) {
                bytes = treeBytes(cdRoot);
            } else {
                // Only files lying directly in the CD's root are added here. A recursive sum would
                // count the listed directories a second time.
                if (readInt(file, section, "CopyRootFiles", 0) > 0) bytes += treeBytes(cdRoot, false);
                for (int n = 1; n <= dirs; ++n) {
                    fs::path d = below(cdRoot, read(file, section, indexedName("CDDir", n)));
                    EXPECT_TRUE(fs::is_directory(d)) << d;
                    if (fs::is_directory(d)) bytes += treeBytes(d);
                }
            }
            // The WIN95 size includes these six driver files on top of the CD directories. They
            // are added even if a directory counted above already holds them.
            if (platform::text::equalsNoCase(section, "WIN95"))
                for (const char* drv :
                     {"elnk3.dos", "elnkpl.dos", "exp16.dos", "ne2000.dos", "pe2ndis.dos", "depca.dos"}) {
                    fs::path p = cdRoot / "Clients/MSCLIENT/NETSETUP" / drv;
                    EXPECT_TRUE(fs::is_regular_file(p)) << p;
                    bytes += fs::exists(p) ? fs::file_size(p) : 0;
                }
        } else if (platform::text::equalsNoCase(media, "FLOPPY")) {
            ++floppy;
            int disks = readInt(file, section, "NumOfDisks", 0);
            EXPECT_GE(disks, 2);
            fs::path set = below(ws_ / "media", dir);
            for (int n = 1; n <= disks; ++n) {
                fs::path img = set / ("disk" + std::to_string(n) + ".img");
                ASSERT_TRUE(fs::is_regular_file(img)) << img;
                // Unpacked beside the workspace, not inside it, so the laid tree is unchanged.
                fs::path out = ws_.parent_path() / ("disk-" + std::to_string(n));
                fs::create_directories(out);
                ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i '" + img.string() + "' ::/ '" + out.string() + "'"),
                          0);
                EXPECT_TRUE(fs::exists(below(out, read(file, section, indexedName("FloppyTagFile", n))))) << img;
                EXPECT_FALSE(read(file, section, indexedName("FloppyTitle", n)).empty());
                // The unpacked contents are summed, since every image file has the same full
                // diskette size however little it holds.
                bytes += treeBytes(out);
                // The next diskette set uses the same directory names, and leftover files would be
                // added to its size.
                fs::remove_all(out);
            }
        } else if (platform::text::equalsNoCase(media, "HardFile")) {
            ++hardFile;
            EXPECT_TRUE(tail.empty());  // the setup command is also the copy's target
            EXPECT_FALSE(read(file, section, "HardFilePathTitle").empty());
            // The title must hold a backslash followed by the letter n, two characters, and not a
            // real line break.
            EXPECT_NE(read(file, section, "HardFileFileTitle").find("\\n"), std::string::npos);
            // Only the file name of the setup command is used here: a command DIR\FILE.EXE is
            // looked up as FILE.EXE among the downloads.
            fs::path source = ws_ / "media/downloads" / fs::path(std::string(platform::dospath::fileNamePart(command)));
            ASSERT_TRUE(fs::is_regular_file(source)) << source;
            bytes = fs::file_size(source);
        } else {
            ++local;
            // A section with any other medium is accepted only when this key is 1; its files are
            // then expected in the image directory already.
            ASSERT_EQ(readInt(file, section, libString(51), 0), 1) << "no medium and not locally added";
            // Cuts the arguments off the end and then the blanks before them: the command
            // "DIR\SETUP.EXE /s" with the tail "/s" leaves "DIR\SETUP.EXE".
            std::string program = command.substr(0, command.size() - tail.size());
            while (!program.empty() && program.back() == ' ') program.pop_back();
            EXPECT_TRUE(fs::is_regular_file(below(images, program))) << program;
            bytes = treeBytes(below(images, dir));
        }
        EXPECT_EQ(size, kb(bytes));
        // The setup command is the image directory's own.
        EXPECT_TRUE(platform::text::equalsNoCase(command.substr(0, std::string(dir).size()), dir)) << command;
        if (!tail.empty()) {
            EXPECT_EQ(command.substr(command.size() - tail.size()), tail);
        }
    };

    for (bool server : {false, true}) {
        CInfo t(server ? ".\\server.tpl" : ".\\client.tpl");
        unsigned categories = 0;
        char name[kPathSize], title[kPathSize], shortName[kPathSize];
        while (t.GetCategoryName(categories + 1, name), name[0] != '\0') ++categories;
        // Walking the names from 1 up to the first empty one must reach the same count that the
        // template reports.
        EXPECT_EQ(categories, t.GetNumCategory());
        EXPECT_GE(categories, server ? 3u : 3u);
        for (unsigned c = 1; c <= categories; ++c) {
            unsigned apps = t.GetNumApplication(c);
            EXPECT_GE(apps, 1u);
            for (unsigned a = 1; a <= apps; ++a) {
                t.GetApplicationName(c, a, title);
                t.GetShortAppName(c, a, shortName);
                EXPECT_STRNE(title, "");
                EXPECT_STRNE(shortName, "");
                // Server applications must be marked for NT and client applications for WIN95.
                EXPECT_EQ(server ? t.GetAppNT(c, a) : t.GetAppWIN95(c, a), 1u) << title;
                checkImage(t, indexedName("Cat", c) + "." + indexedName("App", a), server);
            }
        }
        // The two operating system sections stand outside the categories, so the loops above do
        // not reach them.
        if (!server) {
            checkImage(t, "WIN95", false);
            checkImage(t, "NT40", false);
        }
    }
    EXPECT_GE(cd, 4);
    EXPECT_GE(floppy, 2);
    EXPECT_GE(hardFile, 1);
    EXPECT_EQ(local, 1);

    // One server application shares its image with a client application.
    CInfo client(".\\client.tpl"), server(".\\server.tpl");
    bool shared = false;
    // Two buffers are needed because both directory names are in use at once in the comparison.
    char a[kPathSize], b[kPathSize];
    for (unsigned sc = 1; sc <= server.GetNumCategory(); ++sc)
        for (unsigned sa = 1; sa <= server.GetNumApplication(sc); ++sa)
            for (unsigned cc = 1; cc <= client.GetNumCategory(); ++cc)
                for (unsigned ca = 1; ca <= client.GetNumApplication(cc); ++ca)
                    if (platform::text::equalsNoCase(server.GetImageDir(sc, sa, a), client.GetImageDir(cc, ca, b)))
                        shared = true;
    EXPECT_TRUE(shared);
}

// Follows each profile to what it refers to: output directories, adapter drivers and template
// entries. The flags and counts declared before the loop gather over both profiles and are judged
// after it.
TEST_F(DemoWorkspace, ProfilesResolveToTheirOutputAdaptersAndTemplates) {
    CInfo client(".\\client.tpl"), server(".\\server.tpl");
    char data[kPathSize], bin[kPathSize], root[kPathSize], disk[kPathSize];
    client.GetDataDirectory(data);
    client.GetBinDirectory(bin);
    client.GetRootDir(root);
    client.GetDiskDirectory(disk);
    EXPECT_EQ(std::string(root), (ws_ / "corvane").string());
    CAdapter adapters((std::string(bin) + "\\qxnet.inf").c_str());
    EXPECT_GE(adapters.GetNumAdapter(), 6);
    for (const char* f : {"config.sys", "et0.msg", "pointeth.sys"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(disk) / f)) << f;

    std::string thisComputer;
    ASSERT_TRUE(platform::system::computerName(thisComputer));
    const std::string general = libString(201);
    bool pcCard = false;
    int thisServers = 0;
    for (const char* name : {"office", "lab"}) {
        SCOPED_TRACE(name);
        std::string zpf = (ws_ / "corvane/profiles" / (std::string(name) + ".zpf")).string();
        EXPECT_EQ(readInt(zpf, general, libString(209), 1), 1);
        int clients = readInt(zpf, general, libString(213), 0), servers = readInt(zpf, general, libString(212), 0);
        EXPECT_GE(clients, 1);
        EXPECT_GE(servers, 1);
        // A missing key counts as shared here (default 1) but not in the choice of sec below
        // (default -1). A value of 2 does the same: the operating system is read from the common
        // section, the adapter from the client's own.
        bool sameOs = readInt(zpf, general, libString(225), 1) > 0;
        for (int n = 1; n <= clients; ++n) {
            fs::path dir = fs::path(data) / name / ("Client" + std::to_string(n));
            for (const char* f : {"system.ini", "protocol.ini", "autoexec.bat"})
                EXPECT_TRUE(fs::is_regular_file(dir / f)) << dir / f;
            std::string own = indexedName(libString(215).c_str(), static_cast<unsigned>(n));
            std::string sec = readInt(zpf, general, libString(225), -1) == 1 ? "Client.All" : own;
            std::string os = read(zpf, sameOs ? libString(245) : own, libString(203));
            EXPECT_TRUE(platform::text::equalsNoCase(os, "WIN95") || platform::text::equalsNoCase(os, "NT40")) << os;
            std::string id = read(zpf, sec, libString(241));
            char path[kPathSize], drv[kPathSize];
            ASSERT_TRUE(adapters.getDriverPath(id.c_str(), path)) << id;
            ASSERT_TRUE(adapters.getDriverName(id.c_str(), drv)) << id;
            EXPECT_TRUE(fs::is_regular_file(platform::hostPath(std::string(root) + "\\" + path))) << path;
            // Once true it stays true, so one PC Card adapter among all clients of both profiles
            // is enough.
            pcCard = pcCard || adapters.IsPcmcia(id.c_str(), 1);
            EXPECT_FALSE(read(zpf, own, libString(202)).empty());
        }
        for (int n = 1; n <= servers; ++n) {
            std::string sname =
                read(zpf, indexedName(libString(214).c_str(), static_cast<unsigned>(n)), libString(202));
            if (platform::text::equalsNoCase(sname, thisComputer)) ++thisServers;
            fs::path dir = fs::path(data) / name / ("Server" + std::to_string(n));
            std::string list = (dir / ("Server" + std::to_string(n) + ".ini")).string();
            EXPECT_TRUE(fs::is_regular_file(dir / ("Server" + std::to_string(n) + ".bat")));
            int apps = readInt(list, "ShLink", "Num", 0);
            // The numbered sections are tried only while no count has been found, so the first
            // nonzero one ends the search.
            for (unsigned k = 0; k <= 9 && apps == 0; ++k) apps = readInt(list, indexedName("Run", k), "Num", 0);
            EXPECT_NE(apps, 0) << list;
        }
        // Every selected application exists in its template under that category.
        for (bool isServer : {false, true}) {
            const CInfo& t = isServer ? server : client;
            int count = isServer ? servers : clients;
            bool all = readInt(zpf, general, libString(isServer ? 227 : 226), 0) > 0;
            int selected = 0;
            // With a shared selection this makes one pass, n = 0, over the common section;
            // otherwise three clients give the passes 1, 2 and 3 over their own sections.
            for (int n = all ? 0 : 1; n <= (all ? 0 : count); ++n) {
                std::string prefix =
                    all ? libString(isServer ? 246 : 245)
                        : indexedName(libString(isServer ? 214 : 215).c_str(), static_cast<unsigned>(n));
                prefix += ".";
                char cat[kPathSize], shortName[kPathSize];
                for (unsigned c = 1; t.GetCategoryName(c, cat), cat[0]; ++c) {
                    // A category that the profile does not turn on is skipped, whatever its
                    // applications are set to.
                    if (readInt(zpf, prefix + "Category", cat, 0) == 0) continue;
                    // Ten positions are tried without asking for the category's count; those with
                    // an empty short name are passed over below.
                    for (unsigned a = 1; a <= 10; ++a) {
                        t.GetShortAppName(c, a, shortName);
                        if (shortName[0] && readInt(zpf, prefix + cat, shortName, 0) != 0) ++selected;
                    }
                }
            }
            // The count covers all sections of this side, so one selected application that the
            // template knows is enough.
            EXPECT_GT(selected, 0) << (isServer ? "server" : "client");
        }
    }
    EXPECT_TRUE(pcCard);
    EXPECT_EQ(thisServers, 1);

    // The incomplete profile, with an output directory of its own.
    std::string draft = (ws_ / "corvane/profiles/draft.zpf").string();
    // The default is 1, so a draft without this key would fail: it has to be marked incomplete
    // explicitly.
    EXPECT_NE(readInt(draft, general, libString(209), 1), 1);
    EXPECT_TRUE(fs::is_directory(fs::path(data) / "draft/Client1"));
}

TEST_F(DemoWorkspace, DriveMapAndProgramStandIns) {
    platform::DriveMap map = platform::DriveMap::load((ws_ / "vellox-drives.ini").string());
    platform::DriveEntry a = map.get('A'), d = map.get('D');
    EXPECT_EQ(a.kind, platform::DriveKind::Diskette);
    EXPECT_EQ(a.target, (ws_ / "a.img").string());
    EXPECT_EQ(d.kind, platform::DriveKind::CdRom);
    // The CD drive exists in the map but holds nothing: it is neither a real device nor pointed at
    // a directory.
    EXPECT_FALSE(d.isDevice);
    EXPECT_EQ(d.target, "");
    EXPECT_TRUE(map.consoleCommand().empty());

    // The shell removes the single quotes, so the program receives four arguments: a path with
    // backslashes, a plain name, one with a blank and double quotes, and an empty one.
    ASSERT_EQ(run("./zoffer.exe 'C:\\img\\WIN95\\WIN95' netqor.inf 'a \"b\"' ''"), 0);
    // A second run must add a line to the log and leave the first in place, since both lines are
    // read back below.
    ASSERT_EQ(run("./zoffer.exe second"), 0);
    ASSERT_EQ(run("./marrowby.exe 'corvane/profiles/office.zpf'"), 0);
    std::ifstream z(ws_ / "zoffer.log"), m(ws_ / "marrowby.log");
    std::string l1, l2, l3;
    std::getline(z, l1);
    std::getline(z, l2);
    std::getline(m, l3);
    // One line for each run, each argument in double quotes with inner backslashes and quotes
    // escaped. The empty argument still appears as a pair of quotes, so the number of arguments
    // can be read from the log.
    EXPECT_EQ(l1, "\"C:\\\\img\\\\WIN95\\\\WIN95\" \"netqor.inf\" \"a \\\"b\\\"\" \"\"");
    EXPECT_EQ(l2, "\"second\"");
    EXPECT_EQ(l3, "\"corvane/profiles/office.zpf\"");
}

}  // namespace

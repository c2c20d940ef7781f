// The image requirement plan, the image registry, the clean-up and the
// lines of the missing-images report, over small templates and profiles.
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "PlanWorkspace.h"
#include "common/template/CInfo.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/plan/MissingImageLines.h"

namespace fs = std::filesystem;
using plantest::App;
using plantest::Category;
using plantest::names;

namespace {

// Positions matter, because the tests address applications by category and number, both from 1:
// Office97 is 1.1, Organizer is 1.2 and WinZip is 2.1. The sizes 100, 30 and 50 differ, so a wrong
// sum of required space shows which application was counted. WinZip is the one local application
// here.
const std::vector<Category> kClientCats = {
    {"Office",
     {{"Microsoft Office 97", "Office97", "Office97\\setup.exe /q", "/q", 100, false, "Office97"},
      {"Lotus Organizer 97", "Organizer", "Organizer\\install.exe", "", 30, false, "Organizer"}}},
    {"Other", {{"WinZip 6.3", "WinZip", "WinZip\\winzip95.exe /autoinstall", "/autoinstall", 50, true, "WinZip"}}},
};
// Appended to the client template as extra sections. The sizes 400 and 300 differ from each other,
// so the required space tells which system was counted.
const char* kOperatingSystems =
    "[WIN95]\n{48}=WIN95\\setup.exe /is\n{57}=/is\nImageSpaceRequired=400\nImageDir=WIN95\n\n"
    "[NT40]\n{48}=NT40\\I386\\winnt.exe /b\n{57}=/b\nImageSpaceRequired=300\nImageDir=NT40\n";
// The server's Office shares the client's image directory, in other case.
const std::vector<Category> kServerCats = {
    {"Office", {{"Office 97 for servers", "Office97", "OFFICE97\\setup.exe /s", "/s", 100, false, "OFFICE97"}}},
    {"BackOffice",
     {{"Microsoft SQL Server 6.5", "SQL65", "SQL65\\I386\\setup.exe", "", 200, false, "SQL65"},
      {"Lotus Organizer 97", "Organizer", "OrgSrv\\install.exe", "", 30, false, "OrgSrv"}}},
    {"Other", {{"WinZip 6.3", "WinZip", "WinZip\\winzip95.exe /autoinstall", "/autoinstall", 50, true, "WinZip"}}},
};

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the string table names() would replace the markers by nothing and the templates
        // would have nameless sections. A fatal failure in SetUp keeps the test body from running
        // on such files.
        ASSERT_FALSE(libString(27).empty()) << "the template library's string table is not there";
        ws.write("client.tpl", names(plantest::templateText(kClientCats, kOperatingSystems)));
        ws.write("server.tpl", names(plantest::templateText(kServerCats)));
    }
    // The profile is written before the plan is made, because the constructor already sets the
    // statuses from it. A further call destroys the previous plan, so a reference returned earlier
    // must not be used after it.
    CImagePlan& makePlan(const std::string& profile) {
        ws.write("office.zpf", names(profile));
        plan = std::make_unique<CImagePlan>(serverInfo, clientInfo, profilePath, profileName);
        return *plan;
    }
    // Expected paths are built on the directory as the library reports it, so that comparisons use
    // the same form as the code under test.
    std::string imageDir() const {
        char buf[kPathSize];
        clientInfo.GetQXImagePath(buf);
        return buf;
    }

    // Declared first on purpose: its constructor sets the working directory that the relative
    // paths below depend on, and it is destroyed after the plan and the template objects.
    plantest::Workspace ws;
    CInfo clientInfo{".\\client.tpl"};
    CInfo serverInfo{".\\server.tpl"};
    char profilePath[kPathSize] = ".\\office.zpf";
    char profileName[kPathSize] = "office";
    std::unique_ptr<CImagePlan> plan;
};

// ---------------------------------------------------------------- the plan --

struct Status {
    bool server;
    unsigned c, a;
    std::int32_t status;
};
// The required space and the availability are stated separately because neither follows from the
// other. A local application whose files are absent adds 0 KB and still makes the plan
// unavailable.
struct PlanCase {
    const char* what;
    const char* profile;
    std::vector<const char*> present;  // files below the image directory
    std::vector<Status> statuses;      // every other application status is 2
    std::int32_t win95, nt40;
    std::uint64_t requiredKb;
    bool available;
};

// The sums show what is counted. Two clients selecting Office97, one of them also Organizer, need
// 100 + 30 = 130, since a shared selection counts once. With Office97 on a client and a server
// plus SQL65 on the server the sum is 100 + 200 = 300: the server's Office97 has the client's
// image directory and adds nothing. Some present files are spelled in another case than the
// template, so the presence test must ignore case.
const PlanCase kPlanCases[] = {
    {"Client.All selections are marked in one pass, without a client count",
     "[{201}]\n{226}=1\n{213}=0\n[Client.All.Category]\nOffice=1\n[Client.All.Office]\nOffice97=1\n",
     {},
     {{false, 1, 1, kImageMissing}},
     kImageDone,
     kImageDone,
     100,
     false},
    {"two clients selecting one missing application: one status, its size once",
     "[{201}]\n{213}=2\n[Client.1.Category]\nOffice=1\n[Client.1.Office]\nOffice97=1\n"
     "[Client.2.Category]\nOffice=1\n[Client.2.Office]\nOffice97=1\nOrganizer=1\n",
     {},
     {{false, 1, 1, kImageMissing}, {false, 1, 2, kImageMissing}},
     kImageDone,
     kImageDone,
     130,
     false},
    {"a selection value of 0 or none does not select, any other number does",
     "[{201}]\n{213}=1\n[Client.1.Category]\nOffice=1\nOther=0\n[Client.1.Office]\nOffice97=0\nOrganizer=-2\n"
     "[Client.1.Other]\nWinZip=1\n",
     {},
     {{false, 1, 2, kImageMissing}},
     kImageDone,
     kImageDone,
     30,
     false},
    {"a present image stays 2",
     "[{201}]\n{213}=1\n[Client.1.Category]\nOffice=1\n[Client.1.Office]\nOffice97=1\n",
     {"office97/SETUP.EXE"},
     {},
     kImageDone,
     kImageDone,
     0,
     true},
    {"a server application on a missing client image: 3, adding nothing to the space",
     "[{201}]\n{213}=1\n{212}=1\n[Client.1.Category]\nOffice=1\n[Client.1.Office]\nOffice97=1\n"
     "[Server.1.Category]\nOffice=1\nBackOffice=1\n[Server.1.Office]\nOffice97=1\n[Server.1.BackOffice]\nSQL65=1\n",
     {},
     {{false, 1, 1, kImageMissing}, {true, 1, 1, kImageSharedClient}, {true, 2, 1, kImageMissing}},
     kImageDone,
     kImageDone,
     300,
     false},
    {"Server.All selections, without a server count",
     "[{201}]\n{227}=1\n{212}=0\n[Server.All.Category]\nBackOffice=1\n[Server.All.BackOffice]\nSQL65=1\n",
     {},
     {{true, 2, 1, kImageMissing}},
     kImageDone,
     kImageDone,
     200,
     false},
    {"a locally added application whose files are there: 4, available, nothing to build",
     "[{201}]\n{213}=1\n[Client.1.Category]\nOther=1\n[Client.1.Other]\nWinZip=1\n",
     {"WinZip/winzip95.exe"},
     {{false, 2, 1, kImageLocal}},
     kImageDone,
     kImageDone,
     0,
     true},
    {"a locally added application before its files are copied: not available, not counted",
     "[{201}]\n{213}=1\n[Client.1.Category]\nOther=1\n[Client.1.Other]\nWinZip=1\n",
     {},
     {{false, 2, 1, kImageLocal}},
     kImageDone,
     kImageDone,
     0,
     false},
    {"all clients on NT: only the NT image is needed",
     "[{201}]\n{225}=1\n[{245}]\n{203}=nt40\n",
     {},
     {},
     kImageDone,
     kImageMissing,
     300,
     false},
    {"one system per client",
     "[{201}]\n{225}=0\n{213}=2\n[Client.1]\n{203}=WIN95\n[Client.2]\n{203}=NT40\n",
     {"NT40/I386/WINNT.EXE"},
     {},
     kImageMissing,
     kImageDone,
     400,
     false},
    {"without the same-system key every client shares Client.All's system",
     "[{201}]\n{213}=1\n[{245}]\n{203}=Win95\n[Client.1]\n{203}=NT40\n",
     {},
     {},
     kImageMissing,
     kImageDone,
     400,
     false},
};

TEST_F(PlanTest, ConstructionMarksWhatTheProfileNeeds) {
    for (const PlanCase& k : kPlanCases) {
        SCOPED_TRACE(k.what);
        // The files must be there before the plan is made, since the constructor looks for them
        // when it sets the statuses.
        for (const char* f : k.present) ws.image(f);
        CImagePlan& p = makePlan(k.profile);
        // The whole table from 1 to 10 is compared, not just the listed entries, so a mark set on
        // an application nobody selected is caught as well.
        for (unsigned c = 1; c <= 10; ++c) {
            for (unsigned a = 1; a <= 10; ++a) {
                for (bool server : {false, true}) {
                    std::int32_t want = kImageDone;
                    for (const Status& s : k.statuses)
                        if (s.server == server && s.c == c && s.a == a) want = s.status;
                    EXPECT_EQ((server ? p.serverStatus : p.clientStatus)[c][a], want)
                        << (server ? "server " : "client ") << c << "." << a;
                }
            }
        }
        EXPECT_EQ(p.win95Status, k.win95);
        EXPECT_EQ(p.nt40Status, k.nt40);
        EXPECT_EQ(p.requiredSpaceKb(), k.requiredKb);
        EXPECT_EQ(p.allImagesAvailable(), k.available);
        // The image directory is emptied after each case, or a file from one case would count as
        // present in the next.
        fs::remove_all(ws.images());
        fs::create_directories(ws.images());
    }
}

TEST_F(PlanTest, SharedAndLocalImagesAreTestedWhenAvailabilityIsAsked) {
    CImagePlan& p = makePlan(
        "[{201}]\n{213}=1\n{212}=1\n[Client.1.Category]\nOffice=1\nOther=1\n[Client.1.Office]\nOffice97=1\n"
        "[Client.1.Other]\nWinZip=1\n[Server.1.Category]\nOffice=1\n[Server.1.Office]\nOffice97=1\n");
    // The rest of the test means something only if the server's application starts out as shared,
    // so this is a fatal check.
    ASSERT_EQ(p.serverStatus[1][1], kImageSharedClient);
    EXPECT_FALSE(p.allImagesAvailable());
    ws.image("winzip/WINZIP95.EXE");
    // Step 1 builds the client image; the server's status 3 counts as present
    // only once its own setup program is there.
    p.markDone(1, 1, false);
    // The local WinZip is now there and the client's image is marked done, which leaves the absent
    // Office97 setup program as the reason for the answer.
    EXPECT_FALSE(p.allImagesAvailable()) << "the shared image is tested for the server too";
    ws.image("Office97/setup.exe");
    EXPECT_TRUE(p.allImagesAvailable());
    // No status is touched here. Removing the file alone has to turn the answer back.
    fs::remove(ws.images() + "/winzip/WINZIP95.EXE");
    EXPECT_FALSE(p.allImagesAvailable()) << "the local application is tested each time";
    EXPECT_EQ(p.clientStatus[2][1], kImageLocal) << "statuses 3 and 4 never change";
    EXPECT_EQ(p.serverStatus[1][1], kImageSharedClient);
}

// Space and availability come from different sources. The required space looks at the image
// directory at the time of the call and drops from 300 to 0 once the setup program exists, while
// availability follows nt40Status, which has to be set by the caller.
TEST_F(PlanTest, OperatingSystemImageSpaceFollowsTheImageDirectory) {
    CImagePlan& p = makePlan("[{201}]\n[{245}]\n{203}=NT40\n");
    EXPECT_EQ(p.requiredSpaceKb(), 300u);
    ws.image("NT40/I386/winnt.exe");
    EXPECT_EQ(p.requiredSpaceKb(), 0u);
    EXPECT_FALSE(p.allImagesAvailable()) << "until Step 1 marks the NT image done";
    p.nt40Status = kImageDone;
    EXPECT_TRUE(p.allImagesAvailable());
}

TEST_F(PlanTest, CategoriesEndAtTheFirstEmptyNameAndStopAtTen) {
    std::vector<Category> cats = kServerCats;
    cats[1].name = "";  // categories 3 and later are not examined
    std::vector<Category> many;
    // Eleven categories are generated, one more than is examined, each with one application of 5
    // KB in a directory of its own.
    for (int c = 1; c <= 11; ++c)
        many.push_back({"C" + std::to_string(c),
                        {{"T" + std::to_string(c), "S", "D" + std::to_string(c) + "\\x.exe", "", 5, false,
                          "D" + std::to_string(c)}}});
    ws.write("server.tpl", names(plantest::templateText(cats)));
    ws.write("client.tpl", names(plantest::templateText(many)));
    CImagePlan& p = makePlan(
        "[{201}]\n{213}=1\n{212}=1\n[Client.1.Category]\nC10=1\nC11=1\n[Client.1.C10]\nS=1\n[Client.1.C11]\nS=1\n"
        "[Server.1.Category]\nOffice=1\nOther=1\n[Server.1.Office]\nOffice97=1\n[Server.1.Other]\nWinZip=1\n");
    EXPECT_EQ(p.clientStatus[10][1], kImageMissing);
    // The 5 KB are C10's and the 100 KB the server's Office97. Counting C11 would give 110, and
    // the server's WinZip behind the empty name would add another 50.
    EXPECT_EQ(p.requiredSpaceKb(), 5u + 100u) << "the eleventh category is not considered";
    // Missing and not shared, because the generated client template has no application in the
    // Office97 directory.
    EXPECT_EQ(p.serverStatus[1][1], kImageMissing);
    EXPECT_EQ(p.serverStatus[3][1], kImageDone);
    // The report has to stop at the empty category name too: WinZip is selected for this server
    // but sits in category 3, so it gets no line.
    EXPECT_EQ(missingImageLines(p, profilePath, 1, 1), std::vector<std::string>{"Office 97 for servers"});
}

// ----------------------------------------------------- the presence test --

TEST_F(PlanTest, PresenceTestPathDropsTheArgumentsFromTheEnd) {
    // The arguments come off by their length, counted from the end of the command. For
    // "office\setup.exe -s" with the arguments "-s" two characters go and the blank before them
    // stays, which is why some expected paths end in a blank. The file must be found in spite of
    // it.
    struct Case {
        const char* section;  // in the client template
        const char* tested;   // after the image directory
        const char* file;     // made below the image directory, or null
        bool present;
    } cases[] = {
        {"[A]\n{48}=office\\setup.exe -s\n{57}=-s\n", "\\office\\setup.exe ", "office/setup.exe", true},
        {"[A]\n{48}=office\\setup.exe\n{57}=\n", "\\office\\setup.exe", "OFFICE/Setup.exe", true},
        {"[A]\n{48}=office\\setup.exe /a /b\n{57}=/a /b\n", "\\office\\setup.exe ", nullptr, false},
        {"[A]\n{57}=\n", "\\", "setup.exe", false},  // no setup command: the image directory itself
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.section);
        // Each case replaces the whole client template by its single section "A".
        ws.write("client.tpl", names(k.section));
        if (k.file) ws.image(k.file);
        CImagePlan& p = makePlan("[{201}]\n");
        char tested[kPathSize];
        p.presenceTestPath("A", false, tested);
        EXPECT_EQ(std::string(tested), imageDir() + k.tested);
        EXPECT_EQ(p.isImagePresent("A", false), k.present);
        fs::remove_all(ws.images());
        fs::create_directories(ws.images());
    }
}

// Shows the order of the two steps. The joined path is first cut to 259 characters, which already
// loses the " -s" at its end; then the length of the arguments, 2, is taken off, leaving 257. The
// characters dropped are therefore part of the long name, and the result ends in "a".
TEST_F(PlanTest, PresenceTestPathIsCutTo259BeforeTheArgumentsAreDropped) {
    const std::string longName(300, 'a');
    ws.write("client.tpl", names("[A]\n{48}=deep\\" + longName + " -s\n{57}=-s\n"));
    CImagePlan& p = makePlan("[{201}]\n");
    char tested[kPathSize];
    p.presenceTestPath("A", false, tested);
    const std::string t(tested);
    EXPECT_EQ(t.size(), 257u);
    // The 6 is the length of "\deep\", so this compares the start of the path up to the long name.
    EXPECT_EQ(t.substr(0, imageDir().size() + 6), imageDir() + "\\deep\\");
    EXPECT_EQ(t.back(), 'a');
}

TEST_F(PlanTest, ServerImagesAvailableLooksAtOneServersSelections) {
    CImagePlan& p = makePlan(
        "[{201}]\n{213}=1\n{212}=2\n[Client.1.Category]\nOffice=1\n[Client.1.Office]\nOffice97=1\n"
        "[Server.1.Category]\nOffice=1\nOther=1\n[Server.1.Office]\nOffice97=1\n[Server.1.Other]\nWinZip=1\n"
        "[Server.2.Category]\nOther=1\n[Server.2.Other]\nWinZip=1\n");
    ws.image("WinZip/winzip95.exe");
    // WinZip is there already, so the shared Office97 is what holds server 1 back. Server 2 does
    // not select it and is available at the same moment.
    EXPECT_FALSE(p.serverImagesAvailable(1)) << "status 3 with the client image missing";
    EXPECT_TRUE(p.serverImagesAvailable(2));
    EXPECT_TRUE(p.serverImagesAvailable(3)) << "a server without selections";
    ws.image("office97/setup.exe");
    // Nothing was marked done in between; the setup program appearing on disk is enough for a
    // shared image.
    EXPECT_TRUE(p.serverImagesAvailable(1));
    fs::remove(ws.images() + "/WinZip/winzip95.exe");
    EXPECT_FALSE(p.serverImagesAvailable(2)) << "status 4 with the files gone";
}

TEST_F(PlanTest, ComputerCountsBeyondTheProfilesSectionsAreNotWalked) {
    // Two thousand million clients would hold the start for ever; those past
    // the last client section select nothing anyway.
    CImagePlan& p = makePlan(
        "[{201}]\n{213}=2147483647\n{212}=4294967297\n{225}=0\n[Client.1]\n{203}=NT40\n[Client.1.Category]\n"
        "Office=1\n[Client.1.Office]\nOffice97=1\n[Server.1.Category]\nOffice=1\n[Server.1.Office]\nOffice97=1\n");
    // The one client section that exists is still read in full, its application here and its
    // system in the next check.
    EXPECT_EQ(p.clientStatus[1][1], kImageMissing);
    EXPECT_EQ(p.needNt40, 1);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1 and Server.1 is still examined.
    EXPECT_EQ(p.serverStatus[1][1], kImageSharedClient) << "4294967297 servers read as one";
}

// The profile's name, "office", is the folder level between the log directory and the server's
// folder. The logs are written after the plan is made, so the answer must come from the disk at
// the time of the call.
TEST_F(PlanTest, ServerInstallLoggedLooksForServerFilesInTheLog) {
    CImagePlan& p = makePlan("[{201}]\n");
    ws.write("root/log/office/Server2/server.log", "installed");
    // Server1 has a log folder with a file in it, which shows that the folder alone does not count
    // as an installation.
    ws.write("root/log/office/Server1/client.log", "");
    EXPECT_TRUE(p.serverInstallLogged("Server2"));
    EXPECT_FALSE(p.serverInstallLogged("Server1"));
    EXPECT_FALSE(p.serverInstallLogged("Server3"));
}

// ---------------------------------------------------------- the registry --

TEST_F(PlanTest, RegistryListsEachImageDirectoryOnce) {
    // One plan serves both rounds although the registry file is replaced between them, so what is
    // already registered has to be read from the file and not remembered in the plan.
    CImagePlan& p = makePlan("[{201}]\n");
    ws.write("client.tpl", "[A]\nImageDir=office\n[B]\nImageDir=OFFICE\n[C]\nImageDir=Nav\n");
    for (const char* start : {"", "[ImageDirs]\nImgDirNum=0\n"}) {
        SCOPED_TRACE(start[0] ? "registry made by the Build command" : "no registry yet");
        fs::remove(ws.images() + "/dakQXImg.ini");
        if (start[0]) ws.write("images/dakQXImg.ini", start);
        EXPECT_TRUE(p.registerImageDir("A", false));
        EXPECT_EQ(std::string(p.registryPath), imageDir() + "\\dakQXImg.ini");
        const std::string once = ws.read("images/dakQXImg.ini");
        EXPECT_NE(once.find("ImgDir1=office"), std::string::npos) << once;
        EXPECT_NE(once.find("ImgDirNum=1"), std::string::npos) << once;
        // The order is checked for a newly made file only. In the other round the count line
        // stands in the file from the start, so its place says nothing about which was written
        // first. Writing the entry first means that an interruption leaves an uncounted entry, not
        // a count that points at nothing.
        if (!start[0]) {
            EXPECT_LT(once.find("ImgDir1="), once.find("ImgDirNum=")) << "the entry is written first";
        }
        EXPECT_FALSE(p.registerImageDir("B", false)) << "a second name in other case";
        // The file is compared as a whole: a refused duplicate must change neither the count nor
        // an entry.
        EXPECT_EQ(ws.read("images/dakQXImg.ini"), once);
        EXPECT_TRUE(p.registerImageDir("C", false));
        const std::string twice = ws.read("images/dakQXImg.ini");
        EXPECT_NE(twice.find("ImgDir2=Nav"), std::string::npos) << twice;
        EXPECT_NE(twice.find("ImgDirNum=2"), std::string::npos) << twice;
    }
}

TEST_F(PlanTest, FullRegistryTakesNoMoreEntries) {
    CImagePlan& p = makePlan("[{201}]\n");
    ws.write("client.tpl", "[A]\nImageDir=office\n");
    // A count beyond three digits is walked no further than 999 entries.
    for (const char* count : {"999", "2147483647"}) {
        SCOPED_TRACE(count);
        // The registry claims to be full but lists no directory, so the refusal below comes from
        // the count and not from finding "office" already there.
        const std::string full = std::string("[ImageDirs]\nImgDirNum=") + count + "\n";
        ws.write("images/dakQXImg.ini", full);
        EXPECT_FALSE(p.registerImageDir("A", false));
        EXPECT_EQ(ws.read("images/dakQXImg.ini"), full);
    }
}

TEST_F(PlanTest, RegistryWriteThatFailsIsTold) {
    CImagePlan& p = makePlan("[{201}]\n");
    ws.write("client.tpl", "[A]\nImageDir=office\n");
    ws.write("outside/victim.ini", "[ImageDirs]\nImgDirNum=0\n");
    // The registry's name is a link to a file outside the image directory. The write has to fail
    // and be reported, and the target must keep its text.
    fs::create_symlink(ws.dir() + "/outside/victim.ini", ws.images() + "/dakQXImg.ini");
    bool writeFailed = false;
    EXPECT_FALSE(p.registerImageDir("A", false, &writeFailed));
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(ws.read("outside/victim.ini"), "[ImageDirs]\nImgDirNum=0\n");
    fs::remove(ws.images() + "/dakQXImg.ini");
    // The flag is still true from the failed call, so this also checks that a successful call sets
    // it back to false.
    EXPECT_TRUE(p.registerImageDir("A", false, &writeFailed));
    EXPECT_FALSE(writeFailed);
}

// ---------------------------------------------------------- the clean-up --

TEST_F(PlanTest, CleanUpRemovesUnfinishedImagesWithReadOnlyContents) {
    CImagePlan& p = makePlan(
        "[{201}]\n{213}=1\n[{245}]\n{203}=WIN95\n[Client.1.Category]\nOffice=1\n[Client.1.Office]\nOffice97=1\n"
        "Organizer=1\n");
    // What a CD copy leaves: read-only files in read-only folders.
    ws.image("Office97/setup.exe");
    ws.image("Office97/Winword/winword.ex_");
    ws.image("WIN95/precopy1.cab");
    ws.image("Organizer/disk1/install.exe");
    ws.write("images/dakQXImg.ini", "[ImageDirs]\nImgDirNum=1\nImgDir1=Organizer\n");
    // Permissions are taken away only after the files have been written, because nothing can be
    // created in a folder with mode 0555. Removal has to give the folders their write permission
    // back first, since deleting an entry needs it on the folder that holds it.
    for (const char* f : {"Office97/setup.exe", "Office97/Winword/winword.ex_", "WIN95/precopy1.cab"})
        chmod((ws.images() + "/" + f).c_str(), 0444);
    for (const char* d : {"Office97/Winword", "Office97", "WIN95"}) chmod((ws.images() + "/" + d).c_str(), 0555);

    // Three outcomes side by side: Office97 given up, the Windows 95 image given up through its
    // own status field, and Organizer finished.
    p.markUnfinished(1, 1, false);
    p.win95Status = kImageUnfinished;
    p.markDone(1, 2, false);
    p.cleanup.discardUnfinishedImages();

    EXPECT_FALSE(ws.exists("images/Office97"));
    EXPECT_FALSE(ws.exists("images/WIN95"));
    EXPECT_TRUE(ws.exists("images/Organizer/disk1/install.exe")) << "a finished image stays";
    // After the removal an unfinished image counts as missing again, so it can be built by a later
    // attempt.
    EXPECT_EQ(p.clientStatus[1][1], kImageMissing);
    EXPECT_EQ(p.win95Status, kImageMissing);
    EXPECT_EQ(p.clientStatus[1][2], kImageDone);
    // The discarded directories were not registered, and the entry of the finished image must
    // survive the clean-up unchanged.
    EXPECT_EQ(ws.read("images/dakQXImg.ini"), "[ImageDirs]\nImgDirNum=1\nImgDir1=Organizer\n");
}

TEST_F(PlanTest, RemoveImageRemovesOnlyASubdirectoryOfTheImageDirectory) {
    makePlan("[{201}]\n");
    // Among the refused names are the empty one, those that mean the image directory or its
    // parent, also with blanks mixed into the dots, climbs through "..", rooted paths and paths
    // with a drive letter. Two trailing backslashes are refused although a single one is accepted
    // further down.
    const char* refused[] = {"",           ".",           "..",   ". .",       "... ",      "..\\outside",
                             "../outside", "sub\\..\\..", "/tmp", "\\outside", "C:outside", "C:\\",
                             "office\\\\", "\\",          "..\\"};
    for (const char* name : refused) {
        SCOPED_TRACE(std::string("image directory name \"") + name + "\"");
        ws.write("client.tpl", std::string("[A]\nImageDir=") + name + "\n");
        ws.image("office/setup.exe");
        // This folder lies beside the image directory, so "..\outside" would reach it if the name
        // were followed.
        ws.write("outside/keep.txt", "keep");
        plan->cleanup.removeImage("A", false);
        // Three witnesses at different levels: a file inside the image directory, one in the
        // folder beside it, and the template in the workspace above both.
        EXPECT_TRUE(ws.exists("images/office/setup.exe"));
        EXPECT_TRUE(ws.exists("outside/keep.txt"));
        EXPECT_TRUE(ws.exists("client.tpl"));
    }
    // One trailing backslash names the same subdirectory.
    for (const char* name : {"office", "office\\", "OFFICE\\"}) {
        SCOPED_TRACE(name);
        // Made anew for each spelling, since the round before has removed it.
        ws.image("office/setup.exe");
        ws.write("client.tpl", std::string("[A]\nImageDir=") + name + "\n");
        plan->cleanup.removeImage("A", false);
        EXPECT_FALSE(ws.exists("images/office"));
        // The image directory itself must outlive the removal of its subdirectory.
        EXPECT_TRUE(ws.exists("images"));
    }
}

TEST_F(PlanTest, CleanUpSparesAnotherEntrysImageInTheSameDirectory) {
    // Two entries with one directory: Cat1.App1 is given up, Cat1.App2's
    // image is there (copied by hand, or by an earlier run).
    const std::string tpl = names(
        "[Cat1.App1]\nImageDir=shared\n{48}=shared\\setup.exe\n"
        "[Cat1.App2]\nImageDir=Shared\\\n{48}=shared\\other\\other.exe\n");
    // The given-up image's directory stays only if the other entry's setup program was there
    // before the copy. Leftovers without that program do not save it: in the second case the older
    // readme.txt goes with everything else.
    struct Case {
        const char* name;
        bool otherPresent;
        bool existedBefore;
        bool directoryStays;
    };
    const Case cases[] = {
        {"the other image is there", true, true, true},
        {"only leftovers of an earlier attempt", false, true, false},
        {"the directory is this run's own", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImagePlan& p = makePlan("[{201}]\n");
        ws.write("client.tpl", tpl);
        fs::remove_all(ws.images() + "/shared");
        if (c.existedBefore) ws.image("shared/other/readme.txt");
        if (c.otherPresent) ws.image("shared/other/other.exe");
        // Must come before the files below are made. It notes what the directory holds, and what
        // appears afterwards is taken as the work of this copy.
        p.cleanup.noteImageDirBeforeCopy("Cat1.App1", false);
        // What the copy of Cat1.App1 put there before it was given up.
        ws.image("shared/setup.exe");
        // The copy adds at three levels: a file beside the older content, a file inside a folder
        // that already existed, and a new folder. When the directory is kept, these have to be
        // removed one by one.
        ws.image("shared/other/added.cab");
        ws.image("shared/disk1/part.cab");
        // Made read-only, as a CD copy would leave it, so the removal of single files has to cope
        // with that as well.
        chmod((ws.images() + "/shared/setup.exe").c_str(), 0444);
        p.markUnfinished(1, 1, false);
        p.cleanup.discardUnfinishedImages();
        EXPECT_EQ(p.clientStatus[1][1], kImageMissing);
        EXPECT_EQ(ws.exists("images/shared"), c.directoryStays);
        if (c.directoryStays) {
            EXPECT_TRUE(ws.exists("images/shared/other/other.exe"));
            EXPECT_TRUE(ws.exists("images/shared/other/readme.txt"));
            EXPECT_FALSE(ws.exists("images/shared/setup.exe"));
            EXPECT_FALSE(ws.exists("images/shared/other/added.cab"));
            EXPECT_FALSE(ws.exists("images/shared/disk1"));
        }
    }

    // Cat1.App1 given up first, then Cat1.App2 copied into the same new
    // directory in the same run, over one of the files the first left.
    CImagePlan& p = makePlan("[{201}]\n");
    ws.write("client.tpl", tpl);
    fs::remove_all(ws.images() + "/shared");
    p.cleanup.noteImageDirBeforeCopy("Cat1.App1", false);
    ws.image("shared/setup.exe");
    ws.image("shared/other/part.cab");
    ws.image("shared/common.dll");
    ws.image("shared/disk1/data.cab");
    // Ends the first copy's record before the second begins, so files changed later are not put
    // down to Cat1.App1.
    p.cleanup.noteImageCopyEnded("Cat1.App1", false);
    p.markUnfinished(1, 1, false);
    // Without the pause a file rewritten for Cat1.App2 could carry the same change time as the one
    // Cat1.App1 left, and the two could not be told apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past a tick of the change clock
    p.cleanup.noteImageDirBeforeCopy("Cat1.App2", false);
    ws.image("shared/other/other.exe");
    // The file is deleted and made again under its old name, so a comparison by name alone would
    // take it for one of the first image's files.
    fs::remove(ws.images() + "/shared/common.dll");
    ws.image("shared/common.dll");
    {
        // Written again in place, as a diskette set's buffered copy writes:
        // the folder it is in does not change.
        std::ofstream f(ws.images() + "/shared/disk1/data.cab", std::ios::binary | std::ios::trunc);
        f << "B";
    }
    p.cleanup.noteImageCopyEnded("Cat1.App2", false);
    // Both copies have ended before the clean-up runs. It must sort the shared directory by which
    // copy wrote each file last.
    p.cleanup.discardUnfinishedImages();
    EXPECT_TRUE(ws.exists("images/shared/other/other.exe"));
    EXPECT_TRUE(ws.exists("images/shared/common.dll")) << "written again by the image that was finished";
    EXPECT_EQ(ws.read("images/shared/disk1/data.cab"), "B") << "in a folder the given-up image made";
    // These two were written by the first copy and not touched by the second, so they go even
    // though the directory stays.
    EXPECT_FALSE(ws.exists("images/shared/setup.exe"));
    EXPECT_FALSE(ws.exists("images/shared/other/part.cab"));
}

TEST_F(PlanTest, RemovalFollowsNoLinks) {
    makePlan("[{201}]\n");
    ws.write("outside/keep.txt", "keep");
    ws.image("office/setup.exe");
    // One link lies inside an image, the other below is itself the image directory. In both places
    // removal must delete the link and leave the folder it points to.
    fs::create_directory_symlink(ws.dir() + "/outside", ws.images() + "/office/linked");
    fs::create_directory_symlink(ws.dir() + "/outside", ws.images() + "/nav");
    ws.write("client.tpl", "[A]\nImageDir=office\n[B]\nImageDir=nav\n");
    plan->cleanup.removeImage("A", false);
    plan->cleanup.removeImage("B", false);
    EXPECT_FALSE(ws.exists("images/office"));
    // Asked with is_symlink because exists would follow the link and answer for its target.
    EXPECT_FALSE(fs::is_symlink(ws.images() + "/nav"));
    EXPECT_TRUE(ws.exists("outside/keep.txt"));
}

TEST_F(PlanTest, RemoveDirectoryTreeWithATrailingSeparator) {
    ws.image("office/a/b/setup.exe");
    // A static function that takes the full path, so no plan is needed. The path is in the
    // library's form with backslashes, and the one at the end must not keep the last folder from
    // being removed.
    ImageCleanup::removeDirectoryTree((imageDir() + "\\office\\").c_str());
    EXPECT_FALSE(ws.exists("images/office"));
}

// ------------------------------------------------------------ the report --

struct ReportCase {
    const char* what;
    const char* profile;
    std::vector<const char*> present;
    // Mode 0 reports on the whole profile, and the server number is then 0 in these cases. Mode 1
    // reports on the single server named by the next field.
    int mode;
    int server;
    std::vector<std::string> lines;
};

// The case with one title in both templates shows the full order: the operating system, the client
// applications by category and number, then the server's. Organizer appears twice because the two
// templates give it different directories, so two images are missing. WinZip in the case after it
// shares one directory and gets one line. Server mode leaves out operating systems: the last case
// needs the NT image, which is absent, and still expects no lines.
const ReportCase kReportCases[] = {
    {"whole profile, only the NT image missing",
     "[{201}]\n[{245}]\n{203}=NT40\n",
     {},
     0,
     0,
     {"Windows NT Operating System"}},
    {"a locally added client application whose files are there: no line",
     "[{201}]\n{213}=1\n[Client.1.Category]\nOther=1\n[Client.1.Other]\nWinZip=1\n",
     {"WinZip/winzip95.exe"},
     0,
     0,
     {}},
    {"status 3, whole profile: only the client's line",
     "[{201}]\n{213}=1\n{212}=1\n[Client.1.Category]\nOffice=1\n[Client.1.Office]\nOffice97=1\n"
     "[Server.1.Category]\nOffice=1\n[Server.1.Office]\nOffice97=1\n",
     {},
     0,
     0,
     {"Microsoft Office 97"}},
    {"status 3, server mode: the server application's own title",
     "[{201}]\n{213}=1\n{212}=1\n[Client.1.Category]\nOffice=1\n[Client.1.Office]\nOffice97=1\n"
     "[Server.1.Category]\nOffice=1\n[Server.1.Office]\nOffice97=1\n",
     {},
     1,
     1,
     {"Office 97 for servers"}},
    {"the same title missing in both templates: client first, then server, then the rest in order",
     "[{201}]\n{213}=1\n{212}=1\n[{245}]\n{203}=WIN95\n[Client.1.Category]\nOffice=1\nOther=1\n"
     "[Client.1.Office]\nOrganizer=1\n[Client.1.Other]\nWinZip=1\n"
     "[Server.1.Category]\nBackOffice=1\n[Server.1.BackOffice]\nOrganizer=1\nSQL65=1\n",
     {},
     0,
     0,
     {"Windows 95 Operating System", "Lotus Organizer 97", "WinZip 6.3 (local application)", "Microsoft SQL Server 6.5",
      "Lotus Organizer 97"}},
    {"a server's local application on a missing local client image: listed once, for the client",
     "[{201}]\n{213}=1\n{212}=1\n[Client.1.Category]\nOther=1\n[Client.1.Other]\nWinZip=1\n"
     "[Server.1.Category]\nOther=1\n[Server.1.Other]\nWinZip=1\n",
     {},
     0,
     0,
     {"WinZip 6.3 (local application)"}},
    {"server mode lists a local application of that server, not the other servers'",
     "[{201}]\n{212}=2\n[Server.1.Category]\nOther=1\n[Server.1.Other]\nWinZip=1\n"
     "[Server.2.Category]\nBackOffice=1\n[Server.2.BackOffice]\nSQL65=1\n",
     {},
     1,
     1,
     {"WinZip 6.3 (local application)"}},
    {"server mode with Server.All",
     "[{201}]\n{227}=1\n{212}=2\n[Server.All.Category]\nBackOffice=1\n[Server.All.BackOffice]\nSQL65=1\n",
     {},
     1,
     2,
     {"Microsoft SQL Server 6.5"}},
    {"server mode, every image of the server there: empty",
     "[{201}]\n{212}=1\n[{245}]\n{203}=NT40\n[Server.1.Category]\nBackOffice=1\n[Server.1.BackOffice]\nSQL65=1\n",
     {"SQL65/I386/setup.exe"},
     1,
     1,
     {}},
};

TEST_F(PlanTest, ReportLines) {
    for (const ReportCase& k : kReportCases) {
        SCOPED_TRACE(k.what);
        // Made before the plan, as in the plan cases, because construction already decides which
        // images are missing.
        for (const char* f : k.present) ws.image(f);
        CImagePlan& p = makePlan(k.profile);
        // Comparing whole vectors checks the order and the number of lines together with their
        // texts.
        EXPECT_EQ(missingImageLines(p, profilePath, k.mode, k.server), k.lines);
        fs::remove_all(ws.images());
        fs::create_directories(ws.images());
    }
}

}  // namespace

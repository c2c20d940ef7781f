// Quembry's template operations on small templates in a fresh folder, the
// image-directory label, and the dialog's label fitting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "quembry/CAddAppDlg.h"
#include "quembry/TemplateAdder.h"

namespace fs = std::filesystem;

namespace {

// The share configuration and mounts file are named inside the fresh folder and do not exist until
// a test writes them, so the shares of the machine running the tests do not decide the results.
class QuembryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's through t.data(), so the folder's real name is known only after
        // the call and is copied to dir then.
        std::string t = (fs::temp_directory_path() / "vx-quembry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = t;
        host.sambaConfig = dir + "/smb.conf";  // no share unless a test writes one
        host.mountsFile = dir + "/mounts";
        scoped = std::make_unique<platform::ScopedHost>(host);
    }
    void TearDown() override {
        // The host is released before the folder its paths point into is deleted. Removal takes an
        // error code, so a failed cleanup does not throw out of the teardown.
        scoped.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& rel) const { return dir + "/" + rel; }
    // Makes the parent folders first, so a test can write mnt/Acrobat/SETUP.EXE in one call. An
    // existing file is replaced, and the temporary stream has closed it by the time the call
    // returns.
    void write(const std::string& rel, const std::string& text) const {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << text;
    }
    // Gives the bytes unchanged, blanks and line ends included, which the comparisons of whole
    // files rely on. A file that does not exist reads as an empty string.
    std::string read(const std::string& rel) const {
        std::ifstream f(path(rel), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // The marker default tells a key that is absent from one that is present but empty.
    std::string value(const std::string& rel, const std::string& section, const std::string& key) const {
        return platform::profile::readString(path(rel), section, key, "<missing>");
    }
    // A template of categories named names[i], category i+1 holding apps[i]
    // applications "T<c>.<a>" with short names "S<c>.<a>".
    void categories(const std::string& rel, const std::vector<std::string>& names, const std::vector<int>& apps) {
        // For names Office and Tools with apps 9 and 2, [Cat0] gets Count=2, Cat1=Office and
        // Cat2=Tools; [Cat1] then runs from App1=T1.1 to App9=T1.9, and [Cat2] holds T2.1 and
        // T2.2. The apps list needs an entry for every name, since both are indexed together.
        std::string t = "[Cat0]\nCount=" + std::to_string(names.size()) + "\n";
        for (std::size_t i = 0; i < names.size(); ++i) t += "Cat" + std::to_string(i + 1) + "=" + names[i] + "\n";
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string c = std::to_string(i + 1);
            t += "[Cat" + c + "]\nCount=" + std::to_string(apps[i]) + "\n";
            for (int a = 1; a <= apps[i]; ++a) {
                const std::string n = c + "." + std::to_string(a);
                t += "App" + std::to_string(a) + "=T" + n + "\nShortName" + std::to_string(a) + "=S" + n + "\n";
            }
        }
        write(rel, t);
    }

    std::string dir;
    platform::Host host;
    std::unique_ptr<platform::ScopedHost> scoped;
};

// ---- categories offered ----

TEST_F(QuembryTest, CategoriesOffered) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> apps;
        std::vector<std::string> offered;
        const char* raw = nullptr;  // the template as written, in place of names and apps
    };
    // A category is offered while it holds fewer than ten applications, and Other is added at the
    // end if the template has none. In the last case 4294967297 is 2^32 + 1 and keeps 1 in 32
    // bits, so B lies beyond the count; 4294967296 becomes 0, which leaves A empty and with room.
    const std::vector<Case> cases = {
        {"no category list: the default category only", {}, {}, {"Other"}},
        {"nine applications offered, ten not", {"Office", "Full"}, {9, 10}, {"Office", "Other"}},
        {"the default category in other case is not offered twice", {"OTHER", "Office"}, {0, 1}, {"OTHER", "Office"}},
        {"a full default category is not offered at all", {"Other"}, {10}, {}},
        {"categories beyond the tenth are not considered, nor is a default category made after them",
         {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10", "C11"},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"}},
        {"a full default category beyond the count is not offered either",
         {},
         {},
         {"A"},
         "[Cat0]\nCount=1\nCat1=A\nCat2=Other\n[Cat1]\nCount=0\n[Cat2]\nCount=10\n"},
        {"a default category beyond the count with room is offered",
         {},
         {},
         {"A", "Other"},
         "[Cat0]\nCount=1\nCat1=A\nCat2=Other\n[Cat1]\nCount=0\n[Cat2]\nCount=9\n"},
        {"a count read as Windows reads it: 4294967297 is one",
         {},
         {},
         {"A", "Other"},
         "[Cat0]\nCount=4294967297\nCat1=A\nCat2=B\n[Cat1]\nCount=4294967296\n[Cat2]\nCount=0\n"},
    };
    // Raw text takes precedence over the generated template. Empty names without raw text stand
    // for a template that does not exist, so the file is removed instead of being written empty.
    for (const Case& c : cases) {
        if (c.raw)
            write("t.tpl", c.raw);
        else if (c.names.empty())
            fs::remove(path("t.tpl"));
        else
            categories("t.tpl", c.names, c.apps);
        CInfo info(path("t.tpl").c_str());
        EXPECT_EQ(ListCategories(info), c.offered) << c.what;
    }
}

// ---- what an addition writes ----

TEST_F(QuembryTest, FirstAdditionToATemplateWithoutCategoriesWritesInOrder) {
    CInfo info(path("client.tpl").c_str());
    // The last two arguments set ClientApp and ServerApp, here 1 and 0. The short name is the
    // command's text before its first backslash, Acrobat.
    AddToTemplate(info, std::string("Other"), "Acrobat Reader", "Acrobat\\setup.exe", "", true, false);
    // New keys follow the last key of their section, so the file shows the
    // order of the writes; the empty arguments leave one blank after the command.
    EXPECT_EQ(read("client.tpl"),
              "[Cat0]\nCat1=Other\nCount=1\n"
              "[Cat1]\nOrigin=Local\nBitmap=Other.BMP\nIcon=320\nCount=1\nApp1=Acrobat Reader\nShortName1=Acrobat\n"
              "[Cat1.App1]\nLocalApp=1\nNumComps=0\nNumEdits=0\nImagePath=Acrobat\\setup.exe \nSetupArgs=\n"
              "ClientApp=1\nServerApp=0\n");
    // The same CInfo was made before the file existed, yet it reports the category just written.
    EXPECT_EQ(ListCategories(info), std::vector<std::string>{"Other"});
}

TEST_F(QuembryTest, NinthApplicationMakesTenAndTheCategoryIsNoLongerOffered) {
    categories("t.tpl", {"Office", "Tools"}, {9, 2});
    CInfo info(path("t.tpl").c_str());
    // The lower-case name finds Office, which already holds nine applications. The addition takes
    // number 9 + 1 = 10 for its keys and its section and raises the count to match, and a category
    // with ten has no more room.
    AddToTemplate(info, std::string("office"), "Viewer", "view\\go.exe", "-q", false, true);
    EXPECT_EQ(value("t.tpl", "Cat1", "Count"), "10");
    EXPECT_EQ(value("t.tpl", "Cat1", "App10"), "Viewer");
    EXPECT_EQ(value("t.tpl", "Cat1", "ShortName10"), "view");
    EXPECT_EQ(value("t.tpl", "Cat1.App10", "ImagePath"), "view\\go.exe -q");
    EXPECT_EQ(value("t.tpl", "Cat1.App10", "SetupArgs"), "-q");
    EXPECT_EQ(value("t.tpl", "Cat1.App10", "ServerApp"), "1");
    EXPECT_EQ(value("t.tpl", "Cat1.App10", "ClientApp"), "0");
    // The previous last application must keep its entry; writing at the old count instead of one
    // past it would replace T1.9.
    EXPECT_EQ(value("t.tpl", "Cat1", "App9"), "T1.9");
    EXPECT_EQ(ListCategories(info), (std::vector<std::string>{"Tools", "Other"}));
}

TEST_F(QuembryTest, DefaultCategoryAfterTenCategoriesBecomesCategoryEleven) {
    categories("t.tpl", {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    CInfo info(path("t.tpl").c_str());
    // None of the ten categories is called Other, so it is created at 10 + 1 = 11 and its first
    // application is number 1. The list of offered categories stops at the tenth, so this path is
    // reached only by naming the default category directly.
    AddToTemplate(info, std::string("Other"), "Zip", "zip\\setup.exe", "", true, true);
    EXPECT_EQ(value("t.tpl", "Cat0", "Count"), "11");
    EXPECT_EQ(value("t.tpl", "Cat0", "Cat11"), "Other");
    EXPECT_EQ(value("t.tpl", "Cat11", "Count"), "1");
    EXPECT_EQ(value("t.tpl", "Cat11", "App1"), "Zip");
    EXPECT_EQ(value("t.tpl", "Cat11.App1", "LocalApp"), "1");
    EXPECT_EQ(value("t.tpl", "Cat10", "App1"), "T10.1");
}

TEST_F(QuembryTest, NothingIsWrittenBeyondTheDesignsLimits) {
    // Each template must come back byte for byte, so a refused addition may not leave a raised
    // count or a half-written section behind. Archive is refused for its position, 11, although it
    // holds only three applications. The count 2147483647 is the largest signed 32-bit number, so
    // one more would not fit.
    struct Case {
        const char* what;
        std::string tpl;
        const char* category;
    };
    const Case cases[] = {
        {"a category beyond the tenth",
         "[Cat0]\nCount=11\nCat1=C1\nCat2=C2\nCat3=C3\nCat4=C4\nCat5=C5\nCat6=C6\nCat7=C7\nCat8=C8\nCat9=C9\n"
         "Cat10=C10\nCat11=Archive\n[Cat11]\nCount=3\n",
         "Archive"},
        {"the default category after more than ten", "[Cat0]\nCount=2147483647\nCat1=A\n", "Other"},
        {"a full default category beyond the count: no eleventh application",
         "[Cat0]\nCount=1\nCat1=A\nCat2=Other\n[Cat1]\nCount=0\n[Cat2]\nCount=10\n", "Other"},
        {"a full category", "[Cat0]\nCount=1\nCat1=A\n[Cat1]\nCount=10\n", "A"},
    };
    for (const Case& c : cases) {
        // Adds the case's description to a failure in this round, as the comparison below would
        // not say which template it was.
        SCOPED_TRACE(c.what);
        write("t.tpl", c.tpl);
        CInfo info(path("t.tpl").c_str());
        AddToTemplate(info, std::string(c.category), "Packer", "pack\\setup.exe", "", true, false);
        EXPECT_EQ(read("t.tpl"), c.tpl);
    }
}

TEST_F(QuembryTest, CategoryFoundBeyondTheCountKeepsItsNameAndApplications) {
    // The count says three, but the operator's fourth category is there.
    write("t.tpl",
          "[Cat0]\nCount=3\nCat1=A\nCat2=B\nCat3=C\nCat4=OTHER\n"
          "[Cat4]\nOrigin=Mine\nBitmap=Mine.BMP\nIcon=400\nCount=1\nApp1=Old Tool\nShortName1=old\n");
    CInfo info(path("t.tpl").c_str());
    // The count gives 3 + 1 = 4 as the next number, but Cat4 is already there and its name matches
    // Other without regard to case. It is therefore adopted: the count rises to 4, its name,
    // origin, bitmap and icon stay, and the new application becomes its second.
    AddToTemplate(info, std::string("Other"), "New Tool", "new\\setup.exe", "", true, false);
    EXPECT_EQ(value("t.tpl", "Cat0", "Count"), "4");
    EXPECT_EQ(value("t.tpl", "Cat0", "Cat4"), "OTHER");
    // A Cat5 here would mean that a second default category had been made beside the one found.
    EXPECT_EQ(value("t.tpl", "Cat0", "Cat5"), "<missing>");
    EXPECT_EQ(value("t.tpl", "Cat4", "Origin"), "Mine");
    EXPECT_EQ(value("t.tpl", "Cat4", "Bitmap"), "Mine.BMP");
    EXPECT_EQ(value("t.tpl", "Cat4", "Icon"), "400");
    EXPECT_EQ(value("t.tpl", "Cat4", "Count"), "2");
    EXPECT_EQ(value("t.tpl", "Cat4", "App1"), "Old Tool");
    EXPECT_EQ(value("t.tpl", "Cat4", "App2"), "New Tool");
}

TEST_F(QuembryTest, CommandsKeepTheirBlanksInWhatIsWritten) {
    CInfo info(path("t.tpl").c_str());
    AddToTemplate(info, std::string("Other"), "Spaced", "  sp\\setup.exe", "/a /b", true, false);
    // The first call created the category, so this one joins it as application 2.
    AddToTemplate(info, std::string("Other"), "Flat", "install.exe", "", true, false);
    const std::string text = read("t.tpl");
    // The search runs over the raw text with a line end on both sides, so leading and trailing
    // blanks have to match too. A command without a backslash serves whole as the short name, as
    // install.exe does.
    EXPECT_NE(text.find("\nShortName1=  sp\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nImagePath=  sp\\setup.exe /a /b\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nShortName2=install.exe\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nImagePath=install.exe \nSetupArgs=\n"), std::string::npos) << text;
}

TEST_F(QuembryTest, NoCategoryChosenWritesNothing) {
    categories("t.tpl", {"Office"}, {1});
    const std::string before = read("t.tpl");
    // An empty optional means that no category was chosen. An existing template keeps its bytes,
    // and below a missing one is not created.
    AddToTemplate(CInfo(path("t.tpl").c_str()), std::nullopt, "X", "x\\y.exe", "", true, true);
    EXPECT_EQ(read("t.tpl"), before);
    AddToTemplate(CInfo(path("none.tpl").c_str()), std::nullopt, "X", "x\\y.exe", "", true, true);
    EXPECT_FALSE(fs::exists(path("none.tpl")));
}

// ---- the setup command ----

TEST(QuembryCommand, HeadDirectoryAndAbsoluteness) {
    struct Case {
        std::string command, dirName, head;
        bool absolute;
    };
    // The directory name is everything before the first backslash, or the whole command if it has
    // none, so "setup.exe /q" keeps its argument there. The head ends at the first blank after the
    // leading ones, which it keeps. Absolute means that the first character after the blanks is a
    // backslash; a drive letter does not count, so c:\setup.exe is relative here.
    const std::vector<Case> cases = {
        {"myapp\\setup\\setup.exe -v", "myapp", "myapp\\setup\\setup.exe", false},
        {"setup.exe /q", "setup.exe /q", "setup.exe", false},
        {"  \\apps\\setup.exe -s now", "  ", "  \\apps\\setup.exe", true},
        {"\\setup.exe", "", "\\setup.exe", true},
        {"c:\\setup.exe", "c:", "c:\\setup.exe", false},
        {"   lead\\x.exe", "   lead", "   lead\\x.exe", false},
        {"   ", "   ", "   ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetImageDirName(c.command), c.dirName) << c.command;
        EXPECT_EQ(GetCommandHead(c.command), c.head) << c.command;
        EXPECT_EQ(IsAbsoluteCommand(c.command), c.absolute) << c.command;
    }
}

// ---- the checks against a template ----

TEST_F(QuembryTest, TitlesShortNamesAndImageDirectoriesIgnoreCase) {
    write("t.tpl",
          "[Cat0]\nCount=2\nCat1=Office\nCat2=Tools\n"
          "[Cat1]\nCount=1\nApp1=Microsoft Office 97\nShortName1=Office97\n"
          "[Cat1.App1]\nImagePath=MSOFFICE\\setup.exe /q\nSetupArgs=/q\n"
          "[Cat2]\nCount=2\nApp1=Zip\nShortName1=zip\nApp2=Lister\nShortName2=Lister\n"
          "[Cat2.App1]\nImageDir=Packers\nImagePath=zip\\setup.exe\n"
          "[Cat2.App2]\nImagePath=list.exe /x\nSetupArgs=/x\n"
          // Beyond the count: never compared.
          "[Cat3]\nCount=1\nApp1=Hidden\nShortName1=hidden\n");
    CInfo info(path("t.tpl").c_str());
    EXPECT_FALSE(IsTitleFree(info, "MICROSOFT office 97"));
    // Titles are compared whole, so the beginning of an existing title is still free.
    EXPECT_TRUE(IsTitleFree(info, "Microsoft Office"));
    EXPECT_TRUE(IsTitleFree(info, "Hidden"));
    EXPECT_FALSE(IsShortNameFree(info, "OFFICE97"));
    EXPECT_FALSE(IsShortNameFree(info, "ZIP"));
    // The name msoffice is taken as an image directory only; short names are checked against short
    // names.
    EXPECT_TRUE(IsShortNameFree(info, "msoffice"));
    EXPECT_FALSE(IsImageDirFree(info, "msoffice"));
    EXPECT_FALSE(IsImageDirFree(info, "packers"));  // the section's own image directory
    // The first application of Tools has an ImageDir entry, Packers, which counts in place of the
    // zip at the start of its command.
    EXPECT_TRUE(IsImageDirFree(info, "zip"));
    EXPECT_FALSE(IsImageDirFree(info, "LIST.EXE"));  // a command without a backslash
    // With no template there is nothing to collide with, so any directory is free.
    EXPECT_TRUE(IsImageDirFree(CInfo(path("none.tpl").c_str()), "anything"));
}

// ---- where the image directory is ----

TEST_F(QuembryTest, ImagePathFromTheShareOrTheClientTemplate) {
    write("client.tpl", "[Network]\nImageServer=CORVANE\nImageShare=images\n");
    CInfo client(path("client.tpl").c_str());
    // Without a share configuration the path is put together from the template as two backslashes,
    // the server, a backslash, the share and a closing backslash.
    EXPECT_EQ(ResolveImagePath(client), "\\\\CORVANE\\images\\");
    write("smb.conf", "[global]\nworkgroup = X\n[IMAGES$]\n   path = /srv/images\n");
    // The path of the IMAGES$ section now wins over the template's server and share, and it too
    // gets a closing backslash.
    EXPECT_EQ(ResolveImagePath(client), "/srv/images\\");
    // Looked up anew on every call.
    write("smb.conf", "[global]\nworkgroup = X\n");
    EXPECT_EQ(ResolveImagePath(client), "\\\\CORVANE\\images\\");
    // Both names are empty, which leaves just the separators: 2 + 1 + 1 = 4 backslashes.
    EXPECT_EQ(ResolveImagePath(CInfo(path("none.tpl").c_str())), "\\\\\\\\");
}

TEST_F(QuembryTest, SetupProgramIsLookedForThroughTheShareMount) {
    write("client.tpl", "[Network]\nImageServer=CORVANE\nImageShare=images\n");
    // The mount entry spells the server in lower case while the template has CORVANE, so the
    // lookup must ignore case to reach the mnt folder. The same holds below it, where
    // acrobat\setup.exe has to find Acrobat/SETUP.EXE.
    write("mounts", "//corvane/images " + path("mnt") + " cifs rw,relatime 0 0\n");
    write("mnt/Acrobat/SETUP.EXE", "MZ");
    // A folder really named "c:" shows that a command with a drive letter is appended to the image
    // path like any other and not looked up on a drive.
    write("mnt/c:/setup.exe", "MZ");
    CInfo client(path("client.tpl").c_str());
    struct Case {
        std::string command, tested;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"acrobat\\setup.exe", "\\\\CORVANE\\images\\acrobat\\setup.exe", true},
        {"   acrobat\\setup.exe", "\\\\CORVANE\\images\\acrobat\\setup.exe", true},
        // The field is taken whole: what follows a blank is part of the name.
        {"acrobat\\setup.exe /q", "\\\\CORVANE\\images\\acrobat\\setup.exe /q", false},
        {"c:\\setup.exe", "\\\\CORVANE\\images\\c:\\setup.exe", true},
        {"missing\\setup.exe", "\\\\CORVANE\\images\\missing\\setup.exe", false},
    };
    for (const Case& c : cases) {
        std::string tested;
        EXPECT_EQ(SetupProgramExists(client, c.command, tested), c.exists) << c.command;
        // The path is reported whether or not the program was found, with the command's leading
        // blanks dropped.
        EXPECT_EQ(tested, c.tested);
    }
    // With no mount entry the network path leads to no local folder, so a program found a moment
    // ago counts as missing.
    write("mounts", "");
    std::string tested;
    EXPECT_FALSE(SetupProgramExists(client, "acrobat\\setup.exe", tested));
}

// ---- the image-directory label ----

TEST(QuembryLabel, Shortening) {
    // Only drive paths are shortened; network and slash paths stay whole at any length. The
    // 26-character path keeps its drive, then dots, then its last 15 characters, Images\Share\x\.
    // In the final case the path has 23 characters but 28 with its five blanks, so it is shortened
    // although it would fit without them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\IMAGES\\", "C:\\IMAGES\\"},
        {"D:\\Install\\Images\\Share\\", "D:\\Install\\Images\\Share\\"},  // 25: whole
        {"D:\\Install\\Images\\Share\\x\\", "D:\\...Images\\Share\\x\\"},  // 26: shortened
        {"E:\\Corp\\Installation Images Area\\", "E:\\...\\Installat...\\"},
        // A last component of 14 characters: the last 15 of the path; of 15: its first 9.
        {"E:\\Corp\\Some More Folders\\abcdefghijklm\\", "E:\\...\\abcdefghijklm\\"},
        {"E:\\Corp\\Some More Folders\\abcdefghijklmn\\", "E:\\...\\abcdefghi...\\"},
        {"\\\\CORVANE\\images\\a\\very\\long\\network\\path\\", "\\\\CORVANE\\images\\a\\very\\long\\network\\path\\"},
        {"/srv/corvane/installation/images\\", "/srv/corvane/installation/images\\"},
        {"  C:\\IMAGES\\", "C:\\IMAGES\\"},
        // Leading blanks count for the length, not for what is shown.
        {"            D:\\Images\\App\\", "D:\\Images\\App\\"},
        {"     D:\\Images\\Applications\\", "D:\\...s\\Applications\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shortenImagePath(in), out) << in;
}

TEST_F(QuembryTest, LabelIsFittedAndTheFieldMovesToItsRightEdge) {
    write("client.tpl", "[Network]\nImageServer=CORVANE\nImageShare=images\n");
    const std::string saved = platform::system::currentDirectory();
    // The dialog finds client.tpl through the current directory, which belongs to the whole
    // process. It is put back before the first expectation, so a failed check cannot leave later
    // tests in a folder that is about to be deleted.
    platform::system::setCurrentDirectory(dir);
    CAddAppDlg dlg(nullptr);
    // Both rectangles are taken before onInitDialog, which changes them, so that the checks can
    // tell what moved from what stayed.
    const ui::Rect fieldBefore = dlg.controlRect(CAddAppDlg::kSetupCommand);
    const ui::Rect labelBefore = dlg.controlRect(CAddAppDlg::kImageDirLabel);
    dlg.onInitDialog();
    platform::system::setCurrentDirectory(saved);

    const std::string shown = dlg.text(CAddAppDlg::kImageDirLabel);
    EXPECT_EQ(shown, "\\\\CORVANE\\images\\");
    const ui::Rect label = dlg.controlRect(CAddAppDlg::kImageDirLabel);
    const ui::Rect field = dlg.controlRect(CAddAppDlg::kSetupCommand);
    EXPECT_EQ(label.w, dlg.textWidth(CAddAppDlg::kImageDirLabel, shown) - 10);
    EXPECT_EQ(label.x, labelBefore.x);
    EXPECT_EQ(label.y, labelBefore.y);
    EXPECT_EQ(label.h, labelBefore.h);
    // The field begins where the label ends and keeps its old right edge, so its width takes up
    // the difference: a label ending 30 further left makes the field 30 wider.
    EXPECT_EQ(field.x, label.x + label.w);
    EXPECT_EQ(field.x + field.w, fieldBefore.x + fieldBefore.w);
    EXPECT_EQ(field.y, fieldBefore.y);
    EXPECT_EQ(field.h, fieldBefore.h);
    // Both lists start disabled, with the categories of their own template.
    EXPECT_FALSE(dlg.isEnabled(CAddAppDlg::kServerCategoryList));
    EXPECT_FALSE(dlg.isEnabled(CAddAppDlg::kClientCategoryList));
    // The client template has only a [Network] section, so the default category is the one entry.
    EXPECT_EQ(dlg.listItems(CAddAppDlg::kClientCategoryList), std::vector<std::string>{"Other"});
    EXPECT_EQ(dlg.focus(), CAddAppDlg::kTitle);
}

}  // namespace

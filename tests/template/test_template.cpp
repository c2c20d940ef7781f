// The template readers: the library's string table and numbered addressing,
// CInfo's forwarding methods, the directories, and CZpf's profile names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/template/CInfo.h"
#include "platform/host.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"
#include "vellox/profile/CZpf.h"

namespace fs = std::filesystem;

namespace {

// A fresh working directory for each test (the library reads its settings
// from the working directory).
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/test_template.XXXXXX";
        // mkdtemp rewrites the X's in place, so the template has to be a writable array, and the
        // finished name can be read from it only after the call. The assertion ends SetUp on
        // failure, and gtest then skips the test body.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The old directory has to be read before the switch, because TearDown returns to it.
        old_ = platform::system::currentDirectory();
        platform::system::setCurrentDirectory(dir_.string());
    }
    void TearDown() override {
        // Step out of the folder before it is deleted; otherwise the process would be left with a
        // working directory that no longer exists, and the next test's SetUp starts by asking for
        // it.
        platform::system::setCurrentDirectory(old_.string());
        fs::remove_all(dir_);
    }
    // Replaces the whole file, so a test can call it repeatedly with one name and no old keys
    // survive. Binary mode keeps the bytes as given. It does not create folders: a name such as
    // srv/t.tpl needs its parent made first.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path dir_, old_;
};

// ---------------------------------------------------------------- strings --

TEST(StringTable, NamesAreUsableAsIniNamesAndMatchTheLiteralsTheProgramsUse) {
    // Every entry of both ranges exists and can stand as a section or key name.
    std::vector<unsigned> ids;
    // Both ranges are inclusive. Their outer neighbours 9, 59 and 247 are checked further down to
    // give an empty text, so adding an entry at the edge of a range means changing both places.
    for (unsigned id = 10; id <= 58; ++id) ids.push_back(id);
    for (unsigned id = 201; id <= 246; ++id) ids.push_back(id);
    for (unsigned id : ids) {
        std::string s = libString(id);
        SCOPED_TRACE(id);
        EXPECT_FALSE(s.empty());
        // Any of these characters would change how a line of the file is split into section, key
        // and value. Blanks at either end are refused below because trimming would make the stored
        // name differ from the one looked up.
        EXPECT_EQ(s.find_first_of("=[];\\\r\n\t"), std::string::npos) << s;
        EXPECT_NE(s.front(), ' ');
        EXPECT_NE(s.back(), ' ');
    }
    // Vellox forms the same names from literals.
    EXPECT_EQ(indexedName(libString(27).c_str(), 3) + "." + indexedName(libString(28).c_str(), 7), "Cat3.App7");
    EXPECT_EQ(indexedName(libString(27).c_str(), 0), "Cat0");
    EXPECT_EQ(libString(245), "Client.All");
    EXPECT_EQ(libString(246), "Server.All");
    // Entries 214 and 215 already end in a dot and 206 begins with one, so no separator is added
    // when they are joined: "Client." plus 3 plus ".Category" gives "Client.3.Category".
    EXPECT_EQ(indexedName(libString(215).c_str(), 3), "Client.3");
    EXPECT_EQ(indexedName(libString(214).c_str(), 2), "Server.2");
    EXPECT_EQ(indexedName(libString(215).c_str(), 3) + libString(206), "Client.3.Category");
    EXPECT_TRUE(platform::text::equalsNoCase(libString(47), "CDDir1"));  // the key the CD copier reads first
    EXPECT_EQ(libString(204), "WIN95");
    EXPECT_EQ(libString(238), "NT40");
    // Unknown entries are empty; a null buffer is returned as it is.
    EXPECT_EQ(libString(9), "");
    EXPECT_EQ(libString(59), "");
    EXPECT_EQ(libString(247), "");
    EXPECT_EQ(CInfo::myLoadString(10, nullptr, ""), nullptr);
}

TEST(StringTable, TemplateKeysOfOneSectionAreDistinct) {
    // Keys that share an application section must not collide, or one
    // attribute would read another's value.
    std::vector<unsigned> appKeys = {11, 12, 25, 26, 30, 31, 32, 33, 34, 35, 36,
                                     37, 38, 40, 48, 49, 50, 51, 56, 57, 58};
    // Starting j at i + 1 compares each pair once and no entry with itself. The comparison ignores
    // case because key lookup does too: "complete" and "Complete" are the same key to the profile
    // reader.
    for (std::size_t i = 0; i < appKeys.size(); ++i)
        for (std::size_t j = i + 1; j < appKeys.size(); ++j)
            EXPECT_FALSE(platform::text::equalsNoCase(libString(appKeys[i]), libString(appKeys[j])))
                << appKeys[i] << " and " << appKeys[j];
    // These are the ids GetDirectory accepts, and their keys all live in the [Directories] section
    // of the settings file.
    std::vector<unsigned> dirKeys = {14, 15, 16, 17, 18, 19, 39};
    for (std::size_t i = 0; i < dirKeys.size(); ++i)
        for (std::size_t j = i + 1; j < dirKeys.size(); ++j)
            EXPECT_FALSE(platform::text::equalsNoCase(libString(dirKeys[i]), libString(dirKeys[j])));
}

// Zero is a number like any other here and is appended, which is how the list section gets its
// name Cat0. The largest case is the top of the 32-bit unsigned range; formatted as a signed value
// it would come out as -1.
TEST(IndexedName, BaseFollowedByDecimalNumber) {
    struct Case {
        const char* base;
        unsigned n;
        const char* want;
    } cases[] = {
        {"Server", 2, "Server2"},
        {"CDDir", 1, "CDDir1"},
        {"Cat", 0, "Cat0"},
        {"ImgDir", 10, "ImgDir10"},
        {"Run", 0, "Run0"},
        {"", 7, "7"},
        {"App", 4294967295u, "App4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(indexedName(c.base, c.n), c.want);
    // Cut to the buffer, never past it.
    std::string longBase(300, 'x');
    // The eight extra bytes are a guard zone. With 300 characters of base there is no room left
    // for the digit: 259 characters and the terminator fill indexes 0 to 259, and index 260 must
    // still hold the '#' put there beforehand.
    char out[kPathSize + 8];
    std::memset(out, '#', sizeof out);
    CInfo::GetIndexedName(longBase.c_str(), 5, out);
    EXPECT_EQ(std::strlen(out), kPathSize - 1);
    EXPECT_EQ(out[kPathSize], '#');
}

// Only radix 10 writes a minus sign; in other radixes a negative number is shown as its unsigned
// 32-bit pattern, so -1 in radix 16 is "ffffffff". The smallest int is spelled as a subtraction
// because 2147483648 does not fit an int literal.
TEST(NumberText, IntToCharAndCharToInt) {
    struct Case {
        int v;
        int radix;
        const char* want;
    } cases[] = {
        {0, 10, "0"},
        {42, 10, "42"},
        {-5, 10, "-5"},
        {255, 16, "ff"},
        {5, 2, "101"},
        {-1, 16, "ffffffff"},
        {2147483647, 10, "2147483647"},
        {-2147483647 - 1, 10, "-2147483648"},
    };
    for (const auto& c : cases) {
        // Large enough for the longest result an int can give: 32 binary digits and the
        // terminator.
        char out[40];
        CInfo::IntToChar(c.v, out, c.radix);
        EXPECT_STREQ(out, c.want) << c.v << " radix " << c.radix;
    }
    struct Parse {
        const char* text;
        int want;
    } parses[] = {
        {"42", 42}, {"42abc", 42}, {"-7", -7}, {"abc", 0}, {"", 0}, {" 12", 12}, {"+3", 3}, {"99999999999", 2147483647},
    };
    // Parsing skips leading blanks, takes one sign and stops at the first character that is not a
    // digit. No digits at all gives 0, so the caller cannot tell "abc" from "0", and a number too
    // large stays at the int maximum instead of wrapping.
    for (const auto& p : parses) EXPECT_EQ(CInfo::CharToInt(p.text), p.want) << p.text;
    EXPECT_EQ(CInfo::CharToInt(nullptr), 0);
}

// --------------------------------------------------------------- templates --

TEST_F(TemplateTest, CountsAndNamesFollowTheNumberedLayout) {
    // The layout has three levels: [Cat0] lists the categories, [CatN] lists the applications of
    // category N, and [CatN.AppM] holds the attributes of one application. Each level carries its
    // own count key, which is independent of the numbered names beside it.
    write("t.tpl",
          "[Cat0]\nCount=4\nCat1=Office\nCat2=Internet\nCat3=\nCat4=Late\n"
          "[Cat1]\nCount=2\nApp1=Microsoft Office 97\nShortName1=Office97\nApp2=Organizer\nShortName2=\n"
          "[Cat2]\nApp1=Navigator\n"
          "[Cat1.App1]\nNumEdits=3\nNumComps=-2\n");
    CInfo t(".\\t.tpl");
    char b[kPathSize];
    EXPECT_EQ(t.GetNumCategory(), 4u);
    EXPECT_EQ(t.GetNumApplication(1), 2u);
    // Cat2 does list App1, yet the answer is 0: the number comes from the Count key and is not
    // found by counting names. Code that loops up to this count would not reach Navigator,
    // although it can be read by its number below.
    EXPECT_EQ(t.GetNumApplication(2), 0u);  // section without a count
    EXPECT_EQ(t.GetNumApplication(9), 0u);  // no section at all
    EXPECT_EQ(t.GetNumAppEdit(1, 1), 3u);
    EXPECT_EQ(t.GetNumAppComp(1, 1), 0u);  // a negative count is no count
    EXPECT_EQ(t.GetNum("Cat1"), 2u);
    EXPECT_EQ(t.GetNum("Cat2"), 0u);
    EXPECT_EQ(t.GetNum("Nowhere"), 0u);

    // Category numbers end at the first empty name: 3 is empty although 4 exists.
    unsigned categories = 0;
    while (t.GetCategoryName(categories + 1, b), b[0] != '\0') ++categories;
    EXPECT_EQ(categories, 2u);
    // The gap stops only a caller who walks the numbers; the reader itself looks up whichever
    // number it is given.
    t.GetCategoryName(4, b);
    EXPECT_STREQ(b, "Late");
    t.GetCategoryName(5, b);  // past the last
    EXPECT_STREQ(b, "");

    // The return value tells found from missing: above zero when a name was read, 0 for the
    // missing template at the end of this test.
    EXPECT_GT(t.GetApplicationName(1, 1, b), 0);
    EXPECT_STREQ(b, "Microsoft Office 97");
    t.GetShortAppName(1, 1, b);
    EXPECT_STREQ(b, "Office97");
    t.GetShortAppName(1, 2, b);
    EXPECT_STREQ(b, "");
    t.GetApplicationName(2, 1, b);
    EXPECT_STREQ(b, "Navigator");

    // A missing template reads as empty.
    CInfo none(".\\missing.tpl");
    EXPECT_EQ(none.GetNumCategory(), 0u);
    EXPECT_EQ(none.GetCategoryName(1, b), 0);
    EXPECT_STREQ(b, "");
}

TEST_F(TemplateTest, EntriesWrittenInTheAddersLayoutReadBack) {
    // Write a category and an application exactly as the application adder
    // does, with every name taken from the string table.
    const std::string f = ".\\client.tpl";
    // An ASSERT inside a lambda returns from the lambda only. A failed write marks the test as
    // failed, but the writes after it still run.
    auto w = [&](const std::string& s, const std::string& k, const std::string& v) {
        ASSERT_TRUE(platform::profile::writeString(f, s, k, v));
    };
    // "Cat1" is used twice, as a key in the list section, where its value is the category's name,
    // and as the name of the category's own section. The application's section joins both levels
    // with a dot: "Cat1.App1".
    std::string list = indexedName(libString(27).c_str(), 0), cat = indexedName(libString(27).c_str(), 1);
    std::string app = cat + "." + indexedName(libString(28).c_str(), 1);
    w(list, indexedName(libString(27).c_str(), 1), libString(52));
    w(list, libString(10), "1");
    w(cat, libString(53), libString(54));
    w(cat, libString(13), "Other.BMP");
    w(cat, libString(41), "320");
    // The count is written as 0 when the category is made and as 1 when the application is added.
    // The second write has to replace the first and not add another line, or GetNumApplication(1)
    // below could read the stale 0.
    w(cat, libString(10), "0");
    w(cat, libString(10), "1");
    w(cat, indexedName(libString(28).c_str(), 1), "WinZip 6.3");
    w(cat, indexedName(libString(29).c_str(), 1), "office");
    w(app, libString(51), "1");
    w(app, libString(12), "0");
    w(app, libString(11), "0");
    w(app, libString(48), "office\\setup.exe -s");
    w(app, libString(57), "-s");
    w(app, libString(26), "1");
    w(app, libString(25), "0");

    CInfo t(f.c_str());
    char b[kPathSize];
    EXPECT_EQ(t.GetNumCategory(), 1u);
    t.GetCategoryName(1, b);
    EXPECT_EQ(std::string(b), libString(52));
    EXPECT_EQ(t.GetNumApplication(1), 1u);
    t.GetApplicationName(1, 1, b);
    EXPECT_STREQ(b, "WinZip 6.3");
    t.GetShortAppName(1, 1, b);
    EXPECT_STREQ(b, "office");
    EXPECT_EQ(t.GetAppAttributeIntDirect(1, 1, 51u), 1u);
    // GetAppWIN95 answers from the ClientApp key and GetAppNT from ServerApp, as the values in
    // ForwardingMethodsReadTheirOwnKeys show. Different values, 1 and 0, are written here so that
    // a swap of the two would be noticed.
    EXPECT_EQ(t.GetAppWIN95(1, 1), 1u);
    EXPECT_EQ(t.GetAppNT(1, 1), 0u);
    t.GetCatBitmap(1, b);
    EXPECT_STREQ(b, "Other.BMP");
    EXPECT_EQ(t.GetCatIcon(1), 320u);
    // The image directory is the one the adder derived from the command.
    t.GetImageDir("Cat1.App1", b);
    EXPECT_STREQ(b, "office");
    t.GetImageDir(1, 1, b);
    EXPECT_STREQ(b, "office");
}

// An ImageDir entry decides if there is one. Otherwise the name comes from ImagePath: the part
// before the first backslash, or, without a backslash, the whole command with SetupArgs and the
// blanks before them taken off its end. If nothing remains, as for "-s" with arguments "-s", the
// section's own name is used, so the result is not empty.
TEST_F(TemplateTest, ImageDirectoryNameOfASection) {
    struct Case {
        const char* entries;
        const char* want;
    } cases[] = {
        {"ImagePath=office\\setup.exe -s\nSetupArgs=-s\n", "office"},
        {"ImagePath=setup.exe -s\nSetupArgs=-s\n", "setup.exe"},      // no backslash: arguments off
        {"ImagePath=setup.exe \nSetupArgs=\n", "setup.exe"},          // empty arguments
        {"ImagePath=setup.exe   -s\nSetupArgs=  -s\n", "setup.exe"},  // arguments that began with blanks
        {"ImagePath=Tools\\Zip\\wz.exe /a \\b\nSetupArgs=/a \\b\n", "Tools"},
        {"ImagePath=My Apps\\setup.exe\n", "My Apps"},              // blanks before the backslash stay
        {"ImagePath=-s\nSetupArgs=-s\n", "Cat1.App1"},              // nothing but arguments
        {"ImagePath=x.exe -q\nSetupArgs=-s\n", "x.exe -q"},         // tail not at the end: left alone
        {"ImageDir=REROD\nImagePath=Other\\setup.exe\n", "REROD"},  // explicit name wins
        {"InstallMedia=CD\n", "Cat1.App1"},                         // no command: the section's name
    };
    for (const auto& c : cases) {
        write("t.tpl", std::string("[Cat1.App1]\n") + c.entries);
        CInfo t(".\\t.tpl");
        // Both overloads must agree: the numbers 1 and 1 address the same section that the other
        // call names as "Cat1.App1".
        char a[kPathSize], b[kPathSize];
        t.GetImageDir("Cat1.App1", a);
        t.GetImageDir(1, 1, b);
        EXPECT_STREQ(a, c.want) << c.entries;
        EXPECT_STREQ(b, c.want) << c.entries;
    }
    // A command of 100 characters with 200 characters of arguments: the
    // arguments come off the whole value, not off its first 259 characters.
    const std::string command = std::string(96, 'a') + ".exe", args(200, 'b');
    write("t.tpl", "[Cat1.App1]\nImagePath=" + command + " " + args + "\nSetupArgs=" + args + "\n");
    char name[kPathSize];
    EXPECT_EQ(std::string(CInfo(".\\t.tpl").GetImageDir("Cat1.App1", name)), command);
}

TEST_F(TemplateTest, ForwardingMethodsReadTheirOwnKeys) {
    // Each attribute gets a value of its own, so a method that reads the key
    // of a neighbour (a wrong string number) is caught.
    write("t.tpl",
          "[Network]\nQxServer=CORVANE\nQxShare=qx\nImageServer=IMGSRV\nImageShare=images\n"
          "[Cat2]\nBitmap=Office.BMP\nIcon=310\n"
          "[Cat2.App3]\nServerApp=1\nClientApp=2\nLocalApp=3\n"
          "Desc1=first line\nEdit1=Folder\nComp1=Word\nEditDefault1=C:\\Office\n"
          "EditIsPath1=11\nEditIsPassword1=12\nEditNotRequired1=13\nCompDefault1=14\n"
          "UsePrincipal1=15\nUseCompany1=16\nNotServerName1=17\n"
          "EditType1=21\nNumberOnly1=22\nLimitText1=23\nEditType1.2=24\n"
          "Edit=no index\n");
    CInfo t(".\\t.tpl");
    char b[kPathSize];
    // The getters take different numbers of indexes, so each is wrapped in a lambda that leaves
    // only the output buffer open. Item index 0 means the key without a number: GetAppEdit with 0
    // reads "Edit", with 1 it reads "Edit1".
    struct Text {
        const char* what;
        std::function<void(char*)> get;
        const char* want;
    } texts[] = {
        {"QxServer", [&](char* o) { t.GetQxServerName(o); }, "CORVANE"},
        {"QxShare", [&](char* o) { t.GetQxShareName(o); }, "qx"},
        {"ImageServer", [&](char* o) { t.GetImageServerName(o); }, "IMGSRV"},
        {"ImageShare", [&](char* o) { t.GetImageShareName(o); }, "images"},
        {"Bitmap", [&](char* o) { t.GetCatBitmap(2, o); }, "Office.BMP"},
        {"Desc", [&](char* o) { t.GetAppDescription(2, 3, 1, o); }, "first line"},
        {"Edit", [&](char* o) { t.GetAppEdit(2, 3, 1, o); }, "Folder"},
        {"Edit0", [&](char* o) { t.GetAppEdit(2, 3, 0, o); }, "no index"},
        {"Comp", [&](char* o) { t.GetAppComp(2, 3, 1, o); }, "Word"},
        {"EditDefault", [&](char* o) { t.GetAppEditDefault(2, 3, 1, o); }, "C:\\Office"},
        {"missing item", [&](char* o) { t.GetAppEdit(2, 3, 2, o); }, ""},
    };
    for (const auto& c : texts) {
        // The buffer is filled with x's so that a getter which leaves it alone when the key is
        // missing cannot pass: the "missing item" case needs an empty string actually written.
        std::memset(b, 'x', sizeof b);
        c.get(b);
        EXPECT_STREQ(b, c.want) << c.what;
    }
    // The last index of the edit getters follows the same rule as the item index: 0 reads
    // "EditType1" and gives 21, while 2 reads "EditType1.2" and gives 24. A missing key gives the
    // caller's default where one is passed (77) and otherwise 0. The results are widened to long
    // long so that one table can hold them whatever their integer type.
    struct Num {
        const char* what;
        std::function<long long()> get;
        long long want;
    } nums[] = {
        {"Icon", [&] { return t.GetCatIcon(2); }, 310},
        {"NT", [&] { return t.GetAppNT(2, 3); }, 1},
        {"WIN95", [&] { return t.GetAppWIN95(2, 3); }, 2},
        {"Local", [&] { return t.GetAppAttributeIntDirect(2, 3, 51u); }, 3},
        {"IsPath", [&] { return t.GetAppEditIsPath(2, 3, 1); }, 11},
        {"IsPassword", [&] { return t.GetAppEditIsPassword(2, 3, 1); }, 12},
        {"NotRequired", [&] { return t.GetAppEditNotRequired(2, 3, 1); }, 13},
        {"CompDefault", [&] { return t.GetAppCompDefault(2, 3, 1); }, 14},
        {"UsePrincipal", [&] { return t.GetAppUsePrincipal(2, 3, 1); }, 15},
        {"UseCompany", [&] { return t.GetAppUseCompany(2, 3, 1); }, 16},
        {"NotServerName", [&] { return t.GetAppNotServerName(2, 3, 1); }, 17},
        {"EditType", [&] { return t.GetEditTypeValue(2, 3, 1, 0); }, 21},
        {"NumberOnly", [&] { return t.GetNumberOnlyValue(2, 3, 1, 0); }, 22},
        {"LimitText", [&] { return t.GetAppEditLimitText(2, 3, 1, 0); }, 23},
        {"EditType j", [&] { return t.GetEditTypeValue(2, 3, 1, 2); }, 24},
        {"default", [&] { return t.GetAppAttributeInt(2, 3, 9, 49u, 77u); }, 77},
        {"missing", [&] { return t.GetAppEditIsPath(2, 3, 9); }, 0},
    };
    for (const auto& c : nums) EXPECT_EQ(c.get(), c.want) << c.what;

    struct Name {
        const char* what;
        std::function<char*(char*)> get;
        unsigned id;
    } names[] = {
        {"desc", [&](char* o) { return t.getDescAttributeString(o); }, 30},
        {"edit", [&](char* o) { return t.getEditAttributeString(o); }, 31},
        {"comp", [&](char* o) { return t.getCompAtributeString(o); }, 32},
        {"locale", [&](char* o) { return t.getLocaleSectionName(o); }, 42},
        {"timezone", [&](char* o) { return t.getTimeZoneSectionName(o); }, 43},
        {"jobrole", [&](char* o) { return t.getJobRoleSectionName(o); }, 44},
        {"name", [&](char* o) { return t.getNameAttributeString(o); }, 45},
        {"pcdname", [&](char* o) { return t.getPcdNameAttributeString(o); }, 46},
        {"cddir1", [&](char* o) { return t.getCDDIR1AttributeString(o); }, 47},
        {"imagepath", [&](char* o) { return t.getImagePathAttributeString(o); }, 48},
    };
    for (const auto& c : names) {
        // The getter must hand back the very buffer it was given, which is why pointers are
        // compared here; callers rely on this to use the call inside an expression.
        EXPECT_EQ(c.get(b), b) << c.what;
        EXPECT_EQ(std::string(b), libString(c.id)) << c.what;
    }
}

TEST_F(TemplateTest, LongValuesAreCutTo259Characters) {
    std::string big(1000, 'v');
    write("t.tpl", "[Network]\nQxServer=" + big + "\n[Cat0]\nCat1=" + big + "\n[Cat1.App1]\nImagePath=" + big + "\n");
    CInfo t(".\\t.tpl");
    char b[kPathSize + 8];
    // Every value is 1000 characters long, so a correct read fills the buffer exactly: 259
    // characters, the terminator at index 259, and the guard byte at index 260 untouched. A
    // shorter result would mean that an inner step cut the value too early.
    auto check = [&](const char* what, const std::function<void(char*)>& get) {
        std::memset(b, '#', sizeof b);
        get(b);
        EXPECT_EQ(std::strlen(b), kPathSize - 1) << what;
        EXPECT_EQ(b[kPathSize], '#') << what;
    };
    check("server", [&](char* o) { t.GetQxServerName(o); });
    check("category", [&](char* o) { t.GetCategoryName(1, o); });
    check("image dir", [&](char* o) { t.GetImageDir(1, 1, o); });
}

TEST_F(TemplateTest, CopiesReadTheSameFile) {
    write("a.tpl", "[Cat0]\nCat1=Alpha\n");
    write("b.tpl", "[Cat0]\nCat1=Beta\n");
    CInfo a(".\\a.tpl");
    CInfo copy(a);
    // It starts on another file with another name in it, so the assignment has to replace the
    // path: "Beta" would show that the old one was kept.
    CInfo assigned(".\\b.tpl");
    assigned = a;
    char b1[kPathSize], b2[kPathSize];
    copy.GetCategoryName(1, b1);
    assigned.GetCategoryName(1, b2);
    EXPECT_STREQ(b1, "Alpha");
    EXPECT_STREQ(b2, "Alpha");
    EXPECT_STREQ(copy.GetProfileName(), ".\\a.tpl");
    EXPECT_STREQ(assigned.GetProfileName(), ".\\a.tpl");
    // A path longer than the buffer is cut, and so is its copy.
    std::string longPath(400, 'p');
    CInfo l(longPath.c_str());
    EXPECT_EQ(std::strlen(l.GetProfileName()), kPathSize - 1);
    EXPECT_EQ(std::strlen(CInfo(l).GetProfileName()), kPathSize - 1);
    // An object without a path, or made from a null one, gives an empty string and not a null
    // pointer, so its name can be passed on without a check.
    EXPECT_STREQ(CInfo().GetProfileName(), "");
    EXPECT_STREQ(CInfo(nullptr).GetProfileName(), "");
}

TEST(CopyText, CutsAndNeverOverflows) {
    char b[8];
    std::memset(b, '#', sizeof b);
    // The size counts the terminator: 5 leaves room for four characters, "abcd", and index 5 is
    // the first byte outside. The calls below build on each other; the last one, with size 0, must
    // leave the "xy" of the call before it.
    copyText(b, "abcdefghij", 5);
    EXPECT_STREQ(b, "abcd");
    EXPECT_EQ(b[5], '#');
    copyText(b, nullptr, 5);
    EXPECT_STREQ(b, "");
    copyText(b, "xy", 5);
    EXPECT_STREQ(b, "xy");
    copyText(b, "zz", 0);  // no room: untouched
    EXPECT_STREQ(b, "xy");
}

TEST_F(TemplateTest, LibraryReadsThroughTheProgramsDriveMap) {
    // The library is a shared object of its own; its reads must still go
    // through the host the program installed (drive letters, mounts).
    fs::create_directories(dir_ / "srv");
    write("srv/t.tpl", "[Cat0]\nCat1=Mapped\n[Cat1.App1]\nImagePath=Mapped\\setup.exe\n");
    platform::Host host;
    host.drives.set('Q', {platform::DriveKind::Directory, (dir_ / "srv").string(), false});
    // Installed before the CInfo reads anything, since Q: means something only through this host's
    // drive table. It is declared after the host it is built from and is therefore destroyed
    // before it.
    platform::ScopedHost scoped(host);
    CInfo t("Q:\\t.tpl");
    char b[kPathSize];
    t.GetCategoryName(1, b);
    EXPECT_STREQ(b, "Mapped");
    t.GetImageDir(1, 1, b);
    EXPECT_STREQ(b, "Mapped");
}

// ------------------------------------------------------------- directories --

TEST_F(TemplateTest, DirectoriesDefaultBelowTheWorkingDirectory) {
    CInfo t(".\\client.tpl");
    // Asked of the operating system and not of the platform layer, so the expected root does not
    // depend on the code under test.
    std::string cwd = fs::current_path().string();
    char b[kPathSize];
    // The fresh folder has no settings file, so the root falls back to the working directory.
    // Subfolders are joined with a backslash even when the root is written with slashes: /tmp/x
    // gives "/tmp/x\log".
    EXPECT_EQ(std::string(t.GetRootDir(b)), cwd);
    EXPECT_EQ(std::string(t.GetQXImagePath(b)), cwd + "\\images");
    struct Dir {
        std::function<char*(char*)> get;
        unsigned id;
        const char* sub;
    } dirs[] = {
        {[&](char* o) { return t.GetPcdDirectory(o); }, 14, "pcd"},
        {[&](char* o) { return t.GetLogDirectory(o); }, 15, "log"},
        {[&](char* o) { return t.GetProfileDirectory(o); }, 16, "profiles"},
        {[&](char* o) { return t.GetDataDirectory(o); }, 17, "data"},
        {[&](char* o) { return t.GetBinDirectory(o); }, 18, "bin"},
        {[&](char* o) { return t.GetRegisterDirectory(o); }, 19, "register"},
        {[&](char* o) { return t.GetDiskDirectory(o); }, 39, "disk"},
    };
    for (const auto& d : dirs) {
        char viaId[kPathSize];
        EXPECT_EQ(std::string(d.get(b)), cwd + "\\" + d.sub) << d.id;
        // GetDirectory with the key's string number must give the same path as the named getter.
        // Numbers that are not directory keys give an empty string, as the two checks after the
        // loop show.
        EXPECT_STREQ(t.GetDirectory(d.id, viaId), b) << d.id;
    }
    EXPECT_STREQ(t.GetDirectory(20, b), "");
    EXPECT_STREQ(t.GetDirectory(0, b), "");
}

TEST_F(TemplateTest, DirectoriesFromTheSettingsFile) {
    // The settings come from dakTPL.ini in the working directory, not from the template named in
    // the constructor, which is never written here. A separator at the end of a value, of either
    // kind, is dropped so that joining does not double it. A relative value such as "disk" is
    // returned as it stands and is not placed below RootDir.
    write("dakTPL.ini",
          "[Directories]\nRootDir=/srv/corvane\\\nImageDir=D:\\IMAGES\\\nDataDir=/srv/ostrel/data/\n"
          "DiskDir=disk\n");
    CInfo t(".\\server.tpl");
    char b[kPathSize];
    EXPECT_STREQ(t.GetRootDir(b), "/srv/corvane");
    EXPECT_STREQ(t.GetQXImagePath(b), "D:\\IMAGES");
    EXPECT_STREQ(t.GetDataDirectory(b), "/srv/ostrel/data");
    EXPECT_STREQ(t.GetDiskDirectory(b), "disk");
    EXPECT_STREQ(t.GetLogDirectory(b), "/srv/corvane\\log");  // unset: below the root
    EXPECT_STREQ(t.GetBinDirectory(b), "/srv/corvane\\bin");
}

// ----------------------------------------------------------------- profile --

TEST(ProfileNames, GettersGiveTheirStringTableEntries) {
    // The getters return fixed names from the string table and read nothing from the profile, so
    // office.zpf does not have to exist.
    CZpf z(".\\office.zpf");
    char b[kPathSize];
    struct G {
        char* (CZpf::*get)(char*) const;
        unsigned id;
    } getters[] = {
        {&CZpf::getGeneral, 201},
        {&CZpf::getComputerName, 202},
        {&CZpf::getClientOS, 203},
        {&CZpf::getWin95, 204},
        {&CZpf::getCategory, 205},
        {&CZpf::getDotCategory, 206},
        {&CZpf::getInternetSupport, 207},
        {&CZpf::getPrincipal, 208},
        {&CZpf::getComplete, 209},
        {&CZpf::getYes, 210},
        {&CZpf::getNo, 211},
        {&CZpf::getServers, 212},
        {&CZpf::getClients, 213},
        {&CZpf::getServerDot, 214},
        {&CZpf::getClientDot, 215},
        {&CZpf::getIpAddress, 216},
        {&CZpf::getSubnetAddress, 217},
        {&CZpf::getDHCP, 218},
        {&CZpf::getDefaultGateway, 219},
        {&CZpf::getDNS, 220},
        {&CZpf::getPrimaryDNS, 221},
        {&CZpf::getSecondaryDNS, 222},
        {&CZpf::getTcpDomain, 223},
        {&CZpf::getJObRole, 224},
        {&CZpf::getSAMEOS, 225},
        {&CZpf::getSameClientApp, 226},
        {&CZpf::getSameServerApp, 227},
        {&CZpf::getUseBitmap, 228},
        {&CZpf::getCompanyName, 229},
        {&CZpf::getBitmapFile, 230},
        {&CZpf::getDomainName, 231},
        {&CZpf::getWorkgroupName, 232},
        {&CZpf::getNetEnv, 233},
        {&CZpf::getRegisterUser, 234},
        {&CZpf::getLocale, 236},
        {&CZpf::getTimeZone, 237},
        {&CZpf::getNT40, 238},
        {&CZpf::getNetBeui, 239},
        {&CZpf::getTCP, 240},
        {&CZpf::getAdatper, 241},
        {&CZpf::getClient, 242},
        {&CZpf::getServer, 243},
        {&CZpf::getAll, 244},
        {&CZpf::getClientDotAll, 245},
        {&CZpf::getServerDotAll, 246},
    };
    for (const auto& g : getters) {
        // As with the name getters of CInfo, the caller's own buffer must come back. The row
        // numbers skip 235, which has no getter in this table, so ids cannot be worked out from a
        // row's position.
        EXPECT_EQ((z.*g.get)(b), b);
        EXPECT_EQ(std::string(b), libString(g.id)) << g.id;
    }
    char viaZpf[kPathSize];
    EXPECT_STREQ(CZpf::myLoadString(241, viaZpf), libString(241).c_str());
}

TEST(ProfileNames, PathIsHeldCopiedAndReplaced) {
    CZpf z("C:\\p\\office.zpf");
    CZpf copy(z);
    CZpf assigned;
    assigned = z;
    // Changed only after the copy and the assignment, to show that each object holds its own path:
    // both must still say office.zpf.
    z.setProfileName("C:\\p\\lab.zpf");
    EXPECT_STREQ(z.GetProfileName(), "C:\\p\\lab.zpf");
    EXPECT_STREQ(copy.GetProfileName(), "C:\\p\\office.zpf");
    EXPECT_STREQ(assigned.GetProfileName(), "C:\\p\\office.zpf");
    // The temporary string is gone at the end of this statement, so the path must have been copied
    // into the object, cut to 259 characters, for the next check to hold.
    z.setProfileName(std::string(300, 'q').c_str());
    EXPECT_EQ(std::strlen(z.GetProfileName()), kPathSize - 1);
    char out[8];
    CZpf::IntToChar(26, out, 16);
    EXPECT_STREQ(out, "1a");
    EXPECT_EQ(CZpf::CharToInt("12x"), 12);
}

TEST_F(TemplateTest, ProfileKeysReadWithTheirDefaults) {
    // The reads Vellox makes with these names: complete (default 1), one
    // operating system (default 1 for the plan, -1 for the diskette writer),
    // and selections (default 0, any other whole number selects).
    CZpf z(".\\p.zpf");
    char general[kPathSize], complete[kPathSize], sameos[kPathSize];
    // Section and key names are taken from the getters, so this test also fails if a string table
    // entry stops matching the words written in the files below.
    z.getGeneral(general);
    z.getComplete(complete);
    z.getSAMEOS(sameos);
    struct Case {
        const char* general;
        int complete;
        int planSame;
        int writerSame;
    } cases[] = {
        {"", 1, 1, -1},
        {"Complete=0\n", 0, 1, -1},
        {"Complete=2\nSAMEOS=0\n", 2, 0, 0},
        {"complete=1\nsameos=1\n", 1, 1, 1},
        {"Complete=\nSAMEOS=2\n", 1, 2, 2},
    };
    // The object holds the path and each read goes to the file again, so one z serves every case.
    // A key with an empty value counts as unset: "Complete=" gives the default 1, not 0.
    for (const auto& c : cases) {
        write("p.zpf", std::string("[General]\n") + c.general);
        EXPECT_EQ(platform::profile::readInt(z.GetProfileName(), general, complete, 1), c.complete) << c.general;
        EXPECT_EQ(platform::profile::readInt(z.GetProfileName(), general, sameos, 1), c.planSame) << c.general;
        // The default -1 lets the diskette writer tell an unset key from one set to 0; the plan,
        // with default 1, treats unset as yes.
        EXPECT_EQ(platform::profile::readInt(z.GetProfileName(), general, sameos, -1), c.writerSame) << c.general;
    }

    write("p.zpf",
          "[Client.3.Category]\nOffice=1\nInternet=0\nTools=-1\nGames=abc\n"
          "[Client.All.Office]\nOffice97=7\n");
    char clientDot[kPathSize], dotCategory[kPathSize], all[kPathSize];
    // The two getters write to separate buffers because both are used in one expression; with a
    // shared one, one name could overwrite the other before it is read. The result is
    // "Client.3.Category".
    std::string section = indexedName(z.getClientDot(clientDot), 3) + z.getDotCategory(dotCategory);
    struct Sel {
        std::string section;
        const char* key;
        bool selected;
    } sels[] = {
        {section, "Office", true},
        {section, "OFFICE", true},
        {section, "Internet", false},
        {section, "Tools", true},
        {section, "Games", false},
        {section, "Missing", false},
        {std::string(z.getClientDotAll(all)) + ".Office", "office97", true},
    };
    // Selected means any number other than 0, so -1 and 7 count. "abc" reads as 0 and a missing
    // key takes the default 0, and neither selects.
    for (const auto& s : sels)
        EXPECT_EQ(platform::profile::readInt(z.GetProfileName(), s.section, s.key, 0) != 0, s.selected)
            << s.section << " " << s.key;
}

}  // namespace

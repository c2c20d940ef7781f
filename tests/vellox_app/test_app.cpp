// Vellox's start-up and the step window's profile handling, with the
// scripted operator of the unit tests.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host.h"
#include "platform/system.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/support/testutil.h"
#include "ui/framework.h"
#include "vellox/app/CStepDlg.h"
#include "vellox/app/VelloxMain.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/CVelloxApp.h"
#include "vellox/session/VelloxStrings.h"

namespace fs = std::filesystem;

namespace {

// --------------------------------------------------------- profile names --

TEST(ProfileName, IsTheFileNameLessItsLastFourCharacters) {
    // The name is what follows the last separator, backslash or slash, less four characters
    // whatever they are. "office" has six, which leaves "of"; "abc" has fewer than four, which
    // leaves an empty name rather than an error.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\p\\office.zpf", "office"},
        {"C:\\p\\OFFICE.ZPF", "OFFICE"},
        {"C:\\p\\office", "of"},
        {"\"C:\\p\\office.zpf\"", "office."},  // the quotation mark is a character of the name
        {"C:\\my profiles\\the office.zpf", "the office"},
        {"corvane/profiles/lab.zpf", "lab"},  // a path typed on this host
        {"C:\\a/b\\c.zpf", "c"},
        {"/srv/corvane\\x/y.zpf", "y"},
        {"office.zpf", "office"},  // no separator: the whole text is the name
        {"C:\\p\\.zpf", ""},
        {"C:\\p\\abc", ""},
        {"C:\\p\\", ""},
        {"", ""},
    };
    for (const Case& k : cases) {
        // The buffer starts out filled so that the rows with an empty name prove something is
        // written: a call that left it untouched would still read "junk".
        char name[kPathSize] = "junk";
        profileNameOf(k.path, name);
        EXPECT_STREQ(name, k.name) << k.path;
    }
}

TEST(ProfileName, ALongPathKeepsAtMost259Characters) {
    // The file name is 404 characters, 400 without its last four, and the cut to 259 comes after
    // that. Cutting the whole path first would leave 252, since "C:\" and the four dropped
    // characters would count against the limit.
    std::string path = "C:\\" + std::string(400, 'n') + ".zpf";
    char name[kPathSize];
    profileNameOf(path.c_str(), name);
    EXPECT_EQ(std::string(name), std::string(259, 'n'));
}

TEST(ProfileExtension, ZpfInAnyCase) {
    EXPECT_TRUE(hasProfileExtension("/srv/p/office.zpf"));
    EXPECT_TRUE(hasProfileExtension("C:\\p\\OFFICE.ZPF"));
    EXPECT_TRUE(hasProfileExtension("C:\\p.d\\a.b.Zpf"));
    EXPECT_FALSE(hasProfileExtension("C:\\p\\office.txt"));
    EXPECT_FALSE(hasProfileExtension("C:\\p\\office"));
    // A dot in a folder name does not count, so the extension has to be looked for after the last
    // separator.
    EXPECT_FALSE(hasProfileExtension("C:\\p.zpf\\office"));
    // The extension is compared as a whole; one that merely begins with "zpf" is refused.
    EXPECT_FALSE(hasProfileExtension("C:\\p\\office.zpfx"));
}

// A workspace with the templates, the library settings and two profiles
// under C:\p (the drive map puts C: on the workspace's folder "c").
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        write("client.tpl", "");
        write("server.tpl", "");
        // The directories are written as host paths, while the tests mostly pass paths on C:. Both
        // meet in the folder "c": C:\p\office.zpf and ProfileDir's office.zpf are the same file.
        write("dakTPL.ini", "[Directories]\nImageDir=" + dir + "/images\nDataDir=" + dir +
                                "/c/data\nProfileDir=" + dir + "/c/p\nRootDir=" + dir + "/c\n");
        fs::create_directories(dir + "/images");
        // The usable profile: Complete is 1 and its data folder holds a Client1. The draft below
        // differs in its Complete value, so its refusal cannot come from a lack of output.
        write("c/p/office.zpf", "[General]\nComplete=1\n");
        fs::create_directories(dir + "/c/data/office/Client1");
        write("c/p/draft.zpf", "[General]\nComplete=0\n");
        fs::create_directories(dir + "/c/data/draft/Server1");
        // This file exists on purpose: when Browse refuses it, the reason is its extension and not
        // a missing file.
        write("c/p/office.txt", "[General]\n");
        host.drives.set('C', {platform::DriveKind::Directory, dir + "/c", false});
        ui::setStringTable(velloxString);
    }
    // The application object outlives each test, so its state is dropped here. This runs before
    // the fixture's members are destroyed, while the host and the backend are still there.
    void TearDown() override { theApp().ExitInstance(); }
    void write(const std::string& rel, const std::string& text) { vxtest::writeFile(tmp / rel, text); }
    // Runs start-up; the step window's state is read before it closes.
    struct Seen {
        // When start-up is refused no step window opens, the handler does not run and these
        // defaults are what the test sees.
        bool opened = false;
        std::string field;
        bool stepsEnabled = false;
    };
    Seen start(const std::string& argumentText) {
        Seen seen;
        auto previousHandler = backend.onOpen[308];
        backend.onOpen[308] = [&, previousHandler](ui::Dialog& d) {
            seen.opened = true;
            if (previousHandler) previousHandler(d);
            // Read after a handler set by the test has run, so the values show what its clicks
            // left behind.
            seen.field = d.text(CStepDlg::kProfileField);
            seen.stepsEnabled = d.isEnabled(CStepDlg::kStep1);
            for (int id : {CStepDlg::kStep2, CStepDlg::kStep3, CStepDlg::kStep4})
                EXPECT_EQ(d.isEnabled(id), seen.stepsEnabled) << "the step buttons go together";
            // Ending the dialog directly avoids the exit question that a click on Cancel would
            // raise. The check is for tests whose own handler has already ended the window.
            if (!d.isEnding()) d.endDialog(ui::IDCANCEL);
        };
        // The result is false both after the step window has closed and after the usage message,
        // so it cannot tell the two apart; Seen::opened does.
        EXPECT_FALSE(theApp().InitInstance(argumentText));
        return seen;
    }

    // The order of these members matters: dir is taken from tmp, cwd from dir and scopedHost from
    // host. Destruction runs in reverse, so the temporary folder goes last.
    vxtest::TempDir tmp;
    const std::string dir = tmp.path();
    vxtest::ScopedCwd cwd{dir};
    platform::Host host;
    platform::ScopedHost scopedHost{host};
    vxtest::ScriptedBackend backend;
};

const char* kUsage = "Usage: Vellox <profileName>\n\nMake sure the file exists or it has the extension of \".zpf\".";

TEST_F(StartUp, TheProfileTestOpensThePathWithZpfInPlaceOfItsLastFourCharacters) {
    write("c/p/of.zpf", "[General]\n");
    // Four characters go and ".zpf" is added, then the file must exist. With a trailing blank,
    // "zpf" and the blank are dropped, so the test looks for "office..zpf"; a closing quotation
    // mark has the same effect.
    struct Case {
        const char* argument;
        bool opens;
        const char* name;
    } cases[] = {
        {"C:\\p\\office.zpf", true, "office"},
        {"C:\\p\\OFFICE.ZPF", true, "OFFICE"},  // the same file, found without regard to case
        {"C:\\p\\office.zpX", true, "office"},  // the extension is replaced, not checked
        {"C:\\p\\office", true, "of"},          // C:\p\of.zpf
        {"C:\\p\\lab", false, ""},              // C:\p.zpf
        {"\"C:\\p\\office.zpf\"", false, ""},   // the quotation marks stay part of the path
        {"C:\\p\\office.zpf ", false, ""},      // so do blanks
        {"C:\\p\\missing.zpf", false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.argument);
        backend.boxes.clear();
        backend.opened.clear();
        // Answers are queued before start, because the message box comes up while InitInstance is
        // running.
        if (!k.opens) backend.answer(ui::IDOK, kUsage);
        // The profile "of" has no output directory: the step window says so.
        if (k.opens && std::strcmp(k.name, "of") == 0) backend.answer(ui::IDOK, ui::formatString(1132));
        Seen seen = start(k.argument);
        EXPECT_EQ(seen.opened, k.opens);
        // The path is kept as typed, even where the file tested was another one: "C:\p\office"
        // stays so although of.zpf was found.
        EXPECT_EQ(theApp().profilePath(), k.argument);
        if (k.opens) {
            // The name follows the argument's spelling, not the file's: OFFICE.ZPF gives "OFFICE"
            // though the file on disk is in lower case.
            EXPECT_EQ(theApp().profileName(), k.name);
            EXPECT_NE(theApp().plan(), nullptr) << "the plan is built whatever the profile holds";
        } else {
            ASSERT_EQ(backend.boxes.size(), 1u);
            EXPECT_EQ(backend.boxes[0].text, kUsage);
            EXPECT_EQ(backend.boxes[0].caption, "Vellox");
            EXPECT_EQ(backend.boxes[0].icon, ui::Icon::Error);
            EXPECT_TRUE(backend.opened.empty()) << "no window is shown";
        }
    }
}

TEST_F(StartUp, ALongProfilePathIsKeptTo259Characters) {
    // A path buffer's 259 characters: the name and the profile test are
    // taken from what is kept, so the ".zpf" past the cut is not seen.
    const std::string argument = "C:\\p\\" + std::string(300, 'x') + ".zpf";
    backend.answer(ui::IDOK, kUsage);
    start(argument);
    EXPECT_EQ(theApp().profilePath(), argument.substr(0, 259));
    // Of the 259 characters kept, "C:\p\" takes 5 and 254 are x; less the last four, 250 remain.
    EXPECT_EQ(theApp().profileName(), std::string(250, 'x'));
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, kUsage);
}

TEST_F(StartUp, TheStepWindowTellsWhetherTheProfileIsUsable) {
    // Complete is 1 but there is no data folder, which brings up the database message instead of
    // the one for an incomplete profile.
    write("c/p/nodata.zpf", "[General]\nComplete=1\n");
    write("c/p/nokey.zpf", "[General]\n");
    fs::create_directories(dir + "/c/data/nokey/Client10");  // ends in 0, not 1
    fs::create_directories(dir + "/c/data/nokey/Server11");
    // A value of 2 is refused like 0, so the test is not simply for a value other than zero.
    write("c/p/two.zpf", "[General]\nComplete=2\n");
    fs::create_directories(dir + "/c/data/two/Client1");
    struct Case {
        const char* argument;
        const char* message;  // null: none
        bool usable;
    } cases[] = {
        {"", nullptr, false},
        {"C:\\p\\office.zpf", nullptr, true},
        {"C:\\p\\draft.zpf", "This profile is not complete.*", false},  // only Server1: the output exists
        {"C:\\p\\two.zpf", "This profile is not complete.*", false},
        {"C:\\p\\nodata.zpf", "This profile database is not complete.*", false},
        {"C:\\p\\nokey.zpf", nullptr, true},  // Server11 ends in 1; no key 209 counts as complete
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.argument);
        backend.boxes.clear();
        // The answer is queued without a text, since the table holds just the beginning of the
        // message; that part is compared below.
        if (k.message) backend.answer(ui::IDOK);
        Seen seen = start(k.argument);
        ASSERT_TRUE(seen.opened);
        EXPECT_EQ(seen.stepsEnabled, k.usable);
        EXPECT_EQ(seen.field, k.usable ? theApp().profileName() : "");
        if (k.message) {
            ASSERT_EQ(backend.boxes.size(), 1u);
            // Drops the closing '*' of the table's text, so a message in this table must end with
            // one.
            std::string prefix(k.message, std::strlen(k.message) - 1);
            EXPECT_EQ(backend.boxes[0].text.substr(0, prefix.size()), prefix);
            EXPECT_EQ(backend.boxes[0].icon, ui::Icon::Error);
        } else {
            EXPECT_TRUE(backend.boxes.empty());
        }
        // At start-up the plan does not depend on the profile being usable: draft and nodata get
        // one while their steps stay disabled. Browsing is stricter, as the tests below show.
        EXPECT_EQ(theApp().plan() != nullptr, k.argument[0] != '\0');
    }
}

TEST_F(StartUp, ExitAsksAndNoKeepsTheWindowOpen) {
    const std::string question = "Are you sure you want to exit the Vellox program?";
    backend.onOpen[308] = [&](ui::Dialog& d) {
        // The answer must be waiting before the click, because the question is asked and answered
        // inside operatorClicked.
        backend.answer(ui::IDNO, question);
        d.operatorClicked(ui::IDCANCEL);
        EXPECT_FALSE(d.isEnding());
        backend.answer(ui::IDYES, question);
        d.operatorClicked(ui::IDCANCEL);
        EXPECT_TRUE(d.isEnding());
    };
    start("C:\\p\\office.zpf");
    // Two clicks, two questions: closing the window in start added no third.
    ASSERT_EQ(backend.boxes.size(), 2u);
    EXPECT_EQ(backend.boxes[0].text, question);
    EXPECT_EQ(backend.boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(backend.boxes[0].buttons, ui::Buttons::YesNo);
}

// A file dialog that changes the working directory to the chosen file's
// folder, as the platform's dialog may, and then gives its answer.
TEST_F(StartUp, BrowseRestoresTheWorkingDirectoryOnEveryWayOut) {
    struct Choice {
        const char* chosen;  // null: cancelled
        const char* message;
        bool usable;
    } choices[] = {
        {nullptr, nullptr, false},
        {"c/p/office.txt", "File \"*/c/p/office.txt\" is not a valid profile.*", false},
        {"c/p/draft.zpf", "This profile is not complete.*", false},
        {"c/p/office.zpf", nullptr, true},
    };
    // The state is recorded after each choice while the window is open, and most of it is checked
    // once start has returned.
    std::vector<std::string> seenDirs;
    std::vector<std::string> fields;
    std::vector<bool> enabled;
    std::vector<const CImagePlan*> plans;
    // Advanced by the file dialog and not by the loop, so the two stay in step as long as one
    // click on Browse asks for one file.
    std::size_t next = 0;
    backend.onOpenFile = [&](const ui::OpenFileRequest&, std::string& chosen) {
        const Choice& c = choices[next++];
        // The directory changes before the answer is given, so the cancelled choice has something
        // to restore too.
        platform::system::setCurrentDirectory(dir + "/c/p");
        if (!c.chosen) return false;
        chosen = dir + "/" + c.chosen;
        return true;
    };
    backend.onOpen[308] = [&](ui::Dialog& d) {
        for (std::size_t i = 0; i < std::size(choices); ++i) {
            backend.boxes.clear();
            if (choices[i].message) backend.answer(ui::IDOK);
            d.operatorClicked(CStepDlg::kBrowse);
            seenDirs.push_back(platform::system::currentDirectory());
            fields.push_back(d.text(CStepDlg::kProfileField));
            enabled.push_back(d.isEnabled(CStepDlg::kStep1));
            plans.push_back(theApp().plan());
            if (choices[i].message) {
                ASSERT_FALSE(backend.boxes.empty()) << i;
                const std::string m(choices[i].message);
                // The text before the first '*' is compared, because the message holds the
                // temporary folder's path. For office.txt that leaves only the opening 'File "'.
                const std::string head = m.substr(0, m.find('*'));
                EXPECT_EQ(backend.boxes[0].text.substr(0, head.size()), head) << backend.boxes[0].text;
                EXPECT_EQ(backend.boxes[0].icon, ui::Icon::Error);
            } else {
                EXPECT_TRUE(backend.boxes.empty()) << i;
            }
        }
    };
    start("");
    // An ASSERT that fails inside the handler leaves the handler, not this test. Without this
    // check the indexing below could run past the end of a shortened list.
    ASSERT_EQ(seenDirs.size(), std::size(choices));
    for (const std::string& d : seenDirs) EXPECT_EQ(d, dir);
    // Cancelled and refused: the state is as before (no profile yet).
    EXPECT_EQ(fields[0], "");
    EXPECT_EQ(plans[0], nullptr);
    EXPECT_EQ(plans[1], nullptr);
    // An incomplete profile becomes current, with the steps disabled and no new plan.
    EXPECT_EQ(fields[2], "");
    EXPECT_FALSE(enabled[2]);
    EXPECT_EQ(plans[2], nullptr);
    // A usable profile: steps, name and a plan for it.
    EXPECT_EQ(fields[3], "office");
    EXPECT_TRUE(enabled[3]);
    EXPECT_NE(plans[3], nullptr);
    // The path is kept in the form the dialog gave it, a host path without a drive letter.
    EXPECT_EQ(theApp().profilePath(), dir + "/c/p/office.zpf");

    ASSERT_FALSE(backend.fileRequests.empty());
    const ui::OpenFileRequest& r = backend.fileRequests[0];
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].first, "Profile Files");
    EXPECT_EQ(r.filters[0].second, "*.ZPF");
    EXPECT_EQ(r.defaultExtension, "zpf");
    // This equals the ProfileDir written in SetUp. The working directory was still the workspace
    // itself when this first request was made.
    EXPECT_EQ(r.initialDirectory, dir + "/c/p");
    EXPECT_TRUE(r.fileMustExist && r.pathMustExist && r.hideReadOnly);
}

TEST_F(StartUp, BrowseToAnIncompleteProfileLeavesThePreviousOneBehind) {
    backend.onOpenFile = [&](const ui::OpenFileRequest&, std::string& chosen) {
        // The file on disk is draft.zpf; the upper case shows that a chosen path is also found
        // without regard to case.
        chosen = dir + "/c/p/DRAFT.ZPF";
        return true;
    };
    const CImagePlan* before = nullptr;
    backend.onOpen[308] = [&](ui::Dialog& d) {
        // Taken inside the handler, because the plan for office is built during start-up, before
        // the window opens.
        before = theApp().plan();
        backend.answer(ui::IDOK, ui::formatString(1131));
        d.operatorClicked(CStepDlg::kBrowse);
        EXPECT_FALSE(d.isEnabled(CStepDlg::kStep4));
        EXPECT_EQ(d.text(CStepDlg::kProfileField), "");
    };
    start("C:\\p\\office.zpf");
    // The name has moved on to the draft while the plan is still the one built for office.
    EXPECT_EQ(theApp().profileName(), "DRAFT");
    EXPECT_EQ(theApp().plan(), before) << "the plan is rebuilt only for a usable profile";
}

}  // namespace

// The build-images window's own logic, without an operator script: the Build
// command's checks (room, registry, a worker that cannot start) and the steps
// of its timer tick, on a workspace of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImagesFixture.h"
#include "common/template/CInfo.h"
#include "platform/profile.h"
#include "tests/support/ScriptedBackend.h"
#include "platform/system.h"
#include "ui/backend.h"
#include "ui/framework.h"
#include "vellox/images/CApThread.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/images/ImageFiles.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/VelloxStrings.h"

using namespace imagestest;

namespace {

// A window whose worker thread cannot be made.
class NoThreadWindow : public CBuildImagesDlg {
public:
    using CBuildImagesDlg::CBuildImagesDlg;
    int workersAsked = 0;

protected:
    std::unique_ptr<CApThread> makeWorker() override {
        ++workersAsked;
        return nullptr;
    }
};

class BuildWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setStringTable(velloxString);
        previous = platform::system::currentDirectory();
        platform::system::setCurrentDirectory(dir.path());
        fs::create_directories(dir / "images");
        writeFile(dir / "dakTPL.ini",
                  "[Directories]\nRootDir=" + dir.path() + "\nImageDir=" + dir.path() + "/images\n");
        writeFile(dir / "client.tpl", "");
        writeFile(dir / "server.tpl", "");
    }
    void TearDown() override { platform::system::setCurrentDirectory(previous); }
    std::string registry() const { return dir / "images/dakQXImg.ini"; }

    TempDir dir;
    fs::path previous;
    vxtest::ScriptedBackend op;
    CInfo client{".\\client.tpl"};
    CInfo server{".\\server.tpl"};
    CImagePlan plan{server, client, ".\\none.zpf", "none"};
};

TEST_F(BuildWindow, WorkerThatCannotStartLeavesBuildAvailable) {
    op.answer(ui::IDOK, kBuildThreadFailedText);
    NoThreadWindow w(nullptr, server, client, plan);
    w.markOpen(true);
    w.onCommand(CBuildImagesDlg::kBuild);
    EXPECT_EQ(w.workersAsked, 1);
    EXPECT_EQ(op.texts(), std::vector<std::string>{kBuildThreadFailedText});
    EXPECT_TRUE(w.isEnabled(CBuildImagesDlg::kBuild));
    EXPECT_FALSE(w.hasTimer(CBuildImagesDlg::kPollTimer));
    EXPECT_FALSE(w.isEnding());
    EXPECT_EQ(w.text(CBuildImagesDlg::kNotice).rfind("To build the images", 0), 0u);
    // A missing registry was made, holding only its empty list.
    EXPECT_EQ(platform::profile::readString(registry(), "ImageDirs", "ImgDirNum"), "0");
    EXPECT_EQ(readFile(registry()).find("ImgDir1"), std::string::npos);
}

// The loop of the leave question delivers the window's keys again: Enter
// (Build) and Esc there start no build that would outlive the window, and
// ask nothing more.
TEST_F(BuildWindow, BuildAndEscWhileTheLeaveQuestionIsOpenStartNothing) {
    for (int answer : {ui::IDNO, ui::IDYES}) {
        SCOPED_TRACE(answer);
        op.boxes.clear();
        NoThreadWindow w(nullptr, server, client, plan);
        w.markOpen(true);
        op.answer(answer, velloxString(1105), [&] {
            w.onCommand(CBuildImagesDlg::kBuild);
            w.onCommand(ui::IDCANCEL);
        });
        w.onCommand(ui::IDCANCEL);
        EXPECT_EQ(w.workersAsked, 0);
        EXPECT_EQ(op.texts(), std::vector<std::string>{velloxString(1105)});
        EXPECT_EQ(w.isEnding(), answer == ui::IDYES);
    }
}

TEST_F(BuildWindow, RegistryStates) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        bool readOnly;
        bool refused;  // message 1101, closed with OK, no worker
    };
    const Case cases[] = {
        {"existing", "[ImageDirs]\r\nImgDirNum=1\r\nImgDir1=office\r\n", false, false},
        {"read-only", "[ImageDirs]\r\nImgDirNum=1\r\nImgDir1=office\r\n", true, true},
        // The image directory may be a share: a registry that is a link out
        // of it would have the build write wherever the link points.
        {"link out of the image directory", "[ImageDirs]\r\nImgDirNum=1\r\nImgDir1=office\r\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(registry());
        if (std::string(c.name).rfind("link", 0) == 0) {
            writeFile(dir / "elsewhere.ini", c.content);
            fs::create_symlink(dir / "elsewhere.ini", registry());
        }
        writeFile(registry(), c.content);
        if (c.readOnly) makeReadOnly(registry());
        op.boxes.clear();
        // Refused: message 1101; otherwise the worker that cannot start.
        op.answer(ui::IDOK, c.refused ? velloxString(1101) : kBuildThreadFailedText);
        NoThreadWindow w(nullptr, server, client, plan);
        w.markOpen(true);
        w.onCommand(CBuildImagesDlg::kBuild);
        EXPECT_EQ(readFile(registry()), c.content) << "the registry is left as it was";
        if (c.refused) {
            EXPECT_EQ(op.texts(), std::vector<std::string>{velloxString(1101)});
            EXPECT_TRUE(w.isEnding());
            EXPECT_EQ(w.result(), ui::IDOK);
            EXPECT_EQ(w.workersAsked, 0);
        } else {
            EXPECT_EQ(w.workersAsked, 1);
        }
        ::chmod(registry().c_str(), 0644);
    }
}

TEST_F(BuildWindow, SpaceShortWritesNothing) {
    NoThreadWindow w(nullptr, server, client, plan);
    w.requiredKB = 1ull << 50;  // far more than any volume
    op.answer(ui::IDOK);
    w.markOpen(true);
    w.onCommand(CBuildImagesDlg::kBuild);
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].text.rfind(ui::formatString(1100, dir.path() + "/images"), 0), 0u) << op.boxes[0].text;
    EXPECT_EQ(w.result(), ui::IDOK);
    EXPECT_EQ(w.workersAsked, 0);
    EXPECT_FALSE(fs::exists(registry()));
}

TEST_F(BuildWindow, TickShowsTheOutcomeOfTheLastImage) {
    struct Case {
        const char* name;
        int done, failed;
        bool fullBarShown;
    };
    const Case cases[] = {
        {"built", 1, 0, true},
        {"failed", 0, 1, false},
        // One image built and the next failed within one tick: the bar is reset at once.
        {"built, then failed", 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBuildImagesDlg w(nullptr, server, client, plan);
        w.setText(CBuildImagesDlg::kTitle, "Some Application");
        w.setProgressRange(CBuildImagesDlg::kProgress, 0, imagefiles::kBarEnd);
        w.setProgressPos(CBuildImagesDlg::kProgress, 1234);
        w.imageDone = c.done;
        w.imageFailed = c.failed;
        op.clearSleeps();
        w.showImageOutcome();
        // The full bar stays a moment on a timer, never by holding the
        // window's thread (which would leave a prompt's OK unanswered).
        EXPECT_EQ(op.sleeps(), std::vector<unsigned>{});
        EXPECT_EQ(w.hasTimer(CBuildImagesDlg::kFullBarTimer), c.fullBarShown);
        if (c.fullBarShown) {
            EXPECT_EQ(w.progressPos(CBuildImagesDlg::kProgress), imagefiles::kBarEnd);
            EXPECT_EQ(w.text(CBuildImagesDlg::kTitle), "Some Application");
            w.onTimer(CBuildImagesDlg::kFullBarTimer);
            EXPECT_FALSE(w.hasTimer(CBuildImagesDlg::kFullBarTimer));
        }
        EXPECT_EQ(w.progressPos(CBuildImagesDlg::kProgress), 0);
        EXPECT_EQ(w.text(CBuildImagesDlg::kTitle), "");
        EXPECT_EQ(w.imageDone.load(), 0);
        EXPECT_EQ(w.imageFailed.load(), 0);
    }
}

TEST_F(BuildWindow, TitleAndBarFollowTheCopier) {
    CBuildImagesDlg w(nullptr, server, client, plan);
    // Nothing is published before copying is set.
    copyText(w.currentTitle, "Microsoft Office 97");
    w.showTitleWhenCopying();
    EXPECT_EQ(w.titleShown.load(), 0);
    EXPECT_EQ(w.text(CBuildImagesDlg::kTitle), "");

    writeFile(dir / "images/Office97/A.CAB", std::string(30000, 'a'));
    writeFile(dir / "images/Office97/SUB/B.CAB", std::string(20999, 'b'));
    copyText(w.progressDir, (dir.path() + "/images\\Office97").c_str());
    w.imageKB = 100;
    w.copying = 1;
    w.showTitleWhenCopying();
    EXPECT_EQ(w.titleShown.load(), 1);
    EXPECT_EQ(w.text(CBuildImagesDlg::kTitle), "Microsoft Office 97");
    EXPECT_EQ(w.control(CBuildImagesDlg::kTitle).fontFace, "System");
    EXPECT_EQ(w.control(CBuildImagesDlg::kTitle).fontPoints, 12);
    // 50,999 bytes are 50 thousands: half of 100 KB is half of 65535.
    w.updateProgressBar();
    EXPECT_EQ(w.progressPos(CBuildImagesDlg::kProgress), 32767);
    // A title already shown is not shown again (nor the bar reset).
    w.showTitleWhenCopying();
    EXPECT_EQ(w.progressPos(CBuildImagesDlg::kProgress), 32767);
}

TEST_F(BuildWindow, CdPromptTurnsCancelAndHelpOff) {
    CBuildImagesDlg w(nullptr, server, client, plan);
    for (int busy : {1, 0, 1}) {
        w.mediaBusy = busy;
        w.followMediaBusy();
        EXPECT_EQ(w.isEnabled(ui::IDCANCEL), busy == 0);
        EXPECT_EQ(w.isEnabled(ui::kHelpCommand), busy == 0);
    }
    // Esc and the close box do nothing while Cancel is off.
    w.markOpen(true);
    w.onCommand(ui::IDCANCEL);
    EXPECT_TRUE(op.boxes.empty());
    EXPECT_FALSE(w.isEnding());
}

}  // namespace

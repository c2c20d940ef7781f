// The dialog framework and its operator-script backend. The control model is
// tested in the process; everything with windows, boxes and workers is played
// from scripts through ui-testprog, a real runner process in a fresh folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/dialog.h"
#include "ui/framework.h"
#include "ui/headless/Player.h"
#include "ui/headless/Script.h"

namespace fs = std::filesystem;
using namespace ui;

namespace {

// ---- the control model ----------------------------------------------------

DialogResource modelResource() {
    // One control of each kind the model tests need: list 5 is sorted and list 6 is not, edit 8
    // has a limit of 4 bytes, and progress bar 9 starts disabled. The tests refer to these ids and
    // to positions in this order, so a control added in the middle shifts the indexes that the
    // order test checks.
    DialogResource r;
    r.id = 50;
    r.caption = "Model";
    // Style and limit default to 0, so a call names them just for the sorted list, the limited
    // edit field and the disabled bar.
    auto add = [&](int id, ControlKind kind, const char* text, unsigned style = 0, int limit = 0) {
        ControlResource c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.style = style;
        c.limit = limit;
        r.controls.push_back(c);
    };
    add(kNoId, ControlKind::Static, "fixed one");
    add(1, ControlKind::DefaultButton, "OK");
    add(kNoId, ControlKind::Group, "frame");
    add(5, ControlKind::ListBox, "", kSorted);
    add(6, ControlKind::ListBox, "");
    add(7, ControlKind::CheckBox, "box");
    add(8, ControlKind::Edit, "", 0, 4);
    add(9, ControlKind::Progress, "", kDisabled);
    return r;
}

// Records each command id instead of acting on it. The override does not call the base class, so a
// click on button 1 leaves a trace in the vector and nothing else happens to the dialog.
class ModelDialog : public Dialog {
public:
    ModelDialog() : Dialog(modelResource()) {}
    std::vector<int> commands;
    void onCommand(int id) override { commands.push_back(id); }
};

TEST(DialogModel, KeepsEveryControlOfTheResourceInOrder) {
    ModelDialog d;
    // Three of the eight entries are a static, a group and a button with and without ids. The two
    // without an id share kNoId in the resource, so they are reached through the key that
    // controlOrder gives for their position. A control that has an id uses that id as its key, as
    // position 1 shows.
    ASSERT_EQ(d.controlOrder().size(), 8u);
    // Controls without an id are kept too, under keys of their own.
    EXPECT_EQ(d.control(d.controlOrder()[0]).res.text, "fixed one");
    EXPECT_EQ(d.control(d.controlOrder()[2]).res.text, "frame");
    EXPECT_EQ(d.control(d.controlOrder()[2]).res.id, kNoId);
    EXPECT_EQ(d.controlOrder()[1], 1);
    EXPECT_FALSE(d.isEnabled(9));
    EXPECT_TRUE(d.isEnabled(7));
}

TEST(DialogModel, SortedListsIgnoreCaseAndKeepTheSelectedEntry) {
    ModelDialog d;
    // "alpha" and "ALPHA" compare equal when case is ignored, and the expected list keeps them in
    // the order they were added. An insertion that put equal entries first would swap them and
    // fail here.
    for (const char* s : {"beta", "Gamma", "alpha", "ALPHA", "delta"}) d.addListItem(5, s);
    EXPECT_EQ(d.listItems(5), (std::vector<std::string>{"alpha", "ALPHA", "beta", "delta", "Gamma"}));
    // The same kind of input goes to the list without kSorted, which has to keep the order of
    // insertion.
    for (const char* s : {"beta", "Gamma", "alpha"}) d.addListItem(6, s);
    EXPECT_EQ(d.listItems(6), (std::vector<std::string>{"beta", "Gamma", "alpha"}));

    d.setListSelection(5, 2);  // "beta"
    // "Aardvark" sorts to the front and moves "beta" from index 2 to index 3. The selection has to
    // move with its entry: an index left at 2 would now name "ALPHA".
    d.addListItem(5, "Aardvark");
    EXPECT_EQ(d.listText(5), "beta");
    EXPECT_EQ(d.text(5), "beta");
    // An index past the end clears the selection instead of being clamped to the last entry; the
    // index then reads -1 and the text is empty.
    d.setListSelection(5, 99);
    EXPECT_EQ(d.listSelection(5), -1);
    EXPECT_EQ(d.listText(5), "");
    // A valid selection is made first, so that the -1 after the reset comes from resetList and not
    // from the out-of-range call above.
    d.setListSelection(5, 0);
    d.resetList(5);
    EXPECT_TRUE(d.listItems(5).empty());
    EXPECT_EQ(d.listSelection(5), -1);
}

TEST(DialogModel, OperatorInputTogglesCheckBoxesAndKeepsEditLimits) {
    ModelDialog d;
    // A click on a check box flips its state and still reports a command, which is why 7 appears
    // twice in the recorded commands. Button 1 reports its command too, but gains no checked
    // state.
    d.operatorClicked(7);
    EXPECT_TRUE(d.isChecked(7));
    d.operatorClicked(7);
    EXPECT_FALSE(d.isChecked(7));
    d.operatorClicked(1);
    EXPECT_FALSE(d.isChecked(1));
    EXPECT_EQ(d.commands, (std::vector<int>{7, 7, 1}));
    d.operatorTyped(8, "abcdefg");
    EXPECT_EQ(d.text(8), "abcd");
    // Typing replaces the whole text. Were it appended to "abcd", the field would already be full
    // and "xy" would be lost.
    d.operatorTyped(8, "xy");
    EXPECT_EQ(d.text(8), "xy");
    // A line break, a tab or another control character pasted in is dropped
    // before the limit counts, so the field holds one line.
    d.operatorTyped(8, "E\nv\ri\tl\x7f!");
    // Without the control characters the input is "Evil!", five bytes, and the limit of 4 then
    // drops the exclamation mark. Counting the limit first would have kept "E", "v" and two
    // control characters.
    EXPECT_EQ(d.text(8), "Evil");
}

// The limit counts bytes (the value's buffer size) and a field is cut after
// the last whole UTF-8 character that fits; bytes that start no whole
// character are kept one by one, as they come.
TEST(DialogModel, EditLimitsCutAfterTheLastWholeCharacter) {
    // Each row is typed into edit field 8, whose limit is 4 bytes. For example "ab" plus a 3-byte
    // character needs 5 bytes, so the character is dropped whole and 2 bytes remain, while "a"
    // plus the same character is exactly 4 and stays.
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"abcd", "abcd"},                              // ASCII at the limit
        {"abcde", "abcd"},                             // ASCII one past
        {"ab\xC3\xBC", "ab\xC3\xBC"},                  // a 2-byte character ending at the limit
        {"abc\xC3\xBC", "abc"},                        // a 2-byte character straddling it
        {"ab\xE2\x82\xAC", "ab"},                      // a 3-byte character straddling it
        {"a\xE2\x82\xAC!", "a\xE2\x82\xAC"},           // a 3-byte character ending at it
        {"a\xF0\x9F\x98\x80", "a"},                    // a 4-byte character straddling it
        {"abc\xC3x", "abc\xC3"},                       // a lead byte without its continuation
        {"a\xE2\x82", "a\xE2\x82"},                    // a sequence cut short before the limit
        {"\x80\x80\x80\x80\x80", "\x80\x80\x80\x80"},  // stray continuation bytes
        {"\xFF\xFE\xC3\xBC", "\xFF\xFE\xC3\xBC"},      // bytes that are never UTF-8
    };
    for (const auto& c : cases) {
        // A new dialog for each row keeps text left by the row before from hiding a field that was
        // not updated.
        ModelDialog d;
        d.operatorTyped(8, c.typed);
        // PrintToString escapes the bytes that are not printable, so a failing row can be read in
        // the test log.
        EXPECT_EQ(d.text(8), c.kept) << "typed " << testing::PrintToString(std::string(c.typed));
    }
}

TEST(DialogModel, ProgressStaysInsideItsRange) {
    ModelDialog d;
    d.setProgressRange(9, 0, 48);
    // A position beyond the upper end becomes 48 and is not refused or wrapped. The relative step
    // of -100 below is held at the lower end in the same way.
    d.setProgressPos(9, 70000);
    EXPECT_EQ(d.progressPos(9), 48);
    d.advanceProgress(9, -100);
    EXPECT_EQ(d.progressPos(9), 0);
    // Counting goes on from the clamped 0, not from an unclamped -52, so two steps of 5 give 10.
    d.advanceProgress(9, 5);
    d.advanceProgress(9, 5);
    EXPECT_EQ(d.progressPos(9), 10);
    // Narrowing the range also pulls in a position that is already set: 10 becomes 4 without
    // another call to set it.
    d.setProgressRange(9, 0, 4);
    EXPECT_EQ(d.progressPos(9), 4);
}

// Counts calls of onHelp and leaves onCommand to the base class, so the test can show that the
// base turns the help command into onHelp.
class AboutDialog : public Dialog {
public:
    AboutDialog() : Dialog(modelResource()) {}
    int helps = 0;
    void onHelp() override { ++helps; }
};

TEST(DialogModel, SystemCommandsOpenAboutOnlyForCommandSixteen) {
    AboutDialog d;
    int abouts = 0;
    Dialog* from = nullptr;
    // The handler is shared by the whole process and captures locals of this test by reference. It
    // has to be cleared before the test returns, or a later About command would write to variables
    // that no longer exist.
    setAboutHandler([&](Dialog& f) {
        ++abouts;
        from = &f;
    });
    d.onSysCommand(16);
    // 16 | 0xF is 31, and with the low four bits masked off it is 16 again, so it counts as a
    // second About. The next two values, 32 and 0xF060, keep other values under the same mask and
    // must not reach the handler.
    d.onSysCommand(16 | 0xF);  // the low four bits belong to the platform
    d.onSysCommand(32);
    d.onSysCommand(0xF060);
    setAboutHandler({});
    EXPECT_EQ(abouts, 2);
    // The handler receives the dialog that got the command, which a real handler needs as the
    // owner of its About window.
    EXPECT_EQ(from, &d);
    d.onCommand(kHelpCommand);
    EXPECT_EQ(d.helps, 1);
}

// A window that opens its child only after some real time in which nothing
// shows (a program running, a copy): its timer ticks but changes nothing.
class LateOpener : public Dialog {
public:
    LateOpener() : Dialog(modelResource()) {}
    bool onInitDialog() override {
        setTimer(1, 100);
        // The clock is read from steady_clock, so the delay is measured in real time and does not
        // depend on how fast the framework runs its timers.
        start_ = std::chrono::steady_clock::now();
        return true;
    }
    void onTimer(int) override {
        if (std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(400)) return;
        // The timer is stopped before the child opens. A tick delivered while doModal is still
        // running would find the 400 ms passed as well and open a second child.
        killTimer(1);
        DialogResource r = modelResource();
        // The child takes id 51 so that the script can tell it from its parent, which is built
        // from the same resource with id 50.
        r.id = 51;
        Dialog child(r, this);
        childResult = child.doModal();
        // The parent closes itself once the child is done, so the script needs no step for window
        // 50.
        endDialog(IDOK);
    }
    int childResult = 0;

private:
    std::chrono::steady_clock::time_point start_;
};

// An expectation waits for its window like any other step: the short limit
// of an expectation that does not match counts only once its window is open.
TEST(Player, ExpectationOnAWindowThatIsNotOpenYetWaitsForIt) {
    // Both steps name window 51, which does not exist when play begins: its parent needs at least
    // 400 ms to open it. The expected text of edit field 8 is empty, which is how the resource
    // creates it.
    headless::Script script;
    headless::ParseError error;
    ASSERT_TRUE(headless::parseScript("window 51 : expect 8 \"\"\nwindow 51 : click 1\n", script, error));
    // The transcript goes to standard output, where a failed run leaves its error line.
    headless::Player player(std::move(script), std::cout);
    // The last value is the short limit for an expectation that does not match. At 0.05 it is far
    // below the 400 ms before the window opens, so a limit counted from the start of the step
    // would fail this test.
    player.setPatience(30.0, 30.0, 0.05);
    // The backend is installed as a plain pointer to a local object. It has to be in place before
    // doModal and be removed again before the player goes out of scope, or later dialogs would use
    // a dead object.
    installBackend(&player);
    LateOpener w;
    EXPECT_EQ(w.doModal(), IDOK);
    EXPECT_EQ(w.childResult, IDOK);
    EXPECT_EQ(player.finish(0), 0);
    installBackend(nullptr);
}

// Each placeholder is replaced at its first occurrence, so a second %1 stays in the text. An
// argument that itself contains "%2" is copied as it is, which rules out formatting in two passes
// over the result. A lone percent sign and an unknown placeholder such as %3 are left alone.
TEST(Strings, FormatReplacesBothPlaceholdersOnce) {
    struct Case {
        const char* text;
        const char* a1;
        const char* a2;
        const char* expected;
    } cases[] = {
        {"File \"%1\" is not valid.", "a.txt", "", "File \"a.txt\" is not valid."},
        {"You need %1 MB; you have only %2 MB.\n", "976", "700", "You need 976 MB; you have only 700 MB.\n"},
        {"%2 before %1, %1 again", "one", "two", "two before one, one again"},
        {"no placeholder", "x", "y", "no placeholder"},
        {"%1", "%2", "never", "%2"},  // an argument is not formatted again
        {"100% and %3 and %", "a", "b", "100% and %3 and %"},
        {"client %1", "", "", "client "},
    };
    for (const Case& c : cases) EXPECT_EQ(formatText(c.text, c.a1, c.a2), c.expected) << c.text;

    // The table answers one id and gives an empty string for any other, so loadString(8) shows
    // that an unknown id yields empty text. It is reset at the end because the table is shared by
    // the process.
    setStringTable([](unsigned id) { return id == 7 ? std::string("seven %1") : std::string(); });
    EXPECT_EQ(formatString(7, "x"), "seven x");
    EXPECT_EQ(loadString(8), "");
    setStringTable({});
}

TEST(Script, PatternsMatchStarsAndEscapedStars) {
    // The pattern goes through the real script parser as the text of a message step, so the
    // escapes are tested together with the matching. With at(0), a script that failed to parse
    // ends the test with an exception instead of reading past the empty list of steps.
    auto pattern = [](const std::string& quoted) {
        headless::Script s;
        headless::ParseError e;
        EXPECT_TRUE(headless::parseScript("message " + quoted + " : ok\n", s, e)) << e.what;
        return s.steps.at(0).message;
    };
    // A pattern has to cover the whole text. For "a*b*c" against "abxbc" the first star takes
    // nothing and the second takes "xb"; with "abxbd" no division ends in "c". A star may match
    // nothing at all, as the last row shows, and an escaped star stands for itself, so "axb" is
    // refused.
    struct Case {
        const char* quoted;
        const char* text;
        bool match;
    } cases[] = {
        {R"("Are you sure*")", "Are you sure you want to exit the Vellox program?", true},
        {R"("Are you sure*")", "Are you", false},
        {R"("*\"Windows 95*")", "Insert the CD titled \"Windows 95 CD\" into drive D:", true},
        {R"("a\*b")", "a*b", true},
        {R"("a\*b")", "axb", false},
        {R"("a*b*c")", "abxbc", true},
        {R"("a*b*c")", "abxbd", false},
        {R"("line\none")", "line\none", true},
        {R"("back\\slash")", "back\\slash", true},
        {R"("")", "", true},
        {R"("*")", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(pattern(c.quoted).matches(c.text), c.match) << c.quoted << " ~ " << c.text;
}

// ---- played from scripts ----------------------------------------------------

struct Outcome {
    // Stays -1 until a run has filled it in, a value that no finished process can produce here.
    int status = -1;
    std::string out, err;
    double seconds = 0;
    // Splits the transcript at line breaks. The break after the last line adds no empty entry, so
    // back() is the last line the runner wrote.
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
    // Compares whole lines. A text that is just part of a transcript line does not count as found.
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
};

// Lets a failed assertion print the status, the transcript and the error output together by
// streaming the outcome.
std::ostream& operator<<(std::ostream& o, const Outcome& r) {
    return o << "status " << r.status << "\n--- transcript\n" << r.out << "--- stderr\n" << r.err;
}

class Played : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder distinct for tests that run at the same
        // time in separate processes. Removing it first clears what an aborted run with the same
        // process id may have left.
        dir_ = fs::temp_directory_path() / ("ui_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((dir_ / rel).parent_path());
        // Binary mode writes the bytes as given. The stream is a temporary, so the file is closed
        // and complete before a child process can read it.
        std::ofstream(dir_ / rel, std::ios::binary) << text;
    }

    // Runs ui-testprog on the script (a file in the folder) with the case.
    Outcome play(const std::string& script, const std::string& job) {
        put("test.ops", script);
        return runIn({std::string(VX_BIN_DIR) + "/ui-testprog", (dir_ / "test.ops").string(), job});
    }

    // Runs a program to its end with the test folder as its working directory, which is why
    // relative paths in scripts and in the drive file refer to files made with put. Both output
    // streams go to files there and are read back after the wait.
    Outcome runIn(const std::vector<std::string>& args) {
        Outcome r;
        fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit, so it neither runs the exit handlers of the test
            // process nor flushes its buffers a second time. Status 127 reports that the folder
            // could not be entered or the program could not be started.
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            std::vector<char*> argv;
            // execv takes pointers to non-const characters, hence the cast. The strings belong to
            // args and stay alive until the new program replaces this one; the null pointer added
            // after them ends the list.
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A normal exit gives its own code. Death by a signal gives 128 plus the signal number, so
        // signal 11 reads as 139 and cannot be taken for the 0, 1 or 2 that the runner returns.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::ifstream a(out), b(err);
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        r.out = sa.str();
        r.err = sb.str();
        // The runner is built with the sanitizers of the tests: none may speak.
        for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_EQ(r.err.find(report), std::string::npos) << r;
        return r;
    }

    fs::path dir_;
};

// Closes the test window and confirms its question. The program's own result is then 3, which
// appears in the transcript as "exit 3", while the runner still ends with status 0 because the
// script was played to its end.
const char* const kLeave = "window 100 : close\nmessage \"Leave?\" : yes\n";

TEST_F(Played, TranscriptShowsWindowsBoxesAndActionsInOrder) {
    Outcome r = play(R"(# a comment, then a blank line

window 100 : expect 14 "Ready"
window 100 : expect 24 disabled
window 100 : expect 10 unchecked
window 100 : click 20
message "Ask?" : yes
window 100 : expect 14 "yes"
window 100 : type 11 "abcdefgh"
window 100 : expect 11 "abcde"
window 100 : select 12 "alpha"
window 100 : expect 12 "alpha"
window 100 : click 10
window 100 : expect 10 checked
window 100 : click 57670
window 100 : click 2
message "Leave?" : no
window 100 : close
message "Leave?" : yes
)",
                     "plain");
    ASSERT_EQ(r.status, 0) << r;
    // Expect steps leave no line of their own; operator actions, boxes and answers do. The typed
    // text is shown in full although the field keeps five bytes, and controls without an id print
    // as -1. The help line for quitting comes from the window's onDestroy and stands before the
    // close line.
    const std::vector<std::string> expected = {
        R"(open 100 "Test window")",
        R"(  control 1 default-button "&OK" enabled)",
        R"(  control 2 button "Cancel" enabled)",
        R"(  control 57670 button "&Help" enabled)",
        R"(  control -1 group "Frame \"one\"" enabled)",
        R"(  control 10 checkbox "&Check" enabled)",
        R"(  control 11 edit "" enabled)",
        R"(  control 12 list "" enabled items=["Alpha","alpha","beta","gamma"] selected="")",
        R"(  control 13 progress "Progress1" enabled range=0..48 pos=0)",
        R"(  control 14 static "Ready" enabled)",
        R"(  control -1 static "128" enabled)",
        R"(  control 20 button "&Ask" enabled)",
        R"(  control 21 button "&Unowned" enabled)",
        R"(  control 22 button "&Start" enabled)",
        R"(  control 23 button "S&top" enabled)",
        R"(  control 24 button "Off" disabled)",
        R"(  control 25 button "&Browse..." enabled)",
        R"(  control 26 button "&Run" enabled)",
        R"(  control 27 button "&Drive" enabled)",
        R"(do 100 click 20)",
        R"(message "Test" exclamation yesno "Ask?")",
        R"(answer yes)",
        R"(do 100 type 11 "abcdefgh")",
        R"(do 100 select 12 "alpha")",
        R"(do 100 click 10)",
        R"(do 100 click 57670)",
        R"(help 100 ".\\rezazor.hlp")",
        R"(do 100 click 2)",
        R"(message "Test" none yesno "Leave?")",
        R"(answer no)",
        R"(do 100 close)",
        R"(message "Test" none yesno "Leave?")",
        R"(answer yes)",
        R"(help quit)",
        R"(close 100 cancel)",
        R"(exit 3)",
    };
    EXPECT_EQ(r.lines(), expected) << r;
}

TEST_F(Played, ParentOfAnOpenChildCannotBeActedOn) {
    // The About window is owned by window 100, which is therefore disabled while it is open. The
    // third step fails for that reason, and the error names the window that was met instead.
    Outcome r = play("window 100 : about\nwindow 101 : expect 1 \"OK\"\nwindow 100 : click 10\n", "plain");
    ASSERT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.has(R"(do 100 about)")) << r;
    EXPECT_TRUE(r.has(R"(open 101 "About the test")")) << r;
    EXPECT_EQ(r.lines().back(), R"(error 3 "expected window 100, met window 101")") << r;
}

TEST_F(Played, WorkerPromptIsAnsweredAndPostedProgressArrives) {
    // The worker posts 48 single advances before it asks, and the closing box reports the bar's
    // position. A lost advance would show as a number below 48.
    Outcome r = play(
        "window 100 : click 22\n"
        "message \"Worker asks\" : yes\n"
        "message \"The worker said yes at 48.\" : ok\n",
        "prompt");
    ASSERT_EQ(r.status, 0) << r;
    auto l = r.lines();
    // The comparison below starts seven lines before the end, so a shorter transcript has to stop
    // the test here.
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(
        std::vector<std::string>(l.end() - 7, l.end()),
        (std::vector<std::string>{R"(do 100 click 22)", R"(message "Test" exclamation yesno "Worker asks")",
                                  R"(answer yes)", R"(message "Tester" information ok "The worker said yes at 48.")",
                                  R"(answer ok)", R"(close 100 ok)", R"(exit 0)"}))
        << r;
}

TEST_F(Played, WaitForWorkerServesItsPrompt) {
    // The interface thread is inside waitForWorker while the worker waits for an answer to its
    // box. A wait that did not show the box would leave both threads waiting for each other.
    Outcome r = play("window 100 : click 22\nmessage \"Worker asks\" : no\nwindow 100 : expect 14 \"served no\"\n" +
                         std::string(kLeave),
                     "serve");
    EXPECT_EQ(r.status, 0) << r;
}

TEST_F(Played, StopConfirmedWhileTheWorkersPromptIsOpenDoesNotDeadlock) {
    // The stop button opens a second box over the worker's prompt. After "yes" the window waits
    // for the worker, which cannot end before its own prompt is answered, so that answer has to be
    // served during the wait.
    Outcome r = play(R"(window 100 : click 22
# the worker's prompt has no owner: the window stays usable behind it
window 100 : wait
window 100 : click 23
message "Really stop?" : yes
message "Insert the medium" : cancel
window 100 : expect 14 "stopped"
)" + std::string(kLeave),
                     "stop");
    ASSERT_EQ(r.status, 0) << r;
    auto l = r.lines();
    // Gives the index of the first line equal to the text, or the number of lines if there is
    // none. The comparisons below use it to check order, which the exit status alone does not
    // show.
    auto at = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) - l.begin(); };
    // The prompt was open before Stop and answered after the stop was confirmed.
    EXPECT_LT(at(R"(message "Test" none retrycancel "Insert the medium")"), at("do 100 click 23")) << r;
    EXPECT_LT(at(R"(message "Test" exclamation yesno "Really stop?")"), at("answer cancel")) << r;
}

TEST_F(Played, PostingProgressNeverWaitsForTheInterfaceThread) {
    Outcome r =
        play("window 100 : click 22\nwindow 100 : expect 14 \"worker ended alone\"\n" + std::string(kLeave), "flood");
    EXPECT_EQ(r.status, 0) << r;
}

TEST_F(Played, UnownedBoxLeavesItsWindowUsable) {
    // The check box is clicked while the box is still open. The handler that opened the box has
    // not returned yet, so its note changes after the answer and not before.
    Outcome r = play(R"(window 100 : click 21
window 100 : click 10
window 100 : expect 10 checked
message "Unowned note" : ok
window 100 : expect 14 "unowned answered"
)" + std::string(kLeave),
                     "plain");
    EXPECT_EQ(r.status, 0) << r;
}

TEST_F(Played, WindowOpenedByAWorkerRunsOnTheInterfaceThread) {
    // Window 200 has no owner, so the check box of window 100 can still be clicked between two
    // steps on the prompt. This job posts no progress, hence the "at 0" in the closing box.
    Outcome r = play(R"(window 100 : click 22
window 200 : expect 2 "Cancel"
window 100 : click 10
window 200 : click 1
message "The worker said yes at 0." : ok
)",
                     "dialog");
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has(R"(open 200 "Worker prompt")")) << r;
    EXPECT_TRUE(r.has(R"(close 200 ok)")) << r;
}

TEST_F(Played, FileDialogsFromWindowAndWorker) {
    // The script's paths are relative to the test folder, and choosing a file needs its folder to
    // exist. The first choice leaves out the extension: "sub/x" becomes "sub/x.zpf" through the
    // default extension of the request.
    put("sub/x.zpf", "");
    put("media/hard.bin", "");
    Outcome r = play(R"(window 100 : click 25
file : choose "sub/x"
window 100 : expect 14 "/*/sub/x.zpf"
window 100 : click 25
file : cancel
window 100 : expect 14 "cancelled"
window 100 : click 22
file : choose "media/hard.bin"
message "The worker said yes at 0." : ok
)",
                     "file");
    ASSERT_EQ(r.status, 0) << r;
    // The title "Open" is what appears when a request sets none, as with the Browse button. The
    // worker's request further down sets a title but no folder, so its dir is empty.
    EXPECT_TRUE(r.has(R"(file "Open" filter="Profile Files|*.ZPF" dir="corvane\\profiles")")) << r;
    EXPECT_TRUE(r.has(R"(choose "sub/x")")) << r;
    EXPECT_TRUE(r.has(R"(answer cancel)")) << r;
    EXPECT_TRUE(r.has(R"(file "Choose the hard file" filter="All Files|*.*" dir="")")) << r;
}

TEST_F(Played, MediaProgramsAndAbout) {
    // The drive file gives D a folder drive with nothing in it. The insert step supplies the
    // folder and eject takes it away, and the Drive button writes the current target to the note
    // after each of them.
    put("vellox-drives.ini", "[Drives]\nD=cdrom-dir:\n");
    put("media/cd1/tag.txt", "x");
    Outcome r = play(R"(insert D: "media/cd1"
window 100 : click 27
window 100 : expect 14 "/*/media/cd1"
eject D:
window 100 : click 27
window 100 : expect 14 ""
window 100 : click 26
window 100 : about
window 101 : click 1
)" + std::string(kLeave),
                     "plain");
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has(R"(insert D: "media/cd1")")) << r;
    EXPECT_TRUE(r.has(R"(eject D:)")) << r;
    // The argument "a b" has to arrive as one element of the list, not be split at its space.
    EXPECT_TRUE(r.has(R"(start wait ["/bin/true","a b"])")) << r;
    EXPECT_TRUE(r.has(R"(close 101 ok)")) << r;
}

TEST_F(Played, FastClockRunsTenTicksOfThreeSecondsWellUnderASecond) {
    // Ten ticks of 3000 ms are 30 seconds of framework time. The bound of one second covers the
    // whole process, start included, so the clock has to run more than thirty times as fast. The
    // window closes itself at the tenth tick.
    Outcome r = play("window 100 : wait\n", "ticks");
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("do 100 wait")) << r;
    EXPECT_TRUE(r.has("close 100 ok")) << r;
    EXPECT_LT(r.seconds, 1.0) << r;
}

// Where the script and the program part ways: the runner stops with an error
// line naming the script line, and status 1.
TEST_F(Played, MismatchesEndWithAnErrorLine) {
    // The number after "error" is the script line of the step that failed, counted from 1. If the
    // script ends too early, it is the line after the last step: a script of one line gives 2. One
    // expected text contains a bracket followed by a quote, which would end a plain raw string, so
    // it uses a delimiter of its own.
    struct Case {
        const char* job;
        std::string script;
        std::string lastLine;
    } cases[] = {
        {"plain", "window 100 : click 20\nwindow 100 : click 10\n",
         R"(error 2 "window 100 is disabled by message \"Ask?\"")"},
        // The wait is taken before the worker's box, however fast the worker asks.
        {"owned", "window 100 : click 22\nwindow 100 : wait\nwindow 100 : click 10\n",
         R"(error 3 "window 100 is disabled by message \"Owned by the window\"")"},
        {"plain", "window 100 : click 20\nmessage \"Other\" : ok\n",
         R"(error 2 "expected message \"Other\", met message \"Ask?\"")"},
        {"plain", "window 100 : click 20\nmessage \"Ask?\" : ok\n", R"~(error 2 "the box has no ok button (yesno)")~"},
        {"plain", "window 100 : click 24\n", R"(error 1 "control 24 of window 100 is disabled")"},
        {"plain", "window 100 : type 14 \"x\"\n", R"(error 1 "control 14 of window 100 is not an edit field")"},
        {"plain", "window 100 : select 12 \"zeta\"\n",
         R"(error 1 "list 12 has no entry \"zeta\"; it holds [\"Alpha\",\"alpha\",\"beta\",\"gamma\"]")"},
        {"plain", "window 100 : click 99\n", R"(error 1 "window 100 has no control 99")"},
        {"plain", "window 100 : expect 14 \"Busy\"\n", R"(error 1 "window 100 : expect 14 \"Busy\": found \"Ready\"")"},
        {"plain", "window 555 : click 1\n", R"(error 1 "expected window 555, met window 100")"},
        {"plain", "window 100 : expect 14 \"Ready\"\n",
         R"(error 2 "the script ended, but window 100 waits for the operator")"},
        {"ticks", "window 100 : wait\nwindow 100 : click 1\n",
         R"(error 2 "the program ended before the script: window 100 : click 1")"},
        {"plain", "window 100 : click 25\nfile : choose \"nothing/here.zpf\"\n",
         R"(error 2 "the folder of \"nothing/here.zpf\" does not exist")"},
    };
    for (const Case& c : cases) {
        Outcome r = play(c.script, c.job);
        EXPECT_EQ(r.status, 1) << c.script << r;
        // Stops before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(r.lines().empty()) << c.script;
        EXPECT_EQ(r.lines().back(), c.lastLine) << c.script << r;
    }
}

TEST_F(Played, ScriptsThatCannotBeReadOrParsedGiveStatusTwo) {
    struct Case {
        std::string script;
        std::string lastLine;
    } cases[] = {
        {"window x : click 1\n", R"(error 1 "window needs a dialog id")"},
        {"# note\n\nwindow 100 : jump 3\n", R"(error 3 "unknown window action jump")"},
        {"message \"abc : ok\n", R"(error 1 "a quoted text is not closed")"},
        {"message \"a\\q\" : ok\n", R"(error 1 "unknown escape \\q")"},
        {"message \"a\" : maybe\n", R"(error 1 "a message is answered with ok, cancel, yes, no or retry")"},
        {"window 100 click 1\n", R"(error 1 "a colon must follow what the operator faces")"},
        {"window 100 : click\n", R"(error 1 "click needs a control id")"},
        {"insert D \"x\"\n", R"(error 1 "insert needs a drive and a quoted path: insert D: \"PATH\"")"},
        {"new-image A: x.img\n",
         R"(error 1 "new-image needs a diskette drive and a quoted path: new-image A: \"PATH\"")"},
        {"frobnicate\n", R"(error 1 "a step begins with window, message, file, insert, eject or new-image")"},
    };
    for (const Case& c : cases) {
        Outcome r = play(c.script, "plain");
        EXPECT_EQ(r.status, 2) << c.script << r;
        // The whole output has to be the error line. An "open" line before it would mean that the
        // program had started before the script was parsed to its end.
        EXPECT_EQ(r.out, c.lastLine + "\n") << c.script << r;
    }
    // A script file that does not exist gives the same status as one with a syntax error, which
    // sets both apart from the 1 of a script that went wrong during play.
    Outcome missing = runIn({std::string(VX_BIN_DIR) + "/ui-testprog", (dir_ / "no-such.ops").string(), "plain"});
    EXPECT_EQ(missing.status, 2) << missing;
}

// --help and --version answer before any script is looked for; a script of
// that name is still played as ./--help, and later words stay argument text.
TEST_F(Played, HelpAndVersionAreTheFirstArgumentOnly) {
    const std::string prog = std::string(VX_BIN_DIR) + "/ui-testprog";
    Outcome help = runIn({prog, "--help"});
    EXPECT_EQ(help.status, 0) << help;
    // rfind with start position 0 can match at the beginning and nowhere else, so this tests a
    // prefix.
    EXPECT_EQ(help.out.rfind("usage: ui-testprog SCRIPT [ARG ...]\n", 0), 0u) << help;
    EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << help;

    Outcome version = runIn({prog, "--version", "plain"});
    EXPECT_EQ(version.status, 0) << version;
    EXPECT_EQ(version.out, std::string("ui-testprog ") + VX_VERSION + "\n") << version;

    // The script is found by its relative name because runIn changes into the test folder first.
    // Reaching "exit 3" shows that the window ran and was left through its question, so the
    // trailing --version was not taken as an option.
    put("--help", kLeave);
    Outcome script = runIn({prog, "./--help", "plain", "--version"});
    EXPECT_EQ(script.status, 0) << script;
    EXPECT_TRUE(script.has("exit 3")) << script;
}

// The scenario runner, with ui-testprog standing in for vellox-play (it takes
// the argument text as its case).
TEST_F(Played, ScenarioRunnerComparesStatusChecksAndGreps) {
    fs::create_directories(dir_ / "bin");
    // The scenario runner gets this bin folder as an argument and looks for vellox-play there, so
    // the link lets the real shell script run against the small test program.
    fs::create_symlink(fs::path(VX_BIN_DIR) / "ui-testprog", dir_ / "bin" / "vellox-play");
    struct Case {
        std::string ops;
        int status;
        std::string said;
    } cases[] = {
        {"#! args: plain\n#! setup: echo made > made.txt\n#! check: test -f made.txt && test -f client.tpl\n"
         "#! grep: ^open 100 \"Test window\"$\n#! grep: ^exit 3$\n" +
             std::string(kLeave),
         0, "scenario passed"},
        // Header lines are lines of the script too.
        {"#! args: plain\n#! exit: 1\n#! grep: ^error 4 \"control 24 \nwindow 100 : click 24\n", 0, "scenario passed"},
        {"#! args: plain\n#! grep: ^never$\n" + std::string(kLeave), 1, "no transcript line matches: ^never$"},
        {"#! args: plain\n#! check: test -f nothing.txt\n" + std::string(kLeave), 1, "check failed"},
        {"#! args: plain\nwindow 100 : click 24\n", 1, "vellox-play exited with 1, expected 0"},
        {"#! args: plain\n#! setup: false\n" + std::string(kLeave), 1, "setup failed: false"},
    };
    for (const Case& c : cases) {
        // Overwrites the scenario of the row before. Files made by a setup line stay in the test
        // folder until the test ends.
        put("scenario.ops", c.ops);
        Outcome r = runIn({"/bin/bash", std::string(VX_SOURCE_DIR) + "/tests/scenarios/run-scenario",
                           (dir_ / "scenario.ops").string(), (dir_ / "bin").string(), VX_SOURCE_DIR});
        EXPECT_EQ(r.status, c.status) << c.ops << r;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.ops << r;
        // A failure after the program ran shows the transcript.
        if (c.status != 0 && c.said.find("setup") == std::string::npos) {
            // A setup that fails stops the run before the program starts, so those rows have no
            // transcript to look for.
            EXPECT_NE(r.out.find("--- transcript\nopen 100"), std::string::npos) << r;
        }
    }
}

}  // namespace

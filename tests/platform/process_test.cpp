/*
 * Runs small shell scripts through the process functions and judges them by exit status, by
 * captured output and by the files the scripts leave in a temporary folder. The fixture installs a
 * host whose onStart callback records the reported starts, so a test can also check what was
 * launched and whether it was waited for or given a console. Programs that are not waited for are
 * followed by polling for their files. Several tests change PATH or other environment variables,
 * which belong to the whole process, and put them back or unset them at the end.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/host.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Writes a shell script and makes it executable. The #! line decides how the file is run, so a
// script may be called zoffer.exe. Tests that need a file which cannot be run use writeFile alone.
void script(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// Children of this process that have ended and not been reaped.
int zombieChildren() {
    int n = 0;
    DIR* d = ::opendir("/proc");
    // If /proc cannot be opened, d is null and the loop ends at once with a count of 0.
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
        // The second field of a stat line is the program's name in parentheses, and the name may
        // itself hold blanks or a ')'. Reading on from the last ')' is therefore the sure way: in
        // "12 (a) b) Z 7" the state is Z and the parent 7. Entries that are not processes give no
        // such line and are skipped.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z')
            ++n;
    }
    if (d) ::closedir(d);
    return n;
}

// Polls for up to 500 * 10 ms = 5 seconds. Existence alone is not enough, because the shell
// creates the file of a redirection before the command writes to it.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (vxtest::fs::exists(path) && !readFile(path).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Process : public ::testing::Test {
protected:
    void SetUp() override {
        // Reports are appended in the order of the starts. The callback holds this, so it must not
        // be called after the fixture is gone.
        host.onStart = [this](const StartedProgram& p) { started.push_back(p); };
    }
    TempDir dir;
    Host host;
    ScopedHost scoped{host};
    std::vector<StartedProgram> started;
};

TEST_F(Process, WaitsAndReportsTheExitCode) {
    // The script writes its arguments one to a line into a log beside itself, then ends with a
    // status that is neither success nor a usual failure, so 3 can only have come from its own
    // exit.
    script(dir / "zoffer.exe", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/zoffer.log\"\nexit 3\n");
    vxtest::ScopedCwd cwd(dir.path());
    int code = -1;
    // Arguments that would change if a shell or a path conversion came between: a blank inside, a
    // DOS path, an empty string and shell characters. Only the program name is a DOS path to be
    // resolved, and against the working directory, which is why the test moves there.
    std::vector<std::string> argv = {".\\zoffer.exe", "a b", "C:\\x\\y", "", "$HOME;rm"};
    ASSERT_TRUE(process::start(argv, true, &code));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(readFile(dir / "zoffer.log"), "a b\nC:\\x\\y\n\n$HOME;rm\n") << "arguments reach it untouched";
    ASSERT_EQ(started.size(), 1u);
    // The observer is given the arguments as the caller wrote them, with .\zoffer.exe not yet
    // turned into a host path.
    EXPECT_EQ(started[0].argv, argv);
    EXPECT_TRUE(started[0].wait);
    EXPECT_FALSE(started[0].console);

    ASSERT_TRUE(process::start({"sh", "-c", "exit 7"}, true, &code)) << "a bare name goes through PATH";
    EXPECT_EQ(code, 7);
}

// A failed start is told by the return value, with or without waiting: the second call does not
// wait and must still return false. An empty argument list is refused too, and so is a file that
// exists but is not executable.
TEST_F(Process, FailsToStartWhatIsNotThere) {
    vxtest::ScopedCwd cwd(dir.path());
    int code = 0;
    EXPECT_FALSE(process::start({".\\marrowby.exe", "x"}, true, &code));
    EXPECT_FALSE(process::start({"vx-no-such-program-anywhere"}, false));
    EXPECT_FALSE(process::start({}, true));
    writeFile(dir / "plain.txt", "not a program");
    EXPECT_FALSE(process::start({".\\plain.txt"}, true));
}

// A bare name is found in PATH once: the first regular, executable file of
// that name; searched for again when it has gone, or when PATH changes.
TEST_F(Process, BareNamesAreFoundInPathOnce) {
    const char* old = std::getenv("PATH");
    // Copied at once, since the pointer from getenv may no longer be valid after setenv.
    const std::string saved = old ? old : "";
    for (const char* d : {"folder", "plain", "b", "c"}) vxtest::fs::create_directories(dir / d);
    vxtest::fs::create_directories(dir / "folder/vx-tool");  // not a file
    writeFile(dir / "plain/vx-tool", "#!/bin/sh\necho plain > \"$1\"\n");  // not executable
    script(dir / "b/vx-tool", "echo b > \"$1\"\n");
    script(dir / "c/vx-tool", "echo c > \"$1\"\n");
    // The order matters: the first two folders hold a vx-tool that must be passed over, a folder
    // and a file without execute permission, so b is the first real hit and c stays as a later
    // one.
    const std::string path = (dir / "folder") + ":" + (dir / "plain") + ":" + (dir / "b") + ":" + (dir / "c");
    ::setenv("PATH", path.c_str(), 1);
    const std::string out = dir / "out.txt";
    // Runs the tool by its bare name and returns what it wrote, or "-" if it did not start or
    // failed. The old output is removed first, so it cannot pass for the result of this run.
    auto ran = [&] {
        int code = -1;
        std::remove(out.c_str());
        return process::start({"vx-tool", out}, true, &code) && code == 0 ? readFile(out) : std::string("-");
    };

    EXPECT_EQ(process::findProgram("vx-tool"), dir / "b/vx-tool");
    EXPECT_EQ(ran(), "b\n");
    // Found once: a program that turns up earlier in PATH is not looked for.
    script(dir / "plain/vx-tool", "echo plain > \"$1\"\n");
    // The script in plain is executable by now and stands before b in PATH, so a fresh search
    // would have answered "plain".
    EXPECT_EQ(ran(), "b\n");
    // Gone from where it was found: searched for again.
    std::remove((dir / "b/vx-tool").c_str());
    // The new search skips the folder again and stops at plain, before it reaches c.
    EXPECT_EQ(ran(), "plain\n");
    // Another PATH: found in it.
    ::setenv("PATH", (dir / "c").c_str(), 1);
    // The tool in plain still exists, so only a remembered result could lead there; the changed
    // PATH must discard it.
    EXPECT_EQ(ran(), "c\n");
    ::setenv("PATH", "", 1);
    EXPECT_EQ(ran(), "-") << "an empty PATH names the working directory only";

    ::setenv("PATH", saved.c_str(), 1);
    // A name with a slash in it is a path already and comes back as it is.
    EXPECT_EQ(process::findProgram("/bin/sh"), "/bin/sh");
}

TEST_F(Process, NotWaitedForLeavesNoZombie) {
    // The log is written under a temporary name and then renamed, so waitForFile cannot see it
    // half written. The number in the name keeps the five runs apart.
    script(dir / "marrowby.exe",
           "echo \"$1\" > \"$(dirname \"$0\")/marrowby-$2.tmp\"\n"
           "mv \"$(dirname \"$0\")/marrowby-$2.tmp\" \"$(dirname \"$0\")/marrowby-$2.log\"\n");
    vxtest::ScopedCwd cwd(dir.path());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(process::start({".\\marrowby.exe", "office.zpf", std::to_string(i)}, false));
    for (int i = 0; i < 5; ++i) {
        std::string log = dir / ("marrowby-" + std::to_string(i) + ".log");
        ASSERT_TRUE(waitForFile(log));
        EXPECT_EQ(readFile(log), "office.zpf\n");
    }
    // A log may appear before its script has ended and been reaped, so the count is repeated for
    // up to 200 * 10 ms = 2 seconds. Starting at 1 makes the loop run at least once.
    int zombies = 1;
    for (int i = 0; i < 200 && zombies; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = zombieChildren();
    }
    EXPECT_EQ(zombies, 0);
    ASSERT_EQ(started.size(), 5u);
    EXPECT_FALSE(started[0].wait);
}

TEST_F(Process, ConsoleRunsTheBatchFileWithTheShell) {
    // The batch file has no execute permission, so it has to be handed to /bin/sh by name.
    writeFile(dir / "Data/Office/Server1/Server1.bat", "echo installed > \"$(dirname \"$0\")/done\"\n");
    // Plays the terminal: it logs its arguments, drops the -e and becomes the command that
    // follows.
    script(dir / "term", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/term.log\"\nshift\nexec \"$@\"\n");
    host.drives.setConsoleCommand({dir / "term", "-e"});
    // The path is given with backslashes and in lower case, yet the log below must show the name
    // as it is spelled on disk.
    ASSERT_TRUE(process::openConsole(dir / "data\\office\\server1\\server1.bat"));
    ASSERT_TRUE(waitForFile(dir / "Data/Office/Server1/done"));
    EXPECT_EQ(readFile(dir / "term.log"), "-e\n/bin/sh\n" + dir / "Data/Office/Server1/Server1.bat\n");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].console);
    EXPECT_FALSE(started[0].wait);
    EXPECT_EQ(started[0].argv.back(), dir / "Data/Office/Server1/Server1.bat");

    // Left in place, the file of the first run would satisfy the next wait before the batch file
    // had run.
    vxtest::fs::remove(dir / "Data/Office/Server1/done");
    // An empty command means no terminal: the shell is started directly on the batch file.
    host.drives.setConsoleCommand({});
    ASSERT_TRUE(process::openConsole(dir / "Data/Office/Server1/Server1.bat"));
    ASSERT_TRUE(waitForFile(dir / "Data/Office/Server1/done"));
    EXPECT_EQ(started.back().argv, (std::vector<std::string>{"/bin/sh", dir / "Data/Office/Server1/Server1.bat"}));

    // Without a window the batch file's output goes nowhere, never into the program's own.
    writeFile(dir / "Data/Office/Server2/Server2.bat",
              "r=$(readlink /proc/$$/fd/1); echo \"$r\" > \"$(dirname \"$0\")/out.tmp\"; mv \"$(dirname "
              "\"$0\")/out.tmp\" \"$(dirname \"$0\")/out\"\n");
    // The script asks where its own standard output leads. Inside $(...) the shell's $$ is still
    // the batch shell's process, so the link read is that shell's output and not the pipe of the
    // substitution.
    ASSERT_TRUE(process::openConsole(dir / "Data/Office/Server2/Server2.bat"));
    ASSERT_TRUE(waitForFile(dir / "Data/Office/Server2/out"));
    EXPECT_EQ(readFile(dir / "Data/Office/Server2/out"), "/dev/null\n");
}

// A console that cannot start, or that ends at once with a failure status
// (a terminal that cannot open its window), counts as not started. With the
// default command the known terminals follow; a command of the settings
// file's own is tried alone. The reason names each command tried.
TEST_F(Process, ConsoleThatCannotStartIsReportedOrTheNextTerminalTried) {
    writeFile(dir / "S1/S1.bat", "echo installed > \"$(dirname \"$0\")/done\"\n");
    const std::string bin = dir / "bin";
    vxtest::fs::create_directories(bin);
    script(bin + "/failing-terminal", "exit 1\n");
    script(bin + "/working-terminal", "shift\nexec \"$@\"\n");
    const char* oldPath = std::getenv("PATH");
    const std::string path = oldPath ? oldPath : "";
    ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    struct Case {
        const char* what;
        std::vector<std::string> command;
        // A flat list taken in pairs: {def, "failing-terminal"} makes bin/def a link to that
        // script.
        std::vector<std::string> onPath;  // links in bin: name -> what it is
        bool started;
        std::string why;
    };
    const std::string def = process::defaultConsoleCommand()[0];
    const std::string next = process::knownConsoleCommands()[0][0];
    // In the second case a working terminal is on PATH under a known name. It would run the batch
    // file if it were tried, so the failure shows that it was not.
    const Case cases[] = {
        {"the desktop's terminal fails at once, the next one runs it", process::defaultConsoleCommand(),
         {def, "failing-terminal", next, "working-terminal"}, true, ""},
        {"a terminal of the settings file fails at once: alone", {"failing-terminal", "-e"}, {next, "working-terminal"},
         false, "failing-terminal -e: ended at once with exit status 1"},
        {"a terminal of the settings file that is not there", {dir / "none", "-e"}, {}, false,
         dir / "none" + " -e: not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Links of the case before must go, since create_symlink fails on an existing name and a
        // leftover terminal could run the batch file in a case meant to fail.
        for (const char* name : {"x-terminal-emulator", "xterm", "gnome-terminal", "konsole", "xfce4-terminal"})
            vxtest::fs::remove(bin + "/" + name);
        // The test on i + 1 keeps the pair inside the list and lets an empty list through with no
        // links made.
        for (std::size_t i = 0; i + 1 < c.onPath.size(); i += 2)
            vxtest::fs::create_symlink(bin + "/" + c.onPath[i + 1], bin + "/" + c.onPath[i]);
        vxtest::fs::remove(dir / "S1/done");
        started.clear();
        host.drives.setConsoleCommand(c.command);
        std::string why;
        EXPECT_EQ(process::openConsole(dir / "S1/S1.bat", &why), c.started);
        if (c.started) {
            EXPECT_TRUE(waitForFile(dir / "S1/done"));
            // Both attempts are reported, first the terminal that failed and then the one that
            // took over.
            ASSERT_EQ(started.size(), 2u);
            EXPECT_EQ(started[1].argv[0], next);
        } else {
            EXPECT_EQ(why, c.why);
            // One report, even when the command was not found: the attempt counts, and no other
            // terminal was tried after it.
            EXPECT_EQ(started.size(), 1u);
        }
    }
    ::setenv("PATH", path.c_str(), 1);
}

// A tool whose output is read: both streams kept apart, whatever their size
// (a child that fills one pipe while the other is not read would hang), the
// environment changed as asked, stdin empty, and no report to the observer.
TEST_F(Process, CaptureKeepsOutputErrorEnvironmentAndStatus) {
    ::setenv("VX_CAPTURE_GONE", "1", 1);
    ::setenv("VX_CAPTURE_KEPT", "kept", 1);
    ::setenv("VX_CAPTURE_SET", "old", 1);
    // The first list names variables to take away, the second gives NAME=value settings. What is
    // in neither list, such as VX_CAPTURE_KEPT, passes through unchanged.
    process::Capture options{{"VX_CAPTURE_GONE"}, {"VX_CAPTURE_SET=new"}};
    // The 200000 bytes for stderr come first and exceed the 65536 bytes a Linux pipe usually
    // holds, so the child cannot reach its echo unless stderr is drained meanwhile. The cat ends
    // at once only because stdin is empty.
    process::Captured r =
        process::capture({"sh", "-c",
                          "head -c 200000 /dev/zero | tr '\\0' e >&2; echo \"${VX_CAPTURE_GONE-unset} $VX_CAPTURE_KEPT "
                          "$VX_CAPTURE_SET\"; cat; exit 5"},
                         options);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "unset kept new\n");
    EXPECT_EQ(r.err, std::string(200000, 'e'));
    EXPECT_TRUE(started.empty());

    // A tool that cannot be started gives the status -1, which no exit code can be, and an error
    // text that names it.
    r = process::capture({dir / "missing-tool"});
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.err.find("missing-tool"), std::string::npos);
    ::unsetenv("VX_CAPTURE_GONE");
    ::unsetenv("VX_CAPTURE_KEPT");
    ::unsetenv("VX_CAPTURE_SET");
}

}  // namespace

TEST_F(Process, ChildrenGetOnlyTheThreeStreams) {
    // A descriptor opened without close-on-exec, as a library may hold one.
    writeFile(dir.path() + "/held", "x");
    const int fd = ::open((dir.path() + "/held").c_str(), O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, which children do keep, so the held one must
    // lie above them.
    ASSERT_GE(fd, 3);
    // The closing "done" is written in either case, so waitForFile has something to find and a
    // missing file is not mistaken for a closed descriptor.
    const std::string probe =
        "test -e /proc/$$/fd/" + std::to_string(fd) + " && echo held > \"$1\"; echo done >> \"$1\"";
    const std::string waited = dir.path() + "/waited", later = dir.path() + "/later";
    int code = -1;
    // The three ways to launch are tried while fd is open: waited for, left running and captured.
    // The extra "sh" becomes $0, which makes the file name $1.
    ASSERT_TRUE(process::start({"/bin/sh", "-c", probe, "sh", waited}, true, &code));
    ASSERT_TRUE(process::start({"/bin/sh", "-c", probe, "sh", later}, false, nullptr));
    const auto captured =
        process::capture({"/bin/sh", "-c", "test -e /proc/$$/fd/" + std::to_string(fd) + " && echo held"});
    ::close(fd);
    EXPECT_EQ(readFile(waited), "done\n");
    ASSERT_TRUE(waitForFile(later));
    EXPECT_EQ(readFile(later), "done\n");
    // No output means that the test found no such descriptor, so the echo after && was not
    // reached.
    EXPECT_EQ(captured.out, "");
}

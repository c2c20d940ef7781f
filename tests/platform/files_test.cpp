/*
 * These tests check file operations that follow Windows rules on a POSIX file system: wildcard
 * listing, copying, deleting, attributes and block-wise reading and writing. Apart from the tables
 * of patterns and names, they act on real files in a temporary folder and look at the result with
 * separate helpers such as readFile and modeOf. Paths may use backslashes and any letter case, so
 * names are matched against the disk before an operation runs. Operations answer false or -1 on
 * failure, and files::lastError then holds an errno value, which a successful copy sets back to 0.
 * The read-only attribute is expressed by missing write permission.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <future>

#include "platform/host.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::modeOf;
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

TEST(FilesPattern, WindowsWildcards) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The whole name must match, without regard to case, but dots are lenient: "*.*" takes names
    // without a dot, "server.*" takes plain "server", and "*." takes only names without one. A "?"
    // may stand for nothing at the end or before a dot, so "ab?" matches "ab" and "a?.txt" matches
    // "a.txt", but "ab?" cannot cover the two extra letters of "abcd".
    const Case cases[] = {
        {"*.*", "Client1", true},
        {"*.*", "a.b.c", true},
        {"*", ".hidden", true},
        {"server.*", "SERVER.1", true},
        {"server.*", "server", true},
        {"server.*", "servers.1", false},
        {"server.*", "server.log.old", true},
        {"*1", "Client1", true},
        {"*1", "Client10", false},
        {"*1", "server.1", true},
        {"?", "a", true},
        {"?", "ab", false},
        {"ab?", "ab", true},
        {"ab?", "abc", true},
        {"ab?", "abcd", false},
        {"a?.txt", "a.txt", true},
        {"*.ZPF", "office.zpf", true},
        {"*.zpf", "office.zpf.bak", false},
        {"*.", "README", true},
        {"*.", "read.me", false},
        {"Disk*", "disk12", true},
        {"SETUP.EXE", "setup.exe", true},
        {"*a*b", "xxaxxb", true},
        {"*a*b", "xxaxxbx", false},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(files::matchPattern(c.pattern, c.name), c.match);
    }
}

// Sorts by byte value, so a comparison through it says nothing about the order in which list
// returned the entries.
std::vector<std::string> names(const std::vector<files::Entry>& entries) {
    std::vector<std::string> n;
    for (const auto& e : entries) n.push_back(e.name);
    std::sort(n.begin(), n.end());
    return n;
}

class Files : public ::testing::Test {
protected:
    TempDir dir;
};

// The one name check every medium's listing passes: what no folder of this
// system can hold, or what the DOS rules turn into "." or "..".
TEST(FilesNames, NameCheck) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Trailing dots and blanks count as lost, so ".. " would become ".." and is refused, while
    // "..a" keeps its last letter and passes. Control characters and 0x7f are refused, but bytes
    // above it pass, which lets the UTF-8 name through. The name with a NUL is given its length,
    // because a plain literal would end at the NUL and test just "a".
    const Case cases[] = {
        {"SETUP.EXE", true},  {"a.", true},           {"Long name with blanks.txt", true},
        {".hidden", true},    {"..a", true},          {"caf\xc3\xa9", true},
        {"", false},          {".", false},           {"..", false},
        {".. ", false},       {"...", false},         {". .", false},
        {" ", false},         {"a/b", false},         {"..\\..\\x", false},
        {"/", false},         {std::string("a\0b", 3), false},
        {"tab\there", false}, {"line\n", false},    {"del\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(files::nameIsSafe(c.name), c.safe) << '"' << c.name << '"';
}

// A folder of the host holding such names lists the rest, and tells which
// names it left out.
TEST(FilesNames, ListingLeavesOutAndReportsUnsafeNames) {
    TempDir dir;
    writeFile(dir / "d/GOOD.TXT", "");
    writeFile(dir / "d/.. ", "");
    writeFile(dir / "d/a\\b", "");
    writeFile(dir / "d/ctl\x01", "");
    std::vector<files::Entry> entries;
    std::vector<std::string> refused;
    // Refused names do not make the listing fail. The third argument is optional, as the other
    // calls show.
    ASSERT_TRUE(files::list(dir / "d/*.*", entries, &refused));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "GOOD.TXT"}));
    // Sorted because the order in which a folder yields its names is not fixed.
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{".. ", "a\\b", "ctl\x01"}));
}

TEST_F(Files, ListWithAPattern) {
    writeFile(dir / "Log/Office/Server2/SERVER.LOG", "12345");
    writeFile(dir / "Log/Office/Server2/notes.txt", "x");
    vxtest::fs::create_directories(dir / "Log/Office/Server2/Sub");
    ::chmod((dir / "Log/Office/Server2/notes.txt").c_str(), 0444);

    std::vector<files::Entry> out;
    // The last component is the pattern and the rest is the folder, found here although its case
    // differs from the disk.
    ASSERT_TRUE(files::list(dir / "log\\office\\server2\\*.*", out));
    std::vector<std::string> inOrder;
    for (const auto& e : out) inOrder.push_back(e.name);
    // The order ignores case after "." and "..": by byte value "SERVER.LOG" and "Sub" would come
    // before "notes.txt".
    EXPECT_EQ(inOrder, (std::vector<std::string>{".", "..", "notes.txt", "SERVER.LOG", "Sub"}));
    for (const auto& e : out) {
        if (e.name == "SERVER.LOG") {
            EXPECT_EQ(e.size, 5u);
            EXPECT_FALSE(e.readOnly);
        }
        if (e.name == "Sub") {
            EXPECT_TRUE(e.isDirectory);
        }
        if (e.name == "notes.txt") {
            EXPECT_TRUE(e.readOnly);
        }
    }
    // The vector is reused without clearing, so list has to replace its contents and not append to
    // them.
    ASSERT_TRUE(files::list(dir / "Log\\Office\\Server2\\server.*", out));
    EXPECT_EQ(names(out), (std::vector<std::string>{"SERVER.LOG"}));
    EXPECT_FALSE(files::list(dir / "Log\\Office\\Server3\\server.*", out)) << "no such folder";
    // Nothing in Office ends in 1, which is still a success with an empty list; a missing folder,
    // as just above, is a failure.
    ASSERT_TRUE(files::list(dir / "Log\\Office\\*1", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(files::list(dir / "Log\\Office\\", out)) << "no pattern";
    {
        vxtest::ScopedCwd cwd(dir / "Log/Office");
        // A pattern without a folder part lists the working directory.
        ASSERT_TRUE(files::list("Server*", out));
        EXPECT_EQ(names(out), (std::vector<std::string>{"Server2"}));
    }
}

TEST_F(Files, CopyOverwritingOrKeeping) {
    std::string src = dir / "cd/SETUP.EXE", dst = dir / "img/setup.exe";
    writeFile(src, "new contents");
    vxtest::fs::create_directories(dir / "img");
    ::chmod(src.c_str(), 0555);  // from a CD: read-only

    ASSERT_TRUE(files::copyFile(src, dst, false));
    EXPECT_EQ(readFile(dst), "new contents");
    EXPECT_EQ(modeOf(dst), 0555u) << "read-only stays read-only";
    // The last argument only says whether an existing target is an error. With false an overwrite
    // is allowed, yet the mode 0555 taken over by the first copy still prevents it.
    EXPECT_FALSE(files::copyFile(src, dst, false)) << "a read-only target is not overwritten";
    ASSERT_TRUE(files::setNormalAttributes(dst));
    // Only the owner's write bit is added: 0555 becomes 0755, with group and others unchanged.
    EXPECT_EQ(modeOf(dst), 0755u);

    writeFile(dst, "old");
    EXPECT_FALSE(files::copyFile(src, dst, true));
    // With true the existing target is reported as EEXIST, and the next check makes sure it was
    // not emptied before the refusal.
    EXPECT_EQ(files::lastError(), EEXIST);
    EXPECT_EQ(readFile(dst), "old");
    ASSERT_TRUE(files::copyFile(src, dst, false));
    EXPECT_EQ(readFile(dst), "new contents");
    EXPECT_EQ(files::lastError(), 0);

    EXPECT_FALSE(files::copyFile(dir / "cd/missing", dir / "img/x", false));
    EXPECT_EQ(files::lastError(), ENOENT);
    EXPECT_FALSE(files::copyFile(src, dir / "nofolder/x", false));
    EXPECT_FALSE(files::copyFile(dir / "cd", dir / "img/dir", false)) << "a directory is no file";
    EXPECT_FALSE(files::copyFile(dst, dst, false));
    // Copying a file onto itself must not truncate it first, or the only contents would be lost.
    EXPECT_EQ(readFile(dst), "new contents");
    // One entry, the copied file, is all that may be left: the failed copies above must not leave
    // partial or temporary files behind.
    EXPECT_EQ(std::distance(vxtest::fs::directory_iterator(dir / "img"), vxtest::fs::directory_iterator()), 1);
}

TEST_F(Files, DeleteAndDirectories) {
    std::string d = dir / "img/Office";
    EXPECT_TRUE(files::createDirectory(dir / "img"));
    EXPECT_TRUE(files::createDirectory(d));
    EXPECT_FALSE(files::createDirectory(d)) << "exists";
    // One call makes one level; missing parents are not created.
    EXPECT_FALSE(files::createDirectory(dir / "no/such/parent"));
    writeFile(d + "/a.txt", "a");
    ::chmod((d + "/a.txt").c_str(), 0444);
    ::chmod(d.c_str(), 0555);  // a tree copied from a CD

    EXPECT_FALSE(files::removeDirectory(d)) << "not empty";
    // On POSIX, removing a file depends on the folder's permissions and not the file's. Once the
    // file is made writable the deletion works in the same read-only folder, so this refusal comes
    // from the file's own attribute.
    EXPECT_FALSE(files::deleteFile(d + "\\a.txt")) << "read-only";
    EXPECT_EQ(files::lastError(), EACCES);
    ASSERT_TRUE(files::setNormalAttributes(d + "\\a.txt"));
    EXPECT_TRUE(files::deleteFile(d + "\\A.TXT")) << "inside a read-only folder";
    EXPECT_EQ(modeOf(d), 0755u) << "the folder was made writable to empty it";
    EXPECT_TRUE(files::removeDirectory(d));
    EXPECT_FALSE(vxtest::fs::exists(d));
    EXPECT_FALSE(files::deleteFile(d + "\\a.txt"));
    EXPECT_FALSE(files::deleteFile(dir / "img")) << "a directory";
}

// Identity is decided by the file itself, not by its name or contents: hard and symbolic links
// count as the same, while a copy with equal bytes does not. A path that leads to no file equals
// nothing.
TEST_F(Files, SameHostFileThroughOtherNames) {
    writeFile(dir / "boot.img", "x");
    writeFile(dir / "copy.img", "x");
    ASSERT_EQ(::link((dir / "boot.img").c_str(), (dir / "hard.img").c_str()), 0);
    // The link text is relative, so it is looked up from the link's own folder and not from the
    // working directory.
    ASSERT_EQ(::symlink("boot.img", (dir / "soft.img").c_str()), 0);
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {dir / "boot.img", dir / "boot.img", true},  {dir / "boot.img", dir / "hard.img", true},
        {dir / "soft.img", dir / "boot.img", true},  {dir / "boot.img", dir / "copy.img", false},
        {dir / "boot.img", dir / "gone.img", false}, {"", dir / "boot.img", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " ~ " + c.b);
        EXPECT_EQ(files::sameHostFile(c.a, c.b), c.same);
    }
}

TEST_F(Files, CreateNewAndOpenTests) {
    std::string f = dir / "tag.txt";
    EXPECT_TRUE(files::createNewFile(f));
    // Creation is exclusive: the second call fails because the file is there, and does not reopen
    // or empty it.
    EXPECT_FALSE(files::createNewFile(f));
    EXPECT_TRUE(files::canOpenForReading(f));
    // A POSIX open for reading succeeds on a directory, so the refusal needs a check of the file
    // type.
    EXPECT_FALSE(files::canOpenForReading(dir.path())) << "a directory";
    EXPECT_FALSE(files::canOpenForReading(dir / "none"));
    EXPECT_TRUE(files::directoryExists(dir.path()));
    EXPECT_FALSE(files::directoryExists(f));
    EXPECT_TRUE(files::canOpenForReadingAndWriting(f));
    ::chmod(f.c_str(), 0444);
    EXPECT_FALSE(files::canOpenForReadingAndWriting(f));
    EXPECT_TRUE(files::canOpenForReading(f));
}

TEST_F(Files, OpenTestOfAPipeWithoutWriterAnswersAtOnce) {
    // An existence test must not wait for a writer that may never come (a
    // tag file or a setup program that happens to be a named pipe).
    std::string fifo = dir / "setup.exe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Runs on its own thread so that a blocked open can be noticed here instead of hanging the
    // whole test run.
    auto answer = std::async(std::launch::async, [&] { return files::canOpenForReading(fifo); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // The future of std::async waits for its task when destroyed, so FAIL alone would hang on
        // leaving the test. Opening the other end for writing releases the blocked reader first.
        int w = ::open(fifo.c_str(), O_WRONLY);  // let the blocked open go
        answer.wait();
        if (w >= 0) ::close(w);
        FAIL() << "the open test waited for a writer";
    }
    EXPECT_TRUE(answer.get());
}

TEST_F(Files, FreeBytes) {
    std::uint64_t bytes = 0;
    ASSERT_TRUE(files::freeBytes(dir.path(), bytes));
    EXPECT_GT(bytes, 0u);
    std::uint64_t below = 0;
    // None of the three folders exists, so the search has to climb to the temporary folder to find
    // a volume to ask about.
    ASSERT_TRUE(files::freeBytes(dir / "not/yet/made", below)) << "the volume of the nearest folder";
    EXPECT_GT(below, 0u);
}

TEST_F(Files, ReaderAndWriter) {
    std::string f = dir / "data.bin";
    std::string payload;
    // Steps of 7 cut to a byte run through all 256 values, zero bytes and line ends included, so a
    // text conversion or a stop at NUL would show.
    for (int i = 0; i < 5000; ++i) payload.push_back(static_cast<char>(i * 7));
    files::Writer w;
    ASSERT_TRUE(w.create(f));
    EXPECT_EQ(w.write(payload.data(), payload.size()), static_cast<long>(payload.size()));
    // Closed before reading so that the whole payload is in the file when its size is asked.
    w.close();

    files::Reader r;
    ASSERT_TRUE(r.open(f));
    std::uint64_t size = 0;
    ASSERT_TRUE(r.size(size));
    EXPECT_EQ(size, payload.size());
    std::string back;
    char buf[512];
    // Declared outside the loop because its last value matters: 0 is the end of the file and -1 an
    // error. The 5000 bytes come as nine full blocks of 512 and a last one of 392.
    long n;
    while ((n = r.read(buf, sizeof buf)) > 0) back.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(back, payload);
    r.close();
    // Reading after close is an error and must not look like the end of the file.
    EXPECT_EQ(r.read(buf, 1), -1);
    EXPECT_FALSE(r.open(dir.path()));
    EXPECT_FALSE(r.open(dir / "missing"));

    ::chmod(f.c_str(), 0444);
    EXPECT_FALSE(w.create(f)) << "a read-only file is not replaced";
    // The refused create must not have truncated the file.
    EXPECT_EQ(readFile(f), payload);
}

}  // namespace

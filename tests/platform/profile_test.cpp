/*
 * Reads and writes INI files through the profile functions and compares the results with Windows'
 * rules for sections, keys, quotes, numbers and buffer sizes. Written files are compared byte for
 * byte, since a write may change no more than its own line. Other tests disturb the surroundings:
 * files changed behind the cache, links turned during writes, a writer killed half way, devices
 * and FIFOs in a profile's place. The last part turns to the contained functions, which open files
 * and remove trees without leaving a folder. Tests that depend on the cache set file times back
 * first with age.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/contained.h"
#include "platform/host.h"
#include "tests/support/testutil.h"

using namespace platform;
using namespace std::string_literals;
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

// Puts a file's times in the past, as for a file written long before it is
// read (so the cache keeps it).
void age(const std::string& path) {
    // Access time and modification time, in that order. One billion seconds after 1970 falls in
    // 2001, and the fixed value gives files aged at different moments the same time.
    struct timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// One line for each reading rule, written with \n and converted by the test to the line ending
// under test. The keys Dup and dup and the sections [General] and [general] differ in case alone,
// so they count as duplicates.
const char* kTemplate =
    "; template\n"
    "[General]\n"
    "Name = Office  \n"
    "Quoted=\"  padded  \"\n"
    "Single='one'\n"
    "Half=\"open\n"
    "Count=12abc\n"
    "QuotedCount=\" 12\"\n"
    "QuotedNegative='\t-4 '\n"
    "Negative=-7 apples\n"
    "Plus=+5\n"
    "Letters=abc\n"
    "Wraps=4294967300\n"
    "Past=2147483648\n"
    "Below=-2147483649\n"
    "Empty=\n"
    "Blank=   \n"
    "Dup=first\n"
    "dup=second\n"
    "NoEquals\n"
    "  Indented  =  yes\n"
    "[ Cat1 ]\n"
    "App1=Word\n"
    "[general]\n"
    "Late=ignored\n";

class ProfileRead : public ::testing::TestWithParam<const char*> {};

// Runs once for each line ending in the list below, with the same expected values, so a stray \r
// left at the end of a value would show in the first ending that has one.
TEST_P(ProfileRead, WindowsSemanticsForEveryLineEnding) {
    TempDir dir;
    std::string text = kTemplate;
    std::string eol = GetParam();
    std::string converted;
    for (char c : text) {
        if (c == '\n')
            converted += eol;
        else
            converted += c;
    }
    writeFile(dir / "t.tpl", converted);
    std::string f = dir / "t.tpl";
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    };
    // Quotes go only as a matching pair, and blanks inside them stay, while an opening quote
    // without its partner is part of the value. A key with nothing after the = gives the empty
    // string, not the default; a line without = is no key, so the default is returned. The default
    // loses its trailing blanks: "def  " comes back as "def".
    const Case cases[] = {
        {"General", "Name", "", "Office"},
        {"GENERAL", "name", "", "Office"},
        {"General", "Quoted", "", "  padded  "},
        {"General", "Single", "", "one"},
        {"General", "Half", "", "\"open"},
        {"General", "Empty", "dflt", ""},
        {"General", "Dup", "", "first"},
        {"General", "NoEquals", "none", "none"},
        {"General", "Indented", "", "yes"},
        {"Cat1", "App1", "", "Word"},
        {"cat1", "app1", "", "Word"},
        {"General", "Late", "d", "d"},  // duplicate section: first wins
        {"General", "Missing", "def  ", "def"},
        {"Nowhere", "Name", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(profile::readString(f, c.section, c.key, c.def), c.expected);
    }
    struct IntCase {
        const char* key;
        int def;
        int expected;
    };
    // Reading stops at the first character that is no digit, so 12abc gives 12. Letters gives 0
    // and not its default 9, because a value is there; an empty or blank value does give the
    // default. For the wrapping ones, 4294967300 - 4294967296 = 4, 2147483648 becomes the lowest
    // int, and -2147483649 + 4294967296 = 2147483647.
    const IntCase ints[] = {
        {"Count", 0, 12},
        // Read after the quotes, blanks before the number skipped.
        {"QuotedCount", 0, 12},
        {"QuotedNegative", 0, -4},
        {"Negative", 0, -7},
        {"Plus", 0, 5},
        {"Letters", 9, 0},
        {"Empty", 9, 9},
        {"Blank", 9, 9},
        {"Missing", -1, -1},
        // Digits wrap at 2^32 and the result is signed, as Windows reads them.
        {"Wraps", 0, 4},
        {"Past", 0, -2147483647 - 1},
        {"Below", 0, 2147483647},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(profile::readInt(f, "General", c.key, c.def), c.expected);
    }
}

// A lone \r must end a line as well, not just be dropped as half of \r\n.
INSTANTIATE_TEST_SUITE_P(LineEndings, ProfileRead, ::testing::Values("\n", "\r\n", "\r"));

// Editors on Windows start a UTF-8 file with a byte-order mark; the first
// section is found behind it.
TEST(Profile, ByteOrderMarkBeforeTheFirstSection) {
    TempDir dir;
    const std::string f = dir / "client.tpl";
    // If the three mark bytes were taken as part of the first line, it would not start with '[',
    // and Name and Count would belong to no section.
    writeFile(f, "\xEF\xBB\xBF[General]\r\nName=Office\r\nCount=3\r\n[Cat1]\r\nApp1=Word\r\n");
    EXPECT_EQ(profile::readString(f, "General", "Name", "none"), "Office");
    EXPECT_EQ(profile::readInt(f, "General", "Count", 0), 3);
    EXPECT_EQ(profile::readString(f, "Cat1", "App1", "none"), "Word");
}

TEST(Profile, HighestIndexedKeyAndSection) {
    TempDir dir;
    const std::string f = dir / "t.ini";
    // Key names count when a number follows the prefix up to the end. cddir12 wins although its
    // value is empty and its case differs; CDDir3x and CDDirs do not count, nor does the last one,
    // whose number is too large for an int. In section names a dot may follow the number, so
    // client.9.Office counts as 9, but Client.10x does not count.
    writeFile(f,
              "[Image]\nCDDir1=a\ncddir12=\nCDDir07=x\nCDDir3x=y\nCDDirs=z\nCDDir99999999999=w\n"
              "[Client.2]\n[client.9.Office]\n[Client.10x]\n[Client.]\n[Server.3]\n");
    EXPECT_EQ(profile::highestIndexedKey(f, "image", "CDDir"), 12);
    // 0 stands for nothing found, whether the key, the section or the whole file is missing.
    EXPECT_EQ(profile::highestIndexedKey(f, "Image", "FloppyTitle"), 0);
    EXPECT_EQ(profile::highestIndexedKey(f, "Nowhere", "CDDir"), 0);
    EXPECT_EQ(profile::highestIndexedSection(f, "Client."), 9);
    EXPECT_EQ(profile::highestIndexedSection(f, "Server."), 3);
    EXPECT_EQ(profile::highestIndexedSection(dir / "missing.ini", "Client."), 0);
}

TEST(Profile, BufferCut) {
    TempDir dir;
    std::string f = dir / "t.ini";
    writeFile(f, "[S]\nLong=" + std::string(300, 'x') + "\nShort=abcdef\n");
    // The default size is 260 with the terminating zero included, so 259 characters are left.
    EXPECT_EQ(profile::readString(f, "S", "Long").size(), 259u);
    // A size of 5 leaves room for 4 characters, and a size of 1 for the terminator alone.
    EXPECT_EQ(profile::readString(f, "S", "Short", "", 5), "abcd");
    EXPECT_EQ(profile::readString(f, "S", "Short", "", 1), "");
    // The limit holds for a default that is handed back, too.
    EXPECT_EQ(profile::readString(f, "S", "Missing", std::string(300, 'd')).size(), 259u);
    char buf[260];
    // Filled with another character first, so the zero found at index 259 must have been written
    // by the call.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(profile::readString(f, "S", "Long", "", buf, sizeof buf), 259u);
    EXPECT_EQ(buf[259], '\0');
    char small[4];
    // The return value counts the characters copied without the terminator: 3 for a buffer of 4.
    EXPECT_EQ(profile::readString(f, "S", "Short", "", small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");
    // The value exists but starts with no digit, so the result is 0 and not the default 5.
    EXPECT_EQ(profile::readInt(f, "S", "Long", 5), 0);
}

TEST(Profile, MissingFileReadsAsEmpty) {
    TempDir dir;
    EXPECT_EQ(profile::readString(dir / "none.ini", "S", "K", "d"), "d");
    EXPECT_EQ(profile::readInt(dir / "none.ini", "S", "K", 4), 4);
    // The path can be opened but not read as a file, and must behave like a missing one.
    EXPECT_EQ(profile::readString(dir.path(), "S", "K", "d"), "d");  // a directory
}

// One write and the whole file before and after it. The contents are std::string because one case
// has a zero byte in the middle.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// A replaced value keeps what stands before it: "x = 1 " becomes "x = 42", without the trailing
// blank. A new key goes after the last entry of its section, above the blank line and comment that
// lead to the next. New lines take the ending the file uses, and a missing final line break is
// added before an appended line but not after a replaced one. A value ends at its first line
// break, so it cannot bring in a section of its own.
TEST(Profile, WritesChangeOnlyTheirLine) {
    const WriteCase cases[] = {
        {"replace keeps spacing and other bytes", "; c\n[A]\nx = 1 \ny=2\n\n[B]\nx=3\n", "a", "X", "42",
         "; c\n[A]\nx = 42\ny=2\n\n[B]\nx=3\n"},
        {"new key after the last entry", "[A]\nx=1\n\n; about B\n[B]\nz=0\n", "A", "New", "v",
         "[A]\nx=1\nNew=v\n\n; about B\n[B]\nz=0\n"},
        {"new key in an empty section", "[A]\n[B]\nz=0\n", "A", "k", "v", "[A]\nk=v\n[B]\nz=0\n"},
        {"new section at the end", "[A]\nx=1\n", "ImageDirs", "ImgDirNum", "0", "[A]\nx=1\n[ImageDirs]\nImgDirNum=0\n"},
        {"CRLF stays CRLF", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"CR stays CR", "[A]\rx=1\r", "B", "y", "2", "[A]\rx=1\r[B]\ry=2\r"},
        {"no final newline, new key", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"no final newline, new section", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
        {"no final newline, replace", "[A]\nx=1", "A", "x", "2", "[A]\nx=2"},
        {"first duplicate is written", "[A]\nk=1\nk=2\n[a]\nk=3\n", "A", "K", "9", "[A]\nk=9\nk=2\n[a]\nk=3\n"},
        {"blanks in brackets", "[ Cat1 ]\nApp1=x\n", "Cat1", "App2", "y", "[ Cat1 ]\nApp1=x\nApp2=y\n"},
        {"empty value", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
        {"value cut at a line break", "[A]\n", "A", "x", "one\n[Evil]\ny=2", "[A]\nx=one\n"},
        {"unparsable bytes kept", "\x01\xff garbage\n[Broken\n[A]\n\0x=1\n"s, "A", "k", "v",
         "\x01\xff garbage\n[Broken\n[A]\n\0x=1\nk=v\n"s},
        {"keys before any section stay", "orphan=1\n", "A", "orphan", "2", "orphan=1\n[A]\norphan=2\n"},
        {"byte-order mark kept, first section found", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "x", "2",
         "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
        {"byte-order mark alone, new section", "\xEF\xBB\xBF", "A", "x", "1", "\xEF\xBB\xBF[A]\nx=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string f = dir / "t.ini";
        writeFile(f, c.before);
        ASSERT_TRUE(profile::writeString(f, c.section, c.key, c.value));
        EXPECT_EQ(readFile(f), c.after);
        // The folder was fresh and got one file, so a second entry would be something the write
        // left there.
        EXPECT_EQ(std::distance(vxtest::fs::directory_iterator(dir.path()), vxtest::fs::directory_iterator()), 1)
            << "no temporary file stays behind";
    }
}

TEST(Profile, WriteCreatesTheFileAndReadsBack) {
    TempDir dir;
    std::string f = dir / "images/dakQXImg.ini";
    // A missing file is created, a missing folder is not.
    EXPECT_FALSE(profile::writeString(f, "ImageDirs", "ImgDirNum", "0")) << "its folder does not exist";
    vxtest::fs::create_directories(dir / "images");
    ASSERT_TRUE(profile::writeString(f, "ImageDirs", "ImgDirNum", "0"));
    ASSERT_TRUE(profile::writeString(f, "ImageDirs", "ImgDir1", "office"));
    // The key exists by now, so its value changes in place and it stays ahead of ImgDir1, which
    // was added after it.
    ASSERT_TRUE(profile::writeString(f, "ImageDirs", "ImgDirNum", "1"));
    EXPECT_EQ(readFile(f), "[ImageDirs]\nImgDirNum=1\nImgDir1=office\n");
    EXPECT_EQ(profile::readInt(f, "imagedirs", "imgdirnum", 0), 1);
    EXPECT_EQ(profile::readString(f, "ImageDirs", "ImgDir1"), "office");
}

TEST(Profile, DosPathsAndCaseOfTheFileName) {
    TempDir dir;
    writeFile(dir / "Work/Client.TPL", "[WIN95]\nInstallMedia=CD\n");
    vxtest::ScopedCwd cwd(dir / "Work");
    // The relative DOS path is resolved against the working directory, and client.tpl finds
    // Client.TPL.
    EXPECT_EQ(profile::readString(".\\client.tpl", "win95", "installmedia"), "CD");
    Host h;
    // S: stands for the folder Work, so the same file is reached by drive letter.
    h.drives.set('S', {DriveKind::Directory, dir / "Work", false});
    ScopedHost s(h);
    EXPECT_EQ(profile::readString("S:\\CLIENT.tpl", "WIN95", "InstallMedia"), "CD");
    // The existing file must be found despite its different case; otherwise a second file,
    // client.TPL, would appear beside it and the comparison below would see the old value.
    ASSERT_TRUE(profile::writeString("s:\\client.TPL", "WIN95", "InstallMedia", "FLOPPY"));
    EXPECT_EQ(readFile(dir / "Work/Client.TPL"), "[WIN95]\nInstallMedia=FLOPPY\n");
}

TEST(Profile, PermissionsAndReadOnlyFiles) {
    TempDir dir;
    std::string f = dir / "t.ini";
    writeFile(f, "[A]\nx=1\n");
    ::chmod(f.c_str(), 0640);
    ASSERT_TRUE(profile::writeString(f, "A", "x", "2"));
    // The write must carry the mode over, because a freshly made file would get default
    // permissions.
    EXPECT_EQ(vxtest::modeOf(f), 0640u);
    ::chmod(f.c_str(), 0444);
    // The missing write permission is honoured as such. The test makes no exception for root, whom
    // the kernel would let write.
    EXPECT_FALSE(profile::writeString(f, "A", "x", "3"));
    EXPECT_EQ(readFile(f), "[A]\nx=2\n");
    EXPECT_EQ(vxtest::modeOf(f), 0444u);
}

TEST(Profile, SymbolicLinksAreFollowedOnlyInsideTheirFolder) {
    TempDir dir;
    vxtest::fs::create_directories(dir / "share/sub");
    vxtest::fs::create_directories(dir / "elsewhere");
    writeFile(dir / "share/real.ini", "[A]\nx=1\n");
    writeFile(dir / "share/sub/deep.ini", "[A]\nx=1\n");
    writeFile(dir / "elsewhere/victim", "keep\n");
    // Targets are relative to the folder that holds the link, so "../elsewhere" leaves share while
    // "sub/deep.ini" stays below it.
    struct Case {
        const char* link;
        std::string target;
        bool written;
    };
    // The order counts: chain.ini leads to out.ini, which an earlier row creates.
    const Case cases[] = {
        {"same.ini", "real.ini", true},
        {"below.ini", "sub/deep.ini", true},
        {"out.ini", "../elsewhere/victim", false},
        {"absolute.ini", dir / "elsewhere/victim", false},
        {"dangling.ini", "../elsewhere/new.ini", false},  // would create a file out there
        {"chain.ini", "out.ini", false},                  // a link to a link that leads out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        vxtest::fs::create_symlink(c.target, dir / (std::string("share/") + c.link));
        EXPECT_EQ(profile::writeString(dir / (std::string("share/") + c.link), "A", "x", "2"), c.written);
        // The link must still be one after the write. Putting a new file in its place would leave
        // real.ini with the old value and cut the tie between the two names.
        EXPECT_TRUE(vxtest::fs::is_symlink(dir / (std::string("share/") + c.link)));
    }
    EXPECT_EQ(readFile(dir / "share/real.ini"), "[A]\nx=2\n");
    EXPECT_EQ(readFile(dir / "share/sub/deep.ini"), "[A]\nx=2\n");
    EXPECT_EQ(readFile(dir / "elsewhere/victim"), "keep\n");
    // A link to a file that does not exist yet is the way to have one created elsewhere, so the
    // refusal is checked on disk as well as by the return value.
    EXPECT_FALSE(vxtest::fs::exists(dir / "elsewhere/new.ini"));
}

// The share's other users may turn a link around at any moment: whatever it
// leads to when the write is made is what the check looked at.
TEST(Profile, ALinkTurnedOutOfTheFolderDuringWritesIsNeverWrittenThrough) {
    TempDir dir;
    vxtest::fs::create_directories(dir / "share");
    vxtest::fs::create_directories(dir / "elsewhere");
    writeFile(dir / "share/real.ini", "[A]\nx=1\n");
    writeFile(dir / "elsewhere/victim", "keep\n");
    const std::string link = dir / "share/turning.ini";
    vxtest::fs::create_symlink("real.ini", link);
    std::atomic<bool> done{false};
    // Swaps the link's target as fast as it can while the main thread writes. The new link is made
    // under another name and renamed over the old one, which is a single step for the file system,
    // so the writer finds a link at each moment and not a gap.
    std::thread turner([&] {
        const std::string next = dir / "share/.next";
        for (bool out = true; !done.load(); out = !out) {
            ::unlink(next.c_str());
            if (::symlink(out ? "../elsewhere/victim" : "real.ini", next.c_str()) == 0)
                ::rename(next.c_str(), link.c_str());
        }
    });
    // The results are ignored, since a write may succeed or be refused depending on where the link
    // led. What counts is the victim file at the end.
    for (int i = 0; i < 2000; ++i) profile::writeString(link, "A", "x", std::to_string(i));
    // Must come before join, because the thread runs until it sees the flag.
    done.store(true);
    turner.join();
    EXPECT_EQ(readFile(dir / "elsewhere/victim"), "keep\n");
}

TEST(Profile, NoTemporaryFileStaysBeside) {
    TempDir dir;
    const std::string f = dir / "client.tpl";
    // Names of whatever lies in the folder besides the profile itself.
    auto strays = [&] {
        std::vector<std::string> names;
        for (const auto& e : vxtest::fs::directory_iterator(dir.path()))
            if (e.path().filename().string() != "client.tpl") names.push_back(e.path().filename().string());
        return names;
    };
    ASSERT_TRUE(profile::writeString(f, "A", "x", "1"));  // a new file
    ASSERT_TRUE(profile::writeString(f, "A", "x", "2"));  // a replaced one
    EXPECT_TRUE(strays().empty());
    // What a killed write leaves: an old one goes at the next write of the
    // same file; a young one (a write still running) and other names stay.
    writeFile(dir / ".client.tpl.Ab3dE9", "half");
    age(dir / ".client.tpl.Ab3dE9");
    writeFile(dir / ".client.tpl.young1", "running");
    writeFile(dir / ".server.tpl.Ab3dE9", "other file's");
    age(dir / ".server.tpl.Ab3dE9");
    // The ending has seven characters where Ab3dE9 and young1 have six, so this name is not taken
    // for a leftover although it is old enough.
    writeFile(dir / ".client.tpl.toolong", "not the pattern");
    age(dir / ".client.tpl.toolong");
    ASSERT_TRUE(profile::writeString(f, "A", "x", "3"));
    auto left = strays();
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".client.tpl.toolong", ".client.tpl.young1", ".server.tpl.Ab3dE9"}));
    EXPECT_EQ(readFile(f), "[A]\nx=3\n");
}

TEST(Profile, AWriteKilledHalfWayLeavesNoFileBehind) {
    TempDir dir;
    // The promise tested here rests on files without a name, which vanish with the process that
    // holds them. File systems that cannot make them are skipped.
    const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "the temporary folder's file system has no unnamed files (O_TMPFILE)";
    ::close(probe);
    const std::string f = dir / "client.tpl";
    // The empty start stands for a file that does not exist yet, the other for one to be replaced.
    for (const char* start : {"", "[A]\nx=1\n"}) {
        SCOPED_TRACE(start[0] ? "an existing file replaced" : "a new file");
        vxtest::fs::remove(f);
        if (start[0]) writeFile(f, start);
        // The writer needs a process of its own, since the limits set below and the signal would
        // otherwise end the test program.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The kernel kills the writer in the middle of its write, at the
            // file-size limit, as a kill at any moment would.
            struct rlimit size {
                // Soft and hard limit of 1 MiB. The value written is 2 MiB long, so the limit is
                // met within the write. The core limit of 0 keeps the kernel from leaving a core
                // file, which could count as a stray.
                1 << 20, 1 << 20
            }, core{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::setrlimit(RLIMIT_CORE, &core);
            ::signal(SIGXFSZ, SIG_DFL);
            (void)profile::writeString(f, "A", "x", std::string(2 << 20, 'x'));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended by itself would prove nothing: either its write had finished or it
        // had been refused before the limit.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut off";
        std::vector<std::string> names;
        for (const auto& e : vxtest::fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        // Either the old file alone or an empty folder: no half-written file under the real name
        // or a temporary one.
        EXPECT_EQ(names, start[0] ? std::vector<std::string>{"client.tpl"} : std::vector<std::string>{});
        if (start[0]) {
            EXPECT_EQ(readFile(f), start);
        }
    }
}

TEST(Profile, CacheSeesChangesMadeElsewhere) {
    TempDir dir;
    std::string f = dir / "t.ini";
    writeFile(f, "[A]\nx=1\n");
    age(f);
    EXPECT_EQ(profile::readString(f, "A", "x"), "1");
    EXPECT_EQ(profile::readString(f, "A", "x"), "1");  // from the cache
    // Rewritten in place with the same size, as another program would.
    writeFile(f, "[A]\nx=2\n");
    // The size is the same as before, so a cache that compared sizes alone would still answer "1".
    EXPECT_EQ(profile::readString(f, "A", "x"), "2");
    // Size and modification time are now exactly those of the first version, whose value was 1.
    // The read after this must not fall back to it.
    age(f);
    EXPECT_EQ(profile::readString(f, "A", "x"), "2");
    // Replaced by another file.
    writeFile(dir / "other", "[A]\nx=3\n");
    age(dir / "other");
    // The file moved in has the same size and the same modification time as the one it replaces,
    // so these two cannot tell them apart.
    vxtest::fs::rename(dir / "other", f);
    EXPECT_EQ(profile::readString(f, "A", "x"), "3");
    // A write made through the profile functions must not leave the old contents in the cache
    // either.
    ASSERT_TRUE(profile::writeString(f, "A", "x", "4"));
    EXPECT_EQ(profile::readString(f, "A", "x"), "4");
    // Once the file is gone, its cached contents must not answer for it.
    vxtest::fs::remove(f);
    EXPECT_EQ(profile::readString(f, "A", "x", "gone"), "gone");
}

TEST(Profile, BadInputNeverBreaksAReadOrAWrite) {
    TempDir dir;
    std::string garbage;
    // A fixed start value and a simple generator give the same garbage in each run, so a failure
    // can be repeated. Unsigned arithmetic wraps without trouble, and the bits above the lowest 16
    // are taken because the low ones repeat quickly.
    unsigned v = 12345;
    for (int i = 0; i < 200000; ++i) {
        v = v * 1103515245u + 12345u;
        garbage.push_back(static_cast<char>(v >> 16));
    }
    // Besides the garbage: a value of 1 MiB, a file without a final line break, a section without
    // its closing bracket, a line of a million brackets and a million empty lines.
    const std::string inputs[] = {
        garbage,
        "[A]\nhuge=" + std::string(1 << 20, 'y') + "\nafter=1\n",
        "[A]\nx=1",
        "[Section\nx=1\n[A]\nok=1\n",
        std::string(1 << 20, '[').append("\n[A]\nok=1\n"),
        std::string(1 << 20, '\r') + "[A]\nok=1\n",
    };
    for (const auto& in : inputs) {
        std::string f = dir / "bad.ini";
        writeFile(f, in);
        (void)profile::readString(f, "A", "x");
        (void)profile::readInt(f, "A", "huge", 0);
        // However bad the contents are, the write has to succeed, and the new key has to be
        // readable afterwards.
        ASSERT_TRUE(profile::writeString(f, "A", "added", "1"));
        std::string after = readFile(f);
        EXPECT_EQ(profile::readString(f, "A", "added"), "1");
        // Everything that was there is still there, in order.
        std::size_t j = 0;
        // Looks for the bytes of the old contents one after another, each behind the place of the
        // one before. The write may add bytes in between, but a lost or moved one makes the search
        // run off the end. For "ab" the text "a1b" would pass and "ba" would not.
        for (char c : in) {
            j = after.find(c, j);
            ASSERT_NE(j, std::string::npos);
            ++j;
        }
    }
    writeFile(dir / "bad.ini", "[A]\nhuge=" + std::string(1 << 20, 'y') + "\nafter=1\n");
    // The long value is cut to the default buffer, and the key behind it is still found, so the
    // cut affects the result and not the parsing.
    EXPECT_EQ(profile::readString(dir / "bad.ini", "A", "huge").size(), 259u);
    EXPECT_EQ(profile::readInt(dir / "bad.ini", "A", "after", 0), 1);
    writeFile(dir / "bad.ini", "[Section\nx=1\n[A]\nok=1\n");
    // Without the closing bracket the line opens no section, so x belongs to none. The section
    // after it is read normally.
    EXPECT_EQ(profile::readString(dir / "bad.ini", "Section", "x", "none"), "none");
    EXPECT_EQ(profile::readInt(dir / "bad.ini", "A", "ok", 0), 1);
}

}  // namespace

// What stands in a profile's place is opened once, without waiting, and
// read only when it is a regular file of a sane size whose links stay in
// its folder: a FIFO does not hang the reader, a device does not grow it,
// a link out of the folder does not hand back another file's values.
TEST(Profile, ReadsOnlyARegularFileInsideItsFolder) {
    TempDir dir;
    vxtest::fs::create_directories(dir / "share/sub");
    vxtest::fs::create_directories(dir / "elsewhere");
    writeFile(dir / "share/real.ini", "[A]\nx=inside\n");
    writeFile(dir / "share/sub/deep.ini", "[A]\nx=deep\n");
    writeFile(dir / "elsewhere/victim.ini", "[A]\nx=outside\n");
    // Nobody writes to this FIFO, so an ordinary open for reading would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "share/fifo.ini").c_str(), 0644), 0);
    // The wanted value stands at the very start, but the padding takes the file past the limit,
    // and it is refused as a whole, not read up to the limit.
    writeFile(dir / "share/big.ini", "[A]\nx=big\n" + std::string(contained::kTextFileLimit, ';'));
    struct Case {
        const char* name;
        const char* linkTo;  // nullptr: the file itself
        const char* value;
    };
    // For a refused file the reader returns the default, as it does for a missing one. chain.ini
    // depends on out.ini from the row above it.
    const Case cases[] = {
        {"real.ini", nullptr, "inside"},
        {"same.ini", "real.ini", "inside"},
        {"below.ini", "sub/deep.ini", "deep"},
        {"fifo.ini", nullptr, "none"},
        {"zero.ini", "/dev/zero", "none"},
        {"out.ini", "../elsewhere/victim.ini", "none"},
        {"chain.ini", "out.ini", "none"},
        {"big.ini", nullptr, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string("share/") + c.name);
        if (c.linkTo) vxtest::fs::create_symlink(c.linkTo, path);
        // Twice: the second read may come from the cache.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(profile::readString(path, "A", "x", "none", 64), c.value);
    }
    std::string text;
    // The function beneath tells the two refusals apart by errno: EFBIG for a file over the limit,
    // EINVAL for something that is not a regular file.
    EXPECT_FALSE(contained::readRegularFile(dir / "share/big.ini", text, contained::kTextFileLimit));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(contained::readRegularFile(dir / "share/fifo.ini", text, contained::kTextFileLimit));
    EXPECT_EQ(errno, EINVAL);
}

// A tree removed through descriptors: links go as links, a read-only folder
// is emptied too, and nothing outside is touched.
TEST(Contained, RemoveTreeBeneathLeavesWhatLinksLeadToAlone) {
    TempDir dir;
    writeFile(dir / "outside/keep.txt", "keep");
    writeFile(dir / "images/office/sub/deep.txt", "x");
    writeFile(dir / "images/office/ro/file.txt", "x");
    ::chmod((dir / "images/office/ro/file.txt").c_str(), 0444);
    ::chmod((dir / "images/office/ro").c_str(), 0555);
    // Following this link would empty the folder outside, so it must be removed as a link.
    vxtest::fs::create_directory_symlink(dir / "outside", dir / "images/office/sub/linked");
    vxtest::fs::create_symlink(dir / "outside/keep.txt", dir / "images/office/file.lnk");
    // The tree is named relative to this open folder and not by a full path, so the removal starts
    // from the folder that was opened.
    contained::Folder images;
    ASSERT_TRUE(images.open(dir / "images"));
    // The folder ro has lost its write permission, without which an ordinary user cannot delete
    // what is in it, so the removal has to deal with that on the way.
    EXPECT_TRUE(contained::removeTreeBeneath(images.fd(), "office"));
    EXPECT_FALSE(vxtest::fs::exists(dir / "images/office"));
    EXPECT_EQ(readFile(dir / "outside/keep.txt"), "keep");
    // The name .. would lead to the parent of images, which also holds the folder outside, so it
    // is refused.
    EXPECT_FALSE(contained::removeTreeBeneath(images.fd(), ".."));
    EXPECT_TRUE(vxtest::fs::exists(dir / "outside/keep.txt"));
}

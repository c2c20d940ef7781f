// CD media as ISO 9660 files, read through the drive map without mounting:
// images made here with genisoimage and xorriso from small trees.
#include "iso9660.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dospath.h"
#include "platform/files.h"
#include "tests/support/testutil.h"

using namespace platform;
using vxtest::readFile;
using vxtest::TempDir;
using vxtest::writeFile;

namespace {

namespace fs = std::filesystem;

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 2048) & 0xff);
    return s;
}

class Iso : public ::testing::Test {
protected:
    void SetUp() override {
        // A CD as an operator has it: mixed-case names, a tag file, a file
        // of several read blocks, an empty file, two levels of folders.
        writeFile(dir / "tree/Setup.Exe", pattern(70000));
        writeFile(dir / "tree/WIN95.TAG", "tag\r\n");
        writeFile(dir / "tree/readme", "");
        writeFile(dir / "tree/Win95/Drivers/LongDriverName.dos", "driver");
    }
    // mode: "plain" (ISO names only), "joliet", "rockridge" (genisoimage) or
    // "xorriso" (Rock Ridge and Joliet).
    std::string makeIso(const std::string& mode, const std::string& label = "CDROM") {
        std::string iso = dir / (mode + ".iso");
        std::vector<std::string> argv = {"genisoimage", "-quiet", "-V", label, "-o", iso};
        if (mode == "joliet") argv.push_back("-J");
        if (mode == "rockridge") argv.push_back("-R");
        if (mode == "xorriso") argv = {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", iso};
        argv.push_back(dir / "tree");
        std::string out;
        EXPECT_EQ(vxtest::run(argv, &out), 0) << out;
        return iso;
    }
    void mapD(const std::string& line) {
        writeFile(dir / "vellox-drives.ini", "[Drives]\nD=" + line + "\n");
        host.drives = DriveMap::load(dir / "vellox-drives.ini", dir / "none");
    }
    std::vector<std::string> names(const std::string& pattern) {
        std::vector<files::Entry> entries;
        EXPECT_TRUE(files::list(pattern, entries)) << pattern;
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name + (e.isDirectory ? "/" : ""));
        return out;
    }
    TempDir dir;
    Host host;
    ScopedHost scoped{host};
};

TEST_F(Iso, NamesOfEachKindOfImageMatchedWithoutRegardToCase) {
    struct Case {
        const char* mode;
        std::vector<std::string> root;
        const char* folder;  // as the medium spells them
        const char* driver;
    };
    const Case cases[] = {
        {"plain", {"README", "SETUP.EXE", "WIN95/", "WIN95.TAG"}, "DRIVERS/", "LONGDRIV.DOS"},
        {"joliet", {"readme", "Setup.Exe", "Win95/", "WIN95.TAG"}, "Drivers/", "LongDriverName.dos"},
        {"rockridge", {"readme", "Setup.Exe", "Win95/", "WIN95.TAG"}, "Drivers/", "LongDriverName.dos"},
        {"xorriso", {"readme", "Setup.Exe", "Win95/", "WIN95.TAG"}, "Drivers/", "LongDriverName.dos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        mapD("cdrom:" + makeIso(c.mode));
        EXPECT_EQ(names("D:\\*.*"), c.root);
        EXPECT_EQ(names("d:\\win95\\drivers\\*.dos"), std::vector<std::string>{std::string(c.driver)});
        EXPECT_EQ(names("D:\\WIN95\\*.*"), (std::vector<std::string>{"./", "../", c.folder}));
        EXPECT_TRUE(files::canOpenForReading("D:\\win95.tag"));
        EXPECT_TRUE(files::canOpenForReading("d:\\SETUP.exe"));
        EXPECT_TRUE(files::directoryExists("D:\\win95\\DRIVERS\\"));
        EXPECT_FALSE(files::canOpenForReading("D:\\win95"));
        EXPECT_FALSE(files::canOpenForReading("D:\\missing.tag"));
        EXPECT_FALSE(files::canOpenForReadingAndWriting("D:\\setup.exe"));
        EXPECT_FALSE(files::createDirectory("D:\\new"));
        EXPECT_EQ(platform::hostPath("D:\\setup.exe"), "") << "nothing of the CD is on the host";
    }
}

TEST_F(Iso, FilesCopyOutByteForByteAndStayReadOnly) {
    mapD("cdrom:" + makeIso("xorriso"));
    fs::create_directories(dir / "img");
    ASSERT_TRUE(files::copyFile("D:\\setup.exe", dir / "img/Setup.Exe", false));
    EXPECT_EQ(readFile(dir / "img/Setup.Exe"), pattern(70000));
    EXPECT_EQ(vxtest::modeOf(dir / "img/Setup.Exe") & 0222, 0u) << "a file from a CD stays read-only";
    ASSERT_TRUE(files::copyFile("D:\\README", dir / "img/readme", false));
    EXPECT_EQ(readFile(dir / "img/readme"), "");
    EXPECT_FALSE(files::copyFile("D:\\WIN95.TAG", dir / "img/Setup.Exe", true)) << "an existing target is kept";
    EXPECT_FALSE(files::copyFile(dir / "img/readme", "D:\\x", false)) << "a CD is not written";

    files::Reader r;
    ASSERT_TRUE(r.open("D:\\Win95\\Drivers\\longdrivername.DOS"));
    std::uint64_t size = 0;
    ASSERT_TRUE(r.size(size));
    EXPECT_EQ(size, 6u);
    char buf[16] = {};
    EXPECT_EQ(r.read(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "driver");
}

// A copied file takes the time the disc gives it (the Rock Ridge time where
// the disc has one, else its record's date, in the time zone it was written
// in) and its bytes, for small files (read and written) and a large one
// (copied by the kernel) alike.
TEST_F(Iso, CopiesKeepTheTimesTheDiscGives) {
    writeFile(dir / "tree/BIG.CAB", pattern(3 << 20));
    const std::pair<const char*, std::int64_t> files[] = {{"WIN95.TAG", 981173106},  // 2001-02-03 04:05:06 UTC
                                                          {"Setup.Exe", 946684798},  // 1999-12-31 23:59:58 UTC
                                                          {"BIG.CAB", 1234567890}};
    for (const auto& [name, seconds] : files) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "tree/" + name).c_str(), times, 0), 0);
    }
    fs::create_directories(dir / "img");
    for (const char* mode : {"plain", "rockridge", "xorriso"}) {
        SCOPED_TRACE(mode);
        mapD("cdrom:" + makeIso(mode));
        for (const auto& [name, seconds] : files) {
            const std::string to = dir / ("img/" + std::string(mode) + name);
            ASSERT_TRUE(files::copyFile(std::string("D:\\") + name, to, false));
            struct stat st {};
            ASSERT_EQ(::stat(to.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, seconds) << name;
            EXPECT_EQ(readFile(to), readFile(dir / "tree/" + name)) << name;
        }
    }
}

TEST_F(Iso, ImageOrFolderInTheWrongKindOfDriveIsRefusedWithTheReason) {
    std::string iso = makeIso("joliet");
    mapD("cdrom-dir:" + iso);
    Location l = resolve("D:\\WIN95.TAG");
    EXPECT_EQ(l.where, Location::Where::Invalid);
    EXPECT_NE(l.error.find("cdrom-dir:"), std::string::npos) << l.error;
    EXPECT_FALSE(files::canOpenForReading("D:\\WIN95.TAG"));

    mapD("cdrom:" + dir / "tree");
    l = resolve("D:\\WIN95.TAG");
    EXPECT_EQ(l.where, Location::Where::Invalid);
    EXPECT_NE(l.error.find("a cdrom: drive takes"), std::string::npos) << l.error;

    // A medium inserted while the programs run may be either.
    ASSERT_TRUE(host.drives.insertMedium('D', iso));
    EXPECT_TRUE(files::canOpenForReading("D:\\WIN95.TAG"));
    ASSERT_TRUE(host.drives.insertMedium('D', dir / "tree"));
    EXPECT_TRUE(files::canOpenForReading("D:\\WIN95.TAG"));
}

// The files of one image are read through one open volume; another CD put
// under the same name is a new medium at the next call, however it came:
// written over in place, or renamed over it with the old size and time (only
// the file's identity differs), or written over in place with the old size
// and time (only the volume descriptor, with its label, differs).
TEST_F(Iso, AnotherImageUnderTheSameNameIsReadAtTheNextCall) {
    const std::string win95 = readFile(makeIso("joliet", "WIN95"));
    writeFile(dir / "tree/OFFICE97.TAG", "tag\r\n");
    fs::remove(dir / "tree/WIN95.TAG");
    const std::string office = readFile(makeIso("joliet", "OFFICE97"));
    ASSERT_EQ(win95.size(), office.size()) << "the cases below need images of one size";
    const fs::path cd = dir / "cd.iso";
    enum class Put { InPlace, RenamedOver, InPlaceKeepingTime };
    for (Put how : {Put::InPlace, Put::RenamedOver, Put::InPlaceKeepingTime}) {
        SCOPED_TRACE(static_cast<int>(how));
        writeFile(cd, win95);
        mapD("cdrom:" + cd.string());
        ASSERT_TRUE(files::canOpenForReading("D:\\WIN95.TAG"));
        const auto time = fs::last_write_time(cd);
        if (how == Put::RenamedOver) {
            writeFile(dir / "new.iso", office);
            fs::last_write_time(dir / "new.iso", time);
            fs::rename(dir / "new.iso", cd);
        } else {
            writeFile(cd, office);
            if (how == Put::InPlaceKeepingTime) fs::last_write_time(cd, time);
        }
        EXPECT_FALSE(files::canOpenForReading("D:\\WIN95.TAG"));
        EXPECT_TRUE(files::canOpenForReading("D:\\office97.tag"));
        EXPECT_EQ(names("D:\\*.tag"), std::vector<std::string>{"OFFICE97.TAG"});
    }
}

// A folder larger than all the others together stays read while its files
// are looked up: one listing per folder, not one per file.
TEST_F(Iso, FolderOfManyThousandNamesIsListedOnce) {
    const int kFiles = 60000;
    fs::create_directories(dir / "tree/BIG");
    for (int i = 0; i < kFiles; ++i) writeFile(dir / ("tree/BIG/F" + std::to_string(i) + ".TXT"), "");
    iso9660::Volume v;
    ASSERT_TRUE(v.open(makeIso("plain")));
    const std::uint64_t before = iso9660::directoryReads();
    iso9660::Node node;
    for (int i = 0; i < kFiles; i += 600) ASSERT_TRUE(v.stat("/BIG/F" + std::to_string(i) + ".TXT", node)) << i;
    EXPECT_EQ(iso9660::directoryReads() - before, 2u) << "the root and BIG, once each";
}

// Two folders whose names differ only in case, the first claiming 4 GB of
// records (a damaged medium): that one is not read, the other is read as
// its own records say.
TEST_F(Iso, CaseVariantFolderOfADamagedMediumIsNotRead) {
    fs::create_directories(dir / "tree/WA");
    fs::create_directories(dir / "tree/WB");
    writeFile(dir / "tree/WB/B.TXT", "b");
    std::string image = readFile(makeIso("plain"));
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(image[at])) | std::uint32_t(std::uint8_t(image[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(image[at + 2])) << 16 | std::uint32_t(std::uint8_t(image[at + 3])) << 24;
    };
    // The root's records: "WA" gets a size of almost 4 GB, "WB" is renamed "wa".
    std::size_t at = std::size_t(le32(16 * 2048 + 156 + 2)) * 2048;
    const std::size_t end = at + 2048;
    int patched = 0;
    for (; at < end && image[at] != 0; at += std::uint8_t(image[at])) {
        const std::string name = image.substr(at + 33, std::uint8_t(image[at + 32]));
        if (name == "WA") {
            image.replace(at + 10, 8, std::string("\x00\xf8\xff\xff\xff\xff\xf8\x00", 8));
            ++patched;
        } else if (name == "WB") {
            image.replace(at + 33, 2, "wa");
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    writeFile(dir / "damaged.iso", image);
    iso9660::Volume v;
    ASSERT_TRUE(v.open(dir / "damaged.iso"));
    std::vector<iso9660::Node> nodes;
    ASSERT_TRUE(v.list("/", nodes));
    EXPECT_FALSE(v.list("/WA", nodes));
    ASSERT_TRUE(v.list("/wa", nodes));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].name, "B.TXT");
    EXPECT_TRUE(v.list("/Win95/Drivers", nodes));
}

// A tree copy of a large folder reads each listing from the medium once,
// however many of its files it looks up; exact case is found first.
TEST_F(Iso, LargeFolderIsListedFromTheMediumOnce) {
    const int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) writeFile(dir / ("tree/I386/F" + std::to_string(i) + ".DL_"), std::to_string(i));
    writeFile(dir / "tree/I386/Case.txt", "upper");
    writeFile(dir / "tree/I386/case.txt", "lower");
    mapD("cdrom:" + makeIso("rockridge"));
    fs::create_directories(dir / "out");
    const std::uint64_t before = iso9660::directoryReads();
    std::vector<files::Entry> entries;
    ASSERT_TRUE(files::list("D:\\I386\\*.*", entries));
    int copied = 0;
    for (const auto& e : entries) {
        if (e.isDirectory) continue;
        ASSERT_TRUE(files::canOpenForReading("D:\\I386\\" + e.name)) << e.name;
        ASSERT_TRUE(files::copyFileToHost("D:\\i386\\" + e.name, dir / ("out/" + e.name), false)) << e.name;
        ++copied;
    }
    EXPECT_EQ(copied, kFiles + 2);
    EXPECT_EQ(iso9660::directoryReads() - before, 2u) << "the root and I386, once each";
    EXPECT_EQ(readFile(dir / "out/F299.DL_"), "299");
    EXPECT_EQ(readFile(dir / "out/case.txt"), "lower");
    EXPECT_EQ(readFile(dir / "out/Case.txt"), "upper");
    // Without an exact match, the first of the medium's order.
    iso9660::Volume v;
    std::vector<iso9660::Node> order;
    ASSERT_TRUE(v.open(dir / "rockridge.iso") && v.list("/I386", order));
    auto first = std::find_if(order.begin(), order.end(),
                              [](const auto& n) { return n.name == "Case.txt" || n.name == "case.txt"; });
    ASSERT_NE(first, order.end());
    ASSERT_TRUE(files::copyFile("D:\\I386\\CASE.TXT", dir / "out/folded.txt", false));
    EXPECT_EQ(readFile(dir / "out/folded.txt"), first->name == "Case.txt" ? "upper" : "lower");
    EXPECT_FALSE(files::copyFileToHost("D:\\I386\\F1.DL_", dir / "out/F1.DL_", true)) << "an existing file is kept";
    EXPECT_FALSE(files::copyFileToHost("D:\\I386\\missing", dir / "out/missing", false));
    EXPECT_FALSE(fs::exists(dir / "out/missing"));
}

// A relocated folder is found at its child link; a child link that leads
// back to the root (a damaged disc) is not followed, so that no walk of the
// tree goes round for ever.
TEST_F(Iso, ChildLinksAreFollowedButNotBackUpTheTree) {
    std::string deep = "tree/Setup";
    for (int level = 2; level <= 9; ++level) deep += "/L" + std::to_string(level);
    writeFile(dir / (deep + "/deep.txt"), "deep");
    const std::string iso = makeIso("rockridge");
    const std::string sevenUp = deep.substr(4, deep.rfind("/L8") - 4);  // Setup/L2/.../L7
    iso9660::Volume v;
    std::vector<iso9660::Node> nodes;
    ASSERT_TRUE(v.open(iso));
    ASSERT_TRUE(v.list(sevenUp, nodes));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].name, "L8");
    EXPECT_TRUE(nodes[0].isDirectory);
    ASSERT_TRUE(v.list("/", nodes));
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const auto& n) { return n.name == "rr_moved"; }));
    ASSERT_TRUE(v.list("/rr_moved", nodes));
    EXPECT_TRUE(nodes.empty()) << "the relocated folder is seen at its old place only";
    iso9660::Node node;
    ASSERT_TRUE(v.stat(deep.substr(4) + "/DEEP.TXT", node));
    EXPECT_EQ(node.size, 4u);

    // The child link made to point at the root.
    std::string bytes = readFile(iso);
    const std::size_t rootRecord = 16 * 2048 + 156;
    const std::string rootLsn = bytes.substr(rootRecord + 2, 8);
    const std::size_t cl = bytes.find(std::string("CL\x0c\x01", 4));
    ASSERT_NE(cl, std::string::npos);
    bytes.replace(cl + 4, 8, rootLsn);
    writeFile(dir / "loop.iso", bytes);
    iso9660::Volume looped;
    ASSERT_TRUE(looped.open(dir / "loop.iso"));
    ASSERT_TRUE(looped.list(sevenUp, nodes));
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_FALSE(looped.list(sevenUp + "/L8", nodes));
    EXPECT_FALSE(looped.stat(sevenUp + "/L8/Setup", node));
}

// A file of more than one extent (as discs hold files of 4 GB and more) is
// one entry, its parts read one after the other; parts that do not follow
// each other on the disc are not read. Made here by giving two files' records
// one name and marking the first as continued.
TEST_F(Iso, FileInSeveralExtentsIsOneFile) {
    fs::remove_all(dir / "tree");
    writeFile(dir / "tree/PART1.BIN", std::string(2048, 'a'));
    writeFile(dir / "tree/PART2.BIN", std::string(1000, 'b'));
    std::string bytes = readFile(makeIso("plain"));
    const std::size_t first = bytes.find("PART1.BIN;1"), second = bytes.find("PART2.BIN;1");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 4] = '1';
    bytes[first - 33 + 25] = static_cast<char>(bytes[first - 33 + 25] | 0x80);
    auto lsnAt = [&](std::size_t name) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[name - 33 + 2 + i]);
        return v;
    };
    ASSERT_EQ(lsnAt(second), lsnAt(first) + 1) << "the fixture needs the parts one after the other";
    struct Case {
        const char* what;
        bool contiguous;
    };
    for (const Case c : {Case{"parts in a row", true}, Case{"parts apart", false}}) {
        SCOPED_TRACE(c.what);
        if (!c.contiguous) {
            const std::uint32_t apart = lsnAt(first) + 3;
            for (int i = 0; i < 4; ++i) {
                bytes[second - 33 + 2 + i] = static_cast<char>(apart >> (8 * i));
                bytes[second - 33 + 9 - i] = static_cast<char>(apart >> (8 * i));
            }
        }
        writeFile(dir / "multi.iso", bytes);
        iso9660::Volume v;
        std::vector<iso9660::Node> nodes;
        ASSERT_TRUE(v.open(dir / "multi.iso") && v.list("/", nodes));
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].name, "PART1.BIN");
        EXPECT_EQ(nodes[0].size, 3048u);
        const std::string out = dir / "out.bin";
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(v.copyTo("/part1.bin", fd), c.contiguous);
        ::close(fd);
        if (c.contiguous) {
            EXPECT_EQ(readFile(out), std::string(2048, 'a') + std::string(1000, 'b'));
        }
    }
}

// A damaged image: the tag test and the copy fail as for a wrong CD, and
// nothing crashes.
TEST_F(Iso, DamagedImagesAreNotValidMedia) {
    std::string good = readFile(makeIso("xorriso"));
    ASSERT_GT(good.size(), 20u * 2048);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string noDescriptor = good;
    noDescriptor.replace(16 * 2048 + 1, 5, "XXXXX");  // "CD001" of the first volume descriptor
    std::string garbage = pattern(good.size());
    std::string rootCut = good;
    for (std::size_t i = 18 * 2048; i < rootCut.size(); ++i) rootCut[i] = '\xff';  // every directory record damaged
    const Case cases[] = {
        {"empty", ""},
        {"descriptors only", good.substr(0, 17 * 2048)},
        {"no volume descriptor", noDescriptor},
        {"garbage", garbage},
        {"directories overwritten", rootCut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "bad.iso", c.bytes);
        mapD("cdrom:" + dir / "bad.iso");
        EXPECT_FALSE(files::canOpenForReading("D:\\WIN95.TAG"));
        EXPECT_FALSE(files::copyFile("D:\\Setup.Exe", dir / "out.bin", false));
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
        std::vector<files::Entry> entries;
        files::list("D:\\*.*", entries);
    }
    // Directories intact, file data cut off: the file lists but does not copy.
    std::size_t setupAt = good.find(pattern(2048).substr(0, 64));
    ASSERT_NE(setupAt, std::string::npos);
    writeFile(dir / "bad.iso", good.substr(0, setupAt + 4096));
    mapD("cdrom:" + dir / "bad.iso");
    EXPECT_TRUE(files::canOpenForReading("D:\\setup.exe"));
    EXPECT_FALSE(files::copyFile("D:\\Setup.Exe", dir / "out.bin", false));
    EXPECT_FALSE(fs::exists(dir / "out.bin")) << "no half-copied file is left";
    EXPECT_FALSE(files::copyFileToHost("D:\\Setup.Exe", dir / "out.bin", false)) << "nor one written in place";
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

}  // namespace

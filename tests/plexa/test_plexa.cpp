// The adapter database over the network INF file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/plexa/CAdapter.h"

namespace fs = std::filesystem;

namespace {

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/test_plexa.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Replaces the same file on each call. The stream is a temporary that closes at the end of its
    // statement, so the text is on disk before the path is returned; binary mode keeps the line
    // ends as given.
    std::string write(const std::string& text) {
        std::ofstream(dir_ / "qxnet.inf", std::ios::binary) << text;
        return (dir_ / "qxnet.inf").string();
    }
    fs::path dir_;
};

// The list yields five adapters: ELNK3, E100B, CE3B, NODRV and BARE. The second elnk3 line adds
// none, and a line without an equals sign still counts as an entry.
const char* kInf =
    "; network adapters\r\n"
    "[Adapters]\r\n"
    "ELNK3=3Com EtherLink III ISA\r\n"
    "E100B = \"Intel EtherExpress PRO/100B PCI\"\r\n"
    "CE3B=Xircom CreditCard\r\n"
    "elnk3=duplicate: the first line counts\r\n"
    "NODRV=Listed without a driver\r\n"
    "BARE\r\n"
    "\r\n"
    "[ELNK3]\r\n"
    "DriverPath=dosdrv\\3Com\\elnk3.dos\r\n"
    "DriverName=ELNK3.DOS\r\n"
    "Pcmcia=0\r\n"
    "[E100B]\r\n"
    "Desc=Intel EtherExpress PRO/100B (PCI)\r\n"
    "DriverPath=dosdrv\\Intel\\e100b.dos\r\n"
    "[CE3B]\r\n"
    "DriverPath=dosdrv/Xircom/ce2ndis.dos\r\n"
    "DriverName=CE2NDIS.DOS\r\n"
    "Pcmcia=1\r\n"
    "[UNLISTED]\r\n"
    "DriverPath=dosdrv\\x\\x.dos\r\n"
    "[BARE]\r\n"
    "DriverPath=bare.dos\r\n";

TEST_F(AdapterTest, DriverQueriesByIdentifier) {
    // The string from write() is gone once this statement ends, so the queries below cannot depend
    // on the pointer passed here.
    CAdapter db(write(kInf).c_str());
    struct Case {
        const char* id;
        int known;
        const char* path;
        const char* name;
        int pcmcia;
    } cases[] = {
        {"ELNK3", 1, "dosdrv\\3Com\\elnk3.dos", "ELNK3.DOS", 0},
        {"elnk3", 1, "dosdrv\\3Com\\elnk3.dos", "ELNK3.DOS", 0},   // identifiers ignore case
        {"E100B", 1, "dosdrv\\Intel\\e100b.dos", "e100b.dos", 0},  // name defaults to the path's file
        {"CE3B", 1, "dosdrv/Xircom/ce2ndis.dos", "CE2NDIS.DOS", 1},
        {"BARE", 1, "bare.dos", "bare.dos", 0},
        {"NODRV", 0, "", "", 0},     // listed, but no driver
        {"UNLISTED", 0, "", "", 0},  // has a section, but is not listed
        {"NE2000", 0, "", "", 0},
        {"", 0, "", "", 0},
    };
    for (const auto& c : cases) {
        char path[kPathSize], name[kPathSize];
        // Filling the buffers with 'x' makes the empty-string cases meaningful: a failed query
        // must still write a terminator, or the comparison would see the filler.
        std::memset(path, 'x', sizeof path);
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(db.getDriverPath(c.id, path) != 0, c.known != 0) << c.id;
        EXPECT_STREQ(path, c.path) << c.id;
        EXPECT_EQ(db.getDriverName(c.id, name) != 0, c.known != 0) << c.id;
        EXPECT_STREQ(name, c.name) << c.id;
        EXPECT_EQ(db.IsPcmcia(c.id, 1), c.pcmcia) << c.id;
    }
    // The table got 1 for CE3B with a second argument of 1; with 0 the same identifier gives 0.
    EXPECT_EQ(db.IsPcmcia("CE3B", 0), 0);
    char b[kPathSize];
    EXPECT_EQ(db.getDriverPath(nullptr, b), 0);
}

TEST_F(AdapterTest, DescriptionsInListOrder) {
    CAdapter db(write(kInf).c_str());
    ASSERT_EQ(db.GetNumAdapter(), 5);
    std::vector<std::string> seen;
    char d[kPathSize];
    // The walk ends on the first zero return. E100B shows the Desc of its own section instead of
    // the list's text, and BARE, which has no text, shows its identifier.
    for (int r = db.getFirstDesc(d); r; r = db.getNextDesc(d)) seen.push_back(d);
    std::vector<std::string> want = {"3Com EtherLink III ISA", "Intel EtherExpress PRO/100B (PCI)", "Xircom CreditCard",
                                     "Listed without a driver", "BARE"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(db.getNextDesc(d), 0);  // stays at the end
    EXPECT_STREQ(d, "");
    // Indexes start at 0, so 2 is the third entry, CE3B, and 5 is one past the last.
    EXPECT_EQ(db.GetAdapterDesc(2, d), 1);
    EXPECT_STREQ(d, "Xircom CreditCard");
    EXPECT_EQ(db.GetAdapterDesc(5, d), 0);
    EXPECT_EQ(db.GetAdapterDesc(-1, d), 0);
    // First starts over.
    EXPECT_EQ(db.getFirstDesc(d), 1);
    EXPECT_EQ(db.getNextDesc(d), 1);
    EXPECT_STREQ(d, "Intel EtherExpress PRO/100B (PCI)");
}

TEST_F(AdapterTest, MissingOrDamagedFilesGiveNoAdapters) {
    std::string big(1 << 20, 'x');
    // A damaged file still gives the entries that can be read. The unclosed header opens its
    // section, so A counts. The line of 1048576 characters has no equals sign and counts as an
    // entry like BARE, making two with A. The binary text is built with an explicit length of 17
    // because the zero byte inside it would otherwise end the string early.
    struct Case {
        const char* what;
        std::string text;
        int count;
    } cases[] = {
        {"empty", "", 0},
        {"no list", "[ELNK3]\nDriverPath=a.dos\n", 0},
        {"unclosed header", "[Adapters\nA=one\n[B]\nDriverPath=b.dos\n", 1},
        {"long line", "[Adapters]\n" + big + "\nA=one", 2},
        {"binary", std::string("[Adapters]\nA=\0\xff\xfe\n", 17) + "B=two", 2},
        {"blanks in brackets", "[ Adapters ]\nA=one\n", 1},
    };
    for (const auto& c : cases) {
        CAdapter db(write(c.text).c_str());
        EXPECT_EQ(db.GetNumAdapter(), c.count) << c.what;
    }
    CAdapter none((dir_ / "missing.inf").string().c_str());
    char b[kPathSize];
    EXPECT_EQ(none.GetNumAdapter(), 0);
    EXPECT_EQ(none.getFirstDesc(b), 0);
    EXPECT_EQ(none.getDriverPath("ELNK3", b), 0);
}

TEST_F(AdapterTest, KeepsItsPathAndReloads) {
    std::string path = write("[Adapters]\nA=one\n");
    CAdapter db(path.c_str());
    EXPECT_EQ(db.GetNumAdapter(), 1);
    write("[Adapters]\nA=one\nB=two\n");
    // Reads the file again from the path kept at construction. A stands in both versions, yet the
    // count is 2.
    db.createKeyList();
    EXPECT_EQ(db.GetNumAdapter(), 2);
    // A path longer than the buffer is cut, never overflows.
    CAdapter longPath(std::string(400, 'p').c_str());
    EXPECT_EQ(longPath.GetNumAdapter(), 0);
}

}  // namespace

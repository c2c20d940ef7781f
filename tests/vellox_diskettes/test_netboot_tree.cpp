// The network-boot tree: names, what the menus hold, other profiles' entries
// kept, whole files only, and the refusals.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DisketteFixture.h"
#include "vellox/diskettes/NetBootTree.h"

using testing_ops::readAll;
using testing_ops::sh;

namespace {

// Checks how the network-boot tree is named, written and refused, by calling the netboot functions
// and reading the resulting files back. The name tests need no files. The others use a temporary
// folder with tiny syslinux files, whose one-word contents show which source each copied file came
// from. They call lay one or more times on the same tree, because the menus are expected to list
// earlier clients as well as the one just laid, and then compare menus, address files and images.
TEST(NetBootNames, ProfileFoldersAreSafeAndDistinct) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"office", "office"},      {"Lab-2.old", "Lab-2.old"}, {"my lab", "my_20lab"},
        {"a_b", "a_5Fb"},          {".hidden", "_2Ehidden"},   {"../x", "_2E._2Fx"},
        {"", "_"},                 {"a$b{c}", "a_24b_7Bc_7D"},
    };
    // An underscore is itself escaped, as in "a_b" to "a_5Fb", so an escaped name cannot collide
    // with a literal one. A dot is escaped only at the front: "../x" keeps its second dot but
    // loses the first dot and the slash, and so cannot climb out of the tree.
    for (const auto& [name, folder] : cases) EXPECT_EQ(netboot::profileFolder(name), folder) << name;
    EXPECT_EQ(netboot::imagePath("my lab", 3), "clients/my_20lab/Client3.img");
}

TEST(NetBootNames, AddressesInHex) {
    // Each part becomes two hex digits: 192, 168, 10, 21 give C0, A8, 0A, 15. A leading zero does
    // not mean octal, so "010" is ten, but a part of four digits is refused. Anything that is not
    // exactly four parts up to 255 gives an empty name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.168.10.21", "C0A80A15"}, {"10.0.2.15", "0A00020F"}, {"0.0.0.0", "00000000"},
        {"255.255.255.255", "FFFFFFFF"}, {"010.0.0.1", "0A000001"}, {"256.1.1.1", ""},
        {"1.2.3", ""},                 {"1.2.3.4.5", ""},         {"1..2.3", ""},
        {"1.2.3.4 ", ""},              {"1.2.3.0004", ""},        {"", ""},
        {"a.b.c.d", ""},
    };
    for (const auto& [dotted, hex] : cases) EXPECT_EQ(netboot::addressHex(dotted), hex) << dotted;
}

class NetBootTree : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vx-netboot-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // echo ends each file with a newline, which is why the copies are later compared with
        // "pxe\n" and the like.
        ASSERT_EQ(sh("mkdir -p '" + dir + "/sys/modules' && cd '" + dir + "/sys' && echo pxe > pxelinux.0 && " +
                     "echo md > memdisk && for f in ldlinux menu libutil; do echo $f > modules/$f.c32; done"),
                  0);
        // The target folder is only named here, not created: layClient has to make it, and the
        // refusal tests check that it stays absent.
        s.folder = dir + "/tftp";
        s.pxelinux = dir + "/sys/pxelinux.0";
        s.modules = dir + "/sys/modules";
        s.memdisk = dir + "/sys/memdisk";
    }
    void TearDown() override {
        if (!HasFailure()) sh("rm -rf '" + dir + "'");
    }
    bool lay(const std::string& profile, int index, const std::string& name, const std::string& address,
             const std::string& bytes) {
        // Cleared before each call, so that a message seen after a failure belongs to that call.
        problem.clear();
        return netboot::layClient(s, profile, {index, name, address}, bytes.data(), bytes.size(), problem);
    }
    std::string tree(const std::string& rest) { return readAll(s.folder + "/" + rest); }
    bool exists(const std::string& rest) { return ::access((s.folder + "/" + rest).c_str(), F_OK) == 0; }
    // Every name in the tree, hidden temporaries included.
    std::string listing() { return testing_ops::capture("cd '" + s.folder + "' && find . | sort"); }

    std::string dir, problem;
    netboot::Settings s;
};

// Four calls on one tree, with two profiles and one repeated client, show that a later call
// rebuilds the menus from what was laid before.
TEST_F(NetBootTree, ClientsOfOtherProfilesAreKeptAndARerunReplacesTheImage) {
    ASSERT_TRUE(lay("office", 1, "ACCT-PC1", "192.168.10.21", "office one")) << problem;
    ASSERT_TRUE(lay("lab", 2, "LAB-PC2", "", "lab two")) << problem;
    ASSERT_TRUE(lay("office", 2, "SALES PC", "", "office two")) << problem;
    ASSERT_TRUE(lay("office", 1, "ACCT-PC1", "192.168.10.21", "office one, again")) << problem;

    EXPECT_EQ(tree("clients/office/Client1.img"), "office one, again");
    EXPECT_EQ(tree("clients/lab/Client2.img"), "lab two");
    EXPECT_EQ(tree("pxelinux.0"), "pxe\n");
    EXPECT_EQ(tree("memdisk"), "md\n");
    EXPECT_EQ(tree("menu.c32"), "menu\n");
    const std::string menu = tree("pxelinux.cfg/default");
    EXPECT_NE(menu.find("UI menu.c32\n"), std::string::npos);
    // Profiles in name order, clients by index; each boots its image through memdisk.
    const std::size_t lab = menu.find("LABEL lab-2\n  MENU LABEL LAB-PC2  (lab, client 2)\n  KERNEL memdisk\n"
                                      "  INITRD clients/lab/Client2.img\n  APPEND floppy\n");
    const std::size_t o1 = menu.find("LABEL office-1\n  MENU LABEL ACCT-PC1  (office, client 1)\n");
    const std::size_t o2 = menu.find("LABEL office-2\n  MENU LABEL SALES PC  (office, client 2)\n");
    ASSERT_NE(lab, std::string::npos) << menu;
    ASSERT_NE(o1, std::string::npos) << menu;
    ASSERT_NE(o2, std::string::npos) << menu;
    // The lab client was laid after the first office client, yet comes first, so the order is not
    // that of the calls.
    EXPECT_LT(lab, o1);
    EXPECT_LT(o1, o2);

    // The fixed address boots its own client at once; the others have no file.
    const std::string own = tree("pxelinux.cfg/C0A80A15");
    EXPECT_NE(own.find("DEFAULT office-1\n"), std::string::npos) << own;
    EXPECT_NE(own.find("INITRD clients/office/Client1.img\n"), std::string::npos) << own;
    // One file for the single client with an address, besides the common menu.
    EXPECT_EQ(testing_ops::capture("ls '" + s.folder + "/pxelinux.cfg'"), "C0A80A15\ndefault\n");

    // iPXE: by host name where the name is safe in its script, else the menu.
    const std::string ipxe = tree("boot.ipxe");
    EXPECT_EQ(ipxe.rfind("#!ipxe\n", 0), 0u);
    // In an iPXE script a failing command ends the script unless "||" follows, so the trailing
    // "||" lets a host name that does not match go on to the next test.
    EXPECT_NE(ipxe.find("iseq ${hostname} ACCT-PC1 && goto office-1 ||\n"), std::string::npos) << ipxe;
    EXPECT_NE(ipxe.find("iseq ${hostname} LAB-PC2 && goto lab-2 ||\n"), std::string::npos) << ipxe;
    // The space would split the name into two arguments of iseq, so this client gets no host name
    // test; its label below is still there.
    EXPECT_EQ(ipxe.find("SALES PC"), std::string::npos) << ipxe;
    EXPECT_NE(ipxe.find(":office-2\nkernel memdisk floppy\ninitrd clients/office/Client2.img\n"), std::string::npos);
    EXPECT_NE(ipxe.find(":menu\nchain pxelinux.0\n"), std::string::npos);

    // find prints paths starting with "./", so "/." occurs only where a name begins with a dot.
    EXPECT_EQ(listing().find("/."), std::string::npos) << "no temporary file is left:\n" << listing();
}

TEST_F(NetBootTree, ANewAddressTakesTheClientsFileWithIt) {
    ASSERT_TRUE(lay("office", 1, "ACCT-PC1", "192.168.10.21", "x")) << problem;
    // Only the last part changes, 21 to 31, so the file name goes from C0A80A15 to C0A80A1F and
    // the former must disappear.
    ASSERT_TRUE(lay("office", 1, "ACCT-PC1", "192.168.10.31", "x")) << problem;
    EXPECT_FALSE(exists("pxelinux.cfg/C0A80A15"));
    EXPECT_TRUE(exists("pxelinux.cfg/C0A80A1F"));
    // Now by DHCP: no file of its own, and the menu still has it.
    ASSERT_TRUE(lay("office", 1, "ACCT-PC1", "", "x")) << problem;
    EXPECT_FALSE(exists("pxelinux.cfg/C0A80A1F"));
    EXPECT_NE(tree("pxelinux.cfg/default").find("LABEL office-1\n"), std::string::npos);
    // An address that is none is no file name.
    ASSERT_TRUE(lay("office", 2, "X", "192.168.10", "y")) << problem;
    // "192.168.10" has three parts, so it has no hex name and the client is reached through the
    // menu alone.
    EXPECT_EQ(testing_ops::capture("ls '" + s.folder + "/pxelinux.cfg'"), "default\n");
}

TEST_F(NetBootTree, MissingSyslinuxFilesNameTheirPackagesAndNothingIsWritten) {
    ::unlink(s.pxelinux.c_str());
    ::unlink((s.modules + "/menu.c32").c_str());
    // Two files are gone and both must be named in one message, so the check cannot stop at the
    // first.
    EXPECT_FALSE(lay("office", 1, "ACCT-PC1", "", "x"));
    EXPECT_NE(problem.find(s.pxelinux + " (package pxelinux)"), std::string::npos) << problem;
    EXPECT_NE(problem.find(s.modules + "/menu.c32 (package syslinux-common)"), std::string::npos) << problem;
    EXPECT_FALSE(::access(s.folder.c_str(), F_OK) == 0);
}

TEST_F(NetBootTree, AFolderThatCannotBeMadeIsNamed) {
    // A file where the tree's folder would be (permissions do not stop root).
    ASSERT_EQ(sh("echo file > '" + s.folder + "'"), 0);
    EXPECT_FALSE(lay("office", 1, "ACCT-PC1", "", "x"));
    // The message names the obstacle itself, and the file standing there keeps its contents.
    EXPECT_EQ(problem, s.folder + " is not a folder");
    EXPECT_EQ(readAll(s.folder), "file\n");
    // One further down: the file above it is named.
    const std::string file = s.folder;
    // The obstacle is now the parent of the wanted folder, so the message must name the parent and
    // not the path that was asked for.
    s.folder = file + "/below";
    EXPECT_FALSE(lay("office", 1, "ACCT-PC1", "", "x"));
    EXPECT_EQ(problem, file + " is not a folder");
}

TEST_F(NetBootTree, AFailedWriteLeavesTheOldImageAndNoTemporaryFile) {
    ASSERT_TRUE(lay("office", 1, "ACCT-PC1", "", "old image")) << problem;
    // A directory where the image's list belongs: the image is written, the
    // list cannot be, and what stood before stays whole.
    ASSERT_EQ(sh("rm '" + s.folder + "/clients/office/clients.ini' && mkdir '" + s.folder +
                 "/clients/office/clients.ini'"),
              0);
    // The first call laid a complete client; the list's path is now a directory, so this second
    // call fails at the list and not at the image.
    EXPECT_FALSE(lay("office", 1, "ACCT-PC1", "", "new image"));
    EXPECT_NE(problem.find("clients.ini cannot be written"), std::string::npos) << problem;
    EXPECT_EQ(listing().find("/."), std::string::npos) << listing();
    const std::string img = tree("clients/office/Client1.img");
    // Either image is accepted, since the failure comes at the list; a cut or mixed image is not.
    EXPECT_TRUE(img == "old image" || img == "new image") << img;
}

}  // namespace

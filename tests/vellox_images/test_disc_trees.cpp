// One CD, one tree: Step 1's copy of an ISO image holds the names and bytes
// that xorriso's extraction of the same image holds, for images made the
// usual ways, and so does Linux's own mount of it where the test may mount.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>

#include "ImagesFixture.h"
#include "platform/files.h"
#include "platform/host.h"
#include "ui/framework.h"
#include "vellox/images/ImageFiles.h"
#include "vellox/session/VelloxStrings.h"

using namespace imagestest;

namespace {

// A tree as its relative paths (folders end with '/') and each file's bytes.
using Tree = std::map<std::string, std::string>;

Tree treeOf(const fs::path& root) {
    Tree t;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory())
            t[rel + "/"];
        else
            t[rel] = readFile(it->path().string());
    }
    return t;
}

// Paths of a that b lacks or holds other bytes for, and then the other way,
// for a failure message that names what differs.
std::string differences(const Tree& a, const Tree& b) {
    std::string out;
    for (const auto& [path, bytes] : a) {
        auto it = b.find(path);
        if (it == b.end())
            out += "  only in the first: " + path + "\n";
        else if (it->second != bytes)
            out += "  other bytes: " + path + "\n";
    }
    for (const auto& [path, bytes] : b)
        if (!a.count(path)) out += "  only in the second: " + path + "\n";
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

Tree foldedNames(const Tree& t) {
    Tree out;
    for (const auto& [path, bytes] : t) out[lower(path)] = bytes;
    return out;
}

// The trees the images are made from.
void layOperatorsCd(const std::string& root) {
    writeFile(root + "/Setup.Exe", pattern(70000));
    writeFile(root + "/WIN95.TAG", "tag\r\n");
    writeFile(root + "/readme", "");
    writeFile(root + "/Win95/Drivers/LongDriverName.dos", "driver");
}

// Twelve levels: deeper than ISO 9660 allows, so that Rock Ridge writers
// relocate the folders below the eighth level.
void layDeepTree(const std::string& root) {
    std::string path = root + "/Setup";
    for (int level = 2; level <= 12; ++level) {
        path += "/L" + std::to_string(level);
        writeFile(path + "/at" + std::to_string(level) + ".txt", "level " + std::to_string(level));
    }
    writeFile(root + "/Setup/L2/L3/L4/L5/L6/L7/Beside/file.txt", "beside the relocated folder");
    writeFile(root + "/Setup/top.txt", "top");
}

void layLongNames(const std::string& root) {
    const std::string eighty = "An installation file name of eighty characters, extension kept to the end.txt";
    writeFile(root + "/" + eighty + "xx", "eighty");
    writeFile(root + "/" + std::string(64, 'S') + ".inf", "sixty-four");
    // Long enough that its Rock Ridge name is continued outside its record.
    writeFile(root + "/Long Folder/" + std::string(190, 'w') + ".dat", pattern(5000));
}

void layThousandEntries(const std::string& root) {
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "I386/File%04d.Dl_", i);
        writeFile(root + "/" + name, std::to_string(i));
    }
}

void layCaseTwins(const std::string& root) {
    writeFile(root + "/I386/Case.txt", "upper");
    writeFile(root + "/I386/case.txt", "lower");
    writeFile(root + "/Drivers/a.inf", "upper folder");
    writeFile(root + "/drivers/b.inf", "lower folder");
}

struct Row {
    const char* what;
    std::function<void(const std::string&)> lay;
    std::vector<std::string> maker;  // the image's path and the tree's follow
    // The tree as made comes out whole (a writer's own relocation folder
    // aside); false where the image's names are not the tree's.
    bool whole;
    // The names differ only in case: a DOS folder holds one of each.
    bool caseTwins = false;
};

const std::vector<std::string> kGenIso{"genisoimage", "-quiet"};
std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<const char*> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}
const std::vector<std::string> kXorriso{"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R"};

std::vector<Row> rows() {
    return {
        {"plain ISO 9660", layOperatorsCd, kGenIso, false},
        {"Joliet", layOperatorsCd, with(kGenIso, {"-J"}), true},
        {"Rock Ridge", layOperatorsCd, with(kGenIso, {"-R"}), true},
        {"Joliet and Rock Ridge", layOperatorsCd, kXorriso, true},
        {"twelve levels, Rock Ridge", layDeepTree, with(kGenIso, {"-R"}), true},
        {"twelve levels, Joliet and Rock Ridge", layDeepTree, with(kGenIso, {"-J", "-R"}), true},
        {"twelve levels, relocated by xorriso", layDeepTree, with(kXorriso, {"-rr_reloc_dir", ".rr_moved"}), true},
        {"twelve levels, not relocated", layDeepTree, kXorriso, true},
        {"long names, Joliet", layLongNames, with(kGenIso, {"-J"}), false},
        {"long names, Joliet and Rock Ridge", layLongNames, with(kGenIso, {"-J", "-R"}), true},
        {"long names, xorriso", layLongNames, kXorriso, true},
        {"1,000 entries in a folder", layThousandEntries, with(kGenIso, {"-J", "-R"}), true},
        {"names differing only in case, Rock Ridge", layCaseTwins, kXorriso, true, true},
        {"names differing only in case, Joliet", layCaseTwins, with(kGenIso, {"-J"}), true, true},
    };
}

class DiscTrees : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setStringTable(velloxString);
        ctl.stop = &stop;
    }
    // Lays the row's tree, makes its image and extracts it with xorriso.
    void make(const Row& r) {
        fs::remove_all(dir / "src");
        fs::remove_all(dir / "xorriso");
        r.lay(dir / "src");
        source = treeOf(dir / "src");
        iso = dir / "cd.iso";
        fs::remove(iso);
        std::vector<std::string> argv = r.maker;
        argv.insert(argv.end(), {"-o", iso, dir / "src"});
        ASSERT_TRUE(run(argv)) << argv[0];
        ASSERT_TRUE(run({"xorriso", "-osirrox", "on", "-indev", iso, "-extract", "/", dir / "xorriso"}));
        extracted = treeOf(dir / "xorriso");
        // The test means something only where the writer kept the tree.
        if (r.whole) {
            Tree kept = extracted;
            kept.erase("rr_moved/");
            EXPECT_EQ(kept, source) << differences(kept, source);
        }
    }
    TempDir dir;
    std::string iso;
    Tree source, extracted;
    std::atomic<std::int32_t> stop{0};
    imagefiles::CopyControl ctl;
};

bool readFileOf(const std::string& dos, const fs::path& to) {
    platform::files::Reader in;
    if (!in.open(dos)) return false;
    std::string bytes;
    char buf[65536];
    for (long n; (n = in.read(buf, sizeof buf)) != 0;) {
        if (n < 0) return false;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    writeFile(to.string(), bytes);
    return true;
}

// The medium read name by name through the drive map, each file copied
// under the exact name listed (a host folder holds names that differ only
// in case, which an image directory does not).
void readWhole(const std::string& dos, const fs::path& out) {
    fs::create_directories(out);
    std::vector<platform::files::Entry> entries;
    ASSERT_TRUE(platform::files::list(dos + "*.*", entries)) << dos;
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        if (e.isDirectory)
            readWhole(dos + e.name + "\\", out / e.name);
        else
            ASSERT_TRUE(readFileOf(dos + e.name, out / e.name)) << dos + e.name;
    }
}

TEST_F(DiscTrees, StepOneCopiesTheTreeXorrisoExtracts) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.what);
        make(r);
        platform::Host host;
        host.drives.set('D', {platform::DriveKind::CdRom, iso, false});
        platform::ScopedHost scoped(host);

        fs::remove_all(dir / "read");
        readWhole("D:\\", dir / "read");
        const Tree read = treeOf(dir / "read");
        EXPECT_EQ(read, extracted) << differences(read, extracted);

        fs::remove_all(dir / "img");
        fs::create_directories(dir / "img");
        imagefiles::copyTree("D:\\", dir / "img", true, true, ctl);
        const Tree copied = treeOf(dir / "img");
        if (!r.caseTwins) {
            EXPECT_EQ(copied, extracted) << differences(copied, extracted);
        } else {
            // An image directory holds one name of each pair, folders
            // merged: every name is there in some case, every file with the
            // bytes of a file of that name.
            Tree names = foldedNames(copied), want = foldedNames(extracted);
            for (auto& [path, bytes] : names) bytes.clear();
            for (auto& [path, bytes] : want) bytes.clear();
            EXPECT_EQ(names, want) << differences(names, want);
            for (const auto& [path, bytes] : copied) {
                const bool fromTheDisc = std::any_of(extracted.begin(), extracted.end(), [&](const auto& x) {
                    return lower(x.first) == lower(path) && x.second == bytes;
                });
                EXPECT_TRUE(fromTheDisc) << path;
            }
        }
    }
}

// Mounts an image read-only through a loop device for the test's scope.
class KernelMount {
public:
    KernelMount(const std::string& image, const std::string& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = run({"mount", "-t", "iso9660", "-o", "loop,ro", image, at});
    }
    ~KernelMount() {
        if (mounted_) run({"umount", at_});
    }
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// Why the kernel's mount cannot be compared here; empty when it can.
std::string whyNoKernelMount() {
    if (::geteuid() != 0) return "mounting an image needs root";
    auto listed = [] { return readFile("/proc/filesystems").find("iso9660") != std::string::npos; };
    // A kernel that has it as a module loads it on request.
    if (!listed()) run({"modprobe", "-q", "isofs"});
    if (!listed()) return "this kernel has no iso9660 file system (not in /proc/filesystems, no isofs module)";
    if (!fs::exists("/dev/loop-control")) return "no loop devices here";
    return "";
}

TEST_F(DiscTrees, LinuxMountsTheTreeXorrisoExtracts) {
    const std::string why = whyNoKernelMount();
    if (!why.empty()) GTEST_SKIP() << why;
    bool first = true;
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.what);
        make(r);
        KernelMount mount(iso, dir / "mnt");
        // A container may refuse every mount, root or not.
        if (first && !mount.mounted()) GTEST_SKIP() << "mount -t iso9660 -o loop,ro is refused here";
        first = false;
        ASSERT_TRUE(mount.mounted());
        const Tree mounted = treeOf(dir / "mnt");
        // Linux shows plain ISO names in lower case; they match either way.
        if (r.maker == kGenIso) {
            EXPECT_EQ(foldedNames(mounted), foldedNames(extracted)) << differences(mounted, extracted);
        } else {
            EXPECT_EQ(mounted, extracted) << differences(mounted, extracted);
        }
    }
}

}  // namespace

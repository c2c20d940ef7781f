// diskette-compare BOOT-IMAGE DISKETTE [--except /PATH ...]
//
// Tells whether a client diskette kept everything of the boot image it was
// made from: the reserved sectors (boot sector, and whatever loader they
// hold), every directory entry of the boot image in its own slot, the
// cluster chain and the bytes of every file and directory of the boot image,
// and the bytes past the end of the file system (the tail). Paths given with
// --except (files that the diskette replaces) are not compared. Prints each
// difference; exit status 0 when there is none, 1 otherwise, 2 for images
// that cannot be read.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDiskette = 1474560;

struct Fat {
    std::string bytes;
    unsigned sectorBytes = 0, clusterSectors = 0, reserved = 0, fats = 0, rootEntries = 0, fatSectors = 0;
    std::uint32_t totalSectors = 0;

    unsigned u16(std::size_t at) const {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    }
    bool load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 512) return false;
        sectorBytes = u16(11);
        clusterSectors = static_cast<unsigned char>(bytes[13]);
        reserved = u16(14);
        fats = static_cast<unsigned char>(bytes[16]);
        rootEntries = u16(17);
        totalSectors = u16(19);
        fatSectors = u16(22);
        if (totalSectors == 0)
            totalSectors = u16(32) | static_cast<std::uint32_t>(u16(34)) << 16;
        return sectorBytes >= 512 && clusterSectors > 0 && reserved > 0 && fats > 0 &&
               std::size_t(totalSectors) * sectorBytes <= bytes.size() && dataStart() < bytes.size();
    }
    std::size_t rootStart() const { return std::size_t(reserved + fats * fatSectors) * sectorBytes; }
    std::size_t dataStart() const { return rootStart() + std::size_t(rootEntries) * 32; }
    std::size_t clusterBytes() const { return std::size_t(clusterSectors) * sectorBytes; }
    std::size_t clusterAt(unsigned n) const { return dataStart() + std::size_t(n - 2) * clusterBytes(); }
    unsigned clusters() const {
        return static_cast<unsigned>((std::size_t(totalSectors) * sectorBytes - dataStart()) / clusterBytes());
    }
    // The FAT12 entry of cluster n (first FAT).
    unsigned next(unsigned n) const {
        const std::size_t at = std::size_t(reserved) * sectorBytes + n * 3 / 2;
        const unsigned w = u16(at);
        return (n & 1) ? w >> 4 : w & 0xfff;
    }
    bool validCluster(unsigned n) const { return n >= 2 && n < clusters() + 2; }
    // The chain from a start cluster; empty for 0, cut at a loop or a bad link.
    std::vector<unsigned> chain(unsigned start) const {
        std::vector<unsigned> out;
        for (unsigned c = start; validCluster(c) && out.size() <= clusters(); c = next(c)) out.push_back(c);
        return out;
    }
};

struct Compare {
    const Fat& boot;
    const Fat& disk;
    std::set<std::string> except;
    int differences = 0;
    unsigned files = 0, clusters = 0;

    void differ(const std::string& what) {
        std::printf("differs: %s\n", what.c_str());
        ++differences;
    }

    static std::string name83(const char* e) {
        std::string base(e, 8), ext(e + 8, 3);
        while (!base.empty() && base.back() == ' ') base.pop_back();
        while (!ext.empty() && ext.back() == ' ') ext.pop_back();
        return ext.empty() ? base : base + "." + ext;
    }

    // The byte offsets of a directory's slots: the root region, or the
    // clusters of a chain.
    std::vector<std::size_t> slots(const Fat& f, bool root, const std::vector<unsigned>& chain) const {
        std::vector<std::size_t> out;
        if (root) {
            for (unsigned i = 0; i < f.rootEntries; ++i) out.push_back(f.rootStart() + i * 32);
        } else {
            for (unsigned c : chain)
                for (std::size_t i = 0; i < f.clusterBytes(); i += 32) out.push_back(f.clusterAt(c) + i);
        }
        return out;
    }

    // The clusters of the boot image's chain: the same links and the same
    // bytes on the diskette. A directory's chain may go on (entries added).
    void sameChain(const std::string& path, const std::vector<unsigned>& chain, bool directory) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const unsigned c = chain[i];
            const bool last = i + 1 == chain.size();
            if (!(last && directory) && disk.next(c) != boot.next(c)) {
                differ(path + ": the FAT entry of cluster " + std::to_string(c));
                return;
            }
            if (disk.bytes.compare(disk.clusterAt(c), disk.clusterBytes(), boot.bytes, boot.clusterAt(c),
                                   boot.clusterBytes()) != 0 &&
                !directory) {
                differ(path + ": cluster " + std::to_string(c));
                return;
            }
            ++clusters;
        }
    }

    void directory(const std::string& path, bool root, const std::vector<unsigned>& bootChain,
                   const std::vector<unsigned>& diskChain, int depth) {
        const std::vector<std::size_t> b = slots(boot, root, bootChain);
        const std::vector<std::size_t> d = slots(disk, root, diskChain);
        for (std::size_t i = 0; i < b.size(); ++i) {
            const char* e = boot.bytes.data() + b[i];
            if (e[0] == 0) break;
            if (static_cast<unsigned char>(e[0]) == 0xE5) continue;
            const unsigned attr = static_cast<unsigned char>(e[11]);
            const std::string name = attr == 0x0F ? std::string() : name83(e);
            const std::string full = (path == "/" ? "/" : path + "/") + name;
            if (!name.empty() && except.count(full)) continue;
            if (i >= d.size() || disk.bytes.compare(d[i], 32, boot.bytes, b[i], 32) != 0) {
                differ((name.empty() ? path + " (a long-name entry)" : full) + ": its directory entry, slot " +
                       std::to_string(i));
                continue;
            }
            if (attr == 0x0F || (attr & 0x08) || name == "." || name == "..") continue;
            const unsigned start = boot.u16(b[i] + 26);
            const std::vector<unsigned> chain = boot.chain(start);
            if (attr & 0x10) {
                sameChain(full, chain, true);
                if (depth < 16) directory(full, false, chain, disk.chain(start), depth + 1);
            } else {
                ++files;
                sameChain(full, chain, false);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BOOT-IMAGE DISKETTE [--except /PATH ...]\n", argv[0]);
        return 2;
    }
    Fat boot, disk;
    if (!boot.load(argv[1]) || !disk.load(argv[2])) {
        std::fprintf(stderr, "diskette-compare: %s or %s is no readable FAT image\n", argv[1], argv[2]);
        return 2;
    }
    Compare cmp{boot, disk, {}};
    for (int i = 3; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--except") == 0) {
            std::string p = argv[i + 1];
            for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            cmp.except.insert(p);
        }

    if (disk.bytes.size() != kDiskette) cmp.differ("the diskette is " + std::to_string(disk.bytes.size()) + " bytes");
    const std::size_t reservedBytes = std::size_t(boot.reserved) * boot.sectorBytes;
    if (disk.bytes.compare(0, reservedBytes, boot.bytes, 0, reservedBytes) != 0)
        cmp.differ("the reserved sectors (" + std::to_string(boot.reserved) + ")");
    const std::size_t end = std::size_t(boot.totalSectors) * boot.sectorBytes;
    if (end < kDiskette && disk.bytes.compare(end, kDiskette - end, boot.bytes, end, kDiskette - end) != 0)
        cmp.differ("the tail past the file system (" + std::to_string(kDiskette - end) + " bytes)");
    cmp.directory("/", true, {}, {}, 0);
    if (cmp.differences == 0)
        std::printf("same: %u reserved sectors, %u files, %u clusters, %zu tail bytes\n", boot.reserved, cmp.files,
                    cmp.clusters, end < kDiskette ? kDiskette - end : 0);
    return cmp.differences == 0 ? 0 : 1;
}

// libFuzzer target for the ISO 9660 reader: any bytes as a CD image must be
// opened or refused without a crash, and every directory and file the image
// claims to hold must be listed, looked up and read (or refused) safely.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iso9660.h"

namespace {

void walk(platform::iso9660::Volume& v, const std::string& dir, int sink, int depth, int& budget) {
    std::vector<platform::iso9660::Node> nodes;
    if (depth > 8 || !v.list(dir, nodes)) return;
    for (const auto& n : nodes) {
        if (--budget < 0) return;
        const std::string path = (dir == "/" ? dir : dir + "/") + n.name;
        platform::iso9660::Node again;
        v.stat(path, again);
        if (n.isDirectory) {
            walk(v, path, sink, depth + 1, budget);
        } else if (n.size <= (1u << 22)) {
            ::ftruncate(sink, 0);
            ::lseek(sink, 0, SEEK_SET);
            v.copyTo(path, sink);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = ::memfd_create("iso", MFD_CLOEXEC);
    int sink = ::memfd_create("sink", MFD_CLOEXEC);
    if (fd < 0 || sink < 0) __builtin_trap();
    for (std::size_t off = 0; off < size;) {
        ssize_t w = ::write(fd, data + off, size - off);
        if (w <= 0) __builtin_trap();
        off += static_cast<std::size_t>(w);
    }
    platform::iso9660::Volume v;
    if (v.open("/proc/self/fd/" + std::to_string(fd))) {
        int budget = 256;
        walk(v, "/", sink, 0, budget);
    }
    ::close(fd);
    ::close(sink);
    return 0;
}

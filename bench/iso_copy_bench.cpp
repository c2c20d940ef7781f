// Step 1's copy of a whole CD held as an ISO 9660 image (read in-process
// through the drive map, as cdrom:x.iso) against xorriso's extraction of the
// same image (`xorriso -osirrox on -indev ISO -extract / DIR`), in the same
// run. The tree is made here (FILES files of KB kilobytes in folders of 100)
// and packed with genisoimage (Joliet and Rock Ridge names).
//
//   iso_copy_bench [FILES KB [ROUNDS]]    default: 2000 4, 5 rounds
//
// Prints the median of each side and their ratio. Everything lives in a
// temporary folder of its own, removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/process.h"
#include "vellox/images/ImageFiles.h"

namespace fs = std::filesystem;

namespace {

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool run(const std::vector<std::string>& argv) {
    int code = -1;
    return platform::process::start(argv, true, &code) && code == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 2 ? std::atoi(argv[1]) : 2000;
    const int kb = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    std::string base = (fs::temp_directory_path() / "vx-iso-bench-XXXXXX").string();
    if (!::mkdtemp(base.data())) return 2;
    const fs::path dir = base;

    std::string block(static_cast<std::size_t>(kb) * 1024, '\0');
    for (int i = 0; i < files; ++i) {
        for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((i * 31 + k * 7) & 0xff);
        const fs::path f = dir / "tree" / ("Folder" + std::to_string(i / 100)) / ("File" + std::to_string(i) + ".Bin");
        fs::create_directories(f.parent_path());
        std::ofstream(f, std::ios::binary) << block;
    }
    const std::string iso = (dir / "cd.iso").string();
    if (!run({"genisoimage", "-quiet", "-J", "-R", "-o", iso, (dir / "tree").string()})) {
        std::fprintf(stderr, "iso_copy_bench: genisoimage failed\n");
        return 2;
    }

    platform::Host host;
    host.drives.set('D', {platform::DriveKind::CdRom, iso, false});
    platform::ScopedHost scoped(host);
    imagefiles::CopyControl ctl;

    std::vector<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        fs::remove_all(dir / "ours");
        fs::create_directories(dir / "ours");
        auto t0 = std::chrono::steady_clock::now();
        imagefiles::copyTree("D:\\", (dir / "ours").string(), true, true, ctl);
        ours.push_back(seconds(t0));

        fs::remove_all(dir / "peer");
        t0 = std::chrono::steady_clock::now();
        run({"xorriso", "-report_about", "NEVER", "-osirrox", "on", "-indev", iso, "-extract", "/",
             (dir / "peer").string()});
        peer.push_back(seconds(t0));
    }
    std::size_t copied = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "ours"))
        if (e.is_regular_file()) ++copied;
    const double o = median(ours), p = median(peer);
    std::printf("%d files of %d KB from an ISO: copy %.3f s, xorriso %.3f s, ratio %.2f (%zu files copied)\n", files,
                kb, o, p, o / p, copied);
    fs::remove_all(dir);
    return copied == static_cast<std::size_t>(files) ? 0 : 1;
}

// One folder of an ISO image with many names, copied by Step 1's tree copy:
// the time per file must not grow with the folder (20,000 against 100,000
// names; items_per_second is the rate to compare between the two rows).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host.h"
#include "vellox/images/ImageFiles.h"

namespace fs = std::filesystem;

namespace {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A plain ISO holding N one-byte files in BIG, made once per size.
std::string makeImage(const fs::path& root, long n) {
    const fs::path tree = root / ("tree" + std::to_string(n)), iso = root / ("big" + std::to_string(n) + ".iso");
    if (fs::exists(iso)) return iso;
    fs::create_directories(tree / "BIG");
    for (long i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%06ld.TXT", i);
        std::ofstream(tree / "BIG" / name) << 'x';
    }
    if (!run("genisoimage -quiet -o '" + iso.string() + "' '" + tree.string() + "'")) return {};
    fs::remove_all(tree);
    return iso;
}

void BM_CopyOneLargeIsoFolder(benchmark::State& state) {
    const long n = state.range(0);
    // The images are made once and removed when the program ends.
    struct Room {
        fs::path path;
        Room() {
            char t[] = "/tmp/vx-iso-folder-bench.XXXXXX";
            path = ::mkdtemp(t);
        }
        ~Room() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Room room;
    const fs::path& root = room.path;
    const std::string iso = makeImage(root, n);
    if (iso.empty()) {
        state.SkipWithError("genisoimage failed");
        return;
    }
    platform::Host host;
    host.drives.set('D', {platform::DriveKind::CdRom, iso, false});
    platform::ScopedHost scoped(host);
    std::atomic<std::int32_t> stop{0};
    imagefiles::CopyControl ctl;
    ctl.stop = &stop;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root / "img");
        fs::create_directories(root / "img/office");
        imagefiles::ImageWrite image;
        image.begin((root / "img").string());
        ctl.image = &image;
        state.ResumeTiming();
        imagefiles::copyTree("D:\\BIG", (root / "img/office").string(), true, false, ctl);
        image.commit();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["files"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_CopyOneLargeIsoFolder)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Writing one client boot diskette onto a diskette image file, as Step 2's
// worker does it (the boot image composed with the client's network files
// and its adapter's driver on a private copy through mtools, then written in
// 45 blocks of 32 KB, flushed and read back), against the same durable,
// verified work done with standard tools in the same run: `dd bs=32k` of the
// boot image into a private copy, one `mcopy` per target folder onto it,
// `dd bs=32k conv=fsync` of the copy onto the medium, `dd iflag=direct` of
// the medium (read back past the page cache) and `cmp` of the two. The demo workspace supplies the boot image, the profile and
// the driver; client 1 has an ISA adapter.
//
//   diskette_bench [ROUNDS]    default 15
//
// The worker runs at idle priority in Step 2, which a busy machine starves;
// that figure is printed first, the one at normal priority (the work without
// the scheduling) after it. The last line is "ratio R", R = worker at normal
// priority / standard tools, medians. The workspace lives in a temporary
// folder of its own, removed at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/template/CInfo.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tests/support/ScriptedBackend.h"
#include "ui/backend.h"
#include "ui/framework.h"
#include "vellox/diskettes/CBtThread.h"
#include "vellox/diskettes/CClientDiskDlg.h"
#include "vellox/session/VelloxStrings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void run(const std::vector<std::string>& argv) {
    int code = -1;
    if (!platform::process::start(argv, true, &code) || code != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(2);
    }
}

double timeWorker(vxtest::ScriptedBackend& backend, const char* profile, CInfo& client, platform::Priority priority) {
    CClientDiskDlg window(1, nullptr, profile, client);
    CBtThread worker;
    worker.owner = &window;
    ::sync();
    auto t0 = Clock::now();
    if (!worker.createSuspended()) {
        std::fprintf(stderr, "no worker thread\n");
        std::exit(2);
    }
    worker.setPriority(priority);
    worker.resume();
    while (!worker.hasEnded()) {
        ui::runPostedWork();
        backend.waitForWake(std::chrono::milliseconds(1));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    worker.join();
    ui::runPostedWork();
    // No answers are given: a box means the diskette failed.
    if (!backend.boxes.empty()) {
        std::fprintf(stderr, "the worker reported: %s\n", backend.boxes.front().text.c_str());
        std::exit(2);
    }
    if (window.diskFailed.load()) {
        std::fprintf(stderr, "the diskette failed\n");
        std::exit(2);
    }
    return seconds;
}

double timeStandardTools(const fs::path& ws, const fs::path& medium) {
    const std::string img = medium.string();
    const std::string copy = (ws / "composed.img").string();
    const std::string readBack = (ws / "read-back.img").string();
    const std::string c1 = (ws / "corvane/data/office/Client1").string();
    ::sync();
    auto t0 = Clock::now();
    run({"dd", "if=" + (ws / "bootdsk.img").string(), "of=" + copy, "bs=32k", "count=45", "status=none"});
    run({"mcopy", "-o", "-i", copy, c1 + "/system.ini", c1 + "/protocol.ini",
         (ws / "corvane/dosdrv/3Com/elnk3.dos").string(), "::/net"});
    run({"mcopy", "-o", "-i", copy, c1 + "/autoexec.bat", "::/"});
    run({"dd", "if=" + copy, "of=" + img, "bs=32k", "conv=notrunc,fsync", "status=none"});
    // Read back past the page cache, as the worker does.
    run({"dd", "if=" + img, "of=" + readBack, "bs=32k", "count=45", "iflag=direct", "status=none"});
    run({"cmp", "-s", copy, readBack});
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    fs::remove(copy);
    fs::remove(readBack);
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);

    std::string tmpl = (fs::temp_directory_path() / "vx-diskette-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 2;
    const fs::path ws = tmpl;
    const std::string previousDir = platform::system::currentDirectory();
    run({std::string(VX_SOURCE_DIR) + "/scripts/demo-workspace", ws.string()});
    platform::system::setCurrentDirectory(fs::path(ws).string());

    platform::Host host;
    host.drives = platform::DriveMap::load((ws / "vellox-drives.ini").string());
    platform::ScopedHost scoped(host);
    // The scripted operator with no answers: the worker's sleeps take no time.
    vxtest::ScriptedBackend backend;
    backend.sleepMicrosPerMs = 0;
    ui::setStringTable([](unsigned id) { return velloxString(id); });

    const std::string profile = (ws / "corvane/profiles/office.zpf").string();
    const fs::path medium = ws / "a.img";
    const std::string blank = readAll(medium);
    CInfo client(".\\client.tpl");

    std::vector<double> worker, normal, peer;
    for (int r = 0; r < rounds; ++r) {
        writeAll(medium, blank);
        worker.push_back(timeWorker(backend, profile.c_str(), client, platform::Priority::Idle));
        writeAll(medium, blank);
        normal.push_back(timeWorker(backend, profile.c_str(), client, platform::Priority::Normal));
        writeAll(medium, blank);
        peer.push_back(timeStandardTools(ws, medium));
    }
    platform::system::setCurrentDirectory(previousDir);
    fs::remove_all(ws);

    const double w = median(worker), n = median(normal), p = median(peer);
    std::printf("medians of %d rounds\n", rounds);
    std::printf("Step 2 worker, idle priority (as Step 2 runs it): %8.1f ms  (%.2f x the tools)\n", w * 1000, w / p);
    std::printf("Step 2 worker, normal priority:                   %8.1f ms\n", n * 1000);
    std::printf("dd, mcopy per folder, dd conv=fsync, dd iflag=direct, cmp: %5.1f ms\n", p * 1000);
    std::printf("ratio %.2f\n", n / p);
    return 0;
}

// The build of one CD image from a directory standing in for the CD in D:
// against `cp -r --preserve=mode,timestamps` of the same tree (the same
// work: the copier keeps each file's permissions and times), in the same run;
// then the same tree packed into an ISO 9660 image (Rock Ridge and Joliet)
// that stands in D:, read in-process, against the tools that extract such an
// image: `bsdtar -xf ISO`, `7z x ISO` and `xorriso -osirrox on -indev ISO
// -extract / DIR`.
// The image is built by the Step 1 worker's CD copier on its own thread (at
// normal priority, as the peers run; with --idle at the idle priority Step 1
// gives it, which a busy machine starves), while this thread plays the build
// window and its operator
// (the scripted backend of the unit tests): it answers the CD prompt, shows
// the title when the copier is ready, and runs the progress walk (the whole
// image directory measured) while the copy is under way, at the window's own
// period of 3000 ms from the moment the title is shown (--walk MS gives
// another; each round prints how many walks ran). The operator's waits (4000
// ms after OK) run on a clock 1000 times faster than real time, as the
// operator-script runner runs them.
//
//   image_build_bench [--idle] [--walk MS] [FILES MEGABYTES [ROUNDS]]
//       default: 2000 files of 200 MB, 20000 of 40 MB and 80000 of 160 MB, 11 rounds
//
// Each round runs every peer and the image build, in turns that alternate
// (peers first, then the build first), and takes the build's time over each
// peer's. For each tree and peer it prints the median of these ratios and
// their range, and names the fastest peer (the one with the shortest median
// time); the peers' own output is not shown. Exits with 1 when a goal is not
// met: from the directory at most 1.15 times cp, from the ISO at most 1.0
// times the fastest peer (1.1 from 80,000 files on). The trees live in a
// temporary folder of their own ($TMPDIR, else /tmp), removed at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/template/CInfo.h"
#include "paired.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/worker.h"
#include "tests/support/ScriptedBackend.h"
#include "ui/backend.h"
#include "ui/framework.h"
#include "vellox/images/CApThread.h"
#include "vellox/images/CBuildImagesDlg.h"
#include "vellox/images/CMediaPromptDlg.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/VelloxStrings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class CdWorker : public CApThread {
public:
    using CApThread::CApThread;
    bool copied = false;

protected:
    void run() override { copied = copyFromCd("Cat1.App1", false); }
};

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// A CD tree: `files` files in folders of 100, sizes spread around the mean.
std::uint64_t layCd(const fs::path& cd, int files, std::uint64_t totalBytes) {
    fs::create_directories(cd);
    writeText(cd / "BENCH.TAG", "bench\r\n");
    const std::uint64_t mean = totalBytes / static_cast<std::uint64_t>(files);
    std::vector<char> buf(static_cast<std::size_t>(mean * 2));
    std::uint64_t x = 0x9E3779B97F4A7C15ull, total = 0;
    for (auto& c : buf) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    for (int i = 0; i < files; ++i) {
        fs::path dir = cd / ("DIR" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(dir);
        // Sizes from half to one and a half times the mean, in a fixed pattern.
        std::uint64_t size = mean / 2 + (mean * static_cast<std::uint64_t>((i * 37) % 101)) / 100;
        std::ofstream f(dir / ("FILE" + std::to_string(i) + ".CAB"), std::ios::binary);
        f.write(buf.data() + (i % 997), static_cast<std::streamsize>(size));
        total += size;
    }
    return total;
}

// A peer's run (its argv), timed, its output kept off the console; the
// benchmark ends when it fails.
double timePeer(const std::vector<std::string>& argv) {
    ::sync();
    auto t0 = Clock::now();
    const platform::process::Captured run = platform::process::capture(argv);
    if (run.status != 0) {
        std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), run.err.c_str());
        std::exit(2);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool g_idle = false;  // --idle

double timeImageBuild(vxtest::ScriptedBackend& backend, CInfo& server, CInfo& client, CImagePlan& plan,
                      std::chrono::milliseconds walkEvery, int& walks) {
    CBuildImagesDlg window(nullptr, server, client, plan);
    CdWorker worker(window);
    ::sync();
    auto t0 = Clock::now();
    if (!worker.createSuspended()) {
        std::fprintf(stderr, "no worker thread\n");
        std::exit(2);
    }
    if (g_idle) worker.setPriority(platform::Priority::Idle);
    worker.resume();
    walks = 0;
    bool copying = false;
    auto nextTick = Clock::now();
    while (!worker.hasEnded()) {
        ui::runPostedWork();
        window.followMediaBusy();
        window.showImageOutcome();
        // The copier waits for the title; the walks begin with the copy.
        window.showTitleWhenCopying();
        if (!copying && window.copying.load()) {
            copying = true;
            nextTick = Clock::now() + walkEvery;
        }
        if (copying && Clock::now() >= nextTick) {
            window.updateProgressBar();
            ++walks;
            nextTick += walkEvery;
        }
        backend.waitForWake(std::chrono::milliseconds(1));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    worker.join();
    if (!worker.copied) {
        std::fprintf(stderr, "the image was not built\n");
        std::exit(2);
    }
    return seconds;
}

}  // namespace

struct Tree {
    int files;
    std::uint64_t megabytes;
};

struct Ratios {
    double fromDirectory = 0, fromIso = 0;
};

struct Peer {
    std::string name;
    std::vector<std::string> argv;
    fs::path destination;  // emptied before each run
};

struct Race {
    vxtest::ScriptedBackend& backend;
    CInfo &server, &client;
    CImagePlan& plan;
    fs::path images;
    int rounds;
    std::chrono::milliseconds walkEvery;

    // Rounds of the peers and of the image build in alternating turns; the
    // build's time over the fastest peer's (median of the rounds' ratios).
    double run(const char* from, const std::vector<Peer>& peers) {
        std::vector<std::vector<double>> ratios(peers.size()), peerTimes(peers.size());
        std::vector<double> buildTimes;
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> t(peers.size());
            double build = 0;
            int walks = 0;
            auto runPeers = [&] {
                for (std::size_t p = 0; p < peers.size(); ++p) {
                    std::error_code ec;
                    fs::remove_all(peers[p].destination, ec);
                    fs::create_directories(peers[p].destination);
                    t[p] = timePeer(peers[p].argv);
                    fs::remove_all(peers[p].destination, ec);
                }
            };
            auto runBuild = [&] {
                fs::remove_all(images / "BENCH");
                build = timeImageBuild(backend, server, client, plan, walkEvery, walks);
            };
            if (r % 2 == 0) {
                runPeers();
                runBuild();
            } else {
                runBuild();
                runPeers();
            }
            std::printf("  round %d from %s: image build %.3f s (%d progress walks)", r + 1, from, build, walks);
            for (std::size_t p = 0; p < peers.size(); ++p) {
                std::printf(", %s %.3f s", peers[p].name.c_str(), t[p]);
                ratios[p].push_back(build / t[p]);
                peerTimes[p].push_back(t[p]);
            }
            buildTimes.push_back(build);
            std::printf("\n");
            std::fflush(stdout);
        }
        std::size_t fastest = 0;
        std::vector<bench::Spread> spreads;
        for (std::size_t p = 0; p < peers.size(); ++p) {
            spreads.push_back(bench::spreadOf(ratios[p]));
            if (bench::spreadOf(peerTimes[p]).median < bench::spreadOf(peerTimes[fastest]).median) fastest = p;
        }
        std::printf("from %s: image build %.3f s", from, bench::spreadOf(buildTimes).median);
        for (std::size_t p = 0; p < peers.size(); ++p)
            std::printf("; over %s (%.3f s): median %.3f, range %.3f-%.3f", peers[p].name.c_str(),
                        bench::spreadOf(peerTimes[p]).median, spreads[p].median, spreads[p].low, spreads[p].high);
        std::printf("\nfrom %s, fastest peer %s: ratio %.3f (range %.3f-%.3f over %d rounds)\n", from,
                    peers[fastest].name.c_str(), spreads[fastest].median, spreads[fastest].low, spreads[fastest].high,
                    rounds);
        std::fflush(stdout);
        return spreads[fastest].median;
    }
};

// One tree: the build over cp from the directory, over the fastest of the
// ISO tools from the ISO image of the same tree.
Ratios benchTree(const fs::path& root, const Tree& t, int rounds, std::chrono::milliseconds walkEvery,
                 platform::Host& host, vxtest::ScriptedBackend& backend) {
    const fs::path cd = root / "cd", images = root / "images", iso = root / "cd.iso";
    std::error_code ec;
    fs::remove_all(cd, ec);
    fs::remove_all(images, ec);
    fs::create_directories(images);
    const std::uint64_t bytes = layCd(cd, t.files, t.megabytes << 20);
    writeText(root / "dakTPL.ini", "[Directories]\nRootDir=" + root.string() + "\nImageDir=" + images.string() + "\n");
    writeText(root / "client.tpl",
              "[Cat1.App1]\nImageDir=BENCH\nImagePath=BENCH\\SETUP.EXE\nInstallMedia=CD\nCDTitle=Bench CD\n"
              "CDTagFile=BENCH.TAG\nCDDirsToCopy=0\nCopyRootFiles=0\nImageSpaceRequired=" +
                  std::to_string(bytes / 1024) + "\n");
    writeText(root / "server.tpl", "");
    timePeer(
        {"xorriso", "-report_about", "NEVER", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", iso.string(), cd.string()});

    CInfo client(".\\client.tpl"), server(".\\server.tpl");
    const char* profile = ".\\none.zpf";
    CImagePlan plan(server, client, profile, "none");
    Race race{backend, server, client, plan, images, rounds, walkEvery};
    std::printf("%d files, %.1f MB, progress walk every %lld ms, the worker at %s priority\n", t.files,
                static_cast<double>(bytes) / 1048576.0, static_cast<long long>(walkEvery.count()),
                g_idle ? "idle" : "normal");

    Ratios ratios;
    host.drives.set('D', {platform::DriveKind::CdRom, cd.string(), false});
    const fs::path cpDest = root / "cp-copy";
    ratios.fromDirectory =
        race.run("the directory",
                 {{"cp", {"cp", "-r", "--preserve=mode,timestamps", cd.string(), (cpDest / "cd").string()}, cpDest}});

    host.drives.set('D', {platform::DriveKind::CdRom, iso.string(), false});
    const fs::path out = root / "peer-copy";
    ratios.fromIso = race.run(
        "the ISO", {{"bsdtar", {"bsdtar", "-xf", iso.string(), "-C", out.string()}, out},
                    {"7z", {"7z", "x", "-y", "-bd", "-o" + out.string(), iso.string()}, out},
                    {"xorriso",
                     {"xorriso", "-report_about", "NEVER", "-osirrox", "on", "-indev", iso.string(), "-extract", "/",
                      out.string()},
                     out}});
    std::uint64_t copiedBytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(images / "BENCH"))
        if (e.is_regular_file()) copiedBytes += e.file_size();
    if (copiedBytes != bytes + 7) {  // the files and the tag file
        std::fprintf(stderr, "the image from the ISO holds %llu bytes, not %llu\n",
                     static_cast<unsigned long long>(copiedBytes), static_cast<unsigned long long>(bytes + 7));
        std::exit(2);
    }
    fs::remove(iso, ec);
    return ratios;
}

int main(int argc, char** argv) {
    std::vector<Tree> trees = {{2000, 200}, {20000, 40}, {80000, 160}};
    int rounds = 11;
    auto walkEvery = std::chrono::milliseconds(CBuildImagesDlg::kPollMs);
    int arg = 1;
    auto usage = [&] {
        std::fprintf(stderr, "usage: %s [--idle] [--walk MS] [FILES MEGABYTES [ROUNDS]]\n", argv[0]);
        return 2;
    };
    if (arg < argc && std::string(argv[arg]) == "--idle") {
        g_idle = true;
        ++arg;
    }
    if (arg + 1 < argc && std::string(argv[arg]) == "--walk") {
        walkEvery = std::chrono::milliseconds(std::max(1, std::atoi(argv[arg + 1])));
        arg += 2;
    }
    if (arg < argc) {
        if (arg + 1 >= argc) return usage();
        trees = {{std::atoi(argv[arg]), std::strtoull(argv[arg + 1], nullptr, 10)}};
        if (arg + 2 < argc) rounds = std::max(1, std::atoi(argv[arg + 2]));
        if (trees[0].files <= 0 || trees[0].megabytes == 0) return usage();
    }

    std::string tmpl = (fs::temp_directory_path() / "vx-image-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 2;
    const fs::path root = tmpl;
    const std::string previousDir = platform::system::currentDirectory();
    platform::system::setCurrentDirectory(root.string());

    platform::Host host;
    platform::ScopedHost scoped(host);
    // The scripted operator answers the CD prompt OK as it opens; a box
    // would mean the build failed. The waits (4000 ms after OK) run 1000
    // times faster than real time.
    vxtest::ScriptedBackend backend;
    backend.sleepMicrosPerMs = 1;
    backend.onOpen[CMediaPromptDlg::resource().id] = [](ui::Dialog& prompt) { prompt.endDialog(ui::IDOK); };
    ui::setStringTable(velloxString);

    bool met = true;
    for (const Tree& t : trees) {
        const Ratios r = benchTree(root, t, rounds, walkEvery, host, backend);
        met = met && r.fromDirectory <= 1.15 && r.fromIso <= (t.files >= 80000 ? 1.1 : 1.0);
    }

    platform::system::setCurrentDirectory(previousDir);
    std::error_code ec;
    fs::remove_all(root, ec);
    return met ? 0 : 1;
}

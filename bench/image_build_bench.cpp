// The build of one CD image from a directory standing in for the CD in D:
// against `cp -r --preserve=mode,timestamps` of the same tree (the same
// work: the copier keeps each file's permissions and times), in the same run;
// then the same tree packed into an ISO 9660 image (Rock Ridge and Joliet)
// that stands in D:, read in-process, against
// `xorriso -osirrox on -indev ISO -extract / DIR` of that image.
// The image is built by the Step 1 worker's CD copier on its own thread at
// idle priority, while this thread plays the build window and its operator
// (the scripted backend of the unit tests): it answers the CD prompt, shows the title when the copier is ready, and runs the progress
// walk (the whole image directory measured) while the copy is under way:
// every 100 ms from the moment the title is shown, thirty times as often as
// the window's 3000 ms timer, so that it runs during even a copy of a
// fraction of a second (each round prints how many times it ran). The operator's waits (4000 ms after OK) run
// on a clock 1000 times faster than real time, as the operator-script runner
// runs them.
//
//   image_build_bench [FILES MEGABYTES [ROUNDS]]    default: 20000 40 and 2000 200, 7 rounds
//
// Prints the median of each side and their ratio per tree; exits with 1 when
// an image build takes more than 1.15 times as long as cp, or from the ISO
// more than 1.2 times as long as xorriso. The trees live in
// a temporary folder of their own, removed at the end.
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

// A peer's run (its argv), timed; the benchmark ends when it fails.
double timePeer(const std::vector<std::string>& argv) {
    ::sync();
    auto t0 = Clock::now();
    int code = -1;
    if (!platform::process::start(argv, true, &code) || code != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(2);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr auto kWalkEvery = std::chrono::milliseconds(CBuildImagesDlg::kPollMs / 30);

double timeImageBuild(vxtest::ScriptedBackend& backend, CInfo& server, CInfo& client, CImagePlan& plan, int& walks) {
    CBuildImagesDlg window(nullptr, server, client, plan);
    CdWorker worker(window);
    ::sync();
    auto t0 = Clock::now();
    if (!worker.createSuspended()) {
        std::fprintf(stderr, "no worker thread\n");
        std::exit(2);
    }
    worker.setPriority(platform::Priority::Idle);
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
            nextTick = Clock::now() + kWalkEvery;
        }
        if (copying && Clock::now() >= nextTick) {
            window.updateProgressBar();
            ++walks;
            nextTick += kWalkEvery;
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

struct Tree {
    int files;
    std::uint64_t megabytes;
};

struct Ratios {
    double fromDirectory = 0, fromIso = 0;
};

struct Race {
    vxtest::ScriptedBackend& backend;
    CInfo &server, &client;
    CImagePlan& plan;
    fs::path images;
    int rounds;

    // Rounds of the peer (writing into peerDest) and of the image build in
    // turn; the build's median over the peer's.
    double run(const char* from, const std::vector<std::string>& peer, const fs::path& peerDest) {
        std::vector<double> peerTimes, buildTimes;
        for (int r = 0; r < rounds; ++r) {
            fs::remove_all(peerDest);
            peerTimes.push_back(timePeer(peer));
            fs::remove_all(images / "BENCH");
            int walks = 0;
            buildTimes.push_back(timeImageBuild(backend, server, client, plan, walks));
            std::printf("  round %d from %s: %s %.3f s, image build %.3f s (%d progress walks during the copy)\n",
                        r + 1, from, peer[0].c_str(), peerTimes.back(), buildTimes.back(), walks);
        }
        std::error_code ec;
        fs::remove_all(peerDest, ec);
        const double peerMedian = median(peerTimes), buildMedian = median(buildTimes);
        std::printf("from %s: %s %.3f s, image build %.3f s, ratio %.3f\n", from, peer[0].c_str(), peerMedian,
                    buildMedian, buildMedian / peerMedian);
        std::fflush(stdout);
        return buildMedian / peerMedian;
    }
};

// One tree: the build's median over cp's from the directory, over xorriso's
// from the ISO image of the same tree.
Ratios benchTree(const fs::path& root, const Tree& t, int rounds, platform::Host& host,
                 vxtest::ScriptedBackend& backend) {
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
    Race race{backend, server, client, plan, images, rounds};
    std::printf("%d files, %.1f MB\n", t.files, static_cast<double>(bytes) / 1048576.0);

    Ratios ratios;
    host.drives.set('D', {platform::DriveKind::CdRom, cd.string(), false});
    const fs::path cpDest = root / "cp-copy";
    ratios.fromDirectory =
        race.run("the directory", {"cp", "-r", "--preserve=mode,timestamps", cd.string(), cpDest.string()}, cpDest);

    host.drives.set('D', {platform::DriveKind::CdRom, iso.string(), false});
    const fs::path xorrisoDest = root / "xorriso-copy";
    ratios.fromIso = race.run("the ISO",
                              {"xorriso", "-report_about", "NEVER", "-osirrox", "on", "-indev", iso.string(),
                               "-extract", "/", xorrisoDest.string()},
                              xorrisoDest);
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
    std::vector<Tree> trees = {{20000, 40}, {2000, 200}};
    int rounds = 7;
    if (argc > 1) {
        if (argc < 3) {
            std::fprintf(stderr, "usage: %s [FILES MEGABYTES [ROUNDS]]\n", argv[0]);
            return 2;
        }
        trees = {{std::atoi(argv[1]), std::strtoull(argv[2], nullptr, 10)}};
        if (argc > 3) rounds = std::max(1, std::atoi(argv[3]));
        if (trees[0].files <= 0 || trees[0].megabytes == 0) {
            std::fprintf(stderr, "usage: %s [FILES MEGABYTES [ROUNDS]]\n", argv[0]);
            return 2;
        }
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
        const Ratios r = benchTree(root, t, rounds, host, backend);
        met = met && r.fromDirectory <= 1.15 && r.fromIso <= 1.2;
    }

    platform::system::setCurrentDirectory(previousDir);
    std::error_code ec;
    fs::remove_all(root, ec);
    return met ? 0 : 1;
}

// Building the image requirement plan for the largest profile Vellox takes:
// both templates with 10 categories of 10 applications, 250 clients and 50
// servers, each with selections of its own, on the demo workspace's image
// directory (some images present, some shared between client and server,
// some locally added). The argument of each benchmark scales the profile:
// 1, 4 and 16 times as many computers (4 x: 1,000 clients and 200 servers;
// 16 x: 4,000 and 800), so that a plan's growth with the profile shows.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/template/CInfo.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/system.h"
#include "vellox/plan/CImagePlan.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCategories = 10;
constexpr int kApps = 10;
constexpr int kClients = 250;  // at scale 1
constexpr int kServers = 50;

// Server applications of odd categories use the client's image directory;
// application 10 of every category is locally added.
std::string templateText(bool server) {
    const std::string cat = libString(27), app = libString(28), shortKey = libString(29), count = libString(10);
    std::ostringstream o;
    o << "[" << indexedName(cat.c_str(), 0) << "]\n" << count << "=" << kCategories << "\n";
    for (int c = 1; c <= kCategories; ++c) o << indexedName(cat.c_str(), c) << "=Category " << c << "\n";
    for (int c = 1; c <= kCategories; ++c) {
        o << "\n[" << indexedName(cat.c_str(), c) << "]\n" << count << "=" << kApps << "\n";
        for (int a = 1; a <= kApps; ++a)
            o << indexedName(app.c_str(), a) << "=Application " << c << "." << a << "\n"
              << indexedName(shortKey.c_str(), a) << "=A" << c << "_" << a << "\n";
        for (int a = 1; a <= kApps; ++a) {
            const bool shared = server && c % 2 == 1;
            std::string dir(server && !shared ? "S" : "C");
            dir += std::to_string(c);
            dir += '_';
            dir += std::to_string(a);
            o << "\n[" << indexedName(cat.c_str(), c) << "." << indexedName(app.c_str(), a) << "]\n"
              << libString(51) << "=" << (a == kApps ? 1 : 0) << "\n"
              << libString(48) << "=" << dir << "\\setup.exe /q\n"
              << libString(57) << "=/q\n"
              << "ImageSpaceRequired=" << (1000 * c + a) << "\n";
        }
    }
    if (!server)
        o << "\n[WIN95]\n"
          << libString(48) << "=WIN95\\setup.exe /is\n"
          << libString(57) << "=/is\nImageSpaceRequired=40000\n"
          << "\n[NT40]\n"
          << libString(48) << "=NT40\\I386\\winnt.exe /b\n"
          << libString(57) << "=/b\nImageSpaceRequired=90000\n";
    return o.str();
}

// Varied: each computer selects about three quarters of the categories and
// two thirds of their applications, differently from its neighbours.
// Sparse: each computer selects every category but only one application,
// the same for all, so that every other key is read for every computer (the
// most reads a plan can need).
enum class Selections { Varied, Sparse };

void computerSelections(std::ostringstream& o, const std::string& section, int n, Selections sel) {
    o << "\n[" << section << ".Category]\n";
    for (int c = 1; c <= kCategories; ++c)
        o << "Category " << c << "=" << (sel == Selections::Sparse || (n + c) % 4 != 0 ? 1 : 0) << "\n";
    for (int c = 1; c <= kCategories; ++c) {
        o << "\n[" << section << ".Category " << c << "]\n";
        for (int a = 1; a <= kApps; ++a) {
            const bool on = sel == Selections::Sparse ? (c == 1 && a == 1) : (n * 7 + c * 3 + a) % 3 != 0;
            o << "A" << c << "_" << a << "=" << (on ? 1 : 0) << "\n";
        }
    }
}

std::string profileText(Selections sel, int scale) {
    const int clients = kClients * scale, servers = kServers * scale;
    std::ostringstream o;
    o << "[" << libString(201) << "]\n"
      << libString(209) << "=1\n"
      << libString(212) << "=" << servers << "\n"
      << libString(213) << "=" << clients << "\n"
      << libString(225) << "=0\n"
      << libString(226) << "=0\n"
      << libString(227) << "=0\n";
    for (int n = 1; n <= clients; ++n) {
        o << "\n[Client." << n << "]\n"
          << libString(202) << "=PC" << n << "\n"
          << libString(203) << "=" << (n % 5 ? "WIN95" : "NT40") << "\n";
        computerSelections(o, "Client." + std::to_string(n), n, sel);
    }
    for (int n = 1; n <= servers; ++n) {
        o << "\n[Server." << n << "]\n" << libString(202) << "=SRV" << n << "\n";
        computerSelections(o, "Server." + std::to_string(n), n + 1000, sel);
    }
    return o.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The demo workspace with the largest templates and profile laid into it;
// removed when the benchmark ends.
struct Workspace {
    std::string dir;
    std::string previous;
    platform::Host host;
    Workspace() {
        char tmpl[] = "/tmp/vx-plan-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        previous = platform::system::currentDirectory();
        // The demo workspace script of this source tree.
        const std::string script =
            (fs::path(__FILE__).parent_path().parent_path() / "scripts" / "demo-workspace").string();
        int code = -1;
        if (!platform::process::start({"bash", script, dir}, true, &code) || code != 0) std::abort();
        writeFile(dir + "/client.tpl", templateText(false));
        writeFile(dir + "/server.tpl", templateText(true));
        for (int scale : {1, 4, 16}) {
            const std::string x = std::to_string(scale);
            writeFile(dir + "/corvane/profiles/largest" + x + ".zpf", profileText(Selections::Varied, scale));
            writeFile(dir + "/corvane/profiles/sparse" + x + ".zpf", profileText(Selections::Sparse, scale));
        }
        // Every third client image is present, and the Windows 95 image.
        for (int c = 1; c <= kCategories; ++c)
            for (int a = 1; a <= kApps; a += 3)
                writeFile(dir + "/images/C" + std::to_string(c) + "_" + std::to_string(a) + "/setup.exe", "MZ");
        writeFile(dir + "/images/WIN95/setup.exe", "MZ");
        platform::Host::install(&host);
        platform::system::setCurrentDirectory(dir);
        // Ostrel wrote the profile long before Vellox starts: let the files'
        // times settle, as the profile reader caches only settled files.
        ::usleep(300 * 1000);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() {
        platform::system::setCurrentDirectory(previous);
        platform::Host::install(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// first: every plan meets an empty profile cache, as the first plan of a
// fresh process does (a new Host, whose cache starts empty, for each).
void buildPlans(benchmark::State& state, const char* kind, bool first = false) {
    static Workspace ws;
    const std::string profile = kind + std::to_string(state.range(0));
    CInfo clientInfo(".\\client.tpl");
    CInfo serverInfo(".\\server.tpl");
    char profilePath[kPathSize];
    copyText(profilePath, (std::string(".\\corvane\\profiles\\") + profile + ".zpf").c_str());
    char profileName[kPathSize];
    copyText(profileName, profile.c_str());
    std::uint64_t kb = 0;
    for (auto _ : state) {
        std::unique_ptr<platform::Host> fresh;
        if (first) {
            state.PauseTiming();
            fresh = std::make_unique<platform::Host>();
            platform::Host::install(fresh.get());
            state.ResumeTiming();
        }
        CImagePlan plan(serverInfo, clientInfo, profilePath, profileName);
        benchmark::DoNotOptimize(plan.clientStatus);
        state.PauseTiming();
        kb = plan.requiredSpaceKb();
        if (fresh) platform::Host::install(&ws.host);
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["required_kb"] = static_cast<double>(kb);
}

void BM_BuildPlanLargestProfile(benchmark::State& state) { buildPlans(state, "largest"); }
void BM_BuildPlanLargestProfileSparse(benchmark::State& state) { buildPlans(state, "sparse"); }
void BM_BuildPlanLargestProfileFirst(benchmark::State& state) { buildPlans(state, "largest", true); }
// With --benchmark_repetitions=N the range over the repetitions is given
// beside the median (the aggregates min and max).
double lowest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
BENCHMARK(BM_BuildPlanLargestProfile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", lowest)->ComputeStatistics("max", highest);
BENCHMARK(BM_BuildPlanLargestProfileFirst)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", lowest)->ComputeStatistics("max", highest);
BENCHMARK(BM_BuildPlanLargestProfileSparse)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", lowest)->ComputeStatistics("max", highest);

}  // namespace

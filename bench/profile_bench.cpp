// Private-profile reads and writes on a template of 200 applications:
// a read answered from the cache (one look, with no wait, at the change
// notifications), the same inside a batch of reads (no look of its own), a
// read of a file changed since the last one (read and parse again), and a
// write (rewrite, flush, rename). Measured beside them: an empty system call
// (the least a read that looks at the notifications can cost) and a bare stat
// of the same file (what a cached read would cost if it looked at the file).
//
// BM_CachedReadOverSystemCall and BM_RelativeReadOverSystemCall give a
// cached read as a ratio to an empty system call: rounds of each in turn in
// the same run, the median of the rounds' ratios and their range (the
// counters ratio, low, high).
//
// The file lives in a folder of $TMPDIR (else /tmp). The cache watches every
// folder on the file's path, so a folder that other programs keep changing
// (a busy /tmp) gives a cached read events to take that are not the file's.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ini.h"
#include "paired.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

std::string templateText(int variant) {
    std::string t = "[General]\r\nCategories=20\r\nVersion=" + std::to_string(variant) + "\r\n\r\n";
    for (int c = 1; c <= 20; ++c) {
        t += "[Cat" + std::to_string(c) + "]\r\nTitle=Category " + std::to_string(c) + "\r\nApps=10\r\n\r\n";
        for (int a = 1; a <= 10; ++a) {
            std::string n = std::to_string(c) + "." + std::to_string(a);
            t += "[Cat" + std::to_string(c) + ".App" + std::to_string(a) + "]\r\n";
            t += "Title=Application " + n + "\r\n";
            t += "InstallMedia=CD\r\n";
            t += "CDTitle=\"Application " + n + " installation CD\"\r\n";
            t += "CDTagFile=APP" + std::to_string(c * 100 + a) + ".TAG\r\n";
            t += "CDDirNum=2\r\nCDDir1=SETUP\r\nCDDir2=DATA\\COMMON\r\n";
            t += "ImgDir1=APP" + std::to_string(c * 100 + a) + "\r\n";
            t += "ImageSpaceRequired=" + std::to_string(20000 + c * 10 + a) + "\r\n";
            t += "SetupCommand=APP" + std::to_string(c * 100 + a) + "\\setup.exe\r\nSetupArgs=/s /q\r\n\r\n";
        }
    }
    return t;
}

struct Workspace {
    std::string dir, file;
    Workspace() {
        std::string t = (fs::temp_directory_path() / "vx-bench-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        file = dir + "/client.tpl";
        write(0);
        age();
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void write(int variant) const {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << templateText(variant);
    }
    // Times in the past, as for a template written long before it is read.
    void age() const {
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        // The change time is now: the cache keeps a file once that lies a
        // little in the past.
        ::usleep(200 * 1000);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

// A system call that does nothing (getppid, never cached by the C library).
void BM_EmptySystemCall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(::syscall(SYS_getppid));
}
BENCHMARK(BM_EmptySystemCall);

void BM_StatOnly(benchmark::State& state) {
    const std::string& f = workspace().file;
    struct stat st {};
    for (auto _ : state) benchmark::DoNotOptimize(::stat(f.c_str(), &st));
}
BENCHMARK(BM_StatOnly);

void BM_ReadCached(benchmark::State& state) {
    Workspace& w = workspace();
    w.write(0);
    w.age();
    for (auto _ : state) {
        std::string v = platform::profile::readString(w.file, "cat20.app10", "imgdir1");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ReadCached);

void BM_ReadCachedInBatch(benchmark::State& state) {
    Workspace& w = workspace();
    w.write(0);
    w.age();
    platform::profile::ReadBatch batch;
    for (auto _ : state) {
        std::string v = platform::profile::readString(w.file, "cat20.app10", "imgdir1");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ReadCachedInBatch);

void BM_ReadIntCachedRelativeDosPath(benchmark::State& state) {
    Workspace& w = workspace();
    w.write(0);
    w.age();
    const std::string prev = platform::system::currentDirectory();
    platform::system::setCurrentDirectory(w.dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::profile::readInt(".\\client.tpl", "Cat20.App10", "ImageSpaceRequired", 0));
    platform::system::setCurrentDirectory(prev);
}
BENCHMARK(BM_ReadIntCachedRelativeDosPath);

// Rounds of kCalls empty system calls and kCalls reads in turn.
constexpr int kRatioRounds = 21;
constexpr int kCalls = 100000;

template <typename Read>
void readOverSystemCall(benchmark::State& state, Read&& read) {
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios = bench::pairedRatios(
            kRatioRounds,
            [] {
                for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(::syscall(SYS_getppid));
            },
            [&] {
                for (int i = 0; i < kCalls; ++i) read();
            });
    }
    const bench::Spread s = bench::spreadOf(ratios);
    state.counters["ratio"] = s.median;
    state.counters["low"] = s.low;
    state.counters["high"] = s.high;
}

void BM_CachedReadOverSystemCall(benchmark::State& state) {
    Workspace& w = workspace();
    w.write(0);
    w.age();
    readOverSystemCall(state, [&] {
        std::string v = platform::profile::readString(w.file, "cat20.app10", "imgdir1");
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(BM_CachedReadOverSystemCall)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RelativeReadOverSystemCall(benchmark::State& state) {
    Workspace& w = workspace();
    w.write(0);
    w.age();
    const std::string prev = platform::system::currentDirectory();
    platform::system::setCurrentDirectory(w.dir);
    readOverSystemCall(state, [] {
        benchmark::DoNotOptimize(platform::profile::readInt(".\\client.tpl", "Cat20.App10", "ImageSpaceRequired", 0));
    });
    platform::system::setCurrentDirectory(prev);
}
BENCHMARK(BM_RelativeReadOverSystemCall)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadChangedFile(benchmark::State& state) {
    Workspace& w = workspace();
    int variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.write(++variant % 2);
        state.ResumeTiming();
        std::string v = platform::profile::readString(w.file, "Cat20.App10", "ImgDir1");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(templateText(0).size()));
}
BENCHMARK(BM_ReadChangedFile);

// The parse alone, without reading the file.
void BM_ParseOnly(benchmark::State& state) {
    std::string text = templateText(0);
    for (auto _ : state) {
        auto doc = platform::detail::parseIni(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseOnly);

// The cache's own share of a cached read: two probes of a parsed document.
void BM_LookupOnly(benchmark::State& state) {
    auto doc = platform::detail::parseIni(templateText(0));
    for (auto _ : state) benchmark::DoNotOptimize(doc->entry("cat20.app10", "imgdir1"));
}
BENCHMARK(BM_LookupOnly);

void BM_Write(benchmark::State& state) {
    Workspace& w = workspace();
    w.write(0);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::profile::writeString(w.file, "Cat20.App10", "ImageSpaceRequired", std::to_string(++i)));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMicrosecond);

}  // namespace

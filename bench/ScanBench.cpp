// The detector's scan beside one capture, on the X server that DISPLAY names (run it on a 1920x1080 Xvfb):
// ten picture items of 64x64, five of them shown on the screen by windows of their own. A whole scan reads
// and searches everything; the others read only what the server repainted and keep the results of
// unchanged areas: on an unchanged desktop, and with a 640x360 video repainted before every scan. The goals:
// an unchanged scan at most 0.2 captures, one with the video at most 1.5.
//
// Besides, the processor time of scans at a 1 s interval over GW_BENCH_IDLE_SECONDS (30 unless set) on
// Xvfb servers of its own: ten items on 1920x1080 and thirty on 3840x2160, with and without damage.
#include "bench/BenchScan.h"
#include "bench/RatioReporter.h"
#include "bench/SmokeRun.h"
#include "platform/MemoryPolicy.h"
#include "support/XTestDisplay.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct TScanSetup {
    QTemporaryDir Folder;
    std::vector<std::unique_ptr<TTestWindow>> Windows;
    std::string Error;

    explicit TScanSetup(const std::string& display, int count = 10) {
        qputenv("XDG_DATA_HOME", Folder.path().toUtf8());
        for (const TBenchScan::TItem& item : TBenchScan::Items(count)) {
            if (!item.Shown)
                continue;
            auto window =
                std::make_unique<TTestWindow>(display, item.X, item.Y, TBenchScan::Side, TBenchScan::Side);
            if (!window->Error().empty()) {
                Error = window->Error();
                return;
            }
            window->Show(item.Pixels);
            Windows.push_back(std::move(window));
        }
    }
};

std::string SessionDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

void Capture(benchmark::State& state) {
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
    TCapturedScreen screen;
    std::string error;
    if (!capture->Capture(screen, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        capture->Capture(screen, error);
        benchmark::DoNotOptimize(screen.Pixels.data());
    }
    state.SetLabel(std::to_string(screen.Width) + "x" + std::to_string(screen.Height));
}

// damage: read only what was repainted; video: a 640x360 window at the left bottom, away from every
// item's place, repainted with another picture before each scan.
void Scan(benchmark::State& state, bool damage, bool video, bool areas) {
    TScanSetup setup(SessionDisplay());
    if (!setup.Error.empty()) {
        state.SkipWithError(setup.Error.c_str());
        return;
    }
    TBenchScan::TOptions options;
    options.Areas = areas;
    std::unique_ptr<TTestWindow> player;
    std::vector<std::vector<uint32_t>> frames;
    size_t frame = 0;
    if (video) {
        player = std::make_unique<TTestWindow>(SessionDisplay(), 0, 720, 640, 360);
        if (!player->Error().empty()) {
            state.SkipWithError(player->Error().c_str());
            return;
        }
        frames = {TestPattern(640, 360, 101), TestPattern(640, 360, 102)};
        options.BeforeScan = [&] { player->Show(frames[frame++ % frames.size()]); };
    }
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture({"", true, damage});
    TBenchScan::Time(state, setup.Folder.path(), *capture, options);
}

// Scans at a 1 s interval on a screen of its own, as the detector runs all day: this process's processor
// time over the wall time.
void Idle(benchmark::State& state, const std::string& screen, int count, bool damage) {
    const char* secondsSetting = std::getenv("GW_BENCH_IDLE_SECONDS");
    const int seconds = secondsSetting ? std::max(std::atoi(secondsSetting), 1) : SmokeSeconds(30);
    TTestXServer server;
    std::string error;
    if (!server.Start(screen + "x24", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    TScanSetup setup(server.Name(), count);
    if (!setup.Error.empty()) {
        state.SkipWithError(setup.Error.c_str());
        return;
    }
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture({server.Name(), true, damage});
    TBenchScan::TOptions options;
    options.Count = count;
    TBenchScan scan(setup.Folder.path(), *capture, options);
    if (!scan.Error().empty()) {
        state.SkipWithError(scan.Error().c_str());
        return;
    }
    // The pictures decoded once, as every scan after the first finds them.
    scan.Scan();
    double percent = 0;
    bool found = true;
    for (auto _ : state) {
        QTimer timer;
        timer.setInterval(1000);
        int scans = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            found = scan.Scan() && found;
            if (++scans == seconds)
                QCoreApplication::quit();
        });
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        timer.start();
        QCoreApplication::exec();
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        percent = 100 * cpu / wall.count();
    }
    if (!found)
        state.SkipWithError("a scan did not find the pictures shown on the screen");
    state.counters["cpu_percent_of_one_core"] = percent;
    state.SetLabel(std::to_string(count) + " items, " + std::to_string(seconds) + " s");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // As the program does.
    if (!qEnvironmentVariableIsSet("GW_BENCH_DEFAULT_HEAP"))
        KeepFreedMemoryForReuse();
    benchmark::RegisterBenchmark("X11/Capture", Capture)->Unit(benchmark::kMillisecond)->UseRealTime();
    struct TCase {
        const char* Name;
        bool Damage;
        bool Video;
        bool Areas;
    };
    for (const TCase& c :
         {TCase{"X11/WholeScan", false, false, false}, TCase{"X11/UnchangedScan", true, false, false},
          TCase{"X11/VideoScan", true, true, false}, TCase{"X11/UnchangedScanAreas", true, false, true},
          TCase{"X11/VideoScanAreas", true, true, true}})
        benchmark::RegisterBenchmark(c.Name, Scan, c.Damage, c.Video, c.Areas)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    struct TIdle {
        const char* Screen;
        int Count;
    };
    for (const TIdle& idle : {TIdle{"1920x1080", 10}, TIdle{"3840x2160", 30}})
        for (const bool damage : {true, false})
            benchmark::RegisterBenchmark((std::string("Idle/") + idle.Screen + "/items:" +
                                          std::to_string(idle.Count) + (damage ? "/damage" : "/whole"))
                                             .c_str(),
                                         Idle, idle.Screen, idle.Count, damage)
                ->Unit(benchmark::kSecond)
                ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter(
        {"/WholeScan", "/UnchangedScan", "/VideoScan", "/UnchangedScanAreas", "/VideoScanAreas"}, "/Capture");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

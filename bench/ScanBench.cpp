// One whole scan of the detector beside one capture, on the X server that DISPLAY names (run it on a
// 1920x1080 Xvfb): ten picture items of 64x64, five of them shown on the screen by windows of their own.
// The goal is a scan of at most five captures.
#include "bench/BenchScan.h"
#include "platform/MemoryPolicy.h"
#include "support/XTestDisplay.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct TScanSetup {
    QTemporaryDir Folder;
    std::vector<std::unique_ptr<TTestWindow>> Windows;
    std::string Error;

    TScanSetup() {
        qputenv("XDG_DATA_HOME", Folder.path().toUtf8());
        const char* display = std::getenv("DISPLAY");
        for (const TBenchScan::TItem& item : TBenchScan::Items()) {
            if (!item.Shown)
                continue;
            auto window = std::make_unique<TTestWindow>(display ? display : "", item.X, item.Y,
                                                        TBenchScan::Side, TBenchScan::Side);
            if (!window->Error().empty()) {
                Error = window->Error();
                return;
            }
            window->Show(item.Pixels);
            Windows.push_back(std::move(window));
        }
    }
};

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

void WholeScan(benchmark::State& state) {
    TScanSetup setup;
    if (!setup.Error.empty()) {
        state.SkipWithError(setup.Error.c_str());
        return;
    }
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
    TBenchScan::Time(state, setup.Folder.path(), *capture);
}

BENCHMARK(Capture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WholeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // As the program does.
    if (!qEnvironmentVariableIsSet("GW_BENCH_DEFAULT_HEAP"))
        KeepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The desktop capture on the X server that DISPLAY names: through MIT-SHM with the connection and segment
// kept (as the detector captures), through plain GetImage (as with a remote server), and through MIT-SHM
// from a new connection every time (what keeping them saves).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/capture/ScreenCapture.h"

namespace {

void Report(benchmark::State& state, const TCapturedScreen& screen, const std::string& description) {
    const int64_t pixels = int64_t{screen.Width} * screen.Height;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * 4);
    state.SetLabel(std::to_string(screen.Width) + "x" + std::to_string(screen.Height) + ", " + description);
}

void CaptureKept(benchmark::State& state, bool sharedMemory) {
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture({"", sharedMemory});
    TCapturedScreen screen;
    std::string error;
    // The first capture connects and makes the segment; the loop measures the captures after it.
    if (!capture->Capture(screen, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!capture->Capture(screen, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(screen.Pixels.data());
    }
    Report(state, screen, capture->Description());
}

void CaptureCold(benchmark::State& state) {
    TCapturedScreen screen;
    std::string error;
    std::string description;
    for (auto _ : state) {
        const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
        if (!capture->Capture(screen, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(screen.Pixels.data());
        description = capture->Description();
    }
    Report(state, screen, description + ", connected anew");
}

BENCHMARK_CAPTURE(CaptureKept, MitShm, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CaptureKept, GetImage, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CaptureCold)->Name("CaptureCold/MitShm")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

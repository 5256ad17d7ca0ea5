// The PipeWire side of the Wayland capture, run inside tests/support/wayland-session: reading the newest
// 1920x1080 frame of a stream (what every scan pays per monitor), and opening the streams up to the first
// frame (what a capture that reconnected pays once), and the portal capture's CaptureChanges on a still
// 1920x1080 desktop, told by damage metadata or found by the tile comparison. The frames come from a test
// source on the session's daemon at about 20 per second, so the reads below race with arriving frames as they
// would in use.
#include <benchmark/benchmark.h>

#include "bench/SmokeRun.h"

#include <memory>
#include <string>
#include <thread>

#include "app/capture/PipeWireStreams.h"
#include "app/capture/PortalScreenCapture.h"
#include "support/PipeWireTestSource.h"

namespace {

using namespace std::chrono_literals;

TPipeWireTestSourceOptions FullHd() {
    TPipeWireTestSourceOptions options;
    options.Width = 1920;
    options.Height = 1080;
    options.RowPadding = 0;
    return options;
}

void LatestFrame1080p(benchmark::State& state) {
    TPipeWireTestSourceOptions options = FullHd();
    options.Buffers = static_cast<int32_t>(state.range(0));
    TPipeWireTestSource source(options);
    source.Show(1);
    std::string error;
    const auto streams = TPipeWireStreams::Open(-1, {source.NodeId()}, 5, error);
    if (!streams || !streams->WaitForFrames(10s)) {
        state.SkipWithError(streams ? "no frame" : error.c_str());
        return;
    }
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    std::string why;
    for (auto _ : state) {
        if (!streams->LatestFrame(0, pixels, width, height, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) +
                   (state.range(0) >= 3 ? ", buffer kept" : ", copied per frame"));
}

void OpenToFirstFrame(benchmark::State& state) {
    // Every closed reader keeps one of the source's buffers (see the streams' tests): enough for five.
    TPipeWireTestSourceOptions options = FullHd();
    options.Buffers = 8;
    TPipeWireTestSource source(options);
    source.Show(1);
    const uint32_t node = source.NodeId();
    std::string error;
    for (auto _ : state) {
        const auto streams = TPipeWireStreams::Open(-1, {node}, 5, error);
        if (!streams || !streams->WaitForFrames(10s)) {
            state.SkipWithError(streams ? "no frame" : error.c_str());
            return;
        }
    }
}

// The argument is 1 when the source sends damage metadata. Nothing changes, so what is measured is the
// frame's read and composition plus either a tenth of the rows compared or the whole frame.
void CaptureChanges1080p(benchmark::State& state) {
    TPipeWireTestSourceOptions options = FullHd();
    options.Damage = state.range(0) != 0;
    TPipeWireTestSource source(options);
    source.Show(1);
    std::string error;
    auto streams = TPipeWireStreams::Open(-1, {source.NodeId()}, 30, error);
    if (!streams || !streams->WaitForFrames(10s)) {
        state.SkipWithError(streams ? "no frame" : error.c_str());
        return;
    }
    const uint32_t node = source.NodeId();
    auto session =
        std::make_shared<TScreenCastSession>(std::move(streams), std::vector<TPortalStream>{{node}}, [] {
            return std::vector<TMonitorGeometry>{{0, 0, 1920, 1080, 1.0}};
        });
    TPortalScreenCapture capture(session);
    TCapturedScreen screen;
    TScreenChanges changes;
    if (!capture.CaptureChanges(screen, changes, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::this_thread::sleep_for(300ms); // past the first frames, which say "all"
    for (auto _ : state) {
        if (!capture.CaptureChanges(screen, changes, error) || changes.All || !changes.Rects.empty()) {
            state.SkipWithError(error.empty() ? "the still desktop was told changed" : error.c_str());
            return;
        }
    }
    state.SetLabel(options.Damage ? "damage metadata" : "tile comparison");
}

// The argument is how many buffers the source grants: four let the reader keep one, two make it copy.
BENCHMARK(LatestFrame1080p)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CaptureChanges1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenToFirstFrame)->Iterations(SmokeIterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();

// A family of 100 stretched and turned variants of a 64x64 picture made in advance on the worker pool,
// on one worker and on two: 5 widths x 2 heights x 10 angles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchObject.h"
#include "bench/RatioReporter.h"
#include "bench/ScreenLikePicture.h"
#include "common/FreeImageLoader.h"
#include "library/variants/CreateRotatedStrechedPictures.h"

namespace {

// A 64x64 cut at (400, 300) of a fixed-seed screen, copied row by row into a bitmap.
TBitmap32 Picture() {
    const TBenchPicture screen = MakeScreenLikePicture(1920, 1080, 7);
    const TBenchPicture cut = CutPicture(screen, 400, 300, 64, 64);
    TBitmap32 picture;
    picture.SetSize(cut.Width, cut.Height);
    for (int32_t y = 0; y < cut.Height; ++y)
        for (int32_t x = 0; x < cut.Width; ++x)
            picture.ScanLine(y)[x] = cut.Pixels[static_cast<size_t>(y) * static_cast<size_t>(cut.Width) + x];
    return picture;
}

void BenchFamily(benchmark::State& state, int32_t workers) {
    // Static, so the picture is built once, outside every timed loop.
    static const TBitmap32 picture = Picture();
    TPMProcessParameters p{};
    // The check below requires these stretch and turn limits to give exactly 100 variants.
    p.MinimalStretchSize = {60, 63};
    p.MaximalStretchSize = {64, 64};
    p.RotateSearchStartDegrees = 0;
    p.RotateSearchEndDegrees = 100;
    p.RotateSearchStepDegrees = 10;
    p.StretchResampler = 1;
    // The worker count of this run; the reporter compares one worker with two.
    p.MultiThreadCount = workers;
    for (auto _ : state) {
        TRotatedStrechedPictures family;
        // A result other than vbBuilt, or another count, marks the benchmark as failed.
        if (BuildVariantPictures(picture, p, family, nullptr) != vbBuilt || family.size() != 100)
            state.SkipWithError("the family was not built");
        benchmark::DoNotOptimize(family.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!RequireFreeImage())
        return 2;
    // The names differ only in /workers:1 and /workers:2, which is what the reporter below pairs.
    for (int32_t workers : {1, 2})
        benchmark::RegisterBenchmark(("VariantFamily/100x64x64/workers:" + std::to_string(workers)).c_str(),
                                     BenchFamily, workers)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    // Prints the median time on one worker over that on two, under the given label.
    TRatioReporter reporter("/workers:1", "/workers:2", "one worker / two workers");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

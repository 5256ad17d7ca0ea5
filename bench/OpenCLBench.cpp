// The plain search on the first OpenCL device beside Pictomatch_Compare on one and two workers, for the
// cases of the search benchmark. Counters give nanoseconds per position.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "bench/BenchObject.h"
#include "bench/ScreenLikePicture.h"
#include "library/objects/ImageObject.h"
#include "library/opencl/PMOpenCL.h"
#include "pictomatch/PictomatchDefs.h"

namespace {

// A picture object straight over a copy of the pixels, with an ID of its own so the engine uploads it.
struct TBenchObject {
    // Ownership of the image object stays with the local unique_ptr until the pixels are copied
    // and the ID is set, so an exception from SetSize or the copy still frees it; after release,
    // Object owns it and the destructor frees it through Pictomatch_FreeObject.
    explicit TBenchObject(const TBenchPicture& picture, uint32_t id) {
        auto holder = std::make_unique<TPMImageObject>();
        holder->Bitmap.SetSize(picture.Width, picture.Height);
        std::copy(picture.Pixels.begin(), picture.Pixels.end(), holder->Bitmap.Bits());
        holder->ID.Data1 = id;
        Object.ID = holder->ID;
        Object.ImageObject = holder.release();
    }
    ~TBenchObject() { Pictomatch_FreeObject(&Object); }
    // Copies are deleted because each copy's destructor would free the same Object a second time.
    TBenchObject(const TBenchObject&) = delete;
    TBenchObject& operator=(const TBenchObject&) = delete;
    TPMObject Object{};
};

struct TBenchCase {
    // The fixed seed 2024 gives every run the same screen; the needle is cut back out of the
    // screen at the place PlantNeedle chose, so an exact match always exists at (NeedleX,
    // NeedleY).
    TBenchCase(int32_t w, int32_t h, int32_t nw, int32_t nh) {
        TBenchPicture screen = MakeScreenLikePicture(w, h, 2024);
        PlantNeedle(screen, nw, nh, NeedleX, NeedleY);
        In = std::make_unique<TBenchObject>(screen, 1);
        For = std::make_unique<TBenchObject>(CutPicture(screen, NeedleX, NeedleY, nw, nh), 2);
        // This is the count of places the needle's top-left corner can take. For example,
        // 1920x1080 with a 64x64 needle gives 1857 * 1017 = 1,888,569; the first factor is cast,
        // so the product is taken in double.
        Positions = static_cast<double>(w - nw + 1) * (h - nh + 1);
    }
    std::unique_ptr<TBenchObject> In, For;
    int32_t NeedleX = 0, NeedleY = 0;
    double Positions = 0;
};

// Cases are cached by their four sizes, so the Compare and OpenCL benchmarks of one screen and
// needle share the same pictures across both rules and tolerances, and each pair is built once.
// operator[] inserts an empty slot on the first lookup, and that slot is filled here.
TBenchCase& Case(int32_t w, int32_t h, int32_t nw, int32_t nh) {
    static std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::unique_ptr<TBenchCase>> cases;
    auto& slot = cases[{w, h, nw, nh}];
    if (!slot)
        slot = std::make_unique<TBenchCase>(w, h, nw, nh);
    return *slot;
}

// All other fields stay zero-initialised, and the threading fields are set only above one worker,
// so the one-worker Compare and the OpenCL runs pass identical parameters.
TPMProcessParameters ParametersOf(int32_t rule, int32_t tolerance, int32_t workers) {
    TPMProcessParameters p{};
    p.CompareType = rule;
    p.DifferenceTolerance = tolerance;
    p.MultipleMatchesMax = 250;
    if (workers > 1) {
        p.MultiThreadedProcessing = PM_TRUE;
        p.MultiThreadCount = workers;
    }
    return p;
}

// The run passes if any reported match lies exactly at the planted place; other matches, such as
// repeats of the needle elsewhere on the screen, are ignored.
void CheckFound(benchmark::State& state, const TBenchCase& c, const TPMResult& result) {
    for (int32_t k = 0; k < result.MatchCount; ++k)
        if (result.Matches[k].Position.X == c.NeedleX && result.Matches[k].Position.Y == c.NeedleY)
            return;
    state.SkipWithError("the planted needle was not found");
}

// With these flags the library multiplies the value by the iterations, divides by the elapsed
// seconds and then inverts the result, which gives nanoseconds per position. For example,
// 1,888,569 positions at 2 ms an iteration comes to about 1.06 ns.
void SetPositions(benchmark::State& state, const TBenchCase& c) {
    state.counters["ns_per_position"] = benchmark::Counter(
        c.Positions / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BenchCompare(benchmark::State& state, int32_t w, int32_t h, int32_t nw, int32_t nh, int32_t rule,
                  int32_t tolerance, int32_t workers) {
    TBenchCase& c = Case(w, h, nw, nh);
    const TPMProcessParameters p = ParametersOf(rule, tolerance, workers);
    for (auto _ : state) {
        TPMResult result{};
        Pictomatch_Compare(&c.In->Object, &c.For->Object, &p, &result, nullptr);
        // Checking and freeing the result are kept out of the timing, so only the search itself is
        // measured.
        state.PauseTiming();
        CheckFound(state, c, result);
        Pictomatch_FreeResult(&result);
        state.ResumeTiming();
    }
    SetPositions(state, c);
}

// The pictures are set once, as a caller searching the same pair again would; each iteration launches and
// reads back.
void BenchOpenCL(benchmark::State& state, int32_t w, int32_t h, int32_t nw, int32_t nh, int32_t rule,
                 int32_t tolerance) {
    TBenchCase& c = Case(w, h, nw, nh);
    TPMOCLDevice device = Pictomatch_OpenCLInit(0, 0, rule, PM_FALSE, 0);
    // A null Instance means no engine could be set up; the benchmark is skipped with the reason
    // the init recorded, and there is nothing to free.
    if (device.Instance == nullptr) {
        state.SkipWithError(("no OpenCL engine: " + OpenCLLastInitFailure()).c_str());
        return;
    }
    // Both pictures are handed over once, outside the loop, so the iterations time only launching
    // the search and reading the results back.
    Pictomatch_OpenCLSetSearchIn(&device, &c.In->Object);
    Pictomatch_OpenCLSetSearchFor(&device, &c.For->Object);
    const TPMProcessParameters p = ParametersOf(rule, tolerance, 1);
    // The runtime compiles the kernel for its work-group size at the first launch.
    TPMResult warmUp{};
    // The warm-up result is freed without being checked; its only purpose is to keep the kernel's
    // first-launch cost out of the loop.
    Pictomatch_OpenCLPerformSearch(&device, &p, &warmUp, nullptr);
    Pictomatch_FreeResult(&warmUp);
    for (auto _ : state) {
        TPMResult result{};
        Pictomatch_OpenCLPerformSearch(&device, &p, &result, nullptr);
        state.PauseTiming();
        CheckFound(state, c, result);
        Pictomatch_FreeResult(&result);
        state.ResumeTiming();
    }
    // The device is freed only after the loop and the warm-up have both finished with it.
    Pictomatch_OpenCLFree(&device);
    SetPositions(state, c);
}

// Each iteration sets up a whole engine for one rule and then frees it, so the figure is the
// one-off setup cost that BenchOpenCL keeps out of its loop.
void BenchInit(benchmark::State& state, int32_t rule) {
    for (auto _ : state) {
        TPMOCLDevice device = Pictomatch_OpenCLInit(0, 0, rule, PM_FALSE, 0);
        if (device.Instance == nullptr)
            state.SkipWithError(("no OpenCL engine: " + OpenCLLastInitFailure()).c_str());
        Pictomatch_OpenCLFree(&device);
    }
}

std::string Size(int32_t w, int32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Besides the two init runs, this registers 2 screens × 3 needles × 2 tolerances × 2 rules = 24
// cases with three benchmarks each, for example
// "Compare/1920x1080/64x64/exact/tolerance:0/workers:2". Real time is used because the worker
// threads' time would be missing from the main thread's CPU time.
void RegisterAll() {
    benchmark::RegisterBenchmark("OpenCLInit/exact", BenchInit, PM_COMPARE_EXACT)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OpenCLInit/relative-alpha", BenchInit, PM_COMPARE_ARGB_RELATIVE_ALPHA)
        ->Unit(benchmark::kMillisecond);
    const std::pair<int32_t, int32_t> screens[] = {{1920, 1080}, {3840, 2160}};
    const std::pair<int32_t, int32_t> needles[] = {{16, 16}, {64, 64}, {256, 128}};
    for (auto [w, h] : screens)
        for (auto [nw, nh] : needles)
            for (int32_t tolerance : {0, 50})
                for (auto [rule, name] : {std::pair{PM_COMPARE_EXACT, "exact"},
                                          std::pair{PM_COMPARE_ARGB_RELATIVE_ALPHA, "relative-alpha"}}) {
                    const std::string where = Size(w, h) + "/" + Size(nw, nh) + "/" + name +
                                              "/tolerance:" + std::to_string(tolerance);
                    for (int32_t workers : {1, 2})
                        benchmark::RegisterBenchmark(
                            ("Compare/" + where + "/workers:" + std::to_string(workers)).c_str(),
                            BenchCompare, w, h, nw, nh, rule, tolerance, workers)
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime();
                    benchmark::RegisterBenchmark(("OpenCL/" + where).c_str(), BenchOpenCL, w, h, nw, nh, rule,
                                                 tolerance)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
}

} // namespace

int main(int argc, char** argv) {
    // Exits with 2 before registering anything, so no benchmark runs without FreeImage.
    if (!RequireFreeImage())
        return 2;
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

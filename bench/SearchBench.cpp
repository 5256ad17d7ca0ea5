// The search against its yardsticks, side by side in one run: Pictomatch_Compare on screen-like pictures
// (rules, tolerances, sizes, workers), the straightforward pass, OpenCV's template matching and one
// plain read of the picture. Counters give nanoseconds per position.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BenchObject.h"
#include "bench/OpenCVMatch.h"
#include "bench/ReadPass.h"
#include "bench/ScreenLikePicture.h"
#include "bench/SmokeRun.h"
#include "common/FreeImageLoader.h"
#include "library/objects/ImageObject.h"
#include "library/search/PMResult.h"
#include "library/search/SearchPass.h"
#include "pictomatch/PictomatchDefs.h"

namespace {

// One screen with its planted needle, both as bench pictures and as library objects; NeedleX and
// NeedleY are where a search must report a match.
struct TBenchCase {
    TBenchPicture Screen;
    TBenchPicture Needle;
    TPMObject In{};
    TPMObject For{};
    int32_t NeedleX = 0;
    int32_t NeedleY = 0;

    // Every top-left place the needle can take: 1920x1080 with 64x64 gives 1857 * 1017 = 1888569.
    double Positions() const {
        return static_cast<double>(Screen.Width - Needle.Width + 1) * (Screen.Height - Needle.Height + 1);
    }
};

TBenchCase& Case(int32_t width, int32_t height, int32_t needleWidth, int32_t needleHeight) {
    // Each size combination is built once and kept while the process runs, so building pictures
    // stays out of every timing.
    static std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::unique_ptr<TBenchCase>> cases;
    auto& slot = cases[{width, height, needleWidth, needleHeight}];
    if (!slot) {
        slot = std::make_unique<TBenchCase>();
        // The fixed seed makes every benchmark on one size search the same screen.
        slot->Screen = MakeScreenLikePicture(width, height, 2024);
        PlantNeedle(slot->Screen, needleWidth, needleHeight, slot->NeedleX, slot->NeedleY);
        // Cut after planting, so the needle carries the noise corner and matches only at its own
        // place.
        slot->Needle = CutPicture(slot->Screen, slot->NeedleX, slot->NeedleY, needleWidth, needleHeight);
        slot->In = MakeBenchObject(slot->Screen);
        slot->For = MakeBenchObject(slot->Needle);
    }
    return *slot;
}

struct TSearchSetup {
    int32_t Rule;
    const char* RuleName;
    int32_t Tolerance;
    int32_t Workers; // 0: on the calling thread
    bool Surrounding = false;
    uint8_t ChannelTolerance = 0;
    double HslTolerance = 0;
};

// Every setup allows at most 250 matches and puts one channel tolerance on all four ARGB channels
// and one HSL tolerance on all four AHSL ones. With Workers 0 the multithreading fields keep their
// zero values.
TPMProcessParameters ParametersOf(const TSearchSetup& s) {
    TPMProcessParameters p{};
    p.CompareType = s.Rule;
    p.DifferenceTolerance = s.Tolerance;
    p.MultipleMatchesMax = 250;
    p.ARGBATolerance = p.ARGBRTolerance = p.ARGBGTolerance = p.ARGBBTolerance = s.ChannelTolerance;
    p.AHSLATolerance = p.AHSLHTolerance = p.AHSLSTolerance = p.AHSLLTolerance = s.HslTolerance;
    p.SearchSorroundingPixels = s.Surrounding ? PM_TRUE : PM_FALSE;
    if (s.Workers > 0) {
        p.MultiThreadedProcessing = PM_TRUE;
        p.MultiThreadCount = s.Workers;
    }
    return p;
}

// Succeeds if any reported match sits exactly at the planted place; other matches do not matter.
void CheckFound(benchmark::State& state, const TBenchCase& c, const TPMResult& result) {
    bool found = false;
    for (int32_t k = 0; k < result.MatchCount; ++k)
        found =
            found || (result.Matches[k].Position.X == c.NeedleX && result.Matches[k].Position.Y == c.NeedleY);
    if (!found)
        state.SkipWithError("the planted needle was not found");
}

void SetPositions(benchmark::State& state, const TBenchCase& c) {
    // A rate of positions/1e9 per iteration, inverted, reads as time per 1e9 positions, so the
    // counter shows nanoseconds per position.
    state.counters["ns_per_position"] = benchmark::Counter(
        c.Positions() / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BenchCompare(benchmark::State& state, int32_t w, int32_t h, int32_t nw, int32_t nh, TSearchSetup setup) {
    TBenchCase& c = Case(w, h, nw, nh);
    const TPMProcessParameters p = ParametersOf(setup);
    for (auto _ : state) {
        TPMResult result{};
        Pictomatch_Compare(&c.In, &c.For, &p, &result, nullptr);
        // Checking and freeing the result are paused, so only Pictomatch_Compare is timed.
        state.PauseTiming();
        CheckFound(state, c, result);
        Pictomatch_FreeResult(&result);
        state.ResumeTiming();
    }
    SetPositions(state, c);
}

void BenchReference(benchmark::State& state, int32_t w, int32_t h, int32_t nw, int32_t nh,
                    TSearchSetup setup) {
    TBenchCase& c = Case(w, h, nw, nh);
    const TPMProcessParameters p = ParametersOf(setup);
    const TBitmap32& in = ImageObjectOf(c.In)->Bitmap;
    const TBitmap32& needle = ImageObjectOf(c.For)->Bitmap;
    for (auto _ : state) {
        TPMResultHolder result;
        // One pass over every row of the screen from its top-left corner.
        ReferenceSearchPass(in, needle, p, result.Result, nullptr, {0, 0}, in.Height(), nullptr, 0.0f, true);
        state.PauseTiming();
        CheckFound(state, c, result.Result);
        state.ResumeTiming();
    }
    SetPositions(state, c);
}

void BenchOpenCV(benchmark::State& state, int32_t w, int32_t h, int32_t nw, int32_t nh) {
    TBenchCase& c = Case(w, h, nw, nh);
    // OpenCV's result is not checked against the planted place.
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenCVMatchTemplate(c.Screen, c.Needle));
    SetPositions(state, c);
}

void BenchReadPass(benchmark::State& state, int32_t w, int32_t h) {
    // Uses the 64x64 case's screen, so the read pass reads the same picture the searches do.
    TBenchCase& c = Case(w, h, 64, 64);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPassAvx2(c.Screen.Pixels.data(), c.Screen.Pixels.size()));
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(c.Screen.Pixels.size()) / 1e9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string Size(int32_t w, int32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// The near-match filter on many matches: a search-for picture that matches anywhere, turned in small steps
// on workers, gives 250 matches in the first column for every angle (496 750 in one second, which took the
// filter that compared every match with every earlier one 95 s); and as many matches scattered over a
// 4K screen.
void BenchNearMatchFilter(benchmark::State& state, bool scattered) {
    std::vector<TPMResultMatches> matches;
    uint32_t random = 12345;
    // 496750 matches; in first-column, y cycles through 0..249 and the angle steps by 0.001 every
    // 250 matches, giving 1987 angles.
    for (int32_t k = 0; k < 496750; ++k) {
        TPMResultMatches m{};
        // A linear congruential step from a fixed seed, so every run gets the same scattered
        // positions inside 3840x2160.
        random = random * 1664525u + 1013904223u;
        m.Position = scattered ? TPoint{static_cast<int32_t>(random >> 20) % 3840,
                                        static_cast<int32_t>(random >> 8) % 2160}
                               : TPoint{0, k % 250};
        m.Angle = static_cast<float>(k / 250) * 0.001f;
        matches.push_back(m);
    }
    for (auto _ : state) {
        // Copying the matches into a fresh result is paused; FilterNearMatches and the clearing
        // after it are timed.
        state.PauseTiming();
        TPMResult result{};
        AssignResult(result, matches);
        state.ResumeTiming();
        FilterNearMatches(result, 5, 5);
        benchmark::DoNotOptimize(result.MatchCount);
        ClearResult(result);
    }
    state.counters["ns_per_match"] =
        benchmark::Counter(static_cast<double>(matches.size()) / 1e9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RegisterAll() {
    benchmark::RegisterBenchmark("NearMatchFilter/496750/first-column", BenchNearMatchFilter, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NearMatchFilter/496750/scattered-3840x2160", BenchNearMatchFilter, true)
        ->Unit(benchmark::kMillisecond);
    const std::pair<int32_t, int32_t> screens[] = {{1920, 1080}, {3840, 2160}};
    const std::pair<int32_t, int32_t> needles[] = {{16, 16}, {64, 64}, {256, 128}};
    for (auto [w, h] : screens) {
        benchmark::RegisterBenchmark(("ReadPass/" + Size(w, h)).c_str(), BenchReadPass, w, h)
            ->MinTime(SmokeMinTime(0.2));
        for (auto [nw, nh] : needles) {
            const std::string where = Size(w, h) + "/" + Size(nw, nh);
            // Each screen and needle size gets 2 tolerances x 2 rules x 2 worker counts = 8
            // Compare benchmarks; workers 0 runs on the calling thread and is named workers:1.
            for (int32_t tolerance : {0, 50})
                for (auto [rule, name] : {std::pair{PM_COMPARE_EXACT, "exact"},
                                          std::pair{PM_COMPARE_ARGB_RELATIVE_ALPHA, "relative-alpha"}})
                    for (int32_t workers : {0, 2})
                        benchmark::RegisterBenchmark(
                            ("Compare/" + where + "/" + name + "/tolerance:" + std::to_string(tolerance) +
                             "/workers:" + std::to_string(std::max(workers, 1)))
                                .c_str(),
                            BenchCompare, w, h, nw, nh, TSearchSetup{rule, name, tolerance, workers})
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime();
            // Registered only when OpenCV is available, with fixed iterations, fewer on the 4K
            // screen.
            if (OpenCVAvailable())
                benchmark::RegisterBenchmark(("OpenCV/" + where).c_str(), BenchOpenCV, w, h, nw, nh)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(SmokeIterations(w > 2000 ? 2 : 5));
        }
    }
    // The straightforward pass against the search on every rule, on the usual case.
    const TSearchSetup references[] = {
        {PM_COMPARE_EXACT, "exact", 0, 0},
        {PM_COMPARE_EXACT, "exact", 50, 0},
        {PM_COMPARE_ARGB_RELATIVE_ALPHA, "relative-alpha", 0, 0},
        {PM_COMPARE_ARGB_RELATIVE_ALPHA, "relative-alpha", 50, 0},
        {PM_COMPARE_ARGB, "argb16", 0, 0, false, 16},
        {PM_COMPARE_ARGB, "argb16", 50, 0, false, 16},
        {PM_COMPARE_ARGB, "argb16-surrounding", 0, 0, true, 16},
        {PM_COMPARE_AHSL, "ahsl", 0, 0, false, 0, 0.05},
        {PM_COMPARE_AHSL_RELATIVE_ALPHA, "ahsl-relative-alpha", 0, 0, false, 0, 0.05},
    };
    // Each setup gets a straightforward pass on 64x64 over 1920x1080, next to Compare on the same
    // case.
    for (const TSearchSetup& s : references) {
        const std::string name = std::string(s.RuleName) + "/tolerance:" + std::to_string(s.Tolerance);
        benchmark::RegisterBenchmark(("Straightforward/1920x1080/64x64/" + name).c_str(), BenchReference,
                                     1920, 1080, 64, 64, s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(SmokeIterations(3));
        // Exact and relative-alpha already have a Compare of this name from the loop above, so
        // only the other rules get one here.
        if (s.Rule != PM_COMPARE_EXACT && s.Rule != PM_COMPARE_ARGB_RELATIVE_ALPHA)
            benchmark::RegisterBenchmark(("Compare/1920x1080/64x64/" + name + "/workers:1").c_str(),
                                         BenchCompare, 1920, 1080, 64, 64, s)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(SmokeIterations(3));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Exits with 2 when RequireFreeImage fails, before anything is registered.
    if (!RequireFreeImage())
        return 2;
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The search on two workers against the same search on the calling thread alone while two other programs
// keep every processor busy at normal priority (two busy copies of this program). Idle-priority workers
// then get hardly any processor time; the goal is that the two-worker search is never slower than one
// thread. Run with --quiet to measure the same on an otherwise idle machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchObject.h"
#include "bench/BusyProcesses.h"
#include "bench/RatioReporter.h"
#include "bench/ScreenLikePicture.h"
#include "bench/SmokeRun.h"
#include "pictomatch/PictomatchDefs.h"

namespace {

struct TLoadedCase {
    TBenchPicture Screen;
    TBenchPicture Needle;
    TPMObject In{};
    TPMObject For{};
};

TLoadedCase& Case() {
    static std::unique_ptr<TLoadedCase> c;
    if (!c) {
        c = std::make_unique<TLoadedCase>();
        c->Screen = MakeScreenLikePicture(1920, 1080, 2024);
        int32_t x = 0;
        int32_t y = 0;
        PlantNeedle(c->Screen, 64, 64, x, y);
        c->Needle = CutPicture(c->Screen, x, y, 64, 64);
        c->In = MakeBenchObject(c->Screen);
        c->For = MakeBenchObject(c->Needle);
    }
    return *c;
}

void BenchCompare(benchmark::State& state, int32_t tolerance, int32_t workers) {
    TLoadedCase& c = Case();
    TPMProcessParameters p{};
    p.CompareType = PM_COMPARE_EXACT;
    p.DifferenceTolerance = tolerance;
    p.MultipleMatchesMax = 250;
    if (workers > 1) {
        p.MultiThreadedProcessing = PM_TRUE;
        p.MultiThreadCount = workers;
    }
    for (auto _ : state) {
        TPMResult result{};
        Pictomatch_Compare(&c.In, &c.For, &p, &result, nullptr);
        if (result.MatchCount < 1)
            state.SkipWithError("the planted needle was not found");
        Pictomatch_FreeResult(&result);
    }
}

} // namespace

int main(int argc, char** argv) {
    RunBusyLoopIfAsked(argc, argv);
    bool quiet = false;
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--quiet") == 0) {
            quiet = true;
            for (int m = k; m + 1 < argc; ++m)
                argv[m] = argv[m + 1];
            --argc;
            break;
        }
    if (!RequireFreeImage())
        return 2;
    const char* load = quiet ? "quiet" : "busy";
    for (int32_t tolerance : {0, 50})
        for (int32_t workers : {1, 2})
            benchmark::RegisterBenchmark((std::string("Compare/") + load +
                                          "/1920x1080/64x64/exact/tolerance:" + std::to_string(tolerance) +
                                          "/workers:" + std::to_string(workers))
                                             .c_str(),
                                         BenchCompare, tolerance, workers)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(SmokeMinTime(1.0));
    Case();
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<TBusyProcesses> busy;
    if (!quiet)
        busy = std::make_unique<TBusyProcesses>(2);
    TRatioReporter reporter("/workers:1", "/workers:2", "one thread / two workers");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

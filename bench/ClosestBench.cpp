// The closest match of a 64 x 64 picture on a 1920 x 1080 screen-like picture, as the program's "Test" box
// seeks it (relative-alpha rule, no tolerance, the library's workers, a time limit): the picture present
// with 5 pixels changed, and absent, its closest place differing in half its pixels. The counters say
// what was found: status 0 is the closest place, 1 the best seen before the time limit; at_place 1 when
// it is where the picture was cut; ruled_out the tolerance below which every place was ruled out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include "app/core/ClosestMatch.h"
#include "bench/ScreenLikePicture.h"
#include "pictomatch/PictomatchDefs.h"

namespace {

struct TClosestCase {
    TBenchPicture Screen;
    TBenchPicture Picture;
    TPMObject In{};
    TPMObject For{};
    int32_t X = 0;
    int32_t Y = 0;
};

TPMObject Object(TBenchPicture& picture) {
    TBitmapHandleRecord handle{picture.Width, picture.Height, 32, picture.Width * 4, picture.Pixels.data()};
    TPMObject object{};
    const TPMCreateObjectParameters create{};
    if (Pictomatch_CreateObjectFromBitmapHandle(&handle, &object, &create) != PM_OK) {
        std::fprintf(stderr, "closest_bench: the library refused a picture\n");
        std::exit(2);
    }
    return object;
}

// The picture cut where it is unique, with `changed` of its pixels moved far in red.
TClosestCase& Case(int32_t changed) {
    static std::map<int32_t, std::unique_ptr<TClosestCase>> cases;
    std::unique_ptr<TClosestCase>& slot = cases[changed];
    if (!slot) {
        slot = std::make_unique<TClosestCase>();
        slot->Screen = MakeScreenLikePicture(1920, 1080, 2024);
        PlantNeedle(slot->Screen, 64, 64, slot->X, slot->Y);
        slot->Picture = CutPicture(slot->Screen, slot->X, slot->Y, 64, 64);
        std::vector<size_t> order(slot->Picture.Pixels.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (int32_t k = 0; k < changed; ++k)
            slot->Picture.Pixels[order[static_cast<size_t>(k)]] ^= 0x00800000u;
        slot->In = Object(slot->Screen);
        slot->For = Object(slot->Picture);
    }
    return *slot;
}

void BM_Closest(benchmark::State& state) {
    TClosestCase& c = Case(static_cast<int32_t>(state.range(0)));
    const TClosestMatchLibrary library{&Pictomatch_CreateObjectFromBitmapHandle, &Pictomatch_FreeObject,
                                       &Pictomatch_Compare, &Pictomatch_FreeResult};
    TClosestMatchRequest request;
    TPMProcessParameters& p = request.Parameters;
    p.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    p.MultipleMatchesMax = 250;
    p.MultipleMatchesFilterTresholdX = p.MultipleMatchesFilterTresholdY = 5;
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = 0;
    request.TimeLimit = static_cast<double>(state.range(1)) / 1000;
    request.ToleranceLimit = 1000;
    request.ChannelToleranceLimit = 254;
    request.SearchInObject = &c.In;
    request.SearchForObject = &c.For;
    TClosestMatch match;
    for (auto _ : state) {
        match = FindClosestMatch(library, {c.Screen.Width, c.Screen.Height, c.Screen.Pixels.data()},
                                 {c.Picture.Width, c.Picture.Height, c.Picture.Pixels.data()}, request);
        benchmark::DoNotOptimize(match.Place.Difference);
    }
    state.counters["status"] = match.Status;
    state.counters["difference"] = match.Place.Difference;
    state.counters["ruled_out"] = match.RuledOut;
    state.counters["at_place"] = match.Place.X == c.X && match.Place.Y == c.Y ? 1 : 0;
}

} // namespace

// The program's time limit of 2 s; both closest places are to be proven within it (status 0).
BENCHMARK(BM_Closest)
    ->ArgNames({"changed", "limit_ms"})
    ->Args({5, 2000})
    ->Args({2048, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();

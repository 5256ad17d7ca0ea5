// Searches with hostile parameters: stretch ranges of any extent, stretched sizes that cannot fit, huge
// worker counts, many matches under a time limit, and a status callback that asked to stop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "HostileFiles.h"
#include "SearchTestSupport.h"
#include "common/FreeImageLoader.h"
#include "library/parallel/ParallelSplit.h"
#include "library/parallel/ThreadProcess.h"
#include "library/variants/VariantShapes.h"
#include "platform/ProcessorInfo.h"

namespace {

constexpr int32_t Smallest = std::numeric_limits<int32_t>::min();
constexpr int32_t Largest = std::numeric_limits<int32_t>::max();

TPMProcessParameters Stretched(TPMDimensions minimal, TPMDimensions maximal) {
    TPMProcessParameters p = ExactParameters();
    p.StretchCompare = PM_TRUE;
    p.MinimalStretchSize = minimal;
    p.MaximalStretchSize = maximal;
    return p;
}

void Turned(TPMProcessParameters& p, float start, float end, float step) {
    p.RotateSearch = PM_TRUE;
    p.RotateSearchStartDegrees = start;
    p.RotateSearchEndDegrees = end;
    p.RotateSearchStepDegrees = step;
}

// The four ways a stretch range is gone through: stretched or also turned, on the calling thread or on two
// workers.
struct TWay {
    const char* Name;
    bool Turned;
    bool Parallel;
};
constexpr TWay Ways[] = {
    {"stretched", false, false},
    {"stretched on workers", false, true},
    {"stretched and turned", true, false},
    {"stretched and turned on workers", true, true},
};

TPMProcessParameters InWay(TPMProcessParameters p, const TWay& way) {
    if (way.Turned)
        Turned(p, 0, 180, 90);
    if (way.Parallel) {
        p.MultiThreadedProcessing = PM_TRUE;
        p.MultiThreadCount = 2;
    }
    return p;
}

TEST(SearchLimits, StretchRangesOfAnyExtentCostOnlyTheirUsableSizes) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    const TBitmap32 in = NoisePicture(24, 20, 31);
    const TBitmap32 forPicture = Crop(in, 3, 4, 5, 5);
    for (const TWay& way : Ways) {
        // A range of only sizes below 1 (4.3e9 x 4.3e9 of them): nothing can be made. The stretched search
        // went through every width, 4.3e9 heights each (15 s) before it reported the width and looked at
        // the time (a 2 s limit ended it after 14.7 s); the stretched and turned one never ended.
        TPMProcessParameters p = InWay(Stretched({Smallest, Smallest}, {0, 0}), way);
        TProgressLog log;
        log.AbortAt = 2;
        if (way.Parallel)
            p.MaxProcessingTime = 2;
        else
            p.StatusCallback = &TProgressLog::Callback;
        TSearchOutcome out = RunSearch(in, forPicture, p, &log);
        if (!way.Parallel) {
            EXPECT_EQ(out.Code, PM_ERROR_UNEXPECTED) << way.Name << ": no size was searched";
            EXPECT_LE(log.Values.size(), 1u) << way.Name << ": the closing 100% at most";
        }
        EXPECT_TRUE(out.Matches.empty()) << way.Name;

        // The whole range of sizes: those that fit are searched, the others are passed over.
        p = InWay(Stretched({Smallest, Smallest}, {Largest, Largest}), way);
        p.MultipleMatchesMax = 1;
        out = RunSearch(in, forPicture, p);
        EXPECT_EQ(out.Code, PM_OK) << way.Name;
        bool found = false;
        for (const auto& m : out.Matches)
            found |= m.Position.X == 3 && m.Position.Y == 4 && m.Dimensions.Width == 5 && m.Difference == 0;
        EXPECT_TRUE(found) << way.Name << ": the search-for picture at its own size";
    }
}

TEST(SearchLimits, TheTimeLimitIsCheckedAfterEveryStretchedSize) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    // Every stretched size matches everywhere. With the time up at once, the search ends after its first
    // size; it used to go on through all 200 heights of the first width first.
    const TBitmap32 in = SolidPicture(8, 200, 0xFF405060);
    const TBitmap32 forPicture = SolidPicture(2, 2, 0xFF405060);
    for (const TWay& way : Ways) {
        TPMProcessParameters p = InWay(Stretched({1, 1}, {8, 200}), way);
        if (way.Turned)
            Turned(p, 0, 1, 1);
        p.MultipleMatchesMax = Largest;
        p.MaxProcessingTime = 1e-9f;
        const TSearchOutcome out = RunSearch(in, forPicture, p);
        EXPECT_EQ(out.Code, PM_OK) << way.Name;
        ASSERT_FALSE(out.Matches.empty()) << way.Name;
        std::set<std::pair<int32_t, int32_t>> sizes;
        for (const auto& m : out.Matches)
            sizes.emplace(m.Dimensions.Width, m.Dimensions.Height);
        EXPECT_EQ(sizes, (std::set<std::pair<int32_t, int32_t>>{{1, 1}})) << way.Name;
    }
}

TEST(SearchLimits, TurnsOfSizesLargerThanTheSearchInPictureAreNotMade) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    // pmfind desktop.png icon.png --stretch 20000,20000,20000,20000 --rotate 0,0,1 made the 20000 x 20000
    // picture and turned it (3 GB, 8.7 s); without turning it was passed over (8 MB, 0.01 s). That no such
    // size is made is held by TurnsAreSizedWithoutBeingMade and UsableStretchRanges; here the outcome.
    const TBitmap32 in = NoisePicture(480, 300, 34);
    const TBitmap32 forPicture = NoisePicture(24, 24, 35);
    for (const bool parallel : {false, true}) {
        TPMProcessParameters p = Stretched({20000, 20000}, {20000, 20000});
        Turned(p, 0, 0, 1);
        p.MultiThreadedProcessing = parallel ? PM_TRUE : PM_FALSE;
        p.MultiThreadCount = 2;
        const TSearchOutcome out = RunSearch(in, forPicture, p);
        EXPECT_EQ(out.Code, PM_OK) << "searched, without a match" << (parallel ? " on workers" : "");
        EXPECT_TRUE(out.Matches.empty());
    }
}

TEST(SearchLimits, TurnsAreSizedWithoutBeingMade) {
    const TBitmap32 in = SolidPicture(480, 300, 0xFF000000);
    EXPECT_TRUE(TurnFits(24, 24, 0, in));
    EXPECT_TRUE(TurnFits(480, 300, 0, in));
    EXPECT_FALSE(TurnFits(481, 300, 0, in));
    EXPECT_FALSE(TurnFits(20000, 20000, 0, in));
    EXPECT_FALSE(TurnFits(200, 400, 0, in));
    EXPECT_TRUE(TurnFits(200, 400, 90, in)) << "a quarter turn makes it 400 x 200";
    EXPECT_TRUE(TurnFits(200, 400, -270, in));
    EXPECT_FALSE(TurnFits(700, 70, 0, in));
    for (float angle = 0; angle < 360; angle += 0.5f)
        EXPECT_FALSE(TurnFits(700, 70, angle, in)) << "700 x 70 fits in 480 x 300 at no angle: " << angle;
    EXPECT_FALSE(TurnFits(24, 24, std::nanf(""), in));
    EXPECT_FALSE(TurnFits(0, 24, 0, in));
    // The size is the one the turn gives.
    for (const float angle : {0.0f, 17.5f, 45.0f, 90.0f, 133.0f, 271.25f}) {
        TBitmap32 turned;
        RotatePicture(NoisePicture(37, 11, 43), turned, angle);
        int32_t width = 0, height = 0;
        TurnedSize(37, 11, angle, width, height);
        EXPECT_EQ(width, turned.Width()) << angle;
        EXPECT_EQ(height, turned.Height()) << angle;
        EXPECT_EQ(TurnFits(37, 11, angle, SolidPicture(width, height, 0)), true) << angle;
        EXPECT_EQ(TurnFits(37, 11, angle, SolidPicture(width - 1, height, 0)), false) << angle;
    }
}

TEST(SearchLimits, UsableStretchRanges) {
    const TBitmap32 in = SolidPicture(480, 300, 0xFF000000);
    TPMStretchRange range;
    TPMProcessParameters p = Stretched({Smallest, 10}, {Largest, 20});
    ASSERT_TRUE(UsableStretchRange(p, in, false, range));
    EXPECT_EQ(range.LowW, 1);
    EXPECT_EQ(range.HighW, 480);
    EXPECT_EQ(range.LowH, 10);
    EXPECT_EQ(range.HighH, 20);
    EXPECT_TRUE(range.LargerSkipped);
    ASSERT_TRUE(UsableStretchRange(p, in, true, range));
    EXPECT_EQ(range.HighW, 780) << "no turn of a side longer than 480 + 300 fits";
    EXPECT_TRUE(range.LargerSkipped);
    p = Stretched({Smallest, Smallest}, {0, 0});
    ASSERT_TRUE(UsableStretchRange(p, in, true, range));
    EXPECT_GT(range.LowW, range.HighW) << "nothing usable";
    EXPECT_FALSE(range.LargerSkipped);
    p = Stretched({5, 5}, {4, 5});
    EXPECT_FALSE(UsableStretchRange(p, in, false, range)) << "an empty range";
}

TEST(SearchLimits, ASizeThatFitsOnlyWhenTurnedIsStillSearched) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    // The 10 x 15 picture stretched to 10 x 30 is higher than the search-in picture; a quarter turn of it,
    // 30 x 10, fits.
    TBitmap32 in = NoisePicture(60, 20, 36);
    const TBitmap32 patch = NoisePicture(10, 15, 37);
    const auto copy = PrepareStretchCopy(patch);
    ASSERT_NE(copy, nullptr);
    TBitmap32 stretched;
    ASSERT_TRUE(RescaleDibToPicture(copy->Dib, stretched, 10, 30, 0));
    TBitmap32 turned;
    RotatePicture(stretched, turned, 90);
    ASSERT_EQ(turned.Width(), 30);
    Paste(in, turned, 20, 5);
    for (const bool parallel : {false, true}) {
        TPMProcessParameters p = Stretched({10, 30}, {10, 30});
        Turned(p, 0, 180, 90);
        p.MultiThreadedProcessing = parallel ? PM_TRUE : PM_FALSE;
        p.MultiThreadCount = 2;
        const TSearchOutcome out = RunSearch(in, patch, p);
        ASSERT_EQ(out.Code, PM_OK);
        ASSERT_EQ(out.Matches.size(), 1u) << (parallel ? "on workers" : "");
        EXPECT_EQ(out.Matches[0].Angle, 90.0f);
        EXPECT_EQ(out.Matches[0].Position.X, 20);
        EXPECT_EQ(out.Matches[0].Position.Y, 5);
        EXPECT_EQ(out.Matches[0].Dimensions.Width, 30);
    }
}

TEST(SearchLimits, WorkerCountsAreClampedToWhatCanHelp) {
    const int32_t processors = GetLogicalProcessorCount();
    const TBitmap32 in = NoisePicture(50, 1000, 38);
    TPMProcessParameters p = ExactParameters();
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = Largest;
    EXPECT_EQ(ParallelWorkerCount(p, in), std::min(1000, 4 * processors));
    p.MultiThreadCount = 0;
    EXPECT_EQ(ParallelWorkerCount(p, in), std::min(1000, processors));
    p.MultiThreadCount = 3;
    EXPECT_EQ(ParallelWorkerCount(p, in), std::min(3, 4 * processors));
    // No more workers than rows, or than angles.
    p.MultiThreadCount = 100000000;
    EXPECT_EQ(ParallelWorkerCount(p, NoisePicture(50, 2, 39)), 2);
    Turned(p, 0, 360, 120);
    EXPECT_EQ(ParallelWorkerCount(p, in), std::min(3, 4 * processors));
}

TEST(SearchLimits, HugeWorkerCountsSearchAsFewDo) {
    // 1e8 workers took 1.15 GB of progress slots and hung; INT_MAX would have zeroed 24 GiB.
    TBitmap32 in = NoisePicture(60, 40, 40);
    const TBitmap32 patch = Crop(in, 30, 20, 6, 6);
    TPMProcessParameters p = ExactParameters();
    const TSearchOutcome single = RunSearch(in, patch, p);
    ASSERT_EQ(single.Matches.size(), 1u);
    for (const int32_t workers : {100000000, Largest}) {
        p.MultiThreadedProcessing = PM_TRUE;
        p.MultiThreadCount = workers;
        const TSearchOutcome parallel = RunSearch(in, patch, p);
        EXPECT_EQ(parallel.Code, PM_OK);
        ASSERT_EQ(parallel.Matches.size(), 1u) << workers;
        EXPECT_EQ(parallel.Matches[0].Position.X, 30);
    }
}

TEST(SearchLimits, ACallbackThatAskedToStopIsNotCalledAgain) {
    // As in ParallelSearch.CallbackAbortStopsEveryWorker, with many workers: the reports already on their
    // way when the callback asked to stop (925 more calls with 64 threads) never reach it.
    const TBitmap32 in = SolidPicture(1500, 100, 0xFF000000);
    const TBitmap32 patch = SolidPicture(16, 16, 0xFFFFFFFF);
    for (const int32_t workers : {0, 2, 64}) {
        TPMProcessParameters p = ExactParameters();
        p.CompareType = PM_COMPARE_AHSL;
        p.DifferenceTolerance = 16 * 16 - 1;
        p.MultiThreadedProcessing = PM_TRUE;
        p.MultiThreadCount = workers;
        p.StatusCallback = &TProgressLog::Callback;
        TProgressLog log;
        log.AbortAt = 1;
        const TSearchOutcome out = RunSearch(in, patch, p, &log);
        EXPECT_EQ(out.Code, PM_OK);
        EXPECT_EQ(log.Values.size(), 1u) << workers << " workers";
    }
    // Turned on the calling thread: the angle loop asks the callback after each angle.
    TPMProcessParameters p = ExactParameters();
    Turned(p, 0, 360, 1);
    p.StatusCallback = &TProgressLog::Callback;
    TProgressLog log;
    log.AbortAt = 1;
    RunSearch(NoisePicture(40, 40, 41), NoisePicture(5, 5, 42), p, &log);
    EXPECT_EQ(log.Values.size(), 1u);
}

TEST(SearchLimits, TheTimeLimitAndTheCallersStopCoverTheNearMatchFilter) {
    // A search-for picture that matches anywhere: 300 000 matches from one column-by-column pass.
    const TBitmap32 in = SolidPicture(3, 100000, 0xFF102030);
    const TBitmap32 forPicture = SolidPicture(1, 1, 0xFF102030);
    TPMProcessParameters p = ExactParameters();
    p.MultipleMatchesMax = Largest;
    p.MultipleMatchesFilterTresholdX = 5;
    p.MultipleMatchesFilterTresholdY = 5;
    const TSearchOutcome whole = RunSearch(in, forPicture, p);
    ASSERT_EQ(whole.Code, PM_OK);
    const size_t kept = whole.Matches.size();
    ASSERT_LT(kept, 100000u / 5) << "the filter kept about one match of each six rows";

    // The time is up during the pass: the filter stops at its first look at the clock and the matches it
    // did not reach stay.
    p.MaxProcessingTime = 1e-9f;
    TSearchOutcome timed = RunSearch(in, forPicture, p);
    EXPECT_EQ(timed.Code, PM_OK);
    EXPECT_GT(timed.Matches.size(), 100000u - FilterStopInterval)
        << "column 0 only, its last matches filtered";
    EXPECT_LT(timed.Matches.size(), 100000u);

    // The caller asks to stop at the pass's only report, its closing 100%: the same.
    p.MaxProcessingTime = 0;
    p.StatusCallback = &TProgressLog::Callback;
    TProgressLog log;
    log.AbortAt = 1;
    const TSearchOutcome stopped = RunSearch(in, forPicture, p, &log);
    EXPECT_EQ(log.Values, std::vector<double>{100});
    EXPECT_GT(stopped.Matches.size(), 3 * kept);
    EXPECT_LT(stopped.Matches.size(), 300000u);
}

} // namespace

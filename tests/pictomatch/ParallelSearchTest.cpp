#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

#include "SearchTestSupport.h"
#include "library/parallel/ParallelSplit.h"
#include "library/parallel/ThreadProcess.h"
#include "platform/MessageWindow.h"

namespace {

using TMatchKey = std::tuple<int32_t, int32_t, int32_t, int32_t, float, int32_t>;

std::vector<TMatchKey> Keys(const std::vector<TPMResultMatches>& matches) {
    std::vector<TMatchKey> keys;
    for (const auto& m : matches)
        keys.emplace_back(m.Position.X, m.Position.Y, m.Dimensions.Width, m.Dimensions.Height, m.Angle,
                          m.Difference);
    return keys;
}

std::vector<TMatchKey> Sorted(const std::vector<TPMResultMatches>& matches) {
    std::vector<TMatchKey> keys = Keys(matches);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// What a split into fixed bands gives: each band searched on its own, the bands' matches in band order.
std::vector<TMatchKey> BandSplitKeys(const TBitmap32& in, const TBitmap32& patch,
                                     const TPMProcessParameters& p, int32_t workers) {
    std::vector<TMatchKey> keys;
    for (int32_t i = 0; i < workers; ++i) {
        const TPMBand band = BandOfWorker(in.Height(), i, workers);
        TPMResultHolder pass;
        SearchPass(in, patch, p, pass.Result, nullptr, {0, band.Start}, band.Length, nullptr, 0.0f, false);
        const auto bandKeys = Keys(
            std::vector<TPMResultMatches>(pass.Result.Matches, pass.Result.Matches + pass.Result.MatchCount));
        keys.insert(keys.end(), bandKeys.begin(), bandKeys.end());
    }
    return keys;
}

// Black and white pixels at random: a small patch occurs many times, in many bands.
TBitmap32 TwoColourPicture(int32_t w, int32_t h, std::mt19937& random) {
    TBitmap32 b;
    b.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b.ScanLine(y)[x] = (random() & 1) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    return b;
}

TEST(ParallelSearch, BandsSplitRowsOfPositions) {
    struct TCase {
        int32_t Height, Workers;
        std::vector<std::pair<int32_t, int32_t>> Bands; // start, length
    };
    const TCase cases[] = {
        {100, 4, {{0, 25}, {25, 25}, {50, 25}, {75, 25}}},
        {100, 3, {{0, 33}, {33, 33}, {66, 34}}},
        {3, 5, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 3}}},
    };
    for (const TCase& c : cases)
        for (int32_t i = 0; i < c.Workers; ++i) {
            const TPMBand band = BandOfWorker(c.Height, i, c.Workers);
            EXPECT_EQ(std::make_pair(band.Start, band.Length), c.Bands[static_cast<size_t>(i)])
                << c.Height << " rows, worker " << i << " of " << c.Workers;
        }
}

TEST(ParallelSearch, AngleRunsPerWorker) {
    TPMProcessParameters p{};
    p.RotateSearchStartDegrees = 0;
    p.RotateSearchEndDegrees = 360;
    p.RotateSearchStepDegrees = 30; // 12 angles
    const std::vector<std::pair<int32_t, int32_t>> four = {{0, 3}, {3, 3}, {6, 3}, {9, 3}};
    const std::vector<std::pair<int32_t, int32_t>> five = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 4}};
    for (int32_t i = 0; i < 4; ++i) {
        const TPMAngleShare share = AngleShare(p, i, 4);
        EXPECT_EQ(std::make_pair(share.First, share.Count), four[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < 5; ++i) {
        const TPMAngleShare share = AngleShare(p, i, 5);
        EXPECT_EQ(std::make_pair(share.First, share.Count), five[static_cast<size_t>(i)]);
    }
    // A range far beyond what a count can hold: the first worker's run covers every angle, once.
    TPMProcessParameters huge = p;
    huge.RotateSearchEndDegrees = 1.6e19f;
    huge.RotateSearchStepDegrees = 1;
    int64_t covered = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const TPMAngleShare share = AngleShare(huge, i, 4);
        if (share.Count > 0) {
            EXPECT_EQ(share.First, covered) << "worker " << i;
        }
        covered += share.Count;
    }
    EXPECT_EQ(covered, RotateStepCount(huge));
    // More workers than angles: the later workers have none.
    p.RotateSearchEndDegrees = 60; // 2 angles
    EXPECT_EQ(AngleShare(p, 2, 4).Count, 0);
    EXPECT_EQ(AngleShare(p, 3, 4).Count, 0);
}

TEST(ParallelSearch, FindsWhatTheSingleThreadedSearchFinds) {
    TBitmap32 in = NoisePicture(90, 61, 21);
    TBitmap32 patch = NoisePicture(7, 9, 22);
    patch.SetResampler(TResamplerKind::rkCubicKernel);
    // One copy straddles the border of two bands, so its worker must read rows of the next band.
    const TPoint places[] = {{3, 3}, {40, 11}, {60, 26}, {20, 50}};
    for (TPoint pos : places)
        Paste(in, patch, pos.X, pos.Y);
    TBitmap32 turned;
    RotatePicture(patch, turned, 90);
    Paste(in, turned, 75, 40);

    struct TCase {
        const char* Name;
        bool Rotate;
        bool Stretch;
    };
    for (const TCase& c : {TCase{"plain", false, false}, TCase{"turned", true, false},
                           TCase{"stretched", false, true}, TCase{"stretched and turned", true, true}}) {
        TPMProcessParameters p = ExactParameters();
        p.DifferenceTolerance = 2;
        if (c.Rotate) {
            p.RotateSearch = PM_TRUE;
            p.RotateSearchStartDegrees = 0;
            p.RotateSearchEndDegrees = 360;
            p.RotateSearchStepDegrees = 90;
        }
        if (c.Stretch) {
            p.StretchCompare = PM_TRUE;
            p.MinimalStretchSize = {6, 8};
            p.MaximalStretchSize = {7, 9};
        }
        const TSearchOutcome single = RunSearch(in, patch, p);
        ASSERT_EQ(single.Code, PM_OK) << c.Name;
        ASSERT_TRUE(single.Success) << c.Name;
        for (int32_t workers : {1, 2, 3, 4, 5, 70}) {
            p.MultiThreadedProcessing = PM_TRUE;
            p.MultiThreadCount = workers;
            const TSearchOutcome parallel = RunSearch(in, patch, p);
            EXPECT_EQ(parallel.Code, PM_OK) << c.Name << ", " << workers << " workers";
            EXPECT_EQ(Sorted(parallel.Matches), Sorted(single.Matches))
                << c.Name << ", " << workers << " workers";
            p.MultiThreadedProcessing = PM_FALSE;
        }
    }
}

TEST(ParallelSearch, SharesGiveTheMatchesOfTheBandSplitInBandOrder) {
    // Whichever thread searches a share, and in whatever order the shares end, the result is the band
    // split's: each band capped at the match maximum on its own, the bands in order.
    std::mt19937 random(1014);
    for (int32_t round = 0; round < 60; ++round) {
        const auto w = static_cast<int32_t>(8 + random() % 90);
        const auto h = static_cast<int32_t>(4 + random() % 200);
        const TBitmap32 in = TwoColourPicture(w, h, random);
        const auto pw = static_cast<int32_t>(1 + random() % 3);
        const auto ph = static_cast<int32_t>(1 + random() % 3);
        const TBitmap32 patch =
            Crop(in, static_cast<int32_t>(random() % static_cast<uint32_t>(w - pw + 1)),
                 static_cast<int32_t>(random() % static_cast<uint32_t>(h - ph + 1)), pw, ph);
        TPMProcessParameters p = ExactParameters();
        p.DifferenceTolerance = static_cast<int32_t>(random() % 2);
        const bool capped = round % 2 == 0;
        p.MultipleMatchesMax = capped ? static_cast<int32_t>(1 + random() % 8) : 100000;
        const TSearchOutcome single = RunSearch(in, patch, p);
        p.MultiThreadedProcessing = PM_TRUE;
        p.MultiThreadCount = static_cast<int32_t>(1 + random() % 6);
        const int32_t n = ParallelWorkerCount(p, in);
        const std::vector<TMatchKey> expected = BandSplitKeys(in, patch, p, n);
        for (int32_t repeat = 0; repeat < 3; ++repeat) {
            const TSearchOutcome parallel = RunSearch(in, patch, p);
            ASSERT_EQ(parallel.Code, PM_OK);
            ASSERT_EQ(Keys(parallel.Matches), expected)
                << "round " << round << ", " << w << "x" << h << ", " << n << " workers";
            if (!capped) {
                ASSERT_EQ(Sorted(parallel.Matches), Sorted(single.Matches)) << "round " << round;
            }
        }
    }
}

TEST(ParallelSearch, SearchesFromSeveralThreadsAtOnceShareTheHelpers) {
    // The helper threads are kept for the process and serve every search that offers work, whichever
    // thread it runs on; each search still gets exactly its own matches.
    TBitmap32 in = NoisePicture(120, 90, 31);
    const TBitmap32 patch = Crop(in, 50, 60, 6, 5);
    Paste(in, patch, 7, 8);
    TPMProcessParameters p = ExactParameters();
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = 3;
    const std::vector<TMatchKey> expected = BandSplitKeys(in, patch, p, ParallelWorkerCount(p, in));
    ASSERT_EQ(expected.size(), 2u);
    std::vector<std::thread> callers;
    std::vector<int> wrong(3, 0);
    for (size_t c = 0; c < 3; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round)
                if (Keys(RunSearch(in, patch, p).Matches) != expected)
                    ++wrong[c];
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, std::vector<int>(3, 0));
}

TEST(ParallelSearch, AHelperThatGetsNoProcessorHoldsTheSearchUpNotAtAll) {
    // A helper takes the first share and then gets no processor until the search is over: the calling
    // thread searches that share as well and returns the band split's matches. When the helper runs at
    // last, the caller's pictures and listen window are gone; it reads the job's own hold on the pixels
    // and delivers nothing.
    auto in = std::make_unique<TBitmap32>(NoisePicture(120, 90, 31));
    auto patch = std::make_unique<TBitmap32>(Crop(*in, 50, 60, 6, 5));
    Paste(*in, *patch, 7, 8);
    TPMProcessParameters p = ExactParameters();
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = 2;
    const std::vector<TMatchKey> expected = BandSplitKeys(*in, *patch, p, 2);
    ASSERT_EQ(expected.size(), 2u);

    std::promise<void> processor;
    std::thread helper;
    std::vector<TMatchKey> found;
    {
        TPMProcessThreadListenObject listen(nullptr, nullptr, 0);
        auto job = std::make_shared<TPMSearchJob>(*in, *patch, p, nullptr, listen.Handle(),
                                                  PlanShares(p, *in, 2), 2);
        listen.Expect(*job);
        const int32_t stalled = job->Enter();
        ASSERT_EQ(stalled, 0);
        helper = std::thread([job, stalled, gate = processor.get_future()] {
            gate.wait();
            TPMProcessThread(*job, TPMWorkerPlace::wpHelperThread).RunShare(stalled);
        });
        TPMProcessThread(*job, TPMWorkerPlace::wpCallingThread).Run();
        listen.WaitUntilReady();
        listen.GatherResults();
        found = Keys(std::vector<TPMResultMatches>(listen.PMResult.Matches,
                                                   listen.PMResult.Matches + listen.PMResult.MatchCount));
        job->Close();
    }
    in.reset();
    patch.reset();
    processor.set_value();
    helper.join();
    EXPECT_EQ(found, expected);
}

TEST(ParallelSearch, NegativeWorkerCountFails) {
    TPMProcessParameters p = ExactParameters();
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = -1;
    const TBitmap32 in = NoisePicture(8, 8, 23);
    EXPECT_EQ(RunSearch(in, in, p).Code, PM_ERROR_PROCESSING);
    p.MultiThreadCount = 0; // one per logical processor
    EXPECT_EQ(RunSearch(in, in, p).Matches.size(), 1u);
}

TEST(ParallelSearch, ProgressOfAllWorkersIsAveraged) {
    TProgressLog log;
    TPMProcessThreadListenObject listen(&TProgressLog::Callback, &log, 2);
    PostWindowMessage(listen.Handle(), PM_MSG_THREAD_PROGRESS, 0, 50);
    PostWindowMessage(listen.Handle(), PM_MSG_THREAD_PROGRESS, 1, 100);
    PumpThreadMessages();
    EXPECT_EQ(log.Values, (std::vector<double>{25, 75}));
}

TEST(ParallelSearch, CallbackAbortStopsEveryWorker) {
    // Under the colour-space rule every position costs the whole search-for picture and none matches,
    // so a full search takes long and reports about a hundred times per worker; an abort at the first
    // report ends it after a few.
    const TBitmap32 in = SolidPicture(1500, 100, 0xFF000000);
    const TBitmap32 patch = SolidPicture(16, 16, 0xFFFFFFFF);
    TPMProcessParameters p = ExactParameters();
    p.CompareType = PM_COMPARE_AHSL;
    p.DifferenceTolerance = 16 * 16 - 1;
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = 2;
    p.StatusCallback = &TProgressLog::Callback;
    TProgressLog log;
    log.AbortAt = 1;
    const TSearchOutcome out = RunSearch(in, patch, p, &log);
    EXPECT_EQ(out.Code, PM_OK);
    EXPECT_FALSE(out.Success);
    EXPECT_LT(log.Values.size(), 40u);
    EXPECT_GE(log.Values.size(), 1u);
}

TEST(ParallelSearch, CallersOwnWindowIsServedDuringTheWait) {
    bool served = false;
    TMessageWindow callerWindow([&](uint32_t message, uintptr_t, intptr_t) {
        if (message == FirstUserMessage + 77)
            served = true;
        return intptr_t{0};
    });
    ASSERT_NE(PostWindowMessage(callerWindow.Handle(), FirstUserMessage + 77, 0, 0), 0);
    TPMProcessParameters p = ExactParameters();
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = 2;
    const TBitmap32 in = NoisePicture(30, 30, 24);
    const TSearchOutcome out = RunSearch(in, Crop(in, 4, 20, 5, 5), p);
    EXPECT_TRUE(served);
    ASSERT_EQ(out.Matches.size(), 1u);
    EXPECT_EQ(out.Matches[0].Position.Y, 20);
}

} // namespace

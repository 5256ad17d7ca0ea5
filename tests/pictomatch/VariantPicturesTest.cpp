#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "SearchTestSupport.h"
#include "common/FreeImageLoader.h"
#include "library/parallel/ParallelSplit.h"
#include "library/parallel/ThreadProcess.h"
#include "library/search/PMFunctions.h"
#include "library/variants/CreateRotatedStrechedPictures.h"
#include "library/variants/VariantFamily.h"
#include "library/variants/VariantShapes.h"
#include "platform/ProcessorInfo.h"

namespace {

TPMProcessParameters Ranges(TPMDimensions minimal, TPMDimensions maximal, float start, float end,
                            float step) {
    TPMProcessParameters p = ExactParameters();
    p.MinimalStretchSize = minimal;
    p.MaximalStretchSize = maximal;
    p.RotateSearchStartDegrees = start;
    p.RotateSearchEndDegrees = end;
    p.RotateSearchStepDegrees = step;
    p.StretchResampler = 1; // bicubic
    return p;
}

bool SamePicture(const TBitmap32& a, const TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}

TEST(VariantFamily, AngleCounts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct TCase {
        float Start, End, Step;
        int32_t Count;
    };
    const TCase cases[] = {
        {0, 360, 10, 36},                                        // the end angle itself is not searched
        {0, 355, 10, 36},                                        // 35.5 rounds up
        {0, 365, 10, 36},                                        // 36.5: ties to even
        {0, 375, 10, 38},                                        // 37.5: ties to even
        {0, 0, 0, 1},                                            // stretch only: the single angle 0
        {0, 360, 0, 1},                                          // a step of 0
        {360, 0, 10, 1},                                         // a range against its step
        {360, 0, -10, 36},                                       // a range with its step
        {0, nan, 10, 1},                                         // undefined
        {0, inf, 10, 1},                                         // not a finite count
        {0, 1e30f, 1e-30f, std::numeric_limits<int32_t>::max()}, // as many as a count holds
    };
    for (const TCase& c : cases)
        EXPECT_EQ(VariantAngleCount(c.Start, c.End, c.Step), c.Count)
            << c.Start << ".." << c.End << " by " << c.Step;
}

TEST(VariantFamily, OrderIsWidthThenHeightThenAngle) {
    const TPMVariantFamily family = VariantFamilyOfRanges(Ranges({40, 30}, {42, 31}, 0, 0, 0));
    ASSERT_EQ(family.Count(), 6u);
    std::vector<std::pair<int64_t, int64_t>> sizes;
    for (int64_t w = family.MinW; w <= family.MaxW; ++w)
        for (int64_t h = family.MinH; h <= family.MaxH; ++h) {
            EXPECT_EQ(family.IndexOf(w, h, 0), sizes.size());
            sizes.emplace_back(w, h);
        }
    EXPECT_EQ(sizes, (std::vector<std::pair<int64_t, int64_t>>{
                         {40, 30}, {40, 31}, {41, 30}, {41, 31}, {42, 30}, {42, 31}}));
    EXPECT_EQ(family.AngleAt(0), 0.0f);

    // Angles inside each size; each later angle adds the step in float32, so the error accumulates.
    const TPMVariantFamily turned = VariantFamilyOfRanges(Ranges({5, 5}, {6, 5}, 0.1f, 1.0f, 0.1f));
    ASSERT_EQ(turned.AngleCount, 9);
    EXPECT_EQ(turned.Count(), 18u);
    EXPECT_EQ(turned.IndexOf(6, 5, 2), 11u);
    float angle = turned.AngleAt(0);
    float expected = 0.1f;
    for (int32_t k = 0; k < turned.AngleCount; ++k) {
        EXPECT_EQ(angle, expected);
        angle = angle + turned.StepDegrees;
        expected = expected + 0.1f;
    }
    // What a search goes through: its own size when it only turns, the single angle 0 when it only stretches.
    TPMProcessParameters p = Ranges({40, 30}, {42, 31}, 0, 360, 90);
    p.RotateSearch = PM_TRUE;
    const TPMVariantFamily onlyTurned = VariantFamilyOf(p, 16, 12);
    EXPECT_EQ(std::make_tuple(onlyTurned.MinW, onlyTurned.MaxW, onlyTurned.MinH, onlyTurned.MaxH,
                              onlyTurned.AngleCount),
              std::make_tuple(16, 16, 12, 12, 4));
    p.RotateSearch = PM_FALSE;
    p.StretchCompare = PM_TRUE;
    const TPMVariantFamily onlyStretched = VariantFamilyOf(p, 16, 12);
    EXPECT_EQ(onlyStretched.Count(), 6u);
    EXPECT_EQ(onlyStretched.AngleAt(0), 0.0f);
}

TEST(VariantFamily, ReversedAndHugeRanges) {
    // A minimum above its maximum on either side, or on both, is an empty family (the product of two
    // negative extents is not a count).
    for (auto [minimal, maximal] : {std::pair{TPMDimensions{10, 1}, TPMDimensions{5, 4}},
                                    std::pair{TPMDimensions{1, 10}, TPMDimensions{4, 5}},
                                    std::pair{TPMDimensions{10, 10}, TPMDimensions{5, 5}}}) {
        const TPMVariantFamily family = VariantFamilyOfRanges(Ranges(minimal, maximal, 0, 0, 0));
        EXPECT_EQ(family.Count(), 0u);
        EXPECT_TRUE(MeasureVariantFamily(family, MaxVariantFamilyBytes).WithinLimits);
    }
    // Extents beyond 32 bits multiply without wrapping round to a small count.
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    const int32_t highest = std::numeric_limits<int32_t>::max();
    const TPMVariantFamily huge =
        VariantFamilyOfRanges(Ranges({lowest, lowest}, {highest, highest}, 0, 1e30f, 1e-30f));
    EXPECT_EQ(huge.Count(), std::numeric_limits<uint64_t>::max());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(MeasureVariantFamily(huge, MaxVariantFamilyBytes).WithinLimits);
    // 16..512 by 16..512 is 247 009 pictures of up to 512 x 512: far past the byte limit, found out while
    // counting, long before the count runs through.
    const TPMVariantFamily wide = VariantFamilyOfRanges(Ranges({16, 16}, {512, 512}, 0, 0, 0));
    EXPECT_EQ(wide.Count(), 247009u);
    const TPMVariantFamilySize size = MeasureVariantFamily(wide, MaxVariantFamilyBytes);
    EXPECT_FALSE(size.WithinLimits);
    EXPECT_GT(size.Bytes, MaxVariantFamilyBytes);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(VariantPictures, EveryVariantIsTheOneMadeAloneOnAnyNumberOfWorkers) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    const TBitmap32 picture = NoisePicture(20, 16, 41);
    TPMProcessParameters p = Ranges({17, 15}, {20, 16}, 0, 360, 50); // 7 angles, 45 degrees apart and more
    const TPMVariantFamily family = VariantFamilyOfRanges(p);
    ASSERT_EQ(family.Count(), 4u * 2u * 7u);

    // Each variant made on its own by the same two operations.
    const auto copy = PrepareStretchCopy(picture);
    ASSERT_NE(copy, nullptr);
    std::vector<TBitmap32> alone;
    for (int64_t w = family.MinW; w <= family.MaxW; ++w)
        for (int64_t h = family.MinH; h <= family.MaxH; ++h) {
            float angle = family.AngleAt(0);
            for (int32_t k = 0; k < family.AngleCount; ++k) {
                TBitmap32 stretched(TResamplerKind::rkNearest);
                TBitmap32 turned(TResamplerKind::rkNearest);
                ASSERT_TRUE(RescaleDibToPicture(copy->Dib, stretched, static_cast<int32_t>(w),
                                                static_cast<int32_t>(h), p.StretchResampler));
                RotatePicture(stretched, turned, angle);
                alone.push_back(turned);
                angle = angle + family.StepDegrees;
            }
        }

    for (int32_t workers : {1, 2, 8}) {
        p.MultiThreadCount = workers;
        TRotatedStrechedPictures built;
        ASSERT_EQ(BuildVariantPictures(picture, p, built, nullptr), vbBuilt) << workers << " workers";
        ASSERT_EQ(built.size(), alone.size());
        for (size_t k = 0; k < built.size(); ++k) {
            ASSERT_NE(built[k], nullptr) << "variant " << k;
            EXPECT_TRUE(SamePicture(*built[k], alone[k]))
                << "variant " << k << " on " << workers << " workers";
        }
    }
}

TEST(VariantPictures, WorkersAreBoundedByTheProcessorsAndTheVariants) {
    const int32_t processors = GetLogicalProcessorCount();
    const auto most = static_cast<int32_t>(processors * MaxWorkersPerProcessor);
    struct TCase {
        int32_t Asked;
        uint64_t Variants;
        int32_t Workers;
    };
    for (const TCase& c : {TCase{2, 100, 2}, TCase{0, 10000, processors}, TCase{-3, 10000, processors},
                           TCase{1000, 4, 4}, TCase{1000, 100000, most}, TCase{0, 1, 1}, TCase{8, 0, 1}})
        EXPECT_EQ(VariantBuildWorkerCount(c.Asked, c.Variants), c.Workers)
            << c.Asked << " asked for " << c.Variants << " variants";
    // Asked for far more workers than variants: the family is still made whole.
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    TPMProcessParameters p = Ranges({10, 10}, {11, 11}, 0, 0, 0);
    p.MultiThreadCount = 1000;
    TRotatedStrechedPictures built;
    ASSERT_EQ(BuildVariantPictures(NoisePicture(8, 8, 5), p, built, nullptr), vbBuilt);
    ASSERT_EQ(built.size(), 4u);
    for (const auto& variant : built)
        EXPECT_TRUE(variant != nullptr && !variant->Empty());
}

TEST(VariantPictures, OnlyTheTurnsThatFitAreMadeWhenAPictureToFitInIsGiven) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    const TBitmap32 picture = NoisePicture(10, 4, 43);
    // 10 x 4..6 turned by 0, 90, 180 and 270 degrees in an 8 x 12 picture: only the upright turns fit.
    const TPMProcessParameters p = Ranges({10, 4}, {10, 6}, 0, 360, 90);
    const TBitmap32 in = SolidPicture(8, 12, 0xFF000000u);
    TRotatedStrechedPictures all;
    TRotatedStrechedPictures fitting;
    ASSERT_EQ(BuildVariantPictures(picture, p, all, nullptr), vbBuilt);
    ASSERT_EQ(BuildVariantPictures(picture, p, fitting, nullptr, MaxVariantFamilyBytes, &in), vbBuilt);
    ASSERT_EQ(fitting.size(), all.size());
    ASSERT_EQ(all.size(), 12u);
    for (size_t k = 0; k < all.size(); ++k) {
        const bool upright = k % 2 == 1;
        ASSERT_EQ(fitting[k] != nullptr, upright) << "variant " << k;
        if (upright) {
            EXPECT_TRUE(SamePicture(*fitting[k], *all[k])) << "variant " << k;
        }
    }
    // Only what is made counts toward the limit: the upright turns, 3 x 40..60 pixels, and every slot.
    const TPMVariantFamilySize size = MeasureVariantFamily(
        VariantFamilyOfRanges(p), MaxVariantFamilyBytes, MaxVariantFamilyCount,
        [&](int64_t w, int64_t h, float degrees) { return TurnFits(w, h, degrees, in); });
    EXPECT_EQ(size.Made, 6u);
    EXPECT_EQ(size.Bytes, 2u * (40u + 50u + 60u) * 4u + 12u * VariantOverheadBytes);
}

TEST(VariantPictures, TurnedVariantsHaveTheTurnsSizeAndTransparentCorners) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    const TBitmap32 picture = SolidPicture(50, 50, 0xFF336699);
    TRotatedStrechedPictures built;
    // 100 x 100 turned by 45 degrees; and a stretch only (start, end and step 0): an exact rescale.
    ASSERT_EQ(BuildVariantPictures(picture, Ranges({100, 100}, {100, 100}, 45, 90, 45), built, nullptr),
              vbBuilt);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(std::make_pair(built[0]->Width(), built[0]->Height()), std::make_pair(141, 141));
    EXPECT_EQ(built[0]->Pixel(0, 0), 0u);
    EXPECT_EQ(built[0]->Pixel(140, 140), 0u);
    EXPECT_EQ(built[0]->Pixel(70, 70), 0xFF336699u);
    ASSERT_EQ(BuildVariantPictures(picture, Ranges({30, 20}, {30, 20}, 0, 0, 0), built, nullptr), vbBuilt);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_TRUE(SamePicture(*built[0], SolidPicture(30, 20, 0xFF336699)));
}

TEST(VariantPictures, AFamilyPastTheLimitIsRefusedWithNothingMade) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    const TBitmap32 picture = NoisePicture(64, 64, 42);
    TRotatedStrechedPictures built;
    built.push_back(std::make_unique<TBitmap32>());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(BuildVariantPictures(picture, Ranges({16, 16}, {512, 512}, 0, 0, 0), built, nullptr),
              vbTooLarge);
    EXPECT_TRUE(built.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // A small family and a limit just below its size: refused too; at its size: made.
    const TPMProcessParameters p = Ranges({10, 10}, {11, 10}, 0, 0, 0);
    const TPMVariantFamilySize size = MeasureVariantFamily(VariantFamilyOfRanges(p), MaxVariantFamilyBytes);
    ASSERT_TRUE(size.WithinLimits);
    EXPECT_EQ(size.Bytes, (10u * 10u + 11u * 10u) * 4u + 2u * VariantOverheadBytes);
    EXPECT_EQ(BuildVariantPictures(picture, p, built, nullptr, size.Bytes - 1), vbTooLarge);
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(BuildVariantPictures(picture, p, built, nullptr, size.Bytes), vbBuilt);
    EXPECT_EQ(built.size(), 2u);
    // An empty family is built at once, empty.
    EXPECT_EQ(BuildVariantPictures(picture, Ranges({11, 10}, {10, 10}, 0, 0, 0), built, nullptr), vbBuilt);
    EXPECT_TRUE(built.empty());
}

} // namespace

/*
 * Tests for the picture search: they check each pixel comparison rule and the RGB-to-HSL
 * conversion, then run whole searches through SearchTestSupport helpers such as RunSearch,
 * TestPosition and Pictomatch_Compare, and check the order of matches, the match limits, the
 * tolerances, progress reports, aborts, time limits, error codes and near-match filtering. They
 * also cover turned searches: the angle count, unusable angles and transparent canvas corners.
 * Each test builds its pictures from small seeded noise or solid fills and pastes or crops
 * patches, so the expected positions and differences are known exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SearchTestSupport.h"
#include "library/search/PMResult.h"
#include "library/search/PixelRules.h"
#include "library/search/SearchPass.h"

namespace {

// Packs four 8-bit channels into one 32-bit pixel with alpha in the top byte; for example
// Argb(255, 1, 2, 3) gives 0xFF010203. Callers must pass values up to 255, or the shifts spill
// into the neighbouring channel.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Compares one search-in pixel with one search-for pixel under each rule, with the tolerances set
// in the loop. The relative-alpha cases at alpha 128 show that a red gap of 137 still passes and
// 138 fails, although the plain tolerance is 10.
TEST(PixelRule, OnePixelPairsUnderEveryRule) {
    struct TCase {
        const char* Name;
        int32_t Type;
        uint32_t For;
        uint32_t In;
        bool Differs;
    };
    // Tolerances: ARGB 10 per channel; AHSL 0.1 per component.
    const TCase cases[] = {
        {"exact equal", PM_COMPARE_EXACT, Argb(255, 1, 2, 3), Argb(255, 1, 2, 3), false},
        {"exact alpha only", PM_COMPARE_EXACT, Argb(255, 1, 2, 3), Argb(254, 1, 2, 3), true},
        {"argb within", PM_COMPARE_ARGB, Argb(255, 100, 100, 100), Argb(245, 110, 90, 110), false},
        {"argb red beyond", PM_COMPARE_ARGB, Argb(255, 100, 100, 100), Argb(255, 111, 100, 100), true},
        {"argb transparent still compared", PM_COMPARE_ARGB, Argb(0, 0, 0, 0), Argb(255, 0, 0, 0), true},
        {"rel alpha 0 skipped", PM_COMPARE_ARGB_RELATIVE_ALPHA, Argb(0, 0, 0, 0), Argb(255, 255, 255, 255),
         false},
        {"rel alpha 255 plain", PM_COMPARE_ARGB_RELATIVE_ALPHA, Argb(255, 100, 100, 100),
         Argb(255, 111, 100, 100), true},
        {"rel alpha 128 widened", PM_COMPARE_ARGB_RELATIVE_ALPHA, Argb(128, 100, 100, 100),
         Argb(128, 237, 100, 100), false},
        {"rel alpha 128 beyond", PM_COMPARE_ARGB_RELATIVE_ALPHA, Argb(128, 100, 100, 100),
         Argb(128, 238, 100, 100), true},
        {"ahsl red vs hue 0.95", PM_COMPARE_AHSL, Argb(255, 255, 0, 0), Argb(255, 255, 0, 76), true},
        {"ahsl near red", PM_COMPARE_AHSL, Argb(255, 255, 0, 0), Argb(255, 250, 0, 0), false},
        {"ahsl rel alpha 0 skipped", PM_COMPARE_AHSL_RELATIVE_ALPHA, Argb(0, 255, 0, 0), Argb(255, 0, 0, 255),
         false},
        {"ahsl rel opaque", PM_COMPARE_AHSL_RELATIVE_ALPHA, Argb(255, 255, 0, 0), Argb(255, 0, 0, 255), true},
        {"unknown rule", 7, Argb(255, 1, 2, 3), Argb(255, 1, 2, 3), true},
    };
    for (const TCase& c : cases) {
        TPMProcessParameters p{};
        p.CompareType = c.Type;
        p.ARGBATolerance = p.ARGBRTolerance = p.ARGBGTolerance = p.ARGBBTolerance = 10;
        p.AHSLATolerance = p.AHSLHTolerance = p.AHSLSTolerance = p.AHSLLTolerance = 0.1;
        // TestPosition takes the search-in picture first and the search-for picture second, and
        // returns the count of differing pixels at position (0, 0). Any count other than zero
        // means the pair differs.
        const int32_t count = TestPosition(SolidPicture(1, 1, c.In), SolidPicture(1, 1, c.For), p, 0, 0);
        EXPECT_EQ(count != 0, c.Differs) << c.Name;
    }
}

// Hue comes out as a fraction of a full turn, with green at 1/3 and blue at 2/3. A grey or white
// input gets hue and saturation 0. Alpha is scaled by 1/255 even when it is 0, as in the fifth
// case.
TEST(PixelRule, RgbToHslKnownColours) {
    struct TCase {
        uint8_t A, R, G, B;
        double H, S, L;
    };
    const TCase cases[] = {
        {255, 255, 0, 0, 0.0, 1.0, 0.5},
        {255, 0, 255, 0, 1.0 / 3, 1.0, 0.5},
        {255, 0, 0, 255, 2.0 / 3, 1.0, 0.5},
        {255, 128, 128, 128, 0.0, 0.0, 128 / 255.0},
        {0, 255, 0, 76, 0.9503267973856209, 1.0, 0.5},
        {255, 255, 255, 255, 0.0, 0.0, 1.0},
    };
    for (const TCase& c : cases) {
        const THslColor hsl = RgbToHsl(c.A, c.R, c.G, c.B);
        EXPECT_DOUBLE_EQ(hsl.A, c.A / 255.0);
        EXPECT_NEAR(hsl.H, c.H, 1e-12);
        EXPECT_NEAR(hsl.S, c.S, 1e-12);
        EXPECT_NEAR(hsl.L, c.L, 1e-12);
    }
}

// Matches come back sorted by column and then by row, not in the order the patches were pasted.
// (5, 3) and (5, 20) share X = 5, so the smaller Y comes first.
TEST(Search, MatchesComeColumnByColumnAndStopAtTheMaximum) {
    TBitmap32 in = NoisePicture(40, 30, 1);
    const TBitmap32 patch = NoisePicture(4, 3, 2);
    const TPoint places[] = {{30, 2}, {5, 20}, {5, 3}, {17, 11}};
    for (TPoint pos : places)
        Paste(in, patch, pos.X, pos.Y);

    // The default from ExactParameters allows at least the four pasted matches, since the first
    // run returns all of them.
    TPMProcessParameters p = ExactParameters();
    TSearchOutcome all = RunSearch(in, patch, p);
    ASSERT_EQ(all.Code, PM_OK);
    ASSERT_TRUE(all.Success);
    ASSERT_EQ(all.Matches.size(), 4u);
    const TPoint order[] = {{5, 3}, {5, 20}, {17, 11}, {30, 2}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(all.Matches[k].Position.X, order[k].X);
        EXPECT_EQ(all.Matches[k].Position.Y, order[k].Y);
        EXPECT_EQ(all.Matches[k].Dimensions.Width, 4);
        EXPECT_EQ(all.Matches[k].Dimensions.Height, 3);
        EXPECT_EQ(all.Matches[k].Difference, 0);
        EXPECT_EQ(all.Matches[k].MatchPercentage, 100.0f);
        EXPECT_EQ(all.Matches[k].Angle, 0.0f);
    }
    // A maximum of 0 still yields one match, hence std::max(max, 1). Whatever the limit, the first
    // match kept is the first in column order, (5, 3).
    for (int32_t max : {0, 1, 2}) {
        p.MultipleMatchesMax = max;
        TSearchOutcome some = RunSearch(in, patch, p);
        ASSERT_EQ(some.Matches.size(), static_cast<size_t>(std::max(max, 1))) << "max " << max;
        EXPECT_EQ(some.Matches[0].Position.Y, 3);
    }
}

TEST(Search, DifferenceToleranceAndPercentage) {
    TBitmap32 in = NoisePicture(20, 20, 3);
    // The patch is cut from the search-in picture itself, so before it is changed it matches only
    // at (6, 7).
    TBitmap32 patch = Crop(in, 6, 7, 5, 5);
    for (int k = 0; k < 4; ++k)
        patch.ScanLine(k)[k] ^= 0x00010000;
    TPMProcessParameters p = ExactParameters();
    // A difference of 4 exceeds a tolerance of 3, so the first search finds nothing. A tolerance
    // of 10 lets the match through.
    p.DifferenceTolerance = 3;
    EXPECT_FALSE(RunSearch(in, patch, p).Success);
    p.DifferenceTolerance = 10;
    TSearchOutcome out = RunSearch(in, patch, p);
    ASSERT_EQ(out.Matches.size(), 1u);
    EXPECT_EQ(out.Matches[0].Position.X, 6);
    EXPECT_EQ(out.Matches[0].Difference, 4);
    // The expected 60 fits 100 × (10 − 4) / 10, the share of the tolerance left unused, and not 21
    // of 25 equal pixels. With a difference of 0 the earlier test expects 100.
    EXPECT_FLOAT_EQ(out.Matches[0].MatchPercentage, 60.0f);
}

// When both pictures are the same size, the search can be placed only at (0, 0).
TEST(Search, SameSizeHasOnePosition) {
    const TBitmap32 in = NoisePicture(13, 9, 4);
    TSearchOutcome out = RunSearch(in, in, ExactParameters());
    ASSERT_EQ(out.Matches.size(), 1u);
    EXPECT_EQ(out.Matches[0].Position.X, 0);
    EXPECT_EQ(out.Matches[0].Position.Y, 0);
}

// A search-for picture with alpha 0 everywhere cannot differ under relative alpha. It therefore
// matches at every one of (10 − 3 + 1) × (8 − 2 + 1) = 8 × 7 = 56 positions, each with difference
// 0.
TEST(Search, FullyTransparentSearchForMatchesEverywhereUnderRelativeAlpha) {
    const TBitmap32 in = NoisePicture(10, 8, 5);
    TPMProcessParameters p = ExactParameters();
    p.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    TSearchOutcome out = RunSearch(in, SolidPicture(3, 2, 0x00123456), p);
    ASSERT_EQ(out.Matches.size(), static_cast<size_t>(8 * 7));
    for (const TPMResultMatches& m : out.Matches)
        EXPECT_EQ(m.Difference, 0);
}

// With neighbour search on, shifts of up to one pixel in each direction still give difference 0,
// so all nine positions around (5, 5) must be among the matches.
TEST(Search, SurroundingPixelsForgiveAOnePixelShift) {
    TBitmap32 in = NoisePicture(16, 16, 6);
    const TBitmap32 patch = Crop(in, 5, 5, 4, 4);
    TPMProcessParameters p = ExactParameters();
    p.CompareType = PM_COMPARE_ARGB;
    p.SearchSorroundingPixels = PM_TRUE;
    // Every position within one pixel of the real place finds each search-for pixel in its neighbourhood.
    TSearchOutcome out = RunSearch(in, patch, p);
    std::vector<std::pair<int32_t, int32_t>> found;
    for (const auto& m : out.Matches) {
        EXPECT_EQ(m.Difference, 0);
        found.emplace_back(m.Position.X, m.Position.Y);
    }
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            EXPECT_NE(std::find(found.begin(), found.end(), std::make_pair(5 + dx, 5 + dy)), found.end());
    // Rule 0 ignores the flag.
    p.CompareType = PM_COMPARE_EXACT;
    // Under the exact rule the flag has no effect, and only the true position (5, 5) matches.
    EXPECT_EQ(RunSearch(in, patch, p).Matches.size(), 1u);
}

TEST(Search, SurroundingPixelsAtTheEdgeTryOnlyNeighboursInside) {
    // A 3x1 search-in picture; the search-for pixel exists only at x = 1, one step right of position 0.
    TBitmap32 in = SolidPicture(3, 1, Argb(255, 0, 0, 0));
    in.ScanLine(0)[1] = Argb(255, 200, 0, 0);
    TPMProcessParameters p = ExactParameters();
    p.CompareType = PM_COMPARE_ARGB;
    p.SearchSorroundingPixels = PM_TRUE;
    TSearchOutcome out = RunSearch(in, SolidPicture(1, 1, Argb(255, 200, 0, 0)), p);
    // A 1-pixel search in a 3-pixel row has three positions, 0, 1 and 2, and each finds the red
    // pixel either at itself or at a neighbour inside the picture.
    ASSERT_EQ(out.Matches.size(), 3u); // 0 and 2 see x = 1 as a neighbour; no row -1 or 1 exists
}

// Bad inputs return an error code before the result is written. An object with no image, a
// search-for picture wider or higher than the search-in picture, and an empty search-for picture
// are all refused.
TEST(Search, ErrorsBeforeAnyWorkLeaveTheResultUntouched) {
    const TBitmap32 small = NoisePicture(4, 4, 7);
    const TBitmap32 big = NoisePicture(5, 3, 8);
    TTestObject a(small);
    TTestObject b(big);
    TPMObject empty{};
    TPMProcessParameters p = ExactParameters();
    TPMResult sentinel{};
    sentinel.MatchCount = 77;
    TPMResult result = sentinel;
    EXPECT_EQ(Pictomatch_Compare(&empty, &a.Object, &p, &result, nullptr), PM_ERROR_NO_IMAGE);
    EXPECT_EQ(Pictomatch_Compare(&a.Object, &empty, &p, &result, nullptr), PM_ERROR_NO_IMAGE);
    EXPECT_EQ(Pictomatch_Compare(&a.Object, &b.Object, &p, &result, nullptr), PM_ERROR_SIZE); // wider
    EXPECT_EQ(Pictomatch_Compare(&b.Object, &a.Object, &p, &result, nullptr), PM_ERROR_SIZE); // higher
    TTestObject zero(TBitmap32{});
    EXPECT_EQ(Pictomatch_Compare(&a.Object, &zero.Object, &p, &result, nullptr), PM_ERROR_SIZE);
    // The sentinel count of 77 and the null match array show that no field of the result was
    // touched.
    EXPECT_EQ(result.MatchCount, 77);
    EXPECT_EQ(result.Matches, nullptr);

    // An unknown rule is not an error code: the call returns PM_OK, but no position matches.
    p.CompareType = 7;
    TSearchOutcome out = RunSearch(small, small, p);
    EXPECT_EQ(out.Code, PM_OK);
    EXPECT_FALSE(out.Success);
    EXPECT_TRUE(out.Matches.empty());
}

TEST(Search, ProgressEverySixtyFourColumnsAndAbortThroughTheCallback) {
    // lastX = 255: reports after columns 64, 128, 192 (25, 50, 75) and a final 100.
    TBitmap32 in = SolidPicture(258, 4, 0xFF000000);
    const TBitmap32 patch = SolidPicture(3, 4, 0xFF000000);
    TPMProcessParameters p = ExactParameters();
    p.MultipleMatchesMax = 100000;
    p.StatusCallback = &TProgressLog::Callback;
    TProgressLog log;
    TSearchOutcome out = RunSearch(in, patch, p, &log);
    EXPECT_EQ(out.Matches.size(), 256u);
    EXPECT_EQ(log.Values, (std::vector<double>{25, 50, 75, 100}));

    TProgressLog abort;
    // The callback asks to stop at its first report, so the pass ends after column 64, at the 25%
    // report.
    abort.AbortAt = 1;
    out = RunSearch(in, patch, p, &abort);
    EXPECT_EQ(out.Code, PM_OK);
    EXPECT_EQ(out.Matches.size(), 65u); // columns 0..64, then the callback asked to stop
    // After the stop the pass makes only its closing report of 100, whose answer counts for nothing.
    EXPECT_EQ(abort.Values, (std::vector<double>{25, 100}));
}

TEST(Search, TimeLimitEndsThePassAfterAColumn) {
    TPMProcessParameters p = ExactParameters();
    // A limit far shorter than one column's work is already passed after column 0. That column
    // holds 5 − 2 + 1 = 4 positions, and all of them match.
    p.MaxProcessingTime = 1e-9f;
    TSearchOutcome out = RunSearch(SolidPicture(50, 5, 0xFF000000), SolidPicture(2, 2, 0xFF000000), p);
    EXPECT_EQ(out.Code, PM_OK);
    ASSERT_EQ(out.Matches.size(), 4u); // column 0 only
    for (const auto& m : out.Matches)
        EXPECT_EQ(m.Position.X, 0);
}

// Matches whose X and Y gaps are both within the thresholds count as near, and of a near pair only
// the one with the smaller difference stays. The 6-by-0 case shows the bounds are inclusive.
TEST(FilterNearMatches, KeepsTheBetterOfNearbyMatches) {
    auto match = [](int32_t x, int32_t y, int32_t difference) {
        TPMResultMatches m{};
        m.Position = {x, y};
        m.Difference = difference;
        return m;
    };
    struct TCase {
        const char* Name;
        std::vector<TPMResultMatches> In;
        int32_t Tx, Ty;
        std::vector<std::pair<int32_t, int32_t>> Out;
    };
    // The chain case shows that (4, 0), once beaten by (8, 0), no longer removes (0, 0). The
    // "survivor" case shows that a kept match is compared again with matches met before it.
    const TCase cases[] = {
        {"better later one stays", {match(10, 10, 3), match(12, 14, 1)}, 5, 5, {{12, 14}}},
        {"better earlier one stays", {match(10, 10, 1), match(12, 14, 3)}, 5, 5, {{10, 10}}},
        {"far apart both stay", {match(10, 10, 3), match(20, 10, 1)}, 5, 5, {{10, 10}, {20, 10}}},
        {"equal keeps the later", {match(10, 10, 2), match(11, 11, 2)}, 5, 5, {{11, 11}}},
        {"thresholds 0 switch off", {match(10, 10, 2), match(10, 10, 2)}, 0, 0, {{10, 10}, {10, 10}}},
        {"a negative threshold never meets",
         {match(10, 10, 2), match(10, 10, 2)},
         -1,
         5,
         {{10, 10}, {10, 10}}},
        {"survivor meets earlier ones again",
         {match(0, 0, 0), match(3, 0, 5), match(6, 0, 1)},
         6,
         0,
         {{0, 0}}},
        {"chain keeps both ends", {match(0, 0, 3), match(4, 0, 2), match(8, 0, 1)}, 5, 0, {{0, 0}, {8, 0}}},
    };
    for (const TCase& c : cases) {
        TPMResult result{};
        // AssignResult fills the result from the vector, and ClearResult releases it at the end of
        // each case.
        AssignResult(result, c.In);
        FilterNearMatches(result, c.Tx, c.Ty);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (int32_t k = 0; k < result.MatchCount; ++k)
            got.emplace_back(result.Matches[k].Position.X, result.Matches[k].Position.Y);
        EXPECT_EQ(got, c.Out) << c.Name;
        EXPECT_TRUE(result.Success);
        ClearResult(result);
    }
}

// Turns of 90 and 270 degrees swap the patch to 4 by 6, which is why the expected width alternates
// between 6 and 4. The matches come back in the order of the angles.
TEST(TurnedSearch, AnglesAndCanvasSizes) {
    // A 6x4 patch pasted turned by 0, 90, 180 and 270 degrees.
    TBitmap32 in = NoisePicture(60, 60, 9);
    const TBitmap32 patch = NoisePicture(6, 4, 10);
    TPMProcessParameters p = ExactParameters();
    p.RotateSearch = PM_TRUE;
    p.RotateSearchStartDegrees = 0;
    p.RotateSearchEndDegrees = 360;
    p.RotateSearchStepDegrees = 90;
    const float angles[] = {0, 90, 180, 270};
    const TPoint places[] = {{2, 2}, {40, 5}, {10, 40}, {45, 45}};
    for (int k = 0; k < 4; ++k) {
        TBitmap32 turned;
        RotatePicture(patch, turned, angles[k]);
        Paste(in, turned, places[k].X, places[k].Y);
    }
    TProgressLog log;
    p.StatusCallback = &TProgressLog::Callback;
    TSearchOutcome out = RunSearch(in, patch, p, &log);
    ASSERT_EQ(out.Matches.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out.Matches[k].Angle, angles[k]);
        EXPECT_EQ(out.Matches[k].Position.X, places[k].X);
        EXPECT_EQ(out.Matches[k].Position.Y, places[k].Y);
        EXPECT_EQ(out.Matches[k].Dimensions.Width, k % 2 == 0 ? 6 : 4);
    }
    // One report per angle before it is searched: 0, 25, 50 and 75 for four angles.
    EXPECT_EQ(log.Values, (std::vector<double>{0, 25, 50, 75}));

    // Enough matches end the turned search after the angle that reached them.
    p.MultipleMatchesMax = 1;
    out = RunSearch(in, patch, p, &log);
    ASSERT_EQ(out.Matches.size(), 1u);
    EXPECT_EQ(out.Matches[0].Angle, 0.0f);
}

// The cases fit (End − Start) / Step rounded to the nearest whole number, with halves going to the
// even one: 10 / 4 = 2.5 gives 2, and 7 / 2 = 3.5 gives 4. An empty or reversed range, or a step
// of 0, still gives one angle.
TEST(TurnedSearch, AngleCounts) {
    struct TCase {
        float Start, End, Step;
        int32_t Steps;
    };
    const TCase cases[] = {{0, 360, 90, 4}, {0, 360, 30, 12}, {0, 10, 4, 2}, {0, 0, 5, 1},
                           {10, 0, 5, 1},   {0, 90, 0, 1},    {0, 5, 2, 2},  {0, 7, 2, 4}};
    for (const TCase& c : cases) {
        TPMProcessParameters p{};
        p.RotateSearchStartDegrees = c.Start;
        p.RotateSearchEndDegrees = c.End;
        p.RotateSearchStepDegrees = c.Step;
        EXPECT_EQ(RotateStepCount(p), c.Steps) << c.Start << ".." << c.End << " by " << c.Step;
    }
}

TEST(TurnedSearch, AnglesThatAreNotNumbersFindNothing) {
    // Turning by such an angle leaves no picture, and nothing must not be found everywhere.
    const TBitmap32 in = SolidPicture(30, 20, 0xFF000000);
    TPMProcessParameters p = ExactParameters();
    p.RotateSearch = PM_TRUE;
    p.RotateSearchEndDegrees = 90;
    p.RotateSearchStepDegrees = 45;
    // Each unusable start angle is tried both on one thread and on two workers. Both paths must
    // report no success rather than a match at every position.
    for (float start : {std::nanf(""), INFINITY, -INFINITY})
        for (bool parallel : {false, true}) {
            p.RotateSearchStartDegrees = start;
            p.MultiThreadedProcessing = parallel ? PM_TRUE : PM_FALSE;
            p.MultiThreadCount = 2;
            const TSearchOutcome out = RunSearch(in, SolidPicture(4, 4, 0xFF000000), p);
            EXPECT_EQ(out.Code, PM_OK);
            EXPECT_FALSE(out.Success) << start << (parallel ? " on workers" : "");
        }
}

TEST(TurnedSearch, RelativeAlphaIgnoresTheTransparentCorners) {
    // The canvas of a 45-degree turn has transparent corners; under rule 3 they never differ, under
    // rule 0 they must meet transparent black.
    TBitmap32 patch = SolidPicture(10, 10, Argb(255, 200, 30, 30));
    patch.SetResampler(TResamplerKind::rkCubicKernel); // as held by a picture object
    TBitmap32 turned;
    RotatePicture(patch, turned, 45);
    TBitmap32 in = SolidPicture(40, 40, Argb(255, 0, 90, 0));
    // Opaque background replaces the transparent canvas corners in the pasted copy, so the
    // search-in picture holds no transparency at all.
    TBitmap32 noisy = turned;
    for (int32_t y = 0; y < noisy.Height(); ++y)
        for (int32_t x = 0; x < noisy.Width(); ++x)
            if ((noisy.Pixel(x, y) >> 24) == 0)
                noisy.ScanLine(y)[x] = Argb(255, 0, 90, 0);
    Paste(in, noisy, 5, 5);
    TPMProcessParameters p = ExactParameters();
    p.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    p.RotateSearch = PM_TRUE;
    // The range 45 to 46 in steps of 1 gives exactly one angle, 45 degrees.
    p.RotateSearchStartDegrees = 45;
    p.RotateSearchEndDegrees = 46;
    p.RotateSearchStepDegrees = 1;
    p.MultipleMatchesMax = 1;
    TSearchOutcome out = RunSearch(in, patch, p);
    ASSERT_EQ(out.Matches.size(), 1u);
    EXPECT_EQ(out.Matches[0].Position.X, 5);
    EXPECT_EQ(out.Matches[0].Position.Y, 5);
    // Under the exact rule the transparent corners of the turned search-for picture meet opaque
    // background, so no position matches.
    p.CompareType = PM_COMPARE_EXACT;
    EXPECT_FALSE(RunSearch(in, patch, p).Success);
}

} // namespace

/*
 * Tests FindClosestMatch and TDifferenceCounter against the real pictomatch library. It finds
 * where a search picture comes closest inside a larger picture, how many pixels differ there, and
 * which tolerances would let the library itself find that place. Pictures are noise from fixed
 * seeds; search pictures are cut from them, and some of their pixels are then changed or made
 * transparent, so the expected place and counts are known. Each found place is checked back
 * against the library's own Compare through LibraryDifference and ExpectSettingsFindIt, so both
 * sides must agree. Further cases cover ties, threads, pictures that cannot be searched, and a
 * search ended by a time limit or by the caller.
 */
#include "app/core/ClosestMatch.h"
#include "app/core/DifferenceCounter.h"
#include "app/core/PictomatchBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// Pixels are stored row by row, Width to a row, with alpha in the top byte as the helpers below
// read it.
struct TPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;

    // The index is y * Width + x, widened to size_t before the multiply. Nothing checks the
    // bounds.
    uint32_t& At(int32_t x, int32_t y) { return Pixels[static_cast<size_t>(y) * Width + x]; }
    // The view points into Pixels, so it is valid only while the picture lives and its vector is
    // not resized.
    TClosestMatchPicture View() const { return {Width, Height, Pixels.data()}; }
};

// Every pixel is fully opaque with random colour. The same seed gives the same picture, which
// fixes the expected numbers below.
TPicture Noise(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    TPicture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (uint32_t& pixel : p.Pixels)
        pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    return p;
}

// Copies the width by height block at (x, y). The caller must keep the block inside the source,
// since nothing checks it.
TPicture Cut(const TPicture& from, int32_t x, int32_t y, int32_t width, int32_t height) {
    TPicture p{width, height, {}};
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            p.Pixels.push_back(from.Pixels[static_cast<size_t>(y + r) * from.Width + x + c]);
    return p;
}

// Moves the red channel by delta, away from the nearer end so it never clips.
uint32_t RedMoved(uint32_t pixel, int32_t delta) {
    const int32_t red = static_cast<int32_t>((pixel >> 16) & 0xFF);
    const int32_t moved = red >= 128 ? red - delta : red + delta;
    // Only the red byte is replaced; alpha, green and blue are kept.
    return (pixel & 0xFF00FFFFu) | static_cast<uint32_t>(moved) << 16;
}

// Places on the picture k opaque pixels apart from those already changed, spread over it.
std::vector<size_t> Spread(const TPicture& picture, int32_t k, uint32_t seed) {
    std::vector<size_t> order(picture.Pixels.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<size_t> chosen;
    for (size_t i : order)
        if ((picture.Pixels[i] >> 24) == 0xFF && chosen.size() < static_cast<size_t>(k))
            chosen.push_back(i);
    return chosen;
}

// One tolerance is set for all four ARGB channels, plus the difference tolerance. The match cap
// and filter thresholds are the same for every test that uses this.
TPMProcessParameters Search(int32_t rule, int32_t tolerance = 0, uint8_t channels = 0) {
    TPMProcessParameters p{};
    p.CompareType = rule;
    p.ARGBATolerance = p.ARGBRTolerance = p.ARGBGTolerance = p.ARGBBTolerance = channels;
    p.DifferenceTolerance = tolerance;
    p.MultipleMatchesMax = 250;
    p.MultipleMatchesFilterTresholdX = 5;
    p.MultipleMatchesFilterTresholdY = 5;
    return p;
}

class ClosestMatchTest : public ::testing::Test {
protected:
    // Fills the function table that FindClosestMatch calls from the loaded binding. If the load
    // fails, SetUp ends the test.
    void SetUp() override {
        ASSERT_TRUE(Binding.Load(RealLibrary)) << Binding.LastError();
        const TPictomatchFunctions& f = Binding.Functions();
        Library = {f.CreateObjectFromBitmapHandle, f.FreeObject, f.Compare, f.FreeResult};
    }

    TClosestMatch Find(const TPicture& in, const TPicture& forPicture, const TPMProcessParameters& p) {
        TClosestMatchRequest request;
        request.Parameters = p;
        return FindClosestMatch(Library, in.View(), forPicture.View(), request);
    }

    // The library's own difference at (x, y) with these parameters, or -1 when it does not match there.
    int32_t LibraryDifference(const TPicture& in, const TPicture& forPicture, TPMProcessParameters p,
                              int32_t x, int32_t y) {
        const TPictomatchFunctions& f = Binding.Functions();
        TPMObjectOwner inObject = Binding.NewObject();
        TPMObjectOwner forObject = Binding.NewObject();
        // The stride is Width * 4 bytes, as the pixels lie without padding. The const_cast only
        // lends the buffer to the handle.
        TBitmapHandleRecord inHandle{in.Width, in.Height, 32, in.Width * 4,
                                     const_cast<uint32_t*>(in.Pixels.data())};
        TBitmapHandleRecord forHandle{forPicture.Width, forPicture.Height, 32, forPicture.Width * 4,
                                      const_cast<uint32_t*>(forPicture.Pixels.data())};
        const TPMCreateObjectParameters create{};
        EXPECT_EQ(f.CreateObjectFromBitmapHandle(&inHandle, inObject.Get(), &create), PM_OK);
        EXPECT_EQ(f.CreateObjectFromBitmapHandle(&forHandle, forObject.Get(), &create), PM_OK);
        // A very large cap and no filtering, so that no nearer or earlier match can hide the one
        // at (x, y).
        p.MultipleMatchesMax = 1 << 20;
        p.MultipleMatchesFilterTresholdX = p.MultipleMatchesFilterTresholdY = 0;
        TPMResultOwner result = Binding.NewResult();
        EXPECT_EQ(f.Compare(inObject.Get(), forObject.Get(), &p, result.Get(), nullptr), PM_OK);
        for (int32_t k = 0; k < result->MatchCount; ++k)
            if (result->Matches[k].Position.X == x && result->Matches[k].Position.Y == y)
                return result->Matches[k].Difference;
        return -1;
    }

    // The two settings the answer names find the place, and one step less of either does not.
    void ExpectSettingsFindIt(const TPicture& in, const TPicture& forPicture, const TPMProcessParameters& p,
                              const TClosestMatchPlace& place) {
        // The difference tolerance named by the answer must find the place with the same
        // difference, and one less must not find it.
        TPMProcessParameters t = p;
        t.DifferenceTolerance = place.ToleranceNeeded;
        EXPECT_EQ(LibraryDifference(in, forPicture, t, place.X, place.Y), place.Difference);
        t.DifferenceTolerance = place.ToleranceNeeded - 1;
        EXPECT_EQ(LibraryDifference(in, forPicture, t, place.X, place.Y), -1);
        // A negative need means no channel setting applies to this place, so only the difference
        // tolerance is checked.
        if (place.ChannelToleranceNeeded < 0)
            return;
        // A need of 0 has no step below it, so only the value itself is tried.
        for (int32_t u : {place.ChannelToleranceNeeded, place.ChannelToleranceNeeded - 1}) {
            if (u < 0)
                continue;
            t = p;
            t.ARGBATolerance = t.ARGBRTolerance = t.ARGBGTolerance = t.ARGBBTolerance =
                static_cast<uint8_t>(u);
            const bool found = LibraryDifference(in, forPicture, t, place.X, place.Y) >= 0;
            EXPECT_EQ(found, u == place.ChannelToleranceNeeded) << "channel tolerance " << u;
        }
    }

    TPictomatchBinding Binding;
    TClosestMatchLibrary Library;
};

// Compared is the number of pixels the rule looks at. ChannelToleranceNeeded is -1 where no
// channel tolerance can find the place.
struct TChangedCase {
    const char* Name;
    int32_t Rule;
    int32_t Size; // of the square search picture
    int32_t Changed;
    int32_t Difference;
    int32_t Compared;
    int32_t ChannelToleranceNeeded;
    int32_t LargestChannelDifference;
};

// A picture present with k pixels changed by 40 in red, and 1 in 13 of its pixels transparent: the exact
// rule counts those transparent ones too (they meet opaque screen pixels), the relative-alpha rule skips
// them. 100 and 300 lie past the cheap passes, where the sample screen's candidate bounds the sweep.
TEST_F(ClosestMatchTest, APictureWithChangedPixelsIsFoundWithTheSettingsThatFindIt) {
    // Worked numbers for a 16 square: alpha is cleared on every 13th pixel, 0 to 247, which is 20
    // pixels, so relative-alpha compares 256 - 20 = 236. Exact compares all 256 and adds those 20
    // to the changed ones: 1 + 20 = 21, 9 + 20 = 29, 100 + 20 = 120. Transparent against opaque
    // makes its largest channel difference 255. For a 32 square, 79 pixels are transparent and
    // 1024 - 79 = 945.
    const TChangedCase cases[] = {
        {"relative-alpha, 1 changed", PM_COMPARE_ARGB_RELATIVE_ALPHA, 16, 1, 1, 236, 40, 40},
        {"relative-alpha, 9 changed", PM_COMPARE_ARGB_RELATIVE_ALPHA, 16, 9, 9, 236, 40, 40},
        {"relative-alpha, 100 changed", PM_COMPARE_ARGB_RELATIVE_ALPHA, 16, 100, 100, 236, 40, 40},
        {"exact, 1 changed", PM_COMPARE_EXACT, 16, 1, 21, 256, -1, 255},
        {"exact, 9 changed", PM_COMPARE_EXACT, 16, 9, 29, 256, -1, 255},
        {"exact, 100 changed", PM_COMPARE_EXACT, 16, 100, 120, 256, -1, 255},
        {"relative-alpha, 300 of 1024 changed", PM_COMPARE_ARGB_RELATIVE_ALPHA, 32, 300, 300, 945, 40, 40},
    };
    const TPicture in = Noise(160, 120, 11);
    for (const TChangedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPicture forPicture = Cut(in, 101, 37, c.Size, c.Size);
        // Spread below picks only opaque pixels, so no pixel is both transparent and changed.
        for (size_t i = 0; i < forPicture.Pixels.size(); i += 13)
            forPicture.Pixels[i] &= 0x00FFFFFFu;
        for (size_t i : Spread(forPicture, c.Changed, 5))
            forPicture.Pixels[i] = RedMoved(forPicture.Pixels[i], 40);

        const TPMProcessParameters p = Search(c.Rule);
        const TClosestMatch match = Find(in, forPicture, p);
        ASSERT_EQ(match.Status, cmsFound);
        const TClosestMatchPlace& place = match.Place;
        EXPECT_EQ(place.X, 101);
        EXPECT_EQ(place.Y, 37);
        // Pixels counts every pixel of the search picture, transparent ones included.
        EXPECT_EQ(place.Pixels, c.Size * c.Size);
        EXPECT_EQ(place.Compared, c.Compared);
        EXPECT_EQ(place.Difference, c.Difference);
        EXPECT_EQ(place.ToleranceNeeded, c.Difference);
        EXPECT_EQ(place.ChannelToleranceNeeded, c.ChannelToleranceNeeded);
        EXPECT_EQ(place.LargestChannelDifference, c.LargestChannelDifference);
        EXPECT_EQ(static_cast<int32_t>(place.DifferingPixels.size()), c.Difference);
        // Every smaller difference was ruled out, so RuledOut is one below the difference found.
        EXPECT_EQ(match.RuledOut, c.Difference - 1);
        EXPECT_EQ(match.OtherMatchesAtTolerance, 0);
        EXPECT_TRUE(match.FoundAtTolerance);
        if (c.ChannelToleranceNeeded >= 0) {
            EXPECT_EQ(match.OtherMatchesAtChannelTolerance, 0);
            EXPECT_TRUE(match.FoundAtChannelTolerance);
        } else {
            EXPECT_EQ(match.OtherMatchesAtChannelTolerance, -1);
        }
        ExpectSettingsFindIt(in, forPicture, p, place);
    }
}

// Nine pixels off by 10, 20, ... 90 with three allowed: raising the channels to 60 leaves the three
// beyond it. A half-transparent pixel is compared 127 more loosely: off by 150, it needs 23.
TEST_F(ClosestMatchTest, TheChannelToleranceNeededAllowsTheItemsDifferenceTolerance) {
    const TPicture in = Noise(64, 48, 3);
    TPicture forPicture = Cut(in, 20, 10, 12, 12);
    // Ten pixels are picked: nine for the first part and the tenth for the half-transparent pixel.
    const std::vector<size_t> changed = Spread(forPicture, 10, 9);
    for (size_t k = 0; k < 9; ++k)
        forPicture.Pixels[changed[k]] =
            RedMoved(forPicture.Pixels[changed[k]], static_cast<int32_t>(10 * (k + 1)));
    // Three differing pixels are allowed. With the channels at 60, only the pixels off by 70, 80
    // and 90 still differ, which is three.
    const TPMProcessParameters allowThree = Search(PM_COMPARE_ARGB_RELATIVE_ALPHA, 3);
    TClosestMatchPlace place = MeasureClosestMatchPlace(in.View(), forPicture.View(), allowThree, 20, 10);
    EXPECT_EQ(place.Difference, 9);
    EXPECT_EQ(place.ChannelToleranceNeeded, 60);
    EXPECT_EQ(place.LargestChannelDifference, 90);
    ExpectSettingsFindIt(in, forPicture, allowThree, place);

    TPicture dark = in;
    TPicture halfTransparent = Cut(in, 20, 10, 12, 12);
    const auto c = static_cast<int32_t>(changed[9] % 12);
    const auto r = static_cast<int32_t>(changed[9] / 12);
    // Clears red in the screen pixel, so that against red 150 the red channel differs by exactly
    // 150.
    dark.At(20 + c, 10 + r) &= 0xFF00FFFFu;
    // Green and blue come from the screen pixel, so only red and alpha differ there.
    halfTransparent.Pixels[changed[9]] = (dark.At(20 + c, 10 + r) & 0x0000FFFFu) | 0x80960000u; // red 150
    const TPMProcessParameters noTolerance = Search(PM_COMPARE_ARGB_RELATIVE_ALPHA);
    place = MeasureClosestMatchPlace(dark.View(), halfTransparent.View(), noTolerance, 20, 10);
    EXPECT_EQ(place.Difference, 1);
    EXPECT_EQ(place.ChannelToleranceNeeded, 23);
    EXPECT_EQ(place.LargestChannelDifference, 150);
    ExpectSettingsFindIt(dark, halfTransparent, noTolerance, place);
}

// The rules the program does not use agree with the library's count too, place by place.
TEST_F(ClosestMatchTest, EveryRuleCountsAsTheLibraryDoes) {
    const TPicture in = Noise(80, 60, 21);
    TPicture forPicture = Cut(in, 30, 20, 10, 10);
    for (size_t i : Spread(forPicture, 12, 2))
        forPicture.Pixels[i] = RedMoved(forPicture.Pixels[i], 25);
    // Pixel 7 is made fully transparent and pixel 8 partly, so the alpha rules meet both kinds.
    forPicture.Pixels[7] &= 0x00FFFFFFu;
    forPicture.Pixels[8] = (forPicture.Pixels[8] & 0x00FFFFFFu) | 0x60000000u;
    struct TRule {
        const char* Name;
        TPMProcessParameters Parameters;
    };
    TPMProcessParameters surrounding = Search(PM_COMPARE_ARGB, 0, 10);
    // Surrounding-pixel search lets a search pixel match a neighbour on the screen, which is why
    // the place may move by one.
    surrounding.SearchSorroundingPixels = PM_TRUE;
    TPMProcessParameters ahsl = Search(PM_COMPARE_AHSL);
    ahsl.AHSLHTolerance = ahsl.AHSLLTolerance = 0.02;
    TPMProcessParameters ahslAlpha = ahsl;
    ahslAlpha.CompareType = PM_COMPARE_AHSL_RELATIVE_ALPHA;
    TPMProcessParameters alphaSurrounding = Search(PM_COMPARE_ARGB_RELATIVE_ALPHA, 2, 5);
    alphaSurrounding.SearchSorroundingPixels = PM_TRUE;
    for (const TRule& rule :
         {TRule{"argb, surrounding", surrounding}, TRule{"ahsl", ahsl}, TRule{"ahsl-alpha", ahslAlpha},
          TRule{"argb-alpha, surrounding", alphaSurrounding}}) {
        SCOPED_TRACE(rule.Name);
        const TClosestMatch match = Find(in, forPicture, rule.Parameters);
        ASSERT_EQ(match.Status, cmsFound);
        // With the 3 x 3 neighbourhood a place one pixel off is as close, and found first.
        EXPECT_LE(std::abs(match.Place.X - 30), 1);
        EXPECT_LE(std::abs(match.Place.Y - 20), 1);
        // Each rule's changes go beyond its difference tolerance, so the closest place does not
        // match as the settings stand.
        EXPECT_GT(match.Place.Difference, rule.Parameters.DifferenceTolerance);
        ExpectSettingsFindIt(in, forPicture, rule.Parameters, match.Place);
    }
}

// Two copies: 5 pixels off by 20 on the left, 3 off by 30 on the right. The right one is closer by
// count; at its channel tolerance (30) the left one is found as well.
TEST_F(ClosestMatchTest, TheCloserOfTwoCandidatesWinsAndTheOtherIsCountedWhereASettingFindsIt) {
    TPicture in = Noise(200, 100, 8);
    const TPicture forPicture = Cut(in, 150, 60, 16, 16);
    const std::vector<size_t> changed = Spread(forPicture, 5, 4);
    // Pastes an unchanged copy of the search picture at (10, 20).
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c)
            in.At(10 + c, 20 + r) = forPicture.Pixels[static_cast<size_t>(r) * 16 + c];
    // The same positions are used in both copies. All five are moved by 20 in the left copy, and
    // the first three by 30 at the cut's own place.
    for (size_t k = 0; k < 5; ++k) {
        const auto c = static_cast<int32_t>(changed[k] % 16);
        const auto r = static_cast<int32_t>(changed[k] / 16);
        in.At(10 + c, 20 + r) = RedMoved(in.At(10 + c, 20 + r), 20);
        if (k < 3)
            in.At(150 + c, 60 + r) = RedMoved(in.At(150 + c, 60 + r), 30);
    }
    // The right copy has 3 differing pixels against the left's 5. At a channel tolerance of 30 the
    // left copy's changes of 20 also pass, so it counts as one other match.
    const TClosestMatch match = Find(in, forPicture, Search(PM_COMPARE_ARGB_RELATIVE_ALPHA));
    ASSERT_EQ(match.Status, cmsFound);
    EXPECT_EQ(match.Place.X, 150);
    EXPECT_EQ(match.Place.Y, 60);
    EXPECT_EQ(match.Place.Difference, 3);
    EXPECT_EQ(match.Ties, 0);
    EXPECT_EQ(match.OtherMatchesAtTolerance, 0);
    EXPECT_EQ(match.Place.ChannelToleranceNeeded, 30);
    EXPECT_EQ(match.OtherMatchesAtChannelTolerance, 1);
    EXPECT_FALSE(match.OtherAtChannelToleranceCut);
}

// Three copies 40 pixels off, one of them then brought to 39: the sweep finds the first in column order
// and counts the ties, or the closer one, alone or on several threads.
TEST_F(ClosestMatchTest, TheSweepFindsTheClosestPlaceAndItsTiesOnAnyNumberOfThreads) {
    TPicture in = Noise(240, 120, 31);
    TPicture forPicture = Cut(in, 150, 60, 16, 16);
    const TPoint copies[] = {{150, 60}, {10, 90}, {80, 5}};
    // The cut's own place and two more get the unchanged picture. After the search picture is
    // changed below, each of the three differs by 40.
    for (const TPoint& at : copies)
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t c = 0; c < 16; ++c)
                in.At(at.X + c, at.Y + r) = forPicture.Pixels[static_cast<size_t>(r) * 16 + c];
    const std::vector<size_t> changed = Spread(forPicture, 40, 12);
    for (size_t i : changed)
        forPicture.Pixels[i] = RedMoved(forPicture.Pixels[i], 50);
    // 0 runs on one thread, and 1 and 3 run on the library's threads. The answer must not depend
    // on this.
    for (const int32_t threads : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        TPMProcessParameters p = Search(PM_COMPARE_ARGB_RELATIVE_ALPHA);
        p.MultiThreadedProcessing = threads == 0 ? PM_FALSE : PM_TRUE;
        p.MultiThreadCount = threads;
        TClosestMatch match = Find(in, forPicture, p);
        ASSERT_EQ(match.Status, cmsFound);
        // Of the three tied copies, (10, 90) is the first in column order, since its x is the
        // smallest. The other two are counted as ties.
        EXPECT_EQ(match.Place.X, 10);
        EXPECT_EQ(match.Place.Y, 90);
        EXPECT_EQ(match.Place.Difference, 40);
        EXPECT_EQ(match.Ties, 2);
        EXPECT_EQ(match.RuledOut, 39);

        TPicture closer = in;
        // Sets one pixel of the copy at (80, 5) to the changed search pixel, so that copy differs
        // by 39 and wins alone.
        closer.At(80 + static_cast<int32_t>(changed[0] % 16), 5 + static_cast<int32_t>(changed[0] / 16)) =
            forPicture.Pixels[changed[0]];
        match = Find(closer, forPicture, p);
        ASSERT_EQ(match.Status, cmsFound);
        EXPECT_EQ(match.Place.X, 80);
        EXPECT_EQ(match.Place.Y, 5);
        EXPECT_EQ(match.Place.Difference, 39);
        EXPECT_EQ(match.Ties, 0);
    }
}

// The counter against the pixel-by-pixel account, for every rule it serves, picture widths on and off its
// vector width, and any transparency; below its bound it is exact, at or past it it says so.
TEST(DifferenceCounterTest, CountsWhatThePixelsAccountCounts) {
    std::mt19937 random(77);
    for (const auto& [width, height] :
         {std::pair(8, 3), std::pair(13, 5), std::pair(3, 9), std::pair(33, 4)}) {
        // Every channel of the screen picture lies near 0x80, so the random tolerances below
        // decide many pixels.
        TPicture in{64, 24, std::vector<uint32_t>(64 * 24)};
        TPicture forPicture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
        // Channels near each other, so that tolerances decide.
        const auto near = [&](uint32_t base) {
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int32_t channel = std::clamp<int32_t>(static_cast<int32_t>((base >> shift) & 0xFF) +
                                                                static_cast<int32_t>(random() % 41) - 20,
                                                            0, 255);
                pixel |= static_cast<uint32_t>(channel) << shift;
            }
            return pixel;
        };
        const uint32_t base = 0x80808080u;
        for (uint32_t& pixel : in.Pixels)
            pixel = near(base);
        for (uint32_t& pixel : forPicture.Pixels)
            pixel = random() % 5 == 0 ? pixel & 0x00FFFFFFu : near(base);
        for (const int32_t rule : {PM_COMPARE_EXACT, PM_COMPARE_ARGB, PM_COMPARE_ARGB_RELATIVE_ALPHA}) {
            for (int trial = 0; trial < 4; ++trial) {
                TPMProcessParameters p = Search(rule);
                p.ARGBATolerance = static_cast<uint8_t>(random() % 30);
                p.ARGBRTolerance = static_cast<uint8_t>(random() % 30);
                p.ARGBGTolerance = static_cast<uint8_t>(random() % 30);
                p.ARGBBTolerance = static_cast<uint8_t>(random() % 30);
                ASSERT_TRUE(TDifferenceCounter::Serves(p));
                const TDifferenceCounter counter(forPicture.Pixels.data(), width, height, p);
                // A random place where the search picture fits wholly inside the screen picture.
                const auto x = static_cast<int32_t>(random() % static_cast<uint32_t>(in.Width - width + 1));
                const auto y = static_cast<int32_t>(random() % static_cast<uint32_t>(in.Height - height + 1));
                // The pixel-by-pixel measure gives the reference count for the same place and
                // settings.
                const int32_t expected =
                    MeasureClosestMatchPlace(in.View(), forPicture.View(), p, x, y).Difference;
                SCOPED_TRACE(testing::Message()
                             << width << "x" << height << " rule " << rule << " at " << x << "," << y);
                const uint32_t* at = in.Pixels.data() + static_cast<size_t>(y) * in.Width + x;
                // The third argument is the bound. At width * height + 1 and at expected + 1 the
                // count lies below it and must be exact. At expected itself the counter may stop
                // early, but must report at least the bound.
                EXPECT_EQ(counter.Count(at, in.Width, width * height + 1), expected);
                EXPECT_EQ(counter.Count(at, in.Width, expected + 1), expected);
                if (expected > 0) {
                    EXPECT_GE(counter.Count(at, in.Width, expected), expected);
                }
            }
        }
    }
    // Surrounding-pixel search and the AHSL rule are not served, so the search must count those
    // with the library.
    TPMProcessParameters surrounding = Search(PM_COMPARE_ARGB);
    surrounding.SearchSorroundingPixels = PM_TRUE;
    EXPECT_FALSE(TDifferenceCounter::Serves(surrounding));
    EXPECT_FALSE(TDifferenceCounter::Serves(Search(PM_COMPARE_AHSL)));
}

TEST_F(ClosestMatchTest, PicturesItCannotSearchAreSaidSo) {
    const TPicture in = Noise(40, 30, 1);
    const TPicture wide = Noise(41, 10, 2);
    // 41 pixels wide inside 40 cannot fit anywhere.
    EXPECT_EQ(Find(in, wide, Search(PM_COMPARE_ARGB_RELATIVE_ALPHA)).Status, cmsTooLarge);
    const TPicture small = Cut(in, 0, 0, 8, 8);
    TPMProcessParameters turned = Search(PM_COMPARE_ARGB_RELATIVE_ALPHA);
    turned.RotateSearch = PM_TRUE;
    // Rotated search, and a CompareType of 7, are reported as unsupported rather than searched.
    EXPECT_EQ(Find(in, small, turned).Status, cmsUnsupported);
    EXPECT_EQ(Find(in, small, Search(7)).Status, cmsUnsupported);
    // An empty search picture reaches the library, whose error code is passed on as a failure.
    const TClosestMatch empty = Find(in, TPicture{}, Search(PM_COMPARE_ARGB_RELATIVE_ALPHA));
    EXPECT_EQ(empty.Status, cmsFailed);
    EXPECT_EQ(empty.LibraryCode, PM_ERROR_SIZE);
}

// A time limit spent before the first pass leaves nothing; a search ended later (here by the caller, past
// the cheap passes and the screen's start) keeps the closest place it saw, marked as only the best so far,
// with what was ruled out below it.
TEST_F(ClosestMatchTest, ASearchEndedEarlyReportsTheBestSoFarAsSuch) {
    const TPicture in = Noise(400, 300, 13);
    TPicture forPicture = Cut(in, 222, 111, 32, 32);
    // 500 pixels are moved by 90, so the true place differs by 500 and the sweep has a long way to
    // go.
    for (size_t i : Spread(forPicture, 500, 6))
        forPicture.Pixels[i] = RedMoved(forPicture.Pixels[i], 90);

    TClosestMatchRequest request;
    request.Parameters = Search(PM_COMPARE_ARGB_RELATIVE_ALPHA);
    // A limit of a nanosecond runs out before the first pass, so there is no place to report.
    request.TimeLimit = 1e-9;
    const TClosestMatch none = FindClosestMatch(Library, in.View(), forPicture.View(), request);
    EXPECT_EQ(none.Status, cmsNone);
    EXPECT_TRUE(none.TimedOut);

    std::atomic<bool> abort = false;
    request.TimeLimit = 0;
    request.Abort = &abort;
    std::vector<int> progress;
    // Progress values are kept to check they only rise. Abort is set once the sweep passes the
    // halfway mark.
    request.Progress = [&](int percent) {
        progress.push_back(percent);
        if (percent >= 50) // within the sweep after the screen
            abort = true;
    };
    const TClosestMatch early = FindClosestMatch(Library, in.View(), forPicture.View(), request);
    ASSERT_EQ(early.Status, cmsBestSoFar);
    EXPECT_TRUE(early.Aborted);
    EXPECT_FALSE(early.TimedOut);
    EXPECT_EQ(early.Place.X, 222);
    EXPECT_EQ(early.Place.Difference, 500);
    EXPECT_GE(early.RuledOut, 8) << "the passes before the screen ruled out every place up to 8";
    EXPECT_LT(early.RuledOut, 499);
    // -1 marks that other matches were not counted for a search that was ended.
    EXPECT_EQ(early.OtherMatchesAtTolerance, -1);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // With no abort and no limit, the same search runs to the end: every difference below 500 is
    // ruled out, and progress ends at 100.
    request.Abort = nullptr;
    request.Progress = [&](int percent) { progress.push_back(percent); };
    progress.clear();
    const TClosestMatch whole = FindClosestMatch(Library, in.View(), forPicture.View(), request);
    EXPECT_EQ(whole.Status, cmsFound);
    EXPECT_EQ(whole.Place.Difference, 500);
    EXPECT_EQ(whole.RuledOut, 499);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
}

} // namespace

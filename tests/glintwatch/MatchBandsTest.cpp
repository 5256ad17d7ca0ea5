// Matches brought up to date part by part against whole searches by the real library: pictures of few
// colours (many matches, bands that reach the maximum), random repaints, one to four workers.
#include "TestSupport.h"

#include "app/core/MatchBands.h"
#include "app/core/NearMatchFilter.h"
#include "app/core/PictomatchBinding.h"

#include <random>
#include <sstream>

namespace {

// The path is joined at compile time from GW_BINARY_DIR, so the tests load the library built
// alongside them.
const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// Pixels are row-major, Width * Height entries, one 32-bit ARGB value each.
struct TPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
};

// Holds only a reference to the binding, so the binding must outlive the searcher; each Search
// creates and frees its own library objects.
class TSearcher {
public:
    explicit TSearcher(const TPictomatchBinding& binding) : FBinding(binding) {}

    // The library's matches of forPicture in the part of in at left, top; no near-match filter unless
    // filterX or filterY is given.
    std::vector<TPMResultMatches> Search(const TPicture& in, TScreenRect part, const TPicture& forPicture,
                                         int32_t tolerance, int32_t workers, int32_t maximum,
                                         int32_t filterX = 0, int32_t filterY = 0) const {
        const TPictomatchFunctions& library = FBinding.Functions();
        const TPMCreateObjectParameters create{};
        TPMObjectOwner inObject = FBinding.NewObject();
        TPMObjectOwner forObject = FBinding.NewObject();
        // The handle's base points at pixel part.Left, part.Top, while the row stride stays
        // in.Width * 4 bytes, so the library reads the part in place without a copy. Positions
        // come back relative to the part. Example: part 5,3 in a 40-wide picture starts at index 3
        // * 40 + 5 = 125.
        TBitmapHandleRecord inHandle{part.Width, part.Height, 32, in.Width * 4,
                                     const_cast<uint32_t*>(in.Pixels.data()) +
                                         static_cast<size_t>(part.Top) * in.Width + part.Left};
        TBitmapHandleRecord forHandle{forPicture.Width, forPicture.Height, 32, forPicture.Width * 4,
                                      const_cast<uint32_t*>(forPicture.Pixels.data())};
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_EQ(library.CreateObjectFromBitmapHandle(&inHandle, inObject.Get(), &create), PM_OK);
        EXPECT_EQ(library.CreateObjectFromBitmapHandle(&forHandle, forObject.Get(), &create), PM_OK);
        TPMProcessParameters parameters{};
        parameters.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
        parameters.DifferenceTolerance = tolerance;
        parameters.MultipleMatchesMax = maximum;
        parameters.MultipleMatchesFilterTresholdX = filterX;
        parameters.MultipleMatchesFilterTresholdY = filterY;
        // With one worker, multi-threaded processing stays off and MultiThreadCount is left at
        // zero.
        if (workers >= 2) {
            parameters.MultiThreadedProcessing = PM_TRUE;
            parameters.MultiThreadCount = workers;
        }
        TPMResultOwner result = FBinding.NewResult();
        EXPECT_EQ(library.Compare(inObject.Get(), forObject.Get(), &parameters, result.Get(), nullptr),
                  PM_OK);
        // A failed search counts as no matches, so it compares equal to an empty band set.
        if (result->Success == PM_FALSE)
            return {};
        // The matches are copied out before the result owner goes out of scope and the library's
        // array is released.
        return {result->Matches, result->Matches + result->MatchCount};
    }

private:
    const TPictomatchBinding& FBinding;
};

// One line per match, in order, so a failed comparison prints exactly which positions, differences
// or percentages differ.
std::string Text(const std::vector<TPMResultMatches>& matches) {
    std::ostringstream text;
    for (const TPMResultMatches& m : matches)
        text << m.Position.X << ',' << m.Position.Y << " d" << m.Difference << ' ' << m.Dimensions.Width
             << 'x' << m.Dimensions.Height << ' ' << m.MatchPercentage << '\n';
    return text.str();
}

class MatchBandsTest : public ::testing::Test {
protected:
    // Every test here needs the real library; if loading fails, the test stops with the binding's
    // own error text.
    void SetUp() override { ASSERT_TRUE(Binding.Load(RealLibrary)) << Binding.LastError(); }

    // A picture of a few colours, and a piece of it to search for.
    void MakePictures(std::mt19937& random, int32_t width, int32_t height, int colours, int32_t forWidth,
                      int32_t forHeight) {
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        // Each channel is the colour index times 0x40, so with colours 2..4 the pixels are opaque
        // greys 00, 40, 80 and C0; so few values produce many equal pieces.
        In = {width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
        for (uint32_t& pixel : In.Pixels)
            pixel = 0xFF000000u | uint32_t(pick(0, colours - 1)) * 0x404040u;
        For = {forWidth, forHeight, {}};
        // left stays within 0..width-forWidth and top within 0..height-forHeight, so the piece
        // lies wholly inside In and at least one exact match exists at first.
        const int32_t left = pick(0, width - forWidth);
        const int32_t top = pick(0, height - forHeight);
        for (int32_t y = 0; y < forHeight; ++y)
            for (int32_t x = 0; x < forWidth; ++x)
                For.Pixels.push_back(In.Pixels[size_t(top + y) * size_t(width) + size_t(left + x)]);
    }

    TPictomatchBinding Binding;
    TPicture In;
    TPicture For;
};

TEST_F(MatchBandsTest, PartsSearchedAfterRepaintsGiveTheWholeSearchsMatches) {
    const TSearcher searcher(Binding);
    int updated = 0;
    int capped = 0;
    // Fixed seeds make every run repeat the same 60 pictures, so a failure can be reproduced from
    // the traced seed and round.
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        const int32_t width = pick(12, 90);
        const int32_t height = pick(12, 90);
        const int32_t forWidth = pick(1, 6);
        const int32_t forHeight = pick(1, 6);
        MakePictures(random, width, height, pick(2, 4), forWidth, forHeight);
        const int32_t tolerance = pick(0, 2);
        // At most 4 workers, and no more than the number of whole picture heights that fit in the
        // area.
        const int32_t workers = pick(1, std::min(4, height / forHeight));
        // Small maximums make bands stop early; large ones let a part reach its own.
        const int32_t maximum = pick(0, 1) == 0 ? pick(3, 40) : 250;
        const TScreenRect whole{0, 0, width, height};
        // The bands use the same worker count, height and maximum as the whole search, so their
        // split can agree with the library's.
        TMatchBands bands(workers, height, maximum);
        const std::vector<TPMResultMatches> first =
            searcher.Search(In, whole, For, tolerance, workers, maximum);
        bands.Assign(first.data(), int32_t(first.size()));
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<TScreenRect> changes;
            for (int k = pick(1, 3); k > 0; --k) {
                const int32_t w = pick(1, 12);
                const int32_t h = pick(1, 12);
                TScreenRect change{pick(0, width - 1), pick(0, height - 1), w, h};
                // Changes are clipped to the picture: a change at left 85, width 12 in a 90-wide
                // picture keeps width 5.
                change.Width = std::min(w, width - change.Left);
                change.Height = std::min(h, height - change.Top);
                // Mostly the colours of the picture searched for, so that matches come and go.
                const uint32_t colour = 0xFF000000u | uint32_t(pick(0, 3)) * 0x404040u;
                for (int32_t y = change.Top; y < change.Top + change.Height; ++y)
                    for (int32_t x = change.Left; x < change.Left + change.Width; ++x)
                        In.Pixels[size_t(y) * size_t(width) + size_t(x)] =
                            pick(0, 2) == 0 ? colour
                                            : For.Pixels[size_t(pick(0, int(For.Pixels.size()) - 1))];
                changes.push_back(change);
            }
            // The reference answer is a whole search of the repainted picture with the same
            // settings.
            const std::vector<TPMResultMatches> expected =
                searcher.Search(In, whole, For, tolerance, workers, maximum);
            if (bands.Capped()) {
                // What lies past a band's maximum was never searched: the scan searches the whole again.
                ++capped;
                bands.Assign(expected.data(), int32_t(expected.size()));
                continue;
            }
            // Each returned rectangle holds placement positions, that is, top-left corners where
            // the searched picture could lie, not pixel areas.
            const std::vector<TScreenRect> parts =
                bands.ChangedPlacements(changes, width, forWidth, forHeight);
            std::vector<TPMResultMatches> found;
            for (const TScreenRect& part : parts) {
                ASSERT_GE(part.Left, 0);
                ASSERT_GE(part.Top, 0);
                // The last valid placement column is width - forWidth, so a part may end at width
                // - forWidth + 1 and no further.
                ASSERT_LE(part.Left + part.Width, width - forWidth + 1);
                ASSERT_LE(part.Top + part.Height, height - forHeight + 1);
                // The search area is widened by forWidth - 1 and forHeight - 1 so that every
                // placement in the part has the whole picture inside. Example: part 31,13 14x12
                // with a 10x8 picture searches 23x19 pixels. One worker keeps each part a single
                // search.
                for (TPMResultMatches match : searcher.Search(
                         In, {part.Left, part.Top, part.Width + forWidth - 1, part.Height + forHeight - 1},
                         For, tolerance, 1, maximum)) {
                    // The library reports positions relative to the part, so they are moved back
                    // to whole-picture coordinates.
                    match.Position.X += part.Left;
                    match.Position.Y += part.Top;
                    found.push_back(match);
                }
            }
            bands.Replace(parts, std::move(found));
            ++updated;
            // Compared as text, so both order and every field must equal the whole search.
            ASSERT_EQ(Text(bands.Matches()), Text(expected));
            // A set of bands filled straight from the expected list must agree on Capped, so
            // Replace leaves the same capped state that Assign would.
            TMatchBands fresh(workers, height, maximum);
            fresh.Assign(expected.data(), int32_t(expected.size()));
            ASSERT_EQ(bands.Capped(), fresh.Capped());
        }
    }
    // Lower bounds make sure both the partial update path and the capped fall-back path actually
    // ran.
    EXPECT_GT(updated, 150);
    EXPECT_GT(capped, 20);
}

// With an area of 100x60 and a 10x8 picture, placements run from x 0..90 and y 0..52. Example
// "inside": change 40..44 gives x 31..44 (width 14), and rows 20..24 give y 13..24 (height 12).
// "Past the last placements": x 86..90 and y 48..52, so the part is clipped to 5x5.
TEST_F(MatchBandsTest, ChangedPlacementsAreTheOnesOverAChangeEachOnceWithinOneBand) {
    struct TCase {
        const char* Name;
        int32_t Bands;
        std::vector<TScreenRect> Changes;
        std::vector<TScreenRect> Parts; // area 100x60, picture 10x8
    };
    // "Split at the bands' rows": placements y 8..24 are cut at row 20 into 8..19 and 20..24; "the
    // last band" case keeps y 43..52 in one part; a zero-width change gives no part.
    const std::vector<TCase> cases = {
        {"inside", 1, {{40, 20, 5, 5}}, {{31, 13, 14, 12}}},
        {"at the top left corner", 1, {{0, 0, 3, 2}}, {{0, 0, 3, 2}}},
        {"past the last placements", 1, {{95, 55, 5, 5}}, {{86, 48, 5, 5}}},
        {"overlapping ones merged", 1, {{10, 10, 2, 2}, {15, 12, 2, 2}}, {{1, 3, 16, 11}}},
        {"apart ones kept apart", 1, {{10, 10, 1, 1}, {60, 40, 1, 1}}, {{1, 3, 10, 8}, {51, 33, 10, 8}}},
        {"split at the bands' rows", 3, {{50, 15, 4, 10}}, {{41, 8, 13, 12}, {41, 20, 13, 5}}},
        {"the last band takes the rest", 3, {{0, 50, 1, 10}}, {{0, 43, 1, 10}}},
        {"empty", 1, {{5, 5, 0, 3}}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // const, because ChangedPlacements must work without changing the bands; 250 is only the
        // maximum here.
        const TMatchBands bands(c.Bands, 60, 250);
        const std::vector<TScreenRect> parts = bands.ChangedPlacements(c.Changes, 100, 10, 8);
        ASSERT_EQ(parts.size(), c.Parts.size());
        for (size_t k = 0; k < parts.size(); ++k)
            EXPECT_EQ(parts[k], c.Parts[k]) << k << ": " << parts[k].Left << ',' << parts[k].Top << ' '
                                            << parts[k].Width << 'x' << parts[k].Height;
    }
}

// The program's own FilterNearMatches is applied to an unfiltered result and must give exactly
// what the library returns when it filters with the same thresholds.
TEST_F(MatchBandsTest, NearMatchFilterGivesTheLibrarysOwn) {
    const TSearcher searcher(Binding);
    struct TThresholds {
        int32_t X;
        int32_t Y;
    };
    size_t dropped = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        MakePictures(random, pick(30, 80), pick(30, 80), 2, pick(2, 4), pick(2, 4));
        const int32_t tolerance = pick(1, 3); // differences of every size near one another
        const int32_t workers = pick(1, 3);
        // The thresholds include equal, one-sided, zero and negative values, so both the filter's
        // active cases and its boundary cases are compared.
        for (const TThresholds t : {TThresholds{5, 5}, {1, 0}, {0, 3}, {2, 7}, {0, 0}, {-1, 4}}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", thresholds " + std::to_string(t.X) + "," +
                         std::to_string(t.Y));
            const TScreenRect whole{0, 0, In.Width, In.Height};
            // A maximum of 100000 keeps the cap from cutting the list, so only the filter decides
            // which matches remain.
            std::vector<TPMResultMatches> ours = searcher.Search(In, whole, For, tolerance, workers, 100000);
            const size_t all = ours.size();
            FilterNearMatches(ours, t.X, t.Y);
            dropped += all - ours.size();
            ASSERT_EQ(Text(ours),
                      Text(searcher.Search(In, whole, For, tolerance, workers, 100000, t.X, t.Y)));
        }
    }
    // Over 1000 dropped matches in all shows the comparisons did not pass just because nothing was
    // ever near enough to filter.
    EXPECT_GT(dropped, 1000u);
}

} // namespace

// The near-match filter on a grid of cells against the straightforward filter it replaced, kept here as the
// reference: the same matches in the same order over many random match sets, and a stop that leaves the
// matches not reached yet unfiltered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "library/search/PMResult.h"

namespace {

// The filter as it was before the grid: from the last match backwards, each match against every earlier one.
std::vector<TPMResultMatches> ReferenceFilter(std::vector<TPMResultMatches> list, int32_t thresholdX,
                                              int32_t thresholdY) {
    if ((thresholdX == 0 && thresholdY == 0) || thresholdX < 0 || thresholdY < 0)
        return list;
    for (ptrdiff_t i = static_cast<ptrdiff_t>(list.size()) - 1; i >= 0; --i) {
        for (ptrdiff_t j = i - 1; j >= 0; --j) {
            const TPMResultMatches& a = list[static_cast<size_t>(i)];
            const TPMResultMatches& b = list[static_cast<size_t>(j)];
            if (std::abs(static_cast<int64_t>(a.Position.X) - b.Position.X) <= thresholdX &&
                std::abs(static_cast<int64_t>(a.Position.Y) - b.Position.Y) <= thresholdY) {
                if (a.Difference > b.Difference)
                    list.erase(list.begin() + i);
                else
                    list.erase(list.begin() + j);
                break;
            }
        }
    }
    return list;
}

std::vector<TPMResultMatches> Filtered(const std::vector<TPMResultMatches>& matches, int32_t thresholdX,
                                       int32_t thresholdY, const std::function<bool()>& stop = {}) {
    TPMResultHolder result;
    AssignResult(result.Result, matches);
    FilterNearMatches(result.Result, thresholdX, thresholdY, stop);
    std::vector<TPMResultMatches> out;
    if (result.Result.Matches != nullptr)
        out.assign(result.Result.Matches, result.Result.Matches + result.Result.MatchCount);
    return out;
}

// Every field, so that a match that moved or changed is told from another at the same place.
bool Same(const std::vector<TPMResultMatches>& a, const std::vector<TPMResultMatches>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TPMResultMatches)) == 0);
}

TPMResultMatches Match(int32_t x, int32_t y, int32_t difference, int32_t tag) {
    TPMResultMatches m{};
    m.Position = {x, y};
    m.Difference = difference;
    m.Dimensions = {tag, tag % 7}; // tells apart matches at one place
    m.Angle = static_cast<float>(tag);
    return m;
}

TEST(NearMatchFilter, SameMatchesAndOrderAsTheStraightforwardFilter) {
    std::mt19937 random(20240611);
    auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    for (int round = 0; round < 1500; ++round) {
        // Crowded and sparse sets, duplicates at one place, few or many difference values, negative
        // positions and positions at the ends of the range.
        const int32_t count = pick(0, round % 25 == 0 ? 1000 : 60);
        const int32_t spread = pick(1, 5) == 1 ? pick(1, 4) : pick(5, 400);
        const int32_t differences = pick(1, 6);
        const bool extremes = pick(0, 20) == 0;
        std::vector<TPMResultMatches> matches;
        for (int32_t k = 0; k < count; ++k) {
            int32_t x = pick(-spread / 3, spread);
            int32_t y = pick(-spread / 3, spread);
            if (extremes && pick(0, 3) == 0) {
                x = pick(0, 1) ? std::numeric_limits<int32_t>::max() - pick(0, 3)
                               : std::numeric_limits<int32_t>::min() + pick(0, 3);
                y = pick(0, 1) ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
            }
            if (!matches.empty() && pick(0, 9) == 0)
                x = matches[static_cast<size_t>(pick(0, static_cast<int32_t>(matches.size()) - 1))]
                        .Position.X;
            matches.push_back(Match(x, y, pick(0, differences - 1), k));
        }
        const int32_t thresholds[][2] = {{5, 5},
                                         {0, 3},
                                         {4, 0},
                                         {1, 1},
                                         {pick(0, 50), pick(0, 50)},
                                         {-1, 5},
                                         {0, 0},
                                         {spread, spread},
                                         {std::numeric_limits<int32_t>::max(), pick(0, 9)}};
        for (const auto& t : thresholds) {
            const auto expected = ReferenceFilter(matches, t[0], t[1]);
            const auto got = Filtered(matches, t[0], t[1]);
            ASSERT_TRUE(Same(got, expected))
                << "round " << round << ", " << count << " matches, thresholds " << t[0] << "," << t[1]
                << ": " << got.size() << " kept, the reference keeps " << expected.size();
        }
    }
}

// The matches of a turned search with a search-for picture that matches anywhere: each pass stops at its
// 250 matches in the first column, pass after pass (the 496 750 matches in one second).
std::vector<TPMResultMatches> TurnedPassesAtOnePlace(int32_t passes) {
    std::vector<TPMResultMatches> matches;
    matches.reserve(static_cast<size_t>(passes) * 250);
    for (int32_t pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < 250; ++y)
            matches.push_back(Match(0, y, 0, pass));
    return matches;
}

TEST(NearMatchFilter, ManyMatchesAtFewPlaces) {
    // 500 000 matches, the case that took the straightforward filter 95 s (bench/SearchBench.cpp measures
    // the grid on it: 15 ms).
    const std::vector<TPMResultMatches> matches = TurnedPassesAtOnePlace(2000);
    const auto got = Filtered(matches, 5, 5);
    // One survivor per six rows, the last pass's (equal differences keep the later match).
    ASSERT_EQ(got.size(), 42u);
    for (const auto& m : got)
        EXPECT_EQ(m.Angle, 1999.0f);
    // The result on a part small enough for the reference.
    const std::vector<TPMResultMatches> part(matches.begin(), matches.begin() + 5000);
    EXPECT_TRUE(Same(Filtered(part, 5, 5), ReferenceFilter(part, 5, 5)));
}

TEST(NearMatchFilter, AStopLeavesTheMatchesNotReachedUnfiltered) {
    // 10 000 groups of ten matches in a column, 20 pixels apart: the filter keeps two of each group.
    std::vector<TPMResultMatches> matches;
    for (int32_t k = 0; k < 100000; ++k)
        matches.push_back(Match(k / 10 * 20, k % 10, 0, k));
    const auto full = Filtered(matches, 5, 5);
    ASSERT_EQ(full.size(), 20000u);
    int asked = 0;
    const auto stopped = Filtered(matches, 5, 5, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, 1) << "asked after the first " << FilterStopInterval << " matches";
    // The last 65536 matches reached: 6553 whole groups lose 8 each; in the group cut in two, its last match
    // dropped the five within reach; the 3446 groups before stay whole.
    ASSERT_EQ(FilterStopInterval, 65536u);
    EXPECT_EQ(stopped.size(), 100000u - 6553 * 8 - 5);
    size_t next = 0;
    for (const auto& m : full) { // what the whole filter keeps is kept, in order
        while (next < stopped.size() && std::memcmp(&stopped[next], &m, sizeof m) != 0)
            ++next;
        ASSERT_LT(next, stopped.size());
    }
    // A stop that never answers true changes nothing.
    EXPECT_TRUE(Same(Filtered(matches, 5, 5, [] { return false; }), full));
    // Fewer matches than the interval are always filtered whole.
    const std::vector<TPMResultMatches> few(matches.begin(), matches.begin() + 1000);
    EXPECT_TRUE(Same(Filtered(few, 5, 5, [] { return true; }), ReferenceFilter(few, 5, 5)));
}

} // namespace

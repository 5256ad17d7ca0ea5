/*
 * Keeps one search's raw matches grouped by the library's bands, so a later scan can search only
 * where the screen changed. Assign takes a whole search's result and notes whether any band
 * reached the maximum. ChangedPlacements turns changed pixel rectangles into rectangles of
 * top-left positions, merged and cut at band borders. Replace swaps the old matches in those
 * rectangles for the new ones, restores band-then-column order and applies the per-band maximum.
 * All three rely on BandOf, so a different band count or area height needs a new object.
 */
#include "app/core/MatchBands.h"

#include <algorithm>

namespace {

// Right and bottom edges are exclusive.
bool Contains(const TScreenRect& rect, int32_t x, int32_t y) {
    return x >= rect.Left && x < rect.Left + rect.Width && y >= rect.Top && y < rect.Top + rect.Height;
}

// The bounding box of both rectangles.
TScreenRect Union(const TScreenRect& a, const TScreenRect& b) {
    const int32_t left = std::min(a.Left, b.Left);
    const int32_t top = std::min(a.Top, b.Top);
    return {left, top, std::max(a.Left + a.Width, b.Left + b.Width) - left,
            std::max(a.Top + a.Height, b.Top + b.Height) - top};
}

// Beyond this many rectangles one search of their bounding box costs less than the calls.
constexpr size_t MostRectangles = 16;

} // namespace

// At least one band, so BandOf never divides by zero.
TMatchBands::TMatchBands(int32_t bandCount, int32_t areaHeight, int32_t maximum)
    : FBandCount(std::max(bandCount, 1)), FAreaHeight(areaHeight), FMaximum(maximum) {}

int32_t TMatchBands::BandOf(int32_t y) const {
    // As the library deals rows to its workers: equal bands, the last one taking the rest.
    const int32_t rows = FAreaHeight / FBandCount;
    // Example: height 100 in 3 bands gives 33 rows each, and y = 99 goes to band 2, not 3. With
    // fewer rows than bands, every row falls in the last band.
    return rows == 0 ? FBandCount - 1 : std::min(y / rows, FBandCount - 1);
}

void TMatchBands::Assign(const TPMResultMatches* matches, int32_t count) {
    // A negative count is taken as no matches.
    FMatches.assign(matches, matches + std::max(count, 0));
    std::vector<int32_t> perBand(static_cast<size_t>(FBandCount), 0);
    FCapped = false;
    for (const TPMResultMatches& match : FMatches)
        FCapped = ++perBand[static_cast<size_t>(BandOf(match.Position.Y))] >= FMaximum || FCapped;
}

// Keeps each band's first FMaximum matches in the current order and erases the rest. Example:
// maximum 2 and three matches in a band means the third is erased and FCapped is set.
void TMatchBands::Cap() {
    std::vector<int32_t> perBand(static_cast<size_t>(FBandCount), 0);
    FCapped = false;
    std::erase_if(FMatches, [&](const TPMResultMatches& match) {
        int32_t& count = perBand[static_cast<size_t>(BandOf(match.Position.Y))];
        if (count >= FMaximum)
            return true;
        FCapped = ++count >= FMaximum || FCapped;
        return false;
    });
}

std::vector<TScreenRect> TMatchBands::ChangedPlacements(const std::vector<TScreenRect>& changes,
                                                        int32_t areaWidth, int32_t forWidth,
                                                        int32_t forHeight) const {
    const int32_t lastX = areaWidth - forWidth;
    const int32_t lastY = FAreaHeight - forHeight;
    std::vector<TScreenRect> rects;
    // When the picture is larger than the area there is no placement at all.
    if (lastX < 0 || lastY < 0)
        return rects;
    for (const TScreenRect& change : changes) {
        if (change.Width <= 0 || change.Height <= 0)
            continue;
        // Every placement whose picture holds a changed pixel.
        const int64_t left = std::max<int64_t>(int64_t{change.Left} - forWidth + 1, 0);
        const int64_t top = std::max<int64_t>(int64_t{change.Top} - forHeight + 1, 0);
        const int64_t right = std::min<int64_t>(int64_t{change.Left} + change.Width - 1, lastX);
        const int64_t bottom = std::min<int64_t>(int64_t{change.Top} + change.Height - 1, lastY);
        if (left > right || top > bottom)
            continue;
        TScreenRect rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                         static_cast<int32_t>(right - left + 1), static_cast<int32_t>(bottom - top + 1)};
        // Overlapping rectangles become their bounding box, which may overlap others in turn.
        for (bool merged = true; merged;) {
            merged = false;
            for (auto it = rects.begin(); it != rects.end(); ++it)
                if (it->Meets(rect)) {
                    rect = Union(rect, *it);
                    rects.erase(it);
                    merged = true;
                    break;
                }
        }
        rects.push_back(rect);
    }
    // Past MostRectangles, all rectangles become one bounding box, which may take in unchanged
    // placements.
    if (rects.size() > MostRectangles) {
        TScreenRect box = rects.front();
        for (const TScreenRect& rect : rects)
            box = Union(box, rect);
        rects = {box};
    }
    // Each band's matches come in an order of their own: a search of a part must not straddle two.
    std::vector<TScreenRect> split;
    for (const TScreenRect& rect : rects) {
        for (int32_t y = rect.Top; y < rect.Top + rect.Height;) {
            const int32_t band = BandOf(y);
            const int32_t rows = FAreaHeight / FBandCount;
            // Example: with 33 rows per band, a rectangle from row 20 of height 30 splits into
            // rows 20 to 32 and rows 33 to 49. The last band runs to the rectangle's end.
            const int32_t bandEnd = band == FBandCount - 1 ? rect.Top + rect.Height : (band + 1) * rows;
            const int32_t end = std::min(bandEnd, rect.Top + rect.Height);
            split.push_back({rect.Left, y, rect.Width, end - y});
            y = end;
        }
    }
    return split;
}

// A match whose top-left lies in any searched rectangle is dropped. The sort restores band, then
// column, then row order, so that Cap keeps the same first matches a whole search would.
void TMatchBands::Replace(const std::vector<TScreenRect>& searched, std::vector<TPMResultMatches> found) {
    std::erase_if(FMatches, [&](const TPMResultMatches& match) {
        return std::any_of(searched.begin(), searched.end(), [&](const TScreenRect& rect) {
            return Contains(rect, match.Position.X, match.Position.Y);
        });
    });
    FMatches.insert(FMatches.end(), found.begin(), found.end());
    std::sort(FMatches.begin(), FMatches.end(), [this](const TPMResultMatches& a, const TPMResultMatches& b) {
        const int32_t bandA = BandOf(a.Position.Y);
        const int32_t bandB = BandOf(b.Position.Y);
        if (bandA != bandB)
            return bandA < bandB;
        return a.Position.X != b.Position.X ? a.Position.X < b.Position.X : a.Position.Y < b.Position.Y;
    });
    Cap();
}

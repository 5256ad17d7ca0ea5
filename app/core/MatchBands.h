// TMatchBands: one search's matches as the library returns them before its near-match filter, kept so
// that a later scan can search only the placements a change reached and still give what a whole search
// gives. The library splits the rows of placements into bands, one per worker (one band without workers),
// lists each band's matches column by column, stops a band at the match maximum and joins the bands in
// order.
#pragma once

#include "app/capture/ScreenCapture.h"
#include "pictomatch/PictomatchDefs.h"

#include <cstdint>
#include <vector>

class TMatchBands {
public:
    // areaHeight: the search-in picture's height, which the library's bands divide.
    TMatchBands(int32_t bandCount, int32_t areaHeight, int32_t maximum);

    // The result of a whole search.
    void Assign(const TPMResultMatches* matches, int32_t count);
    const std::vector<TPMResultMatches>& Matches() const { return FMatches; }
    // A band stopped at the maximum: placements after its last match were never tested, so its matches
    // cannot be brought up to date from a part of the area.
    bool Capped() const { return FCapped; }
    bool SameBands(int32_t bandCount, int32_t areaHeight) const {
        return bandCount == FBandCount && areaHeight == FAreaHeight;
    }

    // The placements of a forWidth x forHeight picture in an areaWidth-wide area whose picture overlaps
    // one of changes (area pixels): rectangles of top-left corners that do not overlap one another, each
    // within one band.
    std::vector<TScreenRect> ChangedPlacements(const std::vector<TScreenRect>& changes, int32_t areaWidth,
                                               int32_t forWidth, int32_t forHeight) const;
    // The matches of the placements in searched replaced by found (area positions, each searched
    // rectangle's matches in the library's order, at most the maximum of them).
    void Replace(const std::vector<TScreenRect>& searched, std::vector<TPMResultMatches> found);

private:
    int32_t BandOf(int32_t y) const;
    void Cap();

    int32_t FBandCount;
    int32_t FAreaHeight;
    int32_t FMaximum;
    bool FCapped = false;
    std::vector<TPMResultMatches> FMatches;
};

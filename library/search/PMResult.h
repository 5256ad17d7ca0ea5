// Match lists handed across the library boundary, and the routines that merge and filter them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "pictomatch/PictomatchDefs.h"

// The library's heap for memory it hands out (released only through the library's own exports).
TPMResultMatches* AllocateMatches(size_t count);
void ReleaseMatches(TPMResultMatches* matches);

// Matches gathered over many passes: appending is amortized, unlike AppendResult's new array each time.
using TPMMatchList = std::vector<TPMResultMatches>;

// Moves a list into a result: Success and MatchCount from the list, a new array (null when empty).
void AssignResult(TPMResult& result, const std::vector<TPMResultMatches>& matches);
void AppendResult(TPMResult& target, const TPMResult& source);
// Appends the matches of a pass to a list.
void AppendMatches(TPMMatchList& list, const TPMResult& pass);
void ClearResult(TPMResult& result);

// Drops near matches: two matches are near when their positions differ by at most thresholdX across and
// thresholdY down. From the last match backwards, a match meets the nearest earlier match that is near it;
// the one with more differing pixels goes (the later one when they are equal), and a survivor meets the
// earlier ones again. Both thresholds 0 keep every match; a negative one never finds two near.
//
// Matches fall into a grid of cells of (thresholdX + 1) x (thresholdY + 1) pixels, so a match meets only
// those of the 3 x 3 cells around its own, which gives the same matches in the same order in time linear in
// their number. stop (when given) is asked after every FilterStopInterval matches (at most some tens of
// milliseconds of work, so fewer matches are always filtered whole): once it answers true the filter ends,
// and the matches it has not reached yet (the earliest ones) stay unfiltered.
inline constexpr size_t FilterStopInterval = 65536;
void FilterNearMatches(TPMResult& result, int32_t thresholdX, int32_t thresholdY,
                       const std::function<bool()>& stop = {});

// Owns the array of a library-internal result until it is handed on.
class TPMResultHolder {
public:
    TPMResultHolder() = default;
    ~TPMResultHolder() { ClearResult(Result); }
    TPMResultHolder(const TPMResultHolder&) = delete;
    TPMResultHolder& operator=(const TPMResultHolder&) = delete;
    TPMResult Result{};
};

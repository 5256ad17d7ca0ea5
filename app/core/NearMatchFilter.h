// The library's near-match filter, done on the program's side: a search kept in part from last scan is
// filtered only once its matches are put together, exactly as the library filters a whole search.
#pragma once

#include "pictomatch/PictomatchDefs.h"

#include <cstdint>
#include <vector>

// Two matches are near when their positions differ by at most thresholdX across and thresholdY down. From
// the last match backwards, a match meets the earlier ones near it from the latest down: when it has more
// differing pixels it goes, else the earlier one goes and the survivor meets the next. Both thresholds 0,
// or a negative one, keep every match.
void FilterNearMatches(std::vector<TPMResultMatches>& matches, int32_t thresholdX, int32_t thresholdY);

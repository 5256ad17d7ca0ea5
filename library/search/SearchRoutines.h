// The searches of one thread: stretched, turned, or both, over rows of positions of the search-in picture.
#pragma once

#include <cstdint>

#include "common/Bitmap32.h"
#include "library/search/PMResult.h"
#include "library/search/SearchPass.h"
#include "library/variants/VariantSearch.h"
#include "pictomatch/PictomatchDefs.h"

// Searches every usable stretched size (see TPMStretchRange) over rowCount rows of positions from start;
// 0, 1 when no size was searched, 2 when searchFor cannot be prepared. The time limit and a stop are
// checked after every size, progress is reported after every width.
int32_t StretchSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                      const TPMProcessParameters& parameters, TPMMatchList& found, TPoint start,
                      int32_t rowCount, TPMVariantReporter& reporter);

// The search of CompareObjects on the calling thread; matches gathered before a failure stay in result.
int32_t SingleThreadedSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                             const TPMProcessParameters& parameters, TPMResult& result, void* user,
                             TPMClock::time_point searchStart);

// The single-threaded searches of CompareObjects; matches are appended to found. Turns that do not fit in
// the search-in picture are neither made nor searched.
int32_t RotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                     const TPMProcessParameters& parameters, TPMMatchList& found, void* user,
                     TPMClock::time_point searchStart);
int32_t StretchRotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                            const TPMProcessParameters& parameters, TPMMatchList& found, void* user,
                            TPMClock::time_point searchStart);

// How a parallel search is split: how many workers, and each worker's band of rows or run of angles.
#pragma once

#include <cstdint>
#include <vector>

#include "common/Bitmap32.h"
#include "library/variants/VariantSearch.h"
#include "pictomatch/PictomatchDefs.h"

// One worker's share of the angles of a turned search: steps First..First+Count-1.
struct TPMAngleShare {
    int32_t First = 0;
    int32_t Count = 0;
};
TPMAngleShare AngleShare(const TPMProcessParameters& parameters, int32_t workerIndex, int32_t workerCount);

// The band of rows of positions of one worker.
struct TPMBand {
    int32_t Start = 0;
    int32_t Length = 0;
};
TPMBand BandOfWorker(int32_t height, int32_t workerIndex, int32_t workerCount);

// One share of a parallel search: rows of positions of one worker's band (the whole band, or a part of it),
// or, for a turned search, that worker's run of angles.
struct TPMShare {
    int32_t Worker = 0; // the band or run of the split into workers it belongs to
    TPMBand Rows;
};

// One share per worker: its band of rows, or its run of angles. (Cutting bands into smaller parts, so that
// a stalled helper would hold less, cost more in the passes' own set-up than it saved.)
std::vector<TPMShare> PlanShares(const TPMProcessParameters& parameters, const TBitmap32& searchIn,
                                 int32_t workerCount);

// The most workers a parallel search starts for each logical processor.
inline constexpr int64_t MaxWorkersPerProcessor = 4;

// The workers a parallel search starts: MultiThreadCount (0: one per logical processor), but no more than
// MaxWorkersPerProcessor per logical processor and no more than there are shares to hand out: angles for
// a turned search, rows of the search-in picture otherwise. At least 1. A negative MultiThreadCount is
// refused by ParallelSearch before this is asked.
int32_t ParallelWorkerCount(const TPMProcessParameters& parameters, const TBitmap32& searchIn);

// The run of a stretched and turned search for worker workerIndex of workerCount (0 of 1 on the calling
// thread): the usable sizes (see TPMStretchRange) and the worker's run of angles. False for an empty range.
bool StretchedAndTurnedRun(const TPMProcessParameters& parameters, const TBitmap32& searchIn,
                           int32_t workerIndex, int32_t workerCount, TPMVariantRun& run);

/*
 * Decides how a parallel search is split among workers. ParallelWorkerCount picks the count,
 * bounded by processors and by the shares there are to hand out. PlanShares gives each worker a
 * band of rows from BandOfWorker. For turned searches, AngleShare gives each worker a run of angle
 * steps, and StretchedAndTurnedRun pairs that run with the usable stretch range.
 */
#include "library/parallel/ParallelSplit.h"

#include <algorithm>
#include <cmath>

#include "library/variants/VariantFamily.h"
#include "library/variants/VariantShapes.h"
#include "platform/ProcessorInfo.h"

TPMAngleShare AngleShare(const TPMProcessParameters& p, int32_t workerIndex, int32_t workerCount) {
    const int64_t steps = RotateStepCount(p);
    const double perWorker = (static_cast<double>(p.RotateSearchEndDegrees) - p.RotateSearchStartDegrees) /
                             p.RotateSearchStepDegrees / workerCount;
    // A run longer than all the angles gives what a run of all of them gives, and keeps the sums small.
    int64_t run = 1;
    // A zero step or zero worker count makes perWorker infinite or NaN, so run stays 1.
    if (std::isfinite(perWorker))
        run = static_cast<int64_t>(std::nearbyint(std::clamp(perWorker, 1.0, static_cast<double>(steps))));
    // Clamping the index to steps keeps the product small for any index; with steps 10 and run 3,
    // worker 1 starts at 3.
    const int64_t first = std::min<int64_t>(workerIndex, steps) * run;
    // The last worker takes every step left over: with steps 10 and run 3, worker 2 of 3 gets
    // steps 6..9.
    int64_t last = workerIndex == workerCount - 1 ? steps - 1 : first + run - 1;
    if (last > steps - 1)
        last = steps - 1;
    TPMAngleShare share;
    // A worker past the end of the angles gets an empty share with Count 0.
    if (first > last)
        return share;
    share.First = static_cast<int32_t>(first);
    share.Count = static_cast<int32_t>(last - first + 1);
    return share;
}

TPMBand BandOfWorker(int32_t height, int32_t workerIndex, int32_t workerCount) {
    const int32_t rows = height / workerCount;
    TPMBand band;
    band.Start = workerIndex * rows;
    // The last band takes the remainder: height 10 over 3 workers gives lengths 3, 3 and 4.
    band.Length = workerIndex == workerCount - 1 ? height - band.Start : rows;
    return band;
}

// ---- shares -------------------------------------------------------------------------------------------

std::vector<TPMShare> PlanShares(const TPMProcessParameters&, const TBitmap32& searchIn,
                                 int32_t workerCount) {
    std::vector<TPMShare> plan;
    for (int32_t worker = 0; worker < workerCount; ++worker)
        plan.push_back({worker, BandOfWorker(searchIn.Height(), worker, workerCount)});
    return plan;
}

int32_t ParallelWorkerCount(const TPMProcessParameters& p, const TBitmap32& searchIn) {
    const int64_t processors = GetLogicalProcessorCount();
    // A MultiThreadCount of 0 means one worker per logical processor.
    int64_t count = p.MultiThreadCount <= 0 ? processors : p.MultiThreadCount;
    count = std::min(count, processors * MaxWorkersPerProcessor);
    // Each worker takes a run of angles, or a band of rows; one with nothing to do would only wait.
    const int64_t shares = p.RotateSearch != 0 ? RotateStepCount(p) : searchIn.Height();
    count = std::min(count, shares);
    return static_cast<int32_t>(std::max<int64_t>(count, 1));
}

bool StretchedAndTurnedRun(const TPMProcessParameters& p, const TBitmap32& searchIn, int32_t workerIndex,
                           int32_t workerCount, TPMVariantRun& run) {
    TPMStretchRange range;
    if (!UsableStretchRange(p, searchIn, true, range))
        return false;
    run = TPMVariantRun{};
    run.Family = VariantFamilyOf(p, 0, 0);
    run.LowW = range.LowW;
    run.HighW = range.HighW;
    run.LowH = range.LowH;
    run.HighH = range.HighH;
    const TPMAngleShare share = AngleShare(p, workerIndex, workerCount);
    run.FirstAngle = share.First;
    run.AngleCount = share.Count;
    return true;
}

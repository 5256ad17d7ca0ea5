/*
 * Runs the searches of CompareObjects on the calling thread. SingleThreadedSearch picks one of
 * four routes from StretchCompare and RotateSearch: a plain SearchPass straight into the result;
 * StretchSearch, which rescales searchFor to each usable size and runs one pass per size through
 * PassAndMerge; RotateSearch, which hands SearchVariantRun a family of turns at the picture's own
 * size; or StretchRotateSearch, which hands it the whole stretched and turned family. Every route
 * but the plain one gathers matches in a TPMMatchList and copies them into the result at the end,
 * even after a failure.
 */
#include "library/search/SearchRoutines.h"

#include "common/FreeImageLoader.h"
#include "library/parallel/ParallelSplit.h"
#include "library/variants/VariantFamily.h"
#include "library/variants/VariantShapes.h"

namespace {

// Runs one pass and appends its matches to found.
void PassAndMerge(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                  TPMMatchList& found, void* tag, TPoint start, int32_t rowCount, TPMSearchWorker* worker,
                  float angle, bool report) {
    TPMResultHolder pass;
    // SearchPass always returns 0, so its code is ignored; only Success tells whether the pass
    // left matches to append.
    SearchPass(searchIn, searchFor, p, pass.Result, tag, start, rowCount, worker, angle, report);
    if (pass.Result.Success != 0)
        AppendMatches(found, pass.Result);
}

} // namespace

int32_t StretchSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                      TPMMatchList& found, TPoint start, int32_t rowCount, TPMVariantReporter& reporter) {
    const auto copy = PrepareStretchCopy(searchFor);
    if (copy == nullptr)
        return PM_ERROR_PROCESSING;
    TPMStretchRange range;
    if (!UsableStretchRange(p, searchIn, false, range))
        return PM_ERROR_UNEXPECTED;
    // A size larger than the search-in picture has no position: it counts as searched without being made.
    // A size FreeImage cannot produce (0 or less) is not searched: an empty picture would match anywhere.
    bool searched = range.LargerSkipped;
    bool stopped = false;
    bool reportedLast = false;
    // One picture serves every size. Each RescaleDibToPicture call overwrites it, and PassAndMerge
    // has finished reading it before the next size is made.
    TBitmap32 stretched(TResamplerKind::rkNearest);
    for (int64_t sw = range.LowW; sw <= range.HighW && !stopped; ++sw) {
        for (int64_t sh = range.LowH; sh <= range.HighH; ++sh) {
            // Only a size that was actually made is searched and marks the run as searched. A
            // failed rescale is passed over silently.
            if (RescaleDibToPicture(copy->Dib, stretched, static_cast<int32_t>(sw), static_cast<int32_t>(sh),
                                    p.StretchResampler)) {
                searched = true;
                // There is no worker and no reporting inside the pass. Progress, the time limit
                // and stopping all go through the reporter here.
                PassAndMerge(searchIn, stretched, p, found, reporter.Tag(), start, rowCount, nullptr, 0.0f,
                             false);
            }
            // This is checked after every size, so a stop partway through a width leaves that
            // width's remaining heights unsearched.
            if (reporter.TimeUp() || reporter.Stopped()) {
                stopped = true;
                break;
            }
        }
        // A time-out noticed after the last height ends the run without reporting progress for
        // this width.
        if (stopped || reporter.TimeUp())
            break;
        // Progress goes by widths: a range of a single width is whole after it.
        reportedLast = sw == range.MaxW;
        // Progress is a fraction of the full range MinW..MaxW, not of the usable LowW..HighW. For
        // example, MinW 10, MaxW 20 and sw 15 report 5 of 10, which is half. A true answer from
        // Report ends the outer loop.
        stopped = reporter.Report(static_cast<double>(sw - range.MinW),
                                  static_cast<double>(range.MaxW - range.MinW)) ||
                  reporter.Stopped();
    }
    // Widths passed over after the usable ones end at 100%, as going through them would have.
    if (!stopped && !reportedLast && !reporter.TimeUp())
        reporter.Report(1, 1);
    // PM_OK when at least one size was made, or when the sizes passed over were too large to have
    // any position.
    return searched ? PM_OK : PM_ERROR_UNEXPECTED;
}

int32_t RotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                     TPMMatchList& found, void* user, TPMClock::time_point searchStart) {
    TPMVariantRun run;
    run.Family = VariantFamilyOf(p, searchFor.Width(), searchFor.Height());
    run.LowW = run.HighW = searchFor.Width();
    run.LowH = run.HighH = searchFor.Height();
    run.AngleCount = run.Family.AngleCount;
    TPMCallerReporter reporter(p, user, searchStart);
    // One pass over every row of searchIn from the origin, shared by all variants of the run.
    TPMCpuVariantPass pass(searchIn, p, {0, 0}, searchIn.Height());
    SearchVariantRun(searchIn, searchFor, nullptr, p, run, pass, reporter, found);
    return PM_OK;
}

int32_t StretchRotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                            const TPMProcessParameters& p, TPMMatchList& found, void* user,
                            TPMClock::time_point searchStart) {
    const auto copy = PrepareStretchCopy(searchFor);
    if (copy == nullptr)
        return PM_ERROR_UNEXPECTED;
    TPMVariantRun run;
    if (!StretchedAndTurnedRun(p, searchIn, 0, 1, run))
        return PM_ERROR_UNEXPECTED;
    TPMCallerReporter reporter(p, user, searchStart);
    TPMCpuVariantPass pass(searchIn, p, {0, 0}, searchIn.Height());
    const TPMVariantRunOutcome outcome =
        SearchVariantRun(searchIn, searchFor, copy->Dib, p, run, pass, reporter, found);
    TPMStretchRange range;
    UsableStretchRange(p, searchIn, true, range);
    // A stopped run counts as a success even when nothing was searched.
    return outcome.Stopped || outcome.Searched || range.LargerSkipped ? PM_OK : PM_ERROR_UNEXPECTED;
}

int32_t SingleThreadedSearch(const TBitmap32& in, const TBitmap32& forPicture, const TPMProcessParameters& p,
                             TPMResult& result, void* user, TPMClock::time_point searchStart) {
    // Neither stretching nor turning: one pass, with reporting on, writes straight into the
    // caller's result.
    if (p.StretchCompare == 0 && p.RotateSearch == 0) {
        try {
            TPMResultHolder pass;
            const int32_t code =
                SearchPass(in, forPicture, p, pass.Result, user, {0, 0}, in.Height(), nullptr, 0.0f, true);
            result = pass.Result;
            // The holder's result is emptied once it has been handed over, so result alone holds
            // what the pass wrote.
            pass.Result = {};
            return code;
        } catch (...) {
            return PM_ERROR_UNEXPECTED;
        }
    }
    TPMMatchList found;
    int32_t code = PM_ERROR_UNEXPECTED;
    try {
        if (p.StretchCompare != 0 && p.RotateSearch != 0)
            code = StretchRotateSearch(in, forPicture, p, found, user, searchStart);
        else if (p.StretchCompare != 0) {
            TPMCallerReporter reporter(p, user, searchStart);
            code = StretchSearch(in, forPicture, p, found, {0, 0}, in.Height(), reporter);
        } else
            code = RotateSearch(in, forPicture, p, found, user, searchStart);
    } catch (...) {
        code = PM_ERROR_UNEXPECTED;
    }
    // Matches gathered before a failure stay in the result.
    try {
        // This runs even after an exception above, so matches gathered before the failure are
        // kept; code then stays PM_ERROR_UNEXPECTED.
        AssignResult(result, found);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
    return code;
}

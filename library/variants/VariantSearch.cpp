/*
 * Carries out the variant walk that the header declares. SearchVariantRun steps through a run's
 * widths, heights and angles in the family's order, makes each variant or takes it from prebuilt,
 * and hands it to a TPMVariantPass. After each one it asks the TPMVariantReporter whether to end.
 * The caller's reporter works through the status callback and the search's clock. A worker's
 * reporter posts whole percentages and asks its worker to stop when the time runs out. Progress
 * counts one unit per variant of the whole family, so a run that covers only part of it still
 * reports against the full total.
 */
#include "library/variants/VariantSearch.h"

#include "common/FreeImageLoader.h"
#include "library/variants/VariantShapes.h"

namespace {

// Example: 3 of 12 units gives 25; a total of 0 counts as finished.
double Percent(double done, double total) {
    // A range of a single unit is whole after it.
    return total > 0 ? done / total * 100.0 : 100.0;
}

// A MaxProcessingTime of 0 means no limit. Otherwise this is true once more than that many seconds
// have passed since the given start.
bool TimeLimitPassed(const TPMProcessParameters& p, TPMClock::time_point since) {
    return p.MaxProcessingTime != 0 && SecondsSince(since) > p.MaxProcessingTime;
}

} // namespace

// True only when a callback is set and returns nonzero, and the run then ends. With no callback,
// progress never ends the search.
bool TPMCallerReporter::Report(double done, double total) {
    return FParameters.StatusCallback != nullptr &&
           FParameters.StatusCallback(Percent(done, total), PM_STATUS_PROGRESS, FUser) != 0;
}

bool TPMCallerReporter::TimeUp() {
    return TimeLimitPassed(FParameters, FSearchStart);
}

bool TPMWorkerReporter::Report(double done, double total) {
    // The run reports before counting the variant just searched. With FCountsCurrent that variant
    // counts anyway: after the first of 4 angles (done 0) it posts 25, not 0. This never ends the
    // run; a worker is stopped through its flag.
    FWorker.PostProgress(static_cast<int32_t>(Percent(FCountsCurrent ? done + 1 : done, total)));
    return false;
}

bool TPMWorkerReporter::TimeUp() {
    if (!TimeLimitPassed(FParameters, FStarted))
        return false;
    // Besides ending this run, this asks the worker to stop through its flag.
    FWorker.RequestStop();
    return true;
}

void TPMCpuVariantPass::Search(const TBitmap32& variant, float degrees, TPMMatchList& found,
                               TPMVariantReporter& reporter) {
    TPMResultHolder pass;
    // Each variant gets a fresh result, and only a successful pass is merged, so found gathers the
    // matches of every variant.
    SearchPass(FSearchIn, variant, FParameters, pass.Result, reporter.Tag(), FStart, FRowCount,
               reporter.Worker(), degrees, reporter.PassReports());
    if (pass.Result.Success != 0)
        AppendMatches(found, pass.Result);
}

TPMVariantRunOutcome SearchVariantRun(const TBitmap32& searchIn, const TBitmap32& searchFor, FIBITMAP* dib,
                                      const TPMProcessParameters& p, const TPMVariantRun& run,
                                      TPMVariantPass& pass, TPMVariantReporter& reporter, TPMMatchList& found,
                                      std::vector<std::unique_ptr<TBitmap32>>* prebuilt) {
    TPMVariantRunOutcome outcome;
    const TPMVariantFamily& family = run.Family;
    // built covers only the run's sizes, the layout of prebuilt, while family covers the whole
    // range that progress is counted over.
    const TPMVariantFamily built = run.Sizes();
    const int32_t angles = run.AngleCount;
    const auto heights = static_cast<double>(family.Heights());
    const double total = static_cast<double>(family.Widths()) * heights * angles;
    // Progress counts every size of the family, the ones passed over included.
    double done = static_cast<double>(run.LowW - family.MinW) * heights * angles;
    TBitmap32 stretched(TResamplerKind::rkNearest);
    TBitmap32 turned(TResamplerKind::rkNearest);
    for (int64_t sw = run.LowW; sw <= run.HighW; ++sw) {
        // Heights below LowH count as done for each width. With family heights 10..20, run heights
        // 15..18 and 3 angles, 15 units are added here and 6 after the heights loop.
        done += static_cast<double>(run.LowH - family.MinH) * angles;
        for (int64_t sh = run.LowH; sh <= run.HighH; ++sh) {
            // A size is made only for its first angle whose turn fits in the search-in picture; a size
            // that fits at no angle is gone through without being made.
            const TBitmap32* source = dib == nullptr ? &searchFor : nullptr;
            // The angle starts at the run's first step and then grows by StepDegrees in float32,
            // the same way AngleAt describes later angles.
            float angle = family.AngleAt(run.FirstAngle);
            for (int32_t k = 0; k < angles; ++k) {
                if (reporter.Stopped()) {
                    outcome.Stopped = true;
                    return outcome;
                }
                if (prebuilt != nullptr) {
                    const uint64_t index = built.IndexOf(sw, sh, static_cast<int32_t>(run.FirstAngle + k));
                    // A slot that is out of range or empty is passed over without a search. Moving
                    // the variant out frees it at the end of this step.
                    if (index < prebuilt->size() && (*prebuilt)[index] != nullptr) {
                        std::unique_ptr<TBitmap32> variant = std::move((*prebuilt)[index]);
                        // A prebuilt variant is still searched only when its turn fits and it is
                        // not empty.
                        if (TurnFits(sw, sh, angle, searchIn) && !variant->Empty())
                            pass.Search(*variant, angle, found, reporter);
                    }
                } else if (TurnFits(sw, sh, angle, searchIn)) {
                    // A null source means this size has not been rescaled yet. With no dib, source
                    // points at the search-for picture from the start, so that picture is turned
                    // directly.
                    if (source == nullptr) {
                        if (!RescaleDibToPicture(dib, stretched, static_cast<int32_t>(sw),
                                                 static_cast<int32_t>(sh), p.StretchResampler)) {
                            // The remaining angles of a size that cannot be rescaled count as done
                            // so progress stays in step. The break also skips the stop checks for
                            // them.
                            done += angles - k;
                            break;
                        }
                        source = &stretched;
                    }
                    RotatePicture(*source, turned, angle);
                    if (!turned.Empty())
                        pass.Search(turned, angle, found, reporter);
                }
                angle = angle + family.StepDegrees;
                // The checks run in this order: match maximum (only for a reporter that ends on
                // it), time limit, then progress. Any of them ends the run before this variant is
                // added to done.
                if ((reporter.EndsAtMatchMaximum() && !found.empty() &&
                     static_cast<int64_t>(found.size()) >= p.MultipleMatchesMax) ||
                    reporter.TimeUp() || reporter.Report(done, total)) {
                    outcome.Stopped = true;
                    return outcome;
                }
                done += 1;
                // This is set when the last angle of a size is reached, whether or not any of its
                // variants fitted.
                if (k + 1 == angles)
                    outcome.Searched = true;
            }
        }
        // Heights above HighH count as done after each width.
        done += static_cast<double>(family.MaxH - run.HighH) * angles;
    }
    return outcome;
}

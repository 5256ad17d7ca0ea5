// The one way a search goes through variants of the search-for picture: make each variant, search it,
// merge its matches, then check the match maximum, the time limit and progress. What differs between
// the calling thread and a worker (and how one variant is searched) sits behind two small interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/Bitmap32.h"
#include "library/search/PMResult.h"
#include "library/search/SearchPass.h"
#include "library/variants/VariantFamily.h"
#include "pictomatch/PictomatchDefs.h"

// Who runs the search: reports progress, says when to stop, and whether the match maximum ends it.
class TPMVariantReporter {
public:
    // The worker that the passes run under; null on the calling thread.
    virtual TPMSearchWorker* Worker() = 0;
    // The value that goes with a pass's own progress (a single pass on the calling thread reports).
    virtual void* Tag() = 0;
    // Whether a pass reports its own progress.
    virtual bool PassReports() const = 0;
    // Whether the whole search ends once the matches reach MultipleMatchesMax (each pass is capped anyway).
    virtual bool EndsAtMatchMaximum() const = 0;
    // After done of total units: true when the search must end here.
    virtual bool Report(double done, double total) = 0;
    // Asked to stop from outside.
    virtual bool Stopped() = 0;
    // Past the time limit; a worker also asks itself to stop.
    virtual bool TimeUp() = 0;

protected:
    ~TPMVariantReporter() = default;
};

// How one variant is searched and its matches merged (the CPU pass here; another engine later).
class TPMVariantPass {
public:
    virtual void Search(const TBitmap32& variant, float degrees, TPMMatchList& found,
                        TPMVariantReporter& reporter) = 0;

protected:
    ~TPMVariantPass() = default;
};

// The calling thread: the caller's status callback (already gated), the search's clock.
class TPMCallerReporter final : public TPMVariantReporter {
public:
    TPMCallerReporter(const TPMProcessParameters& parameters, void* user, TPMClock::time_point searchStart)
        : FParameters(parameters), FUser(user), FSearchStart(searchStart) {}
    TPMSearchWorker* Worker() override { return nullptr; }
    void* Tag() override { return FUser; }
    bool PassReports() const override { return true; }
    bool EndsAtMatchMaximum() const override { return true; }
    bool Report(double done, double total) override;
    bool Stopped() override { return false; }
    bool TimeUp() override;

private:
    const TPMProcessParameters& FParameters;
    void* FUser;
    TPMClock::time_point FSearchStart;
};

// A worker of the parallel search: posts whole percentages to its listen object and is stopped through
// its flag. countsCurrent: the unit under way counts as done in the percentage (a run of angles reports
// the angles done including the one just searched).
class TPMWorkerReporter final : public TPMVariantReporter {
public:
    TPMWorkerReporter(TPMSearchWorker& worker, const TPMProcessParameters& parameters,
                      TPMClock::time_point started, bool countsCurrent = false)
        : FWorker(worker), FParameters(parameters), FStarted(started), FCountsCurrent(countsCurrent) {}
    TPMSearchWorker* Worker() override { return &FWorker; }
    void* Tag() override { return nullptr; }
    bool PassReports() const override { return false; }
    bool EndsAtMatchMaximum() const override { return false; }
    bool Report(double done, double total) override;
    bool Stopped() override { return FWorker.StopRequested(); }
    bool TimeUp() override;

private:
    TPMSearchWorker& FWorker;
    const TPMProcessParameters& FParameters;
    TPMClock::time_point FStarted;
    bool FCountsCurrent;
};

// The CPU pass over a band of rows of positions of the search-in picture.
class TPMCpuVariantPass final : public TPMVariantPass {
public:
    TPMCpuVariantPass(const TBitmap32& searchIn, const TPMProcessParameters& parameters, TPoint start,
                      int32_t rowCount)
        : FSearchIn(searchIn), FParameters(parameters), FStart(start), FRowCount(rowCount) {}
    void Search(const TBitmap32& variant, float degrees, TPMMatchList& found,
                TPMVariantReporter& reporter) override;

private:
    const TBitmap32& FSearchIn;
    const TPMProcessParameters& FParameters;
    TPoint FStart;
    int32_t FRowCount;
};

struct FIBITMAP;

// What a run goes through: the sizes LowW..HighW x LowH..HighH of the family (the others are passed over
// but counted in the progress) and the angle steps FirstAngle..FirstAngle+AngleCount-1.
struct TPMVariantRun {
    TPMVariantFamily Family;
    int64_t LowW = 0, HighW = -1, LowH = 0, HighH = -1;
    int64_t FirstAngle = 0;
    int32_t AngleCount = 0;

    // The family of the sizes gone through, with all the family's angles: what is made in advance for it.
    TPMVariantFamily Sizes() const {
        TPMVariantFamily sizes = Family;
        sizes.MinW = LowW;
        sizes.MaxW = HighW;
        sizes.MinH = LowH;
        sizes.MaxH = HighH;
        return sizes;
    }
};

struct TPMVariantRunOutcome {
    bool Stopped = false;  // ended early (match maximum, time limit, stop)
    bool Searched = false; // every angle of at least one size was gone through
};

// Goes through the run in the family's order. Each variant is made only when its turn fits in the
// search-in picture (see TurnFits); a size is rescaled from dib once, for its first angle that fits, or,
// with no dib, the search-for picture itself is turned. A size that cannot be made skips its angles.
// With prebuilt (the variants of run.Sizes() made in advance, in its order) the variants are taken from
// it instead, and each is released once searched.
TPMVariantRunOutcome SearchVariantRun(const TBitmap32& searchIn, const TBitmap32& searchFor, FIBITMAP* dib,
                                      const TPMProcessParameters& parameters, const TPMVariantRun& run,
                                      TPMVariantPass& pass, TPMVariantReporter& reporter, TPMMatchList& found,
                                      std::vector<std::unique_ptr<TBitmap32>>* prebuilt = nullptr);
